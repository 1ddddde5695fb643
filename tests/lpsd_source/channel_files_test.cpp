// channel_files_test.cpp: the readers of files of several channels. .npy
// files that numpy.save writes (both memory orders, the samples along
// either axis, every type), raw files of frames or of one channel after
// another, and views of a memory-mapped file at the byte offset and strides
// NumPy gives them, all against the samples NumPy says they hold; crafted
// headers, layouts and views refused with the file and the byte offset; a
// file that shrinks after it was opened.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_fixtures.h"
#include "lpsd_cross.h"
#include "lpsd_source.h"
#include "temp_folder.h"

namespace {

// Checks opens and reads of several channels from the outside, through helpers that gather status,
// message, errno and handle in one value. Samples come back channel after channel, so a result
// compares directly with a flat list. One group of tests runs a Python script once and walks the
// manifest it leaves; the others write small files by hand and compare messages together with
// their byte offsets. A handle is a plain pointer that this type does not free: the test that
// opened it has to close it.
struct Opened {
  int32_t status = 0;
  std::string message;
  int error = 0;  // errno after the open
  lpsd_file *file = nullptr;
};

// Opens by layout, where the caller says how the samples are arranged and the byte offsets follow
// from that. It returns the outcome instead of asserting it, so accepted and refused files go
// through the same helper; the handle stays null unless the open sets it.
Opened open_layout(const std::string &path, const lpsd_file_layout &layout) {
  Opened o;
  char message[512] = "";
  // A stale value on purpose: the refusal tests expect errno 0 afterwards, which can then only
  // come from the open clearing it.
  errno = EINVAL;
  o.status = lpsd_file_open_channels(path.c_str(), &layout, &o.file, message, sizeof message);
  // Taken before the string assignment below, which may allocate and so change errno.
  o.error = errno;
  o.message = message;
  return o;
}

// The same steps for a view, whose byte offset and strides are given outright. Both helpers return
// the same type, which lets the truncation test pick one by a flag and share the checks that
// follow.
Opened open_view(const std::string &path, const lpsd_file_view &view) {
  Opened o;
  char message[512] = "";
  errno = EINVAL;
  o.status = lpsd_file_open_view(path.c_str(), &view, &o.file, message, sizeof message);
  o.error = errno;
  o.message = message;
  return o;
}

// Samples first ... first+count-1 of every channel, channel after channel;
// the doubles after them in the buffer must stay untouched.
std::vector<double> read_channels(lpsd_file *file, int64_t first, int64_t count,
                                  int32_t *status = nullptr, std::string *message = nullptr) {
  // The handle's own channel count sizes the buffer: 1 sample of a file of 5 channels needs 5
  // doubles, and 9 are allocated with the guard behind them.
  const size_t n = static_cast<size_t>(count * lpsd_file_nchan(file));
  // Four extra doubles form the guard; they and the space for the samples start at -99, so a write
  // past the end changes a known value instead of foreign memory.
  std::vector<double> out(n + 4, -99.0);
  char text[512] = "";
  // The truncation test looks at errno after this function has returned, so nothing between the
  // read and the return may set it.
  errno = EINVAL;
  const int32_t result = lpsd_file_read_channels(file, first, count, out.data(), text, sizeof text);
  // A caller that passes no status learns of a failed read only by comparing the values.
  if (status != nullptr) *status = result;
  if (message != nullptr) *message = text;
  for (size_t k = n; k < out.size(); ++k) EXPECT_EQ(out[k], -99.0) << "written past the samples";
  // The guard is dropped so that callers can compare the vector with the expected samples by ==,
  // which also compares the sizes.
  out.resize(n);
  return out;
}

// Loads a whole file as native doubles. Bytes after the last full group of 8 are dropped (17 bytes
// give 2 values), and a file that cannot be opened gives an empty vector, so callers check the
// size before they index.
std::vector<double> read_doubles(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<double> v(bytes.size() / 8);
  // An empty vector may hand out a null pointer, which memcpy must not get even for 0 bytes.
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 8);
  return v;
}

// ---- files NumPy writes -------------------------------------------------------------

