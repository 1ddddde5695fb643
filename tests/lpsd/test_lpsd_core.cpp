// Tests of the command dunvel_lpsd_core through the embedded host: the three
// results against a long-double DFT written here, their scale on sinusoids
// and on white noise, the reading of the window record, the console and every
// refusal byte for byte, and every allocation failure (host memory through
// the host, the window's samples through a test-only build with a calloc seam).
#include <gtest/gtest.h>

#include "calloc_seam_hook.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "mexhost.h"
#include "taperkit.h"

namespace {

using mexhost::Array;
using mexhost::CallResult;
using mexhost::Plugin;

const std::vector<std::string> kFields = {"name",     "alpha", "psll", "rov",  "nenbw", "w3db",
                                          "flatness", "ws",    "ws2",  "nfft", "win"};

Plugin &plugin(const std::string &path) { return mexhost::loaded_plugin(path); }

Plugin &lpsd_plugin() { return plugin(mexhost::plugin_path("dunvel_lpsd_core")); }

// A window record laid out as dunvel_taperkit makes it. Only the name and the
// level may matter; every other field holds a value no window could have.
Array record(const std::string &name, double psll, size_t nfields = 11) {
  std::vector<std::string> names;
  std::vector<Array> values;
  for (size_t k = 0; k < nfields; ++k) {
    names.push_back(k < kFields.size() ? kFields[k] : "extra" + std::to_string(k));
    if (k == 0) {
      values.push_back(mexhost::str(name));
    } else if (k == 2) {
      values.push_back(mexhost::scalar(psll));
    } else {
      values.push_back(mexhost::scalar(-7.0));
    }
  }
  return mexhost::structure(names, std::move(values));
}

// An 11-field record whose name and level fields are the given arrays (null:
// the field is left unset).
Array record_with(Array name, Array psll) {
  std::vector<Array> values;
  for (size_t k = 0; k < kFields.size(); ++k) {
    if (k == 0) {
      values.push_back(std::move(name));
    } else if (k == 2) {
      values.push_back(std::move(psll));
    } else {
      values.push_back(mexhost::scalar(1.0));
    }
  }
  return mexhost::structure(kFields, std::move(values));
}

std::vector<double> gaussian_noise(size_t n, double sigma, double offset, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g(0.0, sigma);
  std::vector<double> x(n);
  for (double &v : x) v = offset + g(rng);
  return x;
}

struct Plan {
  std::vector<double> m, L;
};

// The seven arguments; a test may replace any of them.
struct Args {
  Array x, fs, f, r, m, L, window;
  std::vector<const mxArray *> list() const {
    return {x.get(), fs.get(), f.get(), r.get(), m.get(), L.get(), window.get()};
  }
};

Args make_args(const std::vector<double> &x, double fs, const Plan &plan, Array window) {
  std::vector<double> f, r;
  for (size_t j = 0; j < plan.m.size(); ++j) {
    r.push_back(fs / plan.L[j]);
    f.push_back(plan.m[j] * fs / plan.L[j]);
  }
  return {mexhost::col(x),     mexhost::scalar(fs),    mexhost::col(f), mexhost::col(r),
          mexhost::col(plan.m), mexhost::col(plan.L), std::move(window)};
}

CallResult run(Plugin &p, const Args &a, int nlhs = 3, int fail_calloc_at = 0) {
  return p.call(nlhs, a.list(), fail_calloc_at);
}

struct Spectrum {
  std::vector<double> P, Pxx, enbw;
};

// The results of a call that must succeed: three nf x 1 columns, and nothing
// left for the host to clean up.
Spectrum results(const CallResult &r, size_t nf) {
  Spectrum s;
  EXPECT_FALSE(r.failed) << r.error;
  if (r.failed) return s;
  EXPECT_EQ(0, r.reclaimed_blocks);
  EXPECT_EQ(0, r.reclaimed_arrays);
  EXPECT_TRUE(r.host_faults.empty());
  EXPECT_EQ(3u, r.outputs.size());
  if (r.outputs.size() != 3u) return s;
  std::vector<double> *slots[] = {&s.P, &s.Pxx, &s.enbw};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_NE(nullptr, r.outputs[k].get());
    if (r.outputs[k] == nullptr) return Spectrum();
    EXPECT_EQ((std::vector<size_t>{nf, 1}), mexhost::dims(r.outputs[k].get())) << "result " << k + 1;
    *slots[k] = mexhost::values(r.outputs[k].get());
  }
  return s;
}

Spectrum spectrum(const Args &a, size_t nf) { return results(run(lpsd_plugin(), a), nf); }

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void expect_same(const Spectrum &a, const Spectrum &b) {
  EXPECT_TRUE(same_bits(a.P, b.P));
  EXPECT_TRUE(same_bits(a.Pxx, b.Pxx));
  EXPECT_TRUE(same_bits(a.enbw, b.enbw));
}

// The window the library makes for a request, sampled at n points.
struct Samples {
  std::vector<double> w;
  double ws = 0, ws2 = 0;
};

