// dunvel::spectrum: bit for bit what dunvel_lpsd gives in Octave for several
// option sets (run in octave-cli when the build found Octave); every refusal
// with dunvel_lpsd's message and nothing printed; the warning of a low fmin;
// cancellation from the caller's thread, and an exception of the callback
// coming through unchanged; dunvel::spectrum_plan, the spectrum's plan from
// the series' length alone, with its warnings and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "double_bits.h"
#include "dunvel/dunvel.hpp"
#include "octave_case.h"
#include "plan_fields.h"

namespace {

// Noise, a sinusoid, an offset and a slow trend: every detrend mode matters.
std::vector<double> series(size_t n, unsigned seed) {
  // A fixed seed makes the series repeatable: two calls with the same n and seed give the same
  // samples.
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i)
    x[i] = g(rng) + 3.0 * std::sin(0.0123 * i) + 17.5 + 2e-4 * i;
  return x;
}

// The refusal of a spectrum in Octave's words: what dunvel_lpsd says.
std::string message_of(const std::vector<double> &x, double fs, const dunvel::spectrum_options &o) {
  try {
    dunvel::spectrum(x, fs, o);
  } catch (const dunvel::error &e) {
    // text() words the error for the chosen interface, so the expected messages begin with
    // "dunvel_lpsd:" even though the C++ function was called.
    return e.text(dunvel::surface::octave);
  }
  return "(nothing thrown)";
}

// ---- The same spectrum in Octave ------------------------------------------------

dunvel::spectrum_options with(const char *window, double psll, const char *detrend,
                              double jdes = 1000, double kdes = 100, double kmin = 2,
                              double fmin = 0, double fmax = 0) {
  // The plan's fields go through plan_fields, and detrend, which is no part of a plan, is set
  // afterwards. An fmin or fmax of 0 asks for the default. Octave cases that leave out Kdes, Kmin
  // or PSLL depend on the values passed here being the command's own defaults.
  dunvel::spectrum_options o =
      plan_fields<dunvel::spectrum_options>(window, psll, jdes, kdes, kmin, fmin, fmax);
  o.detrend = detrend;
  return o;
}

// Sets only how segments are averaged; the window and the plan keep the defaults of
// spectrum_options.
dunvel::spectrum_options averaging(double overlap, const char *detrend, double confidence) {
  dunvel::spectrum_options o;
  o.overlap = overlap;
  o.detrend = detrend;
  o.confidence = confidence;
  return o;
}

// Each row states its options twice, as Octave text and as a C++ struct, and the two must be
// changed together. The third row writes 1.0 / 3 in C++ because 1 / 3 would be integer division
// and give 0, while Octave's 1/3 is already a double.
const OctaveCase kOctaveCases[] = {
    {"defaults", 1 << 16, 10, "", dunvel::spectrum_options()},
    {"no_overlap_segment_linear", 30011, 2, "'Overlap', 0, 'Detrend', 'segment-linear', 'Confidence', 0.95",
     averaging(0, "segment-linear", 0.95)},
    {"overlap_third_segment_mean", 20000, 1, "'Overlap', 1/3, 'Detrend', 'Segment-Mean'",
     averaging(1.0 / 3, "Segment-Mean", 0.68)},
    {"flattop_linear", 100003, 1000, "'Window', 'Flattop', 'PSLL', 100, 'Detrend', 'linear', 'Jdes', 300",
     with("Flattop", 100, "linear", 300)},
    {"hanning_none_band", 40000, 3.5,
     "'window', 'hanning', 'Detrend', 'NONE', 'Kdes', 20, 'Kmin', 3, 'fmin', 0.01, 'fmax', 1",
     with("hanning", 150, "NONE", 1000, 20, 3, 0.01, 1)},
    {"other_name_hann", 40000, 3.5, "'Window', 'hann', 'Kdes', 20, 'Kmin', 3",
     with("hann", 150, "mean", 1000, 20, 3)},
    {"kaiser_200_linear_odd", (1 << 15) + 1, 48000, "'PSLL', 200, 'Detrend', 'linear', 'Jdes', 200",
     with("Kaiser", 200, "linear", 200)},
};

// Instantiated outside the #if, so every case is listed in either build and shows as skipped when
// there is no Octave.
class SameAsOctave : public ::testing::TestWithParam<OctaveCase> {};
INSTANTIATE_TEST_SUITE_P(Spectrum, SameAsOctave, ::testing::ValuesIn(kOctaveCases),
                         [](const auto &info) { return std::string(info.param.label); });

