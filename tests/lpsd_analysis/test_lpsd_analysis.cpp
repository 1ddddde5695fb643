// dunvel_lpsd_analysis through the embedded host: each form's structure
// against the C++ analysis called directly on the same series and options,
// bit for bit, with its fields in order and the cross-spectral matrices in
// their host layout; the analysis's warnings in the caller's words; the
// progress lines; every refusal (the command's own argument checks and the
// analysis's checks under the caller's name) with its text and identifier
// compared exactly; Ctrl-C; and each host allocation made to fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// The plug-in under test: call() loads it by this name, and the first argument then picks the form
// of the command to run.
const char *const kCommand = "dunvel_lpsd_analysis";
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Noise-like samples, an offset and a trend, channel c shaped differently.
std::vector<double> series(size_t n, size_t channels) {
  // Channel c takes the n values from x[c * n] on, which is the column order of a host matrix. A
  // value depends on c and i alone, with no random state, so a second call gives the same bits,
  // and series(n, 1) equals the first column of series(n, 3). The tests rely on this when they
  // build the C++ side's input anew.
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
  // A maker rather than a finished array: option lists are copied by with() and captured in the
  // tables of cases, and options_struct() makes new host arrays from them at every use.
  std::function<Array()> value;
};

// The 0 given for fmin and fmax has no counterpart in cpp_options(), which leaves these two
// members at their defaults. The bit-for-bit comparisons therefore also hold 0 to the meaning of
// the C++ default.
std::vector<Option> plan_options() {
  return {{"Window", [] { return mexhost::str("Hanning"); }},
          {"PSLL", [] { return mexhost::scalar(0); }},
          {"Jdes", [] { return mexhost::scalar(60); }},
          {"Kdes", [] { return mexhost::scalar(20); }},
          {"Kmin", [] { return mexhost::scalar(2); }},
          {"fmin", [] { return mexhost::scalar(0); }},
          {"fmax", [] { return mexhost::scalar(0); }}};
}

// The values must agree with cpp_options() one by one, since the results of the two are compared
// to the bit. An Overlap of -1 asks for the window's recommended overlap, which the progress test
// finds to be 0.5 for Hanning.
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
  // The option is replaced in its place, so the order of the fields stays that of the m-files.
  for (size_t k = 0; k < o.size(); ++k)
    if (o[k].name == name) {
      // A nullptr passed for value becomes an empty std::function, which tests false here. That is
      // how the row options_without_detrend gets a structure that lacks one field.
      if (value) o[k].value = value;
      else o.erase(o.begin() + static_cast<std::ptrdiff_t>(k));
      return o;
    }
  // A name that matches nothing would leave the options as they were and let a test pass on the
  // wrong input, so it is recorded as a failure.
  ADD_FAILURE() << "no option " << name;
  return o;
}

// Names and values are collected in step, so that field k of the structure gets value k. The new
// arrays are moved into the structure.
Array options_struct(const std::vector<Option> &o) {
  std::vector<std::string> names;
  std::vector<Array> values;
  for (const Option &option : o) names.push_back(option.name), values.push_back(option.value());
  return mexhost::structure(names, std::move(values));
}

