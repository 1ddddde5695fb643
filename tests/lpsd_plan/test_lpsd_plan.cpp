// test_lpsd_plan.cpp: the C++ LPSD frequency plan. Properties of the plan for
// a table of series and options, the half main-lobe width against the first
// zero of each window's transform, every refusal (printed, handed over, or
// thrown by the C++ interface), and agreement with the plan that
// dunvel_lpsd_plan gives in Octave through dunvel_lpsd_analysis (run in
// octave-cli when the build found Octave).
#include "lpsd_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"
#include "plan_fields.h"
#include "taperkit.h"

namespace {

using dunvel::lpsd_plan;
using dunvel::lpsd_plan_options;
using dunvel::lpsd_plan_t;
using dunvel::lpsd_plan_max_fs;
using dunvel::lpsd_plan_max_jdes;
using dunvel::lpsd_plan_min_fs;

struct PlanCase {
  // The name also becomes the test's name suffix, so it must be unique in its table and use
  // letters, digits and underscores.
  const char *name;
  int64_t n_samples;
  double fs;
  lpsd_plan_options options;
};

// The plan's options with the fields given (window, psll, jdes, kdes, kmin,
// fmin, fmax), the rest at their defaults.
template <class... Fields>
lpsd_plan_options with(Fields... fields) {
  // The fields are positional, so an earlier one cannot be left out: to give fmax alone, fmin is
  // passed as 0, which asks for its default.
  return plan_fields<lpsd_plan_options>(fields...);
}

// The same table drives the property tests, the comparison with the C++ interface and the Octave
// agreement, so a case added here is covered by them all. The cases vary the window, the series
// length and the limits on averages and band.
const PlanCase kPlanCases[] = {
    {"defaults_2e22_at_10Hz", 1 << 22, 10, lpsd_plan_options()},
    {"defaults_short_series_at_0p1Hz", 1000, 0.1, lpsd_plan_options()},
    {"flattop_odd_length_at_1kHz", 100003, 1000, with("Flattop", 100, 500, 50, 3)},
    {"hanning_one_average", 65536, 0.1, with("hanning", 0, 800, 1, 1)},
    {"many_averages_few_frequencies", 50000, 256, with("Kaiser", 200, 300, 1000, 10)},
    {"two_frequencies_wanted", 1 << 18, 3.3, with("Kaiser", 25, 2, 100, 2)},
    {"band_given", 1 << 20, 10, with("Kaiser", 150, 200, 20, 2, 0.01, 1)},
    {"rectangular_ten_averages", 12345, 2, with("Rectangular", 0, 1000, 30, 10)},
    {"other_name_boxcar", 12345, 2, with("boxcar", 0, 1000, 30, 10)},
    {"nuttall4c_at_fs_over_2", 1 << 16, 1, with("NUTTALL4C", 0, 400, 100, 3, 0, 0.5)},
    {"hft248d_long", 3000000, 48000, with("HFT248D", 0, 1500, 200, 5)},
};

// GoogleTest finds this by argument-dependent lookup and prints the name on a failure, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const PlanCase &c, std::ostream *os) { *os << c.name; }

class PlanProperties : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanProperties, HoldForEveryFrequency) {
  const PlanCase &c = GetParam();
  lpsd_plan_t p;
  ASSERT_EQ(lpsd_plan(c.n_samples, c.fs, c.options, &p), 0);
  const size_t n = p.f.size();
  ASSERT_GT(n, 1u);
  // The sizes are asserted, not just expected, because the loop below indexes the five vectors
  // with one j.
  ASSERT_EQ(p.r.size(), n);
  ASSERT_EQ(p.m.size(), n);
  ASSERT_EQ(p.L.size(), n);
  ASSERT_EQ(p.K.size(), n);
  const double N = static_cast<double>(c.n_samples);
  // Zero stands for the default, so a band edge is compared only when the case gives one; it must
  // then come back unchanged, bit for bit.
  if (c.options.fmin != 0) { EXPECT_EQ(p.fmin, c.options.fmin); }
  if (c.options.fmax != 0) { EXPECT_EQ(p.fmax, c.options.fmax); }
  EXPECT_LE(p.fmax, c.fs / 2);
  EXPECT_EQ(p.f.front(), p.fmin);
  EXPECT_LE(p.f.back(), p.fmax);
  // One more step would leave the band.
  EXPECT_GT(p.f.back() + p.r.back(), p.fmax);
  for (size_t j = 0; j < n; ++j) {
    SCOPED_TRACE("frequency " + std::to_string(j) + " of " + std::to_string(n));
    if (j > 0) { EXPECT_GT(p.f[j], p.f[j - 1]); }
    // Consecutive frequencies lie one resolution apart: the bins tile the band.
    if (j + 1 < n) { EXPECT_NEAR(p.f[j + 1] - p.f[j], p.r[j], 1e-9 * p.f[j + 1]); }
    // Lengths and counts are kept as doubles but must be whole numbers.
    EXPECT_EQ(p.L[j], std::floor(p.L[j]));
    EXPECT_GE(p.L[j], 1);
    EXPECT_LE(p.L[j], N);
    // Each resolution is fs / L for a whole L, so the product returns fs up to the rounding of one
    // division and one multiplication.
    EXPECT_NEAR(p.r[j] * p.L[j], c.fs, 4e-16 * c.fs);
    // K counts segments laid end to end without overlap: a series of 1000 samples and a length of
    // 300 give floor(3.33) = 3.
    EXPECT_EQ(p.K[j], std::floor(N / p.L[j]));
    EXPECT_GE(p.K[j], c.options.kmin);
    EXPECT_NEAR(p.m[j] * p.r[j], p.f[j], 1e-12 * p.f[j]);
    // m is the frequency in bins. Keeping it at or above the half main-lobe width keeps the
    // window's main lobe around f clear of zero frequency; the factor allows for rounding in f /
    // r.
    EXPECT_GE(p.m[j], p.halfwidth * (1 - 1e-12));
  }
  // With the default fmax the main lobe of the last bin also ends at or below fs/2. A band edge
  // given by the caller carries no such promise.
  if (c.options.fmax == 0) { EXPECT_LE(p.f.back() + p.halfwidth * p.r.back(), c.fs / 2); }
}