#if defined(CPPAPI_OCTAVE_CLI)
std::string temporary_dir() {
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal. On failure the function returns an empty string, which the caller must
  // check before building paths from it.
  char dir[] = "/tmp/dunvel_cppapi_XXXXXX";
  return mkdtemp(dir) != nullptr ? dir : "";
}

void write_doubles(const std::string &path, const std::vector<double> &v) {
  // Raw doubles in binary mode reach Octave with every bit intact; decimal text could round them
  // and spoil a comparison bit for bit.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(double)));
}

// The results compared besides the overlap: the name Octave writes each to,
// the expression that gives it there, and the field of dunvel::spectrum.
struct Compared {
  const char *name;
  const char *octave;
  // A pointer to member, so that one loop can read a different vector of the result for each row,
  // as s.*ours.
  std::vector<double> dunvel::spectrum_result::*ours;
};
// The table drives both the script that writes the files and the loop that compares them, so a new
// row extends both. The overlap is handled apart because it is a single number and not a vector.
const Compared kCompared[] = {
    {"Pxx", "Pxx", &dunvel::spectrum_result::Pxx},
    {"f", "f", &dunvel::spectrum_result::f},
    {"P", "info.P", &dunvel::spectrum_result::P},
    {"enbw", "info.enbw", &dunvel::spectrum_result::enbw},
    {"r", "info.r", &dunvel::spectrum_result::r},
    {"L", "info.L", &dunvel::spectrum_result::L},
    {"m", "info.m", &dunvel::spectrum_result::m},
    {"K", "info.K", &dunvel::spectrum_result::K},
    {"shift", "info.shift", &dunvel::spectrum_result::shift},
    {"dof", "info.dof", &dunvel::spectrum_result::dof},
    {"lower", "info.lower", &dunvel::spectrum_result::lower},
    {"upper", "info.upper", &dunvel::spectrum_result::upper},
};

TEST_P(SameAsOctave, BitForBit) {
  const OctaveCase &c = GetParam();
  const std::vector<double> x = series(c.n, 7);
  const std::string dir = temporary_dir();
  // An empty name would turn the paths below into files at the root, such as "/x", so the test
  // stops here.
  ASSERT_FALSE(dir.empty());
  write_doubles(dir + "/x", x);
  std::ostringstream script;
  // The comma before the options is written only when there are some: the defaults case calls
  // dunvel_lpsd(x, 10). The rate passes through the stream's default six significant digits, so a
  // case needs an fs that survives this, as 3.5 and 48000 do.
  script << "addpath('" << CPPAPI_OCTAVE_PLUGINS << "'); addpath('" << CPPAPI_OCTAVE_CODE << "');\n"
         << "fid = fopen('" << dir << "/x', 'r'); x = fread(fid, Inf, 'double'); fclose(fid);\n"
         << "[Pxx, f, info] = dunvel_lpsd(x, " << c.fs << (c.octave_options[0] ? ", " : "")
         << c.octave_options << ");\n";
  // names and values are filled by two loops over the same table, so entry k of one belongs to
  // entry k of the other. Each loop leaves a trailing comma, and the overlap, added last, closes
  // the list.
  script << "names = {";
  for (const Compared &result : kCompared) script << "'" << result.name << "', ";
  script << "'overlap'};\nvalues = {";
  for (const Compared &result : kCompared) script << result.octave << ", ";
  script << "info.overlap};\n"
         << "for k = 1:numel(names)\n"
         << "  fid = fopen(['" << dir << "/' names{k}], 'w'); fwrite(fid, values{k}, 'double'); fclose(fid);\n"
         << "end\n";
  // The stream is a temporary, destroyed at the end of this statement; that flushes and closes
  // run.m before Octave is started on it.
  std::ofstream(dir + "/run.m") << script.str();
  // --norc keeps start-up files from altering the run, and 2>&1 puts Octave's error messages into
  // the test's own output.
  const std::string command = std::string(CPPAPI_OCTAVE_CLI) +
                              " --no-gui --norc --no-history --quiet " + dir + "/run.m 2>&1";
  // A script error gives a non-zero status and ends the test before any result file is read. The
  // directory is then not removed, so run.m and the samples stay there to be looked at.
  ASSERT_EQ(0, std::system(command.c_str())) << command;

  const dunvel::spectrum_result s = dunvel::spectrum(x, c.fs, c.options);
  // Keeps the comparisons below from passing on results with hardly any frequencies.
  ASSERT_GT(s.f.size(), 10u);
  for (const Compared &result : kCompared)
    EXPECT_TRUE(same_bits(read_doubles(dir + "/" + result.name), s.*result.ours)) << result.name;
  // The single number is wrapped in a vector of one element to use the same bitwise comparison.
  EXPECT_TRUE(same_bits(read_doubles(dir + "/overlap"), {s.overlap}));
  std::system(("rm -rf " + dir).c_str());
}
#else
// Bears the same name as the real test, so the suite instantiated above has a test in this build
// as well.
TEST_P(SameAsOctave, BitForBit) { GTEST_SKIP() << "the build found no Octave"; }
#endif

