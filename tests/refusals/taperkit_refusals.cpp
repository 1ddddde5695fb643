// The refusal table of dunvel_taperkit: wrong counts, wrong classes, empty,
// non-finite, huge and out-of-range values in each argument, and the calls
// that look wrong but are valid.
#include <cmath>
#include <limits>

#include "refusal_table.h"

namespace refusals {
namespace {

// Builds one table of calls to the command and runs every row of it as a test of its own. A row
// pairs a function that makes the arguments with what must follow: text for a refusal, or a check
// of the results for a valid call. Small builders make these functions from a known good call with
// one thing changed, so a failure points at a single argument. The fixed rows come first, then
// rows with their own checks, then rows generated from the lists of wrong classes.
const char* const kCommand = "dunvel_taperkit";
// Ordered comparisons with NaN are false, so a plain limit test such as n < 1 would let it
// through; it needs rows apart from the infinities.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// 'Kaiser', 64, 100 with argument `position` (from 0) replaced by make().
MakeArgs kaiser_with(size_t position, MakeArray make) {
  // Position and make are captured by value because the row calls this long after kaiser_with has
  // returned.
  return [position, make] {
    Args a;
    a.push_back(mexhost::str("Kaiser"));
    a.push_back(mexhost::scalar(64));
    a.push_back(mexhost::scalar(100));
    // The index is not checked: position must be 0, 1 or 2. The other two arguments stay valid, so
    // only the replaced one can cause the refusal.
    a[position] = make();
    return a;
  };
}

// The arguments follow the kind in the order of `more`; an empty list leaves the kind alone, which
// is how the row without a length is made.
MakeArgs window(const std::string& kind, std::vector<MakeArray> more) {
  return [kind, more] {
    Args a;
    a.push_back(mexhost::str(kind));
    for (const MakeArray& m : more) a.push_back(m());
    return a;
  };
}


// Mentions may be a fragment such as "nfft". The null last field means that no results are
// checked.
Row refused(std::string name, int nlhs, MakeArgs args, std::string mentions) {
  return {std::move(name), nlhs, std::move(args), std::move(mentions), nullptr};
}

// The expected results come from a second call with the plain arguments, so no window values are
// written here: a length of 64.9 must give what 64 gives.
Row valid(std::string name, MakeArgs args, MakeArgs plain) {
  return {std::move(name), 1, std::move(args), "", same_results_as(kCommand, 1, std::move(plain))};
}

// The lengths lie on both sides of the 32-bit integer range. 4294967360 is 2^32 + 64, which would
// wrap to the valid length 64 if it were cut to 32 bits, so the range has to be tested on the
// double.
std::vector<Row> rows() {
  std::vector<Row> t = {
      refused("no_result_no_argument", 0, [] { return Args(); }, "### incorrect usage"),
      refused("no_result_for_a_window", 0, window("Hanning", {number(64)}), "### incorrect usage"),
      refused("two_results", 2, window("Hanning", {number(64)}), "### incorrect usage"),
      refused("two_results_for_the_list", 2, [] { return Args(); }, "### incorrect usage"),
      refused("kind_without_length", 1, window("Hanning", {}), "### incorrect usage"),

      refused("empty_kind", 1, window("", {number(64)}), "unknown window type"),
      refused("lower_case_kaiser_is_no_catalogue_name", 1, window("kaiser", {number(64)}),
              "unknown window type"),
      refused("overlong_kind", 1, window(std::string(100000, 'K'), {number(64)}), "unknown window type"),
      refused("kind_as_two_row_char_matrix", 1,
              [] {
                Args a;
                // Both rows spell a valid kind, so only the shape can be at fault.
                a.push_back(mexhost::char_rows({"Kaiser", "Kaiser"}));
                a.push_back(mexhost::scalar(64));
                return a;
              },
              "### the window type must be a single row of text."),

      refused("empty_length", 1, kaiser_with(1, empty_double), "nfft"),
      refused("nan_length", 1, kaiser_with(1, number(kNaN)), "nfft"),
      refused("inf_length", 1, kaiser_with(1, number(kInf)), "nfft"),
      refused("minus_inf_length", 1, kaiser_with(1, number(-kInf)), "nfft"),
      refused("zero_length", 1, kaiser_with(1, number(0)), "nfft"),
      refused("length_below_one_truncates_to_zero", 1, kaiser_with(1, number(0.99)), "nfft"),
      refused("negative_length", 1, kaiser_with(1, number(-64)), "nfft"),
      refused("length_of_2_pow_31", 1, kaiser_with(1, number(2147483648.0)), "nfft"),
      refused("length_of_2_pow_32_plus_64", 1, kaiser_with(1, number(4294967360.0)), "nfft"),
      refused("length_of_1e300", 1, kaiser_with(1, number(1e300)), "nfft"),
      refused("length_below_int32_range", 1, kaiser_with(1, number(-2147483649.0)), "nfft"),

      refused("empty_level", 1, kaiser_with(2, empty_double), "psll"),
      refused("nan_level", 1, kaiser_with(2, number(kNaN)), "psll"),
      refused("inf_level", 1, kaiser_with(2, number(kInf)), "psll"),
      refused("minus_inf_level", 1, kaiser_with(2, number(-kInf)), "psll"),
      refused("kaiser_level_below_25", 1, kaiser_with(2, number(20)), "Call to set_window failed"),
      refused("kaiser_level_above_250", 1, kaiser_with(2, number(250.5)), "Call to set_window failed"),
      refused("kaiser_level_1e300", 1, kaiser_with(2, number(1e300)), "Call to set_window failed"),
      refused("flattop_level_above_every_flat_top", 1, window("Flattop", {number(64), number(250)}),
              "Call to set_window failed"),
      refused("flattop_nan_level", 1, window("Flattop", {number(64), number(kNaN)}), "psll"),

      valid("fourth_argument_makes_the_level_default",
            window("Kaiser", {number(64), number(kNaN), number(1)}), window("Kaiser", {number(64)})),
      valid("level_of_a_catalogue_window_is_not_read", window("Hanning", {number(64), number(kNaN)}),
            window("Hanning", {number(64)})),
      valid("fractional_length_is_truncated", window("Hanning", {number(64.9)}),
            window("Hanning", {number(64)})),
      valid("length_from_the_first_element_of_a_row",
            window("Hanning", {[] { return mexhost::row({64, kNaN}); }}), window("Hanning", {number(64)})),
      valid("level_from_the_first_element_of_a_row",
            window("Kaiser", {number(64), [] { return mexhost::row({100, kNaN}); }}),
            window("Kaiser", {number(64), number(100)})),
  };
  t.push_back({"list_of_names", 1, [] { return Args(); }, "", [](const CallResult& r) {
                 // ASSERT_EQ leaves the check at once, so the outputs are not indexed when there
                 // are none.
                 ASSERT_EQ(r.outputs.size(), 1u);
                 const std::vector<std::string> names = mexhost::rows(r.outputs[0].get());
                 ASSERT_EQ(names.size(), 31u);
                 EXPECT_EQ(names[0], "Rectangular");
                 EXPECT_EQ(r.reclaimed_blocks, 0);
               }});
  // The accepted side of the limit: 20 is refused above, while 25 must pass and come back
  // unchanged in psll.
  t.push_back({"kaiser_level_of_25_is_the_lowest", 1, window("Kaiser", {number(16), number(25)}), "",
               [](const CallResult& r) {
                 EXPECT_EQ(mexhost::values(mexhost::field(r.outputs[0].get(), "psll")),
                           std::vector<double>{25});
               }});

  // The kind's copy holds one byte per character; "Hanning" and a two-byte
  // character do not fit, so the command warns and goes on with "Hanning".
  t.push_back({"kind_cut_to_its_buffer_with_a_warning", 1, window("Hanning\xc3\xa9", {number(64)}), "",
               [](const CallResult& r) {
                 EXPECT_EQ(r.warnings, std::vector<std::string>{"Not enough space. String is truncated."});
                 // same_results_as returns a check, which is applied here to the same result, so
                 // both the warning and the window count.
                 same_results_as(kCommand, 1, window("Hanning", {number(64)}))(r);
               }});
  // Here the two-byte character stands in the middle, so the cut takes letters off the end and
  // what is left matches no name.
  t.push_back(refused("kind_cut_to_an_unknown_name", 1, window("Hann\xc3\xa9ing", {number(64)}),
                      "unknown window type"));

  // k is captured by value: the list lives only as long as the loop, but the row calls make later.
  for (const WrongClass& k : wrong_classes_for_text())
    t.push_back(refused("kind_as_" + k.name, 1, kaiser_with(0, [k] { return k.make(3); }), "window type"));
  // 64 and 100 are valid as doubles, so only the class can cause these refusals.
  for (const WrongClass& k : wrong_classes_for_number()) {
    t.push_back(refused("length_as_" + k.name, 1, kaiser_with(1, [k] { return k.make(64); }), "nfft"));
    t.push_back(refused("level_as_" + k.name, 1, kaiser_with(2, [k] { return k.make(100); }), "psll"));
  }
  return t;
}

class TaperkitRefusals : public testing::TestWithParam<Row> {};

TEST_P(TaperkitRefusals, RefusedInTheCommandsStyleOrValid) {
  run_row(kCommand, GetParam(), false);
}

// The table is built before the tests run, which is why rows hold functions instead of finished
// arrays. Names made by row_name must be unique, as GoogleTest rejects duplicates; a new row needs
// a name of its own.
INSTANTIATE_TEST_SUITE_P(Taperkit, TaperkitRefusals, testing::ValuesIn(rows()), row_name);

}  // namespace
}  // namespace refusals