Samples sampled(int32_t type, double psll, int32_t n) {
  taperkit t;
  std::memset(&t, 0, sizeof t);
  const int32_t no = set_window(&t.win_alpha, type, psll, t.name, &t.psll, &t.rov, &t.nenbw, &t.w3db,
                                &t.flatness);
  if (no < -9) throw std::runtime_error("set_window failed");
  t.nfft = n;
  t.win = nullptr;
  if (makewin(&t, 0, no) != 0) throw std::runtime_error("makewin failed");
  Samples s;
  s.w.assign(t.win, t.win + n);
  s.ws = t.ws;
  s.ws2 = t.ws2;
  std::free(t.win);
  return s;
}

// One frequency of the LPSD estimate, as a plain DFT in long double: the bin
// m/L (cycles per sample) of every whole segment of round(L) samples from
// sample 0, windowed with the library's samples, squared, averaged, doubled.
struct Bin {
  long double P, Pxx, enbw;
};

Bin reference_bin(const std::vector<double> &x, double m, double L, double fs, int32_t type, double psll) {
  const int32_t n = static_cast<int32_t>(std::floor(L + 0.5));
  const Samples s = sampled(type, psll, n);
  const long double two_pi = 6.283185307179586476925286766559005768L;
  const long double step = two_pi * m / L;
  long double ws = 0, ws2 = 0;
  for (double w : s.w) {
    ws += w;
    ws2 += static_cast<long double>(w) * w;
  }
  const size_t n_segments = x.size() / static_cast<size_t>(n);
  long double sum = 0;
  for (size_t k = 0; k < n_segments; ++k) {
    long double re = 0, im = 0;
    for (int32_t i = 0; i < n; ++i) {
      const long double v = static_cast<long double>(x[k * n + i]) * s.w[i];
      re += v * std::cos(step * i);
      im -= v * std::sin(step * i);
    }
    sum += re * re + im * im;
  }
  const long double A = 2 * sum / n_segments;
  return {A / (ws * ws), A / fs / ws2, fs * ws2 / (ws * ws)};
}

void expect_relative(double got, long double want, double tolerance, const std::string &what) {
  const long double error = std::fabs((static_cast<long double>(got) - want) / want);
  EXPECT_LE(static_cast<double>(error), tolerance) << what << ": got " << got << ", want "
                                                  << static_cast<double>(want);
}

// The lines a successful call prints, given its window line and type.
const char *const kStartLine = "*** starting lpsd_core...\n";

std::string count_line(int nx, int nf) {
  return "*** nx = " + std::to_string(nx) + ", nf = " + std::to_string(nf) + "\n";
}

// ---- the spectrum against the long-double DFT ----------------------------------

struct WindowCase {
  const char *name;         // row name
  const char *record_name;  // the record's name field
  double psll;              // the record's psll field
  int32_t type;             // the library request it stands for
  double request_psll;
};
std::ostream &operator<<(std::ostream &os, const WindowCase &c) { return os << c.name; }

const WindowCase kRectangular = {"Rectangular", "Rectangular", 0, 0, 0};
const WindowCase kHanning = {"Hanning", "Hanning", 31.5, 3, 0};
const WindowCase kNuttall4c = {"Nuttall4c", "Nuttall4c", 0, 12, 0};
const WindowCase kKaiser150 = {"Kaiser_150", "Kaiser", 150, -2, 150};
const WindowCase kKaiser25 = {"Kaiser_25_lowest_level", "Kaiser", 25, -2, 25};
const WindowCase kKaiser200 = {"Kaiser_200", "Kaiser", 200, -2, 200};
const WindowCase kFlattop200 = {"Flattop_200_is_HFT223D", "Flattop", 200, -1, 200};
const WindowCase kHFT248D = {"HFT248D", "HFT248D", 0, 30, 0};

class ReferenceDft : public ::testing::TestWithParam<WindowCase> {};

INSTANTIATE_TEST_SUITE_P(core, ReferenceDft,
                         ::testing::Values(kRectangular, kHanning, kNuttall4c, kKaiser150, kKaiser25,
                                           kFlattop200, kHFT248D),
                         [](const auto &info) { return std::string(info.param.name); });

// A plan with the awkward entries: a half-sample length (65 samples, phase
// step with 64.5), zero frequency, a fractional bin, one segment of the whole
// series, one segment just over half of it (the rest unused), a length that
// rounds down, and a three-sample segment.
TEST_P(ReferenceDft, AllThreeResultsAgree) {
  const WindowCase c = GetParam();
  const size_t nx = 1000;
  const double fs = 37.5;
  const std::vector<double> x = gaussian_noise(nx, 1.0, 0.3, 11);
  const Plan plan = {{3.25, 0, 7, 12.7, 20, 5.5, 2, 1},
                     {64.5, 64.5, 100, 333.3, 1000, 501, 17.49, 2.6}};
  const Spectrum s = spectrum(make_args(x, fs, plan, record(c.record_name, c.psll)), plan.m.size());
  ASSERT_EQ(plan.m.size(), s.P.size());
  for (size_t j = 0; j < plan.m.size(); ++j) {
    const Bin want = reference_bin(x, plan.m[j], plan.L[j], fs, c.type, c.request_psll);
    const std::string at = "j=" + std::to_string(j);
    expect_relative(s.P[j], want.P, 1e-12, "P " + at);
    expect_relative(s.Pxx[j], want.Pxx, 1e-12, "Pxx " + at);
    expect_relative(s.enbw[j], want.enbw, 1e-12, "enbw " + at);
  }
}

