// Tests of the window command dunvel_taperkit through the embedded host: the
// dispatch on result and argument counts with the usage text byte for byte,
// the list form, every window form against the window library's own
// set_window/makewin, every refusal, and every host allocation failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "calloc_seam_hook.h"
#include "mexhost.h"
#include "taperkit.h"

namespace {

using mexhost::Array;
using mexhost::CallResult;
using mexhost::Plugin;

// The catalogue in its order, written out here rather than read from the
// library, so that a reordered or renamed table shows up.
const std::vector<std::string> kCatalogue = {
    "Rectangular", "Welch",   "Bartlett", "Hanning",  "Hamming", "Nuttall3",  "Nuttall4",
    "Nuttall3a",   "Nuttall3b", "Nuttall4a", "BH92",  "Nuttall4b", "Nuttall4c", "SFT3F",
    "SFT3M",       "FTNI",    "SFT4F",    "SFT5F",    "SFT4M",   "FTHP",      "HFT70",
    "FTSRS",       "SFT5M",   "HFT90D",   "HFT95",    "HFT116D", "HFT144D",   "HFT169D",
    "HFT196D",     "HFT223D", "HFT248D"};

// The order matters twice: the result's field names are compared with it as a sequence, and the
// bit-for-bit test pairs entries 1 to 9, the scalars between name and win, with the library's
// figures by position.
const std::vector<std::string> kFields = {"name",     "alpha", "psll", "rov",  "nenbw", "w3db",
                                          "flatness", "ws",    "ws2",  "nfft", "win"};

// This error follows the usage text, which goes to the console and not into the error itself.
const char kUsageError[] = "### incorrect usage";
// The upper limit is the largest int32_t. The same text covers values out of range, NaN,
// infinities, and complex or empty arrays.
const char kLengthError[] = "### nfft must be a real number from 1 to 2147483647.";
const char kKindError[] = "### the window type must be a character array.";
const char kLevelError[] = "### psll must be a finite real number.";
// An argument of the wrong class is refused with that class in the message, unlike a double with
// an unusable value, which gets the general text above.
const char kLengthInt32[] = "### nfft must be a double, not int32.";
// The command's own error stays this general; the reason for the refusal is what the library
// writes to standard error.
const char kSelectionError[] = "### Error creating window. Call to set_window failed.";

// Builds the expected text from the catalogue written out above, so the usage text and the list
// form are held to the same names and order. After the last name come two more line ends.
std::string usage_text() {
  std::string text =
      "dunvel_taperkit version 1.0\n"
      "function types = dunvel_taperkit();\n"
      "           win = dunvel_taperkit(type, nfft);\n"
      "           win = dunvel_taperkit('Kaiser', nfft, psll);\n"
      "           win = dunvel_taperkit('Flattop', nfft, psll);\n"
      "\n\n"
      "Standard windows:\n";
  for (const std::string &name : kCatalogue) text += "   " + name + "\n";
  return text + "\n\n";
}

Plugin &taperkit_plugin() { return mexhost::loaded_plugin(mexhost::plugin_path("dunvel_taperkit")); }

// The raw pointers are only borrowed: args must outlive the call, which holds because the caller's
// vector lives until run returns. With fail_calloc_at = k the k-th host allocation of the call
// fails; the default 0 lets all succeed.
CallResult run(int nlhs, const std::vector<Array> &args, int fail_calloc_at = 0) {
  std::vector<const mxArray *> raw;
  for (const Array &a : args) raw.push_back(a.get());
  return taperkit_plugin().call(nlhs, raw, fail_calloc_at);
}

using ArgMaker = std::function<std::vector<Array>()>;

// Makes the arguments of the two-argument window form. The length is a double so that fractions,
// NaN and values beyond int32_t can be passed too.
std::vector<Array> args_of(const std::string &kind, double nfft) {
  std::vector<Array> args;
  args.push_back(mexhost::str(kind));
  args.push_back(mexhost::scalar(nfft));
  return args;
}

std::vector<Array> args_of(const std::string &kind, double nfft, double level) {
  std::vector<Array> args = args_of(kind, nfft);
  args.push_back(mexhost::scalar(level));
  return args;
}

// A 1 x 1 array of class cls holding 64 (true for logical), so that only its
// class can be the reason for a refusal.
Array sixty_four_as(mxClassID cls) {
  Array a = mexhost::numeric(cls, 1, 1);
  switch (cls) {
    case mxINT32_CLASS: *static_cast<int32_t *>(mxGetData(a.get())) = 64; break;
    case mxSINGLE_CLASS: *static_cast<float *>(mxGetData(a.get())) = 64.0f; break;
    case mxLOGICAL_CLASS: mxGetLogicals(a.get())[0] = 1; break;
    // Without this an unsupported class would go on with its element unset, and a refusal could
    // then have another cause than the class.
    default: throw std::invalid_argument("sixty_four_as: unsupported class");
  }
  return a;
}

// The real part alone would be a valid length, so an error shows that the command looked at
// complexity; the nonzero imaginary part means the value cannot pass for a real one.
Array complex_sixty_four() {
  Array a = mexhost::complex_dbl(1, 1);
  mxGetPr(a.get())[0] = 64.0;
  mxGetPi(a.get())[0] = 1.0;
  return a;
}

// Throws instead of using an ASSERT macro, because those return without a value and cannot stand
// in a function that returns one. GoogleTest reports the exception as a failure of the running
// test.
double scalar_field(const mxArray *s, const std::string &name) {
  const mxArray *f = mexhost::field(s, name);
  if (f == nullptr) throw std::invalid_argument("no field " + name);
  const std::vector<double> v = mexhost::values(f);
  if (v.size() != 1) throw std::invalid_argument("field " + name + " is not a scalar");
  return v[0];
}

// Stricter than == for zeros, since 0.0 and -0.0 differ here, and usable for NaN, which equals
// itself when the bits are the same.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The window the library itself makes for a set_window request, sampled at
// length nfft; the samples are copied so that the record's array is freed.
struct LibraryWindow {
  // After library_window returns, the win pointer in this record is null; the samples are in the
  // vector below.
  taperkit record;
  std::vector<double> samples;
};

// Takes the reference through the library's two steps: set_window chooses the window and fills its
// figures, then makewin samples it under the number just returned. type is a catalogue number or
// one of the request constants; level matters for the requests.
LibraryWindow library_window(int32_t type, double level, int32_t nfft) {
  LibraryWindow out;
  taperkit &w = out.record;
  // set_window is handed only some of the fields, so the others must start from a known value
  // before makewin sees the record.
  std::memset(&w, 0, sizeof w);
  const int32_t win_no =
      set_window(&w.win_alpha, type, level, w.name, &w.psll, &w.rov, &w.nenbw, &w.w3db, &w.flatness);
  // A negative number is not a refusal by itself: results from -9 upwards go on to makewin, and
  // only lower ones stop here.
  if (win_no < -9) throw std::runtime_error("library refused the reference window");
  w.nfft = nfft;
  w.win = nullptr;
  if (makewin(&w, 0, win_no) != 0) throw std::runtime_error("library could not sample the window");
  out.samples.assign(w.win, w.win + nfft);
  std::free(w.win);
  // The record is returned by value, so a pointer left here would reach the caller after its
  // memory had been freed.
  w.win = nullptr;
  return out;
}

// Every refusal and every failure leaves the same traces: the error text,
// no result, and nothing on the console unless stated.
void expect_refused(const CallResult &r, const std::string &error, const std::string &console = "") {
  // Uses EXPECT throughout, so one run reports every trace that differs. The count of blocks left
  // for the host to reclaim is not checked here, and a test that cares about it must do so itself.
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, error);
  EXPECT_EQ(r.console, console);
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_TRUE(r.host_faults.empty());
}

