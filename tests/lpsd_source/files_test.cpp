// files_test.cpp: the file readers of the out-of-core spectra: every raw
// format behind a header, .npy files of every header version, reads at any
// offset, and every refusal (missing file, not the format, a truncated file,
// crafted headers and shapes, what is not a regular file, a file that shrinks
// after it was opened), each naming the file and the offset that matters.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "file_fixtures.h"
#include "lpsd_source.h"
#include "temp_folder.h"

namespace {

// Exercises the one-channel open and the read callback of the source it provides. Each test writes
// its bytes into a temporary folder, opens them through open_file and reads them back through
// read_all, or compares the refusal with a full message. format_cases supplies matching bytes and
// doubles to the raw and the .npy tests alike. A handle is released only by an explicit
// lpsd_file_close, and the source made from it must not be used after that.
struct Opened {
  int32_t status = 0;
  std::string message;
  lpsd_file *file = nullptr;
};

// The defaults mean no header and every sample up to the end of the file. Here errno is neither
// set nor saved, as one test sets it before this call and reads it afterwards; no step after the
// open may change it.
Opened open_file(const std::string &path, int32_t format, int64_t header = 0,
                 int64_t count = -1) {
  Opened o;
  char message[512] = "";
  o.status = lpsd_file_open(path.c_str(), format, header, count, &o.file, message, sizeof message);
  o.message = message;
  return o;
}

// Reads through the source's function pointer, the way a consumer of a source does, and passes
// back the user pointer that came with it. A failure does not stop the test here: it is reported
// through status, or seen in the values.
std::vector<double> read_all(lpsd_file *file, int64_t first, int64_t count,
                             int32_t *status = nullptr, std::string *message = nullptr) {
  const lpsd_source source = lpsd_file_source(file);
  // The -99 marks samples that a read leaves unwritten; the vector has count entries even if the
  // read is refused.
  std::vector<double> out(static_cast<size_t>(count), -99.0);
  char text[512] = "";
  const int32_t result = source.read(source.user, first, count, out.data(), text, sizeof text);
  if (status) *status = result;
  if (message) *message = text;
  return out;
}

// ---- every format gives the stored values --------------------------------------

struct FormatCase {
  // Used as trace label and file name, and also looked up with lpsd_format_from_name, so it has to
  // be a name that function knows.
  const char *name;
  int32_t format;
  // The samples as they lie in the file, without any header; each test puts its own in front.
  std::string bytes;
  // The same samples widened to double, which is what a read has to return.
  std::vector<double> values;
};

// The order of the rows matters: the .npy test pairs them by position with its list of type
// strings. Each row needs more than 2 values, because the raw test reads from sample 2 on.
std::vector<FormatCase> format_cases() {
  // 1e300 is beyond the range of a float, so a detour through single precision would show.
  const std::vector<double> f64 = {1.5, -2.25, 1e300, -0.0, 3.141592653589793};
  // 0.1f is not the double 0.1; the expected value is the float widened, which is why it is
  // derived from this list and not typed again.
  const std::vector<float> f32 = {1.5f, -2.25f, 3.4e38f, 0.1f};
  // Holds both ends of the range, so a wrong sign or a swapped byte changes a value.
  const std::vector<int16_t> i16 = {0, 1, -1, 32767, -32768};
  // The smallest value is written as a difference because 2147483648 by itself does not fit an
  // int.
  const std::vector<int32_t> i32 = {0, -7, 2147483647, -2147483647 - 1};
  // Every float, int16_t and int32_t has an exact double, so the tests can compare with == and
  // need no tolerance.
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
    // Ties the textual name to the constant, so the two ways of stating a format cannot drift
    // apart.
    EXPECT_EQ(lpsd_format_from_name(c.name), c.format);
    const std::string path = dir.file(std::string(c.name) + ".raw");
    // 13 is odd, so no sample of 2, 4 or 8 bytes starts at a multiple of its size in the file.
    write_bytes(path, std::string(13, 'h') + c.bytes);
    Opened o = open_file(path, c.format, 13);
    ASSERT_EQ(o.status, 0) << o.message;
    const int64_t n = static_cast<int64_t>(c.values.size());
    // The length is worked out from the file size: a float64 file of 13 + 40 bytes holds 5
    // samples.
    EXPECT_EQ(lpsd_file_source(o.file).length, n);
    EXPECT_EQ(read_all(o.file, 0, n), c.values);
    // A read from the middle: the widening in place must not mix samples.
    const std::vector<double> tail(c.values.begin() + 2, c.values.end());
    EXPECT_EQ(read_all(o.file, 2, n - 2), tail);
    lpsd_file_close(o.file);
  }
}

