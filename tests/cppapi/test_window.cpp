// dunvel::window: the samples and figures of merit of dunvel_taperkit, bit
// for bit, for catalogue names and level designs; every refusal in the C++
// interface's words and nothing on the console.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"
#include "mexhost.h"

namespace {

// command_kind comes last and has a default, so a row needs it only where the command wants
// another spelling than the C++ class.
struct WindowCase {
  const char *label;
  const char *kind;
  int32_t length;
  double psll;  // NaN: not given
  const char *command_kind = nullptr;  // what the command is given, when not kind
};
// GoogleTest finds this overload by the argument's type and prints the label instead of the
// struct's bytes.
void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.label; }

class SameAsCommand : public ::testing::TestWithParam<WindowCase> {};

// Takes the first element of the field, so it suits only fields that hold one number.
double number(const mxArray *record, const char *field) {
  return mexhost::values(mexhost::field(record, field))[0];
}

// Stricter than ==: 0.0 and -0.0 differ, while two NaN with the same bits are equal.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_P(SameAsCommand, SamplesAndFigures) {
  const WindowCase &c = GetParam();
  // A NaN level selects the constructor without a level, so the class has to supply its own
  // default.
  const bool level = !std::isnan(c.psll);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const dunvel::window w = level ? dunvel::window(c.kind, c.length, c.psll)
                                 : dunvel::window(c.kind, c.length);
  // The capture covers the C++ constructor alone; it ends before the command is loaded and called,
  // whose output is not under test.
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());

  mexhost::Plugin &p = mexhost::loaded_plugin(mexhost::plugin_path("dunvel_taperkit"));
  // Without a level the C++ window takes 150 dB, the default of every
  // spectrum; the command is given it.
  mexhost::Array kind = mexhost::str(c.command_kind != nullptr ? c.command_kind : c.kind),
                 n = mexhost::scalar(c.length),
                 psll = mexhost::scalar(level ? c.psll : 150.0);
  // These are bare pointers: kind, n and psll own the arrays and must stay alive until the call
  // has returned.
  std::vector<const mxArray *> args = {kind.get(), n.get(), psll.get()};
  const mexhost::CallResult r = p.call(1, args);
  // Fatal, because after a failed call there may be no output to read below.
  ASSERT_FALSE(r.failed) << r.error;
  const mxArray *record = r.outputs[0].get();
  EXPECT_EQ(mexhost::text(mexhost::field(record, "name")), w.name());
  const std::vector<double> samples = mexhost::values(mexhost::field(record, "win"));
  // The sizes must agree first, since memcmp reads the same number of bytes from both.
  ASSERT_EQ(samples.size(), w.samples().size());
  EXPECT_EQ(0, std::memcmp(samples.data(), w.samples().data(), samples.size() * sizeof(double)));
  EXPECT_TRUE(same_bits(number(record, "alpha"), w.alpha()));
  EXPECT_TRUE(same_bits(number(record, "psll"), w.psll()));
  EXPECT_TRUE(same_bits(number(record, "rov"), w.rov()));
  EXPECT_TRUE(same_bits(number(record, "nenbw"), w.nenbw()));
  EXPECT_TRUE(same_bits(number(record, "w3db"), w.w3db()));
  EXPECT_TRUE(same_bits(number(record, "flatness"), w.flatness()));
  EXPECT_TRUE(same_bits(number(record, "ws"), w.ws()));
  EXPECT_TRUE(same_bits(number(record, "ws2"), w.ws2()));
  // The length is checked against the request, not against the command's record.
  EXPECT_EQ(c.length, w.length());
}

// Defined ahead of the table because std::nan is evaluated at run time and variables of one file
// are initialised in the order they are written.
const double kNone = std::nan("");
// The label becomes part of the test's name, so labels must be unique and consist of letters,
// digits and underscores. The row that gives a catalogue window a level of 75 passes it to both
// sides, which must still agree.
INSTANTIATE_TEST_SUITE_P(
    Window, SameAsCommand,
    ::testing::Values(WindowCase{"hanning_64", "Hanning", 64, kNone},
                      WindowCase{"other_name_hann", "hann", 64, kNone},
                      WindowCase{"other_name_in_capitals", "BOXCAR", 16, kNone},
                      WindowCase{"hft248d_odd", "HFT248D", 1001, kNone},
                      WindowCase{"catalogue_ignores_level", "Nuttall4c", 32, 75},
                      WindowCase{"one_sample", "Bartlett", 1, kNone},
                      WindowCase{"kaiser_150", "Kaiser", 1024, 150},
                      WindowCase{"kaiser_fractional_level", "Kaiser", 100, 99.7},
                      WindowCase{"kaiser_default_level", "Kaiser", 256, kNone},
                      WindowCase{"flattop_100", "Flattop", 512, 100},
                      WindowCase{"flattop_default_level", "Flattop", 77, kNone},
                      // The level requests in any case, as dunvel_lpsd and Python
                      // take them; the command takes them written exactly so.
                      WindowCase{"kaiser_in_lower_case", "kaiser", 512, 150, "Kaiser"},
                      WindowCase{"kaiser_mixed_case_default_level", "kAiSeR", 64, kNone, "Kaiser"},
                      WindowCase{"flattop_in_capitals", "FLATTOP", 300, 90, "Flattop"}),
    [](const auto &info) { return std::string(info.param.label); });

