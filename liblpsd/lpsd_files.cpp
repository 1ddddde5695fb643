// lpsd_files.cpp: the file readers of the out-of-core spectra: raw
// little-endian float64, float32, int16 and int32 samples after a header of
// a given size, NumPy .npy files of those types, of one channel or of two
// dimensions (channels by samples, either memory order), and strided views
// of raw samples. Every kind of file comes down to one description: sample
// i of channel c lies at byte origin + c*channel_stride + i*sample_stride.
// A reader checks at open that every byte it will address lies in the file,
// and a read that comes up short names the file and the byte offset where
// the data ended.
#define _FILE_OFFSET_BITS 64
#include "lpsd_source.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lpsd_cross.h"
#include "lpsd_message.h"

struct lpsd_file {
  std::string path;
  int fd = -1;
  int32_t type = 0;         // one of the raw formats: how a sample is stored
  int64_t sample_bytes = 0;
  int32_t nchan = 1;
  int64_t count = 0;        // samples per channel
  int64_t origin = 0;       // byte of sample 0 of channel 0
  int64_t channel_stride = 0, sample_stride = 0;  // bytes, of either sign
  std::vector<unsigned char> scratch;  // the bytes of one piece of a strided read
};

namespace {

using lpsd_message::say;

// The longest .npy header read: NumPy writes a few hundred bytes.
const int64_t kLongestHeader = int64_t{1} << 24;

// A strided read takes the file's bytes in pieces of at most this many.
const int64_t kScratchBytes = int64_t{4} << 20;

// Samples further apart than this are read one by one rather than with the
// bytes between them.
const int64_t kSparseGap = 4096;

// LPSD_FORMAT_NPY gives 0, because the size of its samples is known only once the header has been
// read. lpsd_file_open divides by the result on its raw branch alone.
int64_t bytes_of(int32_t type) {
  switch (type) {
    case LPSD_FORMAT_FLOAT64: return 8;
    case LPSD_FORMAT_FLOAT32: return 4;
    case LPSD_FORMAT_INT16: return 2;
    case LPSD_FORMAT_INT32: return 4;
    default: return 0;
  }
}

int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

// The system's reason for an errno value. strerror_r, unlike strerror, is
// safe while other threads read files; the two overloads take the GNU and
// the POSIX form of its result.
inline const char *reason_text(const char *text, const char *) { return text; }
inline const char *reason_text(int status, const char *buffer) {
  return status == 0 ? buffer : "unknown error";
}
std::string system_reason(int error) {
  char buffer[256] = "";
  return reason_text(strerror_r(error, buffer, sizeof buffer), buffer);
}

// Little-endian bytes to a host value, whatever the host's byte order.
template <typename T>
T from_little_endian(const unsigned char *bytes) {
  // The bytes go through memcpy and not through a cast pointer, so that a T can be formed from a
  // byte buffer without breaking the aliasing rules.
  unsigned char ordered[sizeof(T)];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (size_t i = 0; i < sizeof(T); ++i) ordered[i] = bytes[sizeof(T) - 1 - i];
#else
  std::memcpy(ordered, bytes, sizeof(T));
#endif
  T value;
  std::memcpy(&value, ordered, sizeof(T));
  return value;
}

// The conversion to double is exact for the four stored types: 16-bit and 32-bit integers and
// float32 values all fit in a double's 53-bit significand.
template <typename T>
double sample_at(const unsigned char *bytes) {
  return static_cast<double>(from_little_endian<T>(bytes));
}

// The count samples stored in the last count*s bytes of out become doubles
// in place, front to back: sample i's bytes lie at or after the double it
// becomes, so none is overwritten before it is read.
template <typename T>
void widen_in_place_as(int64_t count, double *out) {
  const unsigned char *base =
      reinterpret_cast<unsigned char *>(out) + (8 - static_cast<int64_t>(sizeof(T))) * count;
  for (int64_t i = 0; i < count; ++i) out[i] = sample_at<T>(base + sizeof(T) * i);
}

void widen_in_place(int32_t type, int64_t count, double *out) {
  switch (type) {
    case LPSD_FORMAT_FLOAT64: widen_in_place_as<double>(count, out); break;
    case LPSD_FORMAT_FLOAT32: widen_in_place_as<float>(count, out); break;
    case LPSD_FORMAT_INT16: widen_in_place_as<int16_t>(count, out); break;
    case LPSD_FORMAT_INT32: widen_in_place_as<int32_t>(count, out); break;
  }
}

// Reads size bytes at offset; the bytes actually read (short at the end of
// the file), or -1 with errno set.
int64_t read_fully(int fd, int64_t offset, int64_t size, unsigned char *into) {
  int64_t done = 0;
  while (done < size) {
    // pread takes its own offset and leaves the descriptor's file position alone, so a read does
    // not depend on which reads came before it. It may return fewer bytes than asked for, hence
    // the loop.
    const ssize_t got = pread(fd, into + done, static_cast<size_t>(size - done),
                              static_cast<off_t>(offset + done));
    if (got < 0) {
      // A signal that interrupts the call before data arrives is no failure: the same range is
      // asked for again, with done unchanged.
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

// The byte of sample i of channel c, or false when it is past 64 bits.
bool byte_of(int64_t origin, int64_t c, int64_t channel_stride, int64_t i, int64_t sample_stride,
             int64_t *byte) {
  int64_t along_channels = 0, along_samples = 0, sum = 0;
  if (__builtin_mul_overflow(c, channel_stride, &along_channels) ||
      __builtin_mul_overflow(i, sample_stride, &along_samples) ||
      __builtin_add_overflow(origin, along_channels, &sum) ||
      __builtin_add_overflow(sum, along_samples, byte))
    return false;
  return true;
}

// ---- reading ------------------------------------------------------------------------

int32_t refuse_failed_read(const lpsd_file *file, int64_t offset, char *message, size_t size) {
  const int error = errno;
  say(message, size, "### lpsd_file: reading '%s' at byte %lld failed: %s", file->path.c_str(),
      static_cast<long long>(offset), system_reason(error).c_str());
  errno = error;
  return LPSD_SOURCE_FAILED;
}

// The file ended before sample i of channel c: at byte end, when the read
// started inside it, or where it ends now.
int32_t refuse_short_read(const lpsd_file *file, int64_t end, int64_t c, int64_t i,
                          char *message, size_t size) {
  const int64_t byte = file->origin + c * file->channel_stride + i * file->sample_stride;
  struct stat info;
  if (fstat(file->fd, &info) == 0 && static_cast<int64_t>(info.st_size) < end)
    end = static_cast<int64_t>(info.st_size);
  char channel[48] = "";
  if (file->nchan > 1) std::snprintf(channel, sizeof channel, " of channel %lld", static_cast<long long>(c));
  say(message, size,
      "### lpsd_file: '%s' ends at byte %lld, before sample %lld%s (byte %lld); it was "
      "truncated after it was opened",
      file->path.c_str(), static_cast<long long>(end), static_cast<long long>(i), channel,
      static_cast<long long>(byte));
  errno = 0;
  return LPSD_SOURCE_FAILED;
}

// One axis of a strided read: n indices, stride bytes apart in the file,
// out_step doubles apart in the output.
struct Axis {
  int64_t n, stride, out_step;
};

// Widens the samples of the block outer o0 ... o0+ko-1 by inner n0 ...
// n0+kn-1 from bytes, which hold the file from byte low on.
template <typename T>
void gather_as(const unsigned char *bytes, int64_t low, int64_t base, const Axis &outer,
               int64_t o0, int64_t ko, const Axis &inner, int64_t n0, int64_t kn, double *out) {
  for (int64_t o = o0; o < o0 + ko; ++o) {
    const int64_t row = base + o * outer.stride - low;
    double *into = out + o * outer.out_step;
    for (int64_t n = n0; n < n0 + kn; ++n)
      into[n * inner.out_step] = sample_at<T>(bytes + (row + n * inner.stride));
  }
}

// Samples first ... first+count-1 of every channel of a file whose samples
// are not contiguous: the file's bytes are read in pieces of at most
// kScratchBytes and the samples gathered from them. The samples of the
// axis of the smaller stride are taken together, and as many rows of the
// other axis as fit when the rows lie close to each other; samples far
// apart are read one by one.
int32_t read_strided(lpsd_file *file, int64_t first, int64_t count, double *out, char *message,
                     size_t size) {
  const int64_t s = file->sample_bytes;
  Axis channels = {file->nchan, file->channel_stride, count};
  Axis samples = {count, file->sample_stride, 1};
  const bool samples_inner = magnitude(samples.stride) <= magnitude(channels.stride);
  const Axis inner = samples_inner ? samples : channels;
  const Axis outer = samples_inner ? channels : samples;
  const int64_t step_in = magnitude(inner.stride), step_out = magnitude(outer.stride);

  const bool sparse = step_in > s && step_in > kSparseGap;
  int64_t kn = 1;
  if (!sparse) kn = step_in == 0 ? inner.n : std::min(inner.n, (kScratchBytes - s) / step_in + 1);
  const int64_t inner_extent = step_in * (kn - 1) + s;
  int64_t ko = 1;
  if (kn == inner.n && !sparse && step_out <= inner_extent + kSparseGap)
    ko = step_out == 0 ? outer.n
                       : std::min(outer.n, (kScratchBytes - inner_extent) / step_out + 1);
  const int64_t largest = step_out * (ko - 1) + inner_extent;
  try {
    if (static_cast<int64_t>(file->scratch.size()) < largest)
      file->scratch.resize(static_cast<size_t>(largest));
  } catch (const std::bad_alloc &) {
    say(message, size, "### lpsd_file: no memory for reading '%s'", file->path.c_str());
    errno = ENOMEM;
    return LPSD_SOURCE_FAILED;
  }
  unsigned char *bytes = file->scratch.data();
  // Every byte below lies in the file (checked at open), so no sum overflows.
  const int64_t base = file->origin + first * file->sample_stride;
  for (int64_t o0 = 0; o0 < outer.n; o0 += ko) {
    const int64_t oa = std::min(ko, outer.n - o0);
    for (int64_t n0 = 0; n0 < inner.n; n0 += kn) {
      const int64_t na = std::min(kn, inner.n - n0);
      const int64_t o_low = std::min(o0 * outer.stride, (o0 + oa - 1) * outer.stride);
      const int64_t o_high = std::max(o0 * outer.stride, (o0 + oa - 1) * outer.stride);
      const int64_t n_low = std::min(n0 * inner.stride, (n0 + na - 1) * inner.stride);
      const int64_t n_high = std::max(n0 * inner.stride, (n0 + na - 1) * inner.stride);
      const int64_t low = base + o_low + n_low, span = o_high + n_high + s - o_low - n_low;
      const int64_t got = read_fully(file->fd, low, span, bytes);
      if (got < 0) return refuse_failed_read(file, low, message, size);
      if (got < span) {
        // The sample of the block at the lowest byte that the file no
        // longer holds whole.
        const int64_t end = low + got;
        int64_t missing = INT64_MAX, c = 0, i = 0;
        for (int64_t o = o0; o < o0 + oa; ++o)
          for (int64_t n = n0; n < n0 + na; ++n) {
            const int64_t at = base + o * outer.stride + n * inner.stride;
            if (at + s > end && at < missing) {
              missing = at;
              c = samples_inner ? o : n;
              i = first + (samples_inner ? n : o);
            }
          }
        return refuse_short_read(file, end, c, i, message, size);
      }
      switch (file->type) {
        case LPSD_FORMAT_FLOAT64:
          gather_as<double>(bytes, low, base, outer, o0, oa, inner, n0, na, out);
          break;
        case LPSD_FORMAT_FLOAT32:
          gather_as<float>(bytes, low, base, outer, o0, oa, inner, n0, na, out);
          break;
        case LPSD_FORMAT_INT16:
          gather_as<int16_t>(bytes, low, base, outer, o0, oa, inner, n0, na, out);
          break;
        case LPSD_FORMAT_INT32:
          gather_as<int32_t>(bytes, low, base, outer, o0, oa, inner, n0, na, out);
          break;
      }
    }
  }
  return LPSD_OK;
}

// Samples first ... first+count-1 of every channel into out, channel c at
// out + c*count. A channel whose samples follow each other is read with one
// pread straight into its part of out and widened there.
int32_t read_file(lpsd_file *file, int64_t first, int64_t count, double *out, char *message,
                  size_t size) {
  if (first < 0 || count < 0 || count > file->count - first || (count > 0 && out == nullptr)) {
    char channels[48] = "";
    if (file->nchan > 1)
      std::snprintf(channels, sizeof channels, " of %d channels", static_cast<int>(file->nchan));
    say(message, size, "### lpsd_file: samples %lld ... %lld are outside '%s' (%lld samples%s)",
        static_cast<long long>(first), static_cast<long long>(first + count - 1),
        file->path.c_str(), static_cast<long long>(file->count), channels);
    errno = 0;
    return LPSD_SOURCE_FAILED;
  }
  if (count == 0) return LPSD_OK;
  const int64_t s = file->sample_bytes;
  if (file->sample_stride != s) return read_strided(file, first, count, out, message, size);
  for (int64_t c = 0; c < file->nchan; ++c) {
    double *channel = out + c * count;
    const int64_t bytes = count * s;
    const int64_t offset = file->origin + c * file->channel_stride + first * s;
    unsigned char *into = reinterpret_cast<unsigned char *>(channel) + 8 * count - bytes;
    const int64_t got = read_fully(file->fd, offset, bytes, into);
    if (got < 0) return refuse_failed_read(file, offset, message, size);
    if (got < bytes) return refuse_short_read(file, offset + got, c, first + got / s, message, size);
    widen_in_place(file->type, count, channel);
  }
  return LPSD_OK;
}

int32_t read_samples(void *user, int64_t first, int64_t count, double *out, char *message,
                     size_t message_size) {
  lpsd_file *file = static_cast<lpsd_file *>(user);
  if (file->nchan != 1) {
    say(message, message_size,
        "### lpsd_file: '%s' holds %d channels; they are read with lpsd_file_read_channels",
        file->path.c_str(), static_cast<int>(file->nchan));
    errno = 0;
    return -1;
  }
  return read_file(file, first, count, out, message, message_size) == LPSD_OK ? 0 : -1;
}

// ---- .npy headers ------------------------------------------------------------

// The value text of key in a header dictionary ('key': value), or empty: a
// bracketed value whole, a quoted one without its quotes. *at: where the
// key stands in the header (npos when it is missing); *value_at: where its
// value starts, a quoted one at its opening quote (after the key when the
// key has no ':').
std::string header_value(const std::string &header, const std::string &key, size_t *at,
                         size_t *value_at) {
  const std::string quoted = "'" + key + "'";
  const size_t key_at = header.find(quoted);
  *at = key_at;
  *value_at = key_at;
  if (key_at == std::string::npos) return std::string();
  *value_at = key_at + quoted.size();
  size_t from = header.find(':', key_at);
  if (from == std::string::npos) return std::string();
  ++from;
  while (from < header.size() && header[from] == ' ') ++from;
  *value_at = from;
  if (from < header.size() && (header[from] == '(' || header[from] == '[')) {
    const size_t end = header.find(header[from] == '(' ? ')' : ']', from);
    return end == std::string::npos ? std::string() : header.substr(from, end - from + 1);
  }
  if (from < header.size() && header[from] == '\'') {
    const size_t end = header.find('\'', from + 1);
    return end == std::string::npos ? std::string() : header.substr(from + 1, end - from - 1);
  }
  size_t end = from;
  while (end < header.size() && header[end] != ',' && header[end] != '}') ++end;
  return header.substr(from, end - from);
}

// The match is exact, so a big-endian type such as >f8, a structured type or a missing descr gives
// 0, which read_npy_header refuses.
int32_t npy_type(const std::string &descr) {
  if (descr == "<f8") return LPSD_FORMAT_FLOAT64;
  if (descr == "<f4") return LPSD_FORMAT_FLOAT32;
  if (descr == "<i2") return LPSD_FORMAT_INT16;
  if (descr == "<i4") return LPSD_FORMAT_INT32;
  return 0;
}

// A .npy shape "(n,)", "(n, m)", ...: its number of dimensions, the first
// two, and its dimensions above 1 (how many, and the last of them).
struct Shape {
  int64_t dims = 0;
  int64_t dim[2] = {0, 0};
  int64_t long_dims = 0;
  int64_t long_dim = 1;
  bool empty = false;  // a dimension is 0
};

// False when the text is no shape of whole numbers; a dimension beyond
// INT64_MAX is no shape.
bool parse_shape(const std::string &text, Shape *shape) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
  const char *p = text.c_str() + 1;
  for (;;) {
    while (*p == ' ' || *p == ',') ++p;
    if (*p == ')') break;
    if (*p < '0' || *p > '9') return false;
    int64_t n = 0;
    while (*p >= '0' && *p <= '9') {
      const int digit = *p++ - '0';
      if (n > (INT64_MAX - digit) / 10) return false;
      n = 10 * n + digit;
    }
    if (shape->dims < 2) shape->dim[shape->dims] = n;
    ++shape->dims;
    if (n == 0) shape->empty = true;
    if (n > 1) {
      ++shape->long_dims;
      shape->long_dim = n;
    }
  }
  return true;
}

// What an .npy header says.
struct NpyHeader {
  int32_t type = 0;
  int64_t data_offset = 0;  // byte of the first sample
  int64_t dict_byte = 0;    // where the dictionary opens in the file
  std::string shape_text, fortran_text;
  int64_t shape_byte = 0, fortran_byte = 0;  // where their keys stand in the file
  int64_t shape_value_byte = 0;              // where the shape's value starts
  bool has_fortran = false;
  bool shape_valid = false;
  Shape shape;
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A key the header needs and does not have, at the dictionary's byte.
int32_t refuse_missing_key(const char *path, const char *key, int64_t dict_byte, char *message,
                           size_t size) {
  say(message, size,
      "### lpsd_file_open: '%s' has no key '%s' in its .npy header dictionary at byte %lld",
      path, key, static_cast<long long>(dict_byte));
  return LPSD_SOURCE_FAILED;
}

// A failed read of the header into message, with the system's reason (its
// errno into *system).
int32_t refuse_unreadable(const char *path, int64_t offset, int *system, char *message,
                          size_t size) {
  *system = errno;
  say(message, size, "### lpsd_file_open: reading the header of '%s' at byte %lld failed: %s",
      path, static_cast<long long>(offset), system_reason(*system).c_str());
  return LPSD_SOURCE_FAILED;
}

// Reads the header of an .npy file: its sample type, shape and data offset.
// *system: the system's error number when a read failed, else 0.
int32_t read_npy_header(const lpsd_file *file, int64_t file_size, NpyHeader *npy, int *system,
                        char *message, size_t size) {
  *system = 0;
  const char *path = file->path.c_str();
  unsigned char lead[12];
  const int64_t got = read_fully(file->fd, 0, sizeof lead, lead);
  if (got < 0) return refuse_unreadable(path, 0, system, message, size);
  if (got < 6 || std::memcmp(lead, "\x93NUMPY", 6) != 0) {
    say(message, size, "### lpsd_file_open: '%s' is not a .npy file (no NumPy header at byte 0)",
        path);
    return LPSD_SOURCE_FAILED;
  }
  // The version at byte 6, the header's length from byte 8: two bytes in
  // version 1, four in versions 2 and 3.
  if (got > 6 && lead[6] != 1 && lead[6] != 2 && lead[6] != 3) {
    say(message, size,
        "### lpsd_file_open: '%s' has .npy version %d at byte 6, which is not known", path,
        lead[6]);
    return LPSD_SOURCE_FAILED;
  }
  const int64_t header_start = got > 6 && lead[6] != 1 ? 12 : 10;
  if (got < header_start) {
    say(message, size,
        "### lpsd_file_open: '%s' is truncated: its .npy header needs %lld bytes, the file "
        "ends at byte %lld",
        path, static_cast<long long>(header_start), static_cast<long long>(got));
    return LPSD_SOURCE_FAILED;
  }
  int64_t header_len = static_cast<int64_t>(lead[8]) | (static_cast<int64_t>(lead[9]) << 8);
  if (header_start == 12)
    header_len |= (static_cast<int64_t>(lead[10]) << 16) | (static_cast<int64_t>(lead[11]) << 24);
  if (header_len > kLongestHeader) {
    say(message, size,
        "### lpsd_file_open: '%s' gives its .npy header a length of %lld bytes (byte 8); at "
        "most %lld are read",
        path, static_cast<long long>(header_len), static_cast<long long>(kLongestHeader));
    return LPSD_SOURCE_FAILED;
  }
  if (header_start + header_len > file_size) {
    say(message, size,
        "### lpsd_file_open: '%s' is truncated: its .npy header needs %lld bytes, the file "
        "ends at byte %lld",
        path, static_cast<long long>(header_start + header_len),
        static_cast<long long>(file_size));
    return LPSD_SOURCE_FAILED;
  }
  std::string header(static_cast<size_t>(header_len), '\0');
  const int64_t read = read_fully(file->fd, header_start, header_len,
                                  reinterpret_cast<unsigned char *>(&header[0]));
  if (read < 0) return refuse_unreadable(path, header_start, system, message, size);
  if (read != header_len) {
    say(message, size, "### lpsd_file_open: '%s' ends inside its .npy header, at byte %lld",
        path, static_cast<long long>(header_start + read));
    return LPSD_SOURCE_FAILED;
  }
  // The header is one dictionary, padded with blanks: '{' its first byte
  // that is not blank, '}' its last.
  size_t open = 0, close = header.size();
  while (open < header.size() && blank(header[open])) ++open;
  while (close > open && blank(header[close - 1])) --close;
  if (open == header.size() || header[open] != '{') {
    say(message, size,
        "### lpsd_file_open: '%s' has a .npy header without a dictionary (no '{' at byte %lld)",
        path, static_cast<long long>(header_start + static_cast<int64_t>(open)));
    return LPSD_SOURCE_FAILED;
  }
  if (header[close - 1] != '}') {
    say(message, size,
        "### lpsd_file_open: '%s' has a .npy header without a dictionary (no closing '}' at "
        "byte %lld)",
        path, static_cast<long long>(header_start + static_cast<int64_t>(close)));
    return LPSD_SOURCE_FAILED;
  }
  npy->dict_byte = header_start + static_cast<int64_t>(open);
  size_t at = 0, value_at = 0;
  const std::string descr = header_value(header, "descr", &at, &value_at);
  if (at == std::string::npos)
    return refuse_missing_key(path, "descr", npy->dict_byte, message, size);
  npy->type = npy_type(descr);
  if (npy->type == 0) {
    say(message, size,
        "### lpsd_file_open: '%s' holds samples of type '%s' (byte %lld); readable are "
        "little-endian float64, float32, int16 and int32",
        path, lpsd_message::printable(descr).c_str(),
        static_cast<long long>(header_start + static_cast<int64_t>(value_at)));
    return LPSD_SOURCE_FAILED;
  }
  npy->shape_text = header_value(header, "shape", &at, &value_at);
  if (at == std::string::npos)
    return refuse_missing_key(path, "shape", npy->dict_byte, message, size);
  npy->shape_byte = header_start + static_cast<int64_t>(at);
  npy->shape_value_byte = header_start + static_cast<int64_t>(value_at);
  npy->shape_valid = parse_shape(npy->shape_text, &npy->shape);
  npy->fortran_text = header_value(header, "fortran_order", &at, &value_at);
  npy->has_fortran = at != std::string::npos;
  npy->fortran_byte = header_start + (npy->has_fortran ? static_cast<int64_t>(at) : 0);
  npy->data_offset = header_start + header_len;
  return LPSD_OK;
}

// ---- opening ------------------------------------------------------------------------

// What a path names when it is not a regular file, for the refusal.
const char *kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return nullptr;  // said as the system says it
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Opens path for reading as a regular file, or says why not, with the
// system's error number in *error (EISDIR for a directory, 0 for another
// kind of file). The open never waits: O_NONBLOCK lets a FIFO or a device
// open at once, and fstat on the opened descriptor (not on the name, which
// may change in between) refuses it; a regular file ignores the flag.
int open_regular(const char *path, int64_t *file_size, int *error, char *message, size_t size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    *error = errno;
    say(message, size, "### lpsd_file_open: cannot open '%s': %s", path,
        system_reason(*error).c_str());
    if (fd >= 0) ::close(fd);
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    const char *kind = kind_of(info.st_mode);
    *error = kind == nullptr ? EISDIR : 0;
    if (kind == nullptr)
      say(message, size, "### lpsd_file_open: cannot open '%s': %s", path,
          system_reason(EISDIR).c_str());
    else
      say(message, size, "### lpsd_file_open: cannot open '%s': it is %s, not a regular file",
          path, kind);
    ::close(fd);
    return -1;
  }
  *file_size = static_cast<int64_t>(info.st_size);
  return fd;
}

// Makes the record of path and opens it; LPSD_OK, or the status with
// message and errno set.
int32_t start_file(const char *path, lpsd_file **out, int64_t *file_size, char *message,
                   size_t size) {
  lpsd_file *file = new (std::nothrow) lpsd_file;
  if (file == nullptr) return LPSD_NO_MEMORY;
  try {
    file->path = path;
  } catch (const std::bad_alloc &) {
    delete file;
    return LPSD_NO_MEMORY;
  }
  int error = 0;
  file->fd = open_regular(path, file_size, &error, message, size);
  if (file->fd < 0) {
    lpsd_file_close(file);
    errno = error;
    return LPSD_SOURCE_FAILED;
  }
  *out = file;
  return LPSD_OK;
}

// How an open asks for the file to be read.
struct Layout {
  int32_t format;
  int64_t header_bytes;
  int32_t nchan;     // raw: channels; npy: 0 for the file's
  bool interleaved;  // raw
  int32_t axis;      // npy of two dimensions: 0 or 1
  int64_t count;     // samples per channel, -1 for all
  bool series;       // one channel: an .npy shape of one dimension above 1, as lpsd_file_open
};

// Channels and samples per channel of an .npy file, and where they lie.
int32_t place_npy(lpsd_file *file, const Layout &layout, int64_t file_size, int *system,
                  char *message, size_t size) {
  const char *path = file->path.c_str();
  NpyHeader npy;
  const int32_t status = read_npy_header(file, file_size, &npy, system, message, size);
  if (status != LPSD_OK) return status;
  const Shape &shape = npy.shape;
  const std::string shape_text = lpsd_message::printable(npy.shape_text);
  if (!npy.shape_valid) {
    say(message, size,
        "### lpsd_file_open: '%s' gives the shape '%s' (byte %lld), which is not a .npy shape",
        path, shape_text.c_str(), static_cast<long long>(npy.shape_value_byte));
    return LPSD_SOURCE_FAILED;
  }
  if (shape.dims == 0 || (layout.series && shape.long_dims > 1)) {
    say(message, size,
        "### lpsd_file_open: '%s' holds an array of shape %s (byte %lld), not a series", path,
        shape_text.c_str(), static_cast<long long>(npy.shape_byte));
    return LPSD_SOURCE_FAILED;
  }
  if (shape.dims > 2 && !layout.series) {
    say(message, size,
        "### lpsd_file_open: '%s' holds an array of shape %s (byte %lld) of %lld dimensions; "
        "channels are read from one or two",
        path, shape_text.c_str(), static_cast<long long>(npy.shape_byte),
        static_cast<long long>(shape.dims));
    return LPSD_SOURCE_FAILED;
  }
  file->type = npy.type;
  file->sample_bytes = bytes_of(npy.type);
  file->origin = npy.data_offset;
  const int64_t s = file->sample_bytes;
  int64_t elements = 0;
  if (layout.series || shape.dims == 1) {
    elements = shape.empty ? 0 : layout.series ? shape.long_dim : shape.dim[0];
  } else if (__builtin_mul_overflow(shape.dim[0], shape.dim[1], &elements)) {
    say(message, size,
        "### lpsd_file_open: '%s' holds an array of shape %s (byte %lld), whose number of "
        "samples overflows 64 bits",
        path, shape_text.c_str(), static_cast<long long>(npy.shape_byte));
    return LPSD_SOURCE_FAILED;
  }
  // A shape of more samples than any file can hold: refused here, so that
  // the byte arithmetic after it never overflows.
  if (elements > (INT64_MAX - file->origin) / s) {
    say(message, size,
        "### lpsd_file_open: '%s' holds an array of shape %s (byte %lld), which does not fit "
        "the file: %lld samples of %lld bytes are more than any file holds, and this one ends "
        "at byte %lld",
        path, shape_text.c_str(), static_cast<long long>(npy.shape_byte),
        static_cast<long long>(elements), static_cast<long long>(s),
        static_cast<long long>(file_size));
    return LPSD_SOURCE_FAILED;
  }
  if (layout.series || shape.dims == 1) {
    if (layout.nchan > 1) {
      say(message, size,
          "### lpsd_file_open: '%s' holds 1 channel (shape %s at byte %lld); %d were asked for",
          path, shape_text.c_str(), static_cast<long long>(npy.shape_byte),
          static_cast<int>(layout.nchan));
      return LPSD_SOURCE_FAILED;
    }
    file->nchan = 1;
    file->count = elements;
    file->sample_stride = s;
    file->channel_stride = 0;
    return LPSD_OK;
  }
  // Two dimensions: the samples along the axis asked for, the channels
  // along the other, element (j0, j1) at j0*d1 + j1 in C order and at
  // j0 + j1*d0 in Fortran order.
  if (!npy.has_fortran)
    return refuse_missing_key(path, "fortran_order", npy.dict_byte, message, size);
  bool fortran = false;
  if (npy.fortran_text == "True") {
    fortran = true;
  } else if (npy.fortran_text != "False") {
    say(message, size,
        "### lpsd_file_open: '%s' gives 'fortran_order' the value '%s' (byte %lld), which is "
        "neither True nor False",
        path, lpsd_message::printable(npy.fortran_text).c_str(),
        static_cast<long long>(npy.fortran_byte));
    return LPSD_SOURCE_FAILED;
  }
  const int32_t a = layout.axis;
  const int64_t stride[2] = {fortran ? 1 : shape.dim[1], fortran ? shape.dim[0] : 1};
  const int64_t channels = shape.dim[1 - a];
  if (channels < 1 || channels > LPSD_MAX_CHANNELS ||
      (layout.nchan != 0 && channels != layout.nchan)) {
    char wanted[64] = "";
    if (channels < 1 || channels > LPSD_MAX_CHANNELS)
      std::snprintf(wanted, sizeof wanted, "1 ... %d are read", LPSD_MAX_CHANNELS);
    else
      std::snprintf(wanted, sizeof wanted, "%d were asked for", static_cast<int>(layout.nchan));
    say(message, size,
        "### lpsd_file_open: '%s' holds %lld channels (shape %s at byte %lld, the samples "
        "along axis %d); %s",
        path, static_cast<long long>(channels), shape_text.c_str(),
        static_cast<long long>(npy.shape_byte), static_cast<int>(a), wanted);
    return LPSD_SOURCE_FAILED;
  }
  // More samples than several channels hold: the shape says so. One
  // channel is refused as a series is, in open_layout.
  if (channels > 1 && layout.count > shape.dim[a]) {
    say(message, size,
        "### lpsd_file_open: '%s' holds %lld samples of each of its %lld channels (shape %s at "
        "byte %lld); %lld were asked for",
        path, static_cast<long long>(shape.dim[a]), static_cast<long long>(channels),
        shape_text.c_str(), static_cast<long long>(npy.shape_byte),
        static_cast<long long>(layout.count));
    return LPSD_SOURCE_FAILED;
  }
  file->nchan = static_cast<int32_t>(channels);
  file->count = shape.dim[a];
  file->sample_stride = stride[a] * s;
  file->channel_stride = stride[1 - a] * s;
  return LPSD_OK;
}

// Channels and samples per channel of a raw file, and where they lie.
int32_t place_raw(lpsd_file *file, const Layout &layout, int64_t file_size, char *message,
                  size_t size) {
  const char *path = file->path.c_str();
  const int64_t s = bytes_of(layout.format);
  file->type = layout.format;
  file->sample_bytes = s;
  file->nchan = layout.nchan;
  file->origin = layout.header_bytes;
  if (layout.header_bytes > file_size) {
    say(message, size, "### lpsd_file_open: '%s' ends at byte %lld, inside its header of %lld bytes",
        path, static_cast<long long>(file_size), static_cast<long long>(layout.header_bytes));
    return LPSD_SOURCE_FAILED;
  }
  const int64_t data = file_size - layout.header_bytes;
  const int64_t unit = layout.nchan * s;  // a frame, or one sample of every channel
  if (layout.count < 0 && data % unit != 0) {
    if (layout.nchan == 1)
      say(message, size,
          "### lpsd_file_open: '%s' ends at byte %lld, inside sample %lld (a truncated file, "
          "or the wrong format or header)",
          path, static_cast<long long>(file_size), static_cast<long long>(data / s));
    else if (layout.interleaved)
      say(message, size,
          "### lpsd_file_open: '%s' ends at byte %lld, inside frame %lld of %d samples (a "
          "truncated file, or the wrong format, header or channels)",
          path, static_cast<long long>(file_size), static_cast<long long>(data / unit),
          static_cast<int>(layout.nchan));
    else
      say(message, size,
          "### lpsd_file_open: '%s' ends at byte %lld: its %lld bytes after the header are not "
          "%d whole channels of %lld-byte samples (a truncated file, or the wrong format, "
          "header or channels)",
          path, static_cast<long long>(file_size), static_cast<long long>(data),
          static_cast<int>(layout.nchan), static_cast<long long>(s));
    return LPSD_SOURCE_FAILED;
  }
  file->count = data / unit;
  if (layout.count >= 0) {
    if (layout.count > file->count) {
      if (layout.nchan == 1)
        say(message, size,
            "### lpsd_file_open: '%s' ends at byte %lld, after %lld samples; %lld were asked for",
            path, static_cast<long long>(file_size), static_cast<long long>(file->count),
            static_cast<long long>(layout.count));
      else
        say(message, size,
            "### lpsd_file_open: '%s' ends at byte %lld, after %lld samples of each of its %d "
            "channels; %lld were asked for",
            path, static_cast<long long>(file_size), static_cast<long long>(file->count),
            static_cast<int>(layout.nchan), static_cast<long long>(layout.count));
      return LPSD_SOURCE_FAILED;
    }
    file->count = layout.count;
  }
  file->sample_stride = layout.interleaved ? unit : s;
  file->channel_stride = layout.interleaved ? s : file->count * s;
  return LPSD_OK;
}

// The first and the last byte a file's samples take, from the four corners
// of channels by samples; false when one is past 64 bits. *c, *i: the
// corner of the lowest byte when it is below 0, else of the highest.
bool extent_of(const lpsd_file *file, int64_t *low, int64_t *high, int64_t *c, int64_t *i) {
  *low = INT64_MAX;
  *high = INT64_MIN;
  const int64_t cs[2] = {0, file->nchan - 1}, is[2] = {0, file->count - 1};
  int64_t low_c = 0, low_i = 0, high_c = 0, high_i = 0;
  for (int64_t cc : cs)
    for (int64_t ii : is) {
      int64_t byte = 0, last = 0;
      if (!byte_of(file->origin, cc, file->channel_stride, ii, file->sample_stride, &byte) ||
          __builtin_add_overflow(byte, file->sample_bytes, &last)) {
        *c = cc;
        *i = ii;
        return false;
      }
      if (byte < *low) {
        *low = byte;
        low_c = cc;
        low_i = ii;
      }
      if (last > *high) {
        *high = last;
        high_c = cc;
        high_i = ii;
      }
    }
  *c = *low < 0 ? low_c : high_c;
  *i = *low < 0 ? low_i : high_i;
  return true;
}

// Opens path as layout says; every byte the samples take must lie in it.
int32_t open_layout(const char *path, const Layout &layout, lpsd_file **file_out, char *message,
                    size_t size) {
  lpsd_file *file = nullptr;
  int64_t file_size = 0;
  int32_t status = start_file(path, &file, &file_size, message, size);
  if (status != LPSD_OK) return status;
  int system = 0;
  if (layout.format == LPSD_FORMAT_NPY) {
    status = place_npy(file, layout, file_size, &system, message, size);
    if (status == LPSD_OK && layout.count >= 0) {
      // One channel; several were refused in place_npy, at their shape.
      if (layout.count > file->count) {
        say(message, size,
            "### lpsd_file_open: '%s' ends at byte %lld, after %lld samples; %lld were asked "
            "for",
            path, static_cast<long long>(file_size), static_cast<long long>(file->count),
            static_cast<long long>(layout.count));
        status = LPSD_SOURCE_FAILED;
      } else {
        file->count = layout.count;
      }
    }
  } else {
    status = place_raw(file, layout, file_size, message, size);
  }
  // The file must hold every sample it promises: a truncated file is found
  // here, before any work, and not half-way through a spectrum. The shape
  // fits 64 bits (checked above), so the corners do.
  int64_t low = 0, high = 0, c = 0, i = 0;
  if (status == LPSD_OK && file->count > 0 && extent_of(file, &low, &high, &c, &i) &&
      high > file_size) {
    if (file->nchan == 1)
      say(message, size,
          "### lpsd_file_open: '%s' is truncated: its %lld samples need %lld bytes, the file "
          "ends at byte %lld",
          path, static_cast<long long>(file->count), static_cast<long long>(high),
          static_cast<long long>(file_size));
    else
      say(message, size,
          "### lpsd_file_open: '%s' is truncated: its %d channels of %lld samples need %lld "
          "bytes, the file ends at byte %lld",
          path, static_cast<int>(file->nchan), static_cast<long long>(file->count),
          static_cast<long long>(high), static_cast<long long>(file_size));
    status = LPSD_SOURCE_FAILED;
  }
  if (status != LPSD_OK) {
    lpsd_file_close(file);
    errno = system;
    return status;
  }
  *file_out = file;
  return LPSD_OK;
}

bool raw_format(int32_t format) {
  return format >= LPSD_FORMAT_FLOAT64 && format <= LPSD_FORMAT_INT32;
}

}  // namespace

extern "C" {

// Names are compared exactly, case included; a null or unknown name gives 0.
int32_t lpsd_format_from_name(const char *name) {
  if (name == nullptr) return 0;
  static const struct {
    const char *name;
    int32_t format;
  } kNames[] = {{"float64", LPSD_FORMAT_FLOAT64}, {"float32", LPSD_FORMAT_FLOAT32},
                {"int16", LPSD_FORMAT_INT16},     {"int32", LPSD_FORMAT_INT32},
                {"npy", LPSD_FORMAT_NPY}};
  for (const auto &entry : kNames)
    if (std::strcmp(entry.name, name) == 0) return entry.format;
  return 0;
}

int32_t lpsd_file_open(const char *path, int32_t format, int64_t header_bytes, int64_t count,
                       lpsd_file **file_out, char *message, size_t message_size) {
  if (file_out == nullptr || path == nullptr) {
    say(message, message_size, "### lpsd_file_open: no file name or no place for the file");
    return LPSD_BAD_ARGUMENT;
  }
  *file_out = nullptr;
  if (format < LPSD_FORMAT_FLOAT64 || format > LPSD_FORMAT_NPY) {
    say(message, message_size, "### lpsd_file_open: unknown format %d for '%s'",
        static_cast<int>(format), path);
    return LPSD_BAD_ARGUMENT;
  }
  if (header_bytes < 0 || (format == LPSD_FORMAT_NPY && header_bytes != 0) || count < -1) {
    say(message, message_size,
        "### lpsd_file_open: header of %lld bytes or count of %lld samples refused for '%s' "
        "(a raw file takes a header >= 0, an .npy file none; count is -1 or >= 0)",
        static_cast<long long>(header_bytes), static_cast<long long>(count), path);
    return LPSD_BAD_ARGUMENT;
  }
  const Layout layout = {format, header_bytes, 1, true, 0, count, true};
  return open_layout(path, layout, file_out, message, message_size);
}

int32_t lpsd_file_open_channels(const char *path, const lpsd_file_layout *layout,
                                lpsd_file **file_out, char *message, size_t message_size) {
  if (file_out == nullptr || path == nullptr || layout == nullptr) {
    say(message, message_size, "### lpsd_file_open: no file name, no layout or no place for the file");
    return LPSD_BAD_ARGUMENT;
  }
  *file_out = nullptr;
  const int32_t format = layout->format;
  if (format < LPSD_FORMAT_FLOAT64 || format > LPSD_FORMAT_NPY) {
    say(message, message_size, "### lpsd_file_open: unknown format %d for '%s'",
        static_cast<int>(format), path);
    return LPSD_BAD_ARGUMENT;
  }
  const bool npy = format == LPSD_FORMAT_NPY;
  const bool bad_channels = npy ? layout->nchan < 0 || layout->nchan > LPSD_MAX_CHANNELS
                                : layout->nchan < 1 || layout->nchan > LPSD_MAX_CHANNELS;
  if (layout->header_bytes < 0 || (npy && layout->header_bytes != 0) || layout->count < -1 ||
      bad_channels || (npy && (layout->axis < -1 || layout->axis > 1)) ||
      (!npy && layout->interleaved != 0 && layout->interleaved != 1)) {
    say(message, message_size,
        "### lpsd_file_open: layout refused for '%s': header of %lld bytes, %d channels, "
        "interleaved %d, axis %d, count %lld (a raw file takes a header >= 0, 1 ... %d "
        "channels and interleaved 0 or 1; an .npy file no header, 0 ... %d channels and "
        "axis -1, 0 or 1; count is -1 or >= 0)",
        path, static_cast<long long>(layout->header_bytes), static_cast<int>(layout->nchan),
        static_cast<int>(layout->interleaved), static_cast<int>(layout->axis),
        static_cast<long long>(layout->count), LPSD_MAX_CHANNELS, LPSD_MAX_CHANNELS);
    return LPSD_BAD_ARGUMENT;
  }
  const Layout internal = {format,
                           layout->header_bytes,
                           layout->nchan,
                           layout->interleaved == 1,
                           layout->axis < 0 ? 1 : layout->axis,
                           layout->count,
                           false};
  return open_layout(path, internal, file_out, message, message_size);
}

int32_t lpsd_file_open_view(const char *path, const lpsd_file_view *view, lpsd_file **file_out,
                            char *message, size_t message_size) {
  if (file_out == nullptr || path == nullptr || view == nullptr) {
    say(message, message_size, "### lpsd_file_open: no file name, no view or no place for the file");
    return LPSD_BAD_ARGUMENT;
  }
  *file_out = nullptr;
  if (!raw_format(view->format) || view->offset < 0 || view->nchan < 1 ||
      view->nchan > LPSD_MAX_CHANNELS || view->length < 1) {
    say(message, message_size,
        "### lpsd_file_open: view refused for '%s': format %d, offset %lld, %d channels of "
        "%lld samples (a view takes a raw format, an offset >= 0, 1 ... %d channels and at "
        "least 1 sample)",
        path, static_cast<int>(view->format), static_cast<long long>(view->offset),
        static_cast<int>(view->nchan), static_cast<long long>(view->length), LPSD_MAX_CHANNELS);
    return LPSD_BAD_ARGUMENT;
  }
  lpsd_file *file = nullptr;
  int64_t file_size = 0;
  const int32_t status = start_file(path, &file, &file_size, message, message_size);
  if (status != LPSD_OK) return status;
  file->type = view->format;
  file->sample_bytes = bytes_of(view->format);
  file->nchan = view->nchan;
  file->count = view->length;
  file->origin = view->offset;
  // A stride along an axis of one index names no byte: it is set to one
  // that reads contiguously, so that every stride kept spans the file.
  file->channel_stride = view->nchan > 1 ? view->channel_stride : 0;
  file->sample_stride = view->length > 1 ? view->sample_stride : file->sample_bytes;
  int64_t low = 0, high = 0, c = 0, i = 0;
  const bool fits = extent_of(file, &low, &high, &c, &i);
  if (!fits || low < 0 || high > file_size) {
    int64_t byte = 0;
    char where[64] = "past 64-bit byte offsets";
    if (byte_of(file->origin, c, file->channel_stride, i, file->sample_stride, &byte))
      std::snprintf(where, sizeof where, "at byte %lld", static_cast<long long>(byte));
    say(message, message_size,
        "### lpsd_file_open: '%s' ends at byte %lld, and the view's sample %lld of channel "
        "%lld lies %s, outside it",
        path, static_cast<long long>(file_size), static_cast<long long>(i),
        static_cast<long long>(c), where);
    lpsd_file_close(file);
    errno = 0;
    return LPSD_SOURCE_FAILED;
  }
  *file_out = file;
  return LPSD_OK;
}

int32_t lpsd_file_nchan(const lpsd_file *file) { return file != nullptr ? file->nchan : 0; }

int64_t lpsd_file_length(const lpsd_file *file) { return file != nullptr ? file->count : 0; }

int32_t lpsd_file_read_channels(void *user, int64_t first, int64_t count, double *out,
                                char *message, size_t message_size) {
  if (user == nullptr) {
    say(message, message_size, "### lpsd_file: no file to read");
    errno = 0;
    return LPSD_SOURCE_FAILED;
  }
  return read_file(static_cast<lpsd_file *>(user), first, count, out, message, message_size);
}

// The source borrows the file: user points at it, so the file must stay open as long as the source
// is read. A null file gives a source of length 0, which must not be read, because read_samples
// dereferences user.
lpsd_source lpsd_file_source(lpsd_file *file) {
  lpsd_source source;
  source.length = file != nullptr ? file->count : 0;
  source.read = read_samples;
  source.user = file;
  return source;
}

// Null and a file whose fd is still -1 are both accepted, which lets the error paths of
// lpsd_file_open call this at whatever stage they failed. Sources made from the file are dead
// afterwards.
void lpsd_file_close(lpsd_file *file) {
  if (file == nullptr) return;
  if (file->fd >= 0) ::close(file->fd);
  delete file;
}

}  // extern "C"