TEST(LpsdFiles, NpyFilesOfEveryTypeAndEveryHeaderVersion) {
  TempFolder dir("dunvel-files");
  // In the order of format_cases, which k follows.
  const char *descr[] = {"<f8", "<f4", "<i2", "<i4"};
  int k = 0;
  for (const FormatCase &c : format_cases()) {
    for (int version : {1, 2, 3}) {
      SCOPED_TRACE(std::string(c.name) + " v" + std::to_string(version));
      const std::string path = dir.file(std::string(c.name) + std::to_string(version) + ".npy");
      // Version 1 is written as a plain series (n,), versions 2 and 3 as a matrix with one row (1,
      // n). The one-channel open must take both as the same n samples.
      const std::string shape = version == 1
                                    ? "(" + std::to_string(c.values.size()) + ",)"
                                    : "(1, " + std::to_string(c.values.size()) + ")";
      // For versions 2 and 3 the header length takes 4 bytes instead of 2, so the dictionary
      // starts at byte 12 and not at byte 10.
      write_bytes(path, npy(descr[k], shape, c.bytes, version));
      // The header argument stays 0, because an .npy file states the size of its own header;
      // anything else is refused.
      Opened o = open_file(path, LPSD_FORMAT_NPY);
      ASSERT_EQ(o.status, 0) << o.message;
      EXPECT_EQ(read_all(o.file, 0, static_cast<int64_t>(c.values.size())), c.values);
      lpsd_file_close(o.file);
    }
    // Moves on once per format, after all three versions, to keep step with the type strings.
    ++k;
  }
}

TEST(LpsdFiles, ACountUsesTheFirstSamplesOnly) {
  TempFolder dir("dunvel-files");
  const std::string path = dir.file("part.f64");
  // 32 bytes of samples and 3 stray ones. Opened up to its end, such a file is refused as cut
  // inside a sample.
  write_bytes(path, little_endian(std::vector<double>{1, 2, 3, 4}) + "xyz");
  // With a count of 3 only the first 24 bytes are needed, so neither the fourth sample nor the
  // stray bytes matter.
  Opened o = open_file(path, LPSD_FORMAT_FLOAT64, 0, 3);
  ASSERT_EQ(o.status, 0) << o.message;
  // The source reports the count that was asked for, not what the file could hold.
  EXPECT_EQ(lpsd_file_source(o.file).length, 3);
  EXPECT_EQ(read_all(o.file, 0, 3), (std::vector<double>{1, 2, 3}));
  lpsd_file_close(o.file);
}

// ---- refusals ---------------------------------------------------------------------

struct Refusal {
  // The label of the row in a failure; the files themselves are only numbered.
  const char *what;
  std::string bytes;  // the file's content; empty name: no file at all
  int32_t format;
  // A count of -1 asks for all samples to the end of the file. For .npy rows the header is 0, so
  // that the file and not the arguments causes the refusal.
  int64_t header, count;
  int32_t status;
  const char *message;  // after "### lpsd_file_open: '<path>' "
};

