// dumps_test.cpp: the text dumps of a window, dump_window on standard output
// and fdump_window into a file named after the window; the expected texts are
// written out in full.
#include <gtest/gtest.h>
#include <stdlib.h>  // mkdtemp

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "taperkit.h"

namespace {

namespace fs = std::filesystem;

taperkit selected_window(int32_t type, double req_psll, int32_t nfft) {
  taperkit w{};
  // w{} leaves win null, which makes makewin allocate the array; nfft has to be set before that
  // call because it gives the array's size.
  w.nfft = nfft;
  const int32_t win_no = set_window(&w.win_alpha, type, req_psll, w.name, &w.psll, &w.rov, &w.nenbw,
                                    &w.w3db, &w.flatness);
  // These checks are EXPECT and not ASSERT because a fatal assertion needs a function that returns
  // void.
  EXPECT_GT(win_no, -10);
  EXPECT_EQ(makewin(&w, 0, win_no), 0);
  return w;
}

std::string stdout_of_dump(const taperkit &w) {
  testing::internal::CaptureStdout();
  dump_window(w);
  return testing::internal::GetCapturedStdout();
}

// Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string,
// so a missing dump shows up as a failed comparison in the tests.
std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts newline characters, so a last line without its newline would not be counted.
size_t count_lines(const std::string &text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// Hanning of 4 samples: the quarter-period cosines are exactly 0, so the
// samples are exactly 0, 0.5, 1 and 0.5.
const char kHanning4Stdout[] =
    "*----- dump of Hanning ------------------*\n"
    "    alpha = 0\n"
    "     psll = 31.5\n"
    "      rov = 50\n"
    "    nenbw = 1.5\n"
    "     w3db = 1.4382\n"
    " flatness = -1.4236\n"
    "     nfft = 4\n"
    "*----- dump of Hanning ------------------*\n"
    "0000:  0.00000000000000000000\n"
    "0001:  0.50000000000000000000\n"
    "0002:  1.00000000000000000000\n"
    "0003:  0.50000000000000000000\n";

// The file form marks its eight header lines with "#", has a name line in place of the two rules,
// and gives the samples without an index: 8 + 4 = 12 lines here.
const char kHanning4File[] =
    "#     name = Hanning\n"
    "#    alpha = 0\n"
    "#     psll = 31.5\n"
    "#      rov = 50\n"
    "#    nenbw = 1.5\n"
    "#     w3db = 1.4382\n"
    "# flatness = -1.4236\n"
    "#     nfft = 4\n"
    "0.00000000000000000000\n"
    "0.50000000000000000000\n"
    "1.00000000000000000000\n"
    "0.50000000000000000000\n";

// Kaiser for 100 dB, 4 samples: 1/I0(pi alpha), the value at z = -0.5, the
// centre 1 and the mirror of the second sample (each within a unit in the
// last place of the exact value).
const char kKaiser4Stdout[] =
    "*----- dump of Kaiser ------------------*\n"
    "    alpha = 4.22824\n"
    "     psll = 100\n"
    "      rov = 68.2209\n"
    "    nenbw = 2.29458\n"
    "     w3db = 1.99372\n"
    " flatness = -0.749017\n"
    "     nfft = 4\n"
    "*----- dump of Kaiser ------------------*\n"
    "0000:  0.00001540206508596119\n"
    "0001:  0.18156768291538477600\n"
    "0002:  1.00000000000000000000\n"
    "0003:  0.18156768291538477600\n";

// nenbw belongs to these four samples, not to the Kaiser fit, which gives about 2.11 at this
// level: 4 times the sum of squares 1.06593, divided by the square of the sum 1.36315, is 2.29458.
const char kKaiser4File[] =
    "#     name = Kaiser\n"
    "#    alpha = 4.22824\n"
    "#     psll = 100\n"
    "#      rov = 68.2209\n"
    "#    nenbw = 2.29458\n"
    "#     w3db = 1.99372\n"
    "# flatness = -0.749017\n"
    "#     nfft = 4\n"
    "0.00001540206508596119\n"
    "0.18156768291538477600\n"
    "1.00000000000000000000\n"
    "0.18156768291538477600\n";

// Gives each file test its own directory, so dumps with the same name from different tests cannot
// meet.
class DumpFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "taperkit_dump_XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so it needs the string's writable buffer, and
    // pattern holds the real directory name only after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // With an error code remove_all reports a failure there instead of throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path dir_;
};

// ---- standard output ------------------------------------------------------------

TEST(DumpWindow, HanningOfFourSamples) {
  // 3 is Hanning's number in the catalogue. The requested level 0.0 has no effect on the dump,
  // which shows the table's 31.5.
  taperkit w = selected_window(3, 0.0, 4);
  EXPECT_EQ(stdout_of_dump(w), kHanning4Stdout);
  std::free(w.win);
}

TEST(DumpWindow, KaiserOfFourSamples) {
  // Type -2 asks for the Kaiser window, and here the requested level counts: it sets alpha and is
  // printed as psll.
  taperkit w = selected_window(-2, 100.0, 4);
  EXPECT_EQ(stdout_of_dump(w), kKaiser4Stdout);
  std::free(w.win);
}

// A record filled by hand shows the %g conversions of the figures: six
// significant digits, exponent form for large and small magnitudes.
taperkit hand_made(int32_t nfft, double *samples) {
  // The record borrows the caller's samples, so the array must outlive it and w.win must not be
  // freed through it.
  taperkit w{};
  std::snprintf(w.name, sizeof w.name, "%s", "Handmade");
  // The values sit at the turning points of %g: 1234567 is rounded to 1.23457e+06, 0.0001 stays in
  // plain form while 1e-5 does not, and 100000 stays plain while 1e6 does not.
  w.win_alpha = 1234567.0;
  w.psll = 0.0001;
  w.rov = 1e-5;
  w.nenbw = -2.5;
  w.w3db = 100000.0;
  w.flatness = 1e6;
  w.ws = 99.0;  // not printed
  w.ws2 = 98.0;
  w.nfft = nfft;
  w.win = samples;
  return w;
}

TEST(DumpWindow, FiguresUsePercentG) {
  // -0.0625 is a power of two and prints exactly, while 0.1 has no exact double, so 20 decimals
  // show its tail ...00555.
  double samples[3] = {-0.0625, 1.0, 0.1};
  EXPECT_EQ(stdout_of_dump(hand_made(3, samples)),
            "*----- dump of Handmade ------------------*\n"
            "    alpha = 1.23457e+06\n"
            "     psll = 0.0001\n"
            "      rov = 1e-05\n"
            "    nenbw = -2.5\n"
            "     w3db = 100000\n"
            " flatness = 1e+06\n"
            "     nfft = 3\n"
            "*----- dump of Handmade ------------------*\n"
            "0000:  -0.06250000000000000000\n"
            "0001:  1.00000000000000000000\n"
            "0002:  0.10000000000000000555\n");
}

TEST(DumpWindow, EmptyWindowGivesTheHeaderAlone) {
  // With no samples to print, win may be null. The nine lines are the two rules and the seven
  // figures.
  for (int32_t nfft : {0, -3}) {
    taperkit w = hand_made(nfft, nullptr);
    const std::string text = stdout_of_dump(w);
    EXPECT_EQ(count_lines(text), 9u) << nfft;
    // Taking the text from the nfft line to its end shows that nothing follows the closing rule.
    EXPECT_EQ(
        text.substr(text.find("     nfft = ")),
        "     nfft = " + std::to_string(nfft) + "\n*----- dump of Handmade ------------------*\n");
  }
}

TEST(DumpWindow, IndexPastFourDigitsIsPrintedWhole) {
  std::vector<double> samples(10001, 0.5);
  // The last two samples differ from the rest, so the tail shows that indices 9999 and 10000 stand
  // beside their own values.
  samples[9999] = -0.0625;
  samples[10000] = 1.0;
  const std::string text = stdout_of_dump(hand_made(10001, samples.data()));
  EXPECT_EQ(count_lines(text), 9u + 10001u);
  // The leading newline ties the match to the start of a line, which shows the padding to four
  // digits.
  EXPECT_NE(text.find("\n0000:  0.50000000000000000000\n0001:  0.5"), std::string::npos);
  const std::string tail =
      "9998:  0.50000000000000000000\n"
      "9999:  -0.06250000000000000000\n"
      "10000:  1.00000000000000000000\n";
  // A shorter text would make the unsigned subtraction below wrap round and substr throw.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// ---- file -------------------------------------------------------------------------

TEST_F(DumpFile, HanningOfFourSamplesIntoDirHanningTxt) {
  taperkit w = selected_window(3, 0.0, 4);
  // The directory has to exist first: fdump_window returns -1 for a missing one.
  fs::create_directory(dir_ / "out");
  EXPECT_EQ(fdump_window(w, (dir_ / "out").c_str()), 0);
  EXPECT_EQ(read_file(dir_ / "out" / "Hanning.txt"), kHanning4File);
  std::free(w.win);
}

TEST_F(DumpFile, KaiserGoesToKaiserTxt) {
  taperkit w = selected_window(-2, 100.0, 4);
  EXPECT_EQ(fdump_window(w, dir_.c_str()), 0);
  EXPECT_EQ(read_file(dir_ / "Kaiser.txt"), kKaiser4File);
  std::free(w.win);
}

TEST_F(DumpFile, FiguresAndSamplesOfAHandMadeRecord) {
  double samples[3] = {-0.0625, 1.0, 0.1};
  EXPECT_EQ(fdump_window(hand_made(3, samples), dir_.c_str()), 0);
  EXPECT_EQ(read_file(dir_ / "Handmade.txt"),
            "#     name = Handmade\n"
            "#    alpha = 1.23457e+06\n"
            "#     psll = 0.0001\n"
            "#      rov = 1e-05\n"
            "#    nenbw = -2.5\n"
            "#     w3db = 100000\n"
            "# flatness = 1e+06\n"
            "#     nfft = 3\n"
            "-0.06250000000000000000\n"
            "1.00000000000000000000\n"
            "0.10000000000000000555\n");
}

// Without a directory the file goes to the current directory, not to "/".
TEST_F(DumpFile, NullDirectoryIsTheCurrentOne) {
  taperkit w = selected_window(3, 0.0, 4);
  const fs::path before = fs::current_path();
  // The current directory belongs to the whole process, so it is put back before any check and
  // before TearDown removes dir_.
  fs::current_path(dir_);
  const int32_t result = fdump_window(w, nullptr);
  fs::current_path(before);
  std::free(w.win);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(count_lines(read_file(dir_ / "Hanning.txt")), 12u);
}

TEST_F(DumpFile, EmptyWindowGivesTheEightHeaderLines) {
  EXPECT_EQ(fdump_window(hand_made(0, nullptr), dir_.c_str()), 0);
  const std::string text = read_file(dir_ / "Handmade.txt");
  EXPECT_EQ(count_lines(text), 8u);
  // The last header line is 15 characters long with its newline; finding it at the very end shows
  // that no sample follows.
  EXPECT_EQ(text.substr(text.size() - 15), "#     nfft = 0\n");
}

// A slash is put before the file name even if the directory already ends in one, giving
// "missing//Hanning.txt".
TEST_F(DumpFile, TrailingSlashIsKeptInTheName) {
  taperkit w = selected_window(3, 0.0, 4);
  // The composed name shows in the message for a directory that is missing.
  const std::string missing = (dir_ / "missing").string() + "/";
  testing::internal::CaptureStderr();
  EXPECT_EQ(fdump_window(w, missing.c_str()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "### main: error opening output file " + missing + "/Hanning.txt\n");
  // With the directory present the double slash is harmless.
  fs::create_directory(dir_ / "out");
  const std::string out = (dir_ / "out").string() + "/";
  EXPECT_EQ(fdump_window(w, out.c_str()), 0);
  EXPECT_EQ(read_file(dir_ / "out" / "Hanning.txt"), kHanning4File);
  std::free(w.win);
}

// Both windows are called Hanning and so share one file. The first dump has 12 lines and the
// second 10, so appending, or overwriting without truncation, would leave old samples behind. For
// the samples 0 and 1 nenbw is 2 * 1 / 1 = 2.
TEST_F(DumpFile, SecondDumpReplacesTheFirst) {
  taperkit four = selected_window(3, 0.0, 4);
  taperkit two = selected_window(3, 0.0, 2);
  ASSERT_EQ(fdump_window(four, dir_.c_str()), 0);
  ASSERT_EQ(fdump_window(two, dir_.c_str()), 0);
  EXPECT_EQ(read_file(dir_ / "Hanning.txt"),
            "#     name = Hanning\n"
            "#    alpha = 0\n"
            "#     psll = 31.5\n"
            "#      rov = 50\n"
            "#    nenbw = 2\n"
            "#     w3db = 1.4382\n"
            "# flatness = -1.4236\n"
            "#     nfft = 2\n"
            "0.00000000000000000000\n"
            "1.00000000000000000000\n");
  std::free(four.win);
  std::free(two.win);
}

TEST_F(DumpFile, IndexPastFourDigitsNeedsNoIndexInTheFile) {
  std::vector<double> samples(10001, 0.5);
  samples[10000] = -1.0;
  ASSERT_EQ(fdump_window(hand_made(10001, samples.data()), dir_.c_str()), 0);
  const std::string text = read_file(dir_ / "Handmade.txt");
  EXPECT_EQ(count_lines(text), 8u + 10001u);
  // The newline between the two values is followed directly by the sign, which leaves no room for
  // an index.
  const std::string tail = "0.50000000000000000000\n-1.00000000000000000000\n";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(DumpFile, UnopenablePathIsReported) {
  taperkit w = selected_window(3, 0.0, 4);
  const std::string missing = (dir_ / "no" / "such" / "dir").string();
  testing::internal::CaptureStderr();
  EXPECT_EQ(fdump_window(w, missing.c_str()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "### main: error opening output file " + missing + "/Hanning.txt\n");
  // The failed call must not have created part of the missing path either.
  EXPECT_TRUE(fs::is_empty(dir_));
  std::free(w.win);
}

// The name is composed in a buffer of 1000 characters. A directory text made
// longer with "/." steps still names the temporary directory, so a name that
// were cut short to fit would be opened (as ".../Hanning.tx") instead of
// being refused.
std::string padded_dir(const fs::path &dir, size_t length) {
  // Length must be at least that of dir, or dir comes back unchanged. From 30 characters to 33,
  // one "/." gives 32 and the final "/" gives 33; both additions still name the same directory.
  std::string padded = dir.string();
  while (padded.size() + 2 <= length) padded += "/.";
  if (padded.size() < length) padded += "/";
  return padded;
}

TEST_F(DumpFile, NameOfExactly999CharactersFitsTheBuffer) {
  taperkit w = selected_window(3, 0.0, 4);
  // "/Hanning.txt" has 12 characters, so the directory gets 987. The composed name of 999 and its
  // terminator then fill the 1000 bytes exactly.
  const std::string dir = padded_dir(dir_, 999 - std::string("/Hanning.txt").size());
  ASSERT_EQ(dir.size() + 12, 999u);
  EXPECT_EQ(fdump_window(w, dir.c_str()), 0);
  EXPECT_EQ(read_file(dir_ / "Hanning.txt"), kHanning4File);
  std::free(w.win);
}

TEST_F(DumpFile, NameTooLongForTheBufferIsRefusedWithoutWritingAnything) {
  taperkit w = selected_window(3, 0.0, 4);
  const std::string prefix = "### main: error opening output file ";
  // The composed names have 1000, 1001, 5012 and 100012 characters. The first is the shortest that
  // no longer fits, since its terminator would need byte 1001.
  for (size_t length : {1000u - 12u, 1001u - 12u, 5000u, 100000u}) {
    const std::string dir = padded_dir(dir_, length);
    ASSERT_EQ(dir.size(), length);
    testing::internal::CaptureStderr();
    EXPECT_EQ(fdump_window(w, dir.c_str()), -1) << length;
    const std::string message = testing::internal::GetCapturedStderr();
    // Keeps the length computed for shown from wrapping below zero; the 1 stands for the final
    // newline.
    ASSERT_GT(message.size(), prefix.size() + 1) << length;
    EXPECT_EQ(message.substr(0, prefix.size()), prefix) << length;
    EXPECT_EQ(message.back(), '\n') << length;
    EXPECT_EQ(count_lines(message), 1u) << length;
    // What is shown is the start of the composed name, never more than the
    // buffer holds.
    const std::string shown = message.substr(prefix.size(), message.size() - prefix.size() - 1);
    EXPECT_LE(shown.size(), 999u) << length;
    // Compares just the first shown.size() characters, so a message cut short passes as long as it
    // is a true prefix.
    EXPECT_EQ((dir + "/Hanning.txt").compare(0, shown.size(), shown), 0) << length;
    // A file opened under a shortened name would be found here.
    EXPECT_TRUE(fs::is_empty(dir_)) << length;
  }
  std::free(w.win);
}

}  // namespace