// Where the logarithmic resolution rules (r1 above r_avg and r_min), the
// frequencies follow a geometric series of Jdes terms over [fmin, fmax].
TEST_P(PlanProperties, FrequencyCountFollowsJdesWhereAveragesAllow) {
  const PlanCase &c = GetParam();
  lpsd_plan_t p;
  ASSERT_EQ(lpsd_plan(c.n_samples, c.fs, c.options, &p), 0);
  const double N = static_cast<double>(c.n_samples);
  const double g = std::log(p.fmax / p.fmin);
  // q is the relative step r/f of a geometric series. For band_given, g = ln(100) = 4.605 and q =
  // exp(4.605 / 199) - 1 = 0.0234.
  const double q = std::exp(g / (c.options.jdes - 1)) - 1;
  const double r_floor = std::max(c.fs * c.options.kdes / N, c.fs * c.options.kmin / N);
  // Below f_log the resolution wanted for the averages is coarser than q * f and takes over. In
  // band_given the floor is 10 * 20 / 2^20 = 1.9e-4 Hz, which gives 0.0081 Hz; that is under fmin,
  // so f_log is 0.01 and the whole band is logarithmic.
  const double f_log = std::max(r_floor / q, p.fmin);
  // Only where the logarithmic part spans a factor of 3 at least and the
  // main lobe rule (r <= f/h) does not bind.
  if (!(p.fmax / f_log > 3 && q * p.halfwidth < 1)) GTEST_SKIP() << "no logarithmic part";
  size_t count = 0;
  for (double f : p.f) count += f >= f_log ? 1 : 0;
  const double expected = (c.options.jdes - 1) * std::log(p.fmax / f_log) / g;
  // For band_given the expected count is 199, with a tolerance of 0.02 * 199 + 2, about 6.
  // Rounding the segment lengths to whole samples shifts the steps a little, so an exact count
  // cannot be asked for.
  EXPECT_NEAR(static_cast<double>(count), expected, 0.02 * expected + 2);
  // The floor on the resolution can only widen steps, so the total stays near jdes or falls below
  // it.
  EXPECT_LE(static_cast<double>(p.f.size()), c.options.jdes * 1.02 + 2);
}

