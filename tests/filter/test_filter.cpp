// Tests of mIIRfilter: the fixed arithmetic order, block-wise continuity
// through the histories, the normalised b[0] and the edge cases of the
// difference equation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "filter.h"
#include "filter_test_util.h"

namespace {

using filter_test::bits;
using filter_test::random_filter;
using filter_test::random_signal;
using filter_test::reference_filter;
using filter_test::same_bits;
using filter_test::same_record;

// Where outputs and records are compared, they are compared exactly, without tolerances, against
// reference_filter, a second engine run or values worked out by hand. The record carries the
// state: a call reads histin and histout for samples before the block and leaves the newest N-1
// inputs and outputs there for the next call. Seeds are fixed, so a failing case can be repeated.
// FilterTable runs two tests over each filter shape, and FilterInfinite runs one over several ways
// to reach zero times infinity.
struct FilterCase {
  const char *label;
  int ntaps;
  double gain;
};

std::ostream &operator<<(std::ostream &os, const FilterCase &c) { return os << c.label; }

class FilterTable : public ::testing::TestWithParam<FilterCase> {};

const FilterCase kFilters[] = {
    {"pure_scaling_unit_gain", 1, 1.0},  {"pure_scaling", 1, 2.5},
    {"first_order", 2, 1.0},             {"second_order_gain", 3, 0.7},
    {"four_poles", 5, 1.0},              {"eight_poles_gain", 9, 1.3},
    {"sixteen_poles", 17, 1.0},          {"widest_gain", 40, 0.9},
    {"widest_unit_gain", 40, 1.0},
};

INSTANTIATE_TEST_SUITE_P(filter, FilterTable, ::testing::ValuesIn(kFilters),
                         [](const auto &info) { return std::string(info.param.label); });

// Every block length, from empty to far longer than the history, matches the
// definition bit for bit, outputs and histories alike.
TEST_P(FilterTable, MatchesDefinitionBitForBit) {
  const FilterCase c = GetParam();
  std::mt19937_64 rng(1000 + c.ntaps);
  // The lengths sit around the history length N-1: five taps give 0, 1, 3, 4, 5, 22 and 500. One
  // tap gives -1 for the third, which is skipped as a vector cannot have that size.
  for (int n : {0, 1, c.ntaps - 2, c.ntaps - 1, c.ntaps, 3 * c.ntaps + 7, 500}) {
    if (n < 0) continue;
    const iirfilter_t start = random_filter(rng, c.ntaps, c.gain);
    const std::vector<double> x = random_signal(rng, n);
    iirfilter_t engine = start, reference = start;
    std::vector<double> y(n + 1, -7.0), y_ref(n + 1, -7.0);
    EXPECT_EQ(0, mIIRfilter(&engine, x.data(), y.data(), n));
    // The reference updates the histories and sets b[0] to 1.0 too, which is what lets the whole
    // record be compared afterwards.
    reference_filter(reference, x.data(), y_ref.data(), n);
    EXPECT_TRUE(same_bits(y.data(), y_ref.data(), n)) << "n=" << n;
    EXPECT_EQ(-7.0, y[n]) << "wrote past the block, n=" << n;
    EXPECT_TRUE(same_record(engine, reference)) << "n=" << n;
  }
}

// A long signal cut into random consecutive blocks, empty ones and ones
// shorter than the history included, gives the one-call result exactly.
TEST_P(FilterTable, RandomBlocksEqualOneCall) {
  const FilterCase c = GetParam();
  std::mt19937_64 rng(2000 + c.ntaps);
  const int total = 3000;
  for (int trial = 0; trial < 4; ++trial) {
    const iirfilter_t start = random_filter(rng, c.ntaps, c.gain);
    const std::vector<double> x = random_signal(rng, total);

    iirfilter_t whole = start;
    std::vector<double> y_whole(total);
    mIIRfilter(&whole, x.data(), y_whole.data(), total);

    iirfilter_t blocks = start;
    std::vector<double> y_blocks(total, 0.0);
    std::uniform_int_distribution<int> kind(0, 3);
    int done = 0;
    while (done < total) {
      int len = 0;
      switch (kind(rng)) {
        case 0: len = 0; break;
        case 1: len = std::uniform_int_distribution<int>(1, c.ntaps)(rng); break;
        case 2: len = std::uniform_int_distribution<int>(1, 3 * c.ntaps)(rng); break;
        default: len = std::uniform_int_distribution<int>(1, 400)(rng); break;
      }
      if (len > total - done) len = total - done;
      mIIRfilter(&blocks, x.data() + done, y_blocks.data() + done, len);
      done += len;
    }
    EXPECT_TRUE(same_bits(y_whole.data(), y_blocks.data(), total));
    EXPECT_TRUE(same_record(whole, blocks));
  }
}

TEST(filter, PureScalingLeavesHistoriesAlone) {
  iirfilter_t f;
  std::memset(&f, 0, sizeof f);
  f.ntaps = 1;
  f.a[0] = 0.3;
  f.b[0] = 5.0;
  f.gain = 3.0;
  // With N = 1 the history length N-1 is 0, so these marks of 100 to 139 have to survive the call.
  for (int k = 0; k < 40; ++k) f.histin[k] = f.histout[k] = 100.0 + k;
  const iirfilter_t before = f;
  const double x[] = {1.0, -2.0, 0.1, 1e300};
  double y[4];
  mIIRfilter(&f, x, y, 4);
  // The brackets fix the order: gain times a[0] is rounded first, then multiplied by the sample.
  // Another order can differ in the last bit. The 5.0 in b[0] does not divide the result.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bits((3.0 * 0.3) * x[i]), bits(y[i]));
  EXPECT_EQ(0, std::memcmp(f.histin, before.histin, sizeof f.histin));
  EXPECT_EQ(0, std::memcmp(f.histout, before.histout, sizeof f.histout));
  EXPECT_EQ(1.0, f.b[0]);
}

// Zero and negative counts compute and write nothing; b[0] still ends at 1.
TEST(filter, EmptyAndNegativeBlocksOnlyNormaliseB0) {
  std::mt19937_64 rng(3);
  for (int n : {0, -1, -100000}) {
    iirfilter_t f = random_filter(rng, 4, 1.5);
    // random_filter already leaves b[0] at 1.0, so another value is needed to make the reset
    // visible.
    f.b[0] = 4.0;
    iirfilter_t expected = f;
    expected.b[0] = 1.0;
    double x[2] = {1.0, 2.0};
    double y[2] = {-9.0, -9.0};
    EXPECT_EQ(0, mIIRfilter(&f, x, y, n));
    EXPECT_EQ(-9.0, y[0]);
    EXPECT_TRUE(same_record(f, expected)) << "n=" << n;
  }
}

TEST(filter, LeadingCoefficientActsAsOne) {
  std::mt19937_64 rng(4);
  iirfilter_t one = random_filter(rng, 6, 1.2);
  iirfilter_t four = one;
  // Were the coefficients divided by b[0], this copy would work with a quarter of the other's
  // numerator terms and the outputs would part.
  four.b[0] = 4.0;
  const std::vector<double> x = random_signal(rng, 100);
  std::vector<double> y_one(100), y_four(100);
  mIIRfilter(&one, x.data(), y_one.data(), 100);
  mIIRfilter(&four, x.data(), y_four.data(), 100);
  EXPECT_TRUE(same_bits(y_one.data(), y_four.data(), 100));
  EXPECT_EQ(1.0, four.b[0]);
  EXPECT_TRUE(same_record(one, four));
}

// Places beyond N, whatever they hold, neither influence nor change.
TEST(filter, PlacesBeyondTapsAreNeverUsed) {
  std::mt19937_64 rng(5);
  const int N = 7;
  iirfilter_t clean = random_filter(rng, N, 0.8);
  iirfilter_t dirty = clean;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int k = N; k < 40; ++k) dirty.a[k] = dirty.b[k] = nan;
  // Seven taps use history places 0 to 5, so the unused ones begin at 6, one earlier than for a
  // and b. A NaN that entered a sum would turn the output into NaN.
  for (int k = N - 1; k < 40; ++k) dirty.histin[k] = dirty.histout[k] = nan;
  const iirfilter_t dirty_before = dirty;
  // The records are not reset between the two blocks: 3 samples are fewer than the history of 6,
  // so part of the old history must be kept and used by the 50 that follow.
  for (int n : {3, 50}) {
    const std::vector<double> x = random_signal(rng, n);
    std::vector<double> y_clean(n), y_dirty(n);
    mIIRfilter(&clean, x.data(), y_clean.data(), n);
    mIIRfilter(&dirty, x.data(), y_dirty.data(), n);
    EXPECT_TRUE(same_bits(y_clean.data(), y_dirty.data(), n)) << "n=" << n;
  }
  EXPECT_EQ(0, std::memcmp(dirty.a, dirty_before.a, sizeof dirty.a));
  EXPECT_EQ(0, std::memcmp(dirty.b + N, dirty_before.b + N, sizeof(double) * (40 - N)));
  EXPECT_EQ(0, std::memcmp(dirty.histin + N - 1, dirty_before.histin + N - 1,
                           sizeof(double) * (41 - N)));
  EXPECT_EQ(0, std::memcmp(dirty.histout + N - 1, dirty_before.histout + N - 1,
                           sizeof(double) * (41 - N)));
}