// What the same options mean to the C++ analysis.
dunvel::spectrum_options cpp_options() {
  // Keep this in step with plan_options() and spectrum_options(): a value changed on one side only
  // makes the bit-for-bit tests compare two different analyses.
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

// The raw pointers are borrowed from args, which must stay alive until the call returns. Without
// an injection the host behaves normally, and nlhs is the number of results asked for, 1 unless a
// test wants a refusal.
CallResult call(const Args &args, const Injection &inject = Injection(), int nlhs = 1) {
  std::vector<const mxArray *> raw;
  for (const Array &a : args) raw.push_back(a.get());
  return mexhost::loaded_plugin(mexhost::plugin_path(kCommand)).call(nlhs, raw, inject);
}

// The summary line expected in ProgressLinesFollowTheSessionsQuietSwitch spells out nx = 3000, so
// the two have to change together.
const size_t kSamples = 3000;

// The positions matter to the refusal table, which replaces arguments by index: 0 is the form, 1
// the caller, 2 the samples, 3 fs and 4 the options. The rate of 10 also shows in an expected
// text, where fs/2 is 5.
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

// x and y are the first and second column of the two-channel series, handed over as separate
// vectors. By index: 2 is x, 3 is y, 4 is fs and 5 the options.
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

// By index, 2 is the number of samples, 3 is fs and 4 the options. No samples are handed over, as
// the plan depends on their number alone.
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
  // The folder is constructed before path and so destroyed after it, at the end of the program.
  // The paths handed out stay usable through all the tests.
  static TempFolder folder("dunvel-lpsd-analysis");
  // The initializer of a local static runs once, on the first call. The stream is closed when the
  // lambda returns, so the samples are on disk before a caller sees the path.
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

// The tests of the 'file' form use consecutive segments, so the C++ side they are compared with
// must set overlap to 0 as well.
std::vector<Option> file_options() {
  return with(spectrum_options(), "Overlap", [] { return mexhost::scalar(0); });
}

// By index: 2 is the path, 3 the format, 4 the header bytes, 5 the block, 6 fs and 7 the options.
// A block of 700 does not divide the 3000 samples (4 * 700 = 2800, with 200 left over), so the end
// of the series does not fall on a multiple of the block.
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

// ---- Files of several channels --------------------------------------------------

const size_t kChannels = 3;

// Three channels of whole numbers (int16 counts), channel after channel:
// the samples that every file below holds in its own layout.
const std::vector<double> &counts() {
  static const std::vector<double> x = [] {
    std::vector<double> v = series(kSamples, kChannels);
    // Rounding makes the int16 and float64 files hold exactly the same samples. The values fit an
    // int16: the largest possible is about 1000 * (1 + 1 + 0.6 + 2 + 3) = 7600, well below 32767.
    // A larger factor or a longer series must keep within that bound.
    for (double &s : v) s = std::round(1000.0 * s);
    return v;
  }();
  return x;
}

// The folder of the files of this run, removed at its end.
TempFolder &file_folder() {
  // Made on first use and shared by the files of several channels and the crafted ones, whose
  // names must therefore differ from one another.
  static TempFolder folder("dunvel-lpsd-analysis-files");
  return folder;
}

// The header is written by its size, not up to a null character, because the .npy header holds a
// zero byte. With a body of zero bytes only the header is written, which is how crafted_file()
// produces its files.
void write_file(const std::string &path, const std::string &header, const void *body, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  out.write(static_cast<const char *>(body), static_cast<std::streamsize>(bytes));
}

// int16 frames of three samples after a 10-byte header.
const std::string &interleaved_file() {
  static const std::string path = [] {
    const std::string p = file_folder().file("counts.i16");
    std::vector<int16_t> frames(kSamples * kChannels);
    // The samples go from one channel after another to one frame after another. Sample 5 of
    // channel 2 comes from counts()[2 * 3000 + 5] and goes to frames[5 * 3 + 2] = frames[17],
    // which lies at byte 10 + 17 * 2 = 44 of the file.
    for (size_t i = 0; i < kSamples; ++i)
      for (size_t c = 0; c < kChannels; ++c)
        frames[i * kChannels + c] = static_cast<int16_t>(counts()[c * kSamples + i]);
    // The header's ten characters are the 10 bytes that Layout::header tells the reader to skip by
    // default. Its content plays no part, only its length.
    write_file(p, "0123456789", frames.data(), frames.size() * sizeof(int16_t));
    return p;
  }();
  return path;
}

// The .npy header (version 1.0) of float64 values of the given shape, C order.
std::string npy_header(const std::string &shape) {
  std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': " + shape + ", }";
  // Spaces bring the whole header to a multiple of 64 bytes, counting the 10 bytes before the
  // dictionary and the newline after it. For the shape (3000, 3) the dictionary has 62 characters:
  // 10 + 62 + 1 = 73, which is 9 over 64, so 55 spaces are added and the total is 128. The outer %
  // 64 adds none when the length already fits.
  dict.append((64 - (10 + dict.size() + 1) % 64) % 64, ' ');
  dict += '\n';
  std::string header = "\x93NUMPY";
  header += '\x01';
  // The zero byte is appended as a character, since inside a string literal it would end the text
  // there.
  header += '\x00';
  // The dictionary's length, newline included, in two bytes with the low one first. A length of
  // 118 gives the bytes 118 and 0.
  header += static_cast<char>(dict.size() % 256);
  header += static_cast<char>(dict.size() / 256);
  return header + dict;
}

// An .npy array of shape (N, C): a frame of the three channels per row.
const std::string &npy_file() {
  static const std::string path = [] {
    const std::string p = file_folder().file("counts.npy");
    std::vector<double> rows(kSamples * kChannels);
    // In C order the last index runs fastest, so a row of the (N, 3) array is one frame, as in the
    // int16 file but with float64 values.
    for (size_t i = 0; i < kSamples; ++i)
      for (size_t c = 0; c < kChannels; ++c) rows[i * kChannels + c] = counts()[c * kSamples + i];
    write_file(p, npy_header("(" + std::to_string(kSamples) + ", 3)"), rows.data(),
               rows.size() * sizeof(double));
    return p;
  }();
  return path;
}

// Two channels of 2^21 int16 frames, long enough for the analysis to tell
// its progress several times on the way.
const size_t kLongSamples = size_t{1} << 21;
const std::string &long_file() {
  static const std::string path = [] {
    const std::string p = file_folder().file("long.i16");
    std::vector<int16_t> frames(2 * kLongSamples);
    // A fixed start gives the same file in every run.
    uint32_t state = 12345;
    for (int16_t &v : frames) {
      // The unsigned arithmetic wraps modulo 2^32, which the language defines, so no overflow
      // check is needed.
      state = state * 1664525u + 1013904223u;
      // The upper 16 bits are taken because the low bits of such a generator repeat after short
      // periods. They run from 0 to 65535, and subtracting 32768 moves them to the full int16
      // range. The first state is 87628868, whose upper half is 1337, so the first sample is
      // -31431.
      v = static_cast<int16_t>(static_cast<int32_t>(state >> 16) - 32768);
    }
    write_file(p, "0123456789", frames.data(), frames.size() * sizeof(int16_t));
    return p;
  }();
  return path;
}

// A crafted file of the given bytes, written once per name.
std::string crafted_file(const std::string &name, const std::string &bytes) {
  const std::string p = file_folder().file(name);
  write_file(p, bytes, nullptr, 0);
  return p;
}

// The layout structure as the m-files give it.
struct Layout {
  // The defaults describe interleaved_file(), so a test sets only the members in which its file
  // differs. Numbers are kept as doubles so that the refusal rows can also hand over values such
  // as a header of 0.5.
  std::string format = "int16";
  // An axis or count of -1 is the value the command accepts for "not given". Otherwise it takes 0
  // or 1 for the axis and a whole number from 1 on for the count.
  double header = 10, channels = 3, interleaved = 1, axis = -1, count = -1;
};

Array layout_struct(const Layout &l) {
  std::vector<Array> values;
  values.push_back(mexhost::str(l.format));
  // The order of this list must be that of the field names after Format below, as values and names
  // are matched by position alone.
  for (double v : {l.header, l.channels, l.interleaved, l.axis, l.count})
    values.push_back(mexhost::scalar(v));
  return mexhost::structure({"Format", "Header", "Channels", "Interleaved", "Axis", "Count"},
                            std::move(values));
}

const Layout kInterleaved;
// Header and channels are 0 because the .npy header itself tells where the data start and what
// shape they have. Axis 0 says that the samples of a channel run along the first dimension of
// (3000, 3), so the second one counts the channels.
const Layout kNpyRows = [] {
  Layout l;
  l.format = "npy";
  l.header = 0;
  l.channels = 0;
  l.axis = 0;
  return l;
}();

// The spectrum options of the file forms: Verbose besides.
std::vector<Option> channel_options(double verbose = 0, std::vector<Option> o = spectrum_options()) {
  // The file forms of several channels refuse options without Verbose, while the forms on series
  // in memory are called without it. The value is captured by copy because the maker runs later.
  o.push_back({"Verbose", [verbose] { return mexhost::scalar(verbose); }});
  return o;
}

// By index: 2 is the path, 3 the layout, 4 the block, 5 fs and 6 the options.
Args file_spectra_args(const std::string &path = interleaved_file(), const Layout &layout = kInterleaved,
                       std::vector<Option> o = channel_options(), double block = 700) {
  Args a;
  a.push_back(mexhost::str("file spectra"));
  a.push_back(mexhost::str("dunvel_lpsd"));
  a.push_back(mexhost::str(path));
  a.push_back(layout_struct(layout));
  a.push_back(mexhost::scalar(block));
  a.push_back(mexhost::scalar(10));
  a.push_back(options_struct(o));
  return a;
}

// The pair holds channel numbers counted from 1, x first, so {3, 1} takes the third channel as x
// and the first as y. By index: 3 is the layout, 4 the pair, 5 the block, 6 fs and 7 the options.
Args file_pair_args(std::vector<double> pair = {3, 1}, std::vector<Option> o = channel_options(),
                    const char *caller = "dunvel_lpsd_transfer",
                    const std::string &path = interleaved_file()) {
  Args a;
  a.push_back(mexhost::str("file pair"));
  a.push_back(mexhost::str(caller));
  a.push_back(mexhost::str(path));
  Layout layout = kInterleaved;
  // The long file has two channels instead of the three of the default layout. The comparison
  // itself calls long_file(), so the first use of this helper writes that file whatever path was
  // asked for.
  if (path == long_file()) layout.channels = 2;
  a.push_back(layout_struct(layout));
  a.push_back(mexhost::row(pair));
  a.push_back(mexhost::scalar(500));
  a.push_back(mexhost::scalar(10));
  a.push_back(options_struct(o));
  return a;
}

std::vector<double> field_values(const CallResult &r, const char *name) {
  const mxArray *f = mexhost::field(r.outputs[0].get(), name);
  // EXPECT rather than ASSERT, because an ASSERT can only be used in a function that returns
  // nothing. A missing field is recorded here and gives an empty vector, so the caller's
  // comparison can go on without a null pointer. For a complex field the values are the real
  // parts.
  EXPECT_NE(f, nullptr) << name;
  return f == nullptr ? std::vector<double>() : mexhost::values(f);
}

std::vector<double> imaginary_parts(const CallResult &r, const char *name) {
  const mxArray *f = mexhost::field(r.outputs[0].get(), name);
  const size_t n = mxGetNumberOfElements(f);
  // A host array may be stored without an imaginary part, in which case n zeros stand for it and
  // can be compared like any other values.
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
  // Appending whole channels gives the column order of the host: with nf frequencies, element (j,
  // c) of the matrix is all[c * nf + j].
  std::vector<double> all;
  for (const dunvel::spectrum_result &c : channels)
    all.insert(all.end(), (c.*member).begin(), (c.*member).end());
  return all;
}

// Ties a field of the host's structure to the C++ member it must equal, so that one loop can
// compare all the per-frequency vectors that a result holds once, not per channel.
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

// A result carries these values once for all its channels, so the caller passes any one channel's
// result, here the first or x. Tests that allow rounding in the densities still compare these to
// the bit, as they describe the plan and the options and not sums over the samples.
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
  // Quiet is the normal state of these tests, and those about console text unset the variable
  // themselves. TearDown() clears it in either case, so no setting is carried into the next test.
  void SetUp() override { setenv("DUNVEL_QUIET", "1", 1); }
  void TearDown() override { unsetenv("DUNVEL_QUIET"); }
};

