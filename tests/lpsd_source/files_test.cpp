// files_test.cpp: the file readers of the out-of-core spectra: every raw
// format behind a header, .npy files of both header versions, reads at any
// offset, and every refusal (missing file, not the format, a truncated file,
// a file that shrinks after it was opened), each naming the file and the
// offset that matters.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "lpsd_source.h"
#include "temp_folder.h"

namespace {


// Test files are built byte by byte, as raw samples behind a header or as .npy files, then opened
// with lpsd_file_open and read through the lpsd_source callback. Readable files must give back
// their values widened to double; bad ones must give a status, a null file and an exact message
// with the offset. open_file and read_all hand the status and text back instead of checking them,
// so the same helpers serve successes and refusals. A test that opens a file closes it itself,
// after its last read.
void write_bytes(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Copies each value's bytes as they lie in memory, so extreme values reach the file without
// passing through text or rounding.
template <typename T>
std::string little_endian(const std::vector<T> &values) {
  std::string bytes;
  for (const T &v : values) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));  // the test machines are little-endian
    bytes.append(reinterpret_cast<const char *>(raw), sizeof(T));
  }
  return bytes;
}

// An .npy file as NumPy writes it: magic, version, header length, the
// header dictionary padded with spaces to a multiple of 64 bytes.
std::string npy(const std::string &descr, const std::string &shape, const std::string &data,
                int version = 1) {
  std::string dict =
      "{'descr': '" + descr + "', 'fortran_order': False, 'shape': " + shape + ", }";
  // Six bytes of magic, two of version, then a header length of two bytes in version 1 and four in
  // version 2. The 1 added in the padding loop is the newline. For '<f8' and '(9,)' the dictionary
  // has 57 characters, 10 + 57 + 1 = 68, so it is padded until the whole header takes 128 bytes.
  const size_t lead = version == 1 ? 10 : 12;
  while ((lead + dict.size() + 1) % 64 != 0) dict += ' ';
  dict += '\n';
  std::string bytes = "\x93NUMPY";
  bytes += static_cast<char>(version);
  // Appended as a single char, because a zero inside a string literal would end the text there.
  bytes += '\0';
  // The length covers the padding and the newline but not the lead, and is stored low byte first:
  // 128 - 10 = 118 is written as 0x76, 0x00.
  const uint32_t n = static_cast<uint32_t>(dict.size());
  bytes += static_cast<char>(n & 0xff);
  bytes += static_cast<char>((n >> 8) & 0xff);
  if (version != 1) {
    bytes += static_cast<char>((n >> 16) & 0xff);
    bytes += static_cast<char>((n >> 24) & 0xff);
  }
  return bytes + dict + data;
}

struct Opened {
  int32_t status = 0;
  std::string message;
  lpsd_file *file = nullptr;
};

// The defaults mean no header and, with a count of -1, as many samples as the file holds. On
// success the caller owns o.file.
Opened open_file(const std::string &path, int32_t format, int64_t header = 0,
                 int64_t count = -1) {
  Opened o;
  char message[512] = "";
  o.status = lpsd_file_open(path.c_str(), format, header, count, &o.file, message, sizeof message);
  o.message = message;
  return o;
}

// The buffer starts at -99, a value none of the test files hold, so samples the reader skips show
// up as a mismatch. status and message are optional and are overwritten on each call that passes
// them.
std::vector<double> read_all(lpsd_file *file, int64_t first, int64_t count,
                             int32_t *status = nullptr, std::string *message = nullptr) {
  const lpsd_source source = lpsd_file_source(file);
  std::vector<double> out(static_cast<size_t>(count), -99.0);
  char text[512] = "";
  const int32_t result = source.read(source.user, first, count, out.data(), text, sizeof text);
  if (status) *status = result;
  if (message) *message = text;
  return out;
}

// ---- every format gives the stored values --------------------------------------

struct FormatCase {
  const char *name;
  int32_t format;
  std::string bytes;
  std::vector<double> values;
};