// ---- scale: sinusoids and white noise --------------------------------------------

struct CosineCase {
  const char *name;
  double L, m, amplitude, phase;
};
std::ostream &operator<<(std::ostream &os, const CosineCase &c) { return os << c.name; }

class WholeBinCosine : public ::testing::TestWithParam<CosineCase> {};

INSTANTIATE_TEST_SUITE_P(
    core, WholeBinCosine,
    ::testing::Values(CosineCase{"bin_10_of_100", 100, 10, 1.5, 0.3},
                      CosineCase{"bin_5_of_64", 64, 5, 0.2, -1.2},
                      CosineCase{"bin_16_of_odd_length_33", 33, 16, 3.0, 2.0},
                      CosineCase{"bin_1_single_segment", 1000, 1, 1.0, 0.7},
                      CosineCase{"zero_frequency_offset_counted_twice", 50, 0, 0.4, 0.0}),
    [](const auto &info) { return std::string(info.param.name); });

// With the rectangular window a cosine on a whole bin shows its power a^2/2
// (a constant, the zero-frequency case, shows 2 a^2: the one-sided factor 2
// applies there as well), and the noise bandwidth is one bin, fs/L.
TEST_P(WholeBinCosine, PowerAndBandwidthOfOneBin) {
  const CosineCase c = GetParam();
  const size_t nx = 1000;
  const double fs = 20;
  std::vector<double> x(nx);
  for (size_t n = 0; n < nx; ++n) x[n] = c.amplitude * std::cos(2 * M_PI * c.m * n / c.L + c.phase);
  const Spectrum s = spectrum(make_args(x, fs, {{c.m}, {c.L}}, record("Rectangular", 0)), 1);
  ASSERT_EQ(1u, s.P.size());
  const double a2 = c.amplitude * c.amplitude;
  expect_relative(s.P[0], c.m == 0 ? 2 * a2 : a2 / 2, 1e-12, "P");
  expect_relative(s.enbw[0], fs / c.L, 1e-15, "enbw");
  expect_relative(s.Pxx[0], s.P[0] / (fs / c.L), 1e-12, "Pxx");
}

struct FlatTopCase {
  const char *name;
  const char *record_name;
  double psll;
  const char *window;  // the catalogue window that it gives
  double offset;       // of the sinusoid from the analysed bin, in bins
};
std::ostream &operator<<(std::ostream &os, const FlatTopCase &c) { return os << c.name; }

class FlatTopBetweenBins : public ::testing::TestWithParam<FlatTopCase> {};

INSTANTIATE_TEST_SUITE_P(
    core, FlatTopBetweenBins,
    ::testing::Values(FlatTopCase{"HFT248D_on_the_bin", "HFT248D", 0, "HFT248D", 0.0},
                      FlatTopCase{"HFT248D_half_a_bin_off", "HFT248D", 0, "HFT248D", 0.5},
                      FlatTopCase{"HFT90D_half_a_bin_off", "HFT90D", 0, "HFT90D", -0.5},
                      FlatTopCase{"Flattop_120_is_HFT144D_third_of_a_bin_off", "Flattop", 120, "HFT144D",
                                  0.3}),
    [](const auto &info) { return std::string(info.param.name); });

// A flat-top window reads the amplitude of a sinusoid anywhere within half a
// bin of the analysed frequency to within the window's flatness, and its
// noise bandwidth is the catalogue's figure in bins.
TEST_P(FlatTopBetweenBins, AmplitudeWithinFlatness) {
  const FlatTopCase c = GetParam();
  const window_t &entry = winlist[getWinNum(c.window)];
  const size_t nx = 8000;
  const double fs = 3, L = 2000, m = 100, a = 0.8;
  std::vector<double> x(nx);
  for (size_t n = 0; n < nx; ++n) x[n] = a * std::sin(2 * M_PI * (m + c.offset) * n / L + 1.0);
  const Spectrum s = spectrum(make_args(x, fs, {{m}, {L}}, record(c.record_name, c.psll)), 1);
  ASSERT_EQ(1u, s.P.size());
  const double level_db = 10 * std::log10(s.P[0] / (a * a / 2));
  EXPECT_LE(std::fabs(level_db), std::fabs(entry.flatness) + 1e-4) << "level " << level_db << " dB";
  expect_relative(s.enbw[0], fs * entry.nenbw / L, 2e-4, "enbw");
}

class WhiteNoise : public ::testing::TestWithParam<WindowCase> {};

