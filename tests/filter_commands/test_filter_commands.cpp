// Tests of the commands dunvel_iirfilter and dunvel_filtfilt through the
// embedded host: the results against the engine, the console and error texts
// byte for byte, the structure read by position, every refusal, and every
// allocation failure (host memory through the host, the engine's scratch
// vectors through a test-only build of dunvel_filtfilt with a calloc seam).
#include <gtest/gtest.h>

#include "calloc_seam_hook.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "filter.h"
#include "mexhost.h"

namespace {

using mexhost::Array;
using mexhost::CallResult;
using mexhost::Plugin;

// The order here is the field number: index 0 is the name and index 7 is histout. Tests pass these
// indices to the mx field functions, while messages count the same fields from 1. Returned
// structures are also compared with this list, so reordering it shifts every index used below.
const std::vector<std::string> kNames = {"name", "fs",   "ntaps",  "a",
                                         "b",    "gain", "histin", "histout"};

// The eight field values of a filter, by position; any of them may be
// replaced by a test.
struct FilterFields {
  // The defaults fit together: with ntaps = 3, a and b have three coefficients, histin has na-1 =
  // 2 values and histout has ntaps-1 = 2. A test that changes ntaps or the length of a has to
  // resize the others, unless the mismatch is what it tests.
  std::string name = "test";
  // fs and ntaps are doubles, not integers, so that a test can pass fractions such as 10.5 and 3.7
  // and check how the command truncates them.
  double fs = 16384;
  double ntaps = 3;
  std::vector<double> a = {0.5, 0.25, -0.125};
  std::vector<double> b = {1.0, -0.5, 0.25};
  double gain = 1.5;
  std::vector<double> histin = {0.3, -0.2};
  std::vector<double> histout = {0.1, 0.7};

  // The push order must stay that of kNames, since nothing else ties a value to its field. Each
  // call makes new arrays, so a test can replace some or move them into a structure without
  // touching another one.
  std::vector<Array> values() const {
    std::vector<Array> v;
    v.push_back(mexhost::str(name));
    v.push_back(mexhost::scalar(fs));
    v.push_back(mexhost::scalar(ntaps));
    v.push_back(mexhost::row(a));
    v.push_back(mexhost::row(b));
    v.push_back(mexhost::scalar(gain));
    v.push_back(mexhost::row(histin));
    v.push_back(mexhost::row(histout));
    return v;
  }
  Array structure() const { return mexhost::structure(kNames, values()); }