std::vector<FormatCase> format_cases() {
  const std::vector<double> f64 = {1.5, -2.25, 1e300, -0.0, 3.141592653589793};
  const std::vector<float> f32 = {1.5f, -2.25f, 3.4e38f, 0.1f};
  const std::vector<int16_t> i16 = {0, 1, -1, 32767, -32768};
  // The smallest int32 is written as a difference because 2147483648 does not fit an int, and the
  // minus sign would be applied to it only afterwards.
  const std::vector<int32_t> i32 = {0, -7, 2147483647, -2147483647 - 1};
  // The expected doubles are widened from the stored type, so 0.1f is compared with the float
  // nearest to 0.1 and not with the double 0.1.
  std::vector<double> f32d(f32.begin(), f32.end()), i16d(i16.begin(), i16.end()),
      i32d(i32.begin(), i32.end());
  return {{"float64", LPSD_FORMAT_FLOAT64, little_endian(f64), f64},
          {"float32", LPSD_FORMAT_FLOAT32, little_endian(f32), f32d},
          {"int16", LPSD_FORMAT_INT16, little_endian(i16), i16d},
          {"int32", LPSD_FORMAT_INT32, little_endian(i32), i32d}};
}

TEST(LpsdFiles, EveryRawFormatBehindAHeaderGivesItsValues) {
  TempFolder dir("dunvel-files");
  for (const FormatCase &c : format_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lpsd_format_from_name(c.name), c.format);
    const std::string path = dir.file(std::string(c.name) + ".raw");
    // Thirteen bytes is odd, so the samples of each format start at an unaligned offset.
    write_bytes(path, std::string(13, 'h') + c.bytes);
    Opened o = open_file(path, c.format, 13);
    ASSERT_EQ(o.status, 0) << o.message;
    const int64_t n = static_cast<int64_t>(c.values.size());
    EXPECT_EQ(lpsd_file_source(o.file).length, n);
    EXPECT_EQ(read_all(o.file, 0, n), c.values);
    // A read from the middle: the widening in place must not mix samples.
    const std::vector<double> tail(c.values.begin() + 2, c.values.end());
    EXPECT_EQ(read_all(o.file, 2, n - 2), tail);
    lpsd_file_close(o.file);
  }
}

TEST(LpsdFiles, NpyFilesOfEveryTypeAndBothHeaderVersions) {
  TempFolder dir("dunvel-files");
  // Must stay in the order of format_cases(), since k pairs the two lists. It moves on once per
  // format, after both versions.
  const char *descr[] = {"<f8", "<f4", "<i2", "<i4"};
  int k = 0;
  for (const FormatCase &c : format_cases()) {
    for (int version : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + " v" + std::to_string(version));
      const std::string path = dir.file(std::string(c.name) + std::to_string(version) + ".npy");
      // Version 2 also covers a matrix of one row, such as (1, 5), which counts as a series; the
      // refusal test below has (2, 4), which does not.
      const std::string shape = version == 1
                                    ? "(" + std::to_string(c.values.size()) + ",)"
                                    : "(1, " + std::to_string(c.values.size()) + ")";
      write_bytes(path, npy(descr[k], shape, c.bytes, version));
      Opened o = open_file(path, LPSD_FORMAT_NPY);
      ASSERT_EQ(o.status, 0) << o.message;
      EXPECT_EQ(read_all(o.file, 0, static_cast<int64_t>(c.values.size())), c.values);
      lpsd_file_close(o.file);
    }
    ++k;
  }
}

TEST(LpsdFiles, ACountUsesTheFirstSamplesOnly) {
  TempFolder dir("dunvel-files");
  const std::string path = dir.file("part.f64");
  // 35 bytes, so the file ends inside a fifth sample. That is accepted because the 3 samples asked
  // for need only 24; with a count of -1 such an ending is refused.
  write_bytes(path, little_endian(std::vector<double>{1, 2, 3, 4}) + "xyz");
  Opened o = open_file(path, LPSD_FORMAT_FLOAT64, 0, 3);
  ASSERT_EQ(o.status, 0) << o.message;
  EXPECT_EQ(lpsd_file_source(o.file).length, 3);
  EXPECT_EQ(read_all(o.file, 0, 3), (std::vector<double>{1, 2, 3}));
  lpsd_file_close(o.file);
}