// The C++ interface's plan is the routine's, number for number.
TEST_P(PlanProperties, TheCppInterfaceGivesTheSamePlan) {
  const PlanCase &c = GetParam();
  lpsd_plan_t want;
  ASSERT_EQ(lpsd_plan(c.n_samples, c.fs, c.options, &want), 0);
  // Without an output pointer the call picks the overload that returns the plan by value and
  // reports failure by throwing. The comparisons below are exact.
  const lpsd_plan_t got = dunvel::lpsd_plan(c.n_samples, c.fs, c.options);
  EXPECT_EQ(want.f, got.f);
  EXPECT_EQ(want.r, got.r);
  EXPECT_EQ(want.m, got.m);
  EXPECT_EQ(want.L, got.L);
  EXPECT_EQ(want.K, got.K);
  EXPECT_EQ(want.fmin, got.fmin);
  EXPECT_EQ(want.fmax, got.fmax);
  EXPECT_EQ(want.halfwidth, got.halfwidth);
  EXPECT_EQ(want.window, got.window);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanProperties, ::testing::ValuesIn(kPlanCases),
                         [](const ::testing::TestParamInfo<PlanCase> &i) { return std::string(i.param.name); });

// ---- Half main-lobe width against the window's transform --------------------

// First zero of |W(nu)|, nu in bins, of the window sampled at 1024 points:
// the first local minimum below 1% of |W(0)| on a grid of 1/128 bin,
// refined on a grid of 1/8192 bin. Independent of the figures of merit.
double first_zero(const std::vector<double> &w) {
  const size_t n = w.size();
  // Evaluates the transform at a fractional bin, which an FFT of the same length would not give.
  // The phasor is advanced by one multiplication per sample, so sine and cosine are computed once
  // per nu rather than once per sample.
  auto magnitude = [&](double nu) {
    const double step = -2 * M_PI * nu / static_cast<double>(n);
    std::complex<double> sum = 0, rot = 1;
    const std::complex<double> turn(std::cos(step), std::sin(step));
    for (size_t k = 0; k < n; ++k) {
      sum += w[k] * rot;
      rot *= turn;
    }
    return std::abs(sum);
  };
  const double peak = magnitude(0);
  // The scan holds three neighbouring points. When the loop starts at i = 2, previous is at 0 and
  // current at 1/128, so current always lies one step behind nu.
  double previous = peak, current = magnitude(1.0 / 128);
  for (int i = 2; i < 128 * 20; ++i) {
    const double nu = i / 128.0;
    const double next = magnitude(nu);
    // The 1 % limit passes over shallow dips in the main lobe. A rectangular window has its first
    // zero at 1 bin: it is found at i = 129, when current is the value at 128/128.
    if (current < previous && current <= next && current < 1e-2 * peak) {
      double best = nu - 1.0 / 128, best_value = current;
      // The search covers both neighbours of the coarse minimum, since the true zero may lie on
      // either side of it. The step is a power of two, so adding it repeatedly does not drift.
      for (double x = nu - 2.0 / 128; x <= nu; x += 1.0 / 8192) {
        const double v = magnitude(x);
        if (v < best_value) best = x, best_value = v;
      }
      return best;
    }
    previous = current;
    current = next;
  }
  return -1;
}

struct LobeCase {
  std::string window;
  double psll;
};

void PrintTo(const LobeCase &c, std::ostream *os) { *os << c.window << ' ' << c.psll; }

class HalfWidth : public ::testing::TestWithParam<LobeCase> {};

TEST_P(HalfWidth, CoversTheFirstZeroOfTheTransform) {
  const LobeCase &c = GetParam();
  double halfwidth = 0;
  std::string name;
  ASSERT_EQ(dunvel::lpsd_halfwidth(c.window, c.psll, &halfwidth, &name), 0);
  taperkit t{};
  // Kaiser is asked for by its request constant; other names are looked up in the catalogue. The
  // lookup uses the name handed back by lpsd_halfwidth, so the window built is the one the width
  // belongs to.
  const int32_t type = name == "Kaiser" ? TAPERKIT_KAISER_REQUEST : getWinNum(name.c_str());
  const int32_t selected = set_window(&t.win_alpha, type, c.psll, t.name, &t.psll, &t.rov,
                                      &t.nenbw, &t.w3db, &t.flatness);
  t.nfft = 1024;
  t.win = nullptr;
  ASSERT_EQ(makewin(&t, 0, selected), 0);
  // The samples are copied so that the C array can be freed at once, before any later assertion
  // can leave the test early.
  const std::vector<double> w(t.win, t.win + t.nfft);
  std::free(t.win);
  const double zero = first_zero(w);
  ASSERT_GT(zero, 0);
  // The width may fall short by 2e-3 bin, several times the fine grid step of 1/8192 = 1.2e-4. For
  // a rectangular window, whose zero is at 1 bin, the accepted widths run from 0.998 to 2.4.
  EXPECT_GE(halfwidth, zero - 2e-3) << name;
  // and not wastefully wide
  EXPECT_LE(halfwidth, 2.4 * zero) << name;
}

