// Transfer functions and second-order sections in the usual order, and
// zero phase as scipy.signal.filtfilt and sosfiltfilt do it: steady states,
// blocks that continue each other bit for bit, both ends of a record right,
// and every refusal in the C++ interface's words. (The Python suite holds
// the filters to SciPy's outputs on a table of designs.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"
#include "gaussian_noise.h"

namespace {

const double kPi = 3.141592653589793;

// scipy.signal.butter(8, 0.125, output="sos"): four sections with poles
// close to the unit circle.
const std::vector<double> kButter8 = {
    8.881993221155296e-07, 1.7763986442310592e-06, 8.881993221155296e-07, 1.0, -1.3435020629061747, 0.45419615396638463,
    1.0, 2.0, 1.0, 1.0, -1.4017399331200422, 0.5172323704475157,
    1.0, 2.0, 1.0, 1.0, -1.5237898734101736, 0.6493382738637062,
    1.0, 2.0, 1.0, 1.0, -1.7193929141691948, 0.8610574795347461};
// A second-order resonator as (b, a), in the usual order, a[0] not 1.
const std::vector<double> kB = {0.02, 0.04, 0.02}, kA = {2.0, -3.0, 1.3};

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The record through filter in blocks of the given sizes, one after another.
template <typename Filter>
std::vector<double> in_blocks(Filter filter, const std::vector<double> &x,
                              const std::vector<size_t> &sizes) {
  std::vector<double> y;
  size_t first = 0;
  for (size_t size : sizes) {
    const std::vector<double> block(x.begin() + first, x.begin() + first + size);
    const std::vector<double> out = filter.process(block);
    y.insert(y.end(), out.begin(), out.end());
    first += size;
  }
  return y;
}

TEST(ZeroPhase, BlocksContinueEachOtherBitForBit) {
  const std::vector<double> x = gaussian_noise(5000, 7);
  const std::vector<size_t> sizes = {1, 0, 999, 2, 3000, 998};
  const dunvel::sos_filter sections(kButter8);
  EXPECT_TRUE(same_bits(in_blocks(sections, x, {5000}), in_blocks(sections, x, sizes)));
  const dunvel::ba_filter ba(kB, kA);
  EXPECT_TRUE(same_bits(in_blocks(ba, x, {5000}), in_blocks(ba, x, sizes)));
}

TEST(ZeroPhase, AFilterInItsSteadyStateStaysThere) {
  // H(1) of the resonator: sum(b) / sum(a).
  dunvel::ba_filter ba(kB, kA);
  EXPECT_EQ((std::vector<double>{0.01, 0.02, 0.01}), ba.b());
  EXPECT_EQ((std::vector<double>{1.0, -1.5, 0.65}), ba.a());
  ba.set_steady_state(2.5);
  const std::vector<double> state = ba.state();
  for (double y : ba.process(std::vector<double>(50, 2.5))) EXPECT_NEAR(2.5 * 0.08 / 0.3, y, 1e-14);
  for (size_t i = 0; i < state.size(); ++i) EXPECT_NEAR(state[i], ba.state()[i], 1e-14);
  // The low-pass sections pass a constant unchanged.
  dunvel::sos_filter sections(kButter8);
  sections.set_steady_state(-4.0);
  for (double y : sections.process(std::vector<double>(50, -4.0))) EXPECT_NEAR(-4.0, y, 1e-12);
}

// The case where two passes that start from each other's histories fail:
// a low-pass of poles near the unit circle, both ends of a short record.
TEST(ZeroPhase, BothEndsOfARecordThroughSectionsAreRight) {
  const size_t n = 2001;
  std::vector<double> x(n), slow(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / (n - 1);
    slow[i] = std::sin(2 * kPi * 5 * t);
    x[i] = slow[i] + std::sin(2 * kPi * 250 * t);
  }
  const std::vector<double> y = dunvel::filtfilt(dunvel::sos_filter(kButter8), x);
  double worst = 0;
  for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(y[i] - slow[i]));
  EXPECT_LT(worst, 0.02);  // SciPy's sosfiltfilt: 0.0142
  // The extension does not move a constant, whatever its kind.
  for (const char *padtype : {"odd", "even", "constant"}) {
    dunvel::zero_phase_options o;
    o.padtype = padtype;
    for (double v : dunvel::filtfilt(dunvel::sos_filter(kButter8), std::vector<double>(200, 3.0), o))
      EXPECT_NEAR(3.0, v, 1e-12) << padtype;
  }
}