// ---- version and dispatch ------------------------------------------------------

TEST(TaperkitCommand, VersionIsR14Native) {
  // Pins the version string that the loaded plugin reports to the host, compared as a whole.
  EXPECT_EQ(taperkit_plugin().version(), "MATLAB R14 native");
}

// One combination of result count and arguments, with the branch it must take.
struct DispatchCase {
  const char *label;
  int nlhs;
  // A function rather than ready arrays, so the arguments are created inside the running test and
  // not while the test tables are built.
  ArgMaker args;
  bool usage;  // true: usage text then "### incorrect usage"; false: a result
};

std::ostream &operator<<(std::ostream &os, const DispatchCase &c) { return os << c.label; }

class Dispatch : public testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, FollowsTheResultAndArgumentCounts) {
  const DispatchCase &c = GetParam();
  const CallResult r = run(c.nlhs, c.args());
  if (c.usage) {
    // A usage case must do both: print the full text on the console and end in the error.
    expect_refused(r, kUsageError, usage_text());
  } else {
    // Fatal, as are the output checks after it, because outputs[0] exists only if the call
    // succeeded.
    ASSERT_FALSE(r.failed) << r.error;
    ASSERT_FALSE(r.outputs.empty());
    EXPECT_NE(r.outputs[0], nullptr);
  }
}

std::vector<Array> no_args() { return {}; }
// A single argument is the one count that fits no form: the list takes none and a window needs at
// least a type and a length.
std::vector<Array> kind_only() {
  std::vector<Array> args;
  args.push_back(mexhost::str("Hanning"));
  return args;
}
std::vector<Array> hanning_8() { return args_of("Hanning", 8); }
std::vector<Array> kaiser_8_100() { return args_of("Kaiser", 8, 100); }
// Four arguments, the type, 8, 1 and 2. The call must still be taken as a window request and not
// fall back to the usage text.
std::vector<Array> hanning_8_with_two_extra() {
  std::vector<Array> args = args_of("Hanning", 8, 1);
  args.push_back(mexhost::scalar(2));
  return args;
}