std::vector<LobeCase> lobe_cases() {
  std::vector<LobeCase> cases;
  // The catalogue is listed at run time, so a window added to it is tested without a change here.
  // Its windows are passed a psll of 0, while Kaiser needs a real one and gets four.
  for (int32_t i = 0; i < getNwins(); ++i) cases.push_back({winName(i), 0});
  for (double psll : {25.0, 100.0, 150.0, 250.0}) cases.push_back({"Kaiser", psll});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Windows, HalfWidth, ::testing::ValuesIn(lobe_cases()),
                         [](const ::testing::TestParamInfo<LobeCase> &i) {
                           // Kaiser occurs four times, and GoogleTest refuses duplicate names, so
                           // its level is appended: Kaiser25, Kaiser100 and so on.
                           return i.param.window + (i.param.window == "Kaiser"
                                                        ? std::to_string(static_cast<int>(i.param.psll))
                                                        : std::string());
                         });

TEST(HalfWidth, FlattopNamesTheWindowItChose) {
  double halfwidth = 0;
  std::string name;
  // Flattop is a request rather than a window: the level of 150 dB decides which flat-top is used,
  // and the name of that window comes back in place of the one asked for.
  ASSERT_EQ(dunvel::lpsd_halfwidth("flattop", 150, &halfwidth, &name), 0);
  EXPECT_EQ(name, "HFT169D");
  EXPECT_DOUBLE_EQ(halfwidth, 2.2 * 4.7588);
}

// The C++ interface's form returns the width and throws what the routine
// would print, printing nothing itself.
TEST(HalfWidth, TheCppInterfaceThrowsInsteadOfPrinting) {
  std::string name;
  EXPECT_DOUBLE_EQ(dunvel::lpsd_halfwidth("FLATTOP", 150, &name), 2.2 * 4.7588);
  EXPECT_EQ(name, "HFT169D");
  double kaiser = 0;
  ASSERT_EQ(dunvel::lpsd_halfwidth("Kaiser", 150, &kaiser, nullptr), 0);
  EXPECT_EQ(kaiser, dunvel::lpsd_halfwidth("kaiser", 150));
  ::testing::internal::CaptureStderr();
  std::string what = "(nothing thrown)";
  try {
    dunvel::lpsd_halfwidth("Kaiser", 251, &name);
  } catch (const dunvel::error &e) {
    what = e.what();
  }
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  EXPECT_EQ("dunvel::lpsd_halfwidth: psll = 251: a Kaiser window takes a whole number of dB from 25 to 250",
            what);
  EXPECT_EQ(name, "HFT169D") << "the name changed on a failure";
}

// ---- Refusals ------------------------------------------------------------

struct Refusal {
  const char *name;
  int64_t n_samples;
  double fs;
  lpsd_plan_options options;
  // The complete line expected on stderr, with the prefix of the routine that refused and the
  // final newline.
  const char *message;
};

// Defined ahead of the table because objects in one source file are initialised in order, and a
// row of the table uses it.
const double kNaN = std::nan("");

