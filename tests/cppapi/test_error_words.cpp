// The words of a refusal on each surface: one check, one message pattern,
// worded as the C++ interface, Octave and Python each name their options
// and values; a caller's own text is never read as a word to replace.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"

namespace {

struct WordsCase {
  const char *label;
  dunvel::spectrum_options options;
  const char *cpp, *octave, *python;
};
void PrintTo(const WordsCase &c, std::ostream *os) { *os << c.label; }

dunvel::spectrum_options with(void (*change)(dunvel::spectrum_options *)) {
  dunvel::spectrum_options o;
  change(&o);
  return o;
}

class RefusalWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(RefusalWords, OneMessageInEachSurfacesWords) {
  const WordsCase &c = GetParam();
  const std::vector<double> x(1000, 1.0);
  try {
    dunvel::spectrum(x, 10.0, c.options);
    FAIL() << "not refused";
  } catch (const dunvel::error &e) {
    EXPECT_EQ(c.cpp, std::string(e.what()));
    EXPECT_EQ(c.cpp, e.text(dunvel::surface::cpp));
    EXPECT_EQ(c.octave, e.text(dunvel::surface::octave));
    EXPECT_EQ(c.python, e.text(dunvel::surface::python));
    EXPECT_EQ(dunvel::fault::value, e.kind());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Spectrum, RefusalWords,
    ::testing::Values(
        WordsCase{"overlap_one", with([](dunvel::spectrum_options *o) { o->overlap = 1; }),
                  "dunvel: overlap must be a number from 0 to below 1, or a negative value for "
                  "the window's recommended overlap",
                  "dunvel_lpsd: 'Overlap' must be a number from 0 to below 1, or [] for the "
                  "window's recommended overlap",
                  "overlap must be a number from 0 to below 1, or None for the window's "
                  "recommended overlap"},
        WordsCase{"fmax_above_nyquist", with([](dunvel::spectrum_options *o) { o->fmax = 6; }),
                  "dunvel: fmax must lie above 0 and at most at fs/2 = 5 (0 for the default)",
                  "dunvel_lpsd: 'fmax' must lie above 0 and at most at fs/2 = 5 ([] for the "
                  "default)",
                  "fmax must lie above 0 and at most at fs/2 = 5 (None for the default)"},
        WordsCase{"kmin_beyond_the_series",
                  with([](dunvel::spectrum_options *o) { o->kmin = 1001; }),
                  "dunvel: 1000 samples are too few for kmin = 1001 segments",
                  "dunvel_lpsd: 1000 samples are too few for Kmin = 1001 segments",
                  "1000 samples are too few for kmin = 1001 segments"},
        WordsCase{"unknown_window",
                  with([](dunvel::spectrum_options *o) { o->window = "Blackman"; }),
                  "dunvel: unknown window 'Blackman'; use Kaiser, Flattop or a name of "
                  "dunvel::window::names()",
                  "dunvel_lpsd: unknown window 'Blackman'; use Kaiser, Flattop or a name of "
                  "dunvel_taperkit()",
                  "unknown window 'Blackman'; use Kaiser, Flattop or a name of "
                  "dunvel.window_names()"},
        // A name that looks like a word to replace is the caller's text.
        WordsCase{"window_named_like_a_word",
                  with([](dunvel::spectrum_options *o) { o->window = "{prefix}{{jdes}"; }),
                  "dunvel: unknown window '{prefix}{{jdes}'; use Kaiser, Flattop or a name of "
                  "dunvel::window::names()",
                  "dunvel_lpsd: unknown window '{prefix}{{jdes}'; use Kaiser, Flattop or a name "
                  "of dunvel_taperkit()",
                  "unknown window '{prefix}{{jdes}'; use Kaiser, Flattop or a name of "
                  "dunvel.window_names()"},
        WordsCase{"kaiser_level", with([](dunvel::spectrum_options *o) { o->psll = 20; }),
                  "dunvel: psll of a Kaiser window must be a whole number of dB from 25 to 250",
                  "dunvel_lpsd: 'PSLL' of a Kaiser window must be a whole number of dB from 25 "
                  "to 250",
                  "psll of a Kaiser window must be a whole number of dB from 25 to 250"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(Worded, TextWithoutWordsIsTheSameButPythonDropsTheMark) {
  EXPECT_EQ("### error allocating.", dunvel::worded("### error allocating.", dunvel::surface::cpp));
  EXPECT_EQ("### error allocating.",
            dunvel::worded("### error allocating.", dunvel::surface::octave));
  EXPECT_EQ("error allocating.", dunvel::worded("### error allocating.", dunvel::surface::python));
  // An unknown or unclosed token stays as it is written.
  EXPECT_EQ("{nothing} and {jdes", dunvel::worded("{nothing} and {jdes", dunvel::surface::octave));
  EXPECT_EQ("{", dunvel::worded("{{", dunvel::surface::cpp));
}

TEST(Worded, AFileThatCannotBeOpenedIsAFileFaultWithTheSystemsReason) {
  try {
    dunvel::file_source("/nonexistent-dunvel-folder/x.npy");
    FAIL() << "opened";
  } catch (const dunvel::error &e) {
    EXPECT_EQ(dunvel::fault::file, e.kind());
    EXPECT_NE(0, e.system_error());
    EXPECT_EQ("cannot open '/nonexistent-dunvel-folder/x.npy': No such file or directory",
              e.text(dunvel::surface::python));
  }
}

// A sample read from a source that is not finite is a refusal of the
// series, as it is in memory, not a fault of the file it came from.
TEST(Worded, ANonFiniteSampleOfASourceIsAValueFault) {
  dunvel::series_source source;
  source.length = 5000;
  source.read = [](int64_t first, int64_t count, double *out) {
    for (int64_t i = 0; i < count; ++i) out[i] = first + i == 4321 ? std::nan("") : 1.0;
  };
  try {
    dunvel::spectrum(source, 10.0);
    FAIL() << "not refused";
  } catch (const dunvel::error &e) {
    EXPECT_EQ(dunvel::fault::value, e.kind());
    EXPECT_EQ("x must hold finite numbers only: sample 4321 is NaN",
              e.text(dunvel::surface::python));
    EXPECT_EQ("dunvel: x must hold finite numbers only: sample 4321 is NaN", std::string(e.what()));
  }
}

// A window name that looks like a word to replace stays the caller's text
// in the routines for surfaces that run the steps themselves too.
TEST(Worded, TheCoreKeepsTheCallersWindowName) {
  const std::vector<double> x(64, 1.0), m = {2.0}, L = {32.0};
  try {
    dunvel::lpsd_core(x.data(), 64, 1.0, m.data(), L.data(), 1, "a{{b{overlap}", 0);
    FAIL() << "not refused";
  } catch (const dunvel::error &e) {
    EXPECT_EQ("unknown window 'a{{b{overlap}'; use Kaiser, Flattop or a catalogue name",
              e.text(dunvel::surface::octave));
  }
}

}  // namespace