// ---- Each form against the C++ analysis -----------------------------------------------

TEST_F(Analysis, SpectraOfThreeChannelsAreTheCppAnalysisBitForBit) {
  const CallResult r = call(spectra_args(3));
  ASSERT_FALSE(r.failed) << r.error;
  // The vectors are compared whole, so the order of the fields counts as well as their names. A
  // field added to the command's result must be added here in its place.
  EXPECT_EQ((std::vector<std::string>{"Pxx", "P", "lower", "upper", "f", "r", "L", "m", "K",
                                      "shift", "enbw", "dof", "overlap", "confidence", "fmin",
                                      "fmax", "halfwidth", "window", "detrend", "Pxy", "coherence",
                                      "warnings"}),
            mexhost::field_names(r.outputs[0].get()));
  const dunvel::spectra_result s =
      dunvel::spectra(series(kSamples, 3).data(), kSamples, 3, 10, cpp_options());
  const size_t nf = s.channels[0].f.size(), C = 3;
  // Guards against a plan so short that the comparisons below would prove little. It also makes
  // frequency index 5, used further down, a valid one.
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
        // In both layouts the frequency runs fastest, but the host then counts a before b, and the
        // analysis b before a. With three channels, the pair a = 1, b = 2 begins at 1 * nf + 2 * 3
        // * nf = 7 * nf in the host and at (1 * 3 + 2) * nf = 5 * nf in the analysis. Exchanging
        // the two would give the conjugate of Pxy, which the coherence alone would not show.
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
  // The counts tell what was left for the host to take back after the call. Zero means that the
  // command released its own blocks and arrays instead of leaving them to the host's clean-up.
  EXPECT_EQ(0, r.reclaimed_blocks);
  EXPECT_EQ(0, r.reclaimed_arrays);
  EXPECT_TRUE(r.host_faults.empty());
}

