// dunvel_lpsd_analysis through the embedded host: each form's structure
// against the C++ analysis called directly on the same series and options,
// bit for bit, with its fields in order and the cross-spectral matrices in
// their host layout; the analysis's warnings in the caller's words; the
// progress lines; every refusal (the command's own argument checks and the
// analysis's checks under the caller's name) with its text and identifier
// compared exactly; Ctrl-C; and each host allocation made to fail.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "double_bits.h"
#include "dunvel/dunvel.hpp"
#include "mexhost.h"
#include "temp_folder.h"

namespace {

using mexhost::Array;
using mexhost::CallResult;
using mexhost::Injection;
using Args = std::vector<Array>;

const char *const kCommand = "dunvel_lpsd_analysis";
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Noise-like samples, an offset and a trend, channel c shaped differently.
std::vector<double> series(size_t n, size_t channels) {
  std::vector<double> x(n * channels);
  for (size_t c = 0; c < channels; ++c)
    for (size_t i = 0; i < n; ++i)
      x[c * n + i] = std::sin(0.37 * i * (c + 1)) + std::cos(1.3 * i * i + c) +
                     0.3 * std::sin(0.002 * i) * static_cast<double>(c) + 2.0 + 1e-3 * i;
  return x;
}

// The options as the m-files hand them over: (name, value) in that order.
struct Option {
  std::string name;
  std::function<Array()> value;
};

std::vector<Option> plan_options() {
  return {{"Window", [] { return mexhost::str("Hanning"); }},
          {"PSLL", [] { return mexhost::scalar(0); }},
          {"Jdes", [] { return mexhost::scalar(60); }},
          {"Kdes", [] { return mexhost::scalar(20); }},
          {"Kmin", [] { return mexhost::scalar(2); }},
          {"fmin", [] { return mexhost::scalar(0); }},
          {"fmax", [] { return mexhost::scalar(0); }}};
}

std::vector<Option> spectrum_options() {
  std::vector<Option> o = plan_options();
  o.push_back({"Overlap", [] { return mexhost::scalar(-1); }});
  o.push_back({"Detrend", [] { return mexhost::str("linear"); }});
  o.push_back({"Confidence", [] { return mexhost::scalar(0.9); }});
  return o;
}

// The options with one value replaced (or, for a null maker, left out).
std::vector<Option> with(std::vector<Option> o, const std::string &name,
                         std::function<Array()> value) {
  for (size_t k = 0; k < o.size(); ++k)
    if (o[k].name == name) {
      if (value) o[k].value = value;
      else o.erase(o.begin() + static_cast<std::ptrdiff_t>(k));
      return o;
    }
  ADD_FAILURE() << "no option " << name;
  return o;
}

Array options_struct(const std::vector<Option> &o) {
  std::vector<std::string> names;
  std::vector<Array> values;
  for (const Option &option : o) names.push_back(option.name), values.push_back(option.value());
  return mexhost::structure(names, std::move(values));
}

// What the same options mean to the C++ analysis.
dunvel::spectrum_options cpp_options() {
  dunvel::spectrum_options o;
  o.window = "Hanning";
  o.psll = 0;
  o.jdes = 60;
  o.kdes = 20;
  o.kmin = 2;
  o.overlap = -1;
  o.detrend = "linear";
  o.confidence = 0.9;
  return o;
}

CallResult call(const Args &args, const Injection &inject = Injection(), int nlhs = 1) {
  std::vector<const mxArray *> raw;
  for (const Array &a : args) raw.push_back(a.get());
  return mexhost::loaded_plugin(mexhost::plugin_path(kCommand)).call(nlhs, raw, inject);
}

const size_t kSamples = 3000;

Args spectra_args(size_t channels, std::vector<Option> o = spectrum_options(),
                  const char *caller = "dunvel_lpsd") {
  Args a;
  a.push_back(mexhost::str("spectra"));
  a.push_back(mexhost::str(caller));
  a.push_back(mexhost::dbl(kSamples, channels, series(kSamples, channels)));
  a.push_back(mexhost::scalar(10));
  a.push_back(options_struct(o));
  return a;
}

Args pair_args(std::vector<Option> o = spectrum_options(), const char *caller = "dunvel_lpsd_csd") {
  const std::vector<double> x = series(kSamples, 2);
  Args a;
  a.push_back(mexhost::str("pair"));
  a.push_back(mexhost::str(caller));
  a.push_back(mexhost::col(std::vector<double>(x.begin(), x.begin() + kSamples)));
  a.push_back(mexhost::col(std::vector<double>(x.begin() + kSamples, x.end())));
  a.push_back(mexhost::scalar(10));
  a.push_back(options_struct(o));
  return a;
}

Args plan_args(double n, std::vector<Option> o = plan_options(),
               const char *caller = "dunvel_lpsd_plan") {
  Args a;
  a.push_back(mexhost::str("plan"));
  a.push_back(mexhost::str(caller));
  a.push_back(mexhost::scalar(n));
  a.push_back(mexhost::scalar(10));
  a.push_back(options_struct(o));
  return a;
}

// A float64 file of kSamples samples, written once for the whole run.
const std::string &series_file() {
  static TempFolder folder("dunvel-lpsd-analysis");
  static const std::string path = [] {
    const std::string p = folder.file("series.f64");
    const std::vector<double> x = series(kSamples, 1);
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(x.data()),
              static_cast<std::streamsize>(x.size() * sizeof(double)));
    return p;
  }();
  return path;
}