// The files of write_channel_files.py, written once for the suite.
class LpsdChannelFilesFromNumPy : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. It only records how the script ended; SetUp
  // turns that into a skip or a failure for each test.
  static void SetUpTestSuite() {
    folder_ = new TempFolder("dunvel-channels");
    const std::string command = std::string(LPSD_TEST_PYTHON) + " " + LPSD_TEST_WRITER + " " +
                                folder_->path();
    const int status = std::system(command.c_str());
    // The value of std::system is a wait status, not an exit code. A script killed by a signal, or
    // a shell that could not be started, becomes -1 and counts as a failure.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Every file written is removed with the folder.
    if (DIR *dir = opendir(folder_->path().c_str())) {
      // The call is made for its effect on the folder, and the path it returns is not used. Names
      // that begin with a dot are passed over, since readdir also lists the folder itself and its
      // parent.
      while (const dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.') folder_->file(entry->d_name);
      closedir(dir);
    }
  }
  // The pointer is cleared after the delete so that no later use can reach a folder that is gone.
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  // Exit code 77 stands for a Python without NumPy and skips the test; any other code but 0 fails
  // it before its body runs, so check_cases never reads the manifest of a failed script.
  void SetUp() override {
    if (exit_code_ == 77) GTEST_SKIP() << "NumPy is missing";
    ASSERT_EQ(exit_code_, 0) << "write_channel_files.py failed";
  }

  // The manifest's cases of one kind ("layout" or "view"), each opened,
  // checked for its channels and length, read whole and in blocks.
  static void check_cases(const std::string &kind) {
    // One case per line, its fields separated by blanks: kind, name, path, format, five numbers
    // that depend on the kind, then channels, length and the path of the expected doubles.
    // Extraction stops at white space, so no name or path may contain any.
    std::ifstream manifest(folder_->path() + "/manifest");
    std::string line;
    int cases = 0;
    while (std::getline(manifest, line)) {
      std::istringstream in(line);
      std::string what, name, path, format;
      in >> what >> name >> path >> format;
      // Lines of the other kind are left before their numbers are read, because the five numbers
      // mean different things there.
      if (what != kind) continue;
      ++cases;
      SCOPED_TRACE(name);
      Opened o;
      if (kind == "layout") {
        lpsd_file_layout layout;
        // A name that is not known gives format 0, which the open refuses as a bad argument, so a
        // misspelt manifest entry fails at the status check below.
        layout.format = lpsd_format_from_name(format.c_str());
        in >> layout.header_bytes >> layout.nchan >> layout.interleaved >> layout.axis >>
            layout.count;
        o = open_layout(path, layout);
      } else {
        // Starts without values; the format and the five fields extracted below fill it. Both
        // strides are counted in bytes, not samples.
        lpsd_file_view view;
        view.format = lpsd_format_from_name(format.c_str());
        in >> view.offset >> view.nchan >> view.length >> view.channel_stride >>
            view.sample_stride;
        o = open_view(path, view);
      }
      // These fields follow the kind's own numbers in the line, so they can only be extracted
      // after the branch above has consumed those.
      int32_t nchan = 0;
      int64_t length = 0;
      std::string expected_path;
      in >> nchan >> length >> expected_path;
      // A fatal failure leaves this function, so the remaining lines of the manifest are not
      // tried. The later checks use the handle and could not go on without it.
      ASSERT_EQ(o.status, LPSD_OK) << o.message;
      EXPECT_EQ(lpsd_file_nchan(o.file), nchan);
      EXPECT_EQ(lpsd_file_length(o.file), length);
      const std::vector<double> expected = read_doubles(expected_path);
      // Must hold before the block loop, which takes iterators into this vector at positions
      // computed from channels and length.
      ASSERT_EQ(expected.size(), static_cast<size_t>(nchan * length));
      // Compared with == inside EXPECT_TRUE, so a mismatch does not print the samples, of which
      // there may be very many. This comparison takes 0.0 and -0.0 as equal.
      EXPECT_TRUE(read_channels(o.file, 0, length) == expected);
      // In blocks from sample 3 on: every block holds its own samples.
      const int64_t block = length > 1000 ? 100003 : 7;
      // With 3 samples or fewer the loop does not run, and the whole read above is the only one.
      for (int64_t first = std::min<int64_t>(3, length); first < length; first += block) {
        const int64_t count = std::min(block, length - first);
        // Cuts the same range out of every channel, since a read returns its channels one after
        // another. With a length of 20, the block at 3 of channel 1 is doubles 23 to 29 of the
        // expected file.
        std::vector<double> want;
        for (int32_t c = 0; c < nchan; ++c)
          want.insert(want.end(), expected.begin() + c * length + first,
                      expected.begin() + c * length + first + count);
        EXPECT_TRUE(read_channels(o.file, first, count) == want) << "block at " << first;
      }
      lpsd_file_close(o.file);
    }
    // Without this a manifest that is missing, or has no line of this kind, would pass with
    // nothing checked.
    EXPECT_GT(cases, 0) << "no " << kind << " in the manifest";
  }

  // Owned by the suite: created in SetUpTestSuite, deleted in TearDownTestSuite, and shared by the
  // tests between them.
  static TempFolder *folder_;
  // Stays -1, which SetUp takes as a failure, until the script has run to a normal exit.
  static int exit_code_;
};

