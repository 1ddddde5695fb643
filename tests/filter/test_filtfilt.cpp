// Tests of mIIRfiltfilt: the worked forward-backward example, the gain acting
// twice, the histories it leaves, and its scratch-allocation failures (through
// the calloc seam); mIIRfiltfiltWith on the caller's scratch gives its bits.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "calloc_seam.h"
#include "filter.h"
#include "filter_test_util.h"

namespace {

using filter_test::random_filter;
using filter_test::random_signal;
using filter_test::same_bits;
using filter_test::same_record;

iirfilter_t first_order(double a0, double a1, double b1, double gain) {
  iirfilter_t f;
  std::memset(&f, 0, sizeof f);
  f.ntaps = 2;
  f.a[0] = a0;
  f.a[1] = a1;
  f.b[0] = 1.0;
  f.b[1] = b1;
  f.gain = gain;
  return f;
}

class FiltfiltTest : public ::testing::Test {
 protected:
  void TearDown() override { calloc_seam::disarm(); }
};

// Forward (1, 0.5, 0.25); the backward pass over (0.25, 0.5, 1) starts from
// histout = 0.25 and gives (3/8, 11/16, 43/32).
TEST_F(FiltfiltTest, WorkedExampleCarriesHistoriesIntoBackwardPass) {
  iirfilter_t f = first_order(1.0, 0.0, -0.5, 1.0);
  const double x[3] = {1.0, 0.0, 0.0};
  double y[3];
  calloc_seam::arm(0);
  EXPECT_EQ(0, mIIRfiltfilt(&f, x, y, 3));
  EXPECT_EQ(2, calloc_seam::calls());
  EXPECT_EQ(0, calloc_seam::outstanding());
  EXPECT_EQ(43.0 / 32.0, y[0]);
  EXPECT_EQ(11.0 / 16.0, y[1]);
  EXPECT_EQ(3.0 / 8.0, y[2]);
  EXPECT_EQ(1.0, f.histin[0]);
  EXPECT_EQ(43.0 / 32.0, f.histout[0]);
  EXPECT_EQ(1.0, f.b[0]);
}

TEST_F(FiltfiltTest, PureGainActsInBothPasses) {
  iirfilter_t f;
  std::memset(&f, 0, sizeof f);
  f.ntaps = 1;
  f.a[0] = 1.0;
  f.gain = 2.0;
  const double x[4] = {1.0, -0.5, 3.25, 0.0};
  double y[4];
  EXPECT_EQ(0, mIIRfiltfilt(&f, x, y, 4));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(4.0 * x[i], y[i]);
}

TEST_F(FiltfiltTest, IdentityFilterReturnsInput) {
  iirfilter_t f = first_order(1.0, 0.0, 0.0, 1.0);
  std::mt19937_64 rng(11);
  const std::vector<double> x = random_signal(rng, 33);
  std::vector<double> y(33);
  EXPECT_EQ(0, mIIRfiltfilt(&f, x.data(), y.data(), 33));
  EXPECT_TRUE(same_bits(x.data(), y.data(), 33));
}

// Afterwards histin holds the first N-1 forward outputs and histout the first
// N-1 final outputs, both newest-last in reverse time (place N-2 = sample 0).
TEST_F(FiltfiltTest, RecordHoldsBackwardPassHistories) {
  std::mt19937_64 rng(12);
  const int N = 5, n = 64;
  const iirfilter_t start = random_filter(rng, N, 0.9);
  const std::vector<double> x = random_signal(rng, n);
  iirfilter_t forward = start;
  std::vector<double> f_out(n);
  mIIRfilter(&forward, x.data(), f_out.data(), n);

  iirfilter_t f = start;
  std::vector<double> y(n);
  EXPECT_EQ(0, mIIRfiltfilt(&f, x.data(), y.data(), n));
  for (int m = 0; m <= N - 2; ++m) {
    EXPECT_EQ(f_out[N - 2 - m], f.histin[m]) << "m=" << m;
    EXPECT_EQ(y[N - 2 - m], f.histout[m]) << "m=" << m;
  }
}

TEST_F(FiltfiltTest, EmptyBlockWritesNothing) {
  std::mt19937_64 rng(13);
  iirfilter_t f = random_filter(rng, 3, 1.0);
  f.b[0] = 2.0;
  iirfilter_t expected = f;
  expected.b[0] = 1.0;
  double y[1] = {-5.0};
  const double x[1] = {1.0};
  // An empty block is never an allocation failure, even when calloc would fail.
  calloc_seam::arm(1);
  EXPECT_EQ(0, mIIRfiltfilt(&f, x, y, 0));
  EXPECT_EQ(0, calloc_seam::outstanding());
  EXPECT_EQ(-5.0, y[0]);
  EXPECT_TRUE(same_record(f, expected));
}

struct AllocationFailure {
  const char *label;
  int fail_at;  // which calloc fails; 0: none (the count itself is refused)
  int ndata;
  const char *message;
  int expected_calls;
};

std::ostream &operator<<(std::ostream &os, const AllocationFailure &c) { return os << c.label; }

class FiltfiltAllocation : public ::testing::TestWithParam<AllocationFailure> {
 protected:
  void TearDown() override { calloc_seam::disarm(); }
};

INSTANTIATE_TEST_SUITE_P(
    filter, FiltfiltAllocation,
    ::testing::Values(
        AllocationFailure{"tmp1", 1, 8, "### mIIRfiltfilt: error allocating tmp1 vector.\n", 1},
        AllocationFailure{"tmp2", 2, 8, "### mIIRfiltfilt: error allocating tmp2 vector.\n", 2},
        AllocationFailure{"negative_count", 0, -3,
                          "### mIIRfiltfilt: error allocating tmp1 vector.\n", 0}),
    [](const auto &info) { return std::string(info.param.label); });

// A failure leaves the output and the whole record (b[0] included) as they
// were, releases what was obtained and says which vector failed.
TEST_P(FiltfiltAllocation, FailsCleanly) {
  const AllocationFailure c = GetParam();
  std::mt19937_64 rng(14);
  iirfilter_t f = random_filter(rng, 4, 1.0);
  f.b[0] = 3.0;
  const iirfilter_t before = f;
  const std::vector<double> x = random_signal(rng, 8);
  std::vector<double> y(8, -2.0);
  calloc_seam::arm(c.fail_at);
  ::testing::internal::CaptureStderr();
  const int32_t result = mIIRfiltfilt(&f, x.data(), y.data(), c.ndata);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(-1, result);
  EXPECT_EQ(c.message, err);
  EXPECT_EQ(48u, err.size());
  EXPECT_EQ(c.expected_calls, calloc_seam::calls());
  EXPECT_EQ(0, calloc_seam::outstanding());
  EXPECT_TRUE(same_record(f, before));
  for (double v : y) EXPECT_EQ(-2.0, v);
}

TEST_F(FiltfiltTest, TapCountOutsideCapacityIsRefused) {
  std::mt19937_64 rng(15);
  iirfilter_t f = random_filter(rng, 3, 1.0);
  f.ntaps = 41;
  const iirfilter_t before = f;
  const double x[2] = {1, 2};
  double y[2] = {-1, -1};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(-1, mIIRfiltfilt(&f, x, y, 2));
  EXPECT_EQ("### mIIRfiltfilt: ntaps must lie between 1 and 40.\n",
            ::testing::internal::GetCapturedStderr());
  EXPECT_TRUE(same_record(f, before));
  EXPECT_EQ(-1.0, y[0]);
}

// On the caller's scratch, with the reversed pass in a vector of its own or in
// dataout itself, the outputs and the record left are mIIRfiltfilt's, bit for
// bit; nothing is allocated and nothing printed.
TEST_F(FiltfiltTest, CallersScratchGivesTheSameBits) {
  std::mt19937_64 rng(16);
  for (int ntaps : {1, 2, 3, 9, 40}) {
    for (int n : {0, 1, 5, 1000}) {
      const iirfilter_t start = random_filter(rng, ntaps, 0.7);
      const std::vector<double> x = random_signal(rng, n);
      iirfilter_t engine = start, apart = start, in_place = start;
      std::vector<double> expected(n), y1(n), y2(n), scratch(n), reversed(n);
      ASSERT_EQ(0, mIIRfiltfilt(&engine, x.data(), expected.data(), n));
      calloc_seam::arm(1);  // any allocation would now fail
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(0, mIIRfiltfiltWith(&apart, x.data(), y1.data(), n, scratch.data(), reversed.data()));
      EXPECT_EQ(0, mIIRfiltfiltWith(&in_place, x.data(), y2.data(), n, scratch.data(), y2.data()));
      EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
      calloc_seam::disarm();
      EXPECT_TRUE(same_bits(expected.data(), y1.data(), n)) << ntaps << " taps, " << n;
      EXPECT_TRUE(same_bits(expected.data(), y2.data(), n)) << ntaps << " taps, " << n;
      EXPECT_TRUE(same_record(engine, apart));
      EXPECT_TRUE(same_record(engine, in_place));
    }
  }
}

TEST_F(FiltfiltTest, CallersScratchRefusesWhatTheEngineRefuses) {
  std::mt19937_64 rng(17);
  const iirfilter_t good = random_filter(rng, 3, 1.0);
  iirfilter_t wide = good;
  wide.ntaps = 41;
  const double x[2] = {1, 2};
  double y[2] = {-1, -1}, scratch[2] = {-1, -1};
  struct Case {
    iirfilter_t *filter;
    const double *in;
    double *out, *tmp;
    int32_t n;
  };
  iirfilter_t f = good;
  for (const Case &c : {Case{&wide, x, y, scratch, 2}, Case{nullptr, x, y, scratch, 2},
                        Case{&f, x, y, scratch, -1}, Case{&f, nullptr, y, scratch, 2},
                        Case{&f, x, nullptr, scratch, 2}, Case{&f, x, y, nullptr, 2}}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(-1, mIIRfiltfiltWith(c.filter, c.in, c.out, c.n, c.tmp, c.tmp));
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  }
  EXPECT_TRUE(same_record(f, good));
  EXPECT_EQ(-1.0, y[0]);
  EXPECT_EQ(-1.0, scratch[0]);
}

}  // namespace