// Together the rows state the rule: exactly one result is required; then no argument gives the
// list, one argument the usage text, and two or more a window. With no result or several, the
// arguments make no difference.
INSTANTIATE_TEST_SUITE_P(
    TaperkitCommand, Dispatch,
    testing::Values(
        DispatchCase{"no_result_no_argument", 0, no_args, true},
        DispatchCase{"no_result_window_arguments", 0, hanning_8, true},
        DispatchCase{"no_result_level_arguments", 0, kaiser_8_100, true},
        DispatchCase{"one_result_no_argument_lists", 1, no_args, false},
        DispatchCase{"one_result_one_argument", 1, kind_only, true},
        DispatchCase{"one_result_two_arguments_window", 1, hanning_8, false},
        DispatchCase{"one_result_three_arguments_window", 1, kaiser_8_100, false},
        DispatchCase{"one_result_four_arguments_window", 1, hanning_8_with_two_extra, false},
        DispatchCase{"two_results_no_argument", 2, no_args, true},
        DispatchCase{"two_results_one_argument", 2, kind_only, true},
        DispatchCase{"two_results_window_arguments", 2, hanning_8, true},
        DispatchCase{"three_results_level_arguments", 3, kaiser_8_100, true}),
    [](const testing::TestParamInfo<DispatchCase> &info) { return std::string(info.param.label); });

// ---- list form -------------------------------------------------------------------

TEST(TaperkitCommand, ListIsTheCatalogueAsBlankPaddedRows) {
  const CallResult r = run(1, {});
  ASSERT_FALSE(r.failed) << r.error;
  ASSERT_EQ(r.outputs.size(), 1u);
  const mxArray *list = r.outputs[0].get();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(mxIsChar(list));
  // There is one row for each of the 31 names, and 11 columns because the longest name,
  // Rectangular, has 11 letters.
  EXPECT_EQ(mexhost::dims(list), (std::vector<size_t>{31, 11}));

  const std::vector<std::string> rows = mexhost::rows(list);
  ASSERT_EQ(rows.size(), kCatalogue.size());
  EXPECT_EQ(rows[0], "Rectangular");
  EXPECT_EQ(rows[3], "Hanning    ");
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string padded = kCatalogue[i];
    // Fills the name with blanks to the full row width; BH92, for example, gets seven.
    padded.resize(11, ' ');
    EXPECT_EQ(rows[i], padded) << "row " << i;
  }

  EXPECT_EQ(r.console, "");
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_TRUE(r.host_faults.empty());
  EXPECT_EQ(r.reclaimed_blocks, 0);  // every name text and the array are released
  EXPECT_EQ(r.reclaimed_arrays, 0);
  // One block for the array of texts and one per name: the failure tests
  // below reach every one of them.
  EXPECT_EQ(r.calloc_calls, 32);
}

// Walks the failure through the whole list form: allocation 1 is the array of texts, allocations 2
// to 32 are the 31 names, hence the two messages.
TEST(TaperkitCommand, ListFailsCleanlyAtEveryAllocation) {
  for (int k = 1; k <= 32; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    const CallResult r = run(1, {}, k);
    expect_refused(r, k == 1 ? "### unable to allocate string array."
                             : "### unable to allocate string memory.");
    // The count equals k only if the command stops at the failed allocation and asks for nothing
    // more.
    EXPECT_EQ(r.calloc_calls, k);
  }
}

// The first allocation of a window call is the copy of the type text. The expected console is
// empty, so the failure must come before the line that reports the window type.
TEST(TaperkitCommand, WindowFailsCleanlyWhenTheKindTextCannotBeAllocated) {
  expect_refused(run(1, args_of("Hanning", 64), 1), "### unable to allocate string memory.");
  expect_refused(run(1, args_of("Kaiser", 64, 150), 1), "### unable to allocate string memory.");
}

// ---- window forms --------------------------------------------------------------