  // The record the command is to build from these fields.
  iirfilter_t record() const {
    iirfilter_t r;
    // Zeroing first supplies the padding: numerator places from a.size() up to ntaps, and the
    // older histin places that a short numerator leaves unfilled, are expected to be zero.
    std::memset(&r, 0, sizeof r);
    // The name must fit r.name together with its terminating NUL. The longest one given to this
    // function is the 51-character name in NormalisedAndTruncatedFields.
    std::strcpy(r.name, name.c_str());
    // The casts drop the fraction, so 10.5 becomes 10 and an ntaps of 3.7 becomes 3. The values
    // must lie within the int32_t range, which is why the out-of-range cases go through Arguments
    // and never reach this function.
    r.fs = static_cast<int32_t>(fs);
    r.ntaps = static_cast<int32_t>(ntaps);
    for (size_t i = 0; i < a.size(); ++i) r.a[i] = a[i];
    // Only ntaps coefficients are taken, after truncation, so b may be longer than that but not
    // shorter. The numerator loop above copies the whole of a, which must not be longer than
    // ntaps.
    for (int i = 0; i < r.ntaps; ++i) r.b[i] = b[i];
    r.gain = gain;
    // histin holds the na-1 most recent inputs, the record's newest places.
    for (size_t i = 0; i + 1 < a.size(); ++i) r.histin[r.ntaps - a.size() + i] = histin[i];
    // histout is copied place for place because it always has ntaps-1 values. histin above is
    // shifted by ntaps-na: with ntaps = 3 and two numerator coefficients its single value goes to
    // place 1, and place 0 stays zero.
    for (int i = 0; i + 1 < r.ntaps; ++i) r.histout[i] = histout[i];
    return r;
  }
};

// A structure array of m x n elements, every field of every element set to
// the values of given unless `unset` names (element, field) pairs, from 0.
Array struct_array(size_t m, size_t n, const FilterFields &given,
                   std::vector<std::pair<size_t, int>> unset = {}) {
  std::vector<const char *> names;
  for (const std::string &s : kNames) names.push_back(s.c_str());
  // mxCreateStructMatrix leaves each field of each element without a value, so a field that the
  // loop below skips stays absent, which is different from holding an empty array.
  Array s(mxCreateStructMatrix(m, n, 8, names.data()));
  for (size_t e = 0; e < m * n; ++e) {
    // A fresh set is made for each element because the structure takes over the arrays put into
    // it, and one array cannot belong to two elements.
    std::vector<Array> values = given.values();
    for (int f = 0; f < 8; ++f) {
      bool skip = false;
      for (const auto &u : unset) skip = skip || (u.first == e && u.second == f);
      // release() gives up ownership to the structure, so the array is not also freed through
      // values. A skipped array stays behind in values.
      if (!skip) mxSetFieldByNumber(s.get(), e, f, values[f].release());
    }
  }
  return s;
}

// The fixed seed makes a run repeatable, with samples in [-1, 1). The exact numbers may differ
// between standard libraries, which does no harm because the expected output is computed from the
// same samples.
std::vector<double> random_signal(int n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> x(n);
  for (double &v : x) v = u(rng);
  return x;
}

// Comparing bytes is stricter than ==: 0.0 and -0.0 differ, while NaNs with equal bits match. The
// lengths are compared first, and n = 0 returns before memcmp, so an empty vector's data pointer,
// which may be null, is never passed to it.
bool same_bits(const std::vector<double> &x, const double *y, size_t n) {
  return x.size() == n && (n == 0 || std::memcmp(x.data(), y, n * sizeof(double)) == 0);
}

// Both engine functions share this signature, so one parameterised test can serve both commands.
// Some tests also compare the pointer with mIIRfilter to pick out direct filtering.
typedef int32_t (*EngineFn)(iirfilter_t *, const double *, double *, int32_t);

// Pairs a command with the engine function that gives its expected results. name is used to find
// the plugin and also as the test name suffix, so it may hold only letters, digits and
// underscores.
struct Command {
  const char *name;
  EngineFn engine;
  bool prints_size;
};
// Lets googletest print a parameter by its name in failure messages instead of dumping the bytes
// of the struct.
std::ostream &operator<<(std::ostream &os, const Command &c) { return os << c.name; }

const Command kIirFilter = {"dunvel_iirfilter", mIIRfilter, true};
const Command kFiltFilt = {"dunvel_filtfilt", mIIRfiltfilt, false};

Plugin &plugin(const std::string &path) { return mexhost::loaded_plugin(path); }

// The defaults are a normal call: two outputs, the only count the commands accept, and 0 for no
// failing host allocation. The arrays in args are only pointed to, so the caller has to keep them
// alive until the call returns.
CallResult run(const Command &c, const std::vector<const mxArray *> &args, int nlhs = 2,
               int fail_calloc_at = 0) {
  return plugin(mexhost::plugin_path(c.name)).call(nlhs, args, fail_calloc_at);
}

// Convenience form that owns the data and count arrays for the length of the call. ndata is
// separate from x.size() and is a double, so a test can ask for fewer samples than x holds, or for
// a fractional count such as 25.9.
CallResult run(const Command &c, const Array &filter, const std::vector<double> &x, double ndata) {
  Array datain = mexhost::col(x);
  Array count = mexhost::scalar(ndata);
  return run(c, {filter.get(), datain.get(), count.get()});
}

// n is the count after truncation: a call with ndata = 25.9 is expected to print 25. For a command
// that prints no size the expected text is empty, so callers can compare the console without a
// special case.
std::string size_line(const Command &c, int n) {
  return c.prints_size ? "*** input data size: " + std::to_string(n) + "\n" : "";
}

// The engine's own result for the record of given, as the command should give it.
std::vector<double> engine_output(const Command &c, iirfilter_t *record, const std::vector<double> &x,
                                  int n) {
  std::vector<double> y(n);
  // The engine updates the histories in *record, so after this call the record is the state that
  // the returned structure should hold. Passing the same record again continues the signal; a test
  // that wants a fresh start must build a new one.
  c.engine(record, x.data(), y.data(), n);
  return y;
}

// The returned structure holds exactly the record, with na numerator values.
void expect_structure(const mxArray *s, const iirfilter_t &r, size_t na) {
  // An ASSERT in a helper ends only the helper, not the test that called it. Here that is enough
  // to keep the lines below from reading fields of a null structure.
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(kNames, mexhost::field_names(s));
  EXPECT_EQ((std::vector<size_t>{1, 1}), mexhost::dims(s));
  const size_t ntaps = static_cast<size_t>(r.ntaps);
  EXPECT_EQ(std::string(r.name), mexhost::text(mxGetFieldByNumber(s, 0, 0)));
  // Comparing whole vectors checks the element count as well as the value, so a scalar field
  // returned with two elements would fail.
  EXPECT_EQ(std::vector<double>{static_cast<double>(r.fs)}, mexhost::values(mxGetFieldByNumber(s, 0, 1)));
  EXPECT_EQ(std::vector<double>{static_cast<double>(r.ntaps)},
            mexhost::values(mxGetFieldByNumber(s, 0, 2)));
  EXPECT_EQ(std::vector<double>{r.gain}, mexhost::values(mxGetFieldByNumber(s, 0, 5)));
  // Each entry gives a field number, where its values start in the record, and how many there are.
  // For histin with ntaps = 6 and na = 2 the start is place 4 and the count 1, the newest input
  // only. With na = 1 the count is 0 and the pointer is never read.
  const struct {
    int field;
    const double *values;
    size_t count;
  } rows[] = {{3, r.a, na},
              {4, r.b, ntaps},
              {6, r.histin + ntaps - na, na - 1},
              {7, r.histout, ntaps - 1}};
  for (const auto &row : rows) {
    const mxArray *v = mxGetFieldByNumber(s, 0, row.field);
    // The shape is checked apart from the bits, because a column or a 0x0 array could hold the
    // same values. An empty history must still come back as 1x0.
    EXPECT_EQ((std::vector<size_t>{1, row.count}), mexhost::dims(v)) << "field " << row.field + 1;
    EXPECT_TRUE(same_bits(mexhost::values(v), row.values, row.count)) << "field " << row.field + 1;
  }
}

// x filtered in consecutive blocks of the given lengths (which add up to its
// size): through the command, the returned structure passed back each time
// and the last one left in *filter; and through the engine on one record.
struct Blocks {
  // The outputs of all blocks joined end to end, so that they can be compared in one step with
  // each other or with a single call on the whole signal.
  std::vector<double> command, engine;
};

Blocks filter_in_blocks(const Command &c, const std::vector<double> &x, std::vector<int> lengths,
                        Array *filter, iirfilter_t *record) {
  Blocks b;
  // Index in x of the first sample of the next block. It moves on only after a block has
  // succeeded, so the failure message below names the block that failed.
  size_t done = 0;
  for (int len : lengths) {
    std::vector<double> block(x.begin() + done, x.begin() + done + len);
    CallResult r = run(c, *filter, block, len);
    if (r.failed) {
      // ADD_FAILURE is used because the fatal ASSERT macros work only in functions returning void.
      // The early return leaves both outputs equally short, so the caller's comparison may still
      // pass, but the test is already marked as failed.
      ADD_FAILURE() << "block at " << done << ": " << r.error;
      return b;
    }
    const std::vector<double> out = mexhost::values(r.outputs[1].get());
    b.command.insert(b.command.end(), out.begin(), out.end());
    // The engine gets the same block and the same record each time, so its state passes from block
    // to block in memory, while the command's state passes through the returned structure.
    const std::vector<double> expected = engine_output(c, record, block, len);
    b.engine.insert(b.engine.end(), expected.begin(), expected.end());
    *filter = std::move(r.outputs[0]);
    done += len;
  }
  // Guards the lists of lengths written in the tests: if they did not add up to x.size(), the
  // comparison of the two outputs would pass while covering only part of the signal.
  EXPECT_EQ(x.size(), done);
  return b;
}

// Each TEST_P on this fixture runs once per command. Differences between the two are handled
// inside the tests, through prints_size or the engine pointer.
class Commands : public ::testing::TestWithParam<Command> {};

INSTANTIATE_TEST_SUITE_P(filter_commands, Commands, ::testing::Values(kIirFilter, kFiltFilt),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(Commands, FilterLikeTheEngine) {
  const Command c = GetParam();
  const FilterFields given;
  const std::vector<double> x = random_signal(100, 1);
  const CallResult r = run(c, given.structure(), x, 100);
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(size_line(c, 100), r.console);
  // The expected record is built here from the plain field values, not from anything the command
  // returned, so an error in how the command reads the structure shows up as a difference.
  iirfilter_t record = given.record();
  const std::vector<double> y = engine_output(c, &record, x, 100);
  ASSERT_EQ(2u, r.outputs.size());
  EXPECT_EQ((std::vector<size_t>{100, 1}), mexhost::dims(r.outputs[1].get()));
  EXPECT_TRUE(same_bits(y, mexhost::values(r.outputs[1].get()).data(), 100));
  EXPECT_EQ(1.0, record.b[0]);
  expect_structure(r.outputs[0].get(), record, given.a.size());
  // The command has to release its own memory. A count above zero would mean that it left blocks
  // or arrays for the host to take back after the call.
  EXPECT_EQ(0, r.reclaimed_blocks);
  EXPECT_EQ(0, r.reclaimed_arrays);
  EXPECT_TRUE(r.host_faults.empty());
}

// Blocks of every length, empty ones and ones shorter than the history
// included, with the returned structure passed back each time: the same as
// the engine on one record; for direct filtering also the same as one call.
TEST_P(Commands, ReturnedStructureCarriesTheState) {
  const Command c = GetParam();
  FilterFields given;
  // Five taps give histories of four values, so the blocks of 1, 2 and 3 samples below cannot
  // refill a history by themselves and must keep part of the old one. The block of 4 replaces it
  // exactly.
  given.ntaps = 5;
  given.a = {0.1, 0.2, 0.3, 0.2, 0.1};
  given.b = {1.0, -0.4, 0.1, 0.05, -0.02};
  given.histin = {0.5, -0.5, 0.25, 0.125};
  given.histout = {0.01, 0.02, 0.03, 0.04};
  const std::vector<double> x = random_signal(1000, 2);
  // record and filter start from the same fields. From here on each is changed only by its own
  // side, so they agree at the end only if no state was lost on the way through the structure.
  iirfilter_t record = given.record();
  Array filter = given.structure();
  const Blocks b = filter_in_blocks(c, x, {0, 1, 2, 3, 7, 100, 0, 4, 483, 400}, &filter, &record);
  const std::vector<double> &y_blocks = b.command;
  EXPECT_TRUE(same_bits(b.engine, y_blocks.data(), y_blocks.size()));
  expect_structure(filter.get(), record, 5);
  // Forward-backward filtering is left out because its backward pass starts at the end of each
  // block. Cutting the signal therefore changes the result, and only agreement with the engine
  // block by block can be asked for.
  if (c.engine == mIIRfilter) {
    iirfilter_t whole = given.record();
    EXPECT_TRUE(same_bits(engine_output(c, &whole, x, 1000), y_blocks.data(), y_blocks.size()));
  }
}

// A numerator shorter than ntaps still needs its na-1 most recent inputs
// from the block before: with a = [1 1] and ntaps = 3, 1:3 then 4:6 must give
// what one call on 1:6 gives.
TEST(filter_commands, ShortNumeratorContinuesAcrossBlocks) {
  FilterFields given;
  given.a = {1.0, 1.0};
  given.b = {1.0, 0.0, 0.0};
  given.gain = 1.0;
  // One value is enough here, because histin follows the numerator length (na-1 = 1), while
  // histout follows ntaps and needs two.
  given.histin = {0.0};
  given.histout = {0.0, 0.0};
  CallResult first = run(kIirFilter, given.structure(), {1, 2, 3}, 3);
  ASSERT_FALSE(first.failed) << first.error;
  CallResult second = run(kIirFilter, first.outputs[0], {4, 5, 6}, 3);
  ASSERT_FALSE(second.failed) << second.error;
  // With these coefficients each output is the sample plus the one before it: 1+0, 2+1, 3+2 give
  // 1, 3, 5. The second block then starts with 4+3 = 7; had the 3 been lost between the calls, it
  // would start with 4.
  EXPECT_EQ((std::vector<double>{1, 3, 5}), mexhost::values(first.outputs[1].get()));
  EXPECT_EQ((std::vector<double>{7, 9, 11}), mexhost::values(second.outputs[1].get()));
  // The only input history value returned is the last sample of the block, 3, which the second
  // call needs for its first output.
  EXPECT_EQ(std::vector<double>{3}, mexhost::values(mxGetFieldByNumber(first.outputs[0].get(), 0, 6)));
}

// For every numerator length na from 1 to ntaps: blocks of every length, the
// returned structure passed back each time, give bit for bit what the engine
// gives on one record carried through all of them, and for direct filtering
// what one call on the whole signal gives.
TEST_P(Commands, BlocksEqualOneRecordForEveryNumeratorLength) {
  const Command c = GetParam();
  const int ntaps = 6;
  const std::vector<double> x = random_signal(300, 9);
  for (int na = 1; na <= ntaps; ++na) {
    FilterFields given;
    given.ntaps = ntaps;
    given.a = std::vector<double>(static_cast<size_t>(na));
    // The coefficients are all different (0.3, 0.23, 0.16 and so on), so one that is shifted or
    // dropped changes the output. The history values below are distinct for the same reason.
    for (int k = 0; k < na; ++k) given.a[static_cast<size_t>(k)] = 0.3 - 0.07 * k;
    given.b = {1.0, -0.3, 0.1, 0.05, -0.02, 0.01};
    given.gain = 0.75;
    given.histin = std::vector<double>(static_cast<size_t>(na - 1));
    // Runs na-1 times, so for na = 1 histin stays empty, the case in which no input history
    // travels at all.
    for (int k = 0; k + 1 < na; ++k) given.histin[static_cast<size_t>(k)] = 0.5 - 0.2 * k;
    given.histout = {0.01, -0.02, 0.03, -0.04, 0.05};

    iirfilter_t record = given.record();
    Array filter = given.structure();
    // The lengths add up to the 300 samples. The histories have five places, so the list covers
    // blocks that are empty, shorter, exactly as long and longer, with short ones in a row so that
    // old values must survive several calls.
    const Blocks b = filter_in_blocks(c, x, {0, 1, 2, 4, 7, 3, 0, 1, 150, 5, 127}, &filter, &record);
    const std::vector<double> &y_blocks = b.command;
    EXPECT_TRUE(same_bits(b.engine, y_blocks.data(), y_blocks.size())) << "na=" << na;
    expect_structure(filter.get(), record, static_cast<size_t>(na));
    if (c.engine == mIIRfilter) {
      const CallResult whole = run(c, given.structure(), x, static_cast<double>(x.size()));
      ASSERT_FALSE(whole.failed) << whole.error;
      EXPECT_TRUE(same_bits(mexhost::values(whole.outputs[1].get()), y_blocks.data(), y_blocks.size()))
          << "na=" << na << ": blocks differ from one call";
      // The final structures are compared as well as the outputs, since a wrong history in the
      // last one would show only in a block that this test never filters.
      EXPECT_TRUE(mexhost::same(whole.outputs[0].get(), filter.get())) << "na=" << na;
    }
  }
}

TEST_P(Commands, ArgumentCounts) {
  const Command c = GetParam();
  Array filter = FilterFields().structure();
  Array x = mexhost::col({1.0});
  Array n = mexhost::scalar(1);
  // The first case has both counts wrong and expects the input message, which fixes the order of
  // the two checks. The other cases have one wrong count each.
  const struct {
    std::vector<const mxArray *> args;
    int nlhs;
    const char *error;
  } cases[] = {
      {{filter.get(), x.get()}, 1, "### Incorrect number of input arguments"},
      {{filter.get(), x.get(), n.get(), n.get()}, 2, "### Incorrect number of input arguments"},
      {{}, 2, "### Incorrect number of input arguments"},
      {{filter.get(), x.get(), n.get()}, 1, "### Incorrect number of output arguments"},
      {{filter.get(), x.get(), n.get()}, 3, "### Incorrect number of output arguments"},
      {{filter.get(), x.get(), n.get()}, 0, "### Incorrect number of output arguments"},
  };
  for (const auto &k : cases) {
    const CallResult r = run(c, k.args, k.nlhs);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(k.error, r.error) << "nrhs=" << k.args.size() << " nlhs=" << k.nlhs;
    EXPECT_EQ("", r.console);
    EXPECT_TRUE(r.outputs.empty());
  }
}

// This text goes to the console, while the error itself is the shorter "### correct the input
// filter". It is compared byte for byte, so the blanks before some line ends are part of it.
const char kExample[] =
    "### there is something wrong with the input filter.\n"
    "*** filter structure example ***\n"
    "     name: 'test' \n"
    "       fs: 16384 \n"
    "    ntaps: 3 \n"
    "        a: [1xntaps array] \n"
    "        b: [1xntaps array] \n"
    "     gain: 1 \n"
    "   histin: [1xntaps-1 array]; \n"
    "  histout: [1xntaps-1 array]; \n";

TEST_P(Commands, SevenFieldsOrNoStructureGetTheExample) {
  const Command c = GetParam();
  // Dropping the last value removes histout, and the name list below is cut by one to match. The
  // seven fields that remain are valid, so the field count alone causes the refusal.
  std::vector<Array> seven = FilterFields().values();
  seven.pop_back();
  Array filter7 = mexhost::structure({kNames.begin(), kNames.end() - 1}, std::move(seven));
  Array number = mexhost::scalar(3);
  for (const mxArray *filter : {static_cast<const mxArray *>(filter7.get()),
                                static_cast<const mxArray *>(number.get())}) {
    Array x = mexhost::col({1.0});
    Array n = mexhost::scalar(1);
    const CallResult r = run(c, {filter, x.get(), n.get()});
    EXPECT_TRUE(r.failed);
    EXPECT_EQ("### correct the input filter", r.error);
    EXPECT_EQ(kExample, r.console);
  }
}

// One structure array of 1 x columns elements with some values left out. unset counts from 0, but
// the expected console text counts both field and element from 1, so {1, 7} is reported as field 8
// of element 2.
struct Absent {
  const char *label;
  size_t columns;
  std::vector<std::pair<size_t, int>> unset;  // (element, field), from 0
  const char *console;
};
std::ostream &operator<<(std::ostream &os, const Absent &c) { return os << c.label; }

class AbsentFields : public ::testing::TestWithParam<Absent> {};

// The second case fixes the search order. Field 4 of element 0 and field 2 of element 1 are
// absent, and the report is FIELD:3, index 2, so each field is checked in all elements before the
// next field. A search element by element would report FIELD:5, index 1.
INSTANTIATE_TEST_SUITE_P(
    filter_commands, AbsentFields,
    ::testing::Values(
        Absent{"histin_of_element_1", 1, {{0, 6}}, "FIELD:7\tSTRUCT INDEX :1\n"},
        Absent{"all_elements_of_a_field_first", 2, {{0, 4}, {1, 2}}, "FIELD:3\tSTRUCT INDEX :2\n"},
        Absent{"histout_of_element_2", 2, {{1, 7}}, "FIELD:8\tSTRUCT INDEX :2\n"},
        Absent{"name_of_element_1", 2, {{0, 0}, {1, 0}}, "FIELD:1\tSTRUCT INDEX :1\n"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_P(AbsentFields, FirstAbsentValueIsReported) {
  const Absent k = GetParam();
  for (const Command &c : {kIirFilter, kFiltFilt}) {
    Array filter = struct_array(1, k.columns, FilterFields(), k.unset);
    const CallResult r = run(c, filter, {1.0}, 1);
    EXPECT_TRUE(r.failed) << c.name;
    EXPECT_EQ("Above field is empty!", r.error) << c.name;
    EXPECT_EQ(k.console, r.console) << c.name;
  }
}

TEST_P(Commands, AbsentNinthFieldIsReported) {
  std::vector<Array> values = FilterFields().values();
  // A null value leaves the ninth field absent. FieldsAreTakenByPosition shows that the content of
  // such a field has no effect, but the check for absent values still covers it.
  values.emplace_back(nullptr);
  std::vector<std::string> names = kNames;
  names.push_back("comment");
  const CallResult r = run(GetParam(), mexhost::structure(names, std::move(values)), {1.0}, 1);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ("Above field is empty!", r.error);
  EXPECT_EQ("FIELD:9\tSTRUCT INDEX :1\n", r.console);
}

// Fields go by position: foreign names in the right order, or the right names
// in another order, give the result of the standard structure, returned under
// the standard names; a ninth field and a second element are not read.
TEST_P(Commands, FieldsAreTakenByPosition) {
  const Command c = GetParam();
  const FilterFields given;
  const std::vector<double> x = random_signal(30, 3);
  // The reference result. The variants below must reproduce its output bits whatever their field
  // names are.
  const CallResult standard = run(c, given.structure(), x, 30);
  ASSERT_FALSE(standard.failed) << standard.error;
  const std::vector<double> y = mexhost::values(standard.outputs[1].get());

  std::vector<Array> nine = given.values();
  nine.push_back(mexhost::str("not a filter field"));
  std::vector<std::string> nine_names = kNames;
  nine_names.push_back("comment");
  Array two = struct_array(1, 2, given);
  // These values would be refused in the first element: 99 taps is above 40, and 80 characters is
  // above 51. The call can succeed only if the second element's values are left alone.
  mxSetFieldByNumber(two.get(), 1, 2, mexhost::scalar(99).release());
  mxSetFieldByNumber(two.get(), 1, 0, mexhost::str(std::string(80, 'x')).release());

  // In the second variant the names are real ones attached to the wrong values: the field called
  // ntaps holds the text 'test'. A lookup by name would therefore fail or filter differently.
  Array variants[] = {
      mexhost::structure({"n", "f", "t", "num", "den", "g", "hi", "ho"}, given.values()),
      mexhost::structure({"ntaps", "name", "fs", "b", "a", "histout", "gain", "histin"}, given.values()),
      mexhost::structure(nine_names, std::move(nine)),
      std::move(two),
  };
  for (const Array &filter : variants) {
    const CallResult r = run(c, filter, x, 30);
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_TRUE(same_bits(y, mexhost::values(r.outputs[1].get()).data(), 30));
    // Built anew for each variant because the engine changes it. Only the record left behind is
    // wanted from the next line, so the returned samples are dropped.
    iirfilter_t record = given.record();
    engine_output(c, &record, x, 30);
    expect_structure(r.outputs[0].get(), record, 3);
  }
}

// A numerator shorter than ntaps is zero-padded (one "***" pad per missing
// coefficient) and only na-1 input history values travel.
TEST_P(Commands, ShortNumerator) {
  const Command c = GetParam();
  FilterFields given;
  // One coefficient against three taps leaves two to be padded, and na-1 = 0 means that histin may
  // be empty.
  given.a = {0.5};
  given.histin = {};
  const std::vector<double> x = random_signal(20, 4);
  const CallResult r = run(c, given.structure(), x, 20);
  ASSERT_FALSE(r.failed) << r.error;
  // Two pads for the two missing coefficients. They end in a tab, not a newline, so the size line,
  // where there is one, follows on the same console line.
  EXPECT_EQ("***                     \t***                     \t" + size_line(c, 20), r.console);
  iirfilter_t record = given.record();
  const std::vector<double> y = engine_output(c, &record, x, 20);
  EXPECT_TRUE(same_bits(y, mexhost::values(r.outputs[1].get()).data(), 20));
  const mxArray *s = r.outputs[0].get();
  // The padding is internal: a comes back with the one coefficient that was given, while b and
  // histout keep the lengths that ntaps sets.
  EXPECT_EQ((std::vector<size_t>{1, 1}), mexhost::dims(mxGetFieldByNumber(s, 0, 3)));
  EXPECT_EQ((std::vector<size_t>{1, 3}), mexhost::dims(mxGetFieldByNumber(s, 0, 4)));
  EXPECT_EQ((std::vector<size_t>{1, 0}), mexhost::dims(mxGetFieldByNumber(s, 0, 6)));
  EXPECT_EQ((std::vector<size_t>{1, 2}), mexhost::dims(mxGetFieldByNumber(s, 0, 7)));
}

TEST_P(Commands, NumeratorLongerThanTapsIsRefused) {
  FilterFields given;
  // Only the numerator is too long, with three coefficients for two taps. histout is cut to
  // ntaps-1 = 1 and the longer b is acceptable, so no other length is at fault.
  given.ntaps = 2;
  given.histout = {0.0};
  const CallResult r = run(GetParam(), given.structure(), {1.0}, 1);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(
      "the number of denominator coefficients must be greater than                 or equal "
      "to the number of numerator coefficients.",
      r.error);
  EXPECT_EQ("", r.console);
}

// b(1) = 2 filters as 1 and comes back as 1; fs and ntaps come back whole;
// a name of 51 characters is carried through.
TEST_P(Commands, NormalisedAndTruncatedFields) {
  const Command c = GetParam();
  FilterFields given;
  given.b[0] = 2.0;
  given.fs = 10.5;
  // Truncates to 3, which still matches the default coefficient and history lengths. Rounding to 4
  // would make b too short and the call would be refused.
  given.ntaps = 3.7;
  // 51 characters is the longest name accepted; the refusal table has the case of 52.
  given.name = std::string(51, 'n');
  const std::vector<double> x = random_signal(10, 5);
  const CallResult r = run(c, given.structure(), x, 10);
  ASSERT_FALSE(r.failed) << r.error;
  iirfilter_t record = given.record();
  // record() copies the 2.0 as given, so the expected record is set by hand to the value that the
  // command should use and return.
  record.b[0] = 1.0;
  const std::vector<double> y = engine_output(c, &record, x, 10);
  EXPECT_TRUE(same_bits(y, mexhost::values(r.outputs[1].get()).data(), 10));
  const mxArray *s = r.outputs[0].get();
  EXPECT_EQ(std::vector<double>{10.0}, mexhost::values(mxGetFieldByNumber(s, 0, 1)));
  EXPECT_EQ(std::vector<double>{3.0}, mexhost::values(mxGetFieldByNumber(s, 0, 2)));
  EXPECT_EQ(1.0, mexhost::values(mxGetFieldByNumber(s, 0, 4))[0]);
  EXPECT_EQ(given.name, mexhost::text(mxGetFieldByNumber(s, 0, 0)));
}

TEST_P(Commands, OnlyTheFirstNdataSamplesAreFiltered) {
  const Command c = GetParam();
  const FilterFields given;
  const std::vector<double> x = random_signal(40, 6);
  // 25.9 becomes 25, not 26, although x holds enough samples for either. The 15 samples left over
  // must not affect the output or the histories.
  const CallResult r = run(c, given.structure(), x, 25.9);
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(size_line(c, 25), r.console);
  iirfilter_t record = given.record();
  const std::vector<double> y =
      engine_output(c, &record, std::vector<double>(x.begin(), x.begin() + 25), 25);
  EXPECT_EQ((std::vector<size_t>{25, 1}), mexhost::dims(r.outputs[1].get()));
  EXPECT_TRUE(same_bits(y, mexhost::values(r.outputs[1].get()).data(), 25));
}

TEST_P(Commands, EmptyBlockReturnsHistoriesAsGiven) {
  const Command c = GetParam();
  FilterFields given;
  // Even with nothing to filter, the leading denominator coefficient has to come back as 1. The
  // expected record below never goes through the engine, so both histories must equal the ones
  // given.
  given.b[0] = 3.0;
  const CallResult r = run(c, given.structure(), {1.0, 2.0}, 0);
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(size_line(c, 0), r.console);
  // An empty result is still a column, 0x1 and not 0x0.
  EXPECT_EQ((std::vector<size_t>{0, 1}), mexhost::dims(r.outputs[1].get()));
  iirfilter_t record = given.record();
  record.b[0] = 1.0;
  expect_structure(r.outputs[0].get(), record, 3);
  EXPECT_EQ(0, r.reclaimed_blocks);
}

// ---- refusals -----------------------------------------------------------------

struct Arguments {
  std::vector<Array> fields = FilterFields().values();
  Array datain = mexhost::col(random_signal(10, 7));
  Array ndata = mexhost::scalar(10);
};

struct Refusal {
  const char *label;
  // Edits the arguments in place. A function is used instead of a stored array because each run
  // needs arrays of its own: they are moved into the structure and cannot serve both commands.
  std::function<void(Arguments &)> change;
  const char *error;
};
std::ostream &operator<<(std::ostream &os, const Refusal &c) { return os << c.label; }

// For the cases where only the length is wrong; the value 0.5 has no meaning.
Array row_of(size_t n) { return mexhost::row(std::vector<double>(n, 0.5)); }

// Many cases sit just past a limit: 52 characters, 41 taps, 2147483648 (one above the largest
// int32), and 11 samples of 10. Some also fix the order of checks: 41 taps with a three-value b
// gets the ntaps message, not the one about b. 1e19 is beyond the signed 64-bit range and must get
// the same message as 11.
const Refusal kRefusals[] = {
    {"name_not_text", [](Arguments &g) { g.fields[0] = mexhost::scalar(1); },
     "### filter field 1 (name) must be a character array."},
    {"name_of_52_characters", [](Arguments &g) { g.fields[0] = mexhost::str(std::string(52, 'x')); },
     "### filter field 1 (name) must not exceed 51 characters."},
    {"name_of_two_rows", [](Arguments &g) { g.fields[0] = mexhost::char_rows({"abc", "def"}); },
     "### filter field 1 (name) must be a single row of text."},
    {"name_with_a_nul", [](Arguments &g) { g.fields[0] = mexhost::chars(std::string("test\0junk", 9)); },
     "### filter field 1 (name) must not hold a NUL character."},
    {"fs_text", [](Arguments &g) { g.fields[1] = mexhost::str("16384"); },
     "### filter field 2 (fs) must be a real double array."},
    {"fs_empty", [](Arguments &g) { g.fields[1] = mexhost::dbl(0, 0); },
     "### filter field 2 (fs) is empty."},
    {"fs_infinite", [](Arguments &g) { g.fields[1] = mexhost::scalar(HUGE_VAL); },
     "### filter field 2 (fs) must be a finite number within the 32-bit integer range."},
    {"fs_nan", [](Arguments &g) { g.fields[1] = mexhost::scalar(NAN); },
     "### filter field 2 (fs) must be a finite number within the 32-bit integer range."},
    {"fs_beyond_int32", [](Arguments &g) { g.fields[1] = mexhost::scalar(2147483648.0); },
     "### filter field 2 (fs) must be a finite number within the 32-bit integer range."},
    {"fs_single", [](Arguments &g) { g.fields[1] = mexhost::numeric(mxSINGLE_CLASS, 1, 1); },
     "### filter field 2 (fs) must be a real double array."},
    // A tap count below 1 with a numerator given is a numerator longer than
    // the denominator, which has its own message.
    {"ntaps_zero_with_numerator", [](Arguments &g) { g.fields[2] = mexhost::scalar(0.9); },
     "the number of denominator coefficients must be greater than                 or equal "
     "to the number of numerator coefficients."},
    {"ntaps_41", [](Arguments &g) { g.fields[2] = mexhost::scalar(41); },
     "### filter field 3 (ntaps) must be a number from 1 to 40."},
    {"ntaps_negative_with_numerator", [](Arguments &g) { g.fields[2] = mexhost::scalar(-3); },
     "the number of denominator coefficients must be greater than                 or equal "
     "to the number of numerator coefficients."},
    {"ntaps_nan", [](Arguments &g) { g.fields[2] = mexhost::scalar(NAN); },
     "### filter field 3 (ntaps) must be a number from 1 to 40."},
    {"ntaps_huge", [](Arguments &g) { g.fields[2] = mexhost::scalar(1e300); },
     "### filter field 3 (ntaps) must be a number from 1 to 40."},
    {"ntaps_empty", [](Arguments &g) { g.fields[2] = mexhost::dbl(1, 0); },
     "### filter field 3 (ntaps) is empty."},
    {"ntaps_complex", [](Arguments &g) { g.fields[2] = mexhost::complex_dbl(1, 1); },
     "### filter field 3 (ntaps) must be a real double array."},
    {"a_empty", [](Arguments &g) { g.fields[3] = mexhost::dbl(1, 0); },
     "### filter field 4 (a) must hold at least one coefficient."},
    {"a_complex", [](Arguments &g) { g.fields[3] = mexhost::complex_dbl(1, 3); },
     "### filter field 4 (a) must be a real double array."},
    {"a_logical", [](Arguments &g) { g.fields[3] = mexhost::logical(1, 3); },
     "### filter field 4 (a) must be a real double array."},
    {"b_shorter_than_ntaps", [](Arguments &g) { g.fields[4] = row_of(2); },
     "### filter field 5 (b) must hold at least ntaps (3) coefficients."},
    {"b_cell", [](Arguments &g) { g.fields[4] = mexhost::cell(1, 3); },
     "### filter field 5 (b) must be a real double array."},
    {"gain_empty", [](Arguments &g) { g.fields[5] = mexhost::dbl(0, 1); },
     "### filter field 6 (gain) is empty."},
    {"gain_int32", [](Arguments &g) { g.fields[5] = mexhost::numeric(mxINT32_CLASS, 1, 1); },
     "### filter field 6 (gain) must be a real double array."},
    {"histin_shorter_than_na_minus_1", [](Arguments &g) { g.fields[6] = row_of(1); },
     "### filter field 7 (histin) must hold at least na-1 (2) values."},
    {"histin_text", [](Arguments &g) { g.fields[6] = mexhost::str("ab"); },
     "### filter field 7 (histin) must be a real double array."},
    {"histout_shorter_than_ntaps_minus_1", [](Arguments &g) { g.fields[7] = row_of(1); },
     "### filter field 8 (histout) must hold at least ntaps-1 (2) values."},
    {"histout_struct", [](Arguments &g) { g.fields[7] = mexhost::numeric(mxSTRUCT_CLASS, 1, 1); },
     "### filter field 8 (histout) must be a real double array."},
    {"datain_single", [](Arguments &g) { g.datain = mexhost::numeric(mxSINGLE_CLASS, 10, 1); },
     "### datain must be a real double array."},
    {"datain_complex", [](Arguments &g) { g.datain = mexhost::complex_dbl(10, 1); },
     "### datain must be a real double array."},
    {"datain_text", [](Arguments &g) { g.datain = mexhost::str("0123456789"); },
     "### datain must be a real double array."},
    {"ndata_text", [](Arguments &g) { g.ndata = mexhost::str("5"); },
     "### ndata must be a real number."},
    {"ndata_empty", [](Arguments &g) { g.ndata = mexhost::dbl(0, 0); },
     "### ndata must be a real number."},
    {"ndata_complex", [](Arguments &g) { g.ndata = mexhost::complex_dbl(1, 1); },
     "### ndata must be a real number."},
    {"ndata_nan", [](Arguments &g) { g.ndata = mexhost::scalar(NAN); },
     "### ndata must be a finite number."},
    {"ndata_infinite", [](Arguments &g) { g.ndata = mexhost::scalar(HUGE_VAL); },
     "### ndata must be a finite number."},
    {"ndata_negative", [](Arguments &g) { g.ndata = mexhost::scalar(-1); },
     "### ndata must not be negative."},
    {"ndata_beyond_datain", [](Arguments &g) { g.ndata = mexhost::scalar(11); },
     "### ndata exceeds the number of elements of datain."},
    {"ndata_huge", [](Arguments &g) { g.ndata = mexhost::scalar(1e19); },
     "### ndata exceeds the number of elements of datain."},
};

class Refusals : public ::testing::TestWithParam<Refusal> {};

// The labels become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(filter_commands, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.label); });

// Each limit is refused before anything is filtered or printed, with no host
// memory left behind.
TEST_P(Refusals, RefusedBeforeFiltering) {
  for (const Command &c : {kIirFilter, kFiltFilt}) {
    // Made inside the loop because the fields are moved away below; a second command using the
    // same object would get emptied arrays.
    Arguments g;
    GetParam().change(g);
    Array filter = mexhost::structure(kNames, std::move(g.fields));
    const CallResult r = run(c, {filter.get(), g.datain.get(), g.ndata.get()});
    EXPECT_TRUE(r.failed) << c.name;
    EXPECT_EQ(GetParam().error, r.error) << c.name;
    // Also rules out the size line, so dunvel_iirfilter must finish its checks before it prints
    // anything.
    EXPECT_EQ("", r.console) << c.name;
    EXPECT_EQ(0, r.reclaimed_blocks) << c.name;
    EXPECT_TRUE(r.host_faults.empty()) << c.name;
  }
}

TEST_P(Commands, EmptyStructureArrayIsRefused) {
  // A 0x0 array still has its eight field names, so it passes the field count and has no absent
  // value to report. Without a check of its own, reading the first element would go past the end.
  const CallResult r = run(GetParam(), struct_array(0, 0, FilterFields()), {1.0}, 1);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ("### the input filter structure has no elements.", r.error);
}

// ---- allocation failures -------------------------------------------------------

// Each host allocation of a call (the name text, the output buffer) is made
// to fail in turn; the command ends with its message and holds nothing.
TEST_P(Commands, EachHostAllocationFailureEndsTheCall) {
  const Command c = GetParam();
  Array filter = FilterFields().structure();
  const std::vector<double> x = random_signal(16, 8);
  Array datain = mexhost::col(x);
  Array ndata = mexhost::scalar(16);
  const std::vector<const mxArray *> args = {filter.get(), datain.get(), ndata.get()};
  // A first run without failures counts the host allocations, so the loop below can fail each in
  // turn. It also shows that the arguments are valid and that later errors come from the
  // allocation alone.
  const CallResult ok = run(c, args);
  ASSERT_FALSE(ok.failed) << ok.error;
  const char *expected[] = {"### unable to allocate string memory.",
                            "### unable to allocate the output buffer."};
  // Ties the count to the two messages above. If the command gained an allocation, the test would
  // stop here instead of reading past the end of expected.
  ASSERT_EQ(2, ok.calloc_calls);
  for (int k = 1; k <= ok.calloc_calls; ++k) {
    const CallResult r = run(c, args, 2, k);
    EXPECT_TRUE(r.failed) << "k=" << k;
    EXPECT_EQ(expected[k - 1], r.error) << "k=" << k;
    // Matters most for k = 2: the name text has already been obtained when the output buffer
    // fails, and the command must release it on the way out.
    EXPECT_EQ(0, r.reclaimed_blocks) << "k=" << k;
    EXPECT_TRUE(r.outputs.empty());
  }
}

}  // namespace

namespace {

// When mIIRfiltfilt cannot obtain a scratch vector the command fails: it does
// not hand back unfiltered zeros as data.
TEST(filter_commands, FiltfiltScratchFailureEndsTheCall) {
  // Called directly instead of through run(), which finds the plugin from the command's name and
  // would load the ordinary build, where the seam has no effect.
  Plugin &seam = plugin(FILTFILT_SEAM_PLUGIN);
  FilterFields given;
  const std::vector<double> x = random_signal(12, 9);
  Array filter = given.structure();
  Array datain = mexhost::col(x);
  Array ndata = mexhost::scalar(12);
  const std::vector<const mxArray *> args = {filter.get(), datain.get(), ndata.get()};
  // The engine writes these lines to stderr, apart from the error that the command reports to the
  // host. The error is the same for both vectors, so only these lines tell which one failed.
  const char *lines[] = {"### mIIRfiltfilt: error allocating tmp1 vector.\n",
                         "### mIIRfiltfilt: error allocating tmp2 vector.\n"};
  for (int k = 1; k <= 2; ++k) {
    // Makes the k-th calloc seen by the seam fail: 1 is tmp1 and 2 is tmp2. In the second case
    // tmp1 has already been obtained.
    calloc_seam::arm(k);
    ::testing::internal::CaptureStderr();
    const CallResult r = seam.call(2, args);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Turned off before the checks, so a failed expectation cannot leave the seam armed for the
    // next call.
    calloc_seam::arm(0);
    EXPECT_TRUE(r.failed) << "k=" << k;
    EXPECT_EQ("### filtering failed: the engine could not allocate its scratch vectors.", r.error);
    EXPECT_EQ(lines[k - 1], err);
    EXPECT_EQ(0, r.reclaimed_blocks);
    EXPECT_TRUE(r.outputs.empty());
  }
  // Disarmed, the seam build filters like the real one.
  const CallResult r = seam.call(2, args);
  ASSERT_FALSE(r.failed) << r.error;
  // Built from the original fields, while the call above reuses the structure that went through
  // both failed calls. Equal output therefore also shows that those calls did not change their
  // input.
  iirfilter_t record = given.record();
  EXPECT_TRUE(same_bits(engine_output(kFiltFilt, &record, x, 12),
                        mexhost::values(r.outputs[1].get()).data(), 12));
}

}  // namespace