std::vector<Option> file_options() {
  return with(spectrum_options(), "Overlap", [] { return mexhost::scalar(0); });
}

Args file_args(std::vector<Option> o = file_options(), const std::string &path = series_file(),
               double header = 0, double block = 700) {
  Args a;
  a.push_back(mexhost::str("file"));
  a.push_back(mexhost::str("dunvel_lpsd"));
  a.push_back(mexhost::str(path));
  a.push_back(mexhost::str("float64"));
  a.push_back(mexhost::scalar(header));
  a.push_back(mexhost::scalar(block));
  a.push_back(mexhost::scalar(10));
  a.push_back(options_struct(o));
  return a;
}

std::vector<double> field_values(const CallResult &r, const char *name) {
  const mxArray *f = mexhost::field(r.outputs[0].get(), name);
  EXPECT_NE(f, nullptr) << name;
  return f == nullptr ? std::vector<double>() : mexhost::values(f);
}

std::vector<double> imaginary_parts(const CallResult &r, const char *name) {
  const mxArray *f = mexhost::field(r.outputs[0].get(), name);
  const size_t n = mxGetNumberOfElements(f);
  return mxIsComplex(f) ? std::vector<double>(mxGetPi(f), mxGetPi(f) + n) : std::vector<double>(n);
}

std::string field_text(const CallResult &r, const char *name) {
  return mexhost::text(mexhost::field(r.outputs[0].get(), name));
}

std::vector<std::string> warnings_of(const CallResult &r) {
  const mxArray *cell = mexhost::field(r.outputs[0].get(), "warnings");
  std::vector<std::string> texts;
  for (size_t k = 0; k < mxGetNumberOfElements(cell); ++k)
    texts.push_back(mexhost::text(mxGetCell(cell, k)));
  return texts;
}

// Channel by channel, the nf-by-C matrix of one per-channel member.
std::vector<double> by_channel(const std::vector<dunvel::spectrum_result> &channels,
                               std::vector<double> dunvel::spectrum_result::*member) {
  std::vector<double> all;
  for (const dunvel::spectrum_result &c : channels)
    all.insert(all.end(), (c.*member).begin(), (c.*member).end());
  return all;
}

struct Shared {
  const char *name;
  std::vector<double> dunvel::spectrum_result::*member;
};
const Shared kShared[] = {{"f", &dunvel::spectrum_result::f},
                          {"r", &dunvel::spectrum_result::r},
                          {"L", &dunvel::spectrum_result::L},
                          {"m", &dunvel::spectrum_result::m},
                          {"K", &dunvel::spectrum_result::K},
                          {"shift", &dunvel::spectrum_result::shift},
                          {"enbw", &dunvel::spectrum_result::enbw},
                          {"dof", &dunvel::spectrum_result::dof}};