// ---- Without Octave ------------------------------------------------------------------

// The detrend modes against their definitions: a pure line vanishes under
// 'linear', a constant under 'mean', and 'none' sees the offset in full.
TEST(Spectrum, DetrendModes) {
  std::vector<double> line(4096), offset(4096, 5.0);
  // Multiples of 0.25 this small are exact in binary, so the samples lie exactly on a line and
  // only the arithmetic of the detrending leaves a residue.
  for (size_t i = 0; i < line.size(); ++i) line[i] = 3.0 + 0.25 * i;
  dunvel::spectrum_options o = with("Hanning", 0, "linear", 50);
  // The bound is tiny but not zero, to allow for rounding. Reading the member P directly from the
  // returned result keeps that temporary alive for the whole loop.
  for (double p : dunvel::spectrum(line, 1.0, o).P) EXPECT_LT(p, 1e-20);
  // The capital letter is accepted here, as 'Segment-Mean' and 'NONE' are in the Octave cases.
  o.detrend = "Mean";
  for (double p : dunvel::spectrum(offset, 1.0, o).P) EXPECT_LT(p, 1e-20);
  o.detrend = "none";
  const dunvel::spectrum_result raw = dunvel::spectrum(offset, 1.0, o);
  // The first frequency is the lowest, the one nearest to the constant at zero frequency, so the
  // offset that was left in shows there.
  EXPECT_GT(raw.P.front(), 1e-6);
  EXPECT_EQ("none", raw.detrend);
}

TEST(Spectrum, PointerAndVectorAndThreadsGiveTheSameBits) {
  const std::vector<double> x = series(50000, 8);
  dunvel::spectrum_options o = with("Kaiser", 170, "linear", 400);
  const dunvel::spectrum_result a = dunvel::spectrum(x, 2.0, o);
  // The second call differs in two ways at once, three threads and the pointer overload, and
  // neither may change a bit.
  o.threads = 3;
  const dunvel::spectrum_result b = dunvel::spectrum(x.data(), static_cast<int64_t>(x.size()), 2.0, o);
  EXPECT_TRUE(same_bits(a.Pxx, b.Pxx));
  EXPECT_TRUE(same_bits(a.P, b.P));
  EXPECT_EQ("Kaiser", a.window);
  EXPECT_TRUE(a.warnings.empty());
}

struct RefusalCase {
  // The label names the test, and one of them also selects a change to the samples in the test
  // body.
  const char *label;
  size_t n;
  double fs;
  dunvel::spectrum_options options;
  const char *message;
};
void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.label; }

class SpectrumRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SpectrumRefused, ThrowsDunvelLpsdsMessageAndPrintsNothing) {
  const RefusalCase &c = GetParam();
  std::vector<double> x = series(c.n, 9);
  // The table holds only a length, so the bad sample is planted by label, at index 50 of 100.
  // Renaming that row would leave the series finite and the refusal would not come.
  if (std::string(c.label) == "non_finite_sample") x[c.n / 2] = std::nan("");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Only this call runs under capture. Both streams are released before the message is compared,
  // so a failure report there is not swallowed.
  const std::string what = message_of(x, c.fs, c.options);
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  EXPECT_EQ(c.message, what);
}