TEST_F(Analysis, OneChannelHasNoMatrices) {
  const CallResult r = call(spectra_args(1));
  ASSERT_FALSE(r.failed) << r.error;
  // The lookup gives a null pointer when there is no such field, so the matrices must be absent
  // altogether and not merely empty.
  EXPECT_EQ(nullptr, mexhost::field(r.outputs[0].get(), "Pxy"));
  EXPECT_EQ(nullptr, mexhost::field(r.outputs[0].get(), "coherence"));
  // The reference is the single-channel function, so this also checks that the 'spectra' form with
  // one column agrees to the bit with dunvel::spectrum().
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
                                      "mag_sigma", "phase_sigma", "radius", "mag_lower",
                                      "mag_upper", "phase_lower", "phase_upper", "coverage", "f",
                                      "r", "L", "m", "K", "shift", "enbw", "dof", "overlap", "confidence", "fmin",
                                      "fmax", "halfwidth", "window", "detrend", "warnings"}),
            mexhost::field_names(r.outputs[0].get()));
  const std::vector<double> xy = series(kSamples, 2);
  // Both columns lie in one vector, y directly after x. They are the same two halves that
  // pair_args() hands over as separate vectors.
  const dunvel::cross_result c =
      dunvel::cross_spectra(xy.data(), xy.data() + kSamples, kSamples, 10, cpp_options());
  EXPECT_TRUE(same_bits(field_values(r, "Pxx"), c.x.Pxx));
  EXPECT_TRUE(same_bits(field_values(r, "Pyy"), c.Pyy));
  EXPECT_TRUE(same_bits(field_values(r, "Pxx_lower"), c.x.lower));
  EXPECT_TRUE(same_bits(field_values(r, "Pyy_upper"), c.Pyy_upper));
  std::vector<double> re, im, hre, him;
  // The host keeps real and imaginary parts in separate arrays, so the complex values are taken
  // apart before the comparison.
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
  EXPECT_TRUE(same_bits(field_values(r, "radius"), c.radius));
  EXPECT_TRUE(same_bits(field_values(r, "mag_lower"), c.magnitude_lower));
  EXPECT_TRUE(same_bits(field_values(r, "phase_upper"), c.phase_upper));
  EXPECT_TRUE(same_bits(field_values(r, "coverage"), {c.coverage}));
  expect_shared(r, c.x);
}

TEST_F(Analysis, FileIsTheCppSpectrumOfTheFileSourceAndOfTheSameSamplesInMemory) {
  const CallResult r = call(file_args());
  ASSERT_FALSE(r.failed) << r.error;
  dunvel::block_options blocks;
  // The same block as the default of file_args(), so that both sides read the file in the same way
  // and can be compared to the bit.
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
  // The tolerance is relative to each density by itself: a density of 2 may differ by 2e-9. This
  // is stricter about small values than expect_near(), which measures against the largest one.
  for (size_t j = 0; j < a.size(); ++j) EXPECT_NEAR(a[j], b[j], 1e-9 * b[j]) << j;
}

TEST_F(Analysis, PlanIsTheCppPlanAndItsWarningSpeaksAsTheCaller) {
  // The lowest frequency asked for, 1e-3, lies below fs / N = 10 / 4096, about 0.0024, which is
  // the finest resolution that the whole series allows. That brings out the one warning this test
  // is about.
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
  // The C++ warning is first put in the wording of the Octave surface, where it begins with
  // "dunvel_lpsd: ". Those are the 13 characters that substr(13) cuts off below, so that the
  // caller's own name can stand in their place.
  const std::string said = dunvel::worded(warnings[0], dunvel::surface::octave);
  EXPECT_EQ(0u, said.find("dunvel_lpsd: below f = "));
  // The warning is returned, in the caller's words, not raised by the command.
  EXPECT_EQ(std::vector<std::string>{"dunvel_lpsd_plan: " + said.substr(13)}, warnings_of(r));
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_EQ("", r.console);
}

// Values equal within rounding: relative to the largest magnitude of want.
void expect_near(const std::vector<double> &got, const std::vector<double> &want, const char *what) {
  // An ASSERT leaves only this helper, not the test that called it, so the following fields are
  // still compared. The check of the sizes has to come first, because the loop reads got at the
  // indices of want.
  ASSERT_EQ(want.size(), got.size()) << what;
  // One tolerance serves the whole vector, since entries that cancel to almost nothing, such as
  // imaginary parts, have no useful relative error of their own. With a largest magnitude of 1e6,
  // every entry may differ by 1e-7. If want is all zeros, got must be exactly zero too.
  double scale = 0;
  for (double v : want) scale = std::max(scale, std::fabs(v));
  for (size_t j = 0; j < want.size(); ++j)
    ASSERT_NEAR(got[j], want[j], 1e-13 * scale) << what << "[" << j << "]";
}

std::vector<double> real_parts(const std::vector<std::complex<double>> &v) {
  std::vector<double> out;
  for (const std::complex<double> &z : v) out.push_back(z.real());
  return out;
}
std::vector<double> imag_parts(const std::vector<std::complex<double>> &v) {
  std::vector<double> out;
  for (const std::complex<double> &z : v) out.push_back(z.imag());
  return out;
}

// The three channels of each layout, read in blocks with the window's
// overlap, give the in-memory spectra of the same samples: every channel's
// density and interval, the plan, and the cross-spectral and coherence
// matrices in their host layout.
struct FileCase {
  const char *name;
  // A function and not a path, so that the file is written only when its case runs.
  std::function<const std::string &()> path;
  Layout layout;
  const char *detrend;
};

TEST_F(Analysis, FileSpectraOfThreeChannelsAreTheSameSamplesInMemory) {
  // The two cases also differ in how the trend is removed, so both 'segment-linear' and 'linear'
  // are run on a file read in blocks.
  const FileCase cases[] = {{"interleaved int16", interleaved_file, kInterleaved, "segment-linear"},
                            {"npy (N, C)", npy_file, kNpyRows, "linear"}};
  for (const FileCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string detrend = c.detrend;
    const CallResult r = call(file_spectra_args(
        c.path(), c.layout,
        channel_options(0, with(spectrum_options(), "Detrend", [detrend] { return mexhost::str(detrend); }))));
    ASSERT_FALSE(r.failed) << r.error;
    dunvel::spectrum_options o = cpp_options();
    o.detrend = detrend;
    const dunvel::spectra_result s = dunvel::spectra(counts().data(), kSamples, 3, 10, o);
    const size_t nf = s.channels[0].f.size(), C = kChannels;
    ASSERT_GT(nf, 20u);
    // Shows that the segments really overlapped while the file was read in blocks. The options
    // leave the overlap to the window, unlike the tests of the 'file' form, which ask for 0.
    EXPECT_GT(s.channels[0].overlap, 0.4);
    EXPECT_EQ((std::vector<size_t>{nf, C}), mexhost::dims(mexhost::field(r.outputs[0].get(), "Pxx")));
    expect_near(field_values(r, "Pxx"), by_channel(s.channels, &dunvel::spectrum_result::Pxx), "Pxx");
    expect_near(field_values(r, "P"), by_channel(s.channels, &dunvel::spectrum_result::P), "P");
    expect_near(field_values(r, "lower"), by_channel(s.channels, &dunvel::spectrum_result::lower), "lower");
    expect_near(field_values(r, "upper"), by_channel(s.channels, &dunvel::spectrum_result::upper), "upper");
    expect_shared(r, s.channels[0]);
    EXPECT_EQ((std::vector<size_t>{nf, C, C}), mexhost::dims(mexhost::field(r.outputs[0].get(), "Pxy")));
    std::vector<double> re, im, coherence;
    // b is the outer loop here and a the inner one, so that appending yields the host's order j +
    // a * nf + b * nf * C. The three vectors can then be compared whole, without computing an
    // index for the host.
    for (size_t b = 0; b < C; ++b)
      for (size_t a = 0; a < C; ++a)
        for (size_t j = 0; j < nf; ++j) {
          const size_t ours = (a * C + b) * nf + j;
          re.push_back(s.Pxy[ours].real());
          im.push_back(s.Pxy[ours].imag());
          coherence.push_back(s.coherence[ours]);
        }
    expect_near(field_values(r, "Pxy"), re, "Pxy real");
    expect_near(imaginary_parts(r, "Pxy"), im, "Pxy imaginary");
    expect_near(field_values(r, "coherence"), coherence, "coherence");
    EXPECT_EQ(0, r.reclaimed_blocks);
    EXPECT_TRUE(r.host_faults.empty());
  }
}