// ---- refusals ---------------------------------------------------------------------

struct Refusal {
  const char *what;
  std::string bytes;  // the file's content; empty name: no file at all
  int32_t format;
  int64_t header, count;
  int32_t status;
  const char *message;  // after "### lpsd_file_open: '<path>' "
};

TEST(LpsdFiles, BadFilesAreRefusedNamingTheFileAndTheOffset) {
  const std::string eight = little_endian(std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8});
  // The content is 64 bytes. With "abc" it is 67 = 8 * 8 + 3, so the end falls inside sample 8,
  // counting from 0. The complex case declares 4 samples of 16 bytes, which fits the data, so only
  // the type is at fault. Nine float64 samples behind a 128-byte header need 200 bytes, and the
  // file has 192. Cut at 40 bytes, the header still holds its own length, so the message can say
  // that 128 are needed.
  const std::vector<Refusal> cases = {
      {"raw ends inside a sample", eight + "abc", LPSD_FORMAT_FLOAT64, 0, -1, LPSD_SOURCE_FAILED,
       "ends at byte 67, inside sample 8 (a truncated file, or the wrong format or header)"},
      {"raw shorter than its count", eight, LPSD_FORMAT_FLOAT64, 0, 9, LPSD_SOURCE_FAILED,
       "ends at byte 64, after 8 samples; 9 were asked for"},
      {"header longer than the file", eight, LPSD_FORMAT_INT16, 100, -1, LPSD_SOURCE_FAILED,
       "ends at byte 64, inside its header of 100 bytes"},
      {"not an npy file", eight, LPSD_FORMAT_NPY, 0, -1, LPSD_SOURCE_FAILED,
       "is not a .npy file (no NumPy header at byte 0)"},
      {"npy of complex samples", npy("<c16", "(4,)", eight), LPSD_FORMAT_NPY, 0, -1,
       LPSD_SOURCE_FAILED,
       "holds samples of type '<c16'; readable are little-endian float64, float32, int16 and "
       "int32"},
      {"npy big-endian", npy(">f8", "(8,)", eight), LPSD_FORMAT_NPY, 0, -1, LPSD_SOURCE_FAILED,
       "holds samples of type '>f8'; readable are little-endian float64, float32, int16 and "
       "int32"},
      {"npy of a matrix", npy("<f8", "(2, 4)", eight), LPSD_FORMAT_NPY, 0, -1,
       LPSD_SOURCE_FAILED, "holds an array of shape (2, 4), not a series"},
      {"npy truncated", npy("<f8", "(9,)", eight), LPSD_FORMAT_NPY, 0, -1, LPSD_SOURCE_FAILED,
       "is truncated: its 9 samples need 200 bytes, the file ends at byte 192"},
      {"npy header cut", npy("<f8", "(9,)", "").substr(0, 40), LPSD_FORMAT_NPY, 0, -1,
       LPSD_SOURCE_FAILED, "is truncated: its .npy header needs 128 bytes, the file ends at byte 40"},
  };
  TempFolder dir("dunvel-files");
  int k = 0;
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("bad" + std::to_string(k++));
    write_bytes(path, c.bytes);
    Opened o = open_file(path, c.format, c.header, c.count);
    EXPECT_EQ(o.status, c.status);
    // A refusal leaves nothing to close.
    EXPECT_EQ(o.file, nullptr);
    EXPECT_EQ(o.message, "### lpsd_file_open: '" + path + "' " + c.message);
  }
}

