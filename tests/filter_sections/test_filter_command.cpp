// dunvel_filter through the embedded host: each form's results against the
// C++ interface's sos_filter, ba_filter and filtfilt called directly on the
// same samples, bit for bit, in the shape of x; the state in and out in the
// host's layout (K-by-2 for sections, a column for (b, a)) and blocks that
// continue each other; every refusal (the command's own argument checks and
// the filters' refusals in the caller's words) with its text and identifier
// compared exactly, arguments untouched and nothing left; each host array
// creation made to fail.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "double_bits.h"
#include "dunvel/dunvel.hpp"
#include "mexhost.h"

namespace {

using mexhost::Array;
using mexhost::CallResult;
using mexhost::Injection;
using Args = std::vector<Array>;

// Passed to mexhost::plugin_path in call(), so the tests here that run the command load the same
// plugin.
const char *const kCommand = "dunvel_filter";
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Three sections of a band-pass (rows b0 b1 b2 a0 a1 a2, a0 not 1 in the
// second so that the division by it is seen), and a gain.
const std::vector<double> kSosRows = {1, 2, 1, 1, -1.1430, 0.4128,
                                      2, 0, -2, 2, -1.6, 0.82,
                                      1, -2, 1, 1, -1.2, 0.6};
// Both sides of a comparison use this same double: filter_args sends it to the command and the
// tests hand it to dunvel::sos_filter, so no rounding can come between them.
const double kGain = 0.0675;
// A 4th-order (b, a).
const std::vector<double> kB = {0.0048, 0.0193, 0.0289, 0.0193, 0.0048};
// Five coefficients like kB, so the order is 4 and a state for this filter has 4 values. The
// record_empty row below relies on this length too: its expected default padding of 15 is 3 * 5.
const std::vector<double> kA = {1, -2.3695, 2.3140, -1.0547, 0.1874};

// A slow sine, a fast cosine and an offset of 2. The offset keeps the record away from zero, from
// x[0] = 2.3 onwards, so the starting state and the padding at the ends have a real effect on the
// output.
std::vector<double> samples(size_t n) {
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = std::sin(0.05 * i) + 0.3 * std::cos(1.9 * i) + 2.0;
  return x;
}

// The sections as the host holds them: K-by-6, column-major.
Array sos_matrix(const std::vector<double> &rows = kSosRows) {
  // The number of rows must be a multiple of 6. The 18 values of kSosRows give k = 3; a remainder
  // would be dropped here without an error.
  const size_t k = rows.size() / 6;
  std::vector<double> column_major(rows.size());
  // Value c of section s moves from 6 * s + c to s + c * k. With three sections, a0 of the second
  // (s = 1, c = 3) goes from index 9 to index 10.
  for (size_t s = 0; s < k; ++s)
    for (size_t c = 0; c < 6; ++c) column_major[s + c * k] = rows[6 * s + c];
  return mexhost::dbl(k, 6, column_major);
}

// A 1-by-1 array of class logical, as the host represents true and false; mexhost::scalar gives a
// double instead.
Array yes_no(bool v) {
  Array a = mexhost::logical(1, 1);
  mxGetLogicals(a.get())[0] = v;
  return a;
}

// The form, the caller and the filter: the sections and gain, or b and a.
Args filter_args(const char *form, const char *caller, bool sections) {
  // These four arguments open the call in all four forms, at indices 0 to 3: form, caller, then
  // sos and g, or b and a. The refusal rows below replace arguments by these indices, so the order
  // must not change without them.
  Args a;
  a.push_back(mexhost::str(form));
  a.push_back(mexhost::str(caller));
  if (sections) {
    a.push_back(sos_matrix());
    a.push_back(mexhost::scalar(kGain));
  } else {
    a.push_back(mexhost::row(kB));
    a.push_back(mexhost::row(kA));
  }
  return a;
}

// Completes the seven arguments of a block call: x at index 4, zi at 5 and allow_unstable at 6.
// The two arrays are taken over from the caller, who must not use them afterwards.
Args block_args(const char *form, Array x, Array zi) {
  // Any form but exactly "sos" gets b and a. The caller's name is the same for both forms, so the
  // refusals of a (b, a) block also begin with "dunvel_sosblock: ".
  Args a = filter_args(form, "dunvel_sosblock", std::string(form) == "sos");
  a.push_back(std::move(x));
  a.push_back(std::move(zi));
  a.push_back(yes_no(false));
  return a;
}

// Completes the eight arguments of a zero-phase call: x at index 4, padtype at 5, padlen at 6 and
// allow_unstable at 7. A padlen of -1 asks for the default padding.
Args zero_phase_args(const char *form, Array x, const std::string &padtype = "odd",
                     double padlen = -1) {
  Args a = filter_args(form, "dunvel_sosfiltfilt", std::string(form) == "sos-zerophase");
  a.push_back(std::move(x));
  a.push_back(mexhost::str(padtype));
  a.push_back(mexhost::scalar(padlen));
  // allow_unstable is a double 0 here but a logical in block_args, so successful calls cover both
  // ways of saying false.
  a.push_back(mexhost::scalar(0));
  return a;
}

// The default of two results suits the block forms. A zero-phase call has to pass nlhs = 1, since
// asking it for two results is refused with the usage text. The default injection makes nothing
// fail.
CallResult call(const Args &args, int nlhs = 2, const Injection &inject = Injection()) {
  // Borrowed pointers: args keeps ownership and must outlive the call. This is also what lets the
  // refusal test look at the same arrays again afterwards.
  std::vector<const mxArray *> raw;
  for (const Array &a : args) raw.push_back(a.get());
  return mexhost::loaded_plugin(mexhost::plugin_path(kCommand)).call(nlhs, raw, inject);
}

// Holds for successful and refused calls alike: nothing printed, no warning, no misuse of the
// host, and no block or array that the host had to take back from the command at the end.
void expect_clean(const CallResult &r) {
  EXPECT_EQ("", r.console);
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_TRUE(r.host_faults.empty());
  EXPECT_EQ(0, r.reclaimed_blocks);
  EXPECT_EQ(0, r.reclaimed_arrays);
}

// Other values depend on this length: the block edges end at it, and the padding of 699 among the
// zero-phase cases is the longest that a record of 700 samples allows.
const size_t kN = 700;

// ---- Results --------------------------------------------------------------------

TEST(FilterCommand, SectionsFromAStateAreTheCppFilterBitForBit) {
  const std::vector<double> x = samples(kN);
  // The state as K-by-2 (row k: section k), column-major.
  const std::vector<double> zi_host = {0.1, -0.2, 0.3, 0.4, 0.5, -0.6};
  // x goes in as a row, so y must come back as 1-by-700; the (b, a) test below does the same with
  // a column.
  const CallResult r = call(block_args("sos", mexhost::row(x), mexhost::dbl(3, 2, zi_host)));
  ASSERT_FALSE(r.failed) << r.error;
  expect_clean(r);
  dunvel::sos_filter filter(kSosRows, kGain);
  // The C++ filter keeps its state section by section, the host column by column. Row 1 of zi_host
  // is (0.1, 0.4), row 2 is (-0.2, 0.5) and row 3 is (0.3, -0.6), which gives this order.
  filter.set_state({0.1, 0.4, -0.2, 0.5, 0.3, -0.6});
  const std::vector<double> y = filter.process(x);
  // The extra parentheses are needed: without them the macro would take the comma inside the
  // braces as the end of its first argument.
  EXPECT_EQ((std::vector<size_t>{1, kN}), mexhost::dims(r.outputs[0].get()));
  EXPECT_TRUE(same_bits(y, mexhost::values(r.outputs[0].get())));
  const std::vector<double> &s = filter.state();
  EXPECT_EQ((std::vector<size_t>{3, 2}), mexhost::dims(r.outputs[1].get()));
  // The way back to the host's layout: the first values of the three sections form column 1 (s[0],
  // s[2], s[4]), the second values column 2 (s[1], s[3], s[5]).
  EXPECT_TRUE(same_bits({s[0], s[2], s[4], s[1], s[3], s[5]}, mexhost::values(r.outputs[1].get())));
}

TEST(FilterCommand, TransferFunctionFromAStateIsTheCppFilterBitForBit) {
  const std::vector<double> x = samples(kN);
  const std::vector<double> zi = {0.25, -0.5, 0.125, 1};
  // The state goes in as a row although it comes out as a 4-by-1 column, so zi is accepted in
  // either direction.
  const CallResult r = call(block_args("ba", mexhost::col(x), mexhost::row(zi)));
  ASSERT_FALSE(r.failed) << r.error;
  expect_clean(r);
  dunvel::ba_filter filter(kB, kA);
  filter.set_state(zi);
  const std::vector<double> y = filter.process(x);
  EXPECT_EQ((std::vector<size_t>{kN, 1}), mexhost::dims(r.outputs[0].get()));
  EXPECT_TRUE(same_bits(y, mexhost::values(r.outputs[0].get())));
  EXPECT_EQ((std::vector<size_t>{4, 1}), mexhost::dims(r.outputs[1].get()));
  EXPECT_TRUE(same_bits(filter.state(), mexhost::values(r.outputs[1].get())));
}

// Blocks of any length, empty ones included, each from the state the last
// one left, give one call's samples and state.
TEST(FilterCommand, BlocksContinueEachOtherBitForBit) {
  const std::vector<double> x = samples(kN);
  for (const char *form : {"sos", "ba"}) {
    // The reference: the whole record in one call, starting from an empty zi.
    const CallResult whole = call(block_args(form, mexhost::col(x), mexhost::dbl(0, 0)));
    ASSERT_FALSE(whole.failed) << whole.error;
    std::vector<double> joined;
    Array state = mexhost::dbl(0, 0);
    // Neighbouring edges give seven blocks of 0, 1, 1, 348, 0, 349 and 1 samples, 700 together.
    // The first is empty and starts from [], so the state it returns must stand for a filter at
    // rest; the other empty block must hand on its state unchanged.
    const size_t edges[] = {0, 0, 1, 2, 350, 350, 699, kN};
    for (size_t e = 0; e + 1 < sizeof edges / sizeof edges[0]; ++e) {
      const std::vector<double> block(x.begin() + edges[e], x.begin() + edges[e + 1]);
      // state is given up to the arguments here and holds nothing until the reset at the end of
      // the loop body.
      const CallResult r = call(block_args(form, mexhost::col(block), std::move(state)));
      ASSERT_FALSE(r.failed) << form << ": " << r.error;
      const std::vector<double> y = mexhost::values(r.outputs[0].get());
      joined.insert(joined.end(), y.begin(), y.end());
      // A copy is needed because the output belongs to r, which ends with this pass of the loop.
      state.reset(mxDuplicateArray(r.outputs[1].get()));
    }
    EXPECT_TRUE(same_bits(mexhost::values(whole.outputs[0].get()), joined)) << form;
    EXPECT_TRUE(mexhost::same(whole.outputs[1].get(), state.get())) << form;
  }
}

// Without a second result no state is made; from [] the filter starts at rest.
TEST(FilterCommand, OneResultFromRest) {
  const std::vector<double> x = samples(kN);
  const CallResult r = call(block_args("sos", mexhost::col(x), mexhost::dbl(0, 0)), 1);
  ASSERT_FALSE(r.failed) << r.error;
  expect_clean(r);
  // The single creation is y; a second one would mean that a state was made which nobody asked
  // for.
  EXPECT_EQ(1, r.create_calls);
  // No set_state here: a newly made filter is at rest, which is what the empty zi must mean.
  dunvel::sos_filter filter(kSosRows, kGain);
  EXPECT_TRUE(same_bits(filter.process(x), mexhost::values(r.outputs[0].get())));
}

// One choice of padding, applied to both zero-phase forms. The name becomes part of the test's
// name, so it must be unique and made of letters, digits and underscores.
struct ZeroPhaseCase {
  const char *name;
  std::string padtype;
  // A double because that is how the host passes it; the test converts it to an integer for the
  // C++ options.
  double padlen;
};

class ZeroPhase : public ::testing::TestWithParam<ZeroPhaseCase> {};
// The lengths cover the default (-1), none at all (0, both as padtype "none" and as "odd" with no
// samples) and the longest possible, 699 for a record of 700.
INSTANTIATE_TEST_SUITE_P(FilterCommand, ZeroPhase,
                         ::testing::Values(ZeroPhaseCase{"odd_default", "odd", -1},
                                           ZeroPhaseCase{"odd_of_its_own", "odd", 50},
                                           ZeroPhaseCase{"even", "even", 13},
                                           ZeroPhaseCase{"constant", "constant", 699},
                                           ZeroPhaseCase{"none", "none", 0},
                                           ZeroPhaseCase{"no_padding_odd", "odd", 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(ZeroPhase, BothFormsAreTheCppFiltfiltBitForBit) {
  const ZeroPhaseCase &c = GetParam();
  const std::vector<double> x = samples(kN);
  // The same padtype and padlen go to the C++ call as to the command, -1 included, so the two must
  // also agree on what the default padding is.
  dunvel::zero_phase_options o;
  o.padtype = c.padtype;
  o.padlen = static_cast<int64_t>(c.padlen);
  const CallResult sos =
      call(zero_phase_args("sos-zerophase", mexhost::row(x), c.padtype, c.padlen), 1);
  ASSERT_FALSE(sos.failed) << sos.error;
  expect_clean(sos);
  EXPECT_EQ((std::vector<size_t>{1, kN}), mexhost::dims(sos.outputs[0].get()));
  EXPECT_TRUE(same_bits(dunvel::filtfilt(dunvel::sos_filter(kSosRows, kGain), x, o),
                        mexhost::values(sos.outputs[0].get())));
  const CallResult ba =
      call(zero_phase_args("ba-zerophase", mexhost::col(x), c.padtype, c.padlen), 1);
  ASSERT_FALSE(ba.failed) << ba.error;
  expect_clean(ba);
  EXPECT_EQ((std::vector<size_t>{kN, 1}), mexhost::dims(ba.outputs[0].get()));
  EXPECT_TRUE(same_bits(dunvel::filtfilt(dunvel::ba_filter(kB, kA), x, o),
                        mexhost::values(ba.outputs[0].get())));
}

// ---- Refusals ---------------------------------------------------------------------

struct Refusal {
  // Used as the test's name, so it follows the rules of ZeroPhaseCase::name.
  const char *name;
  // A function rather than the arrays themselves: the row can be copied freely, and the host
  // arrays are made when the test runs, not when the table is built.
  std::function<Args()> args;
  std::string error;
  std::string id;  // "" for the command's own checks
  // Part of the case, because the number of results asked for can itself be the reason for a
  // refusal, as in zero_phase_two_results.
  int nlhs;
};

// Gives a builder that makes the arguments of make and then puts value() at index k, counted from
// 0. Everything is captured by value, so the builder can outlive this call. k must lie within the
// arguments that make returns.
std::function<Args()> replaced(std::function<Args()> make, size_t k, std::function<Array()> value) {
  return [make, k, value] {
    Args a = make();
    a[k] = value();
    return a;
  };
}

// Compared as a whole, so the spaces and line breaks count. Rows with a wrong number of arguments
// or results expect it.
const char *const kUsageText =
    "### usage: [y, zf] = dunvel_filter('sos', caller, sos, g, x, zi, allow_unstable)\n"
    "           [y, zf] = dunvel_filter('ba', caller, b, a, x, zi, allow_unstable)\n"
    "           y = dunvel_filter('sos-zerophase', caller, sos, g, x, padtype, padlen, "
    "allow_unstable)\n"
    "           y = dunvel_filter('ba-zerophase', caller, b, a, x, padtype, padlen, "
    "allow_unstable)";
// The identifiers come only with the filters' own refusals; the command's argument checks expect
// an empty one.
const char *const kBad = "dunvel:filter:badArgument";
const char *const kUnstable = "dunvel:filter:unstable";

// Most rows start from one of four acceptable calls on 50 samples and change a single argument, so
// that the refusal can be put down to that change.
std::vector<Refusal> refusals() {
  const std::function<Args()> sos = [] {
    return block_args("sos", mexhost::col(samples(50)), mexhost::dbl(0, 0));
  };
  const std::function<Args()> ba = [] {
    return block_args("ba", mexhost::col(samples(50)), mexhost::dbl(0, 0));
  };
  const std::function<Args()> zp = [] {
    return zero_phase_args("sos-zerophase", mexhost::col(samples(50)));
  };
  const std::function<Args()> bazp = [] {
    return zero_phase_args("ba-zerophase", mexhost::col(samples(50)));
  };
  // These return a maker of the array, not the array, because replaced wants a function it can
  // call for each new set of arguments.
  auto num = [](double v) { return [v] { return mexhost::scalar(v); }; };
  auto txt = [](std::string s) { return [s] { return mexhost::str(s); }; };
  auto rows = [](std::vector<double> r) { return [r] { return sos_matrix(r); }; };
  std::vector<double> unstable = kSosRows;
  // Index 16 is 6 * 2 + 4. The poles solve z^2 - 2.1 z + 0.6 = 0 and lie near 1.76 and 0.34, so
  // one is outside the circle.
  unstable[16] = -2.1;  // section 3: a1 = -2.1, a2 = 0.6, a pole outside
  std::vector<double> a0_zero = kSosRows;
  // Index 9 is 6 * 1 + 3, the a0 of section 2, which the expected message counts from 1.
  a0_zero[9] = 0;
  return {
      // The command's own checks of its arguments.
      {"no_arguments", [] { return Args(); }, kUsageText, "", 1},
      {"zero_phase_two_results", zp, kUsageText, "", 2},
      {"block_three_results", sos, kUsageText, "", 3},
      {"block_an_argument_short",
       [] {
         // Six arguments are left of the seven that a block call needs.
         Args a = block_args("ba", mexhost::col(samples(50)), mexhost::dbl(0, 0));
         a.pop_back();
         return a;
       },
       kUsageText, "", 2},
      {"zero_phase_with_block_arguments", replaced(sos, 0, txt("sos-zerophase")), kUsageText, "",
       1},
      {"form_unknown", replaced(sos, 0, txt("filtfilt")),
       "### the form must be 'sos', 'ba', 'sos-zerophase' or 'ba-zerophase', not 'filtfilt'.", "",
       2},
      {"form_a_number", replaced(sos, 0, num(1)), "### the form must be a text.", "", 2},
      {"caller_with_a_space", replaced(sos, 1, txt("dunvel sos")),
       "### the caller must be a function name: letters, digits and underscores.", "", 2},
      {"sos_five_columns", replaced(sos, 2, [] { return mexhost::dbl(2, 5); }),
       "### sos must be a K-by-6 matrix, one row [b0 b1 b2 a0 a1 a2] per section.", "", 2},
      {"sos_no_rows", replaced(sos, 2, [] { return mexhost::dbl(0, 6); }),
       "### sos must be a K-by-6 matrix, one row [b0 b1 b2 a0 a1 a2] per section.", "", 2},
      {"sos_single", replaced(sos, 2, [] { return mexhost::numeric(mxSINGLE_CLASS, 1, 6); }),
       "### sos must be a double, not single.", "", 2},
      {"sos_with_nan",
       replaced(sos, 2, [] { return mexhost::dbl(1, 6, {1, 0, 0, 1, kNaN, 0}); }),
       "### sos must hold finite numbers only.", "", 2},
      {"gain_two_values", replaced(sos, 3, [] { return mexhost::row({1, 2}); }),
       "### the gain g must be a real double scalar.", "", 2},
      {"gain_infinite", replaced(sos, 3, num(std::numeric_limits<double>::infinity())),
       "### the gain g must be finite.", "", 2},
      {"b_empty", replaced(ba, 2, [] { return mexhost::dbl(1, 0); }),
       "### b must be a non-empty vector.", "", 2},
      {"a_a_matrix", replaced(ba, 3, [] { return mexhost::dbl(2, 2, {1, 0, 0, 0}); }),
       "### a must be a non-empty vector.", "", 2},
      {"a_complex", replaced(ba, 3, [] { return mexhost::complex_dbl(1, 3); }),
       "### a must be a real double matrix.", "", 2},
      {"order_65", replaced(ba, 3, [] { return mexhost::row(std::vector<double>(66, 0.001)); }),
       "### b and a must have at most 65 coefficients each (an order of at most 64).", "", 2},
      {"x_int16", replaced(sos, 4, [] { return mexhost::numeric(mxINT16_CLASS, 10, 1); }),
       "### x must be a double, not int16.", "", 2},
      {"x_a_matrix", replaced(sos, 4, [] { return mexhost::dbl(3, 3); }), "### x must be a vector.",
       "", 2},
      {"x_a_cell", replaced(sos, 4, [] { return mexhost::cell(1, 3); }),
       "### x must be a real double vector.", "", 2},
      {"zi_of_the_wrong_shape", replaced(sos, 5, [] { return mexhost::dbl(2, 3); }),
       "### zi must be [] or a 3-by-2 matrix, one row per section.", "", 2},
      {"zi_of_the_wrong_length", replaced(ba, 5, [] { return mexhost::col({1, 2, 3}); }),
       "### zi must be [] or a vector of 4 values, the order of (b, a).", "", 2},
      {"zi_with_nan", replaced(ba, 5, [] { return mexhost::col({1, 2, kNaN, 3}); }),
       "### zi must hold finite numbers only.", "", 2},
      {"allow_unstable_two", replaced(sos, 6, num(2)), "### allow_unstable must be true or false.",
       "", 2},
      {"padtype_unknown", replaced(zp, 5, txt("zero")),
       "### padtype must be 'odd', 'even', 'constant' or 'none', not 'zero'.", "", 1},
      {"padtype_a_number", replaced(zp, 5, num(1)), "### padtype must be a text.", "", 1},
      {"padlen_minus_two", replaced(bazp, 6, num(-2)),
       "### padlen must be -1 (the default) or a whole number from 0 to below 2^53.", "", 1},
      {"padlen_broken", replaced(zp, 6, num(2.5)),
       "### padlen must be -1 (the default) or a whole number from 0 to below 2^53.", "", 1},
      // The filters' refusals, in the caller's words, sections counted from 1.
      {"section_unstable", replaced(sos, 2, rows(unstable)),
       "dunvel_sosblock: section 3 (row 3 of sos) has a pole on or outside the unit circle: it is "
       "not stable",
       kUnstable, 2},
      {"section_a0_zero", replaced(zp, 2, rows(a0_zero)),
       "dunvel_sosfiltfilt: section 2 (row 2 of sos) has a0 = 0: a0 must not be 0", kBad, 1},
      {"denominator_unstable", replaced(bazp, 3, [] { return mexhost::row({1, -1}); }),
       "dunvel_sosfiltfilt: the denominator a has a root on or outside the unit circle: the filter "
       "is not stable",
       kUnstable, 1},
      {"a0_zero", replaced(ba, 3, [] { return mexhost::row({0, 1}); }),
       "dunvel_sosblock: a[0] must not be 0", kBad, 2},
      {"record_as_long_as_the_padding", replaced(zp, 6, num(50)),
       "dunvel_sosfiltfilt: the record of 50 samples must be longer than the padding of 50", kBad,
       1},
      {"record_empty", replaced(bazp, 4, [] { return mexhost::dbl(0, 0); }),
       "dunvel_sosfiltfilt: the record of 0 samples must be longer than the padding of 15", kBad,
       1},
      {"no_steady_state",
       [] {
         // Two changes are needed to get this far: a = [1, -1] puts a pole at z = 1 (the
         // coefficients add up to 0), and allow_unstable = 1 lets it past the stability refusal
         // that denominator_unstable expects for the same a. What remains is the refusal for the
         // missing steady state.
         Args a = zero_phase_args("ba-zerophase", mexhost::col(samples(50)));
         a[3] = mexhost::row({1, -1});
         a[7] = mexhost::scalar(1);
         return a;
       },
       "dunvel_sosfiltfilt: the filter has a pole at z = 1 and no steady state", kBad, 1},
  };
}

// GoogleTest finds this by the parameter's type, so it must stay in the namespace of Refusal. It
// prints the row's name in place of the raw bytes of the structure.
void PrintTo(const Refusal &row, std::ostream *os) { *os << row.name; }

class Refused : public ::testing::TestWithParam<Refusal> {};
INSTANTIATE_TEST_SUITE_P(FilterCommand, Refused, ::testing::ValuesIn(refusals()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(Refused, WithItsMessageAndNothingLeft) {
  const Refusal &row = GetParam();
  const Args args = row.args();
  // Deep copies made before the call, to show afterwards that the command wrote to none of its
  // inputs, even on the way to an error.
  Args before;
  for (const Array &a : args) before.emplace_back(mxDuplicateArray(a.get()));
  const CallResult r = call(args, row.nlhs);
  ASSERT_TRUE(r.failed);
  // The whole text is compared, so any change of wording in the command or in the filters must be
  // made in the table too.
  EXPECT_EQ(row.error, r.error);
  EXPECT_EQ(row.id, r.error_id);
  EXPECT_TRUE(r.outputs.empty());
  expect_clean(r);
  for (size_t k = 0; k < args.size(); ++k)
    EXPECT_TRUE(mexhost::same(args[k].get(), before[k].get())) << "argument " << k + 1;
}

// Unstable filters are let through when asked: a pole outside the circle
// makes an impulse grow.
TEST(FilterCommand, AnUnstableFilterIsTakenWhenAllowed) {
  std::vector<double> impulse(200, 0.0);
  impulse[0] = 1;
  Args a = block_args("ba", mexhost::col(impulse), mexhost::dbl(0, 0));
  // With b = 1 and a = [1, -1.05] each output is 1.05 times the one before it. The impulse
  // therefore comes out as 1.05^n, and the last of the 200 samples is 1.05^199, about 16,500.
  a[2] = mexhost::scalar(1);
  a[3] = mexhost::row({1, -1.05});
  // A double 1 replaces the logical false of block_args; without it the pole at 1.05 would be
  // refused.
  a[6] = mexhost::scalar(1);
  const CallResult r = call(a, 1);
  ASSERT_FALSE(r.failed) << r.error;
  // The tolerance is relative, since the filter's repeated multiplication and std::pow round
  // differently.
  EXPECT_NEAR(std::pow(1.05, 199), mexhost::values(r.outputs[0].get()).back(),
              1e-10 * std::pow(1.05, 199));
}

// ---- Host memory ---------------------------------------------------------------------

// The command takes no host blocks, and each of its array creations in
// turn fails: the host ends the call, the command holding nothing and
// having run no filter (the arrays are made before the C++ work starts).
TEST(FilterCommand, EachHostArrayCreationFailsCleanly) {
  const std::vector<std::function<Args()>> calls = {
      [] { return block_args("sos", mexhost::col(samples(kN)), mexhost::dbl(3, 2)); },
      [] { return block_args("ba", mexhost::row(samples(kN)), mexhost::dbl(0, 0)); },
      [] { return zero_phase_args("sos-zerophase", mexhost::col(samples(kN))); },
      [] { return zero_phase_args("ba-zerophase", mexhost::row(samples(kN)), "even", 20); }};
  for (size_t c = 0; c < calls.size(); ++c) {
    const Args args = calls[c]();
    // The first two calls are block forms with y and zf, the last two zero-phase forms with y
    // alone; a new entry in the list must keep to this order.
    const int nlhs = c < 2 ? 2 : 1;
    // A run without failures comes first, to count the creations that the loop below then fails
    // one by one.
    const CallResult ok = call(args, nlhs);
    ASSERT_FALSE(ok.failed) << ok.error;
    EXPECT_EQ(0, ok.calloc_calls) << "call " << c;
    // One array per result and no more. This must hold before the loop starts, because the loop
    // takes its range from the count.
    ASSERT_EQ(nlhs, ok.create_calls) << "call " << c;
    for (int k = 1; k <= ok.create_calls; ++k) {
      Injection inject;
      inject.fail_create_at = k;
      const CallResult r = call(args, nlhs, inject);
      ASSERT_TRUE(r.failed) << "call " << c << ", creation " << k;
      EXPECT_EQ(mexhost::kOutOfMemoryError, r.error);
      // A count equal to k shows that the call stopped at the failed creation and did not try
      // another.
      EXPECT_EQ(k, r.create_calls) << "the call went on after creation " << k;
      EXPECT_TRUE(r.outputs.empty());
      EXPECT_TRUE(r.host_faults.empty());
      EXPECT_EQ(0, r.reclaimed_blocks);
      // The arrays made before the failed one are left for the host to take back: none when the
      // first creation fails, one when the second does.
      EXPECT_EQ(k - 1, r.reclaimed_arrays) << "call " << c << ", creation " << k;
    }
  }
}

}  // namespace