// Each row is a whole file and the exact text it must be refused with. Keep the spacing of the
// headers when editing a row, as the byte offsets in the messages depend on it.
TEST(LpsdFiles, BadFilesAreRefusedNamingTheFileAndTheOffset) {
  // 64 bytes, which follow a header of 128 in most .npy rows and make the file end at byte 192.
  const std::string eight = little_endian(std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8});
  // Two kinds of oversized shape are told apart. 2^61 samples of 8 bytes are 2^64 bytes, which
  // would wrap to 0 in 64 bits and seem to fit. 2^50 samples need 2^53 + 128 = 9007199254741120
  // bytes, a number that can be stated, so that file is called truncated. Where the closing brace
  // is missing, the offset is one past the last character that is not padding: 54 characters from
  // byte 10 give 64. Rows with zero bytes in the header pass a length to std::string, which would
  // otherwise stop at the first zero.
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
       "holds samples of type '<c16' (byte 20); readable are little-endian float64, float32, "
       "int16 and int32"},
      {"npy big-endian", npy(">f8", "(8,)", eight), LPSD_FORMAT_NPY, 0, -1, LPSD_SOURCE_FAILED,
       "holds samples of type '>f8' (byte 20); readable are little-endian float64, float32, "
       "int16 and int32"},
      // Version 3 puts its header two bytes later.
      {"npy version 3 big-endian", npy(">f8", "(8,)", eight, 3), LPSD_FORMAT_NPY, 0, -1,
       LPSD_SOURCE_FAILED,
       "holds samples of type '>f8' (byte 22); readable are little-endian float64, float32, "
       "int16 and int32"},
      {"npy of a matrix", npy("<f8", "(2, 4)", eight), LPSD_FORMAT_NPY, 0, -1,
       LPSD_SOURCE_FAILED, "holds an array of shape (2, 4) (byte 51), not a series"},
      {"npy truncated", npy("<f8", "(9,)", eight), LPSD_FORMAT_NPY, 0, -1, LPSD_SOURCE_FAILED,
       "is truncated: its 9 samples need 200 bytes, the file ends at byte 192"},
      {"npy header cut", npy("<f8", "(9,)", "").substr(0, 40), LPSD_FORMAT_NPY, 0, -1,
       LPSD_SOURCE_FAILED, "is truncated: its .npy header needs 128 bytes, the file ends at byte 40"},
      // Shapes whose byte size overflows 64 bits, or that no file can hold.
      {"npy of 2^61 float64", npy("<f8", "(2305843009213693952,)", eight), LPSD_FORMAT_NPY, 0,
       -1, LPSD_SOURCE_FAILED,
       "holds an array of shape (2305843009213693952,) (byte 51), which does not fit the "
       "file: 2305843009213693952 samples of 8 bytes are more than any file holds, and this "
       "one ends at byte 192"},
      {"npy of 2^62 float32", npy("<f4", "(4611686018427387904,)", eight), LPSD_FORMAT_NPY, 0,
       -1, LPSD_SOURCE_FAILED,
       "holds an array of shape (4611686018427387904,) (byte 51), which does not fit the "
       "file: 4611686018427387904 samples of 4 bytes are more than any file holds, and this "
       "one ends at byte 192"},
      {"npy of 2^60+1 float64 in 928 bytes",
       npy("<f8", "(1152921504606846977,)", std::string(800, '\0')), LPSD_FORMAT_NPY, 0, -1,
       LPSD_SOURCE_FAILED,
       "holds an array of shape (1152921504606846977,) (byte 51), which does not fit the "
       "file: 1152921504606846977 samples of 8 bytes are more than any file holds, and this "
       "one ends at byte 928"},
      {"npy of 2^50 float64", npy("<f8", "(1125899906842624,)", eight), LPSD_FORMAT_NPY, 0, -1,
       LPSD_SOURCE_FAILED,
       "is truncated: its 1125899906842624 samples need 9007199254741120 bytes, the file ends "
       "at byte 192"},
      {"npy of shape (2^32, 2^32)", npy("<f8", "(4294967296, 4294967296)", eight),
       LPSD_FORMAT_NPY, 0, -1, LPSD_SOURCE_FAILED,
       "holds an array of shape (4294967296, 4294967296) (byte 51), not a series"},
      {"npy of a dimension past 64 bits", npy("<f8", "(99999999999999999999,)", eight),
       LPSD_FORMAT_NPY, 0, -1, LPSD_SOURCE_FAILED,
       "gives the shape '(99999999999999999999,)' (byte 60), which is not a .npy shape"},
      {"npy of a negative dimension", npy("<f8", "(-8,)", eight), LPSD_FORMAT_NPY, 0, -1,
       LPSD_SOURCE_FAILED, "gives the shape '(-8,)' (byte 60), which is not a .npy shape"},
      {"npy version 2 of a negative dimension", npy("<f8", "(-8,)", eight, 2), LPSD_FORMAT_NPY,
       0, -1, LPSD_SOURCE_FAILED, "gives the shape '(-8,)' (byte 62), which is not a .npy shape"},
      {"npy of a scalar", npy("<f8", "()", eight), LPSD_FORMAT_NPY, 0, -1, LPSD_SOURCE_FAILED,
       "holds an array of shape () (byte 51), not a series"},
      // Headers missing a key, or no dictionary at all: the byte of the
      // dictionary, or of where it should open or close.
      {"npy without a shape", npy_of_dict("{'descr': '<f8', 'fortran_order': False}", eight),
       LPSD_FORMAT_NPY, 0, -1, LPSD_SOURCE_FAILED,
       "has no key 'shape' in its .npy header dictionary at byte 10"},
      {"npy without a type", npy_of_dict("  {'fortran_order': False, 'shape': (8,), }", eight),
       LPSD_FORMAT_NPY, 0, -1, LPSD_SOURCE_FAILED,
       "has no key 'descr' in its .npy header dictionary at byte 12"},
      {"npy of a list for a header", npy_of_dict("  ['descr', '<f8', 'shape', (8,)]", eight),
       LPSD_FORMAT_NPY, 0, -1, LPSD_SOURCE_FAILED,
       "has a .npy header without a dictionary (no '{' at byte 12)"},
      {"npy of a dictionary never closed",
       npy_of_dict("{'descr': '<f8', 'fortran_order': False, 'shape': (8,)", eight),
       LPSD_FORMAT_NPY, 0, -1, LPSD_SOURCE_FAILED,
       "has a .npy header without a dictionary (no closing '}' at byte 64)"},
      {"npy of text after its dictionary",
       npy_of_dict("{'descr': '<f8', 'fortran_order': False, 'shape': (8,), } x", eight),
       LPSD_FORMAT_NPY, 0, -1, LPSD_SOURCE_FAILED,
       "has a .npy header without a dictionary (no closing '}' at byte 69)"},
      // Headers that do not fit the file or are not NumPy's.
      {"npy header length past the end", npy("<f8", "(8,)", eight).substr(0, 8) + "\xff\x7f",
       LPSD_FORMAT_NPY, 0, -1, LPSD_SOURCE_FAILED,
       "is truncated: its .npy header needs 32777 bytes, the file ends at byte 10"},
      {"npy version 2 header of 4 GB", std::string("\x93NUMPY\x02\x00\xff\xff\xff\xff", 12),
       LPSD_FORMAT_NPY, 0, -1, LPSD_SOURCE_FAILED,
       "gives its .npy header a length of 4294967295 bytes (byte 8); at most 16777216 are "
       "read"},
      {"npy version 2 cut in its length", std::string("\x93NUMPY\x02\x00\x40\x00", 10),
       LPSD_FORMAT_NPY, 0, -1, LPSD_SOURCE_FAILED,
       "is truncated: its .npy header needs 12 bytes, the file ends at byte 10"},
      {"npy version 4", std::string("\x93NUMPY\x04\x00\x40\x00", 10), LPSD_FORMAT_NPY, 0,
       -1, LPSD_SOURCE_FAILED, "has .npy version 4 at byte 6, which is not known"},
      {"npy of a magic only", std::string("\x93NUMPY", 6), LPSD_FORMAT_NPY, 0, -1,
       LPSD_SOURCE_FAILED, "is truncated: its .npy header needs 10 bytes, the file ends at byte 6"},
      {"npy version 3 cut in its version", std::string("\x93NUMPY\x03", 7), LPSD_FORMAT_NPY,
       0, -1, LPSD_SOURCE_FAILED,
       "is truncated: its .npy header needs 12 bytes, the file ends at byte 7"},
      {"npy cut in its magic", std::string("\x93NUM", 4), LPSD_FORMAT_NPY, 0, -1,
       LPSD_SOURCE_FAILED, "is not a .npy file (no NumPy header at byte 0)"},
      {"npy of a structured type",
       npy_of_dict("{'descr': [('t', '<f8'), ('v', '<f8')], 'fortran_order': False, "
                   "'shape': (4,), }",
                   eight),
       LPSD_FORMAT_NPY, 0, -1, LPSD_SOURCE_FAILED,
       "holds samples of type '[('t', '<f8'), ('v', '<f8')]' (byte 20); readable are "
       "little-endian float64, float32, int16 and int32"},
      {"npy of an unknown type", npy("<f16", "(4,)", eight), LPSD_FORMAT_NPY, 0, -1,
       LPSD_SOURCE_FAILED,
       "holds samples of type '<f16' (byte 20); readable are little-endian float64, float32, "
       "int16 and int32"},
      // Bytes outside printable ASCII are shown escaped, never copied.
      {"npy of a byte 0xff in its shape", npy("<f8", "(\xff,)", eight), LPSD_FORMAT_NPY, 0, -1,
       LPSD_SOURCE_FAILED, "gives the shape '(\\xff,)' (byte 60), which is not a .npy shape"},
      {"npy of control characters in its type", npy("<f8\n\x1b[2J", "(8,)", eight),
       LPSD_FORMAT_NPY, 0, -1, LPSD_SOURCE_FAILED,
       "holds samples of type '<f8\\x0a\\x1b[2J' (byte 20); readable are little-endian "
       "float64, float32, int16 and int32"},
  };
  TempFolder dir("dunvel-files");
  int k = 0;
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.what);
    // A new name per row keeps the files apart, and the message must repeat that very path.
    const std::string path = dir.file("bad" + std::to_string(k++));
    write_bytes(path, c.bytes);
    Opened o = open_file(path, c.format, c.header, c.count);
    EXPECT_EQ(o.status, c.status);
    // Nothing was opened as far as the caller can see, so no close follows.
    EXPECT_EQ(o.file, nullptr);
    // Compared in full, so a change of wording or of an offset in the reader has to be made here
    // too.
    EXPECT_EQ(o.message, "### lpsd_file_open: '" + path + "' " + c.message);
  }
}

