// The progress lines of the four commands and the switch that holds them
// back (DUNVEL_QUIET, read at every call), and window names given in another
// case or under another library's name, through the embedded host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "mexhost.h"

namespace {

using mexhost::Array;
using mexhost::CallResult;

// Runs one command with `nlhs` requested results. The list passed on holds borrowed pointers only:
// `args` keeps ownership, so the arrays have to live until the call returns. A refused call comes
// back as a CallResult with `failed` and `error` set, which the tests inspect.
CallResult call(const std::string &command, int nlhs, const std::vector<Array> &args) {
  std::vector<const mxArray *> list;
  for (const Array &a : args) list.push_back(a.get());
  return mexhost::loaded_plugin(mexhost::plugin_path(command)).call(nlhs, list);
}

// Builds the eleven-field window structure that the LPSD command takes. Only the name and the
// level hold given values; the other nine fields are zero, even nfft and win.
Array window_record(const std::string &name, double psll) {
  const std::vector<std::string> fields = {"name", "alpha", "psll", "rov", "nenbw", "w3db",
                                           "flatness", "ws", "ws2", "nfft", "win"};
  std::vector<Array> values;
  // Index 2 is the place of "psll" in the list above, so a field inserted before it would send the
  // level to the wrong field.
  for (size_t k = 0; k < fields.size(); ++k)
    values.push_back(k == 0 ? mexhost::str(name) : mexhost::scalar(k == 2 ? psll : 0.0));
  return mexhost::structure(fields, std::move(values));
}

// A three-tap filter with a one-coefficient numerator: the command pads it
// and says so on the console.
Array short_numerator_filter() {
  // The values are pushed in the order of the field names in the return statement; the two lists
  // have to change together.
  std::vector<Array> v;
  v.push_back(mexhost::str("smooth"));
  v.push_back(mexhost::scalar(100));
  v.push_back(mexhost::scalar(3));
  v.push_back(mexhost::row({0.25}));
  v.push_back(mexhost::row({1.0, -0.5, 0.1}));
  v.push_back(mexhost::scalar(1));
  // The input history needs one value less than the numerator has coefficients, here 1 - 1 = 0, so
  // an empty row is enough. The output history needs ntaps - 1 = 2 values.
  v.push_back(mexhost::row({}));
  v.push_back(mexhost::row({0.0, 0.0}));
  return mexhost::structure({"name", "fs", "ntaps", "a", "b", "gain", "histin", "histout"},
                            std::move(v));
}

// A repeatable sawtooth with a period of 17 samples: it starts at -0.05, reaches 0.11 at i = 16
// and falls back to -0.05 at i = 17. Having no random part, it lets two runs be compared value by
// value.
std::vector<double> ramp(size_t n) {
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = 0.01 * static_cast<double>(i % 17) - 0.05;
  return x;
}

// One row of the quiet tests. `args` is a function rather than a finished list, so each run of the
// command gets newly built arrays and no run can see what an earlier one left in them.
struct CommandCall {
  const char *label;
  const char *command;
  int nlhs;
  std::function<std::vector<Array>()> args;
  const char *console;  // the full console text with progress lines on
};
// The test framework prints a parameter through this operator, so a failure shows the row's label
// instead of its raw bytes.
std::ostream &operator<<(std::ostream &os, const CommandCall &c) { return os << c.label; }

// The console texts are compared whole, so blanks, tabs and line ends count: the filtfilt row ends
// in a tab without a newline, while the iirfilter row goes on with the data size.
const CommandCall kCalls[] = {
    {"taperkit_catalogue", "dunvel_taperkit", 1,
     [] {
       std::vector<Array> a;
       a.push_back(mexhost::str("Hanning"));
       a.push_back(mexhost::scalar(16));
       return a;
     },
     "* window type: Hanning\n* nfft: 16\n* got 0 from makewin()\n"},
    {"taperkit_kaiser_default_level", "dunvel_taperkit", 1,
     [] {
       std::vector<Array> a;
       // No level follows the length, so the command falls back to its own, which the expected
       // text marks as "120 [DEFAULT]".
       a.push_back(mexhost::str("Kaiser"));
       a.push_back(mexhost::scalar(16));
       return a;
     },
     "* window type: Kaiser\n* nfft: 16\n* psll: 120 [DEFAULT]\n* got 0 from makewin()\n"},
    {"lpsd_core", "dunvel_lpsd_core", 3,
     [] {
       std::vector<Array> a;
       a.push_back(mexhost::col(ramp(64)));
       a.push_back(mexhost::scalar(10));
       // The columns agree with each other for a rate of 10: segment lengths 16 and 12 give
       // resolutions 10/16 = 0.625 and 10/12 = 0.833, and bins 4 and 2 then give the frequencies
       // 2.5 and 1.667.
       a.push_back(mexhost::col({2.5, 5.0 / 3}));
       a.push_back(mexhost::col({10.0 / 16, 10.0 / 12}));
       a.push_back(mexhost::col({4.0, 2.0}));
       a.push_back(mexhost::col({16.0, 12.0}));
       // The expected console line shows this 31.5 as 31.000000, without the fraction.
       a.push_back(window_record("Hanning", 31.5));
       return a;
     },
     "*** nx = 64, nf = 2\n*** window: Hanning with psll=31.000000\n"
     "*** got window type: 3\n*** starting lpsd_core...\n\n"},
    {"iirfilter_short_numerator", "dunvel_iirfilter", 2,
     [] {
       std::vector<Array> a;
       a.push_back(short_numerator_filter());
       a.push_back(mexhost::col(ramp(40)));
       a.push_back(mexhost::scalar(40));
       return a;
     },
     "***                     \t***                     \t*** input data size: 40\n"},
    {"filtfilt_short_numerator", "dunvel_filtfilt", 2,
     [] {
       std::vector<Array> a;
       a.push_back(short_numerator_filter());
       a.push_back(mexhost::col(ramp(40)));
       a.push_back(mexhost::scalar(40));
       return a;
     },
     "***                     \t***                     \t"},
};

// Sets or clears DUNVEL_QUIET for one test and restores the process's value.
class QuietSwitch : public testing::TestWithParam<CommandCall> {
 protected:
  void SetUp() override {
    // The text is copied into `old_` because the pointer from getenv may no longer be valid after
    // the setenv and unsetenv calls of the test.
    const char *old = std::getenv("DUNVEL_QUIET");
    had_ = old != nullptr;
    if (had_) old_ = old;
  }
  // Runs even when an ASSERT has ended the test early, so a failing row does not pass its switch
  // setting on to the next one.
  void TearDown() override {
    if (had_)
      setenv("DUNVEL_QUIET", old_.c_str(), 1);
    else
      unsetenv("DUNVEL_QUIET");
  }
  // A null pointer removes the variable, which differs from setting it to an empty text; the tests
  // need both. The last argument of setenv makes it replace an existing value.
  static void set(const char *value) {
    if (value == nullptr)
      unsetenv("DUNVEL_QUIET");
    else
      setenv("DUNVEL_QUIET", value, 1);
  }