void expect_shared(const CallResult &r, const dunvel::spectrum_result &s) {
  for (const Shared &shared : kShared)
    EXPECT_TRUE(same_bits(field_values(r, shared.name), s.*shared.member)) << shared.name;
  EXPECT_TRUE(same_bits(field_values(r, "overlap"), {s.overlap}));
  EXPECT_TRUE(same_bits(field_values(r, "confidence"), {s.confidence}));
  EXPECT_TRUE(same_bits(field_values(r, "fmin"), {s.fmin}));
  EXPECT_TRUE(same_bits(field_values(r, "fmax"), {s.fmax}));
  EXPECT_TRUE(same_bits(field_values(r, "halfwidth"), {s.halfwidth}));
  EXPECT_EQ(s.window, field_text(r, "window"));
  EXPECT_EQ(s.detrend, field_text(r, "detrend"));
}

class Analysis : public ::testing::Test {
 protected:
  void SetUp() override { setenv("DUNVEL_QUIET", "1", 1); }
  void TearDown() override { unsetenv("DUNVEL_QUIET"); }
};

// ---- Each form against the C++ analysis -----------------------------------------------

TEST_F(Analysis, SpectraOfThreeChannelsAreTheCppAnalysisBitForBit) {
  const CallResult r = call(spectra_args(3));
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ((std::vector<std::string>{"Pxx", "P", "lower", "upper", "f", "r", "L", "m", "K",
                                      "shift", "enbw", "dof", "overlap", "confidence", "fmin",
                                      "fmax", "halfwidth", "window", "detrend", "Pxy", "coherence",
                                      "warnings"}),
            mexhost::field_names(r.outputs[0].get()));
  const dunvel::spectra_result s =
      dunvel::spectra(series(kSamples, 3).data(), kSamples, 3, 10, cpp_options());
  const size_t nf = s.channels[0].f.size(), C = 3;
  ASSERT_GT(nf, 20u);
  EXPECT_EQ((std::vector<size_t>{nf, C}), mexhost::dims(mexhost::field(r.outputs[0].get(), "Pxx")));
  EXPECT_TRUE(same_bits(field_values(r, "Pxx"), by_channel(s.channels, &dunvel::spectrum_result::Pxx)));
  EXPECT_TRUE(same_bits(field_values(r, "P"), by_channel(s.channels, &dunvel::spectrum_result::P)));
  EXPECT_TRUE(same_bits(field_values(r, "lower"), by_channel(s.channels, &dunvel::spectrum_result::lower)));
  EXPECT_TRUE(same_bits(field_values(r, "upper"), by_channel(s.channels, &dunvel::spectrum_result::upper)));
  expect_shared(r, s.channels[0]);
  // Pxy(j, a, b) of the host is the analysis's element (a, b) at frequency j.
  EXPECT_EQ((std::vector<size_t>{nf, C, C}), mexhost::dims(mexhost::field(r.outputs[0].get(), "Pxy")));
  const std::vector<double> re = field_values(r, "Pxy"), im = imaginary_parts(r, "Pxy");
  const std::vector<double> coherence = field_values(r, "coherence");
  ASSERT_EQ(nf * C * C, re.size());
  ASSERT_EQ(nf * C * C, coherence.size());
  for (size_t a = 0; a < C; ++a)
    for (size_t b = 0; b < C; ++b)
      for (size_t j = 0; j < nf; ++j) {
        const size_t host = j + a * nf + b * nf * C, ours = (a * C + b) * nf + j;
        ASSERT_TRUE(same_bits({re[host], im[host], coherence[host]},
                              {s.Pxy[ours].real(), s.Pxy[ours].imag(), s.coherence[ours]}))
            << "a = " << a << ", b = " << b << ", j = " << j;
      }
  // The matrix is Hermitian with the densities on its diagonal.
  EXPECT_EQ(re[0 + 1 * nf + 2 * nf * C], re[0 + 2 * nf + 1 * nf * C]);
  EXPECT_EQ(im[0 + 1 * nf + 2 * nf * C], -im[0 + 2 * nf + 1 * nf * C]);
  EXPECT_EQ(re[5 + 1 * nf + 1 * nf * C], s.channels[1].Pxx[5]);
  EXPECT_TRUE(warnings_of(r).empty());
  EXPECT_EQ(0, r.reclaimed_blocks);
  EXPECT_EQ(0, r.reclaimed_arrays);
  EXPECT_TRUE(r.host_faults.empty());
}

