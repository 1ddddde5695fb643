// Tests of mIIRfilterAdapt: per-sample coefficients, the separate numerator
// and feedback sums, the reset of row b[0] and the refused arguments. The
// record is about 10 MB and always lives on the heap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "filter.h"
#include "filter_test_util.h"

namespace {

using filter_test::random_filter;
using filter_test::random_signal;
using filter_test::same_bits;

constexpr int kColumns = IIRFILTER_ADAPT_MAX_DATA;

std::unique_ptr<iirfilter_adapt_t> new_adapt() {
  std::unique_ptr<iirfilter_adapt_t> f(new iirfilter_adapt_t);
  std::memset(f.get(), 0, sizeof *f);
  return f;
}

// Every column set to the coefficients of one direct filter record.
std::unique_ptr<iirfilter_adapt_t> constant_columns(const iirfilter_t &d) {
  auto f = new_adapt();
  f->ntaps = d.ntaps;
  f->gain = d.gain;
  for (int k = 0; k < d.ntaps; ++k) {
    for (int i = 0; i < kColumns; ++i) {
      f->a[k][i] = d.a[k];
      f->b[k][i] = d.b[k];
    }
  }
  std::memcpy(f->histin, d.histin, sizeof f->histin);
  std::memcpy(f->histout, d.histout, sizeof f->histout);
  return f;
}

// The time-varying rule as defined: numerator p and feedback q summed apart,
// each from "first term + 0", then y = p - q.
void reference_adapt(const iirfilter_adapt_t &f, const double *x, double *y, int n) {
  const int N = f.ntaps;
  auto X = [&](int t) { return t >= 0 ? x[t] : f.histin[N - 1 + t]; };
  auto Y = [&](int t) { return t >= 0 ? y[t] : f.histout[N - 1 + t]; };
  for (int i = 0; i < n; ++i) {
    y[i] = 0.0;
    double p = (f.gain * f.a[0][i]) * X(i) + 0.0;
    for (int k = 1; k < N; ++k) p = p + (f.gain * f.a[k][i]) * X(i - k);
    double q = (i == 0 ? f.b[0][0] : 0.0) * y[i] + 0.0;
    for (int k = 1; k < N; ++k) q = q + f.b[k][i] * Y(i - k);
    y[i] = p - q;
  }
}

TEST(filter_adapt, CoefficientsChangePerSample) {
  auto f = new_adapt();
  f->ntaps = 2;
  f->gain = 1.0;
  f->a[0][0] = f->a[0][1] = 1.0;
  f->b[1][0] = 0.0;
  f->b[1][1] = -1.0;
  const double x[2] = {1.0, 0.0};
  double y[2];
  EXPECT_EQ(0, mIIRfilterAdapt(f.get(), x, y, 2));
  EXPECT_EQ(1.0, y[0]);
  EXPECT_EQ(1.0, y[1]);
}

// Equal columns: the difference equation, summed in the routine's own order
// (bit for bit against the definition, and close to mIIRfilter's order);
// row b[0] ends at 1.0 in every place, also past the block.
TEST(filter_adapt, EqualColumnsFollowTheDifferenceEquation) {
  std::mt19937_64 rng(21);
  const int n = 3000;
  for (int ntaps : {1, 4, 40}) {
    const iirfilter_t direct_start = random_filter(rng, ntaps, 0.8);
    auto f = constant_columns(direct_start);
    for (int i = 0; i < kColumns; ++i) f->b[0][i] = 7.0;
    const std::vector<double> x = random_signal(rng, n);

    auto ref_record = constant_columns(direct_start);
    std::vector<double> y(n), y_ref(n), y_direct(n);
    reference_adapt(*ref_record, x.data(), y_ref.data(), n);
    ASSERT_EQ(0, mIIRfilterAdapt(f.get(), x.data(), y.data(), n));
    EXPECT_TRUE(same_bits(y.data(), y_ref.data(), n)) << "ntaps=" << ntaps;

    iirfilter_t direct = direct_start;
    mIIRfilter(&direct, x.data(), y_direct.data(), n);
    for (int i = 0; i < n; ++i) {
      ASSERT_NEAR(y_direct[i], y[i], 1e-12 * (1.0 + std::fabs(y_direct[i])))
          << "ntaps=" << ntaps << " i=" << i;
    }
    for (int m = 0; m + 1 < ntaps; ++m) {
      EXPECT_EQ(x[n - ntaps + 1 + m], f->histin[m]);
      EXPECT_EQ(y[n - ntaps + 1 + m], f->histout[m]);
    }
    for (int i = 0; i < kColumns; ++i) ASSERT_EQ(1.0, f->b[0][i]) << "place " << i;
  }
}

// A block of exactly N-1 samples uses the histories for every output and then
// becomes the whole input history.
TEST(filter_adapt, BlockOfHistoryLength) {
  std::mt19937_64 rng(22);
  const int N = 6;
  auto f = constant_columns(random_filter(rng, N, 1.1));
  auto ref_record = constant_columns(random_filter(rng, N, 1.1));
  std::memcpy(ref_record.get(), f.get(), sizeof *f);
  const std::vector<double> x = random_signal(rng, N - 1);
  std::vector<double> y(N - 1), y_ref(N - 1);
  reference_adapt(*ref_record, x.data(), y_ref.data(), N - 1);
  EXPECT_EQ(0, mIIRfilterAdapt(f.get(), x.data(), y.data(), N - 1));
  EXPECT_TRUE(same_bits(y.data(), y_ref.data(), N - 1));
  EXPECT_TRUE(same_bits(x.data(), f->histin, N - 1));
  EXPECT_TRUE(same_bits(y.data(), f->histout, N - 1));
}

TEST(filter_adapt, SingleTapScalesEachSample) {
  auto f = new_adapt();
  f->ntaps = 1;
  f->gain = 3.0;
  for (int i = 0; i < 4; ++i) f->a[0][i] = 0.1 * (i + 1);
  const double x[4] = {1.0, -2.0, 0.5, 7.0};
  double y[4];
  EXPECT_EQ(0, mIIRfilterAdapt(f.get(), x, y, 4));
  for (int i = 0; i < 4; ++i) EXPECT_EQ((3.0 * (0.1 * (i + 1))) * x[i], y[i]);
  EXPECT_EQ(0, mIIRfilterAdapt(f.get(), x, y, 0));
}

struct AdaptRefusal {
  const char *label;
  int ntaps;
  int ndata;
  const char *message;
};

std::ostream &operator<<(std::ostream &os, const AdaptRefusal &c) { return os << c.label; }

class AdaptRefusals : public ::testing::TestWithParam<AdaptRefusal> {};

const char kTapsMessage[] = "### mIIRfilterAdapt: ntaps must lie between 1 and 40.\n";
const char kCountMessage[] = "### mIIRfilterAdapt: ndata must lie between ntaps-1 and 16384.\n";

INSTANTIATE_TEST_SUITE_P(
    filter_adapt, AdaptRefusals,
    ::testing::Values(AdaptRefusal{"no_taps", 0, 10, kTapsMessage},
                      AdaptRefusal{"too_many_taps", 41, 50, kTapsMessage},
                      AdaptRefusal{"block_shorter_than_history", 5, 3, kCountMessage},
                      AdaptRefusal{"negative_block", 1, -1, kCountMessage},
                      AdaptRefusal{"block_beyond_columns", 3, kColumns + 1, kCountMessage}),
    [](const auto &info) { return std::string(info.param.label); });

// A refused call writes one line and touches neither record nor output.
TEST_P(AdaptRefusals, TouchNothing) {
  const AdaptRefusal c = GetParam();
  std::mt19937_64 rng(23);
  auto f = constant_columns(random_filter(rng, 4, 1.0));
  f->ntaps = c.ntaps;
  f->b[0][5] = 9.0;
  auto before = new_adapt();
  std::memcpy(before.get(), f.get(), sizeof *f);
  std::vector<double> x(kColumns + 1, 1.0), y(kColumns + 1, -4.0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(-1, mIIRfilterAdapt(f.get(), x.data(), y.data(), c.ndata));
  EXPECT_EQ(c.message, ::testing::internal::GetCapturedStderr());
  EXPECT_EQ(0, std::memcmp(f.get(), before.get(), sizeof *f));
  for (double v : y) ASSERT_EQ(-4.0, v);
}

}  // namespace