// With b1 = -1/2 every value is a power of two times a small integer, so the
// impulse response is exact: y0 = g*a0, y1 = g*a1 - b1*y0, then halving.
TEST(filter, ImpulseResponseOfFirstOrderSection) {
  iirfilter_t f;
  std::memset(&f, 0, sizeof f);
  f.ntaps = 2;
  f.a[0] = 2.0;
  f.a[1] = 1.0;
  f.b[0] = 1.0;
  f.b[1] = -0.5;
  f.gain = 1.5;
  const double x[6] = {1, 0, 0, 0, 0, 0};
  double y[6];
  mIIRfilter(&f, x, y, 6);
  // y0 = 1.5*2 = 3, y1 = 1.5*1 + 0.5*3 = 3, and from y2 = 0.5*3 = 1.5 on only the feedback is
  // left.
  const double expected[6] = {3.0, 3.0, 1.5, 0.75, 0.375, 0.1875};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], y[i]) << "i=" << i;
}

struct InfiniteCase {
  const char *label;
  double a0;
  double gain;
};

std::ostream &operator<<(std::ostream &os, const InfiniteCase &c) { return os << c.label; }

class FilterInfinite : public ::testing::TestWithParam<InfiniteCase> {};

// By the definition, the first row reaches an infinite running sum and then subtracts 0*infinity
// for b[0]; in the other two, gain*a0 is already 0 and multiplies the infinite sample. Each gives
// NaN.
INSTANTIATE_TEST_SUITE_P(filter, FilterInfinite,
                         ::testing::Values(InfiniteCase{"zeroed_b0_times_infinity", 0.5, 2.0},
                                           InfiniteCase{"zero_numerator_times_infinity", 0.0, 2.0},
                                           InfiniteCase{"zero_gain_times_infinity", 0.5, 0.0}),
                         [](const auto &info) { return std::string(info.param.label); });

