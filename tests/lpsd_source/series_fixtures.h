// series_fixtures.h: the series and plans the block-wise tests share: white
// noise with an offset, as real data has, and plans whose bins lie well
// inside each segment's band, some not whole.
#ifndef DUNVEL_TEST_SERIES_FIXTURES_H
#define DUNVEL_TEST_SERIES_FIXTURES_H

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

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

#endif  // DUNVEL_TEST_SERIES_FIXTURES_H