TEST(TaperkitCommand, Hanning64IsTheLibraryWindowWithItsFiguresOfMerit) {
  const CallResult r = run(1, args_of("Hanning", 64));
  ASSERT_FALSE(r.failed) << r.error;
  // The whole console is compared, so an extra or missing progress line fails the test. A
  // catalogue window has no psll line.
  EXPECT_EQ(r.console, "* window type: Hanning\n* nfft: 64\n* got 0 from makewin()\n");
  const mxArray *w = r.outputs.at(0).get();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(mxIsStruct(w));
  EXPECT_EQ(mexhost::dims(w), (std::vector<size_t>{1, 1}));
  EXPECT_EQ(mexhost::field_names(w), kFields);

  EXPECT_EQ(mexhost::text(mexhost::field(w, "name")), "Hanning");
  EXPECT_EQ(scalar_field(w, "alpha"), 0.0);
  EXPECT_EQ(scalar_field(w, "psll"), 31.5);
  EXPECT_EQ(scalar_field(w, "rov"), 50.0);
  EXPECT_EQ(scalar_field(w, "w3db"), 1.4382);
  EXPECT_EQ(scalar_field(w, "flatness"), -1.4236);
  // The Hanning coefficients 0.5 and -0.5 give a sum of 64 * 0.5 = 32 and a sum of squares of 64 *
  // (0.25 + 0.125) = 24. The bandwidth follows as 64 * 24 / 32^2 = 1.5.
  EXPECT_NEAR(scalar_field(w, "ws"), 32.0, 1e-12);
  EXPECT_NEAR(scalar_field(w, "ws2"), 24.0, 1e-12);
  EXPECT_NEAR(scalar_field(w, "nenbw"), 1.5, 1e-12);
  EXPECT_EQ(scalar_field(w, "nfft"), 64.0);

  const mxArray *win = mexhost::field(w, "win");
  ASSERT_NE(win, nullptr);
  ASSERT_TRUE(mxIsDouble(win));
  EXPECT_FALSE(mxIsComplex(win));
  EXPECT_EQ(mexhost::dims(win), (std::vector<size_t>{1, 64}));
  const std::vector<double> samples = mexhost::values(win);
  EXPECT_EQ(samples[0], 0.0);
  // Sample j lies at j / 64, not j / 63, so the peak falls exactly on sample 32 and the closing
  // zero at z = 1 is not part of the window.
  EXPECT_EQ(samples[32], 1.0);
  const double pi = 3.141592653589793;
  for (size_t j = 0; j < samples.size(); ++j)
    EXPECT_NEAR(samples[j], 0.5 - 0.5 * std::cos(2 * pi * j / 64.0), 1e-15) << "sample " << j;

  // The formula above allows for rounding; this comparison does not. It shows that the command
  // hands over the library's samples unchanged, 3 being Hanning's catalogue number.
  const LibraryWindow ref = library_window(3, 0.0, 64);
  for (size_t j = 0; j < samples.size(); ++j)
    EXPECT_TRUE(same_bits(samples[j], ref.samples[j])) << "sample " << j;

  EXPECT_EQ(r.reclaimed_arrays, 0);
  EXPECT_TRUE(r.host_faults.empty());
  EXPECT_TRUE(r.warnings.empty());
}

// A window call and the library request that must give the same record.
struct WindowCase {
  const char *label;
  ArgMaker args;
  const char *console;  // the full console text
  // Either a catalogue number or a request constant. A request lets set_window use the level, and
  // for a flat top also decides which entry is taken.
  int32_t request;      // set_window type for the reference
  double level;         // set_window level for the reference
  // Equals the type text for catalogue windows and Kaiser, but for a Flattop request it is the
  // entry picked from the catalogue, such as HFT144D.
  const char *name;     // the window chosen
};

std::ostream &operator<<(std::ostream &os, const WindowCase &c) { return os << c.label; }

class WindowForm : public testing::TestWithParam<WindowCase> {};

// Runs the command, makes the same window directly through the library and compares every field.
// Bits are compared because the command should pass the record on and compute nothing anew.
TEST_P(WindowForm, ReturnsTheLibraryRecordBitForBit) {
  const WindowCase &c = GetParam();
  const CallResult r = run(1, c.args());
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(r.console, c.console);
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_TRUE(r.host_faults.empty());
  EXPECT_EQ(r.reclaimed_arrays, 0);
  const mxArray *w = r.outputs.at(0).get();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(mexhost::field_names(w), kFields);

  // The reference takes its length from the result, so this comparison alone could not notice a
  // wrong length; the console text with its nfft line pins that.
  const double nfft = scalar_field(w, "nfft");
  const LibraryWindow ref = library_window(c.request, c.level, static_cast<int32_t>(nfft));
  EXPECT_EQ(mexhost::text(mexhost::field(w, "name")), c.name);
  EXPECT_EQ(std::string(ref.record.name), c.name);

  // Listed in the order of kFields from alpha to nfft. Changing one list without the other would
  // compare unrelated figures.
  const double expected[] = {ref.record.win_alpha, ref.record.psll,     ref.record.rov,
                             ref.record.nenbw,     ref.record.w3db,     ref.record.flatness,
                             ref.record.ws,        ref.record.ws2,      double(ref.record.nfft)};
  // k + 1 steps over the name, which is text and is compared above.
  for (size_t k = 0; k < 9; ++k)
    EXPECT_TRUE(same_bits(scalar_field(w, kFields[k + 1]), expected[k]))
        << kFields[k + 1] << ": " << scalar_field(w, kFields[k + 1]) << " vs " << expected[k];

  const mxArray *win = mexhost::field(w, "win");
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(mexhost::dims(win), (std::vector<size_t>{1, static_cast<size_t>(nfft)}));
  const std::vector<double> samples = mexhost::values(win);
  ASSERT_EQ(samples.size(), ref.samples.size());
  for (size_t j = 0; j < samples.size(); ++j)
    EXPECT_TRUE(same_bits(samples[j], ref.samples[j])) << "sample " << j;
}

// Takes the arguments by value so that a list fresh from args_of can be extended and returned. The
// cases use it for a fourth argument.
std::vector<Array> with_extra(std::vector<Array> args, double extra) {
  args.push_back(mexhost::scalar(extra));
  return args;
}

