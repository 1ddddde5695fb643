// The LPSD engine through its C interface: lpsd_run, with the library's own
// scratch, gives the bits of lpsd_compute on the caller's tables for any
// number of threads; every refusal leaves the results untouched; the
// cancellation callback is called on the calling thread only, stops the
// call with LPSD_INTERRUPTED, and changes nothing while it answers 0.
#include "lpsd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "gaussian_noise.h"
#include "taperkit.h"

namespace {

struct Plan {
  std::vector<double> m, L;
};

// Long and short frequencies, a length with a half, whole and broken bins.
Plan plan_for(int64_t nx) {
  Plan p;
  for (double L : {static_cast<double>(nx), nx / 2 + 1.0, 20000.0, 16385.0, 4096.5, 1000.0, 17.0,
                   2.0})
    p.L.push_back(L);
  for (size_t j = 0; j < p.L.size(); ++j) p.m.push_back(j == 3 ? 0.0 : 1.5 + 0.7 * j);
  return p;
}

struct Result {
  std::vector<double> enbw, P, Pxx;
  int32_t status = 99;
  explicit Result(size_t nf) : enbw(nf, -1), P(nf, -1), Pxx(nf, -1) {}
};

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

Result run(const std::vector<double> &x, const Plan &p, int32_t type, double psll,
           int32_t threads, lpsd_cancel_fn cancel = nullptr, void *user = nullptr) {
  Result r(p.L.size());
  r.status = lpsd_run(r.enbw.data(), r.P.data(), r.Pxx.data(), x.data(),
                      static_cast<int64_t>(x.size()), p.m.data(), p.L.data(),
                      static_cast<int64_t>(p.L.size()), 3.5, type, psll, threads, cancel, user);
  return r;
}

struct WindowCase {
  const char *name;
  int32_t type;
  double psll;
};

class OwnScratch : public ::testing::TestWithParam<WindowCase> {};
INSTANTIATE_TEST_SUITE_P(Engine, OwnScratch,
                         ::testing::Values(WindowCase{"Hanning", 3, 0},
                                           WindowCase{"Kaiser_170", TAPERKIT_KAISER_REQUEST, 170},
                                           WindowCase{"Flattop_100", TAPERKIT_FLATTOP_REQUEST, 100}),
                         [](const auto &info) { return std::string(info.param.name); });

// The scratch the library sizes for itself holds the same layout as the
// caller's tables of nx doubles: the same bits, whatever the threads.
TEST_P(OwnScratch, SameBitsAsTheCallersTables) {
  const int64_t nx = 50000;
  const std::vector<double> x = gaussian_noise(nx, 1);
  const Plan p = plan_for(nx);
  taperkit w;
  int32_t win_no = 0;
  ASSERT_EQ(LPSD_OK, lpsd_select_window(GetParam().type, GetParam().psll, &w, &win_no));
  Result given(p.L.size());
  std::vector<double> a(nx), b(nx);
  given.status = lpsd_compute(given.enbw.data(), given.P.data(), given.Pxx.data(), x.data(),
                              p.m.data(), p.L.data(), 3.5, nx, static_cast<int64_t>(p.L.size()),
                              &w, win_no, a.data(), b.data(), 1, 0);
  ASSERT_EQ(LPSD_OK, given.status);
  for (int32_t threads : {0, 1, 2, 5, 64}) {
    const Result own = run(x, p, GetParam().type, GetParam().psll, threads);
    ASSERT_EQ(LPSD_OK, own.status) << threads;
    EXPECT_TRUE(same_bits(given.P, own.P)) << threads << " threads";
    EXPECT_TRUE(same_bits(given.Pxx, own.Pxx)) << threads << " threads";
    EXPECT_TRUE(same_bits(given.enbw, own.enbw)) << threads << " threads";
  }
}

// A cosine of amplitude 2 on bin 8 of a rectangular window of 256 samples:
// P = a^2/2, enbw = fs/L, Pxx = P/enbw.
TEST(Engine, CosineOnAWholeBin) {
  const int64_t nx = 256 * 10;
  std::vector<double> x(nx);
  for (int64_t i = 0; i < nx; ++i) x[i] = 2.0 * std::cos(6.283185307179586 * 8 * i / 256.0);
  const Plan p{{8.0}, {256.0}};
  const Result r = run(x, p, getWinNum("Rectangular"), 0, 1);
  ASSERT_EQ(LPSD_OK, r.status);
  EXPECT_NEAR(2.0, r.P[0], 1e-12);
  EXPECT_NEAR(3.5 / 256, r.enbw[0], 1e-15);
  EXPECT_NEAR(2.0 / (3.5 / 256), r.Pxx[0], 1e-9);
}

// No frequencies: nothing is read of the plan, nothing written.
TEST(Engine, NoFrequencies) {
  const std::vector<double> x = gaussian_noise(100, 2);
  EXPECT_EQ(LPSD_OK, lpsd_run(nullptr, nullptr, nullptr, x.data(), 100, nullptr, nullptr, 0, 1.0,
                              3, 0, 0, nullptr, nullptr));
}

struct RefusalCase {
  const char *name;
  int64_t nx;    // of a series of 100 samples
  double L1;     // the second segment length
  double m1;     // the second bin number
  int64_t nf;    // of a plan of 2
  int32_t threads;
  bool null_x;
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class Refused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refused, BadArgumentAndNothingWritten) {
  const RefusalCase &c = GetParam();
  const std::vector<double> x = gaussian_noise(100, 3);
  const std::vector<double> m = {2.0, c.m1}, L = {10.0, c.L1};
  Result r(2);
  r.status = lpsd_run(r.enbw.data(), r.P.data(), r.Pxx.data(), c.null_x ? nullptr : x.data(),
                      c.nx, m.data(), L.data(), c.nf, 1.0, 3, 0, c.threads, nullptr, nullptr);
  EXPECT_EQ(LPSD_BAD_ARGUMENT, r.status);
  EXPECT_TRUE(same_bits(std::vector<double>(2, -1), r.P));
  EXPECT_TRUE(same_bits(std::vector<double>(2, -1), r.Pxx));
  EXPECT_TRUE(same_bits(std::vector<double>(2, -1), r.enbw));
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
INSTANTIATE_TEST_SUITE_P(
    Engine, Refused,
    ::testing::Values(RefusalCase{"no_samples", 0, 10, 2, 2, 0, false},
                      RefusalCase{"negative_nx", -5, 10, 2, 2, 0, false},
                      RefusalCase{"negative_nf", 100, 10, 2, -1, 0, false},
                      RefusalCase{"negative_threads", 100, 10, 2, 2, -1, false},
                      RefusalCase{"null_series", 100, 10, 2, 2, 0, true},
                      RefusalCase{"length_rounds_to_zero", 100, 0.49, 2, 2, 0, false},
                      RefusalCase{"length_above_nx", 100, 100.5, 2, 2, 0, false},
                      RefusalCase{"length_nan", 100, kNaN, 2, 2, 0, false},
                      RefusalCase{"bin_nan", 100, 10, kNaN, 2, 0, false},
                      RefusalCase{"bin_infinite", 100, 10, std::numeric_limits<double>::infinity(),
                                  2, 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Engine, RefusedWindowRequest) {
  const std::vector<double> x = gaussian_noise(100, 4);
  const Plan p{{2.0}, {10.0}};
  ::testing::internal::CaptureStderr();
  const Result kaiser = run(x, p, TAPERKIT_KAISER_REQUEST, 20, 1);
  const Result number = run(x, p, 31, 0, 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(LPSD_WINDOW_REFUSED, kaiser.status);
  EXPECT_EQ(LPSD_WINDOW_REFUSED, number.status);
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(-1, kaiser.P[0]);
}

// ---- Cancellation ------------------------------------------------------------

struct Watch {
  std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> calls{0};
  std::atomic<int> foreign_calls{0};
  int stop_at = 0;  // the call that answers nonzero; 0: never
};

int ask(void *user) {
  Watch *w = static_cast<Watch *>(user);
  if (std::this_thread::get_id() != w->caller) ++w->foreign_calls;
  const int n = ++w->calls;
  return w->stop_at != 0 && n >= w->stop_at;
}

// Segment lengths from kLongNx/2 down to about 1/6000 of that, n_frequencies
// of them. 2000 frequencies are work enough that no thread count finishes
// before the third question, 20 ms apart.
const int64_t kLongNx = 1 << 20;
Plan long_plan(int n_frequencies) {
  Plan p;
  for (int j = 0; j < n_frequencies; ++j) {
    p.L.push_back(kLongNx / 2.0 * std::pow(0.93, j * 120.0 / n_frequencies));
    p.m.push_back(3.0 + j * 120.0 / n_frequencies);
  }
  return p;
}

class Cancel : public ::testing::TestWithParam<int32_t> {};
INSTANTIATE_TEST_SUITE_P(Engine, Cancel, ::testing::Values(1, 2, 7));

TEST_P(Cancel, StopsWhenAskedFromTheCallingThread) {
  const std::vector<double> x = gaussian_noise(kLongNx, 5);
  Watch w;
  w.stop_at = 1;
  const Result r = run(x, long_plan(2000), 3, 0, GetParam(), ask, &w);
  EXPECT_EQ(LPSD_INTERRUPTED, r.status);
  EXPECT_EQ(1, w.calls.load());
  EXPECT_EQ(0, w.foreign_calls.load());
}

TEST_P(Cancel, LaterAnswerStopsToo) {
  const std::vector<double> x = gaussian_noise(kLongNx, 6);
  Watch w;
  w.stop_at = 3;
  const Result r = run(x, long_plan(2000), TAPERKIT_KAISER_REQUEST, 200, GetParam(), ask, &w);
  EXPECT_EQ(LPSD_INTERRUPTED, r.status);
  EXPECT_EQ(3, w.calls.load());
  EXPECT_EQ(0, w.foreign_calls.load());
}

// A callback that never asks to stop is called while the work goes on and
// changes no bit of the results.
TEST_P(Cancel, NeverAskingChangesNothing) {
  const std::vector<double> x = gaussian_noise(kLongNx / 4, 7);
  Plan p = long_plan(120);
  for (double &L : p.L) L /= 4;
  Watch w;
  const Result with = run(x, p, 30, 0, GetParam(), ask, &w);
  const Result without = run(x, p, 30, 0, GetParam());
  ASSERT_EQ(LPSD_OK, with.status);
  ASSERT_EQ(LPSD_OK, without.status);
  EXPECT_GE(w.calls.load(), 1);
  EXPECT_EQ(0, w.foreign_calls.load());
  EXPECT_TRUE(same_bits(without.P, with.P));
  EXPECT_TRUE(same_bits(without.Pxx, with.Pxx));
  EXPECT_TRUE(same_bits(without.enbw, with.enbw));
}

}  // namespace