// Window refusals carry the prefix of lpsd_halfwidth, which the plan calls, while the rest carry
// the plan's own. In series_too_short no single value is out of range; the plan fails because no
// frequency is left in the band.
const Refusal kRefusals[] = {
    {"no_samples", 0, 10, lpsd_plan_options(),
     "### lpsd_plan: n_samples = 0: the series needs at least one sample\n"},
    {"fs_zero", 1000, 0, lpsd_plan_options(),
     "### lpsd_plan: fs = 0: the sampling frequency must be finite and above 0\n"},
    {"fs_nan", 1000, kNaN, lpsd_plan_options(),
     "### lpsd_plan: fs = nan: the sampling frequency must be finite and above 0\n"},
    {"fs_huge", 4096, 1e308, lpsd_plan_options(),
     "### lpsd_plan: fs = 1e+308 is outside the range 1e-100 to 1e+100 that a plan can handle\n"},
    {"fs_subnormal", 4096, 4.9e-324, lpsd_plan_options(),
     "### lpsd_plan: fs = 4.94066e-324 is outside the range 1e-100 to 1e+100 that a plan can handle\n"},
    {"jdes_one", 1000, 10, with("Kaiser", 150, 1, 100, 2), "### lpsd_plan: jdes = 1: at least 2 frequencies\n"},
    {"jdes_above_the_largest", 4096, 10, with("Kaiser", 150, lpsd_plan_max_jdes + 1, 100, 2),
     "### lpsd_plan: jdes = 10000001 is above the largest number of frequencies, 10000000\n"},
    {"kdes_below_one", 1000, 10, with("Kaiser", 150, 100, 0.5, 2), "### lpsd_plan: kdes = 0.5: at least 1 average\n"},
    {"kmin_zero", 1000, 10, with("Kaiser", 150, 100, 10, 0), "### lpsd_plan: kmin = 0: at least 1 average\n"},
    {"kmin_above_n", 10, 10, with("Kaiser", 150, 100, 10, 11),
     "### lpsd_plan: n_samples = 10 is too short for kmin = 11 segments\n"},
    {"fmin_negative", 1000, 10, with("Kaiser", 150, 100, 10, 2, -1),
     "### lpsd_plan: fmin = -1: must be finite and above 0 (0 for the default)\n"},
    {"fmax_above_nyquist", 1000, 10, with("Kaiser", 150, 100, 10, 2, 0, 5.5),
     "### lpsd_plan: fmax = 5.5: must lie above 0 and at most at fs/2 = 5 (0 for the default)\n"},
    {"band_reversed", 100000, 10, with("Kaiser", 150, 100, 10, 2, 2, 1),
     "### lpsd_plan: fmin = 2 must lie below fmax = 1\n"},
    {"series_too_short", 20, 10, lpsd_plan_options(),
     "### lpsd_plan: n_samples = 20 is too short for this window and kmin = 2: no frequency is left\n"},
    {"unknown_window", 1000, 10, with("Blackman", 150, 100, 10, 2),
     "### lpsd_halfwidth: unknown window 'Blackman': use a catalogue name, Kaiser or Flattop\n"},
    {"kaiser_psll_low", 1000, 10, with("Kaiser", 20, 100, 10, 2),
     "### lpsd_halfwidth: psll = 20: a Kaiser window takes a whole number of dB from 25 to 250\n"},
    {"kaiser_psll_fraction", 1000, 10, with("Kaiser", 150.5, 100, 10, 2),
     "### lpsd_halfwidth: psll = 150.5: a Kaiser window takes a whole number of dB from 25 to 250\n"},
    {"flattop_psll_high", 1000, 10, with("Flattop", 249, 100, 10, 2),
     "### lpsd_halfwidth: psll = 249: a flat-top window takes a whole number of dB from 0 to 248\n"},
};

void PrintTo(const Refusal &c, std::ostream *os) { *os << c.name; }

// The largest jdes on a short series: the plan holds what the series allows
// (at most longest/2 + 1 frequencies) and reserves no more than that.
TEST(Plan, StorageIsBoundedByWhatThePlanCanHold) {
  lpsd_plan_t p;
  ASSERT_EQ(0, lpsd_plan(4096, 10, with("Kaiser", 150, lpsd_plan_max_jdes, 100, 2), &p));
  // With 4096 samples and kmin = 2 the longest segment is 2048, which allows 2048/2 + 1 = 1025
  // frequencies; the bound is 1026.
  const size_t bound = 4096 / 2 / 2 + 2;
  EXPECT_LE(p.f.size(), bound);
  // Capacity is checked as well as size: reserving for the ten million frequencies asked for would
  // take 80 MB per vector, even if few were filled.
  for (const std::vector<double> *v : {&p.f, &p.r, &p.m, &p.L, &p.K}) EXPECT_LE(v->capacity(), bound);
}