// A pair of a file's channels, x the third and y the first: the in-memory
// estimates of the two columns.
TEST_F(Analysis, FilePairIsTheCrossSpectraOfItsTwoChannels) {
  const CallResult r = call(file_pair_args({3, 1}, channel_options(0, with(spectrum_options(), "Detrend", [] {
                                                      return mexhost::str("segment-mean");
                                                    }))));
  ASSERT_FALSE(r.failed) << r.error;
  // Called only for its field names: a pair from a file must return the same structure, in the
  // same order, as a pair in memory.
  const CallResult memory_form = call(pair_args());
  ASSERT_FALSE(memory_form.failed);
  EXPECT_EQ(mexhost::field_names(memory_form.outputs[0].get()), mexhost::field_names(r.outputs[0].get()));
  dunvel::spectrum_options o = cpp_options();
  o.detrend = "segment-mean";
  // Channel 3, counted from 1, begins at counts() + 2 * kSamples, and channel 1 at counts()
  // itself. Exchanging x and y here would turn H into another transfer function.
  const dunvel::cross_result c =
      dunvel::cross_spectra(counts().data() + 2 * kSamples, counts().data(), kSamples, 10, o);
  expect_near(field_values(r, "Pxx"), c.x.Pxx, "Pxx");
  expect_near(field_values(r, "Pyy_lower"), c.Pyy_lower, "Pyy_lower");
  expect_near(field_values(r, "Pxy"), real_parts(c.Pxy), "Pxy real");
  expect_near(imaginary_parts(r, "Pxy"), imag_parts(c.Pxy), "Pxy imaginary");
  expect_near(field_values(r, "coherence"), c.coherence, "coherence");
  expect_near(field_values(r, "H"), real_parts(c.H), "H real");
  expect_near(imaginary_parts(r, "H"), imag_parts(c.H), "H imaginary");
  expect_near(field_values(r, "mag_sigma"), c.magnitude_sigma, "mag_sigma");
  expect_near(field_values(r, "phase_sigma"), c.phase_sigma, "phase_sigma");
  expect_shared(r, c.x);
}

// The progress line of a file: written over itself at rising percents,
// ended at 100%, the summary lines after it only when asked for, and
// nothing while the session is quiet.
// The options of a long analysis: many frequencies and averages.
std::vector<Option> long_options(double verbose) {
  return channel_options(verbose, with(with(spectrum_options(), "Jdes", [] { return mexhost::scalar(4000); }),
                                       "Kdes", [] { return mexhost::scalar(1000); }));
}
// Two channels of 2^21 frames with a block of 2^16: the series is 32 blocks long, so there are
// many points at which progress can be told.
Args long_spectra_args(double verbose) {
  Layout layout = kInterleaved;
  layout.channels = 2;
  return file_spectra_args(long_file(), layout, long_options(verbose), 1 << 16);
}
// file_pair_args() recognizes the long file by its path and sets the layout to two channels. It
// passes a block of 500, far smaller than that of long_spectra_args().
Args long_pair_args() { return file_pair_args({2, 1}, long_options(0), "dunvel_lpsd_csd", long_file()); }

TEST_F(Analysis, FileProgressLineEndsAtAHundredPercentAndFollowsTheQuietSwitch) {
  // Both calls ask for Verbose = 1 and must still print nothing: the quiet switch of the session
  // outweighs the option.
  EXPECT_EQ("", call(long_spectra_args(1)).console);
  EXPECT_EQ("", call(file_pair_args({1, 2}, channel_options(1))).console);
  unsetenv("DUNVEL_QUIET");
  const std::string done = "*** read in blocks: 100%\n";
  // With Verbose at 0 the progress line is all that may be printed, so the console must end with
  // the line of 100%.
  for (const Args &args : {long_spectra_args(0), long_pair_args()}) {
    const CallResult r = call(args);
    ASSERT_FALSE(r.failed) << r.error;
    const std::string &text = r.console;
    ASSERT_GE(text.size(), done.size());
    EXPECT_EQ(done, text.substr(text.size() - done.size())) << text;
    // Every line before it is one whole percent, below 100 and rising.
    int last = -1;
    size_t at = 0;
    // A line told on the way ends with '\r', so that the next one is written over it. The loop
    // takes one such piece at a time and leaves at on the first character after the last '\r'.
    for (size_t end; (end = text.find('\r', at)) != std::string::npos; at = end + 1) {
      int percent = -1;
      // %d skips leading spaces, so this reads the number only. The comparison below checks the
      // padding to three places, as in "*** read in blocks:  12%", which gives every line the same
      // length so that nothing of the previous one stays visible.
      ASSERT_EQ(1, std::sscanf(text.c_str() + at, "*** read in blocks: %d%%", &percent)) << text;
      EXPECT_EQ(text.substr(at, end - at), "*** read in blocks: " +
                                               std::string(percent < 10 ? "  " : percent < 100 ? " " : "") +
                                               std::to_string(percent) + "%");
      EXPECT_GT(percent, last);
      EXPECT_LT(percent, 100);
      last = percent;
    }
    // What remains after the last '\r' must be the finished line and nothing else.
    EXPECT_EQ(text.size() - done.size(), at) << text;
    EXPECT_GE(last, 0) << "no progress on the way: " << text;
  }
  const CallResult verbose = call(file_spectra_args(interleaved_file(), kInterleaved, channel_options(1)));
  ASSERT_FALSE(verbose.failed) << verbose.error;
  char summary[512];
  // Three channels make 3 * 2 / 2 = 3 pairs. The doubled %% prints a single percent sign. The
  // overlap is taken from the result, so the text need not repeat the window's value.
  std::snprintf(summary, sizeof summary,
                "*** read in blocks: 100%%\n*** nx = %d, channels = 3, nf = %d, pairs = 3, read in blocks\n"
                "*** window: Hanning, detrend: linear, overlap %g\n",
                static_cast<int>(kSamples), static_cast<int>(field_values(verbose, "f").size()),
                field_values(verbose, "overlap")[0]);
  const std::string &text = verbose.console;
  ASSERT_GE(text.size(), std::strlen(summary));
  // Only the end of the console text is compared, because the number of progress lines before it
  // depends on how long the analysis takes.
  EXPECT_EQ(summary, text.substr(text.size() - std::strlen(summary)));
}

