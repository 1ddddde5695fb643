// file_fixtures.h: files written byte by byte for the reader tests: raw
// little-endian samples and .npy files with headers of one's own making.
#ifndef DUNVEL_TESTS_LPSD_SOURCE_FILE_FIXTURES_H
#define DUNVEL_TESTS_LPSD_SOURCE_FILE_FIXTURES_H

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

inline void write_bytes(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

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
inline std::string npy_of_dict(std::string dict, const std::string &data, int version = 1) {
  const size_t lead = version == 1 ? 10 : 12;
  while ((lead + dict.size() + 1) % 64 != 0) dict += ' ';
  dict += '\n';
  std::string bytes = "\x93NUMPY";
  bytes += static_cast<char>(version);
  bytes += '\0';
  const uint32_t n = static_cast<uint32_t>(dict.size());
  bytes += static_cast<char>(n & 0xff);
  bytes += static_cast<char>((n >> 8) & 0xff);
  if (version != 1) {
    bytes += static_cast<char>((n >> 16) & 0xff);
    bytes += static_cast<char>((n >> 24) & 0xff);
  }
  return bytes + dict + data;
}

inline std::string npy(const std::string &descr, const std::string &shape,
                       const std::string &data, int version = 1,
                       const std::string &fortran_order = "False") {
  return npy_of_dict("{'descr': '" + descr + "', 'fortran_order': " + fortran_order +
                         ", 'shape': " + shape + ", }",
                     data, version);
}

#endif  // DUNVEL_TESTS_LPSD_SOURCE_FILE_FIXTURES_H