TEST_F(Analysis, OneChannelHasNoMatrices) {
  const CallResult r = call(spectra_args(1));
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(nullptr, mexhost::field(r.outputs[0].get(), "Pxy"));
  EXPECT_EQ(nullptr, mexhost::field(r.outputs[0].get(), "coherence"));
  const dunvel::spectrum_result s = dunvel::spectrum(series(kSamples, 1), 10, cpp_options());
  EXPECT_TRUE(same_bits(field_values(r, "Pxx"), s.Pxx));
  EXPECT_TRUE(same_bits(field_values(r, "upper"), s.upper));
  expect_shared(r, s);
}

TEST_F(Analysis, PairIsTheCppCrossSpectraBitForBit) {
  const CallResult r = call(pair_args());
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ((std::vector<std::string>{"Pxx", "Pyy", "Pxx_lower", "Pxx_upper", "Pyy_lower",
                                      "Pyy_upper", "Pxy", "coherence", "H", "mag", "phase",
                                      "mag_sigma", "phase_sigma", "coverage", "f", "r", "L", "m",
                                      "K", "shift", "enbw", "dof", "overlap", "confidence", "fmin",
                                      "fmax", "halfwidth", "window", "detrend", "warnings"}),
            mexhost::field_names(r.outputs[0].get()));
  const std::vector<double> xy = series(kSamples, 2);
  const dunvel::cross_result c =
      dunvel::cross_spectra(xy.data(), xy.data() + kSamples, kSamples, 10, cpp_options());
  EXPECT_TRUE(same_bits(field_values(r, "Pxx"), c.x.Pxx));
  EXPECT_TRUE(same_bits(field_values(r, "Pyy"), c.Pyy));
  EXPECT_TRUE(same_bits(field_values(r, "Pxx_lower"), c.x.lower));
  EXPECT_TRUE(same_bits(field_values(r, "Pyy_upper"), c.Pyy_upper));
  std::vector<double> re, im, hre, him;
  for (const std::complex<double> &v : c.Pxy) re.push_back(v.real()), im.push_back(v.imag());
  for (const std::complex<double> &v : c.H) hre.push_back(v.real()), him.push_back(v.imag());
  EXPECT_TRUE(same_bits(field_values(r, "Pxy"), re));
  EXPECT_TRUE(same_bits(imaginary_parts(r, "Pxy"), im));
  EXPECT_TRUE(same_bits(field_values(r, "H"), hre));
  EXPECT_TRUE(same_bits(imaginary_parts(r, "H"), him));
  EXPECT_TRUE(same_bits(field_values(r, "coherence"), c.coherence));
  EXPECT_TRUE(same_bits(field_values(r, "mag"), c.magnitude));
  EXPECT_TRUE(same_bits(field_values(r, "phase"), c.phase));
  EXPECT_TRUE(same_bits(field_values(r, "mag_sigma"), c.magnitude_sigma));
  EXPECT_TRUE(same_bits(field_values(r, "phase_sigma"), c.phase_sigma));
  EXPECT_TRUE(same_bits(field_values(r, "coverage"), {c.coverage}));
  expect_shared(r, c.x);
}