INSTANTIATE_TEST_SUITE_P(core, WhiteNoise,
                         ::testing::Values(kRectangular, kHanning, kKaiser200, kHFT248D, kFlattop200),
                         [](const auto &info) { return std::string(info.param.name); });

// Noise of variance s^2 has the one-sided density 2 s^2/fs at every
// frequency, whatever the window. The mean of K squared bins has a relative
// spread of at most sqrt(2/K); five times that still refuses a factor 2.
TEST_P(WhiteNoise, DensityIsTwoVarianceOverFs) {
  const WindowCase c = GetParam();
  const size_t nx = size_t{1} << 18;
  const double sigma = 0.7, fs = 50;
  static const std::vector<double> x = gaussian_noise(nx, sigma, 0.0, 2024);
  const Plan plan = {{3, 10.5, 40, 100.25}, {16, 64, 256, 512}};
  const Spectrum s = spectrum(make_args(x, fs, plan, record(c.record_name, c.psll)), plan.m.size());
  ASSERT_EQ(plan.m.size(), s.Pxx.size());
  const double density = 2 * sigma * sigma / fs;
  for (size_t j = 0; j < plan.m.size(); ++j) {
    const double n_segments = std::floor(nx / plan.L[j]);
    EXPECT_NEAR(1.0, s.Pxx[j] / density, 5 * std::sqrt(2 / n_segments)) << "L=" << plan.L[j];
  }
}

// ---- the plan and the series ------------------------------------------------------

const size_t kNx = 1000;
const Plan kPlan = {{2, 5.5, 10}, {100, 64.5, 200}};

const std::vector<double> &series() {
  static const std::vector<double> x = gaussian_noise(kNx, 1.0, 0.0, 5);
  return x;
}

Args standard_args(Array window) { return make_args(series(), 10, kPlan, std::move(window)); }

TEST(Command, NoFrequencies) {
  Args a = make_args(series(), 10, {{}, {}}, record("Hanning", 31.5));
  const CallResult r = run(lpsd_plugin(), a);
  const Spectrum s = results(r, 0);
  EXPECT_TRUE(s.P.empty() && s.Pxx.empty() && s.enbw.empty());
  EXPECT_EQ(count_line(1000, 0) + "*** window: Hanning with psll=31.000000\n*** got window type: 3\n" +
                kStartLine + "\n",
            r.console);
  // The window is still selected, and its failure still ends the call.
  a.window = record("Kaiser", 20);
  EXPECT_EQ("### Error creating window. Call to set_window failed.", run(lpsd_plugin(), a).error);
}

TEST(Command, FrequencyAndResolutionValuesAreNotRead) {
  const Spectrum plain = spectrum(standard_args(record("Hanning", 0)), 3);
  Args odd = standard_args(record("Hanning", 0));
  odd.f = mexhost::row({NAN, INFINITY, -5});
  odd.r = mexhost::dbl(0, 0);
  // Values of m and L beyond the count of f are not read either.
  odd.m = mexhost::row({2, 5.5, 10, NAN});
  odd.L = mexhost::row({100, 64.5, 200, 1e9});
  expect_same(plain, spectrum(odd, 3));
}

TEST(Command, SeriesShapeDoesNotMatter) {
  const std::vector<double> &x = series();
  Args a = standard_args(record("Kaiser", 120));
  const Spectrum column = spectrum(a, 3);
  a.x = mexhost::row(x);
  expect_same(column, spectrum(a, 3));
  a.x = mexhost::dbl(250, 4, x);
  expect_same(column, spectrum(a, 3));
}

// fs is used as it is given, not rounded: 12.5 acts as 12.5, and a rate
// below 1 works.
TEST(Command, SamplingFrequencyUsedUnchanged) {
  for (double fs : {12.5, 0.1}) {
    Args a = make_args(series(), fs, kPlan, record("Hanning", 0));
    const Spectrum s = spectrum(a, 3);
    ASSERT_EQ(3u, s.enbw.size());
    for (size_t j = 0; j < 3; ++j) {
      const Samples w = sampled(3, 0, static_cast<int32_t>(std::floor(kPlan.L[j] + 0.5)));
      EXPECT_EQ(fs * w.ws2 / (w.ws * w.ws), s.enbw[j]) << "fs=" << fs << " j=" << j;
      expect_relative(s.Pxx[j] * fs * w.ws2, static_cast<long double>(s.P[j]) * w.ws * w.ws, 1e-14,
                      "Pxx against P");
    }
  }
}

// The shortest and longest accepted lengths: 0.5 rounds to one sample, and
// nx + 0.49 to nx. With the rectangular window at zero frequency these are
// twice the mean square and twice the squared mean of the series.
TEST(Command, SegmentLengthLimitsAccepted) {
  const std::vector<double> &x = series();
  const Spectrum s =
      spectrum(make_args(x, 1, {{0, 0}, {0.5, kNx + 0.49}}, record("Rectangular", 0)), 2);
  ASSERT_EQ(2u, s.P.size());
  long double sum = 0, sum_squares = 0;
  for (double v : x) {
    sum += v;
    sum_squares += static_cast<long double>(v) * v;
  }
  expect_relative(s.P[0], 2 * sum_squares / kNx, 1e-13, "one-sample segments");
  expect_relative(s.P[1], 2 * (sum / kNx) * (sum / kNx), 1e-12, "one segment of nx");
}