// The level counts only with exactly three arguments: four give the default 120 even though 150
// was passed. A length of 64.9 is cut to 64, and catalogue types ignore a level. Kaiser accepts
// both ends of its range, 25 and 250. For Flattop the level picks the entry: 0 gives HFT90D, 120
// gives HFT144D and 150 gives HFT169D.
INSTANTIATE_TEST_SUITE_P(
    TaperkitCommand, WindowForm,
    testing::Values(
        WindowCase{"hanning_64", [] { return args_of("Hanning", 64); },
                   "* window type: Hanning\n* nfft: 64\n* got 0 from makewin()\n", 3, 0,
                   "Hanning"},
        WindowCase{"fractional_length_truncated", [] { return args_of("Hanning", 64.9); },
                   "* window type: Hanning\n* nfft: 64\n* got 0 from makewin()\n", 3, 0,
                   "Hanning"},
        WindowCase{"catalogue_kind_ignores_a_level", [] { return args_of("Hanning", 64, 150); },
                   "* window type: Hanning\n* nfft: 64\n* got 0 from makewin()\n", 3, 0,
                   "Hanning"},
        WindowCase{"rectangular_of_one_sample", [] { return args_of("Rectangular", 1); },
                   "* window type: Rectangular\n* nfft: 1\n* got 0 from makewin()\n", 0, 0,
                   "Rectangular"},
        WindowCase{"last_catalogue_entry_odd_length", [] { return args_of("HFT248D", 101); },
                   "* window type: HFT248D\n* nfft: 101\n* got 0 from makewin()\n", 30, 0,
                   "HFT248D"},
        WindowCase{"kaiser_default_level", [] { return args_of("Kaiser", 256); },
                   "* window type: Kaiser\n* nfft: 256\n* psll: 120 [DEFAULT]\n"
                   "* got 0 from makewin()\n",
                   TAPERKIT_KAISER_REQUEST, 120, "Kaiser"},
        WindowCase{"kaiser_given_level", [] { return args_of("Kaiser", 256, 150); },
                   "* window type: Kaiser\n* nfft: 256\n* psll: 150\n* got 0 from makewin()\n",
                   TAPERKIT_KAISER_REQUEST, 150, "Kaiser"},
        WindowCase{"kaiser_four_arguments_use_default",
                   [] { return with_extra(args_of("Kaiser", 256, 150), 3); },
                   "* window type: Kaiser\n* nfft: 256\n* psll: 120 [DEFAULT]\n"
                   "* got 0 from makewin()\n",
                   TAPERKIT_KAISER_REQUEST, 120, "Kaiser"},
        WindowCase{"kaiser_lowest_level", [] { return args_of("Kaiser", 255, 25); },
                   "* window type: Kaiser\n* nfft: 255\n* psll: 25\n* got 0 from makewin()\n",
                   TAPERKIT_KAISER_REQUEST, 25, "Kaiser"},
        WindowCase{"kaiser_highest_level", [] { return args_of("Kaiser", 256, 250); },
                   "* window type: Kaiser\n* nfft: 256\n* psll: 250\n* got 0 from makewin()\n",
                   TAPERKIT_KAISER_REQUEST, 250, "Kaiser"},
        WindowCase{"kaiser_fractional_level", [] { return args_of("Kaiser", 64, 97.25); },
                   "* window type: Kaiser\n* nfft: 64\n* psll: 97.25\n* got 0 from makewin()\n",
                   TAPERKIT_KAISER_REQUEST, 97.25, "Kaiser"},
        WindowCase{"flattop_default_level", [] { return args_of("Flattop", 256); },
                   "* window type: Flattop\n* nfft: 256\n* psll: 120 [DEFAULT]\n"
                   "* got 0 from makewin()\n",
                   TAPERKIT_FLATTOP_REQUEST, 120, "HFT144D"},
        WindowCase{"flattop_given_level", [] { return args_of("Flattop", 256, 150); },
                   "* window type: Flattop\n* nfft: 256\n* psll: 150\n* got 0 from makewin()\n",
                   TAPERKIT_FLATTOP_REQUEST, 150, "HFT169D"},
        WindowCase{"flattop_four_arguments_use_default",
                   [] { return with_extra(args_of("Flattop", 256, 150), 3); },
                   "* window type: Flattop\n* nfft: 256\n* psll: 120 [DEFAULT]\n"
                   "* got 0 from makewin()\n",
                   TAPERKIT_FLATTOP_REQUEST, 120, "HFT144D"},
        WindowCase{"flattop_level_zero", [] { return args_of("Flattop", 64, 0); },
                   "* window type: Flattop\n* nfft: 64\n* psll: 0\n* got 0 from makewin()\n",
                   TAPERKIT_FLATTOP_REQUEST, 0, "HFT90D"}),
    [](const testing::TestParamInfo<WindowCase> &info) { return std::string(info.param.label); });