TEST_F(Analysis, FileIsTheCppSpectrumOfTheFileSourceAndOfTheSameSamplesInMemory) {
  const CallResult r = call(file_args());
  ASSERT_FALSE(r.failed) << r.error;
  dunvel::block_options blocks;
  blocks.block_size = 700;
  dunvel::spectrum_options o = cpp_options();
  o.overlap = 0;
  const dunvel::spectrum_result s =
      dunvel::spectrum(dunvel::file_source(series_file(), "float64"), 10, o, blocks);
  EXPECT_TRUE(same_bits(field_values(r, "Pxx"), s.Pxx));
  EXPECT_TRUE(same_bits(field_values(r, "P"), s.P));
  EXPECT_TRUE(same_bits(field_values(r, "lower"), s.lower));
  expect_shared(r, s);
  // The same samples in memory in consecutive segments: the same plan and
  // segment counts, and densities equal to rounding.
  const CallResult memory = call(spectra_args(1, with(spectrum_options(), "Overlap",
                                                      [] { return mexhost::scalar(0); })));
  ASSERT_FALSE(memory.failed) << memory.error;
  EXPECT_TRUE(same_bits(field_values(r, "f"), field_values(memory, "f")));
  EXPECT_TRUE(same_bits(field_values(r, "K"), field_values(memory, "K")));
  const std::vector<double> a = field_values(r, "Pxx"), b = field_values(memory, "Pxx");
  ASSERT_EQ(a.size(), b.size());
  for (size_t j = 0; j < a.size(); ++j) EXPECT_NEAR(a[j], b[j], 1e-9 * b[j]) << j;
}

TEST_F(Analysis, PlanIsTheCppPlanAndItsWarningSpeaksAsTheCaller) {
  const CallResult r = call(plan_args(4096, with(plan_options(), "fmin",
                                                 [] { return mexhost::scalar(1e-3); })));
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ((std::vector<std::string>{"f", "r", "m", "L", "K", "fmin", "fmax", "halfwidth",
                                      "window", "warnings"}),
            mexhost::field_names(r.outputs[0].get()));
  dunvel::spectrum_options o = cpp_options();
  o.fmin = 1e-3;
  std::vector<std::string> warnings;
  const dunvel::lpsd_plan_t p = dunvel::spectrum_plan(4096, 10, o, &warnings);
  EXPECT_TRUE(same_bits(field_values(r, "f"), p.f));
  EXPECT_TRUE(same_bits(field_values(r, "m"), p.m));
  EXPECT_TRUE(same_bits(field_values(r, "L"), p.L));
  EXPECT_TRUE(same_bits(field_values(r, "K"), p.K));
  EXPECT_EQ(1e-3, field_values(r, "f")[0]);
  EXPECT_EQ("Hanning", field_text(r, "window"));
  ASSERT_EQ(1u, warnings.size());
  const std::string said = dunvel::worded(warnings[0], dunvel::surface::octave);
  EXPECT_EQ(0u, said.find("dunvel_lpsd: below f = "));
  // The warning is returned, in the caller's words, not raised by the command.
  EXPECT_EQ(std::vector<std::string>{"dunvel_lpsd_plan: " + said.substr(13)}, warnings_of(r));
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_EQ("", r.console);
}

TEST_F(Analysis, ProgressLinesFollowTheSessionsQuietSwitch) {
  EXPECT_EQ("", call(spectra_args(2)).console);
  unsetenv("DUNVEL_QUIET");
  const CallResult r = call(spectra_args(2));
  ASSERT_FALSE(r.failed) << r.error;
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "*** nx = 3000, channels = 2, nf = %d, pairs = 1\n"
                "*** window: Hanning, detrend: linear, overlap %g\n",
                static_cast<int>(field_values(r, "f").size()), field_values(r, "overlap")[0]);
  EXPECT_EQ(expected, r.console);
  EXPECT_EQ(0.5, field_values(r, "overlap")[0]);  // Hanning's recommended overlap
  EXPECT_EQ("", call(plan_args(4096)).console);
}

// ---- Refusals --------------------------------------------------------------------------

struct Refusal {
  const char *name;
  std::function<Args()> args;
  std::string error;
  const char *id;
  int nlhs;
};
void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

// args with argument k replaced by value.
std::function<Args()> replaced(std::function<Args()> args, size_t k, std::function<Array()> value) {
  return [args, k, value] {
    Args a = args();
    a[k] = value();
    return a;
  };
}