// The host ends the call at each console line of a file's call in turn (as
// Octave may at a pending Ctrl-C): its error, no result, nothing held. How
// often the analysis tells its progress depends on time, so a call may
// print fewer lines than the first one did and then run to its end; at
// least one call must end at a line told while the analysis ran (before
// the result array exists).
TEST_F(Analysis, HostEndingTheCallAtEachProgressLineLeavesNothing) {
  unsetenv("DUNVEL_QUIET");
  // The first call asks for the summary as well, so the host also ends a call at the lines that
  // follow the progress. The second prints the progress line only.
  for (const Args &args : {long_spectra_args(1), long_pair_args()}) {
    const CallResult ok = call(args);
    ASSERT_FALSE(ok.failed) << ok.error;
    // One print for the 100% and at least one before it. Without the latter the loop could not end
    // a call while the analysis is running.
    ASSERT_GE(ok.print_calls, 2) << "no progress line on the way: " << ok.console;
    int during_the_analysis = 0;
    for (int k = 1; k <= ok.print_calls; ++k) {
      Injection inject;
      inject.end_at_print = k;
      const CallResult r = call(args, inject);
      if (!r.failed) {
        EXPECT_LT(r.print_calls, k) << "line " << k;
        continue;
      }
      EXPECT_EQ(mexhost::kInterruptedAtPrintError, r.error) << "line " << k;
      EXPECT_EQ(k, r.print_calls) << "the call went on after line " << k;
      EXPECT_TRUE(r.outputs.empty());
      EXPECT_EQ(0, r.reclaimed_blocks) << "line " << k;
      // A line after the result: the host reclaims the result's array.
      EXPECT_LE(r.reclaimed_arrays, 1) << "line " << k;
      EXPECT_TRUE(r.host_faults.empty());
      // With no array to take back, the result did not exist yet, so this call was ended in the
      // middle of the analysis.
      if (r.reclaimed_arrays == 0) ++during_the_analysis;
    }
    EXPECT_GE(during_the_analysis, 1);
  }
}

// Ctrl-C while a file is read: the caller's message, nothing held, and a
// progress line already on the console ended before the error.
TEST_F(Analysis, InterruptStopsAFileReadInBlocks) {
  unsetenv("DUNVEL_QUIET");
  // The first query comes when reading has hardly begun, the 40th when part of the work is done
  // and a progress line may already stand on the console. Both must leave the same clean state.
  for (int at : {1, 40}) {
    Injection inject;
    inject.interrupt_at = at;
    const CallResult r = call(long_pair_args(), inject);
    ASSERT_TRUE(r.failed) << "query " << at;
    EXPECT_EQ("dunvel_lpsd_csd: interrupted", r.error);
    EXPECT_EQ("dunvel:lpsd:interrupted", r.error_id);
    // The host was asked exactly as often as it took to report the interrupt, so the work stopped
    // at the first yes.
    EXPECT_EQ(at, r.interrupt_queries) << "the call went on after the interrupt";
    EXPECT_TRUE(r.outputs.empty());
    EXPECT_EQ(0, r.reclaimed_blocks);
    EXPECT_EQ(0, r.reclaimed_arrays);
    EXPECT_TRUE(r.host_faults.empty());
    // Whether a progress line had been printed by then depends on time, so an empty console is
    // accepted. If there is text, it must end with a newline, or the error message would be
    // written onto the progress line.
    if (!r.console.empty()) {
      EXPECT_EQ('\n', r.console.back()) << r.console;
    }
    EXPECT_EQ(std::string::npos, r.console.find("100%")) << r.console;
  }
}

TEST_F(Analysis, ProgressLinesFollowTheSessionsQuietSwitch) {
  EXPECT_EQ("", call(spectra_args(2)).console);
  unsetenv("DUNVEL_QUIET");
  const CallResult r = call(spectra_args(2));
  ASSERT_FALSE(r.failed) << r.error;
  char expected[512];
  // Two channels make one pair. The series is in memory, so there is no line about reading in
  // blocks, and the options need no Verbose for this summary.
  std::snprintf(expected, sizeof expected,
                "*** nx = 3000, channels = 2, nf = %d, pairs = 1\n"
                "*** window: Hanning, detrend: linear, overlap %g\n",
                static_cast<int>(field_values(r, "f").size()), field_values(r, "overlap")[0]);
  EXPECT_EQ(expected, r.console);
  EXPECT_EQ(0.5, field_values(r, "overlap")[0]);  // Hanning's recommended overlap
  // The variable is still unset here, so it is the 'plan' form itself that prints nothing, not the
  // quiet switch.
  EXPECT_EQ("", call(plan_args(4096)).console);
}