// Checks the default level against fixed expectations, where the comparison with the library would
// accept any level used alike on both sides: psll must be 120 and alpha the library's own value
// for 120.
TEST(TaperkitCommand, KaiserRecordStatesTheRequestedLevelAndItsAlpha) {
  const CallResult r = run(1, args_of("Kaiser", 256));
  ASSERT_FALSE(r.failed) << r.error;
  const mxArray *w = r.outputs.at(0).get();
  EXPECT_EQ(mexhost::text(mexhost::field(w, "name")), "Kaiser");
  EXPECT_EQ(scalar_field(w, "psll"), 120.0);
  EXPECT_TRUE(same_bits(scalar_field(w, "alpha"), kaiser_alpha(120.0)));
  EXPECT_GT(scalar_field(w, "alpha"), 0.0);
  // Sample 128 of 256 lies at z = 0.5, so it is exactly the middle and no rounding is allowed for.
  const std::vector<double> samples = mexhost::values(mexhost::field(w, "win"));
  EXPECT_EQ(samples[128], 1.0);  // the centre of an even Kaiser window
}

// ---- selection failures ------------------------------------------------------------

struct SelectionFailure {
  const char *label;
  const char *kind;
  double level;
  // Ends after the psll line: the type, length and level are reported before the selection, and
  // the line with makewin's result is absent because no window is chosen.
  const char *console;
  const char *library_message;  // on standard error, as the library writes it
};

std::ostream &operator<<(std::ostream &os, const SelectionFailure &c) { return os << c.label; }

class SelectionFails : public testing::TestWithParam<SelectionFailure> {};

// The library's reason and the command's error travel separately, the first on standard error and
// the second through the host. Both are compared in full.
TEST_P(SelectionFails, EndsWithTheSelectionErrorAfterTheLibraryMessage) {
  const SelectionFailure &c = GetParam();
  testing::internal::CaptureStderr();
  const CallResult r = run(1, args_of(c.kind, 256, c.level));
  // Collected before any expectation runs, so the capture is closed on every path and holds just
  // what the call wrote.
  const std::string err = testing::internal::GetCapturedStderr();
  expect_refused(r, kSelectionError, c.console);
  EXPECT_EQ(err, c.library_message);
}

// The Kaiser levels 24.99 and 250.01 lie just outside the ends 25 and 250 that the window cases
// accept, so together the two tables fix both limits as inclusive.
INSTANTIATE_TEST_SUITE_P(
    TaperkitCommand, SelectionFails,
    testing::Values(
        SelectionFailure{"flattop_above_every_candidate", "Flattop", 250,
                         "* window type: Flattop\n* nfft: 256\n* psll: 250\n",
                         "### set_window:  no matching flat-top window found."},
        SelectionFailure{"flattop_at_the_highest_candidate", "Flattop", 248.4,
                         "* window type: Flattop\n* nfft: 256\n* psll: 248.4\n",
                         "### set_window:  no matching flat-top window found."},
        SelectionFailure{"kaiser_below_range", "Kaiser", 20,
                         "* window type: Kaiser\n* nfft: 256\n* psll: 20\n",
                         "### set_window:  Kaiser window requested PSLL outside range 25..250"},
        SelectionFailure{"kaiser_just_below_range", "Kaiser", 24.99,
                         "* window type: Kaiser\n* nfft: 256\n* psll: 24.99\n",
                         "### set_window:  Kaiser window requested PSLL outside range 25..250"},
        SelectionFailure{"kaiser_just_above_range", "Kaiser", 250.01,
                         "* window type: Kaiser\n* nfft: 256\n* psll: 250.01\n",
                         "### set_window:  Kaiser window requested PSLL outside range 25..250"}),
    [](const testing::TestParamInfo<SelectionFailure> &info) {
      return std::string(info.param.label);
    });

// ---- unknown kinds -------------------------------------------------------------------

struct UnknownKind {
  // Used as the test name. The type text itself could not serve, since one of the cases is empty
  // and another ends in a blank.
  const char *label;
  const char *kind;
};

std::ostream &operator<<(std::ostream &os, const UnknownKind &c) { return os << c.label; }

class UnknownKindRefused : public testing::TestWithParam<UnknownKind> {};

// Makes each request with two and with three arguments, as a level must not change how the type is
// looked up. The console stays empty, so the type is refused before the progress lines begin.
TEST_P(UnknownKindRefused, NamesTheKindAndPrintsNothing) {
  const UnknownKind &c = GetParam();
  const std::string expected = std::string("### unknown window type '") + c.kind +
                               "': use a name of the list, 'Kaiser' or 'Flattop'.";
  testing::internal::CaptureStderr();
  const CallResult two = run(1, args_of(c.kind, 64));
  const CallResult three = run(1, args_of(c.kind, 64, 150));
  // One capture spans both calls. An unknown type is the command's own refusal, so no message of
  // the library may appear, unlike in the selection failures above.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  expect_refused(two, expected);
  expect_refused(three, expected);
}