TEST(LpsdFiles, AMissingFileOrAFolderIsRefusedByName) {
  TempFolder dir("dunvel-files");
  const std::string missing = dir.file("nothing-here.npy");
  Opened o = open_file(missing, LPSD_FORMAT_NPY);
  EXPECT_EQ(o.status, LPSD_SOURCE_FAILED);
  EXPECT_EQ(o.message,
            "### lpsd_file_open: cannot open '" + missing + "': No such file or directory");
  // Linux lets a folder be opened for reading, so a successful open alone does not show that the
  // path is a file.
  o = open_file("/tmp", LPSD_FORMAT_FLOAT64);
  EXPECT_EQ(o.status, LPSD_SOURCE_FAILED);
  EXPECT_EQ(o.message, "### lpsd_file_open: cannot open '/tmp': Is a directory");
}

// Mistakes of the caller give LPSD_BAD_ARGUMENT, unlike the LPSD_SOURCE_FAILED of a file that
// cannot be used. The file here is a good one, so the arguments alone cause the refusals.
TEST(LpsdFiles, BadArgumentsAreRefused) {
  TempFolder dir("dunvel-files");
  const std::string path = dir.file("ok.f64");
  write_bytes(path, little_endian(std::vector<double>{1, 2}));
  // 0 is what lpsd_format_from_name returns for an unknown name, so an unchecked result of it is
  // refused here.
  EXPECT_EQ(open_file(path, 0).status, LPSD_BAD_ARGUMENT);
  EXPECT_EQ(open_file(path, 6).status, LPSD_BAD_ARGUMENT);
  EXPECT_EQ(open_file(path, LPSD_FORMAT_FLOAT64, -1).status, LPSD_BAD_ARGUMENT);
  // Of the negative counts, -1 has a meaning of its own; -2 has none.
  EXPECT_EQ(open_file(path, LPSD_FORMAT_FLOAT64, 0, -2).status, LPSD_BAD_ARGUMENT);
  // A .npy file states the length of its own header, so a second one from the caller is refused.
  EXPECT_EQ(open_file(path, LPSD_FORMAT_NPY, 8).status, LPSD_BAD_ARGUMENT);
  lpsd_file *file = reinterpret_cast<lpsd_file *>(1);
  // Also passes no message buffer, so the refusal has to work without writing its text.
  EXPECT_EQ(lpsd_file_open(nullptr, LPSD_FORMAT_FLOAT64, 0, -1, &file, nullptr, 0),
            LPSD_BAD_ARGUMENT);
  EXPECT_EQ(lpsd_format_from_name("double"), 0);
  EXPECT_EQ(lpsd_format_from_name(nullptr), 0);
  // Closing null must be harmless, so that clean-up can run after a failed open.
  lpsd_file_close(nullptr);
}

TEST(LpsdFiles, AFileTruncatedAfterOpeningFailsTheReadAtItsOffset) {
  TempFolder dir("dunvel-files");
  const std::string path = dir.file("shrinks.i32");
  write_bytes(path, std::string(8, 'h') + little_endian(std::vector<int32_t>(100, 5)));
  Opened o = open_file(path, LPSD_FORMAT_INT32, 8);
  ASSERT_EQ(o.status, 0) << o.message;
  // Cuts 408 bytes to 250. Sample 60 starts at 8 + 4 * 60 = 248 and keeps only 2 of its 4 bytes.
  // The length of 100 was settled at opening, so the read of samples 50 ... 99 is within range and
  // fails only on reaching the missing data.
  ASSERT_EQ(truncate(path.c_str(), 8 + 4 * 60 + 2), 0);
  int32_t status = 0;
  std::string message;
  read_all(o.file, 50, 50, &status, &message);
  EXPECT_NE(status, 0);
  EXPECT_EQ(message, "### lpsd_file: '" + path +
                         "' ends at byte 250, before sample 60 (byte 248); it was truncated "
                         "after it was opened");
  // Outside the series is refused, not read.
  read_all(o.file, 99, 2, &status, &message);
  // Sample 99 is the last, so a read of two from there goes one too far. The range in the message
  // includes both ends.
  EXPECT_NE(status, 0);
  EXPECT_EQ(message, "### lpsd_file: samples 99 ... 100 are outside '" + path + "' (100 samples)");
  lpsd_file_close(o.file);
}

}  // namespace
