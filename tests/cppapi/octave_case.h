// octave_case.h: a case of the tables that run the C++ interface and Octave's
// dunvel_lpsd on the same series and options and compare every result.
#ifndef DUNVEL_TEST_OCTAVE_CASE_H
#define DUNVEL_TEST_OCTAVE_CASE_H

#include <cstddef>
#include <ostream>

#include "dunvel/dunvel.hpp"

struct OctaveCase {
  const char *label;
  size_t n;
  double fs;
  const char *octave_options;  // the name/value pairs as Octave takes them
  dunvel::spectrum_options options;
};
inline void PrintTo(const OctaveCase &c, std::ostream *os) { *os << c.label; }

#endif  // DUNVEL_TEST_OCTAVE_CASE_H
