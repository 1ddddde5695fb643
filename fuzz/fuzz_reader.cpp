// fuzz_reader.cpp: the libFuzzer harness of the file readers. Each input
// becomes a file: its first byte chooses how it is opened, as an .npy file
// (even) or as raw samples (odd, with the format and the header's size in
// the next two bytes), and the rest is the file. Each file is opened as a
// series of one channel and as channels: an .npy file with the samples
// along the axis the first byte picks, raw samples in frames or channel
// after channel of a number of channels the second byte picks, and a
// strided view whose offset, channels, length and strides are the first
// bytes of the file. An open must either give samples that the file holds,
// every one of which reads back, or fail with one line of printable text in
// the readers' style. Any breach aborts, which the fuzzer reports; the
// sanitizers report the rest.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lpsd_cross.h"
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

// Checks an open of several channels (status, file, message of the open)
// and reads every channel back in blocks.
void check_channels(int32_t status, lpsd_file *file, const char *message, bool view,
                    size_t file_size) {
  if (status != LPSD_OK) {
    if (status != LPSD_SOURCE_FAILED && status != LPSD_BAD_ARGUMENT)
      breach("channels refused with a status other than failed or bad argument", message);
    if (file != nullptr) breach("a refused file was handed out", message);
    if (std::strncmp(message, "### lpsd_file_open: ", 20) != 0 || !printable(message))
      breach("a refusal is not one printable line in the readers' style", message);
    return;
  }
  const int32_t nchan = lpsd_file_nchan(file);
  const int64_t length = lpsd_file_length(file);
  if (nchan < 1 || nchan > LPSD_MAX_CHANNELS || length < 0)
    breach("an opened file gives channels out of range", message);
  // A layout's channels do not overlap: together they fit in the file. A
  // view's may, but it has at least one sample.
  if (!view && static_cast<uint64_t>(length) * static_cast<uint64_t>(nchan) > file_size)
    breach("an opened file promises more samples than it holds", message);
  if (view && length < 1) breach("an empty view was opened", message);
  const int64_t block = 97;
  std::vector<double> out(static_cast<size_t>(block * nchan) + 1);
  for (int64_t first = 0; first < length; first += block) {
    const int64_t n = length - first < block ? length - first : block;
    char text[512] = "";
    out.back() = 12345.0;
    if (lpsd_file_read_channels(file, first, n, out.data(), text, sizeof text) != 0)
      breach("a sample of an opened file does not read back", text);
    if (out.back() != 12345.0) breach("a read wrote past its samples", text);
  }
  char text[512] = "";
  if (lpsd_file_read_channels(file, length, 1, out.data(), text, sizeof text) == 0)
    breach("a sample past the end was read", text);
  lpsd_file_close(file);
}

void open_channels(const lpsd_file_layout &layout, size_t file_size) {
  char message[512] = "";
  lpsd_file *file = reinterpret_cast<lpsd_file *>(1);
  const int32_t status =
      lpsd_file_open_channels(scratch_path().c_str(), &layout, &file, message, sizeof message);
  check_channels(status, file, message, false, file_size);
}

// A little-endian signed 16-bit word.
int64_t signed_word(const uint8_t *p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

// v * 2^shift, wrapped to 64 bits.
int64_t scaled(int64_t v, int shift) {
  return static_cast<int64_t>(static_cast<uint64_t>(v) << shift);
}

// A view whose parameters are the file's first 12 bytes: the format, the
// offset, channels and length (one byte each; the offset a sign bit and a
// high byte from the next), and the two strides (a signed 16-bit word each,
// scaled up by a shift of the following byte, so that strides past 64 bits
// come up too).
void open_view(const uint8_t *file, size_t file_size) {
  if (file_size < 12) return;
  lpsd_file_view view;
  view.format = LPSD_FORMAT_FLOAT64 + file[0] % 5;  // npy too: refused
  view.offset = (file[2] & 0x80 ? -1 : 1) * (file[1] | (file[2] & 0x7f) << 8);
  view.nchan = file[3] % 9;
  view.length = file[4];
  view.channel_stride = scaled(signed_word(file + 5), file[7] % 64);
  view.sample_stride = scaled(signed_word(file + 8), file[10] % 64);
  if (file[11] == 0xff) view.sample_stride = INT64_MIN;
  char message[512] = "";
  lpsd_file *opened = reinterpret_cast<lpsd_file *>(1);
  const int32_t status =
      lpsd_file_open_view(scratch_path().c_str(), &view, &opened, message, sizeof message);
  check_channels(status, opened, message, true, file_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  if (data[0] % 2 == 0) {
    write_file(data + 1, size - 1);
    open_and_read(LPSD_FORMAT_NPY, 0, -1, size - 1);
    open_and_read(LPSD_FORMAT_NPY, 0, data[0] / 2, size - 1);
    const int32_t axis = data[0] / 2 % 3 - 1;
    open_channels({LPSD_FORMAT_NPY, 0, 0, 0, axis, -1}, size - 1);
    open_channels({LPSD_FORMAT_NPY, 0, data[0] / 6 % 4, 0, axis, data[0] / 24}, size - 1);
    open_view(data + 1, size - 1);
  } else {
    const int32_t format = LPSD_FORMAT_FLOAT64 + data[1] % 4;
    write_file(data + 3, size - 3);
    open_and_read(format, data[2], -1, size - 3);
    open_and_read(format, data[2], data[0] / 2, size - 3);
    const int32_t nchan = 1 + data[1] / 4 % 8, interleaved = data[1] / 32 % 2;
    open_channels({format, data[2], nchan, interleaved, -1, -1}, size - 3);
    open_channels({format, data[2], nchan, interleaved, -1, data[0] / 2}, size - 3);
    open_view(data + 3, size - 3);
  }
  return 0;
}