std::function<Args()> spectra_with(std::vector<Option> o, const char *caller = "dunvel_lpsd") {
  return [o, caller] { return spectra_args(1, o, caller); };
}

const char *const kBad = "dunvel:lpsd:badArgument";
const char *const kUsageText =
    "### usage: R = dunvel_lpsd_analysis('spectra', caller, x, fs, options)\n"
    "           R = dunvel_lpsd_analysis('pair', caller, x, y, fs, options)\n"
    "           R = dunvel_lpsd_analysis('file', caller, file, format, header, block, fs, options)\n"
    "           R = dunvel_lpsd_analysis('plan', caller, N, fs, options)";

std::vector<Refusal> refusals() {
  const std::function<Args()> spectra = [] { return spectra_args(1); };
  const std::function<Args()> pair = [] { return pair_args(); };
  const std::function<Args()> plan = [] { return plan_args(4096); };
  const std::function<Args()> file = [] { return file_args(); };
  auto num = [](double v) { return [v] { return mexhost::scalar(v); }; };
  auto txt = [](std::string s) { return [s] { return mexhost::str(s); }; };
  const std::string missing = testing::TempDir() + "no-such-series.f64";
  return {
      // The command's own checks of its arguments.
      {"no_arguments", [] { return Args(); }, kUsageText, "", 1},
      {"two_results", spectra, kUsageText, "", 2},
      {"spectra_one_argument_short",
       [] {
         Args a = spectra_args(1);
         a.pop_back();
         return a;
       },
       kUsageText, "", 1},
      {"form_unknown", replaced(spectra, 0, txt("spectrum")),
       "### the form must be 'spectra', 'pair', 'file' or 'plan', not 'spectrum'.", "", 1},
      {"form_a_number", replaced(spectra, 0, num(1)), "### the form must be a text.", "", 1},
      {"caller_with_a_space", replaced(spectra, 1, txt("dunvel lpsd")),
       "### the caller must be a function name: letters, digits and underscores.", "", 1},
      {"caller_empty", replaced(spectra, 1, txt("")),
       "### the caller must be a function name: letters, digits and underscores.", "", 1},
      {"x_int32", replaced(spectra, 2, [] { return mexhost::numeric(mxINT32_CLASS, 100, 1); }),
       "### x must be a double, not int32.", "", 1},
      {"x_complex", replaced(spectra, 2, [] { return mexhost::complex_dbl(100, 1); }),
       "### x must be a real double matrix.", "", 1},
      {"x_empty", replaced(spectra, 2, [] { return mexhost::dbl(0, 1); }),
       "### x must hold at least one sample.", "", 1},
      {"x_with_nan", replaced(spectra, 2, [] { return mexhost::col({1, 2, kNaN, 4}); }),
       "### x must hold finite numbers only.", "", 1},
      {"x_too_many_channels", replaced(spectra, 2, [] { return mexhost::dbl(2, 1025); }),
       "### x has 1025 columns: at most 1024 channels.", "", 1},
      {"fs_two_values", replaced(spectra, 3, [] { return mexhost::row({10, 10}); }),
       "### fs must be a real double scalar.", "", 1},
      {"fs_single", replaced(spectra, 3, [] { return mexhost::numeric(mxSINGLE_CLASS, 1, 1); }),
       "### fs must be a double, not single.", "", 1},
      {"options_not_a_structure", replaced(spectra, 4, num(1)),
       "### options must be a 1-by-1 structure.", "", 1},
      {"options_without_detrend", spectra_with(with(spectrum_options(), "Detrend", nullptr)),
       "### options must have the field Detrend.", "", 1},
      {"window_a_number", spectra_with(with(spectrum_options(), "Window", num(3))),
       "### options.Window must be a text.", "", 1},
      {"window_two_rows",
       spectra_with(with(spectrum_options(), "Window",
                         [] { return mexhost::char_rows({"Han", "ing"}); })),
       "### options.Window must be a single row of text.", "", 1},
      {"jdes_a_text", spectra_with(with(spectrum_options(), "Jdes", txt("60"))),
       "### options.Jdes must be a double, not char.", "", 1},
      {"kdes_complex",
       spectra_with(with(spectrum_options(), "Kdes", [] { return mexhost::complex_dbl(1, 1); })),
       "### options.Kdes must be a real double scalar.", "", 1},
      {"pair_x_a_matrix", replaced(pair, 2, [] { return mexhost::dbl(10, 2); }),
       "### x must be a vector.", "", 1},
      {"pair_lengths_differ", replaced(pair, 3, [] { return mexhost::col({1, 2, 3}); }),
       "### x and y must have the same number of samples.", "", 1},
      {"pair_y_with_inf",
       replaced(pair, 3, [] { return mexhost::col({1, std::numeric_limits<double>::infinity()}); }),
       "### y must hold finite numbers only.", "", 1},
      {"file_name_empty", replaced(file, 2, txt("")), "### the file name must not be empty.", "", 1},
      {"file_header_negative", replaced(file, 4, num(-1)),
       "### the header must be a whole number from 0 to below 2^53.", "", 1},
      {"file_block_broken", replaced(file, 5, num(1.5)),
       "### block must be a whole number from 0 to below 2^53.", "", 1},
      {"plan_no_samples", replaced(plan, 2, num(0)), "### N must be a whole number from 1 to below 2^53.",
       "", 1},
      {"plan_count_beyond_doubles", replaced(plan, 2, num(9007199254740992.0)),
       "### N must be a whole number from 1 to below 2^53.", "", 1},
      {"plan_broken_count", replaced(plan, 2, num(2.5)),
       "### N must be a whole number from 1 to below 2^53.", "", 1},
      // The analysis's checks, in the caller's words.
      {"jdes_one", spectra_with(with(spectrum_options(), "Jdes", num(1))),
       "dunvel_lpsd: 'Jdes' must be a whole number of at least 2", kBad, 1},
      {"fmin_nan_for_csd",
       [] { return pair_args(with(spectrum_options(), "fmin", [] { return mexhost::scalar(kNaN); })); },
       "dunvel_lpsd_csd: 'fmin' must lie above 0 and at most at fs/2 = 5 ([] for the default)", kBad,
       1},
      {"detrend_unknown_for_transfer",
       [] {
         return pair_args(with(spectrum_options(), "Detrend", [] { return mexhost::str("quadratic"); }),
                          "dunvel_lpsd_transfer");
       },
       "dunvel_lpsd_transfer: 'Detrend' must be 'none', 'mean', 'linear', 'segment-mean' or "
       "'segment-linear'",
       kBad, 1},
      {"overlap_one_for_coherence",
       spectra_with(with(spectrum_options(), "Overlap", num(1)), "dunvel_lpsd_coherence"),
       "dunvel_lpsd_coherence: 'Overlap' must be a number from 0 to below 1, or [] for the "
       "window's recommended overlap",
       kBad, 1},
      {"plan_fs_nan", replaced(plan, 3, num(kNaN)),
       "dunvel_lpsd_plan: fs must be a finite real number above 0", kBad, 1},
      {"plan_unknown_window",
       [] { return plan_args(4096, with(plan_options(), "Window", [] { return mexhost::str("Blackman"); })); },
       "dunvel_lpsd_plan: unknown window 'Blackman'; use Kaiser, Flattop or a name of "
       "dunvel_taperkit()",
       kBad, 1},
      {"plan_kmin_above_n",
       [] { return plan_args(100, with(plan_options(), "Kmin", [] { return mexhost::scalar(3e9); })); },
       "dunvel_lpsd_plan: 100 samples are too few for Kmin = 3000000000 segments", kBad, 1},
      {"too_few_samples", replaced(spectra, 2, [] { return mexhost::col(series(20, 1)); }),
       "dunvel_lpsd: 20 samples are too few for this window and Kmin = 2: no frequency is left",
       kBad, 1},
      {"file_missing", [missing] { return file_args(file_options(), missing); },
       "### lpsd_file_open: cannot open '" + missing + "': No such file or directory", kBad, 1},
  };
}