TempFolder *LpsdChannelFilesFromNumPy::folder_ = nullptr;
int LpsdChannelFilesFromNumPy::exit_code_ = -1;

// Layout lines leave the offsets of the samples to the reader, which derives them from header,
// channels, axis and order.
TEST_F(LpsdChannelFilesFromNumPy, EveryLayoutGivesTheSamplesWritten) { check_cases("layout"); }

// View lines give the offset and both strides as numbers, so this exercises the reading without
// the layout arithmetic.
TEST_F(LpsdChannelFilesFromNumPy, EveryViewGivesTheSamplesNumPyShowsThrough) { check_cases("view"); }

// ---- a series of one channel --------------------------------------------------------

TEST(LpsdChannelFiles, AColumnIsOneSeriesToTheOneChannelOpenAndFollowsTheAxisOtherwise) {
  TempFolder dir("dunvel-channels");
  const std::string path = dir.file("column.npy");
  // Shape (5, 1) can be taken two ways, as 5 samples of one channel or as 5 channels of 1 sample;
  // the two opens below each get one of them from the same bytes.
  write_bytes(path, npy("<f8", "(5, 1)", little_endian(std::vector<double>{1, 2, 3, 4, 5})));
  lpsd_file *file = nullptr;
  char message[512] = "";
  ASSERT_EQ(lpsd_file_open(path.c_str(), LPSD_FORMAT_NPY, 0, -1, &file, message, sizeof message),
            LPSD_OK)
      << message;
  EXPECT_EQ(lpsd_file_nchan(file), 1);
  EXPECT_EQ(lpsd_file_length(file), 5);
  // read_channels also works on a handle of the one-channel open, as a file with one channel.
  EXPECT_EQ(read_channels(file, 1, 3), (std::vector<double>{2, 3, 4}));
  lpsd_file_close(file);

  // Channels 0 and axis -1 leave both to the file. The samples are then taken along the last axis,
  // which has length 1 here, so the 5 rows become channels.
  lpsd_file_layout layout = {LPSD_FORMAT_NPY, 0, 0, 0, -1, -1};
  Opened o = open_layout(path, layout);
  ASSERT_EQ(o.status, LPSD_OK) << o.message;
  EXPECT_EQ(lpsd_file_nchan(o.file), 5);
  EXPECT_EQ(lpsd_file_length(o.file), 1);
  EXPECT_EQ(read_channels(o.file, 0, 1), (std::vector<double>{1, 2, 3, 4, 5}));
  // The source of one channel does not read a file of five.
  const lpsd_source source = lpsd_file_source(o.file);
  // Room for one sample of all 5 channels, so even a read that wrongly delivered them would stay
  // inside the array.
  double one[5] = {-99, -99, -99, -99, -99};
  EXPECT_NE(source.read(source.user, 0, 1, one, message, sizeof message), 0);
  EXPECT_EQ(std::string(message), "### lpsd_file: '" + path +
                                      "' holds 5 channels; they are read with "
                                      "lpsd_file_read_channels");
  // Still the starting value: the source refuses before it writes a sample.
  EXPECT_EQ(one[0], -99);
  lpsd_file_close(o.file);
}

// ---- refusals -----------------------------------------------------------------------

struct Refusal {
  // Shown by SCOPED_TRACE when a check of this row fails, as the file names are only numbered.
  const char *what;
  std::string bytes;
  lpsd_file_layout layout;
  const char *message;  // after "### lpsd_file_open: '<path>' "
};

// Asks for nothing beyond the format: no header, any number of channels, the default axis and
// every sample. A refusal with it therefore comes from the file's content.
const lpsd_file_layout kNpy = {LPSD_FORMAT_NPY, 0, 0, 0, -1, -1};

