// filter_test_util.h: helpers shared by the engine tests: random stable
// filters, random signals, bitwise comparison, and a plain reference of the
// direct filter written straight from its definition.
#ifndef DUNVEL_TESTS_FILTER_TEST_UTIL_H
#define DUNVEL_TESTS_FILTER_TEST_UTIL_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "filter.h"

namespace filter_test {

inline uint64_t bits(double v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

inline bool same_bits(const double *x, const double *y, int n) {
  return n <= 0 || std::memcmp(x, y, sizeof(double) * n) == 0;
}

inline std::vector<double> random_signal(std::mt19937_64 &rng, int n) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> x(n);
  for (double &v : x) v = u(rng);
  return x;
}

// Field-by-field bitwise equality of two records (padding ignored).
inline bool same_record(const iirfilter_t &x, const iirfilter_t &y) {
  return std::memcmp(x.name, y.name, sizeof x.name) == 0 && x.fs == y.fs &&
         x.ntaps == y.ntaps && same_bits(x.a, y.a, IIRFILTER_MAX_TAPS) &&
         same_bits(x.b, y.b, IIRFILTER_MAX_TAPS) && bits(x.gain) == bits(y.gain) &&
         same_bits(x.histin, y.histin, IIRFILTER_MAX_TAPS) &&
         same_bits(x.histout, y.histout, IIRFILTER_MAX_TAPS);
}

// A filter with random numerator, random histories and a denominator whose
// feedback coefficients sum to less than 1/2 in magnitude, so it is stable.
inline iirfilter_t random_filter(std::mt19937_64 &rng, int ntaps, double gain) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  iirfilter_t f;
  std::memset(&f, 0, sizeof f);
  std::strcpy(f.name, "random");
  f.fs = 1000;
  f.ntaps = ntaps;
  f.gain = gain;
  for (int k = 0; k < ntaps; ++k) {
    f.a[k] = u(rng);
    f.b[k] = k == 0 ? 1.0 : u(rng) * 0.5 / ntaps;
  }
  for (int k = 0; k + 1 < ntaps; ++k) {
    f.histin[k] = u(rng);
    f.histout[k] = u(rng) * 0.1;
  }
  return f;
}

// Direct filtering as defined: the running sum lives in y[i]; per tap the
// numerator term (g*a[k])*X(i-k) is added, then b[k]*Y(i-k) subtracted, with
// b[0] zeroed and Y(i) the running sum itself; lags before the block come
// from the histories.
inline void reference_filter(iirfilter_t &f, const double *x, double *y, int n) {
  const int N = f.ntaps;
  f.b[0] = 0.0;
  auto X = [&](int t) { return t >= 0 ? x[t] : f.histin[N - 1 + t]; };
  auto Y = [&](int t) { return t >= 0 ? y[t] : f.histout[N - 1 + t]; };
  for (int i = 0; i < n; ++i) {
    y[i] = 0.0;
    for (int k = 0; k < N; ++k) {
      if (f.gain == 1.0) {
        y[i] = y[i] + f.a[k] * X(i - k);
      } else {
        y[i] = y[i] + (f.gain * f.a[k]) * X(i - k);
      }
      y[i] = y[i] - f.b[k] * Y(i - k);
    }
  }
  if (N >= 2 && n > 0) {
    std::vector<double> in(f.histin, f.histin + N - 1);
    std::vector<double> out(f.histout, f.histout + N - 1);
    in.insert(in.end(), x, x + n);
    out.insert(out.end(), y, y + n);
    std::copy(in.end() - (N - 1), in.end(), f.histin);
    std::copy(out.end() - (N - 1), out.end(), f.histout);
  }
  f.b[0] = 1.0;
}

}  // namespace filter_test

#endif
