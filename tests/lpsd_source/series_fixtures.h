// series_fixtures.h: the series and plans the block-wise tests share: white
// noise with an offset, as real data has, and plans whose bins lie well
// inside each segment's band, some not whole; and the in-memory spectrum
// that every block-wise one is held to.
#ifndef DUNVEL_TEST_SERIES_FIXTURES_H
#define DUNVEL_TEST_SERIES_FIXTURES_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lpsd.h"

inline std::vector<double> noise(int64_t n, uint64_t seed, double offset = 0.3) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> normal;
  std::vector<double> x(static_cast<size_t>(n));
  for (double &v : x) v = normal(gen) + offset;
  return x;
}

struct Plan {
  std::vector<double> m, L;
  int64_t nf() const { return static_cast<int64_t>(L.size()); }
};

inline Plan plan_for(const std::vector<double> &lengths) {
  Plan p;
  for (double L : lengths) {
    p.L.push_back(L);
    p.m.push_back(L >= 8 ? 3.25 + 0.37 * std::floor(L / 4) : 0.5);
  }
  return p;
}

// A spectrum at fs = 10, with the status of the call that made it.
struct Spectrum {
  std::vector<double> enbw, P, Pxx;
  int32_t status = 0;
  std::string message;
  explicit Spectrum(size_t nf, double fill = 0.0) : enbw(nf, fill), P(nf, fill), Pxx(nf, fill) {}
};

// The in-memory core's spectrum of x on one thread.
inline Spectrum in_memory(const std::vector<double> &x, const Plan &p, int32_t wintype,
                          double psll) {
  Spectrum s(p.L.size());
  s.status = lpsd_run(s.enbw.data(), s.P.data(), s.Pxx.data(), x.data(),
                      static_cast<int64_t>(x.size()), p.m.data(), p.L.data(), p.nf(), 10.0,
                      wintype, psll, 1, nullptr, nullptr);
  EXPECT_EQ(s.status, LPSD_OK);
  return s;
}

// Both calls succeeded, the noise bandwidths are equal and the spectra agree
// to the relative tolerance.
inline void expect_close(const Spectrum &got, const Spectrum &want, double tolerance) {
  ASSERT_EQ(got.status, LPSD_OK) << got.message;
  ASSERT_EQ(want.status, LPSD_OK);
  for (size_t j = 0; j < want.P.size(); ++j) {
    EXPECT_EQ(got.enbw[j], want.enbw[j]) << "frequency " << j;
    EXPECT_NEAR(got.P[j], want.P[j], tolerance * std::fabs(want.P[j])) << "frequency " << j;
    EXPECT_NEAR(got.Pxx[j], want.Pxx[j], tolerance * std::fabs(want.Pxx[j])) << "frequency " << j;
  }
}

#endif  // DUNVEL_TEST_SERIES_FIXTURES_H
