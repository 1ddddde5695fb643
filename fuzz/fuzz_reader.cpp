// fuzz_reader.cpp: the libFuzzer harness of the file readers. Each input
// becomes a file: its first byte chooses how it is opened, as an .npy file
// (even) or as raw samples (odd, with the format and the header's size in
// the next two bytes), and the rest is the file. An open must either give a
// count of samples that the file holds, every one of which reads back, or
// fail with one line of printable text in the readers' style. Any breach
// aborts, which the fuzzer reports; the sanitizers report the rest.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lpsd_source.h"

namespace {

[[noreturn]] void breach(const char *what, const std::string &message) {
  std::fprintf(stderr, "\n*** fuzz_reader: %s\nmessage: %s\n", what, message.c_str());
  std::abort();
}

// The harness's own file, made once per process and rewritten per input.
const std::string &scratch_path() {
  static const std::string path = [] {
    char pattern[] = "/tmp/dunvel-fuzz-reader-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) breach("cannot make the scratch file", "");
    ::close(fd);
    std::atexit([] { unlink(scratch_path().c_str()); });
    return std::string(pattern);
  }();
  return path;
}

void write_file(const uint8_t *data, size_t size) {
  const int fd = ::open(scratch_path().c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) breach("cannot write the scratch file", "");
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) breach("cannot write the scratch file", "");
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

bool printable(const std::string &text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
      return false;
  return true;
}

// Opens the scratch file, checks the outcome, reads every sample back.
void open_and_read(int32_t format, int64_t header, int64_t count, size_t file_size) {
  char message[512] = "";
  lpsd_file *file = reinterpret_cast<lpsd_file *>(1);
  const int32_t status =
      lpsd_file_open(scratch_path().c_str(), format, header, count, &file, message, sizeof message);
  if (status != LPSD_OK) {
    if (status != LPSD_SOURCE_FAILED) breach("a file refused with a status other than failed", message);
    if (file != nullptr) breach("a refused file was handed out", message);
    if (std::strncmp(message, "### lpsd_file_open: ", 20) != 0 || !printable(message))
      breach("a refusal is not one printable line in the readers' style", message);
    return;
  }
  const lpsd_source source = lpsd_file_source(file);
  if (source.length < 0 || static_cast<uint64_t>(source.length) > file_size)
    breach("an opened file promises more samples than it holds", message);
  if (count >= 0 && source.length != count) breach("a count was not kept", message);
  std::vector<double> block(256);
  for (int64_t first = 0; first < source.length; first += 256) {
    const int64_t n = source.length - first < 256 ? source.length - first : 256;
    char text[512] = "";
    if (source.read(source.user, first, n, block.data(), text, sizeof text) != 0)
      breach("a sample of an opened file does not read back", text);
  }
  char text[512] = "";
  if (source.read(source.user, source.length, 1, block.data(), text, sizeof text) == 0)
    breach("a sample past the end was read", text);
  lpsd_file_close(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  if (data[0] % 2 == 0) {
    write_file(data + 1, size - 1);
    open_and_read(LPSD_FORMAT_NPY, 0, -1, size - 1);
    open_and_read(LPSD_FORMAT_NPY, 0, data[0] / 2, size - 1);
  } else {
    const int32_t format = LPSD_FORMAT_FLOAT64 + data[1] % 4;
    write_file(data + 3, size - 3);
    open_and_read(format, data[2], -1, size - 3);
    open_and_read(format, data[2], data[0] / 2, size - 3);
  }
  return 0;
}