TEST(ZeroPhase, TheInputMayBeTheOutput) {
  const std::vector<double> x = gaussian_noise(700, 2);
  const dunvel::ba_filter ba(kB, kA);
  std::vector<double> y = x;
  dunvel::filtfilt(ba, y.data(), y.data(), static_cast<int64_t>(y.size()));
  EXPECT_TRUE(same_bits(dunvel::filtfilt(ba, x), y));
}

struct Refusal {
  const char *label;
  std::function<void()> call;
  const char *message;
};
void PrintTo(const Refusal &r, std::ostream *os) { *os << r.label; }

class ZeroPhaseRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(ZeroPhaseRefused, ThrowsItsMessage) {
  std::string what = "(nothing thrown)", python;
  try {
    GetParam().call();
  } catch (const dunvel::error &e) {
    what = e.what();
    python = e.text(dunvel::surface::python);
  }
  EXPECT_EQ(GetParam().message, what);
  // Other surfaces say it without the C++ routine's name.
  EXPECT_EQ(what.substr(what.find(": ") + 2), python);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, ZeroPhaseRefused,
    ::testing::Values(
        Refusal{"unstable_denominator", [] { dunvel::ba_filter({1.0}, {1.0, -1.5}); },
                "dunvel::ba_filter: the denominator a has a root on or outside the unit circle: "
                "the filter is not stable"},
        Refusal{"leading_zero", [] { dunvel::ba_filter({1.0}, {0.0, 1.0}); },
                "dunvel::ba_filter: a[0] must not be 0"},
        Refusal{"no_numerator", [] { dunvel::ba_filter({}, {1.0}); },
                "dunvel::ba_filter: b and a must hold at least one coefficient each"},
        Refusal{"not_finite", [] { dunvel::ba_filter({NAN}, {1.0}); },
                "dunvel::ba_filter: b and a must hold finite numbers only"},
        Refusal{"order_66", [] { dunvel::ba_filter(std::vector<double>(67, 0.1), {1.0}); },
                "dunvel::ba_filter: the order 66 is above the largest, 64: use sos_filter"},
        Refusal{"unstable_section",
                [] {
                  std::vector<double> sos = kButter8;
                  sos[6 * 2 + 5] = 1.0;  // a2 = 1: poles on the unit circle
                  dunvel::sos_filter s(sos);
                },
                "dunvel::sos_filter: section 2 has a pole on or outside the unit circle: it is "
                "not stable"},
        Refusal{"rows_of_five", [] { dunvel::sos_filter({1, 0, 0, 1, 0}); },
                "dunvel::sos_filter: sos must hold 6 values a section (b0 b1 b2 a0 a1 a2), not 5"},
        Refusal{"section_a0_zero", [] { dunvel::sos_filter({1, 0, 0, 0, 0.5, 0}); },
                "dunvel::sos_filter: section 0 has a0 = 0: a0 must not be 0"},
        Refusal{"record_too_short",
                [] { dunvel::filtfilt(dunvel::sos_filter(kButter8), std::vector<double>(27, 1.0)); },
                "dunvel::filtfilt: the record of 27 samples must be longer than the padding of 27"},
        Refusal{"unknown_padtype",
                [] {
                  dunvel::zero_phase_options o;
                  o.padtype = "mirror";
                  dunvel::filtfilt(dunvel::ba_filter(kB, kA), std::vector<double>(100, 1.0), o);
                },
                "dunvel::filtfilt: padtype must be 'odd', 'even', 'constant' or 'none', not "
                "'mirror'"},
        Refusal{"bad_state",
                [] {
                  dunvel::ba_filter f(kB, kA);
                  f.set_state({1.0});
                },
                "dunvel::ba_filter::set_state: the state holds 2 values, not 1"},
        Refusal{"negative_count",
                [] {
                  dunvel::sos_filter f(kButter8);
                  double v = 0;
                  f.process(&v, &v, -1);
                },
                "dunvel::sos_filter::process: n must be 0 or more, not -1"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(ZeroPhase, AnUnstableFilterIsTakenWhenAllowed) {
  dunvel::ba_filter integrator({1.0}, {1.0, -1.0}, true);
  EXPECT_EQ((std::vector<double>{1, 2, 3}), integrator.process({1, 1, 1}));
  // An integrator has no steady state.
  EXPECT_THROW(integrator.set_steady_state(1.0), dunvel::error);
}

}  // namespace