dunvel::spectrum_options threads(int32_t n) {
  // A count of 0 leaves the number of threads to the library; the table uses -1, which is refused.
  dunvel::spectrum_options o;
  o.threads = n;
  return o;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The trailing arguments of with() are jdes, kdes, kmin, fmin and fmax. In fmax_above_nyquist the
// fmin of 0 means the default, so only 0.6 offends, being above fs/2 = 0.5. In band_upside_down
// 0.3 and 0.2 are each allowed alone, and only their order is refused.
INSTANTIATE_TEST_SUITE_P(
    Spectrum, SpectrumRefused,
    ::testing::Values(
        RefusalCase{"no_samples", 0, 1, {}, "dunvel_lpsd: x must hold at least one sample"},
        RefusalCase{"non_finite_sample", 100, 1, {}, "dunvel_lpsd: x must hold finite numbers only"},
        RefusalCase{"unknown_detrend", 100, 1, with("Kaiser", 150, "quadratic"),
                    "dunvel_lpsd: 'Detrend' must be 'none', 'mean', 'linear', 'segment-mean' or "
                    "'segment-linear'"},
        RefusalCase{"overlap_one", 100, 1, averaging(1, "mean", 0.68),
                    "dunvel_lpsd: 'Overlap' must be a number from 0 to below 1, or [] for the "
                    "window's recommended overlap"},
        RefusalCase{"overlap_nan", 100, 1, averaging(kNaN, "mean", 0.68),
                    "dunvel_lpsd: 'Overlap' must be a number from 0 to below 1, or [] for the "
                    "window's recommended overlap"},
        RefusalCase{"confidence_one", 100, 1, averaging(0.5, "mean", 1),
                    "dunvel_lpsd: 'Confidence' must be a number above 0 and below 1, e.g. 0.68 or 0.95"},
        RefusalCase{"negative_threads", 100, 1, threads(-1),
                    "dunvel_lpsd: 'threads' must be 0 (as the work is worth) or a number of threads"},
        RefusalCase{"zero_fs", 100, 0, {}, "dunvel_lpsd: fs must be a finite real number above 0"},
        RefusalCase{"nan_fs", 100, kNaN, {}, "dunvel_lpsd: fs must be a finite real number above 0"},
        RefusalCase{"one_frequency", 100, 1, with("Kaiser", 150, "mean", 1),
                    "dunvel_lpsd: 'Jdes' must be a whole number of at least 2"},
        RefusalCase{"broken_jdes", 100, 1, with("Kaiser", 150, "mean", 2.5),
                    "dunvel_lpsd: 'Jdes' must be a whole number of at least 2"},
        RefusalCase{"huge_jdes", 100, 1, with("Kaiser", 150, "mean", 3e9),
                    "dunvel_lpsd: 'Jdes' = 3000000000 is above the largest number of frequencies, 10000000"},
        RefusalCase{"fs_beyond_the_plan", 100, 1e101, {},
                    "dunvel_lpsd: fs = 1e+101 is outside the range 1e-100 to 1e+100 that the plan can handle"},
        RefusalCase{"kdes_below_1", 100, 1, with("Kaiser", 150, "mean", 100, 0.5),
                    "dunvel_lpsd: 'Kdes' must be a finite real number of at least 1"},
        RefusalCase{"broken_kmin", 100, 1, with("Kaiser", 150, "mean", 100, 10, 1.5),
                    "dunvel_lpsd: 'Kmin' must be a whole number of at least 1"},
        RefusalCase{"kmin_above_n", 100, 1, with("Kaiser", 150, "mean", 100, 10, 101),
                    "dunvel_lpsd: 100 samples are too few for Kmin = 101 segments"},
        RefusalCase{"fmin_negative", 100, 1, with("Kaiser", 150, "mean", 100, 10, 2, -1),
                    "dunvel_lpsd: 'fmin' must lie above 0 and at most at fs/2 = 0.5 ([] for the default)"},
        RefusalCase{"fmax_above_nyquist", 100, 1, with("Kaiser", 150, "mean", 100, 10, 2, 0, 0.6),
                    "dunvel_lpsd: 'fmax' must lie above 0 and at most at fs/2 = 0.5 ([] for the default)"},
        RefusalCase{"no_window_name", 100, 1, with("", 150, "mean"),
                    "dunvel_lpsd: 'Window' must be a window name: Kaiser, Flattop or a name of dunvel_taperkit()"},
        RefusalCase{"unknown_window", 100, 1, with("Blackman", 150, "mean"),
                    "dunvel_lpsd: unknown window 'Blackman'; use Kaiser, Flattop or a name of dunvel_taperkit()"},
        RefusalCase{"kaiser_level_20", 100, 1, with("kaiser", 20, "mean"),
                    "dunvel_lpsd: 'PSLL' of a Kaiser window must be a whole number of dB from 25 to 250"},
        RefusalCase{"flattop_broken_level", 100, 1, with("FLATTOP", 99.5, "mean"),
                    "dunvel_lpsd: 'PSLL' of a flat-top window must be a whole number of dB from 0 to 248"},
        RefusalCase{"no_frequency_left", 20, 1, {},
                    "dunvel_lpsd: 20 samples are too few for this window and Kmin = 2: no frequency is left"},
        RefusalCase{"band_upside_down", 1000, 1, with("Kaiser", 150, "mean", 100, 10, 2, 0.3, 0.2),
                    "dunvel_lpsd: fmin = 0.3 must lie below fmax = 0.2"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(Spectrum, LowFminIsWarnedOfNotPrinted) {
  const std::vector<double> x = series(10000, 10);
  // At fs = 1, two segments of 10000 samples without overlap are at most 5000 long, which resolves
  // 1/5000 = 2e-4. The fmin of 1e-4 lies below that, which brings the warning.
  const dunvel::spectrum_options o = with("Kaiser", 150, "mean", 100, 100, 2, 1e-4, 0.3);
  ::testing::internal::CaptureStderr();
  const dunvel::spectrum_result s = dunvel::spectrum(x, 1.0, o);
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  // An ASSERT and not an EXPECT, because the next line reads element 0.
  ASSERT_EQ(1u, s.warnings.size());
  // find returning 0 means that the text starts this way; the frequency that follows is not fixed
  // by the test.
  EXPECT_EQ(0u, s.warnings[0].find("dunvel: below f = ")) << s.warnings[0];
  ASSERT_EQ(1u, s.warning_patterns.size());
  // The pattern is the warning before it is worded for an interface: for Octave the prefix turns
  // from "dunvel:" into "dunvel_lpsd:".
  EXPECT_EQ(0u, dunvel::worded(s.warning_patterns[0], dunvel::surface::octave).find("dunvel_lpsd: below f = "));
}

// ---- The plan alone ----------------------------------------------------------------

// dunvel::spectrum_plan: the plan a spectrum uses, from the series' length only.
TEST(SpectrumPlan, IsThePlanOfTheSpectrumAndOfTheLibrary) {
  const std::vector<double> x = series(30011, 13);
  const dunvel::spectrum_options o = with("flattop", 90, "linear", 300, 50, 3);
  // The list starts with an entry, so the check further down shows both that no warning was added
  // and that the caller's entries were not cleared.
  std::vector<std::string> warnings{"kept"};
  const dunvel::lpsd_plan_t p = dunvel::spectrum_plan(30011, 2.5, o, &warnings);
  const dunvel::spectrum_result s = dunvel::spectrum(x, 2.5, o);
  EXPECT_TRUE(same_bits(p.f, s.f));
  EXPECT_TRUE(same_bits(p.r, s.r));
  EXPECT_TRUE(same_bits(p.m, s.m));
  EXPECT_TRUE(same_bits(p.L, s.L));
  // The three scalars are put into vectors so that they too are compared by their bits.
  EXPECT_TRUE(same_bits({p.fmin, p.fmax, p.halfwidth}, {s.fmin, s.fmax, s.halfwidth}));
  EXPECT_EQ(s.window, p.window);
  // K counts the segments that fit without overlap: a length of 10003 would give 30011 / 10003 =
  // 3.0002, hence 3. L holds doubles, so the division is not an integer one.
  for (size_t j = 0; j < p.f.size(); ++j) EXPECT_EQ(std::floor(30011 / p.L[j]), p.K[j]) << j;
  EXPECT_EQ(std::vector<std::string>{"kept"}, warnings);
  // The library's plan function takes no detrend, and here the window is written "Flattop" against
  // "flattop" above; both plans must still report the same window.
  const dunvel::lpsd_plan_t library = dunvel::lpsd_plan(
      30011, 2.5, plan_fields<dunvel::lpsd_plan_options>("Flattop", 90, 300, 50, 3));
  EXPECT_TRUE(same_bits(p.f, library.f));
  EXPECT_TRUE(same_bits(p.K, library.K));
  EXPECT_EQ(library.window, p.window);
}

TEST(SpectrumPlan, WarnsOfALowFminIntoTheCallersList) {
  const dunvel::spectrum_options o = with("Kaiser", 150, "mean", 100, 100, 2, 1e-4, 0.3);
  std::vector<std::string> warnings;
  const dunvel::lpsd_plan_t p = dunvel::spectrum_plan(10000, 1.0, o, &warnings);
  // The low fmin is warned of but kept: the plan starts at exactly the frequency asked for.
  EXPECT_EQ(1e-4, p.f[0]);
  ASSERT_EQ(1u, warnings.size());
  // The caller's list receives the patterns, not the worded text, so a caller can put them through
  // dunvel::worded for its own interface.
  EXPECT_EQ(dunvel::spectrum(series(10000, 10), 1.0, o).warning_patterns, warnings);
  EXPECT_NO_THROW(dunvel::spectrum_plan(10000, 1.0, o));  // no list: the warning is dropped
}

// The refusal of a plan in Octave's words: what dunvel_lpsd_plan says.
std::string plan_message(int64_t n, double fs, const dunvel::spectrum_options &o) {
  try {
    dunvel::spectrum_plan(n, fs, o);
  } catch (const dunvel::error &e) {
    // The plan's refusals carry the prefix "dunvel_lpsd:", the same as the spectrum's.
    return e.text(dunvel::surface::octave);
  }
  return "(nothing thrown)";
}

TEST(SpectrumPlan, RefusesWithTheSpectrumsMessages) {
  const dunvel::spectrum_options plain;
  EXPECT_EQ("dunvel_lpsd: the number of samples must be a whole number of at least 1",
            plan_message(0, 1, plain));
  EXPECT_EQ("dunvel_lpsd: fs must be a finite real number above 0", plan_message(100, kNaN, plain));
  EXPECT_EQ("dunvel_lpsd: 'Jdes' must be a whole number of at least 2",
            plan_message(100, 1, with("Kaiser", 150, "mean", 1)));
  // A Kmin beyond 32 bits: more segments than samples for any series in
  // memory, and refused as such; only a longer series meets its own limit.
  EXPECT_EQ("dunvel_lpsd: 100 samples are too few for Kmin = 3000000000 segments",
            plan_message(100, 1, with("Kaiser", 150, "mean", 100, 10, 3e9)));
  // 2^33 = 8589934592 samples are more than 3e9 segments, so the count of samples no longer
  // objects and the 32-bit limit is the one reported. No series is allocated, as the plan takes
  // just the length.
  EXPECT_EQ("dunvel_lpsd: 'Kmin' must not exceed 2147483647",
            plan_message(int64_t{1} << 33, 1, with("Kaiser", 150, "mean", 100, 10, 3e9)));
  // The averaging options are not the plan's: not read.
  dunvel::spectrum_options averaging = plain;
  // dunvel::spectrum refuses this mode, and a confidence of 2 as well, so the plan can only
  // succeed by ignoring both. The local variable hides the function averaging() within this test.
  averaging.detrend = "quadratic";
  averaging.confidence = 2;
  EXPECT_NO_THROW(dunvel::spectrum_plan(4096, 1, averaging));
}

// ---- Cancellation -------------------------------------------------------------------

TEST(Spectrum, CancelThrowsInterruptedFromTheCallingThread) {
  // The series is long, 2^20 samples, because the callback has to be asked at least twice before
  // the spectrum is finished.
  const std::vector<double> x = series(1 << 20, 11);
  dunvel::spectrum_options o;
  const std::thread::id caller = std::this_thread::get_id();
  int calls = 0, foreign = 0;
  o.cancel = [&] {
    ++calls;
    if (std::this_thread::get_id() != caller) ++foreign;
    // The first call lets the work go on and the second stops it, so the cancellation meets a
    // spectrum already under way.
    return calls >= 2;
  };
  EXPECT_THROW(dunvel::spectrum(x, 1.0, o), dunvel::interrupted);
  EXPECT_GE(calls, 2);  // the engine may ask again while its workers wind down
  EXPECT_EQ(0, foreign);
}

TEST(Spectrum, ExceptionOfTheCallbackComesThrough) {
  const std::vector<double> x = series(1 << 20, 12);
  dunvel::spectrum_options o;
  // The return type has to be written out: a body that only throws would be deduced as void, which
  // does not fit a callback returning bool.
  o.cancel = []() -> bool { throw std::runtime_error("signal handler said stop"); };
  try {
    dunvel::spectrum(x, 1.0, o);
    // Reached only if the spectrum returns normally, which would mean that the exception was lost
    // on its way.
    ADD_FAILURE() << "nothing thrown";
  } catch (const dunvel::error &) {
    // This handler stands before the one for std::runtime_error, so a dunvel::error is reported as
    // a replacement even if it derives from that class.
    ADD_FAILURE() << "the callback's exception was replaced";
  } catch (const std::runtime_error &e) {
    // The handler has matched the type, and the text shows that the message was not reworded
    // either.
    EXPECT_STREQ("signal handler said stop", e.what());
  }
}

}  // namespace
