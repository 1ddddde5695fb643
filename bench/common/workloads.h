// workloads.h: the data every benchmark runs on, made in one place so that
// figures from different benchmark programs describe the same work.
#ifndef DUNVEL_BENCH_WORKLOADS_H
#define DUNVEL_BENCH_WORKLOADS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <utility>
#include <random>
#include <vector>

#include "filter.h"

namespace workloads {

// nx samples of unit-variance Gaussian noise, the same for the same nx.
inline const std::vector<double> &noise(size_t nx) {
  static std::map<size_t, std::vector<double>> series;
  std::vector<double> &x = series[nx];
  if (x.empty()) {
    std::mt19937_64 rng(nx);
    std::normal_distribution<double> g(0.0, 1.0);
    x.resize(nx);
    for (double &v : x) v = g(rng);
  }
  return x;
}

// C channels of nx samples each, one after the other, each its own noise
// (that of nx + c samples, cut to nx).
inline const std::vector<double> &channels(size_t nx, int C) {
  static std::map<std::pair<size_t, int>, std::vector<double>> made;
  std::vector<double> &x = made[{nx, C}];
  if (x.empty()) {
    x.resize(nx * static_cast<size_t>(C));
    for (int c = 0; c < C; ++c) {
      const std::vector<double> &n = noise(nx + static_cast<size_t>(c));
      std::copy(n.begin(), n.begin() + static_cast<std::ptrdiff_t>(nx),
                x.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(c) * nx));
    }
  }
  return x;
}

// A logarithmic LPSD plan of nf frequencies: segment lengths geometric from
// nx/2 down to 30 samples, frequencies geometric from 8 bins of the longest
// segment to 0.45 cycles per sample, so that the bin numbers m = f L run
// from 8 to 13.5. f and r are in the units of fs.
struct LogPlan {
  std::vector<double> f, r, m, L;
};

inline LogPlan log_plan(size_t nx, int nf, double fs) {
  const double shortest = 30, lowest_bin = 8, highest = 0.45;
  LogPlan p;
  const double longest = static_cast<double>(nx) / 2;
  const double lowest = lowest_bin / longest;
  for (int j = 0; j < nf; ++j) {
    const double t = nf > 1 ? static_cast<double>(j) / (nf - 1) : 0.0;
    const double L = longest * std::pow(shortest / longest, t);
    const double f = lowest * std::pow(highest / lowest, t);
    p.L.push_back(L);
    p.m.push_back(f * L);
    p.f.push_back(f * fs);
    p.r.push_back(fs / L);
  }
  return p;
}

// n samples uniform in [-1, 1).
inline std::vector<double> uniform_signal(size_t n) {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> x(n);
  for (double &v : x) v = u(rng);
  return x;
}

// A stable filter of ntaps taps: feedback coefficients summing to less than
// 1/2 in magnitude, so that outputs stay finite over any length.
inline iirfilter_t stable_filter(int ntaps) {
  std::mt19937_64 rng(ntaps);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  iirfilter_t f;
  std::memset(&f, 0, sizeof f);
  f.ntaps = ntaps;
  f.gain = 0.5;
  for (int k = 0; k < ntaps; ++k) {
    f.a[k] = u(rng);
    f.b[k] = k == 0 ? 1.0 : u(rng) * 0.5 / ntaps;
  }
  return f;
}

}  // namespace workloads

#endif  // DUNVEL_BENCH_WORKLOADS_H