// The ends of the range of fs give a plan whose numbers are all finite.
TEST(Plan, EndsOfTheRangeOfFs) {
  for (double fs : {lpsd_plan_min_fs, lpsd_plan_max_fs}) {
    lpsd_plan_t p;
    ASSERT_EQ(0, lpsd_plan(4096, fs, lpsd_plan_options(), &p)) << fs;
    ASSERT_FALSE(p.f.empty());
    for (size_t j = 0; j < p.f.size(); ++j) {
      EXPECT_TRUE(std::isfinite(p.f[j]) && p.f[j] > 0 && std::isfinite(p.r[j]) && p.r[j] > 0) << fs;
      // The default kmin of 2 limits segments to half of the 4096 samples, whatever the sampling
      // frequency.
      EXPECT_TRUE(p.L[j] >= 1 && p.L[j] <= 2048 && std::isfinite(p.m[j])) << fs;
    }
  }
}

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, NameTheBadValueAndLeaveThePlan) {
  const Refusal &c = GetParam();
  lpsd_plan_t p;
  // A marker value: if it survives, along with the empty vectors, the refused call wrote nothing
  // into the plan.
  p.fmin = 123;
  ::testing::internal::CaptureStderr();
  const int result = lpsd_plan(c.n_samples, c.fs, c.options, &p);
  const std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(text, c.message);
  EXPECT_EQ(p.fmin, 123);
  EXPECT_TRUE(p.f.empty());
}

// Asked for the reason, the plan prints nothing and hands over the text of
// its line without the routine's name.
TEST_P(Refusals, GiveTheReasonInsteadOfPrinting) {
  const Refusal &c = GetParam();
  lpsd_plan_t p;
  std::string reason;
  ::testing::internal::CaptureStderr();
  const int result = lpsd_plan(c.n_samples, c.fs, c.options, &p, &reason);
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  EXPECT_EQ(result, -1);
  const std::string line = c.message;
  // The first colon and space end the routine's name; later ones belong to the reason. The -1 in
  // the length drops the newline, so "### lpsd_plan: jdes = 1: at least 2 frequencies" leaves
  // "jdes = 1: at least 2 frequencies".
  const size_t text_start = line.find(": ") + 2;
  EXPECT_EQ(line.substr(text_start, line.size() - text_start - 1), reason);
}

// Through the C++ interface each refusal is a dunvel::error: the reason
// after the plan's name, and nothing printed.
TEST_P(Refusals, AreThrownByTheCppInterface) {
  const Refusal &c = GetParam();
  std::string what = "(nothing thrown)", octave;
  ::testing::internal::CaptureStderr();
  try {
    dunvel::lpsd_plan(c.n_samples, c.fs, c.options);
  } catch (const dunvel::error &e) {
    what = e.what();
    octave = e.text(dunvel::surface::octave);
  }
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  // The library's line without its end, under each surface's name.
  const std::string line = c.message;
  const size_t text_start = line.find(": ") + 2;
  const std::string reason = line.substr(text_start, line.size() - text_start - 1);
  EXPECT_EQ("dunvel::lpsd_plan: " + reason, what);
  EXPECT_EQ("### lpsd_plan: " + reason, octave);
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal> &i) { return std::string(i.param.name); });

// A series above 2^31 samples with Kmin = 1: no segment is longer than the
// longest window (2^31 - 1 samples), and the counts follow from the lengths.
TEST(LongSeries, SegmentsStayWithinTheLongestWindow) {
  // The count does not fit in 32 bits, so any narrowing to int on the way would show up here.
  const int64_t n = 3000000000;
  lpsd_plan_t p;
  ASSERT_EQ(0, lpsd_plan(n, 1.0, with("Kaiser", 150, 50, 1, 1), &p));
  ASSERT_FALSE(p.L.empty());
  EXPECT_EQ(2147483647.0, p.L.front());
  // Kmin = 1 would allow a segment as long as the whole series, but the cap holds it to 2^31 - 1
  // samples, and floor(3e9 / 2147483647) = floor(1.397) = 1.
  EXPECT_EQ(1.0, p.K.front());
  for (size_t j = 0; j < p.L.size(); ++j) {
    ASSERT_LE(p.L[j], 2147483647.0) << j;
    ASSERT_EQ(std::floor(3e9 / p.L[j]), p.K[j]) << j;
  }
  // The default lowest frequency belongs to that longest segment.
  EXPECT_EQ(p.halfwidth * 1.0 / 2147483647.0, p.fmin);
}

