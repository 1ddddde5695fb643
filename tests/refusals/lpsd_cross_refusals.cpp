// The refusal table of dunvel_lpsd_cross: wrong counts; x of the wrong
// class, shape or width; fs, m and L out of range; window structures the
// LPSD commands refuse; overlaps, detrend modes, channel pairs and levels
// outside what the engine takes, each refused with a message that names it;
// and the calls that look different but mean the same.
#include <cmath>
#include <limits>

#include "refusal_table.h"

namespace refusals {
namespace {

// Runs a table of calls to a two-channel command, each as its own test. Each row starts from one
// valid list of nine arguments and usually changes a single one, so that a refusal can be traced
// to that change. Refused rows carry a part of the expected error text, while valid rows carry a
// check, mostly a comparison with the unchanged call. The two rows without pairs or without
// frequencies are added after the fixed table, because they check the size of an output field
// instead.
const char* const kCommand = "dunvel_lpsd_cross";
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// This is the number of rows of x, and so the upper end of the segment length; the row with L(2) =
// 257 is one beyond it.
const size_t kSamples = 256;

// These are indexes into the argument list and must follow the order in which plain_with appends
// the nine arguments.
enum Position { kX, kFs, kM, kL, kWindow, kOverlap, kDetrend, kPairs, kLevel };

const std::vector<std::string> kWindowFields = {"name", "alpha", "psll", "rov", "nenbw", "w3db",
                                                "flatness", "ws", "ws2", "nfft", "win"};

// Two channels of kSamples samples, column after column.
std::vector<double> samples() {
  std::vector<double> x(2 * kSamples);
  for (size_t i = 0; i < kSamples; ++i) {
    x[i] = std::sin(0.3 * i) + 0.25 * std::cos(1.7 * i * i);
    // The second channel contains half of the first plus a term of its own, so the two are related
    // but not multiples of each other. x[i] has to be set before this line reads it.
    x[kSamples + i] = 0.5 * x[i] + std::cos(0.9 * i * i);
  }
  return x;
}

// All 11 fields get a value here; those other than name and psll are merely filled with 1.
Array window_struct(const std::string& name, double psll) {
  std::vector<Array> values;
  for (size_t k = 0; k < kWindowFields.size(); ++k) {
    // 0 and 2 are the positions of name and psll in kWindowFields, so reordering that list would
    // put the values in the wrong fields.
    if (k == 0)
      values.push_back(mexhost::str(name));
    else if (k == 2)
      values.push_back(mexhost::scalar(psll));
    else
      values.push_back(mexhost::scalar(1.0));
  }
  return mexhost::structure(kWindowFields, std::move(values));
}

// Two channels, three frequencies, Hanning, half overlap, linear detrending
// per segment, the pair (1, 2), level 0.9; argument `position` from make().
MakeArgs plain_with(int position = -1, MakeArray make = nullptr) {
  // The arguments are built anew on each run, so a valid row and its plainer call do not share
  // arrays. make is an empty function by default and is called only when a position is given.
  return [position, make] {
    Args a;
    a.push_back(mexhost::dbl(kSamples, 2, samples()));
    a.push_back(mexhost::scalar(10));
    a.push_back(mexhost::row({4, 6, 8}));
    a.push_back(mexhost::row({100, 64, 50}));
    a.push_back(window_struct("Hanning", 31.5));
    // The row with an empty overlap expects the same results as this 0.5, so it relies on half
    // overlap being what the Hanning window gets when none is stated.
    a.push_back(mexhost::scalar(0.5));
    a.push_back(mexhost::str("linear"));
    // Channels count from 1, so with two columns in x the valid numbers are 1 and 2.
    a.push_back(mexhost::dbl(1, 2, {1, 2}));
    a.push_back(mexhost::scalar(0.9));
    if (position >= 0) a[position] = make();
    return a;
  };
}

// The values go in column after column: {1, 2, 2, 3} as 2 by 2 gives the pairs (1, 2) and (2, 3).
// The bad channel 3 is therefore at row 2, column 2, which is why its row expects pairs(2, 2).
MakeArray matrix(size_t m, size_t n, std::vector<double> v) {
  return [m, n, v] { return mexhost::dbl(m, n, v); };
}

// An error text is required, since run_row treats a row without one as valid and would call the
// null check.
Row refused(std::string name, MakeArgs args, std::string mentions, int nlhs = 1) {
  return {std::move(name), nlhs, std::move(args), std::move(mentions), nullptr};
}

// Both calls ask for one result, and the empty error text makes run_row use the check.
Row valid(std::string name, MakeArgs args, MakeArgs plain) {
  return {std::move(name), 1, std::move(args), "", same_results_as(kCommand, 1, std::move(plain))};
}

// Only the beginning of the usage line is compared, up to the opening bracket, so the rest may
// change without breaking these rows.
const char* kUsage = "### usage: R = dunvel_lpsd_cross(";

// Each name ends up as a test name, so it must be unique within the table. The ranges are tried at
// their open ends: overlap at 1.0, and level at both 0 and 1, must be refused. A level of 95
// catches a percentage given for a fraction.
std::vector<Row> rows() {
  std::vector<Row> t = {
      refused("two_results", plain_with(), kUsage, 2),
      refused("no_argument", [] { return Args(); }, kUsage),
      refused("eight_arguments",
              [] {
                // Dropping the last argument removes the level and leaves eight.
                Args a = plain_with()();
                a.pop_back();
                return a;
              },
              kUsage),

      refused("empty_x", plain_with(kX, [] { return mexhost::dbl(0, 2); }), "### x must hold at least"),
      refused("complex_x", plain_with(kX, [] { return mexhost::complex_dbl(kSamples, 2); }),
              "### x must be a real double matrix"),
      refused("int32_x", plain_with(kX, [] { return mexhost::numeric(mxINT32_CLASS, kSamples, 2); }),
              "x"),
      refused("x_of_1025_channels", plain_with(kX, [] { return mexhost::dbl(100, 1025); }),
              "### x has 1025 columns: at most 1024 channels."),
      refused("zero_fs", plain_with(kFs, number(0)), "### fs"),
      refused("nan_fs", plain_with(kFs, number(kNaN)), "### fs"),
      refused("fs_of_two_values", plain_with(kFs, values({10, 10})), "### fs"),
      refused("L_shorter_than_m", plain_with(kL, values({100, 64})), "### L must hold as many values as m"),
      refused("nan_in_m", plain_with(kM, values({4, kNaN, 8})), "### m(2) is not a finite number."),
      refused("L_beyond_the_rows_of_x", plain_with(kL, values({100, 257, 50})),
              "### L(2) = 257 gives a segment length outside 1 ... 256"),
      refused("window_as_double", plain_with(kWindow, number(3)), "### correct the input window structure."),
      refused("unknown_window", plain_with(kWindow, [] { return window_struct("Blackman", 0); }),
              "unknown window name 'Blackman'"),
      refused("kaiser_psll_below_25", plain_with(kWindow, [] { return window_struct("Kaiser", 20); }),
              "Call to set_window failed"),

      refused("overlap_of_one", plain_with(kOverlap, number(1.0)), "### overlap must be a number in [0, 1)"),
      refused("negative_overlap", plain_with(kOverlap, number(-0.1)), "### overlap"),
      refused("nan_overlap", plain_with(kOverlap, number(kNaN)), "### overlap"),
      refused("overlap_of_two_values", plain_with(kOverlap, values({0.5, 0.5})), "### overlap"),
      refused("overlap_as_text", plain_with(kOverlap, text("half")), "overlap"),
      refused("unknown_detrend", plain_with(kDetrend, text("quadratic")),
              "### detrend must be 'none', 'mean' or 'linear'."),
      refused("detrend_in_capitals", plain_with(kDetrend, text("MEAN")), "### detrend"),
      refused("detrend_as_number", plain_with(kDetrend, number(1)), "### detrend"),
      refused("empty_detrend", plain_with(kDetrend, text("")), "### detrend"),
      refused("pair_of_channel_0", plain_with(kPairs, matrix(1, 2, {0, 2})),
              "### pairs(1, 1) must be a channel number from 1 to 2."),
      refused("pair_of_channel_3", plain_with(kPairs, matrix(2, 2, {1, 2, 2, 3})),
              "### pairs(2, 2) must be a channel number from 1 to 2."),
      refused("pair_of_a_broken_channel", plain_with(kPairs, matrix(1, 2, {1.5, 2})), "### pairs(1, 1)"),
      refused("pairs_of_three_columns", plain_with(kPairs, matrix(1, 3, {1, 2, 1})),
              "### pairs must be a P-by-2 matrix"),
      refused("level_of_zero", plain_with(kLevel, number(0.0)), "### level must be a number in (0, 1)"),
      refused("level_of_one", plain_with(kLevel, number(1.0)), "### level"),
      refused("level_in_percent", plain_with(kLevel, number(95)), "### level"),
      refused("nan_level", plain_with(kLevel, number(kNaN)), "### level"),

      valid("empty_overlap_is_the_windows_half",
            plain_with(kOverlap, [] { return mexhost::dbl(0, 0); }), plain_with()),
      valid("window_names_as_taperkit_knows_them",
            plain_with(kWindow, [] { return window_struct("hann", 31.5); }), plain_with()),
  };
  // Having no pairs is a valid request, and Pxy keeps one row for each of the three frequencies
  // but has no columns.
  t.push_back({"no_pairs", 1, plain_with(kPairs, [] { return mexhost::dbl(0, 2); }), "",
               [](const CallResult& r) {
                 ASSERT_EQ(r.outputs.size(), 1u);
                 const mxArray* pxy = mxGetField(r.outputs[0].get(), 0, "Pxy");
                 // The assertion stops the check before dims is given a null pointer.
                 ASSERT_NE(pxy, nullptr);
                 EXPECT_EQ(mexhost::dims(pxy), (std::vector<size_t>{3, 0}));
                 EXPECT_EQ(r.reclaimed_blocks, 0);
               }});
  // m and L are emptied together because they must hold equally many values. Pxx then has no rows
  // but still two columns, one for each channel.
  t.push_back({"no_frequencies", 1,
               [] {
                 Args a = plain_with()();
                 a[kM] = mexhost::dbl(0, 0);
                 a[kL] = mexhost::dbl(0, 0);
                 return a;
               },
               "", [](const CallResult& r) {
                 const mxArray* pxx = mxGetField(r.outputs[0].get(), 0, "Pxx");
                 ASSERT_NE(pxx, nullptr);
                 EXPECT_EQ(mexhost::dims(pxx), (std::vector<size_t>{0, 2}));
                 EXPECT_EQ(r.reclaimed_blocks, 0);
               }});
  return t;
}

// It holds nothing of its own; each test gets its Row as the parameter.
class LpsdCrossRefusals : public testing::TestWithParam<Row> {};

TEST_P(LpsdCrossRefusals, RefusedInTheCommandsStyleOrValid) {
  // With false, an error passes only if it begins with "### " and contains the text of the row.
  run_row(kCommand, GetParam(), false);
}

// rows() is evaluated before the tests run, and row_name supplies the readable part of each test's
// name.
INSTANTIATE_TEST_SUITE_P(LpsdCross, LpsdCrossRefusals, testing::ValuesIn(rows()), row_name);

}  // namespace
}  // namespace refusals
