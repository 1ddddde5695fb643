// The refusal table of dunvel_lpsd_core: wrong counts; wrong classes, empty,
// non-finite, huge and too short values in each of x, fs, f, r, m and L;
// window structures that are no structure, lack fields, hold empty or unset
// ones, or have no element; and the calls that look wrong but are valid.
#include <cmath>
#include <limits>

#include "refusal_table.h"

namespace refusals {
namespace {

// Builds a table of calls to one command and runs each as a separate parameterised test. The base
// is a maker of a complete valid argument list, in which one argument can be swapped. Two wrappers
// turn such a maker into a row: one expects a piece of error text, the other compares the results
// with those of a second, plainer call. Rows hold functions rather than arrays, so no argument
// exists until run_row calls the maker inside the test. The fixed rows come first, then the call
// without frequencies, then the rows generated from the wrong-class lists.
const char* const kCommand = "dunvel_lpsd_core";
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// Several rows depend on this number: 256.5 is a value of L just beyond it, and the matrix form of
// x splits it into 16 rows of 16.
const size_t kSamples = 256;

// The values are indexes into the argument list, so their order must match the order of the
// push_back calls in plain_with. The loop in rows() also needs kX to kL to be consecutive.
enum Position { kX, kFs, kF, kR, kM, kL, kWindow };

// The order matters: name, psll and win are reached by their positions 0, 2 and 10, not by their
// names.
const std::vector<std::string> kWindowFields = {"name", "alpha", "psll", "rov", "nenbw", "w3db",
                                                "flatness", "ws", "ws2", "nfft", "win"};

// The values are the same on each call. Valid rows need that, because they build the arguments
// twice and compare the two results. In 1.7 * i * i the product is a double from the first step,
// so no integer product is formed.
std::vector<double> samples() {
  std::vector<double> x(kSamples);
  for (size_t i = 0; i < kSamples; ++i) x[i] = std::sin(0.3 * i) + 0.25 * std::cos(1.7 * i * i);
  return x;
}

// A window structure as dunvel_taperkit makes it, by hand: `fields` of the
// 11 names (more are named extraN), name and psll as given; the value of
// field `unset` (when >= 0) is left out.
Array window_struct(const std::string& name, double psll, size_t fields = 11, int unset = -1) {
  std::vector<std::string> names;
  std::vector<Array> values;
  for (size_t k = 0; k < fields; ++k) {
    // With fields = 12 the last name is extra11; with fields = 10 the list stops before win.
    names.push_back(k < kWindowFields.size() ? kWindowFields[k] : "extra" + std::to_string(k));
    // A default-made Array holds the place of the value, so names and values stay equally long and
    // later fields keep their positions. The cast keeps the comparison signed, and the default -1
    // matches no field.
    if (static_cast<int>(k) == unset)
      values.emplace_back();
    else if (k == 0)
      values.push_back(mexhost::str(name));
    else if (k == 2)
      values.push_back(mexhost::scalar(psll));
    else if (k == 10)
      values.push_back(mexhost::row(std::vector<double>(64, 0.5)));
    else
      values.push_back(mexhost::scalar(1.0));
  }
  return mexhost::structure(names, std::move(values));
}

// The window structure with field k (0 or 2) replaced by value.
Array window_with_field(int k, Array value) {
  Array w = window_struct("Hanning", 31.5);
  // The structure owns its field values, so release() must give the array up here; otherwise two
  // owners would hold it.
  mxSetFieldByNumber(w.get(), 0, k, value.release());
  return w;
}

// A plan of four frequencies on 256 samples, Hanning window, with argument
// `position` replaced by make() (when given).
MakeArgs plain_with(int position = -1, MakeArray make = nullptr) {
  // Both captures are copies, because the maker runs long after plain_with has returned. Each run
  // builds fresh arrays, so the call under test and the plainer call share none.
  return [position, make] {
    Args a;
    a.push_back(mexhost::col(samples()));
    a.push_back(mexhost::scalar(10));
    a.push_back(mexhost::row({0.2, 0.4, 0.8, 1.6}));
    a.push_back(mexhost::row({0.1, 0.1, 0.2, 0.2}));
    a.push_back(mexhost::row({2, 4, 4, 8}));
    a.push_back(mexhost::row({100, 100, 50, 50}));
    a.push_back(window_struct("Hanning", 31.5));
    // With the default position of -1 make is not called, which matters because it is then an
    // empty function.
    if (position >= 0) a[position] = make();
    return a;
  };
}

// The name is copied into the maker; a captured reference could outlive the string it refers to.
MakeArray window_of(const std::string& name, double psll) {
  return [name, psll] { return window_struct(name, psll); };
}
MakeArray window_field(int k, MakeArray value) {
  return [k, value] { return window_with_field(k, value()); };
}

// mentions must not be empty: run_row takes an empty text as the mark of a valid row and would
// then call check, which is null here.
Row refused(std::string name, MakeArgs args, std::string mentions, int nlhs = 3) {
  return {std::move(name), nlhs, std::move(args), std::move(mentions), nullptr};
}

// The empty mentions sends run_row down the success branch. The plainer call is made there, inside
// check, and both calls ask for three results.
Row valid(std::string name, MakeArgs args, MakeArgs plain) {
  return {std::move(name), 3, std::move(args), "", same_results_as(kCommand, 3, std::move(plain))};
}

// args with the last argument dropped or an extra one appended.
MakeArgs without_last() {
  // In plain_with()() the first pair of brackets gets the maker and the second runs it.
  return [] {
    Args a = plain_with()();
    a.pop_back();
    return a;
  };
}
MakeArgs with_extra() {
  return [] {
    Args a = plain_with()();
    a.push_back(mexhost::scalar(1));
    return a;
  };
}

const char* kWrongStructure = "### correct the input window structure.";

// Row names become test names, so they must be unique and hold only letters, digits and
// underscores. Element numbers in the expected texts count from 1: the NaN in {2, NaN, 4, 8} must
// be reported as m(2). The values of L sit close to the limits: 0.49 rounds to 0, and 2147483648
// is one more than the largest 32-bit signed integer. Valid rows put the odd form first and the
// plain one second, as with a Kaiser psll of 99.7 against 99.
std::vector<Row> rows() {
  std::vector<Row> t = {
      refused("no_result", plain_with(), "### incorrect usage", 0),
      refused("one_result", plain_with(), "### incorrect usage", 1),
      refused("two_results", plain_with(), "### incorrect usage", 2),
      refused("four_results", plain_with(), "### incorrect usage", 4),
      refused("no_argument", [] { return Args(); }, "### incorrect usage"),
      refused("six_arguments", without_last(), "### incorrect usage"),
      refused("eight_arguments", with_extra(), "### incorrect usage"),

      refused("empty_x", plain_with(kX, empty_double), "outside 1 ... nx = 0"),
      refused("empty_fs", plain_with(kFs, empty_double), "fs"),
      refused("nan_fs", plain_with(kFs, number(kNaN)), "fs"),
      refused("inf_fs", plain_with(kFs, number(kInf)), "fs"),
      refused("minus_inf_fs", plain_with(kFs, number(-kInf)), "fs"),
      refused("zero_fs", plain_with(kFs, number(0)), "fs"),
      refused("negative_fs", plain_with(kFs, number(-10)), "fs"),

      refused("empty_m", plain_with(kM, empty_double), "### m must hold at least"),
      refused("m_shorter_than_f", plain_with(kM, values({2, 4, 4})), "### m must hold at least"),
      refused("nan_in_m", plain_with(kM, values({2, kNaN, 4, 8})), "m(2)"),
      refused("inf_in_m", plain_with(kM, values({2, 4, 4, kInf})), "m(4)"),
      refused("minus_inf_in_m", plain_with(kM, values({-kInf, 4, 4, 8})), "m(1)"),

      refused("empty_L", plain_with(kL, empty_double), "### L must hold at least"),
      refused("L_shorter_than_f", plain_with(kL, values({100})), "### L must hold at least"),
      refused("nan_in_L", plain_with(kL, values({100, kNaN, 50, 50})), "L(2)"),
      refused("inf_in_L", plain_with(kL, values({100, 100, kInf, 50})), "L(3)"),
      refused("zero_L", plain_with(kL, values({0, 100, 50, 50})), "L(1)"),
      refused("L_rounding_to_zero", plain_with(kL, values({100, 0.49, 50, 50})), "L(2)"),
      refused("negative_L", plain_with(kL, values({100, 100, -50, 50})), "L(3)"),
      refused("L_beyond_x", plain_with(kL, values({100, 100, 50, 256.5})), "L(4)"),
      refused("L_of_2_pow_31", plain_with(kL, values({2147483648.0, 100, 50, 50})), "L(1)"),
      refused("L_of_1e300", plain_with(kL, values({100, 1e300, 50, 50})), "L(2)"),

      refused("window_as_double", plain_with(kWindow, number(3)), kWrongStructure),
      refused("window_as_text", plain_with(kWindow, [] { return mexhost::str("Hanning"); }),
              kWrongStructure),
      refused("window_as_cell", plain_with(kWindow, [] { return mexhost::cell(1, 11); }), kWrongStructure),
      refused("window_of_10_fields", plain_with(kWindow, [] { return window_struct("Hanning", 31.5, 10); }),
              kWrongStructure),
      refused("window_of_no_fields", plain_with(kWindow, [] { return mexhost::structure({}, {}); }),
              kWrongStructure),
      refused("window_struct_array_0x0",
              plain_with(kWindow,
                         [] {
                           // This array has the right class and all 11 field names but no element,
                           // so a check of class and field count alone would let it through. The
                           // count passed must equal the size of kWindowFields.
                           std::vector<const char*> names;
                           for (const std::string& s : kWindowFields) names.push_back(s.c_str());
                           return Array(mxCreateStructMatrix(0, 0, 11, names.data()));
                         }),
              "### the window structure is empty."),
      refused("window_name_unset", plain_with(kWindow, [] { return window_struct("", 31.5, 11, 0); }),
              "(name)"),
      refused("window_name_empty", plain_with(kWindow, window_of("", 31.5)), "(name)"),
      refused("window_name_of_100_characters", plain_with(kWindow, window_of(std::string(100, 'H'), 31.5)),
              "shorter than 100"),
      refused("window_name_of_99_characters_is_unknown",
              plain_with(kWindow, window_of(std::string(99, 'H'), 31.5)), "unknown window name"),
      refused("window_name_of_a_million_characters",
              plain_with(kWindow, window_of(std::string(1000000, 'H'), 31.5)), "shorter than 100"),
      refused("lower_case_kaiser_is_unknown", plain_with(kWindow, window_of("kaiser", 100)),
              "unknown window name"),
      refused("window_psll_unset", plain_with(kWindow, [] { return window_struct("Hanning", 0, 11, 2); }),
              "(psll)"),
      refused("window_psll_empty", plain_with(kWindow, window_field(2, empty_double)), "(psll)"),
      refused("window_psll_nan", plain_with(kWindow, window_of("Hanning", kNaN)), "(psll)"),
      refused("window_psll_inf", plain_with(kWindow, window_of("Kaiser", kInf)), "(psll)"),
      refused("window_psll_minus_inf", plain_with(kWindow, window_of("Kaiser", -kInf)), "(psll)"),
      refused("window_psll_of_2_pow_31", plain_with(kWindow, window_of("Kaiser", 2147483648.0)), "(psll)"),
      refused("kaiser_psll_below_25", plain_with(kWindow, window_of("Kaiser", 20)),
              "Call to set_window failed"),
      refused("kaiser_psll_of_1e9", plain_with(kWindow, window_of("Kaiser", 1e9)),
              "Call to set_window failed"),
      refused("flattop_psll_above_every_flat_top", plain_with(kWindow, window_of("Flattop", 250)),
              "Call to set_window failed"),

      valid("window_of_12_fields", plain_with(kWindow, [] { return window_struct("Hanning", 31.5, 12); }),
            plain_with()),
      valid("window_fields_beyond_name_and_psll_unset",
            plain_with(kWindow,
                       [] {
                         // All 11 fields start without a value, and just name and psll are then
                         // set. Equal results show that the other nine do not affect the outcome.
                         Array w = mexhost::structure(kWindowFields, std::vector<Array>(11));
                         mxSetFieldByNumber(w.get(), 0, 0, mexhost::str("Hanning").release());
                         mxSetFieldByNumber(w.get(), 0, 2, mexhost::scalar(31.5).release());
                         return w;
                       }),
            plain_with()),
      valid("window_struct_array_1x2_reads_element_1",
            plain_with(kWindow,
                       [] {
                         std::vector<const char*> names;
                         for (const std::string& s : kWindowFields) names.push_back(s.c_str());
                         Array w(mxCreateStructMatrix(1, 2, 11, names.data()));
                         mxSetFieldByNumber(w.get(), 0, 0, mexhost::str("Hanning").release());
                         mxSetFieldByNumber(w.get(), 0, 2, mexhost::scalar(31.5).release());
                         // Element 2 gets a number as its name, so a command that read it instead
                         // of element 1 would not find a text there. The second argument is the
                         // element and the third the field, both counted from 0.
                         mxSetFieldByNumber(w.get(), 1, 0, mexhost::scalar(kNaN).release());
                         return w;
                       }),
            plain_with()),
      valid("psll_of_a_catalogue_window_is_not_used", plain_with(kWindow, window_of("Hanning", -1e9)),
            plain_with()),
      valid("kaiser_psll_is_truncated", plain_with(kWindow, window_of("Kaiser", 99.7)),
            plain_with(kWindow, window_of("Kaiser", 99))),
      valid("psll_from_the_first_element_of_a_row", plain_with(kWindow, window_field(2, values({99, kNaN}))),
            plain_with(kWindow, window_field(2, number(99)))),
      valid("x_as_a_row_or_a_matrix",
            plain_with(kX, [] { return mexhost::dbl(16, kSamples / 16, samples()); }), plain_with()),
      valid("fs_from_the_first_element_of_a_row", plain_with(kFs, values({10, kNaN})), plain_with()),
      valid("values_of_m_and_L_beyond_f_are_not_read",
            [] {
              // f has four values, so the fifth ones, NaN and -1, lie beyond what is needed.
              // Either would be a bad value within the first four.
              Args a = plain_with()();
              a[kM] = mexhost::row({2, 4, 4, 8, kNaN});
              a[kL] = mexhost::row({100, 100, 50, 50, -1});
              return a;
            },
            plain_with()),
  };
  // This row has a check of its own, because no plainer call has the same meaning. f, r, m and L
  // are emptied together: an empty m beside four frequencies is refused by the row empty_m.
  t.push_back({"no_frequencies", 3,
               [] {
                 Args a = plain_with()();
                 a[kF] = mexhost::dbl(0, 0);
                 a[kR] = mexhost::dbl(0, 0);
                 a[kM] = mexhost::dbl(0, 0);
                 a[kL] = mexhost::dbl(0, 0);
                 return a;
               },
               "", [](const CallResult& r) {
                 ASSERT_EQ(r.outputs.size(), 3u);
                 for (const Array& out : r.outputs)
                   EXPECT_EQ(mexhost::dims(out.get()), (std::vector<size_t>{0, 1}));
                 // run_row checks for arrays left behind but not for memory blocks, so this row
                 // does it itself.
                 EXPECT_EQ(r.reclaimed_blocks, 0);
               }});

  // The order follows Position, since the loop uses p both as argument index and as index here.
  const char* names[] = {"x", "fs", "f", "r", "m", "L"};
  // Six arguments times seven classes give 42 rows. For m and int32 the row is m_as_int32 and the
  // error must contain "### m"; for fs both conditionals together give "### fs".
  for (int p = kX; p <= kL; ++p) {
    for (const WrongClass& k : wrong_classes_for_number()) {
      // For fs this is the value of the plain call, so a refusal points to the class and not to
      // the number.
      const double v = p == kFs ? 10 : 4;
      t.push_back(refused(std::string(names[p]) + "_as_" + k.name,
                          plain_with(p, [k, v] { return k.make(v); }),
                          std::string(p == kFs ? "### fs" : "### ") + (p == kFs ? "" : names[p])));
    }
  }
  // The text list has double where the number list has char, because char is the right class for a
  // name.
  for (const WrongClass& k : wrong_classes_for_text())
    t.push_back(refused("window_name_as_" + k.name,
                        plain_with(kWindow, window_field(0, [k] { return k.make(3); })), "(name)"));
  // 31.5 is the psll of the plain window. The char and int32 forms hold 31, as their makers cast
  // to an integer.
  for (const WrongClass& k : wrong_classes_for_number())
    t.push_back(refused("window_psll_as_" + k.name,
                        plain_with(kWindow, window_field(2, [k] { return k.make(31.5); })), "(psll)"));
  return t;
}

// The fixture has no state; it only ties a Row to each test.
class LpsdCoreRefusals : public testing::TestWithParam<Row> {};

TEST_P(LpsdCoreRefusals, RefusedInTheCommandsStyleOrValid) {
  // false means that only errors beginning with "### " pass, not the two extra texts of the filter
  // commands.
  run_row(kCommand, GetParam(), false);
}

INSTANTIATE_TEST_SUITE_P(LpsdCore, LpsdCoreRefusals, testing::ValuesIn(rows()), row_name);

}  // namespace
}  // namespace refusals