// ---- The same plan in Octave ------------------------------------------------

#ifdef LPSD_OCTAVE_CLI
std::string octave_call(const PlanCase &c) {
  std::ostringstream s;
  // Seventeen significant digits carry a double through text and back unchanged. With fewer,
  // Octave would plan for a slightly different fs or band, and the exact comparison would fail.
  s.precision(17);
  const lpsd_plan_options &o = c.options;
  s << "p = dunvel_lpsd_plan(" << c.n_samples << ", " << c.fs << ", 'Window', '" << o.window
    << "', 'PSLL', " << o.psll << ", 'Jdes', " << o.jdes << ", 'Kdes', " << o.kdes
    << ", 'Kmin', " << o.kmin;
  // A zero band edge is left out, so that Octave works out its own default and the two defaults
  // are compared as well.
  if (o.fmin != 0) s << ", 'fmin', " << o.fmin;
  if (o.fmax != 0) s << ", 'fmax', " << o.fmax;
  s << ");\n";
  s << "fprintf('plan %d %.17g %.17g %.17g\\n', numel(p.f), p.fmin, p.fmax, p.halfwidth);\n";
  // fprintf in Octave walks a matrix column by column, so the transpose is what puts the five
  // values of one frequency on a line. The doubled backslash leaves the \n for Octave to
  // interpret.
  s << "fprintf('%.17g %.17g %.17g %.17g %.17g\\n', [p.f p.r p.m p.L p.K]');\n";
  return s.str();
}

TEST(Octave, MakesTheSamePlanNumberForNumber) {
  const std::string script = ::testing::TempDir() + "lpsd_plan_agreement.m";
  {
    // The stream lives in its own block so that the script is flushed and closed before Octave
    // opens it.
    std::ofstream out(script);
    out << "addpath('" << LPSD_OCTAVE_PLUGINS << "'); addpath('" << LPSD_OCTAVE_CODE << "');\n";
    for (const PlanCase &c : kPlanCases) out << octave_call(c);
  }
  const std::string command = std::string(LPSD_OCTAVE_CLI) +
                              " --no-gui --norc --no-history --quiet '" + script + "' 2>/dev/null";
  FILE *pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buffer[4096];
  while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
  pclose(pipe);

  std::istringstream in(text);
  // The plans are read back in the order in which the script wrote them, so both loops must walk
  // the same table.
  for (const PlanCase &c : kPlanCases) {
    SCOPED_TRACE(c.name);
    lpsd_plan_t p;
    ASSERT_EQ(lpsd_plan(c.n_samples, c.fs, c.options, &p), 0);
    std::string word;
    size_t n = 0;
    double fmin = 0, fmax = 0, halfwidth = 0;
    // If Octave stopped early, the extraction fails here and the start of its output is shown,
    // which is the main clue since stderr is discarded.
    ASSERT_TRUE(in >> word >> n >> fmin >> fmax >> halfwidth) << "Octave printed:\n" << text.substr(0, 2000);
    ASSERT_EQ(word, "plan");
    ASSERT_EQ(n, p.f.size());
    EXPECT_EQ(fmin, p.fmin);
    EXPECT_EQ(fmax, p.fmax);
    EXPECT_EQ(halfwidth, p.halfwidth);
    for (size_t j = 0; j < n; ++j) {
      double f, r, m, L, K;
      ASSERT_TRUE(in >> f >> r >> m >> L >> K);
      // ASSERT stops at the first number that differs; with EXPECT a single deviation could fill
      // the log with thousands of lines.
      ASSERT_EQ(f, p.f[j]) << "frequency " << j;
      ASSERT_EQ(r, p.r[j]) << "frequency " << j;
      ASSERT_EQ(m, p.m[j]) << "frequency " << j;
      ASSERT_EQ(L, p.L[j]) << "frequency " << j;
      ASSERT_EQ(K, p.K[j]) << "frequency " << j;
    }
  }
}
#else
// The test keeps its name in a build without Octave, so it appears as skipped rather than
// vanishing from the list.
TEST(Octave, MakesTheSamePlanNumberForNumber) { GTEST_SKIP() << "the build found no Octave"; }
#endif

}  // namespace
