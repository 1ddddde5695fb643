// Tests of mIIRstable: denominators built from chosen poles, so that whether
// every pole lies inside the unit circle is known without finding roots.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

#include "filter.h"

namespace {

struct PoleCase {
  const char *label;
  std::vector<double> radii;  // one real pole per entry (sign kept), or a pair below
  std::vector<double> pair_radii;  // complex-conjugate pairs at angle 1.1 rad
  int expected;
};

std::ostream &operator<<(std::ostream &os, const PoleCase &c) { return os << c.label; }

// The record whose denominator has exactly these poles: the product of
// (1 - p z^-1) over all poles, multiplied out in complex arithmetic.
iirfilter_t record_with_poles(const PoleCase &c) {
  std::vector<std::complex<double>> poly{1.0};
  auto multiply = [&poly](std::complex<double> pole) {
    poly.push_back(0.0);
    for (size_t k = poly.size() - 1; k >= 1; --k) poly[k] -= pole * poly[k - 1];
  };
  for (double r : c.radii) multiply(r);
  for (double r : c.pair_radii) {
    multiply(std::polar(r, 1.1));
    multiply(std::polar(r, -1.1));
  }
  iirfilter_t f;
  std::memset(&f, 0, sizeof f);
  f.ntaps = static_cast<int32_t>(poly.size());
  f.a[0] = 1.0;
  for (size_t k = 0; k < poly.size(); ++k) f.b[k] = poly[k].real();
  return f;
}

class StableTable : public ::testing::TestWithParam<PoleCase> {};

const PoleCase kPoles[] = {
    {"no_pole", {}, {}, 1},
    {"one_pole_inside", {0.9}, {}, 1},
    {"integrator_on_circle", {1.0}, {}, 0},
    {"pole_at_minus_one", {-1.0}, {}, 0},
    {"double_pole_on_circle", {1.0, 1.0}, {}, 0},
    {"double_pole_just_inside", {0.9999, 0.9999}, {}, 1},
    {"pair_close_inside", {}, {0.999999}, 1},
    {"pair_just_outside", {}, {1.000001}, 0},
    {"one_outside_among_inside", {0.5, -0.3, 1.2}, {0.7}, 0},
    {"thirty_nine_poles_inside", {0.9, 0.9, 0.9, -0.8, -0.8, 0.1, 0.2},
     {0.95, 0.95, 0.9, 0.9, 0.8, 0.8, 0.7, 0.7, 0.6, 0.6, 0.5, 0.5, 0.4, 0.4, 0.3, 0.3},
     1},
};

INSTANTIATE_TEST_SUITE_P(stable, StableTable, ::testing::ValuesIn(kPoles),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_P(StableTable, TellsWhetherEveryPoleLiesInside) {
  const iirfilter_t f = record_with_poles(GetParam());
  ASSERT_LE(f.ntaps, IIRFILTER_MAX_TAPS);
  EXPECT_EQ(GetParam().expected, mIIRstable(&f));
}

TEST(Stable, FirstDenominatorCoefficientStandsForOne) {
  PoleCase c{"", {0.5}, {}, 1};
  iirfilter_t f = record_with_poles(c);
  f.b[0] = 4.0;  // as for filtering, b[0] is taken as 1
  EXPECT_EQ(1, mIIRstable(&f));
}

TEST(Stable, NotFiniteCoefficientIsNotStable) {
  PoleCase c{"", {0.5, 0.25}, {}, 1};
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    for (int place : {1, 2}) {
      iirfilter_t f = record_with_poles(c);
      f.b[place] = bad;
      EXPECT_EQ(0, mIIRstable(&f)) << "place " << place << " value " << bad;
    }
  }
}

TEST(Stable, RefusesRecordsOutsideItsCapacity) {
  iirfilter_t f;
  std::memset(&f, 0, sizeof f);
  EXPECT_EQ(-1, mIIRstable(nullptr));
  for (int32_t ntaps : {0, -1, IIRFILTER_MAX_TAPS + 1}) {
    f.ntaps = ntaps;
    EXPECT_EQ(-1, mIIRstable(&f)) << ntaps;
  }
}

}  // namespace
