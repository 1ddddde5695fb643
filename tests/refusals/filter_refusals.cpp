// The refusal tables of dunvel_iirfilter and dunvel_filtfilt (one table, run
// against each command): wrong counts; filter structures that are no
// structure, have too few fields, unset fields or no element; wrong classes,
// empty, non-finite, out-of-range and too short values in every field, in
// datain and in ndata; and the calls that look wrong but are valid.
#include <cmath>
#include <limits>

#include "refusal_table.h"

namespace refusals {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// The long run of blanks belongs to the message: rows look for this text in the error, so
// shortening it would make them fail.
const char* const kDenominatorText =
    "the number of denominator coefficients must be greater than                 or equal to "
    "the number of numerator coefficients.";

// The values double as positions in kFieldNames, in field_values() and in the structure itself, so
// the three orders have to stay the same.
enum Field { kName, kFs, kNtaps, kA, kB, kGain, kHistin, kHistout };
const std::vector<std::string> kFieldNames = {"name", "fs", "ntaps", "a", "b", "gain", "histin", "histout"};

// The field values of a 3-tap filter, by position.
std::vector<Array> field_values() {
  // The sizes fit together: ntaps is 3, a and b hold three coefficients each, and both histories
  // hold 3 - 1 = 2 values. A row that changes one field therefore breaks one rule at a time.
  std::vector<Array> v;
  v.push_back(mexhost::str("test"));
  v.push_back(mexhost::scalar(16384));
  v.push_back(mexhost::scalar(3));
  v.push_back(mexhost::row({0.5, 0.25, -0.125}));
  v.push_back(mexhost::row({1.0, -0.5, 0.25}));
  v.push_back(mexhost::scalar(1.5));
  v.push_back(mexhost::row({0.3, -0.2}));
  v.push_back(mexhost::row({0.1, 0.7}));
  return v;
}

// An m x n structure array of `nfields` fields (the 8 names, then extraN),
// every field of every element set from field_values() (extra fields hold
// 0) except the (element, field) pair `unset`.
Array filter_array(size_t m, size_t n, int nfields = 8, std::pair<int, int> unset = {-1, -1}) {
  std::vector<std::string> names;
  for (int k = 0; k < nfields; ++k) names.push_back(k < 8 ? kFieldNames[k] : "extra" + std::to_string(k));
  // The pointers are taken only after `names` is complete; a later push_back could move the
  // strings and leave them dangling.
  std::vector<const char*> texts;
  for (const std::string& s : names) texts.push_back(s.c_str());
  Array s(mxCreateStructMatrix(m, n, nfields, texts.data()));
  // With m or n equal to 0 the loop does not run and the structure array has no elements.
  for (size_t e = 0; e < m * n; ++e) {
    // Built anew for each element, because an array placed in a structure belongs to that
    // structure and cannot be shared with a second element.
    std::vector<Array> values = field_values();
    for (int k = 0; k < nfields; ++k) {
      // A skipped field keeps the null pointer it was created with, which is what "unset" means in
      // these tables. The default pair of -1 matches no element, so every field is filled.
      if (static_cast<int>(e) == unset.first && k == unset.second) continue;
      // release() hands ownership to the structure. Values that are not handed over, such as
      // histout with nfields = 7, are freed with the vector at the end of the pass.
      mxSetFieldByNumber(s.get(), e, k, k < 8 ? values[k].release() : mexhost::scalar(0).release());
    }
  }
  return s;
}

// A fixed, irregular signal that starts at -0.5. Equal indices give equal values, so two
// separately built inputs can be expected to filter alike.
std::vector<double> samples(size_t n) {
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = std::sin(0.7 * i) - 0.5 * std::cos(0.11 * i * i);
  return x;
}

// Positions in the argument list that call_with() builds; its push_back calls have to keep this
// order.
enum Argument { kFilter, kData, kCount };

// filter, 10 samples, 10 with argument `position` replaced by make().
MakeArgs call_with(int position = -1, MakeArray make = nullptr) {
  // Returns a maker, not the arguments: the arrays come into being each time it is called. Both
  // captures are copies because the maker outlives this function. With the default position of -1
  // the empty `make` is not touched; any position from 0 up needs a real one.
  return [position, make] {
    Args a;
    a.push_back(filter_array(1, 1));
    a.push_back(mexhost::col(samples(10)));
    a.push_back(mexhost::scalar(10));
    if (position >= 0) a[position] = make();
    return a;
  };
}

// The plain call with field k of the filter replaced by make().
MakeArgs field_with(int k, MakeArray make) {
  // Starts from a complete filter each time, so the seven other fields remain valid.
  return call_with(kFilter, [k, make] {
    Array s = filter_array(1, 1);
    mxSetFieldByNumber(s.get(), 0, k, make().release());
    return s;
  });
}


// The null last member means that there is no result to check; rows() relies on it to tell
// refusals from valid rows.
Row refused(std::string name, MakeArgs args, std::string mentions, int nlhs = 2) {
  return {std::move(name), nlhs, std::move(args), std::move(mentions), nullptr};
}

MakeArgs counted(size_t nargs) {
  return [nargs] {
    // call_with() gives the maker and the second pair of parentheses runs it. From its three
    // arguments counted(2) drops ndata, counted(0) drops all, and counted(4) appends a scalar 1.
    Args a = call_with()();
    while (a.size() > nargs) a.pop_back();
    while (a.size() < nargs) a.push_back(mexhost::scalar(1));
    return a;
  };
}

// Valid rows compare with the plain call; `command` is filled in per table.
struct ValidRow {
  // Holds two calls that should give the same results: `args` is the unusual form, `plain` the
  // ordinary one.
  std::string name;
  MakeArgs args;
  MakeArgs plain;
};

std::vector<Row> refusal_rows() {
  // Many values sit right beside a limit: ndata 11 for 10 samples, and 2147483648 and -2147483649
  // one step outside the int32 range. An ntaps of 4294967299 is 2^32 + 3, which would turn into
  // the valid 3 if only its low 32 bits were kept. The ntaps values 0, 0.9 and -3 meet the
  // denominator message instead of the "(ntaps)" one.
  std::vector<Row> t = {
      refused("no_argument", counted(0), "### Incorrect number of input arguments"),
      refused("two_arguments", counted(2), "### Incorrect number of input arguments"),
      refused("four_arguments", counted(4), "### Incorrect number of input arguments"),
      refused("no_result", call_with(), "### Incorrect number of output arguments", 0),
      refused("one_result", call_with(), "### Incorrect number of output arguments", 1),
      refused("three_results", call_with(), "### Incorrect number of output arguments", 3),

      refused("filter_as_double", call_with(kFilter, number(3)), "### correct the input filter"),
      refused("filter_as_cell", call_with(kFilter, [] { return mexhost::cell(1, 8); }),
              "### correct the input filter"),
      refused("filter_as_text", call_with(kFilter, text("test")), "### correct the input filter"),
      refused("filter_of_7_fields", call_with(kFilter, [] { return filter_array(1, 1, 7); }),
              "### correct the input filter"),
      refused("filter_struct_array_0x0", call_with(kFilter, [] { return filter_array(0, 0); }),
              "### the input filter structure has no elements."),
      refused("filter_struct_array_1x2_with_a_field_unset_in_element_2",
              call_with(kFilter, [] { return filter_array(1, 2, 8, {1, 6}); }), "Above field is empty!"),
      refused("ninth_field_unset", call_with(kFilter, [] { return filter_array(1, 1, 9, {0, 8}); }),
              "Above field is empty!"),

      refused("name_of_52_characters", field_with(kName, text(std::string(52, 'n'))), "51 characters"),
      refused("name_of_a_million_characters", field_with(kName, text(std::string(1000000, 'n'))),
              "51 characters"),
      refused("name_of_26_two_byte_characters", field_with(kName, text([] {
                // Makes 26 characters of two bytes each, 52 bytes in total. The refusal with the
                // 51-character message shows that the limit is applied to bytes: counted as
                // characters, 26 would pass.
                std::string s;
                for (int i = 0; i < 26; ++i) s += "\xc3\xa9";
                return s;
              }())),
              "51 characters"),

      refused("empty_fs", field_with(kFs, empty_double), "(fs)"),
      refused("nan_fs", field_with(kFs, number(kNaN)), "(fs)"),
      refused("inf_fs", field_with(kFs, number(kInf)), "(fs)"),
      refused("minus_inf_fs", field_with(kFs, number(-kInf)), "(fs)"),
      refused("fs_of_2_pow_31", field_with(kFs, number(2147483648.0)), "(fs)"),
      refused("fs_below_int32_range", field_with(kFs, number(-2147483649.0)), "(fs)"),

      refused("empty_ntaps", field_with(kNtaps, empty_double), "(ntaps)"),
      refused("nan_ntaps", field_with(kNtaps, number(kNaN)), "(ntaps)"),
      refused("inf_ntaps", field_with(kNtaps, number(kInf)), "(ntaps)"),
      // Below one tap any numerator is longer than the denominator.
      refused("zero_ntaps", field_with(kNtaps, number(0)), kDenominatorText),
      refused("ntaps_below_one_truncates_to_zero", field_with(kNtaps, number(0.9)), kDenominatorText),
      refused("negative_ntaps", field_with(kNtaps, number(-3)), kDenominatorText),
      refused("ntaps_of_41", field_with(kNtaps, number(41)), "(ntaps)"),
      refused("ntaps_of_2_pow_31", field_with(kNtaps, number(2147483648.0)), "(ntaps)"),
      refused("ntaps_of_2_pow_32_plus_3", field_with(kNtaps, number(4294967299.0)), "(ntaps)"),

      refused("empty_a", field_with(kA, empty_double), "(a)"),
      refused("a_longer_than_ntaps", field_with(kA, values({1, 2, 3, 4})), kDenominatorText),
      refused("empty_b", field_with(kB, empty_double), "(b)"),
      refused("b_shorter_than_ntaps", field_with(kB, values({1, -0.5})), "(b)"),
      refused("empty_gain", field_with(kGain, empty_double), "(gain)"),
      refused("empty_histin", field_with(kHistin, empty_double), "(histin)"),
      refused("histin_shorter_than_na_minus_1", field_with(kHistin, values({0.3})), "(histin)"),
      refused("empty_histout", field_with(kHistout, empty_double), "(histout)"),
      refused("histout_shorter_than_ntaps_minus_1", field_with(kHistout, values({0.1})), "(histout)"),

      refused("empty_ndata", call_with(kCount, empty_double), "### ndata"),
      refused("nan_ndata", call_with(kCount, number(kNaN)), "### ndata"),
      refused("inf_ndata", call_with(kCount, number(kInf)), "### ndata"),
      refused("minus_inf_ndata", call_with(kCount, number(-kInf)), "### ndata"),
      refused("negative_ndata", call_with(kCount, number(-1)), "### ndata"),
      refused("ndata_beyond_datain", call_with(kCount, number(11)), "### ndata"),
      refused("ndata_of_2_pow_31", call_with(kCount, number(2147483648.0)), "### ndata"),
      refused("ndata_of_1e300", call_with(kCount, number(1e300)), "### ndata"),
      refused("ndata_with_empty_datain", call_with(kData, empty_double), "### ndata"),
  };
  // Leaves out each of the eight fields in turn. The loop variable is captured by value because
  // the maker runs after the loop has moved on.
  for (int k = 0; k < 8; ++k)
    t.push_back(refused("field_" + kFieldNames[k] + "_unset",
                        call_with(kFilter, [k] { return filter_array(1, 1, 8, {0, k}); }),
                        "Above field is empty!"));
  // `c` is copied into the maker; a reference to the loop element would dangle once the list of
  // classes is gone.
  for (const WrongClass& c : wrong_classes_for_text())
    t.push_back(refused("name_as_" + c.name, field_with(kName, [c] { return c.make(3); }), "(name)"));
  // Starts at kFs because the name takes text and has its own loop above. The error has to name
  // the field in parentheses, for example "(gain)".
  for (int k = kFs; k <= kHistout; ++k)
    for (const WrongClass& c : wrong_classes_for_number())
      t.push_back(refused(kFieldNames[k] + "_as_" + c.name, field_with(k, [c] { return c.make(3); }),
                          "(" + kFieldNames[k] + ")"));
  for (const WrongClass& c : wrong_classes_for_number()) {
    t.push_back(refused("datain_as_" + c.name, call_with(kData, [c] { return c.make(1); }), "### datain"));
    // These two classes are accepted for ndata, as the first two rows of valid_rows() show, but
    // are still refused for datain. They are told apart by name, so the spelling has to match that
    // of the class list.
    if (c.name != "int32" && c.name != "single")
      t.push_back(refused("ndata_as_" + c.name, call_with(kCount, [c] { return c.make(1); }), "### ndata"));
  }
  return t;
}

// Most rows are measured against the plain call of 10 samples: 10.9 is cut to 10, and in the row
// {10, NaN} the second element would spoil the count if it were used.
std::vector<ValidRow> valid_rows() {
  return {
      {"ndata_as_int32", call_with(kCount, [] { return scalar_of(mxINT32_CLASS, 10); }), call_with()},
      {"ndata_as_single", call_with(kCount, [] { return scalar_of(mxSINGLE_CLASS, 10); }), call_with()},
      {"fractional_ndata_is_truncated", call_with(kCount, number(10.9)), call_with()},
      {"ndata_from_the_first_element_of_a_row", call_with(kCount, values({10, kNaN})), call_with()},
      {"ndata_below_datain_length_filters_the_head",
       [] {
         // A count of 4 with 10 samples present has to give the same as passing the first four
         // samples alone, which the second maker of this row does.
         Args a = call_with()();
         a[kCount] = mexhost::scalar(4);
         return a;
       },
       [] {
         Args a = call_with()();
         std::vector<double> head = samples(10);
         head.resize(4);
         a[kData] = mexhost::col(head);
         a[kCount] = mexhost::scalar(4);
         return a;
       }},
      {"datain_as_a_matrix", call_with(kData, [] { return mexhost::dbl(2, 5, samples(10)); }), call_with()},
      {"filter_struct_array_1x2_reads_element_1",
       call_with(kFilter,
                 [] {
                   // Index 1 is the second element. A NaN ntaps and a numeric name are both
                   // refused in the first element, so success here shows that the second one's
                   // values are not used. A field left unset there is still refused, as the
                   // refusal table shows.
                   Array s = filter_array(1, 2);
                   mxSetFieldByNumber(s.get(), 1, kNtaps, mexhost::scalar(kNaN).release());
                   mxSetFieldByNumber(s.get(), 1, kName, mexhost::scalar(1).release());
                   return s;
                 }),
       call_with()},
      {"ninth_field_is_not_read",
       call_with(kFilter, [] { return filter_array(1, 1, 9); }), call_with()},
      {"fields_are_taken_by_position",
       call_with(kFilter,
                 [] {
                   // None of these names is a real field name, but the values stand in the usual
                   // order, so only a lookup by position can succeed.
                   std::vector<std::string> names = {"n", "f", "t", "num", "den", "g", "hi", "ho"};
                   return mexhost::structure(names, field_values());
                 }),
       call_with()},
      {"fractional_ntaps_is_truncated", field_with(kNtaps, number(3.7)), call_with()},
      {"fractional_fs_is_truncated", field_with(kFs, number(16384.9)), call_with()},
      {"extra_coefficients_in_b_and_histories_are_not_read",
       [] {
         // With three taps the filter needs three values of b and two of each history. The fourth
         // b and the third history values are NaN or infinity, which would spread into the results
         // if they took part.
         Array s = filter_array(1, 1);
         mxSetFieldByNumber(s.get(), 0, kB, mexhost::row({1.0, -0.5, 0.25, kNaN}).release());
         mxSetFieldByNumber(s.get(), 0, kHistin, mexhost::row({0.3, -0.2, kInf}).release());
         mxSetFieldByNumber(s.get(), 0, kHistout, mexhost::row({0.1, 0.7, kNaN}).release());
         Args a = call_with()();
         a[kFilter] = std::move(s);
         return a;
       },
       call_with()},
  };
}

// One table of rows for `command`: the refusals, the valid rows, and the
// valid rows whose result is checked directly.
std::vector<Row> rows(const std::string& command) {
  std::vector<Row> t = refusal_rows();
  // The plain call has to run on the same command as the row, so the comparison can be made only
  // here, where `command` is known.
  for (const ValidRow& v : valid_rows())
    t.push_back({v.name, 2, v.args, "", same_results_as(command, 2, v.plain)});
  // Empty data is valid when the count is 0 as well; with the count left at 10 the refusal table
  // expects an error. The output is then 0 x 1 for a 0 x 0 input, and the output history comes
  // back unchanged.
  t.push_back({"no_data", 2,
               [] {
                 Args a = call_with()();
                 a[kData] = mexhost::dbl(0, 0);
                 a[kCount] = mexhost::scalar(0);
                 return a;
               },
               "", [](const CallResult& r) {
                 // at() throws when a result is missing instead of reading past the end. The
                 // parentheses around the vector are needed because the macro would otherwise
                 // split its arguments at the comma within the braces.
                 EXPECT_EQ(mexhost::dims(r.outputs.at(1).get()), (std::vector<size_t>{0, 1}));
                 EXPECT_EQ(mexhost::values(mexhost::field(r.outputs.at(0).get(), "histout")),
                           (std::vector<double>{0.1, 0.7}));
               }});
  // The longest name accepted, one below the 52 of the refusal table; it has to come back uncut.
  t.push_back({"name_of_51_characters", 2, field_with(kName, text(std::string(51, 'n'))), "",
               [](const CallResult& r) {
                 EXPECT_EQ(mexhost::text(mexhost::field(r.outputs.at(0).get(), "name")), std::string(51, 'n'));
               }});
  t.push_back({"empty_name", 2, field_with(kName, text("")), "", [](const CallResult& r) {
                 EXPECT_EQ(mexhost::text(mexhost::field(r.outputs.at(0).get(), "name")), "");
               }});
  t.push_back({"nan_gain_gives_nan_output", 2, field_with(kGain, number(kNaN)), "",
               [](const CallResult& r) {
                 // NaN compares unequal even to itself, so EXPECT_EQ could not be used here.
                 for (double y : mexhost::values(r.outputs.at(1).get())) EXPECT_TRUE(std::isnan(y));
               }});
  // Adds the memory check to every valid row at once, so it has to stay behind the last push_back.
  // Refusals have no check function and are left as they are.
  for (Row& row : t)
    if (row.check) {
      // The copy is needed: a wrapper that called row.check itself would find the wrapper there
      // and recurse without end.
      auto check = row.check;
      row.check = [check](const CallResult& r) {
        EXPECT_EQ(r.reclaimed_blocks, 0) << "host memory left behind";
        check(r);
      };
    }
  return t;
}

// Two separate fixtures let each command have its own table, whose valid rows compare that command
// with itself.
class IirfilterRefusals : public testing::TestWithParam<Row> {};
class FiltfiltRefusals : public testing::TestWithParam<Row> {};

TEST_P(IirfilterRefusals, RefusedInTheCommandsStyleOrValid) {
  run_row("dunvel_iirfilter", GetParam(), true);
}
TEST_P(FiltfiltRefusals, RefusedInTheCommandsStyleOrValid) {
  run_row("dunvel_filtfilt", GetParam(), true);
}

// rows() is called once per command because the name is built into the comparisons; sharing one
// table would compare one command's results with the other's.
INSTANTIATE_TEST_SUITE_P(Iirfilter, IirfilterRefusals, testing::ValuesIn(rows("dunvel_iirfilter")), row_name);
INSTANTIATE_TEST_SUITE_P(Filtfilt, FiltfiltRefusals, testing::ValuesIn(rows("dunvel_filtfilt")), row_name);

}  // namespace
}  // namespace refusals