// One-sample segments of the flat tops whose single sample is a few 1e-17
// (the sum of their coefficients): the window cancels from every result, so
// P is twice the mean square whatever the bin, Pxx is P / fs and enbw is fs.
TEST(Command, OneSampleSegmentsOfNearlyCancellingWindowsAreFinite) {
  const std::vector<double> &x = series();
  long double sum_squares = 0;
  for (double v : x) sum_squares += static_cast<long double>(v) * v;
  const double fs = 4;
  for (const char *name : {"Nuttall4a", "Nuttall4b", "SFT4F", "SFT5F", "FTSRS", "HFT90D",
                           "HFT144D", "HFT196D"}) {
    SCOPED_TRACE(name);
    const Spectrum s = spectrum(make_args(x, fs, {{0, 0.3}, {1, 1.4}}, record(name, 0)), 2);
    ASSERT_EQ(2u, s.P.size());
    for (size_t j = 0; j < 2; ++j) {
      expect_relative(s.P[j], 2 * sum_squares / kNx, 1e-13, "P");
      expect_relative(s.Pxx[j], 2 * sum_squares / kNx / fs, 1e-13, "Pxx");
      expect_relative(s.enbw[j], fs, 1e-15, "enbw");
    }
  }
}

// ---- the window record ----------------------------------------------------------

struct RecordCase {
  const char *name;
  const char *record_name;
  double psll;
  const char *lines;  // the window and type lines
  const char *same_as_name;  // a record with the same effect
  double same_as_psll;
};
std::ostream &operator<<(std::ostream &os, const RecordCase &c) { return os << c.name; }

class RecordReading : public ::testing::TestWithParam<RecordCase> {};