 private:
  // Tells a variable that was unset from one that was set but empty; `old_` is the empty string in
  // both cases.
  bool had_ = false;
  std::string old_;
};

// A failed ASSERT leaves this helper only, not the test that called it. A caller that goes on to
// read the outputs has to check `failed` itself.
void expect_same_results(const CallResult &a, const CallResult &b) {
  ASSERT_FALSE(a.failed) << a.error;
  ASSERT_FALSE(b.failed) << b.error;
  // Has to stop the helper on a mismatch, since the loop below indexes both lists by the size of
  // the first.
  ASSERT_EQ(a.outputs.size(), b.outputs.size());
  for (size_t k = 0; k < a.outputs.size(); ++k)
    EXPECT_TRUE(mexhost::same(a.outputs[k].get(), b.outputs[k].get())) << "result " << k + 1;
}

TEST_P(QuietSwitch, HoldsBackEveryProgressLineAndChangesNoResult) {
  const CommandCall &c = GetParam();
  set(nullptr);
  // This run with the variable cleared is the reference: its console must match the row, and its
  // results are compared with those of each quiet run.
  const CallResult loud = call(c.command, c.nlhs, c.args());
  EXPECT_EQ(loud.console, c.console);
  for (const char *quiet : {"1", "yes", "true"}) {
    set(quiet);
    const CallResult hushed = call(c.command, c.nlhs, c.args());
    EXPECT_EQ(hushed.console, "") << "DUNVEL_QUIET=" << quiet;
    expect_same_results(loud, hushed);
  }
}

// "0" and the empty text mean the default, and the switch is read at every
// call: turning it off again brings the lines back at once.
TEST_P(QuietSwitch, ZeroOrEmptyOrClearedMeansTheDefault) {
  const CommandCall &c = GetParam();
  for (const char *value : {"0", ""}) {
    set(value);
    EXPECT_EQ(call(c.command, c.nlhs, c.args()).console, c.console) << "DUNVEL_QUIET='" << value << "'";
  }
  set("1");
  // Shows that the switch was really on, so that the next check proves the lines come back within
  // the same process.
  EXPECT_EQ(call(c.command, c.nlhs, c.args()).console, "");
  set(nullptr);
  EXPECT_EQ(call(c.command, c.nlhs, c.args()).console, c.console);
}

INSTANTIATE_TEST_SUITE_P(Commands, QuietSwitch, testing::ValuesIn(kCalls),
                         [](const testing::TestParamInfo<CommandCall> &info) {
                           // The label becomes part of the test name, so it may hold only letters,
                           // digits and underscores and has to be unique in the table.
                           return std::string(info.param.label);
                         });

// What explains an error is no progress line: it stays on the console.
TEST(QuietSwitchErrors, KeepTheLinesThatExplainAnError) {
  // This test has no fixture to restore the variable. It uses EXPECT checks only, which do not
  // leave the test, so the unsetenv at the end is reached after a failed check too.
  setenv("DUNVEL_QUIET", "1", 1);
  std::vector<Array> no_args;
  const CallResult usage = call("dunvel_taperkit", 0, no_args);
  EXPECT_TRUE(usage.failed);
  // rfind with start 0 can match at the very beginning only, so this tests a prefix and leaves the
  // rest of the usage text open.
  EXPECT_EQ(usage.console.rfind("dunvel_taperkit version 1.0\n", 0), 0u) << usage.console;

  std::vector<Array> filter_args;
  std::vector<Array> one_field;
  one_field.push_back(mexhost::str("f"));
  filter_args.push_back(mexhost::structure({"name"}, std::move(one_field)));
  filter_args.push_back(mexhost::col({1.0}));
  filter_args.push_back(mexhost::scalar(1));
  const CallResult filter = call("dunvel_iirfilter", 2, filter_args);
  EXPECT_EQ(filter.error, "### correct the input filter");
  EXPECT_EQ(filter.console.rfind("### there is something wrong with the input filter.\n", 0), 0u);

  // The six numeric arguments fit together (8 samples, rate 1, segment length 4, resolution 1/4,
  // bin 1, frequency 0.25), which leaves the one-field window structure as the reason for the
  // refusal.
  std::vector<Array> lpsd_args;
  lpsd_args.push_back(mexhost::col(ramp(8)));
  lpsd_args.push_back(mexhost::scalar(1));
  lpsd_args.push_back(mexhost::col({0.25}));
  lpsd_args.push_back(mexhost::col({0.25}));
  lpsd_args.push_back(mexhost::col({1.0}));
  lpsd_args.push_back(mexhost::col({4.0}));
  std::vector<Array> name_only;
  name_only.push_back(mexhost::str("Hanning"));
  lpsd_args.push_back(mexhost::structure({"name"}, std::move(name_only)));
  const CallResult lpsd = call("dunvel_lpsd_core", 3, lpsd_args);
  EXPECT_EQ(lpsd.error, "### correct the input window structure.");
  EXPECT_EQ(lpsd.console,
            "### there is something wrong with the input window structure.\n"
            "### It should have 11 fields; it has 1 fields\n");
  unsetenv("DUNVEL_QUIET");
}

// ---- window names in any case and under other libraries' names ----------------

struct NameCall {
  // The spelling handed to the command. It also serves as the test name suffix, so no two rows may
  // share it.
  const char *given;
  const char *catalogue_name;
};
std::ostream &operator<<(std::ostream &os, const NameCall &c) { return os << c.given; }

class WindowNames : public testing::TestWithParam<NameCall> {};

// Asks for one result and gives no level, so "Kaiser" would take its default here.
CallResult taperkit_window(const std::string &name, double nfft) {
  std::vector<Array> a;
  a.push_back(mexhost::str(name));
  a.push_back(mexhost::scalar(nfft));
  return call("dunvel_taperkit", 1, a);
}

// The window command returns the catalogue window itself, under its
// catalogue name, so that the LPSD command and every later reader see the
// one name.
TEST_P(WindowNames, WindowCommandGivesTheCatalogueWindow) {
  const NameCall &c = GetParam();
  const CallResult given = taperkit_window(c.given, 24);
  const CallResult canonical = taperkit_window(c.catalogue_name, 24);
  expect_same_results(given, canonical);
  // Repeated because the ASSERT inside expect_same_results does not end this test, and the next
  // line reads the first output.
  ASSERT_FALSE(given.failed);
  EXPECT_EQ(mexhost::text(mexhost::field(given.outputs[0].get(), "name")), c.catalogue_name);
  // The progress line repeats the name as the caller wrote it, while the returned structure holds
  // the catalogue name. For "hann" the console says hann and the field says Hanning. This check
  // needs the progress lines switched on.
  EXPECT_EQ(given.console.rfind(std::string("* window type: ") + c.given + "\n", 0), 0u);
}

TEST_P(WindowNames, LpsdCommandTakesTheNameAsTheCatalogueName) {
  const NameCall &c = GetParam();
  // One segment length of 32 at rate 10 gives the resolution 10/32 = 0.3125, and bin 5 the
  // frequency 1.5625. The two calls differ only in the name inside the window record.
  auto args = [](const std::string &name) {
    std::vector<Array> a;
    a.push_back(mexhost::col(ramp(96)));
    a.push_back(mexhost::scalar(10));
    a.push_back(mexhost::col({10.0 * 5 / 32}));
    a.push_back(mexhost::col({10.0 / 32}));
    a.push_back(mexhost::col({5.0}));
    a.push_back(mexhost::col({32.0}));
    a.push_back(window_record(name, 40));
    return a;
  };
  const CallResult given = call("dunvel_lpsd_core", 3, args(c.given));
  const CallResult canonical = call("dunvel_lpsd_core", 3, args(c.catalogue_name));
  expect_same_results(given, canonical);
}

INSTANTIATE_TEST_SUITE_P(
    Names, WindowNames,
    testing::Values(NameCall{"hann", "Hanning"}, NameCall{"HANNING", "Hanning"},
                    NameCall{"rect", "Rectangular"}, NameCall{"boxcar", "Rectangular"},
                    NameCall{"rectwin", "Rectangular"}, NameCall{"welchwin", "Welch"},
                    NameCall{"bartlett", "Bartlett"}, NameCall{"hamming", "Hamming"},
                    NameCall{"blackmanharris", "BH92"}, NameCall{"nuttall", "Nuttall4c"},
                    NameCall{"hft248d", "HFT248D"}),
    [](const testing::TestParamInfo<NameCall> &info) { return std::string(info.param.given); });

// The level requests stay exact: only "Kaiser" and "Flattop" design by level.
TEST(WindowNamesRefused, LowerCaseLevelRequestsAndForeignShapesStayUnknown) {
  // "blackman" stays unknown although "blackmanharris" is accepted above, so a name has to match
  // as a whole and not by its beginning. The error repeats the name as given.
  for (const char *name : {"kaiser", "flattop", "blackman", "triang"}) {
    const CallResult r = taperkit_window(name, 16);
    EXPECT_TRUE(r.failed) << name;
    EXPECT_EQ(r.error, std::string("### unknown window type '") + name +
                           "': use a name of the list, 'Kaiser' or 'Flattop'.");
  }
}

}  // namespace