// kind is a std::string rather than a pointer because one of the rows has a NUL inside the name.
struct RefusalCase {
  const char *label;
  std::string kind;
  int32_t length;
  double psll;
  std::string message;
};
void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.label; }

class WindowRefused : public ::testing::TestWithParam<RefusalCase> {};

// The constructor with a level is used for every row; rows that are refused for their name or
// length mostly pass 0 there.
TEST_P(WindowRefused, ThrowsItsMessageAndPrintsNothing) {
  const RefusalCase &c = GetParam();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Stays as it is if the constructor accepts the arguments, and then fails the comparison with
  // the expected message.
  std::string what = "(nothing thrown)";
  try {
    dunvel::window w(c.kind, c.length, c.psll);
  } catch (const dunvel::error &e) {
    what = e.what();
  }
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  // Compared after both captures have ended, so that a failure report is not swallowed by them.
  EXPECT_EQ(c.message, what);
}

// Begins with the closing quote of the name: each row adds it to "unknown window '" and the name
// as the message should show it.
const char *const kUnknown = "': use Kaiser, Flattop or a name of dunvel::window::names()";
const char *const kLength = "dunvel::window: length must be from 1 to 2147483647 samples";
// The 9 counts the seven letters of Hanning, the NUL and the x; the message must show the NUL as
// the four characters \x00. The levels 20 and 250.5 lie on either side of the Kaiser range, and
// 248.4 is the flat-top limit itself, which is already refused.
INSTANTIATE_TEST_SUITE_P(
    Window, WindowRefused,
    ::testing::Values(
        RefusalCase{"unknown_name", "Blackman", 8, 0,
                    std::string("dunvel::window: unknown window 'Blackman") + kUnknown},
        RefusalCase{"kaiser_with_a_space", "kaiser ", 8, 100,
                    std::string("dunvel::window: unknown window 'kaiser ") + kUnknown},
        RefusalCase{"empty_name", "", 8, 0, std::string("dunvel::window: unknown window '") + kUnknown},
        RefusalCase{"name_with_a_nul", std::string("Hanning\0x", 9), 8, 0,
                    std::string("dunvel::window: unknown window 'Hanning\\x00x") + kUnknown},
        RefusalCase{"no_samples", "Hanning", 0, 0, kLength},
        RefusalCase{"negative_length", "Kaiser", -4, 100, kLength},
        RefusalCase{"nan_level", "Kaiser", 8, std::nan(""),
                    "dunvel::window: psll must be a finite number of dB"},
        RefusalCase{"kaiser_below_25", "Kaiser", 8, 20,
                    "dunvel::window: psll of a Kaiser window must be from 25 to 250 dB, not 20"},
        RefusalCase{"kaiser_above_250", "Kaiser", 8, 250.5,
                    "dunvel::window: psll of a Kaiser window must be from 25 to 250 dB, not 250.5"},
        RefusalCase{"flattop_beyond_the_catalogue", "Flattop", 8, 248.4,
                    "dunvel::window: no flat-top window of the catalogue exceeds 248.4 dB"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(Window, NamesOfTheCatalogue) {
  const std::vector<std::string> names = dunvel::window::names();
  // Fatal, since front() and back() need a list that is not empty. A window added to the catalogue
  // changes this count.
  ASSERT_EQ(31u, names.size());
  EXPECT_EQ("Rectangular", names.front());
  EXPECT_EQ("HFT248D", names.back());
}

// A value: copies keep their own samples.
TEST(Window, CopiesOwnTheirSamples) {
  dunvel::window a("Hanning", 8);
  const dunvel::window b = a;
  // Assigning a window of another kind and a shorter length to a must leave b untouched; samples
  // shared between them would show here.
  a = dunvel::window("Kaiser", 4, 100);
  EXPECT_EQ(8, b.length());
  EXPECT_EQ("Hanning", b.name());
  EXPECT_EQ(4, a.length());
}

}  // namespace
