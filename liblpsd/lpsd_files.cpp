// lpsd_files.cpp: the file readers of the out-of-core spectra: raw
// little-endian float64, float32, int16 and int32 samples after a header of
// a given size, and NumPy .npy files of those types. A reader checks at open
// that the file holds every sample it promises, and a read that comes up
// short names the file and the byte offset where the data ended.
#define _FILE_OFFSET_BITS 64
#include "lpsd_source.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lpsd_message.h"

struct lpsd_file {
  std::string path;
  int fd = -1;
  int32_t type = 0;         // one of the raw formats: how a sample is stored
  int64_t sample_bytes = 0;
  int64_t data_offset = 0;  // byte of sample 0
  int64_t count = 0;        // samples
};

namespace {

using lpsd_message::say;

// The longest .npy header read: NumPy writes a few hundred bytes.
const int64_t kLongestHeader = int64_t{1} << 24;

int64_t bytes_of(int32_t type) {
  switch (type) {
    case LPSD_FORMAT_FLOAT64: return 8;
    case LPSD_FORMAT_FLOAT32: return 4;
    case LPSD_FORMAT_INT16: return 2;
    case LPSD_FORMAT_INT32: return 4;
    default: return 0;
  }
}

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

template <typename T>
double sample_at(const unsigned char *bytes) {
  return static_cast<double>(from_little_endian<T>(bytes));
}

// The count samples stored in the last count*s bytes of out become doubles
// in place, front to back: sample i's bytes lie at or after the double it
// becomes, so none is overwritten before it is read.
void widen_in_place(int32_t type, int64_t count, double *out) {
  const int64_t s = bytes_of(type);
  unsigned char *base = reinterpret_cast<unsigned char *>(out) + 8 * count - s * count;
  for (int64_t i = 0; i < count; ++i) {
    const unsigned char *bytes = base + s * i;
    double v = 0.0;
    switch (type) {
      case LPSD_FORMAT_FLOAT64: v = sample_at<double>(bytes); break;
      case LPSD_FORMAT_FLOAT32: v = sample_at<float>(bytes); break;
      case LPSD_FORMAT_INT16: v = sample_at<int16_t>(bytes); break;
      case LPSD_FORMAT_INT32: v = sample_at<int32_t>(bytes); break;
    }
    out[i] = v;
  }
}

// Reads size bytes at offset; the bytes actually read (short at the end of
// the file), or -1 with errno set.
int64_t read_fully(int fd, int64_t offset, int64_t size, unsigned char *into) {
  int64_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, into + done, static_cast<size_t>(size - done),
                              static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

int32_t read_samples(void *user, int64_t first, int64_t count, double *out, char *message,
                     size_t message_size) {
  const lpsd_file *file = static_cast<const lpsd_file *>(user);
  if (first < 0 || count < 0 || count > file->count - first) {
    say(message, message_size, "### lpsd_file: samples %lld ... %lld are outside '%s' (%lld samples)",
        static_cast<long long>(first), static_cast<long long>(first + count - 1),
        file->path.c_str(), static_cast<long long>(file->count));
    return -1;
  }
  const int64_t size = count * file->sample_bytes;
  const int64_t offset = file->data_offset + first * file->sample_bytes;
  unsigned char *into = reinterpret_cast<unsigned char *>(out) + 8 * count - size;
  const int64_t got = read_fully(file->fd, offset, size, into);
  if (got < 0) {
    const int error = errno;
    say(message, message_size, "### lpsd_file: reading '%s' at byte %lld failed: %s",
        file->path.c_str(), static_cast<long long>(offset), system_reason(error).c_str());
    errno = error;
    return -1;
  }
  if (got < size) {
    errno = 0;
    const int64_t missing = first + got / file->sample_bytes;
    say(message, message_size,
        "### lpsd_file: '%s' ends at byte %lld, before sample %lld (byte %lld); it was "
        "truncated after it was opened",
        file->path.c_str(), static_cast<long long>(offset + got),
        static_cast<long long>(missing),
        static_cast<long long>(file->data_offset + missing * file->sample_bytes));
    return -1;
  }
  widen_in_place(file->type, count, out);
  return 0;
}

// ---- .npy headers ------------------------------------------------------------

// The value text of key in a header dictionary ('key': value), or empty: a
// bracketed value whole, a quoted one without its quotes.
std::string header_value(const std::string &header, const std::string &key) {
  const size_t at = header.find("'" + key + "'");
  if (at == std::string::npos) return std::string();
  size_t from = header.find(':', at);
  if (from == std::string::npos) return std::string();
  ++from;
  while (from < header.size() && header[from] == ' ') ++from;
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

int32_t npy_type(const std::string &descr) {
  if (descr == "<f8") return LPSD_FORMAT_FLOAT64;
  if (descr == "<f4") return LPSD_FORMAT_FLOAT32;
  if (descr == "<i2") return LPSD_FORMAT_INT16;
  if (descr == "<i4") return LPSD_FORMAT_INT32;
  return 0;
}

// The number of elements of a shape "(n,)", "(n, 1)", "(1, n)": the one
// dimension above 1, or 1 or 0. kNotAShape when the text is no shape of
// whole numbers, kNotASeries when more than one dimension is above 1. A
// dimension beyond INT64_MAX is no shape.
const int64_t kNotAShape = -1;
const int64_t kNotASeries = -2;

int64_t npy_count(const std::string &shape) {
  if (shape.size() < 2 || shape.front() != '(' || shape.back() != ')') return kNotAShape;
  int64_t count = 1;
  int dims = 0, long_dims = 0;
  bool empty = false;
  const char *p = shape.c_str() + 1;
  for (;;) {
    while (*p == ' ' || *p == ',') ++p;
    if (*p == ')') break;
    if (*p < '0' || *p > '9') return kNotAShape;
    int64_t n = 0;
    while (*p >= '0' && *p <= '9') {
      const int digit = *p++ - '0';
      if (n > (INT64_MAX - digit) / 10) return kNotAShape;
      n = 10 * n + digit;
    }
    ++dims;
    if (n == 0) empty = true;
    if (n > 1) {
      ++long_dims;
      count = n;
    }
  }
  if (dims == 0 || long_dims > 1) return kNotASeries;
  return empty ? 0 : count;
}

// A failed read of the header into message, with the system's reason (its
// errno into *system).
int32_t refuse_unreadable(const char *path, int *system, char *message, size_t size) {
  *system = errno;
  say(message, size, "### lpsd_file_open: reading the header of '%s' failed: %s", path,
      system_reason(*system).c_str());
  return LPSD_SOURCE_FAILED;
}

// Reads the header of an .npy file: its sample type, count and data offset.
// *system: the system's error number when a read failed, else 0.
int32_t read_npy_header(lpsd_file *file, int64_t file_size, int *system, char *message,
                        size_t size) {
  *system = 0;
  const char *path = file->path.c_str();
  unsigned char lead[12];
  const int64_t got = read_fully(file->fd, 0, sizeof lead, lead);
  if (got < 0) return refuse_unreadable(path, system, message, size);
  if (got < 10 || std::memcmp(lead, "\x93NUMPY", 6) != 0) {
    say(message, size, "### lpsd_file_open: '%s' is not a .npy file (no NumPy header at byte 0)",
        path);
    return LPSD_SOURCE_FAILED;
  }
  int64_t header_len = 0, header_start = 0;
  if (lead[6] == 1) {
    header_len = lead[8] | (lead[9] << 8);
    header_start = 10;
  } else if (lead[6] == 2 || lead[6] == 3) {
    if (got < 12) {
      say(message, size,
          "### lpsd_file_open: '%s' is truncated: its .npy header needs 12 bytes, the file "
          "ends at byte %lld",
          path, static_cast<long long>(got));
      return LPSD_SOURCE_FAILED;
    }
    header_len = static_cast<int64_t>(lead[8]) | (static_cast<int64_t>(lead[9]) << 8) |
                 (static_cast<int64_t>(lead[10]) << 16) | (static_cast<int64_t>(lead[11]) << 24);
    header_start = 12;
  } else {
    say(message, size, "### lpsd_file_open: '%s' has .npy version %d, which is not known",
        path, lead[6]);
    return LPSD_SOURCE_FAILED;
  }
  if (header_len > kLongestHeader) {
    say(message, size,
        "### lpsd_file_open: '%s' gives its .npy header a length of %lld bytes; at most %lld "
        "are read",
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
  if (read < 0) return refuse_unreadable(path, system, message, size);
  if (read != header_len) {
    say(message, size, "### lpsd_file_open: '%s' ends inside its .npy header", path);
    return LPSD_SOURCE_FAILED;
  }
  const std::string descr = header_value(header, "descr");
  file->type = npy_type(descr);
  if (file->type == 0) {
    say(message, size,
        "### lpsd_file_open: '%s' holds samples of type '%s'; readable are little-endian "
        "float64, float32, int16 and int32",
        path, lpsd_message::printable(descr).c_str());
    return LPSD_SOURCE_FAILED;
  }
  const std::string shape = header_value(header, "shape");
  file->count = npy_count(shape);
  if (file->count == kNotAShape) {
    say(message, size, "### lpsd_file_open: '%s' gives the shape '%s', which is not a .npy shape",
        path, lpsd_message::printable(shape).c_str());
    return LPSD_SOURCE_FAILED;
  }
  if (file->count == kNotASeries) {
    say(message, size, "### lpsd_file_open: '%s' holds an array of shape %s, not a series",
        path, lpsd_message::printable(shape).c_str());
    return LPSD_SOURCE_FAILED;
  }
  file->data_offset = header_start + header_len;
  file->sample_bytes = bytes_of(file->type);
  // A shape of more samples than any file can hold: refused here, so that
  // the size arithmetic below never overflows.
  if (file->count > (INT64_MAX - file->data_offset) / file->sample_bytes) {
    say(message, size,
        "### lpsd_file_open: '%s' holds an array of shape %s, which does not fit the file: "
        "%lld samples of %lld bytes are more than any file holds, and this one ends at byte "
        "%lld",
        path, lpsd_message::printable(shape).c_str(), static_cast<long long>(file->count),
        static_cast<long long>(file->sample_bytes), static_cast<long long>(file_size));
    return LPSD_SOURCE_FAILED;
  }
  return LPSD_OK;
}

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

}  // namespace

extern "C" {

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
  lpsd_file *file = new (std::nothrow) lpsd_file;
  if (file == nullptr) return LPSD_NO_MEMORY;
  try {
    file->path = path;
  } catch (const std::bad_alloc &) {
    delete file;
    return LPSD_NO_MEMORY;
  }
  int64_t file_size = 0;
  int error = 0;
  file->fd = open_regular(path, &file_size, &error, message, message_size);
  if (file->fd < 0) {
    lpsd_file_close(file);
    errno = error;
    return LPSD_SOURCE_FAILED;
  }

  if (format == LPSD_FORMAT_NPY) {
    int system = 0;
    const int32_t status = read_npy_header(file, file_size, &system, message, message_size);
    if (status != LPSD_OK) {
      lpsd_file_close(file);
      errno = system;
      return status;
    }
  } else {
    file->type = format;
    file->data_offset = header_bytes;
    const int64_t s = bytes_of(format);
    if (header_bytes > file_size) {
      say(message, message_size,
          "### lpsd_file_open: '%s' ends at byte %lld, inside its header of %lld bytes", path,
          static_cast<long long>(file_size), static_cast<long long>(header_bytes));
      lpsd_file_close(file);
      errno = 0;
      return LPSD_SOURCE_FAILED;
    }
    const int64_t data = file_size - header_bytes;
    if (count < 0 && data % s != 0) {
      say(message, message_size,
          "### lpsd_file_open: '%s' ends at byte %lld, inside sample %lld (a truncated file, "
          "or the wrong format or header)",
          path, static_cast<long long>(file_size), static_cast<long long>(data / s));
      lpsd_file_close(file);
      errno = 0;
      return LPSD_SOURCE_FAILED;
    }
    file->count = data / s;
    file->sample_bytes = s;
  }
  if (count >= 0) {
    if (count > file->count) {
      say(message, message_size,
          "### lpsd_file_open: '%s' ends at byte %lld, after %lld samples; %lld were asked for",
          path, static_cast<long long>(file_size), static_cast<long long>(file->count),
          static_cast<long long>(count));
      lpsd_file_close(file);
      errno = 0;
      return LPSD_SOURCE_FAILED;
    }
    file->count = count;
  }
  // The file must hold every sample it promises: a truncated file is found
  // here, before any work, and not half-way through a spectrum. The count
  // is below (INT64_MAX - data_offset) / sample_bytes, so needed fits.
  const int64_t needed = file->data_offset + file->count * file->sample_bytes;
  if (needed > file_size) {
    say(message, message_size,
        "### lpsd_file_open: '%s' is truncated: its %lld samples need %lld bytes, the file "
        "ends at byte %lld",
        path, static_cast<long long>(file->count), static_cast<long long>(needed),
        static_cast<long long>(file_size));
    lpsd_file_close(file);
    errno = 0;
    return LPSD_SOURCE_FAILED;
  }
  *file_out = file;
  return LPSD_OK;
}

lpsd_source lpsd_file_source(lpsd_file *file) {
  lpsd_source source;
  source.length = file != nullptr ? file->count : 0;
  source.read = read_samples;
  source.user = file;
  return source;
}

void lpsd_file_close(lpsd_file *file) {
  if (file == nullptr) return;
  if (file->fd >= 0) ::close(file->fd);
  delete file;
}

}  // extern "C"