class Refused : public ::testing::TestWithParam<Refusal> {};
INSTANTIATE_TEST_SUITE_P(Analysis, Refused, ::testing::ValuesIn(refusals()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(Refused, WithItsMessageAndNothingLeft) {
  unsetenv("DUNVEL_QUIET");
  const Refusal &row = GetParam();
  const Args args = row.args();
  Args before;
  for (const Array &a : args) before.emplace_back(mxDuplicateArray(a.get()));
  const CallResult r = call(args, Injection(), row.nlhs);
  ASSERT_TRUE(r.failed);
  EXPECT_EQ(row.error, r.error);
  EXPECT_EQ(row.id, r.error_id);
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_EQ("", r.console);
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_TRUE(r.host_faults.empty());
  EXPECT_EQ(0, r.reclaimed_blocks);
  EXPECT_EQ(0, r.reclaimed_arrays);
  for (size_t k = 0; k < args.size(); ++k)
    EXPECT_TRUE(mexhost::same(args[k].get(), before[k].get())) << "argument " << k + 1;
}

// ---- Ctrl-C and memory -----------------------------------------------------------------

// Ctrl-C: the analysis asks the host between pieces of work, stops, and the
// command ends with the caller's message and nothing of its own held.
TEST_F(Analysis, InterruptEndsTheCallInTheCallersWords) {
  const size_t n = 1 << 19;
  Args args;
  args.push_back(mexhost::str("pair"));
  args.push_back(mexhost::str("dunvel_lpsd_coherence"));
  args.push_back(mexhost::col(series(n, 1)));
  args.push_back(mexhost::col(series(n, 1)));
  args.push_back(mexhost::scalar(10));
  args.push_back(options_struct(with(spectrum_options(), "Jdes", [] { return mexhost::scalar(400); })));
  Injection inject;
  inject.interrupt_at = 1;
  const CallResult r = call(args, inject);
  ASSERT_TRUE(r.failed);
  EXPECT_EQ("dunvel_lpsd_coherence: interrupted", r.error);
  EXPECT_EQ("dunvel:lpsd:interrupted", r.error_id);
  EXPECT_EQ(1, r.interrupt_queries) << "the call went on after the interrupt";
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_EQ(0, r.reclaimed_blocks);
  EXPECT_EQ(0, r.reclaimed_arrays);
  EXPECT_TRUE(r.host_faults.empty());

  const CallResult ok = call(args);
  ASSERT_FALSE(ok.failed) << ok.error;
  EXPECT_GE(ok.interrupt_queries, 1);
}

// Each host allocation of a successful call of every form, in turn, fails:
// the command ends as out of memory in the caller's words, with the blocks
// it had taken released.
TEST_F(Analysis, EachHostAllocationFailsCleanly) {
  const std::vector<std::pair<std::string, std::function<Args()>>> calls = {
      {"dunvel_lpsd", [] { return spectra_args(3); }},
      {"dunvel_lpsd_csd", [] { return pair_args(); }},
      {"dunvel_lpsd", [] { return file_args(); }},
      {"dunvel_lpsd_plan", [] { return plan_args(4096); }}};
  for (const auto &c : calls) {
    const Args args = c.second();
    const CallResult ok = call(args);
    ASSERT_FALSE(ok.failed) << ok.error;
    ASSERT_GT(ok.calloc_calls, 5);
    for (int k = 1; k <= ok.calloc_calls; ++k) {
      Injection inject;
      inject.fail_calloc_at = k;
      const CallResult r = call(args, inject);
      ASSERT_TRUE(r.failed) << c.first << ", allocation " << k;
      EXPECT_EQ(c.first + ": out of memory", r.error) << "allocation " << k;
      EXPECT_EQ("dunvel:lpsd:outOfMemory", r.error_id);
      EXPECT_EQ(k, r.calloc_calls) << "the call went on after allocation " << k;
      EXPECT_TRUE(r.outputs.empty());
      EXPECT_EQ(0, r.reclaimed_blocks) << "allocation " << k;
      EXPECT_EQ(0, r.reclaimed_arrays) << "allocation " << k;
      EXPECT_TRUE(r.host_faults.empty());
    }
  }
}

}  // namespace
