// double_bits.h: arrays of doubles compared bit for bit, and read back from
// the raw files a test's Octave script writes with fwrite(..., 'double').
#ifndef DUNVEL_TEST_DOUBLE_BITS_H
#define DUNVEL_TEST_DOUBLE_BITS_H

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Same length and the same bits in every element (NaNs and signed zeros
// included); an empty vector's data pointer never reaches memcmp.
inline bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The doubles of a file in the machine's byte order; a missing file gives none.
inline std::vector<double> read_doubles(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<double> v(bytes.size() / sizeof(double));
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
  return v;
}

#endif  // DUNVEL_TEST_DOUBLE_BITS_H