// The cases show that the type must match in full: kaiser and flattop differ from the accepted
// words only in case, a trailing blank is not trimmed, a suffix is not ignored and a prefix such
// as HFT finds nothing.
INSTANTIATE_TEST_SUITE_P(
    TaperkitCommand, UnknownKindRefused,
    testing::Values(UnknownKind{"kaiser_lower_case", "kaiser"},
                    UnknownKind{"flattop_lower_case", "flattop"},
                    UnknownKind{"shape_of_no_catalogue_entry", "blackman"},
                    UnknownKind{"empty_text", ""},
                    UnknownKind{"level_kind_with_suffix", "Flattopp"},
                    UnknownKind{"catalogue_name_with_trailing_blank", "Hanning "},
                    UnknownKind{"catalogue_name_prefix", "HFT"}),
    [](const testing::TestParamInfo<UnknownKind> &info) { return std::string(info.param.label); });

// The kind buffer holds one byte per character; a character outside ASCII
// needs more in UTF-8, so the copy is cut, with a warning, and the command
// goes on with what it holds.
TEST(TaperkitCommand, CutKindTextWarnsAndGoesOn) {
  // The text has eight characters but nine bytes in UTF-8. The last character needs two bytes
  // where one is left, so it is dropped whole and the remaining Hanning is a valid type.
  const CallResult r = run(1, args_of("Hanning\xc3\xa9", 8));
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(r.warnings, std::vector<std::string>{"Not enough space. String is truncated."});
  EXPECT_EQ(r.console, "* window type: Hanning\n* nfft: 8\n* got 0 from makewin()\n");
  EXPECT_EQ(mexhost::text(mexhost::field(r.outputs.at(0).get(), "name")), "Hanning");
}

// The message quotes at most the first 100 characters of the type, so 300 come back as 100 while
// the rest of the sentence stays complete.
TEST(TaperkitCommand, UnknownKindTextIsCutInTheMessage) {
  const std::string kind(300, 'x');
  const CallResult r = run(1, args_of(kind, 64));
  expect_refused(r, "### unknown window type '" + std::string(100, 'x') +
                        "': use a name of the list, 'Kaiser' or 'Flattop'.");
}

// ---- argument refusals -------------------------------------------------------------

struct Refusal {
  const char *label;
  ArgMaker args;
  const char *error;
};

std::ostream &operator<<(std::ostream &os, const Refusal &c) { return os << c.label; }

class Refused : public testing::TestWithParam<Refusal> {};

// No console text is passed on, so it must be empty: arguments are checked before the first
// progress line is printed.
TEST_P(Refused, PrintsNothingAndReturnsNothing) {
  const Refusal &c = GetParam();
  expect_refused(run(1, c.args()), c.error);
}

// The type is valid, so only the length given here can be the reason for a refusal. The array is
// moved into the list, which then owns it.
std::vector<Array> hanning_with_length(Array length) {
  std::vector<Array> args;
  args.push_back(mexhost::str("Hanning"));
  args.push_back(std::move(length));
  return args;
}

// Type and length are valid and the level is the only suspect. Kaiser is used because catalogue
// types ignore the level.
std::vector<Array> kaiser_with_level(Array level) {
  std::vector<Array> args = args_of("Kaiser", 64);
  args.push_back(std::move(level));
  return args;
}

// Puts any array in the place of the type, next to a valid length of 64.
std::vector<Array> kind_as(Array kind) {
  std::vector<Array> args;
  args.push_back(std::move(kind));
  args.push_back(mexhost::scalar(64));
  return args;
}