// For requests that the shape in the file has to match. Channels 0 means any number, axis -1 the
// default one and count -1 all samples.
lpsd_file_layout npy_layout(int32_t nchan, int32_t axis, int64_t count = -1) {
  return {LPSD_FORMAT_NPY, 0, nchan, 0, axis, count};
}

// Raw files have no shape, so the channels must be stated here. An interleaved of 1 means frames,
// 0 one channel after another; the axis has no part in it and stays -1.
lpsd_file_layout raw_layout(int32_t format, int64_t header, int32_t nchan, int32_t interleaved,
                            int64_t count = -1) {
  return {format, header, nchan, interleaved, -1, count};
}

TEST(LpsdChannelFiles, CraftedFilesAreRefusedNamingTheFileAndTheOffset) {
  // 64 bytes of samples. npy() pads these short headers to 128 bytes, so an intact file with this
  // body ends at byte 192.
  const std::string eight = little_endian(std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8});
  // The offsets follow from the text npy() builds: the type's value starts at byte 20, the key
  // 'fortran_order' at 27, the key 'shape' at 51 and its value at 60. Malformed shapes are
  // reported at the value, shapes that parse at the key. Among the raw rows, 67 bytes less a
  // header of 2 leave 65, which is 10 frames of 6 bytes and 5 bytes of frame 10.
  const std::vector<Refusal> cases = {
      {"a shape whose product overflows 64 bits", npy("<f8", "(4294967296, 4294967296)", eight),
       kNpy,
       "holds an array of shape (4294967296, 4294967296) (byte 51), whose number of samples "
       "overflows 64 bits"},
      {"a shape of more bytes than 64 bits", npy("<f8", "(2147483648, 2147483648)", eight), kNpy,
       "holds an array of shape (2147483648, 2147483648) (byte 51), which does not fit the "
       "file: "
       "4611686018427387904 samples of 8 bytes are more than any file holds, and this one ends "
       "at byte 192"},
      {"a body shorter than the shape", npy("<i2", "(3, 1099511627776)", eight), kNpy,
       "is truncated: its 3 channels of 1099511627776 samples need 6597069766784 bytes, the "
       "file ends at byte 192"},
      {"one sample short, Fortran order", npy("<f4", "(3, 3)", eight.substr(0, 32), 1, "True"), kNpy,
       "is truncated: its 3 channels of 3 samples need 164 bytes, the file ends at byte 160"},
      {"three dimensions", npy("<f8", "(2, 2, 2)", eight), kNpy,
       "holds an array of shape (2, 2, 2) (byte 51) of 3 dimensions; channels are read from one "
       "or two"},
      {"a scalar", npy("<f8", "()", eight), kNpy,
       "holds an array of shape () (byte 51), not a series"},
      {"a negative dimension", npy("<f8", "(2, -4)", eight), kNpy,
       "gives the shape '(2, -4)' (byte 60), which is not a .npy shape"},
      {"garbage in the shape", npy("<f8", "(2, 4x)", eight), kNpy,
       "gives the shape '(2, 4x)' (byte 60), which is not a .npy shape"},
      {"a memory order neither True nor False", npy("<f8", "(2, 4)", eight, 1, "Maybe"), kNpy,
       "gives 'fortran_order' the value 'Maybe' (byte 27), which is neither True nor False"},
      {"no memory order for two dimensions",
       npy_of_dict("{'descr': '<f8', 'shape': (2, 4), }", eight), kNpy,
       "has no key 'fortran_order' in its .npy header dictionary at byte 10"},
      {"an unknown type", npy("<u8", "(2, 4)", eight), kNpy,
       "holds samples of type '<u8' (byte 20); readable are little-endian float64, float32, "
       "int16 and int32"},
      {"big-endian samples", npy(">f8", "(2, 4)", eight), kNpy,
       "holds samples of type '>f8' (byte 20); readable are little-endian float64, float32, "
       "int16 and int32"},
      {"a header length past the end", npy("<f8", "(2, 4)", eight).substr(0, 8) + "\xff\x7f",
       kNpy, "is truncated: its .npy header needs 32777 bytes, the file ends at byte 10"},
      {"more channels than are read", npy("<i2", "(1025, 2)", std::string(4100, '\0')), kNpy,
       "holds 1025 channels (shape (1025, 2) at byte 51, the samples along axis 1); 1 ... 1024 "
       "are read"},
      {"no channels", npy("<f8", "(0, 4)", ""), kNpy,
       "holds 0 channels (shape (0, 4) at byte 51, the samples along axis 1); 1 ... 1024 are "
       "read"},
      {"other channels than asked for", npy("<f8", "(2, 4)", eight), npy_layout(4, 1),
       "holds 2 channels (shape (2, 4) at byte 51, the samples along axis 1); 4 were asked for"},
      {"channels asked of a series", npy("<f8", "(8,)", eight), npy_layout(2, -1),
       "holds 1 channel (shape (8,) at byte 51); 2 were asked for"},
      {"more samples than the shape", npy("<f8", "(4, 2)", eight), npy_layout(0, 1, 3),
       "holds 2 samples of each of its 4 channels (shape (4, 2) at byte 51); 3 were asked for"},
      {"raw frames cut", eight + "abc", raw_layout(LPSD_FORMAT_INT16, 2, 3, 1),
       "ends at byte 67, inside frame 10 of 3 samples (a truncated file, or the wrong format, "
       "header or channels)"},
      {"raw channels cut", eight, raw_layout(LPSD_FORMAT_FLOAT64, 16, 4, 0),
       "ends at byte 64: its 48 bytes after the header are not 4 whole channels of 8-byte "
       "samples (a truncated file, or the wrong format, header or channels)"},
      {"raw shorter than its count", eight, raw_layout(LPSD_FORMAT_FLOAT32, 4, 3, 0, 6),
       "ends at byte 64, after 5 samples of each of its 3 channels; 6 were asked for"},
      {"raw header past the end", eight, raw_layout(LPSD_FORMAT_INT32, 65, 2, 1),
       "ends at byte 64, inside its header of 65 bytes"},
  };
  TempFolder dir("dunvel-channels");
  int k = 0;
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("bad" + std::to_string(k++));
    write_bytes(path, c.bytes);
    Opened o = open_layout(path, c.layout);
    EXPECT_EQ(o.status, LPSD_SOURCE_FAILED);
    // A refused open hands out no handle, so there is nothing to close in this loop.
    EXPECT_EQ(o.file, nullptr);
    // The refusal comes from what the file holds, not from a failed system call, so the EINVAL set
    // before the open must be gone.
    EXPECT_EQ(o.error, 0);
    // The prefix names lpsd_file_open although the file was opened by layout; the opens share it.
    EXPECT_EQ(o.message, "### lpsd_file_open: '" + path + "' " + c.message);
  }
}

