// mixed_plan.h: a frequency plan for tests of the LPSD engines that takes
// every way they have of running a frequency: long ones (beyond the pieces
// and the buffers), short ones, a length with a half, a single segment,
// whole and broken bins, and zero frequency.
#ifndef DUNVEL_TESTS_MIXED_PLAN_H
#define DUNVEL_TESTS_MIXED_PLAN_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct Plan {
  std::vector<double> m, L;
};

inline Plan plan_for(int64_t nx) {
  Plan p;
  for (double L : {static_cast<double>(nx), nx / 2 + 1.0, 20000.0, 16385.0, 4096.5, 1000.0,
                   17.0, 2.0})
    p.L.push_back(L);
  for (size_t j = 0; j < p.L.size(); ++j) p.m.push_back(j == 3 ? 0.0 : 1.5 + 0.7 * j);
  return p;
}

#endif  // DUNVEL_TESTS_MIXED_PLAN_H