TEST(LpsdFiles, AMissingFileOrAFolderIsRefusedByName) {
  TempFolder dir("dunvel-files");
  // Only the path is made; no file is written under it.
  const std::string missing = dir.file("nothing-here.npy");
  Opened o = open_file(missing, LPSD_FORMAT_NPY);
  EXPECT_EQ(o.status, LPSD_SOURCE_FAILED);
  EXPECT_EQ(o.message,
            "### lpsd_file_open: cannot open '" + missing + "': No such file or directory");
  // A folder can be opened for reading on POSIX systems, so the open alone would not reveal it;
  // the reader has to refuse it by its kind.
  o = open_file("/tmp", LPSD_FORMAT_FLOAT64);
  EXPECT_EQ(o.status, LPSD_SOURCE_FAILED);
  EXPECT_EQ(o.message, "### lpsd_file_open: cannot open '/tmp': Is a directory");
}

// What is not a regular file is refused at once, by its kind: opening a
// FIFO must not wait for a writer, nor a device be read.
TEST(LpsdFiles, WhatIsNotARegularFileIsRefusedAtOnceByItsKind) {
  TempFolder dir("dunvel-files");
  const std::string fifo = dir.file("pipe.npy"), to_fifo = dir.file("to-pipe.npy"),
                    regular = dir.file("ok.npy"), to_regular = dir.file("to-ok.npy");
  // Nobody writes to this FIFO, so an open that blocks would hang the whole test run instead of
  // failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A link is judged by what it points to, so it must be refused like the FIFO itself.
  ASSERT_EQ(symlink(fifo.c_str(), to_fifo.c_str()), 0);
  write_bytes(regular, npy("<f8", "(2,)", little_endian(std::vector<double>{1, 2})));
  ASSERT_EQ(symlink(regular.c_str(), to_regular.c_str()), 0);
  // /dev/zero never ends and /dev/null is empty at once; both are refused by kind, before any
  // question of length or header. The folder's reason is the system's own text, hence without "it
  // is".
  const struct {
    std::string path;
    int32_t format;
    std::string reason;
  } cases[] = {
      {fifo, LPSD_FORMAT_NPY, "it is a FIFO (named pipe), not a regular file"},
      {to_fifo, LPSD_FORMAT_FLOAT64, "it is a FIFO (named pipe), not a regular file"},
      {"/dev/zero", LPSD_FORMAT_FLOAT64, "it is a character device, not a regular file"},
      {"/dev/null", LPSD_FORMAT_NPY, "it is a character device, not a regular file"},
      {dir.path(), LPSD_FORMAT_INT16, "Is a directory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    Opened o = open_file(c.path, c.format);
    EXPECT_EQ(o.status, LPSD_SOURCE_FAILED);
    EXPECT_EQ(o.file, nullptr);
    // The path in the message is the one passed in, so a link is named by its own name and not by
    // its target.
    EXPECT_EQ(o.message, "### lpsd_file_open: cannot open '" + c.path + "': " + c.reason);
  }
  // A file that cannot be read says so with the system's reason, kept in
  // errno: the first page of a process's memory is never mapped.
  errno = 0;
  // This entry counts as a regular file and can be opened, so it gets past the check of its kind
  // and fails only when byte 0 is read.
  Opened o = open_file("/proc/self/mem", LPSD_FORMAT_NPY);
  // Saved at once, since the checks below build strings and may change errno.
  const int error = errno;
  EXPECT_EQ(o.status, LPSD_SOURCE_FAILED);
  EXPECT_EQ(o.message,
            "### lpsd_file_open: reading the header of '/proc/self/mem' at byte 0 failed: " +
                std::string(std::strerror(EIO)));
  EXPECT_EQ(error, EIO);
  // Refused after it was read: errno 0.
  errno = EINVAL;
  // The file has 128 + 16 = 144 bytes, so a header of 1000 reaches past its end. The refusal is
  // about content, and the EINVAL set before must have been cleared.
  o = open_file(regular, LPSD_FORMAT_FLOAT64, 1000);
  EXPECT_EQ(o.status, LPSD_SOURCE_FAILED);
  EXPECT_EQ(errno, 0);
  // A link to a regular file is read as the file.
  o = open_file(to_regular, LPSD_FORMAT_NPY);
  // Fatal on failure, because the read below needs the handle.
  ASSERT_EQ(o.status, 0) << o.message;
  EXPECT_EQ(read_all(o.file, 0, 2), (std::vector<double>{1, 2}));
  lpsd_file_close(o.file);
}

TEST(LpsdFiles, BadArgumentsAreRefused) {
  TempFolder dir("dunvel-files");
  const std::string path = dir.file("ok.f64");
  // A readable file of two samples, so only the arguments can be the reason for a refusal.
  write_bytes(path, little_endian(std::vector<double>{1, 2}));
  EXPECT_EQ(open_file(path, 0).status, LPSD_BAD_ARGUMENT);
  EXPECT_EQ(open_file(path, 6).status, LPSD_BAD_ARGUMENT);
  EXPECT_EQ(open_file(path, LPSD_FORMAT_FLOAT64, -1).status, LPSD_BAD_ARGUMENT);
  // -1 is the one negative count with a meaning, all samples; -2 has none.
  EXPECT_EQ(open_file(path, LPSD_FORMAT_FLOAT64, 0, -2).status, LPSD_BAD_ARGUMENT);
  // An .npy file has its own header, so a header size from the caller contradicts the format, even
  // before the content is looked at.
  EXPECT_EQ(open_file(path, LPSD_FORMAT_NPY, 8).status, LPSD_BAD_ARGUMENT);
  // Not a real handle and never to be used as one. The call below also passes a null message
  // buffer of size 0, so the refusal must work without writing text.
  lpsd_file *file = reinterpret_cast<lpsd_file *>(1);
  EXPECT_EQ(lpsd_file_open(nullptr, LPSD_FORMAT_FLOAT64, 0, -1, &file, nullptr, 0),
            LPSD_BAD_ARGUMENT);
  // Unknown names and null both give 0, which the open above refuses as a format, so an unchecked
  // lookup still ends in an error.
  EXPECT_EQ(lpsd_format_from_name("double"), 0);
  EXPECT_EQ(lpsd_format_from_name(nullptr), 0);
  // Closing null must do nothing, as with free(), so callers may close without testing the handle
  // first.
  lpsd_file_close(nullptr);
}

TEST(LpsdFiles, AFileTruncatedAfterOpeningFailsTheReadAtItsOffset) {
  TempFolder dir("dunvel-files");
  const std::string path = dir.file("shrinks.i32");
  // 8 header bytes and 100 samples of 4 bytes: 408 bytes in all.
  write_bytes(path, std::string(8, 'h') + little_endian(std::vector<int32_t>(100, 5)));
  Opened o = open_file(path, LPSD_FORMAT_INT32, 8);
  ASSERT_EQ(o.status, 0) << o.message;
  // Leaves 250 bytes: the header, samples 0 to 59 and 2 of the 4 bytes of sample 60.
  ASSERT_EQ(truncate(path.c_str(), 8 + 4 * 60 + 2), 0);
  int32_t status = 0;
  std::string message;
  // Starts at sample 50, which is still there, so the read runs into the end partway and has to
  // name sample 60, not the first one requested.
  read_all(o.file, 50, 50, &status, &message);
  EXPECT_NE(status, 0);
  EXPECT_EQ(message, "### lpsd_file: '" + path +
                         "' ends at byte 250, before sample 60 (byte 248); it was truncated "
                         "after it was opened");
  // Outside the series is refused, not read.
  read_all(o.file, 99, 2, &status, &message);
  EXPECT_NE(status, 0);
  EXPECT_EQ(message, "### lpsd_file: samples 99 ... 100 are outside '" + path + "' (100 samples)");
  lpsd_file_close(o.file);
}

}  // namespace