TEST(LpsdChannelFiles, ViewsReachingOutsideTheFileAreRefusedAtTheByte) {
  TempFolder dir("dunvel-channels");
  const std::string path = dir.file("forty.f64");
  write_bytes(path, little_endian(std::vector<double>(40, 1.0)));  // 320 bytes
  // 2^62: it fits 64 bits itself, but twice it is 2^63, one more than the largest int64_t. Sample
  // 2 is thus the first whose offset overflows.
  const int64_t kHuge = INT64_MAX / 2 + 1;
  // Sample s of channel c starts at offset + c * channel_stride + s * sample_stride, and all its
  // bytes must lie in 0 ... 319. In "channels past the end" that is 2 * 121 + 9 * 8 = 314, and 8
  // bytes from there reach past 320. In the last row the product fits 64 bits and only adding the
  // offset of 8 overflows.
  const struct {
    const char *what;
    lpsd_file_view view;
    const char *where;  // after "... the view's "
  } cases[] = {
      {"past the end", {LPSD_FORMAT_FLOAT64, 0, 1, 41, 0, 8}, "sample 40 of channel 0 lies at byte 320"},
      {"the last byte past the end", {LPSD_FORMAT_INT32, 317, 1, 1, 0, 4},
       "sample 0 of channel 0 lies at byte 317"},
      {"channels past the end", {LPSD_FORMAT_FLOAT64, 0, 3, 10, 121, 8},
       "sample 9 of channel 2 lies at byte 314"},
      {"a reversed view before byte 0", {LPSD_FORMAT_FLOAT64, 16, 1, 4, 0, -8},
       "sample 3 of channel 0 lies at byte -8"},
      {"a reversed channel before byte 0", {LPSD_FORMAT_INT16, 300, 2, 2, -302, 2},
       "sample 0 of channel 1 lies at byte -2"},
      {"strides past 64 bits", {LPSD_FORMAT_FLOAT64, 0, 1, 3, 0, kHuge},
       "sample 2 of channel 0 lies past 64-bit byte offsets"},
      {"a sum past 64 bits", {LPSD_FORMAT_FLOAT64, 8, 2, 2, INT64_MAX - 4, 0},
       "sample 0 of channel 1 lies past 64-bit byte offsets"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Opened o = open_view(path, c.view);
    EXPECT_EQ(o.status, LPSD_SOURCE_FAILED);
    EXPECT_EQ(o.file, nullptr);
    EXPECT_EQ(o.error, 0);
    // The end of the file is named in every case, also when the view leaves the file before byte
    // 0.
    EXPECT_EQ(o.message, "### lpsd_file_open: '" + path + "' ends at byte 320, and the view's " +
                             c.where + ", outside it");
  }
  // The whole file, backwards, and one sample at its last byte are in it.
  Opened o = open_view(path, {LPSD_FORMAT_FLOAT64, 312, 1, 40, 0, -8});
  // Sample 39 lies at 312 - 39 * 8 = 0, so this view touches both ends of the file without leaving
  // it.
  EXPECT_EQ(o.status, LPSD_OK) << o.message;
  lpsd_file_close(o.file);
  o = open_view(path, {LPSD_FORMAT_INT16, 318, 1, 1, 0, 0});
  EXPECT_EQ(o.status, LPSD_OK) << o.message;
  lpsd_file_close(o.file);
  // A stride along an axis of one index names no byte, whatever it is.
  o = open_view(path, {LPSD_FORMAT_FLOAT64, 312, 1, 1, INT64_MAX, INT64_MIN});
  ASSERT_EQ(o.status, LPSD_OK) << o.message;
  EXPECT_EQ(read_channels(o.file, 0, 1), std::vector<double>{1.0});
  lpsd_file_close(o.file);
}

TEST(LpsdChannelFiles, BadLayoutsAndViewsAreRefusedAsArguments) {
  TempFolder dir("dunvel-channels");
  const std::string path = dir.file("ok.f64");
  // A sound file of 32 bytes, so each refusal below is due to the arguments alone.
  write_bytes(path, little_endian(std::vector<double>{1, 2, 3, 4}));
  // One bad field per row: unknown formats, channels of 0 or above the maximum for raw files, a
  // negative header, an interleaved other than 0 or 1, and a count below -1. The .npy rows add a
  // header size, which that format states itself, and axes outside -1 ... 1.
  const lpsd_file_layout layouts[] = {
      {0, 0, 1, 1, -1, -1},
      {6, 0, 1, 1, -1, -1},
      raw_layout(LPSD_FORMAT_FLOAT64, 0, 0, 1),
      raw_layout(LPSD_FORMAT_FLOAT64, 0, LPSD_MAX_CHANNELS + 1, 1),
      raw_layout(LPSD_FORMAT_FLOAT64, -1, 1, 1),
      raw_layout(LPSD_FORMAT_FLOAT64, 0, 1, 2),
      raw_layout(LPSD_FORMAT_FLOAT64, 0, 1, 1, -2),
      {LPSD_FORMAT_NPY, 8, 0, 0, -1, -1},
      npy_layout(-1, -1),
      npy_layout(0, 2),
      npy_layout(0, -2),
  };
  for (const lpsd_file_layout &layout : layouts) {
    Opened o = open_layout(path, layout);
    EXPECT_EQ(o.status, LPSD_BAD_ARGUMENT) << o.message;
    EXPECT_EQ(o.file, nullptr);
  }
  // A view has no "all of it" value: its length and channels must be at least 1. It also takes raw
  // sample types only, since an .npy header would have to be read to know the type.
  const lpsd_file_view views[] = {
      {LPSD_FORMAT_FLOAT64, 0, 1, 0, 0, 8},   // empty
      {LPSD_FORMAT_FLOAT64, 0, 0, 4, 0, 8},   // no channel
      {LPSD_FORMAT_FLOAT64, 0, LPSD_MAX_CHANNELS + 1, 1, 0, 8},
      {LPSD_FORMAT_FLOAT64, -8, 1, 1, 0, 8},
      {LPSD_FORMAT_NPY, 0, 1, 1, 0, 8},
      {0, 0, 1, 1, 0, 8},
  };
  for (const lpsd_file_view &view : views) {
    Opened o = open_view(path, view);
    EXPECT_EQ(o.status, LPSD_BAD_ARGUMENT) << o.message;
    EXPECT_EQ(o.file, nullptr);
  }
  // A made-up address that must never be read or closed; it only gives the calls below a non-null
  // value to start from. They also pass no message buffer, which has to be allowed.
  lpsd_file *file = reinterpret_cast<lpsd_file *>(1);
  EXPECT_EQ(lpsd_file_open_channels(path.c_str(), nullptr, &file, nullptr, 0), LPSD_BAD_ARGUMENT);
  EXPECT_EQ(lpsd_file_open_view(nullptr, &views[0], &file, nullptr, 0), LPSD_BAD_ARGUMENT);
  // Both queries accept a null handle and answer 0 instead of reading through it.
  EXPECT_EQ(lpsd_file_nchan(nullptr), 0);
  EXPECT_EQ(lpsd_file_length(nullptr), 0);
}

// A file cut after it was opened: each way of reading (a channel whose
// samples follow each other, frames, samples far apart) names the first
// sample it no longer holds and the byte where the file now ends.
TEST(LpsdChannelFiles, AFileTruncatedAfterOpeningFailsTheReadAtItsOffset) {
  TempFolder dir("dunvel-channels");
  const std::string path = dir.file("shrinks.i32");
  const struct {
    const char *what;
    // Chooses the open: true uses strided, false uses layout, and the other one stays empty in
    // that row.
    bool view;
    lpsd_file_layout layout;
    lpsd_file_view strided;
    // The range that is read after the cut, in samples of each channel.
    int64_t first, count;
    int64_t cut;          // bytes left of the file
    const char *message;  // after "### lpsd_file: '<path>' "
  } cases[] = {
      {"channel after channel", false, raw_layout(LPSD_FORMAT_INT32, 8, 2, 0), {}, 40, 50, 250,
       "ends at byte 250, before sample 60 of channel 0 (byte 248); it was truncated after it "
       "was opened"},
      {"a later channel", false, raw_layout(LPSD_FORMAT_INT32, 8, 2, 0), {}, 0, 50, 250,
       "ends at byte 250, before sample 0 of channel 1 (byte 5008); it was truncated after it "
       "was opened"},
      {"frames", false, raw_layout(LPSD_FORMAT_INT32, 8, 4, 1), {}, 10, 10, 258,
       "ends at byte 258, before sample 15 of channel 2 (byte 256); it was truncated after it "
       "was opened"},
      {"samples far apart", true, {}, {LPSD_FORMAT_INT32, 8, 2, 2, 4, 5000}, 0, 2, 250,
       "ends at byte 250, before sample 1 of channel 0 (byte 5008); it was truncated after it "
       "was opened"},
      {"reversed", true, {}, {LPSD_FORMAT_INT32, 9000, 1, 500, 0, -8}, 0, 500, 8000,
       "ends at byte 8000, before sample 125 (byte 8000); it was truncated after it was "
       "opened"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for every row, because the row before has cut it. The 8 header bytes and 2500
    // samples make 10008 bytes; two channels in turn are 1250 samples each, so channel 1 begins at
    // 8 + 5000 = 5008.
    write_bytes(path, std::string(8, 'h') + little_endian(std::vector<int32_t>(2500, 5)));
    Opened o = c.view ? open_view(path, c.strided) : open_layout(path, c.layout);
    ASSERT_EQ(o.status, LPSD_OK) << o.message;
    // Cut while the handle is open, after the length was accepted. In the first row sample 60
    // needs bytes 248 to 251 and the file ends at 250. In the reversed row samples 0 to 125 lie at
    // bytes 9000 down to 8000, all past the cut, and the one named is 125, the lowest of them in
    // the file.
    ASSERT_EQ(truncate(path.c_str(), c.cut), 0);
    int32_t status = 0;
    std::string message;
    read_channels(o.file, c.first, c.count, &status, &message);
    // Reading past the end is no system error, so errno must be 0. Checked first, before other
    // calls can change it.
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(status, LPSD_SOURCE_FAILED);
    EXPECT_EQ(message, "### lpsd_file: '" + path + "' " + c.message);
    // Outside the channels is refused, not read.
    read_channels(o.file, lpsd_file_length(o.file) - 1, 2, &status, &message);
    EXPECT_EQ(status, LPSD_SOURCE_FAILED);
    EXPECT_NE(message.find("are outside '" + path + "'"), std::string::npos) << message;
    lpsd_file_close(o.file);
  }
}

}  // namespace