// An infinite sample never passes as infinity: its output is NaN, the outputs
// before it are untouched by it.
TEST_P(FilterInfinite, InfiniteInputGivesNaN) {
  iirfilter_t f;
  std::memset(&f, 0, sizeof f);
  f.ntaps = 3;
  f.a[0] = GetParam().a0;
  f.a[1] = 0.25;
  f.b[1] = -0.5;
  f.gain = GetParam().gain;
  // Three taps reach back two samples, so outputs 0 and 1 draw on the histories, while output 5
  // needs only the block.
  for (int at : {0, 1, 5}) {  // in the head and in the main part
    // A fresh copy per position, because the call can leave NaN in histout, which would spoil the
    // next round.
    iirfilter_t g = f;
    std::vector<double> x(8, 1.0);
    x[at] = std::numeric_limits<double>::infinity();
    std::vector<double> y(8);
    mIIRfilter(&g, x.data(), y.data(), 8);
    EXPECT_TRUE(std::isnan(y[at])) << "at=" << at;
    for (int i = 0; i < at; ++i) EXPECT_TRUE(std::isfinite(y[i])) << "at=" << at;
  }
}

TEST(filter, NaNGainMakesEveryOutputNaN) {
  std::mt19937_64 rng(6);
  iirfilter_t f = random_filter(rng, 4, std::numeric_limits<double>::quiet_NaN());
  const std::vector<double> x = random_signal(rng, 20);
  std::vector<double> y(20);
  mIIRfilter(&f, x.data(), y.data(), 20);
  for (double v : y) EXPECT_TRUE(std::isnan(v));
}

// An ntaps outside 1 ... 40 filters nothing and leaves record and output as
// they were.
TEST(filter, TapCountOutsideCapacityTouchesNothing) {
  std::mt19937_64 rng(7);
  for (int32_t ntaps : {0, -1, 41, INT32_MIN, INT32_MAX}) {
    iirfilter_t f = random_filter(rng, 40, 1.0);
    f.ntaps = ntaps;
    // An empty block resets b[0] to 1.0 but a refused tap count does not; 3.0 makes the difference
    // show.
    f.b[0] = 3.0;
    const iirfilter_t before = f;
    const double x[4] = {1, 2, 3, 4};
    double y[4] = {-1, -1, -1, -1};
    // The return value is 0 here too, so it does not tell a caller that nothing was filtered.
    EXPECT_EQ(0, mIIRfilter(&f, x, y, 4));
    EXPECT_TRUE(same_record(f, before)) << "ntaps=" << ntaps;
    for (double v : y) EXPECT_EQ(-1.0, v);
  }
}

}  // namespace