// NaN makes every ordered comparison false, so a check written only as below the minimum or above
// the maximum would let it through.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Some rows fix limits: 0.5 is cut to 0 and refused, and 2147483648 is one more than the largest
// length. Others fix the order of the checks: the class of the type comes first, then the length,
// and only then is the type looked up, so the unknown type kaiser with a NaN length reports the
// length.
INSTANTIATE_TEST_SUITE_P(
    TaperkitCommand, Refused,
    testing::Values(
        Refusal{"length_nan", [] { return args_of("Hanning", kNaN); }, kLengthError},
        Refusal{"length_inf", [] { return args_of("Hanning", kInf); }, kLengthError},
        Refusal{"length_minus_inf", [] { return args_of("Hanning", -kInf); }, kLengthError},
        Refusal{"length_zero", [] { return args_of("Hanning", 0); }, kLengthError},
        Refusal{"length_truncating_to_zero", [] { return args_of("Hanning", 0.5); }, kLengthError},
        Refusal{"length_negative", [] { return args_of("Hanning", -3); }, kLengthError},
        Refusal{"length_two_to_the_31", [] { return args_of("Hanning", 2147483648.0); },
                kLengthError},
        Refusal{"length_as_char", [] { return hanning_with_length(mexhost::str("64")); },
                "### nfft must be a double, not char."},
        Refusal{"length_complex", [] { return hanning_with_length(complex_sixty_four()); },
                kLengthError},
        Refusal{"length_int32",
                [] { return hanning_with_length(sixty_four_as(mxINT32_CLASS)); }, kLengthInt32},
        Refusal{"length_single",
                [] { return hanning_with_length(sixty_four_as(mxSINGLE_CLASS)); },
                "### nfft must be a double, not single."},
        Refusal{"length_logical",
                [] { return hanning_with_length(sixty_four_as(mxLOGICAL_CLASS)); },
                "### nfft must be a double, not logical."},
        Refusal{"length_empty", [] { return hanning_with_length(mexhost::dbl(0, 0)); },
                kLengthError},
        Refusal{"length_refused_for_kaiser", [] { return args_of("Kaiser", 0, 150); },
                kLengthError},
        Refusal{"length_checked_before_kind_lookup", [] { return args_of("kaiser", kNaN); },
                kLengthError},
        Refusal{"kind_double", [] { return kind_as(mexhost::scalar(3)); }, kKindError},
        Refusal{"kind_cell", [] { return kind_as(mexhost::cell(1, 1)); }, kKindError},
        Refusal{"kind_checked_before_length", [] {
                  // Both arguments are wrong here, a number as the type and NaN as the length, so
                  // the error shows which one is checked first.
                  std::vector<Array> args;
                  args.push_back(mexhost::scalar(3));
                  args.push_back(mexhost::scalar(kNaN));
                  return args;
                }, kKindError},
        Refusal{"level_nan", [] { return args_of("Kaiser", 64, kNaN); }, kLevelError},
        Refusal{"level_inf", [] { return args_of("Kaiser", 64, kInf); }, kLevelError},
        Refusal{"level_char", [] { return kaiser_with_level(mexhost::str("150")); },
                "### psll must be a double, not char."},
        Refusal{"level_int8", [] { return kaiser_with_level(mexhost::numeric(mxINT8_CLASS, 1, 1)); },
                "### psll must be a double, not int8."},
        Refusal{"kind_with_a_nul",
                [] { return kind_as(mexhost::chars(std::string("Hanning\0junk", 12))); },
                "### the window type must not hold a NUL character."},
        Refusal{"kind_of_two_rows", [] { return kind_as(mexhost::char_rows({"abc", "def"})); },
                "### the window type must be a single row of text."},
        Refusal{"level_complex", [] { return kaiser_with_level(mexhost::complex_dbl(1, 1)); },
                kLevelError},
        Refusal{"level_empty", [] { return kaiser_with_level(mexhost::dbl(0, 0)); }, kLevelError},
        Refusal{"level_nan_for_flattop", [] { return args_of("Flattop", 64, kNaN); },
                kLevelError}),
    [](const testing::TestParamInfo<Refusal> &info) { return std::string(info.param.label); });

}  // namespace

namespace {

// When the window's samples cannot be obtained the command ends with
// makewin's message through the host's error call (a failure must not look
// like an empty success); nothing is left behind.
TEST(SamplesUnavailable, EndsWithMakewinsMessage) {
  // Loads a separate build of the command, whose calloc calls the test can make fail. The host's
  // own failure counter, used by the tests above, is not involved.
  Plugin *seam = &mexhost::loaded_plugin(TAPERKIT_SEAM_PLUGIN);
  const std::vector<Array> args = args_of("Hanning", 64);
  // The raw pointers are used for two calls, so args must stay alive to the end of the test.
  std::vector<const mxArray *> raw;
  for (const Array &a : args) raw.push_back(a.get());

  // Makes the first calloc through the seam fail, which is the one for the window's samples; the
  // type text has already been allocated by then and is the block the host reclaims.
  calloc_seam::arm(1);
  testing::internal::CaptureStderr();
  const CallResult r = seam->call(1, raw);
  const std::string stderr_text = testing::internal::GetCapturedStderr();
  // Disarmed before any expectation, so that the later call in this test and other tests of the
  // process meet a working calloc.
  calloc_seam::arm(0);

  EXPECT_TRUE(r.failed);
  EXPECT_EQ("### makewin: error allocating window vector.", r.error);
  // The line with -1 is still printed: the command reports makewin's result first and raises the
  // error afterwards.
  EXPECT_EQ("* window type: Hanning\n* nfft: 64\n* got -1 from makewin()\n", r.console);
  // The same message appears twice, on standard error with a line end and in the host's error
  // without one.
  EXPECT_EQ("### makewin: error allocating window vector.\n", stderr_text);
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_EQ(1, r.reclaimed_blocks) << "the kind's text, which the host reclaims";
  EXPECT_TRUE(r.host_faults.empty());

  // Disarmed, the seam build is the command itself.
  const CallResult ok = seam->call(1, raw);
  // A full window of 64 samples from the same arguments shows that the earlier refusal came from
  // the armed failure and not from this build, and that the failed call left nothing that disturbs
  // the next.
  ASSERT_FALSE(ok.failed) << ok.error;
  EXPECT_EQ(64u, mexhost::values(mexhost::field(ok.outputs[0].get(), "win")).size());
}

}  // namespace