// ---- Refusals --------------------------------------------------------------------------

struct Refusal {
  // Also the name of the generated test, so it must be unique and consist of letters, digits and
  // underscores, as GoogleTest requires.
  const char *name;
  // The arguments are built when the test runs, so the table holds no host arrays.
  std::function<Args()> args;
  std::string error;
  // Empty for the command's own argument checks, and kBad for what the analysis or the file reader
  // refuses. A caller can tell the two kinds apart by it.
  const char *id;
  int nlhs;
};
// GoogleTest finds this by its name and prints the row's name in messages. Without it, the
// structure would be shown as raw bytes.
void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

// args with argument k replaced by value.
std::function<Args()> replaced(std::function<Args()> args, size_t k, std::function<Array()> value) {
  // Everything is captured by value, since the returned function is stored in the table and runs
  // long after this one has ended. k must be an index within the list that args() builds, as it is
  // not checked.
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
    "           R = dunvel_lpsd_analysis('file spectra', caller, file, layout, block, fs, options)\n"
    "           R = dunvel_lpsd_analysis('file pair', caller, file, layout, pair, block, fs, options)\n"
    "           R = dunvel_lpsd_analysis('plan', caller, N, fs, options)";

std::vector<Refusal> refusals() {
  // Valid calls, one for each form. Most rows change a single thing in one of them, so that the
  // refusal can come only from that change.
  const std::function<Args()> spectra = [] { return spectra_args(1); };
  const std::function<Args()> pair = [] { return pair_args(); };
  const std::function<Args()> plan = [] { return plan_args(4096); };
  const std::function<Args()> file = [] { return file_args(); };
  const std::function<Args()> file_spectra = [] { return file_spectra_args(); };
  const std::function<Args()> file_pair = [] { return file_pair_args(); };
  // Turns a small change of the default layout into a maker for the layout argument, which
  // replaced() then puts in place.
  auto layout = [](std::function<void(Layout *)> change) {
    return [change] {
      Layout l = kInterleaved;
      change(&l);
      return layout_struct(l);
    };
  };
  auto num = [](double v) { return [v] { return mexhost::scalar(v); }; };
  auto txt = [](std::string s) { return [s] { return mexhost::str(s); }; };
  // These two names are only composed and no file is written under them, so that opening them
  // fails in the operating system with its own text.
  const std::string missing = testing::TempDir() + "no-such-series.f64";
  const std::string missing_channels = testing::TempDir() + "no-such-channels.i16";
  // Ten bytes, exactly the header of the default layout, so the file ends where its first sample
  // would start.
  const std::string header_only = crafted_file("header-only.i16", "0123456789");
  // The header, two whole frames of three int16 values (6 * 2 = 12 bytes) and 4 bytes more, 26 in
  // all. The third frame, number 2 counted from 0, lacks its last sample, which is where the
  // message places the end of the file.
  const std::string cut_frame = crafted_file("cut-frame.i16", std::string(10 + 6 * 2 + 4, 'x'));
  // Only the sixth byte differs from the signature of a .npy file. The spaces make the file long
  // enough that it is refused for this byte and not for its length.
  const std::string not_npy = crafted_file("not.npy", "\x93NUMPX" + std::string(100, ' '));
  auto file_at = [](const std::string &path, const Layout &l) {
    return [path, l] { return file_spectra_args(path, l); };
  };
  return {
      // The command's own checks of its arguments.
      {"no_arguments", [] { return Args(); }, kUsageText, "", 1},
      {"two_results", spectra, kUsageText, "", 2},
      {"spectra_one_argument_short",
       [] {
         // Without the options four arguments remain, one fewer than the 'spectra' form takes,
         // which is answered with the usage text.
         Args a = spectra_args(1);
         a.pop_back();
         return a;
       },
       kUsageText, "", 1},
      {"form_unknown", replaced(spectra, 0, txt("spectrum")),
       "### the form must be 'spectra', 'pair', 'file', 'plan', 'file spectra' or 'file pair', not "
       "'spectrum'.",
       "", 1},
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
      {"layout_not_a_structure", replaced(file_spectra, 3, num(1)),
       "### layout must be a 1-by-1 structure.", "", 1},
      {"layout_without_axis",
       replaced(file_spectra, 3,
                [] {
                  // Built by hand, since layout_struct() cannot leave a field out. The four
                  // numbers are Header, Channels, Interleaved and Count.
                  std::vector<Array> v;
                  v.push_back(mexhost::str("int16"));
                  for (double x : {10.0, 3.0, 1.0, -1.0}) v.push_back(mexhost::scalar(x));
                  return mexhost::structure({"Format", "Header", "Channels", "Interleaved", "Count"},
                                            std::move(v));
                }),
       "### layout must have the field Axis.", "", 1},
      {"layout_format_a_number",
       replaced(file_spectra, 3,
                [] {
                  std::vector<Array> v;
                  for (double x : {1.0, 10.0, 3.0, 1.0, -1.0, -1.0}) v.push_back(mexhost::scalar(x));
                  return mexhost::structure(
                      {"Format", "Header", "Channels", "Interleaved", "Axis", "Count"}, std::move(v));
                }),
       "### layout.Format must be a text.", "", 1},
      {"layout_header_broken", replaced(file_pair, 3, layout([](Layout *l) { l->header = 0.5; })),
       "### layout.Header must be a whole number from 0 to below 2^53.", "", 1},
      {"layout_too_many_channels", replaced(file_spectra, 3, layout([](Layout *l) { l->channels = 1025; })),
       "### layout.Channels must be a whole number from 0 to 1024.", "", 1},
      {"layout_interleaved_two", replaced(file_spectra, 3, layout([](Layout *l) { l->interleaved = 2; })),
       "### layout.Interleaved must be 0 or 1.", "", 1},
      {"layout_axis_two", replaced(file_pair, 3, layout([](Layout *l) { l->axis = 2; })),
       "### layout.Axis must be -1, 0 or 1.", "", 1},
      {"layout_count_zero", replaced(file_spectra, 3, layout([](Layout *l) { l->count = 0; })),
       "### layout.Count must be -1 or a whole number from 1 to below 2^53.", "", 1},
      {"file_spectra_block_negative", replaced(file_spectra, 4, num(-2)),
       "### block must be a whole number from 0 to below 2^53.", "", 1},
      {"file_spectra_without_verbose",
       [] { return file_spectra_args(interleaved_file(), kInterleaved, spectrum_options()); },
       "### options must have the field Verbose.", "", 1},
      {"file_spectra_verbose_half",
       [] { return file_spectra_args(interleaved_file(), kInterleaved, channel_options(0.5)); },
       "### options.Verbose must be 0 or 1.", "", 1},
      {"pair_three_channels", replaced(file_pair, 4, [] { return mexhost::row({1, 2, 3}); }),
       "### the pair must be two channel numbers.", "", 1},
      {"pair_channel_zero", replaced(file_pair, 4, [] { return mexhost::row({0, 1}); }),
       "### the pair must be two channel numbers, whole numbers from 1 to 1024.", "", 1},
      {"pair_int8", replaced(file_pair, 4, [] { return mexhost::numeric(mxINT8_CLASS, 1, 2); }),
       "### the pair must be a double, not int8.", "", 1},
      {"pair_beyond_the_file", [] { return file_pair_args({1, 4}); },
       "dunvel_lpsd_transfer: 'Pair' names channel 4, but the file holds 3 channels", kBad, 1},
      {"pair_beyond_a_file_of_one_channel",
       [] {
         // The pair is valid in itself, but the path and layout are then exchanged for the float64
         // file of a single channel. The refusal can therefore come only after the file's channels
         // are known, and it says "1 channel" in the singular.
         Args a = file_pair_args({1, 2}, channel_options(), "dunvel_lpsd_csd");
         a[2] = mexhost::str(series_file());
         Layout l;
         l.format = "float64";
         l.header = 0;
         l.channels = 1;
         a[3] = layout_struct(l);
         return a;
       },
       "dunvel_lpsd_csd: 'Pair' names channel 2, but the file holds 1 channel", kBad, 1},
      // Files that are not what the layout says: the reader's message, naming
      // the file and the byte.
      {"channels_file_missing", file_at(missing_channels, kInterleaved),
       "### lpsd_file_open: cannot open '" + missing_channels + "': No such file or directory", kBad, 1},
      {"channels_file_of_a_header_only", file_at(header_only, kInterleaved),
       "### lpsd_file_open: '" + header_only +
           "' holds no samples: the file ends at byte 10, where its first sample would start",
       kBad, 1},
      {"channels_file_cut_inside_a_frame", file_at(cut_frame, kInterleaved),
       "### lpsd_file_open: '" + cut_frame +
           "' ends at byte 26, inside frame 2 of 3 samples (a truncated file, or the wrong format, "
           "header or channels)",
       kBad, 1},
      {"channels_file_without_npy_header", file_at(not_npy, kNpyRows),
       "### lpsd_file_open: '" + not_npy + "' is not a .npy file (no NumPy header at byte 0)", kBad, 1},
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

// Not derived from Analysis, so no fixture sets or clears the quiet switch here, and the test
// unsets it itself.
class Refused : public ::testing::TestWithParam<Refusal> {};
INSTANTIATE_TEST_SUITE_P(Analysis, Refused, ::testing::ValuesIn(refusals()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(Refused, WithItsMessageAndNothingLeft) {
  // With printing allowed, an empty console below shows that a refused call stops before it prints
  // anything.
  unsetenv("DUNVEL_QUIET");
  const Refusal &row = GetParam();
  const Args args = row.args();
  Args before;
  // Copies taken before the call, to show afterwards that a refusal leaves the caller's arrays as
  // they were.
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
  // 2^19 samples and 400 desired frequencies make the analysis long enough to ask the host about
  // an interrupt at least once, which the second call below confirms.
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

  // The same arguments once more without the interrupt: the stopped call must leave nothing behind
  // in the loaded plug-in that would hinder the next one.
  const CallResult ok = call(args);
  ASSERT_FALSE(ok.failed) << ok.error;
  EXPECT_GE(ok.interrupt_queries, 1);
}

// Each host allocation of a successful call of every form, in turn, fails:
// the command ends as out of memory in the caller's words, with the blocks
// it had taken released.
TEST_F(Analysis, EachHostAllocationFailsCleanly) {
  // The name must be the caller that the maker puts into its arguments, as the expected message is
  // composed from it.
  const std::vector<std::pair<std::string, std::function<Args()>>> calls = {
      {"dunvel_lpsd", [] { return spectra_args(3); }},
      {"dunvel_lpsd_csd", [] { return pair_args(); }},
      {"dunvel_lpsd", [] { return file_args(); }},
      {"dunvel_lpsd_plan", [] { return plan_args(4096); }},
      {"dunvel_lpsd", [] { return file_spectra_args(); }},
      {"dunvel_lpsd_transfer", [] { return file_pair_args(); }}};
  for (const auto &c : calls) {
    const Args args = c.second();
    // A run without failures counts the allocations, which sets the range of the loop. This relies
    // on the call making the same allocations each time it gets the same arguments.
    const CallResult ok = call(args);
    ASSERT_FALSE(ok.failed) << ok.error;
    // Keeps the loop from passing with little or nothing to do, should the host's count stay near
    // zero.
    ASSERT_GT(ok.calloc_calls, 5);
    for (int k = 1; k <= ok.calloc_calls; ++k) {
      Injection inject;
      inject.fail_calloc_at = k;
      const CallResult r = call(args, inject);
      ASSERT_TRUE(r.failed) << c.first << ", allocation " << k;
      EXPECT_EQ(c.first + ": out of memory", r.error) << "allocation " << k;
      EXPECT_EQ("dunvel:lpsd:outOfMemory", r.error_id);
      // The count stops at the failed allocation: the command makes no further one while it cleans
      // up and reports the error.
      EXPECT_EQ(k, r.calloc_calls) << "the call went on after allocation " << k;
      EXPECT_TRUE(r.outputs.empty());
      EXPECT_EQ(0, r.reclaimed_blocks) << "allocation " << k;
      EXPECT_EQ(0, r.reclaimed_arrays) << "allocation " << k;
      EXPECT_TRUE(r.host_faults.empty());
    }
  }
}

}  // namespace