INSTANTIATE_TEST_SUITE_P(
    core, RecordReading,
    ::testing::Values(
        RecordCase{"kaiser_level_truncated", "Kaiser", 99.7,
                   "*** window: Kaiser with psll=99.000000\n*** got window type: -2\n", "Kaiser", 99},
        RecordCase{"catalogue_level_ignored", "Hanning", 31.5,
                   "*** window: Hanning with psll=31.000000\n*** got window type: 3\n", "Hanning", 500},
        RecordCase{"flattop_100_is_HFT116D", "Flattop", 100,
                   "*** window: Flattop with psll=100.000000\n*** got window type: -1\n", "HFT116D", 0},
        RecordCase{"flattop_level_truncated_below_last_bound", "Flattop", 248.9,
                   "*** window: Flattop with psll=248.000000\n*** got window type: -1\n", "HFT248D", 0},
        RecordCase{"negative_level_truncated_toward_zero", "Flattop", -3.9,
                   "*** window: Flattop with psll=-3.000000\n*** got window type: -1\n", "HFT90D", 0},
        RecordCase{"last_catalogue_entry", "HFT248D", 0,
                   "*** window: HFT248D with psll=0.000000\n*** got window type: 30\n", "Flattop", 240}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(RecordReading, ConsoleAndChosenWindow) {
  const RecordCase c = GetParam();
  const CallResult r = run(lpsd_plugin(), standard_args(record(c.record_name, c.psll)));
  const Spectrum s = results(r, 3);
  EXPECT_EQ(count_line(1000, 3) + c.lines + kStartLine + "\n", r.console);
  expect_same(spectrum(standard_args(record(c.same_as_name, c.same_as_psll)), 3), s);
}

// The record dunvel_taperkit makes is accepted, and so is one with a twelfth
// field; the samples and figures in the record play no part.
TEST(Command, RecordFromTheWindowCommandOrWithExtraField) {
  Array kind = mexhost::str("Kaiser");
  Array nfft = mexhost::scalar(32);
  Array level = mexhost::scalar(150);
  CallResult made = plugin(mexhost::plugin_path("dunvel_taperkit")).call(1, {kind.get(), nfft.get(), level.get()});
  ASSERT_FALSE(made.failed) << made.error;
  ASSERT_EQ(1u, made.outputs.size());
  const Spectrum from_command = spectrum(standard_args(std::move(made.outputs[0])), 3);
  expect_same(from_command, spectrum(standard_args(record("Kaiser", 150, 12)), 3));
}

// ---- refusals --------------------------------------------------------------------

const std::string kCountLine = count_line(1000, 3);
const std::string kRecordLines =
    kCountLine + "### there is something wrong with the input window structure.\n"
                 "### It should have 11 fields; it has ";
const char *const kRealX = "### x must be a real double array.";
const char *const kBadFs = "### fs must be a finite real number above 0.";
const char *const kBadName = "### the window structure's first field (name) must be a non-empty text.";
const char *const kBadPsll = "### the window structure's third field (psll) must be a finite real number.";
const char *const kBadRecord = "### correct the input window structure.";
const char *const kNoWindow = "### Error creating window. Call to set_window failed.";

std::string unknown_name(const std::string &name) {
  return "### unknown window name '" + name +
         "': use a name of the dunvel_taperkit list, 'Kaiser' or 'Flattop'.";
}
std::string window_line(const std::string &name, const char *psll) {
  return kCountLine + "*** window: " + name + " with psll=" + psll + "\n";
}
std::string bad_length(int j, const char *L) {
  return "### L(" + std::to_string(j) + ") = " + L + " gives a segment length outside 1 ... nx = 1000.";
}

struct RefusalCase {
  const char *name;
  std::function<void(Args &)> change;
  std::string error;
  std::string console;
};
std::ostream &operator<<(std::ostream &os, const RefusalCase &c) { return os << c.name; }

Array empty_record() {
  std::vector<const char *> names;
  for (const std::string &s : kFields) names.push_back(s.c_str());
  return Array(mxCreateStructMatrix(0, 0, static_cast<int>(names.size()), names.data()));
}

const std::string kName99(99, 'w');

const RefusalCase kRefusals[] = {
    {"x_single", [](Args &a) { a.x = mexhost::numeric(mxSINGLE_CLASS, 1000, 1); }, kRealX, ""},
    {"x_complex", [](Args &a) { a.x = mexhost::complex_dbl(1000, 1); }, kRealX, ""},
    {"x_char", [](Args &a) { a.x = mexhost::str("abc"); }, kRealX, ""},
    {"fs_nan", [](Args &a) { a.fs = mexhost::scalar(NAN); }, kBadFs, ""},
    {"fs_infinite", [](Args &a) { a.fs = mexhost::scalar(INFINITY); }, kBadFs, ""},
    {"fs_zero", [](Args &a) { a.fs = mexhost::scalar(0); }, kBadFs, ""},
    {"fs_negative", [](Args &a) { a.fs = mexhost::scalar(-10); }, kBadFs, ""},
    {"fs_char", [](Args &a) { a.fs = mexhost::str("10"); }, "### fs must be a double, not char.", ""},
    {"fs_empty", [](Args &a) { a.fs = mexhost::dbl(0, 0); }, kBadFs, ""},
    {"fs_complex", [](Args &a) { a.fs = mexhost::complex_dbl(1, 1); }, kBadFs, ""},
    {"f_logical", [](Args &a) { a.f = mexhost::logical(1, 3); }, "### f must be a real double array.", ""},
    {"r_complex", [](Args &a) { a.r = mexhost::complex_dbl(1, 3); }, "### r must be a real double array.", ""},
    {"m_int32", [](Args &a) { a.m = mexhost::numeric(mxINT32_CLASS, 1, 3); },
     "### m must be a real double array.", ""},
    {"L_complex", [](Args &a) { a.L = mexhost::complex_dbl(1, 3); }, "### L must be a real double array.", ""},
    {"m_shorter_than_f", [](Args &a) { a.m = mexhost::row({2, 5.5}); },
     "### m must hold at least as many values as f (3).", ""},
    {"L_shorter_than_f", [](Args &a) { a.L = mexhost::row({100}); },
     "### L must hold at least as many values as f (3).", ""},
    {"m_not_a_number", [](Args &a) { a.m = mexhost::row({2, NAN, 10}); }, "### m(2) is not a finite number.", ""},
    {"L_infinite", [](Args &a) { a.L = mexhost::row({100, 64.5, -INFINITY}); },
     "### L(3) is not a finite number.", ""},
    {"L_rounds_to_zero", [](Args &a) { a.L = mexhost::row({0.49, 64.5, 200}); }, bad_length(1, "0.49"), ""},
    {"L_negative", [](Args &a) { a.L = mexhost::row({100, -3, 200}); }, bad_length(2, "-3"), ""},
    {"L_rounds_above_nx", [](Args &a) { a.L = mexhost::row({100, 64.5, 1000.5}); },
     bad_length(3, "1000.5"), ""},
    {"window_not_a_structure", [](Args &a) { a.window = mexhost::scalar(1); }, kBadRecord,
     kRecordLines + "0 fields\n"},
    {"window_ten_fields", [](Args &a) { a.window = record("Hanning", 0, 10); }, kBadRecord,
     kRecordLines + "10 fields\n"},
    {"window_empty_structure_array", [](Args &a) { a.window = empty_record(); },
     "### the window structure is empty.", kCountLine},
    {"name_empty", [](Args &a) { a.window = record_with(mexhost::str(""), mexhost::scalar(0)); }, kBadName,
     kCountLine},
    {"name_numeric", [](Args &a) { a.window = record_with(mexhost::scalar(3), mexhost::scalar(0)); }, kBadName,
     kCountLine},
    {"name_unset", [](Args &a) { a.window = record_with(nullptr, mexhost::scalar(0)); }, kBadName, kCountLine},
    {"name_of_100_characters", [](Args &a) { a.window = record(std::string(100, 'w'), 0); },
     "### the window name must be shorter than 100 characters.", kCountLine},
    {"name_of_99_characters_is_read_whole", [](Args &a) { a.window = record(kName99, 0); },
     unknown_name(kName99), window_line(kName99, "0.000000")},
    {"psll_empty", [](Args &a) { a.window = record_with(mexhost::str("Kaiser"), mexhost::dbl(0, 0)); },
     kBadPsll, kCountLine},
    {"psll_char", [](Args &a) { a.window = record_with(mexhost::str("Kaiser"), mexhost::str("99")); },
     "### the window structure's third field (psll) must be a double, not char.", kCountLine},
    {"psll_int8",
     [](Args &a) { a.window = record_with(mexhost::str("Kaiser"), mexhost::numeric(mxINT8_CLASS, 1, 1)); },
     "### the window structure's third field (psll) must be a double, not int8.", kCountLine},
    {"psll_not_a_number", [](Args &a) { a.window = record("Kaiser", NAN); }, kBadPsll, kCountLine},
    {"psll_beyond_32_bits", [](Args &a) { a.window = record("Kaiser", 1e10); },
     "### the window structure's third field (psll) = 1e+10 is outside the 32-bit integer range.", kCountLine},
    {"name_of_two_rows",
     [](Args &a) { a.window = record_with(mexhost::char_rows({"abc", "def"}), mexhost::scalar(0)); },
     "### the window structure's first field (name) must be a single row of text.", kCountLine},
    {"name_with_a_nul", [](Args &a) { a.window = record_with(mexhost::chars(std::string("Hanning\0junk", 12)), mexhost::scalar(0)); },
     "### the window structure's first field (name) must not hold a NUL character.", kCountLine},
    {"psll_unset", [](Args &a) { a.window = record_with(mexhost::str("Kaiser"), nullptr); }, kBadPsll,
     kCountLine},
    {"name_kaiser_in_lower_case", [](Args &a) { a.window = record("kaiser", 150); }, unknown_name("kaiser"),
     window_line("kaiser", "150.000000")},
    {"name_not_in_catalogue", [](Args &a) { a.window = record("Blackman", 31.5); }, unknown_name("Blackman"),
     window_line("Blackman", "31.000000")},
    {"kaiser_level_below_range", [](Args &a) { a.window = record("Kaiser", 24.9); }, kNoWindow,
     window_line("Kaiser", "24.000000") + "*** got window type: -2\n" + kStartLine},
    {"kaiser_level_20", [](Args &a) { a.window = record("Kaiser", 20); }, kNoWindow,
     window_line("Kaiser", "20.000000") + "*** got window type: -2\n" + kStartLine},
    {"kaiser_level_above_range", [](Args &a) { a.window = record("Kaiser", 251); }, kNoWindow,
     window_line("Kaiser", "251.000000") + "*** got window type: -2\n" + kStartLine},
    {"flattop_level_no_window_meets", [](Args &a) { a.window = record("Flattop", 249); }, kNoWindow,
     window_line("Flattop", "249.000000") + "*** got window type: -1\n" + kStartLine},
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

INSTANTIATE_TEST_SUITE_P(core, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(Refusals, MessageAndNoResult) {
  const RefusalCase &c = GetParam();
  Args a = standard_args(record("Hanning", 31.5));
  c.change(a);
  ::testing::internal::CaptureStderr();  // the window library's own complaints
  const CallResult r = run(lpsd_plugin(), a);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(c.error, r.error);
  EXPECT_EQ(c.console, r.console);
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_TRUE(r.host_faults.empty());
}

struct UsageCase {
  const char *name;
  int nlhs, nargs;
};
std::ostream &operator<<(std::ostream &os, const UsageCase &c) { return os << c.name; }

class Usage : public ::testing::TestWithParam<UsageCase> {};

INSTANTIATE_TEST_SUITE_P(core, Usage,
                         ::testing::Values(UsageCase{"no_result", 0, 7}, UsageCase{"two_results", 2, 7},
                                           UsageCase{"four_results", 4, 7}, UsageCase{"no_argument", 3, 0},
                                           UsageCase{"six_arguments", 3, 6},
                                           UsageCase{"eight_arguments", 3, 8}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(Usage, UsageTextAndError) {
  const UsageCase c = GetParam();
  const Args a = standard_args(record("Hanning", 0));
  std::vector<const mxArray *> list = a.list();
  Array extra = mexhost::scalar(1);
  list.push_back(extra.get());
  list.resize(static_cast<size_t>(c.nargs));
  const CallResult r = lpsd_plugin().call(c.nlhs, list);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ("### incorrect usage", r.error);
  EXPECT_EQ("dunvel_lpsd_core version 1.0\n"
            "  usage:    function [P, Pxx, enbw] = dunvel_lpsd_core(x, f, r, m, L); \n",
            r.console);
  EXPECT_TRUE(r.outputs.empty());
}

// ---- allocation failures -------------------------------------------------------------

struct AllocationCase {
  const char *name;
  int fail_at;  // which host allocation of the call fails
  const char *error;
  bool started;  // whether the core had been entered
};
std::ostream &operator<<(std::ostream &os, const AllocationCase &c) { return os << c.name; }

class HostAllocation : public ::testing::TestWithParam<AllocationCase> {};

INSTANTIATE_TEST_SUITE_P(
    core, HostAllocation,
    ::testing::Values(AllocationCase{"window_name", 1, "### the window name could not be read.", false},
                      AllocationCase{"S", 2, "### error allocating S memory", false},
                      AllocationCase{"Sxx", 3, "### error allocating Sxx memory", false},
                      AllocationCase{"enbw", 4, "### error allocating enbw memory", false},
                      AllocationCase{"sine_table", 5, "### error allocating exponent memory", true},
                      AllocationCase{"cosine_table", 6, "### error allocating exponent memory", true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(HostAllocation, MessageAndNoResult) {
  const AllocationCase c = GetParam();
  const CallResult r = run(lpsd_plugin(), standard_args(record("Hanning", 31.5)), 3, c.fail_at);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(c.error, r.error);
  const std::string lines = "*** window: Hanning with psll=31.000000\n*** got window type: 3\n";
  EXPECT_EQ(kCountLine + (c.fail_at > 1 ? lines : "") + (c.started ? kStartLine : ""), r.console);
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_TRUE(r.host_faults.empty());
}

// The table above covers every host allocation of a successful call.
TEST(Command, SixHostAllocationsPerCall) {
  const CallResult r = run(lpsd_plugin(), standard_args(record("Hanning", 31.5)));
  results(r, 3);
  EXPECT_EQ(6, r.calloc_calls);
  results(run(lpsd_plugin(), standard_args(record("Hanning", 31.5)), 3, 7), 3);
}

}  // namespace

namespace {

// When the window's samples for a frequency cannot be obtained, the call ends;
// the core releases its own tables first.
TEST(Command, WindowSamplesUnavailable) {
  Plugin &seam = plugin(LPSD_SEAM_PLUGIN);
  const Args a = standard_args(record("Kaiser", 150));
  for (int k = 1; k <= 3; ++k) {
    calloc_seam::arm(k);
    ::testing::internal::CaptureStderr();
    const CallResult r = run(seam, a);
    const std::string err = ::testing::internal::GetCapturedStderr();
    calloc_seam::arm(0);
    EXPECT_TRUE(r.failed) << "k=" << k;
    EXPECT_EQ("### error creating window: makewin failed.", r.error);
    EXPECT_EQ(kCountLine + "*** window: Kaiser with psll=150.000000\n*** got window type: -2\n" + kStartLine,
              r.console);
    EXPECT_EQ("### makewin: error allocating window vector.\n", err);
    // What remains are the command's three arrays, which the host reclaims.
    EXPECT_EQ(3, r.reclaimed_blocks);
    EXPECT_TRUE(r.outputs.empty());
    EXPECT_TRUE(r.host_faults.empty());
  }
  // Disarmed, the seam build gives what the real plug-in gives.
  expect_same(spectrum(a, 3), results(run(seam, a), 3));
}

// The same on a call large enough for worker threads, with long frequencies
// cut into pieces and in flight on several threads when a window fails: the
// workers stop, the failure is reported once, on the calling thread.
TEST(Command, WindowSamplesUnavailableWhileWorkersRun) {
  Plugin &seam = plugin(LPSD_SEAM_PLUGIN);
  const std::vector<double> x = gaussian_noise(1 << 18, 1.0, 0.0, 11);
  const Plan plan = {{10, 20, 30, 40, 50, 60, 5, 7}, {90000, 80000, 70000, 60000, 50000, 40000, 100, 30}};
  const Args a = make_args(x, 10, plan, record("Hanning", 31.5));
  for (int k = 1; k <= static_cast<int>(plan.m.size()); ++k) {
    calloc_seam::arm(k);
    ::testing::internal::CaptureStderr();
    const CallResult r = run(seam, a);
    const std::string err = ::testing::internal::GetCapturedStderr();
    calloc_seam::arm(0);
    EXPECT_TRUE(r.failed) << "k=" << k;
    EXPECT_EQ("### error creating window: makewin failed.", r.error) << "k=" << k;
    EXPECT_EQ("### makewin: error allocating window vector.\n", err) << "k=" << k;
    EXPECT_EQ(3, r.reclaimed_blocks) << "k=" << k;
    EXPECT_TRUE(r.host_faults.empty()) << "k=" << k;
  }
  const CallResult from_seam = run(seam, a);
  const CallResult from_plugin = run(lpsd_plugin(), a);
  ASSERT_FALSE(from_seam.failed) << from_seam.error;
  ASSERT_FALSE(from_plugin.failed) << from_plugin.error;
  for (int k = 0; k < 3; ++k)
    EXPECT_TRUE(mexhost::same(from_seam.outputs[k].get(), from_plugin.outputs[k].get())) << k;
}

}  // namespace
