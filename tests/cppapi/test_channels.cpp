// dunvel::spectra: several channels in one call give bit for bit what
// dunvel_lpsd gives in Octave for the N-by-C matrix (run in octave-cli when
// the build found Octave); each channel is its spectrum alone and each pair
// its cross_spectra, in the documented matrix layout; one channel is
// dunvel::spectrum; refusals carry their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "double_bits.h"
#include "dunvel/dunvel.hpp"
#include "gaussian_noise.h"
#include "octave_case.h"
#include "temp_folder.h"

namespace {

// Three related channels with offsets and a trend, so that the detrend
// modes and the cross terms all matter: x, x through a one-pole filter plus
// noise, and a mix of both with a slow line.
std::vector<std::vector<double>> three_channels(size_t n, unsigned seed) {
  // The second seed keeps e apart from x. Adding x itself in place of e would leave y a pure
  // filtering of x, and the coherence between the two would have little to show.
  const std::vector<double> x = gaussian_noise(n, seed), e = gaussian_noise(n, seed + 1);
  std::vector<double> y(n), z(n);
  double previous = 0;
  for (size_t i = 0; i < n; ++i) {
    // The filter starts from rest and settles to a gain of 0.4 / (1 - 0.55), about 0.89, for slow
    // changes.
    previous = 0.4 * x[i] + 0.55 * previous;
    y[i] = previous + 0.3 * e[i] - 2.0;
    // y[i] must be set first, since z mixes it in. Its offset of -2.0 arrives here as +0.4, so z
    // starts near 5.4, and over 1 << 15 samples the line lifts it by about 32.8.
    z[i] = 0.7 * x[i] - 0.2 * y[i] + 1e-3 * static_cast<double>(i) + 5.0;
  }
  return {x, y, z};
}

// The channels one after the other: the column-major N-by-C array.
std::vector<double> column_major(const std::vector<std::vector<double>> &channels) {
  std::vector<double> out;
  // Sample i of channel c lands at c * n + i, which holds as an N-by-C array as long as the
  // channels are equally long.
  for (const std::vector<double> &c : channels) out.insert(out.end(), c.begin(), c.end());
  return out;
}

// Every field of two spectra, bit for bit.
void expect_same_spectrum(const dunvel::spectrum_result &a, const dunvel::spectrum_result &b,
                          const std::string &label) {
  using R = dunvel::spectrum_result;
  // Pointers to members let one loop walk the vector fields. They go through same_bits because ==
  // on doubles takes 0.0 and -0.0 as equal and a NaN as different from itself.
  for (std::vector<double> R::*field : {&R::Pxx, &R::f, &R::P, &R::enbw, &R::r, &R::L, &R::m,
                                        &R::K, &R::shift, &R::dof, &R::lower, &R::upper})
    EXPECT_TRUE(same_bits(a.*field, b.*field)) << label;
  // The remaining fields are compared by value, so a NaN in one of these numbers would fail even
  // if both results held it.
  EXPECT_EQ(a.overlap, b.overlap) << label;
  EXPECT_EQ(a.confidence, b.confidence) << label;
  EXPECT_EQ(a.fmin, b.fmin) << label;
  EXPECT_EQ(a.fmax, b.fmax) << label;
  EXPECT_EQ(a.halfwidth, b.halfwidth) << label;
  EXPECT_EQ(a.window, b.window) << label;
  EXPECT_EQ(a.detrend, b.detrend) << label;
  EXPECT_EQ(a.warnings, b.warnings) << label;
}

// Fields not among the arguments keep the defaults of spectrum_options. A negative overlap, as the
// -1 passed by several callers, asks for the window's recommended one.
dunvel::spectrum_options options(const char *window, double psll, double jdes, double overlap,
                                 const char *detrend, double confidence) {
  dunvel::spectrum_options o;
  o.window = window;
  o.psll = psll;
  o.jdes = jdes;
  o.overlap = overlap;
  o.detrend = detrend;
  o.confidence = confidence;
  return o;
}

// ---- The same spectra in Octave -----------------------------------------------------

const OctaveCase kOctaveCases[] = {
    {"defaults", 1 << 15, 10, "", dunvel::spectrum_options()},
    {"hanning_linear_no_overlap", 30011, 2,
     "'Window', 'Hanning', 'Jdes', 200, 'Overlap', 0, 'Detrend', 'linear', 'Confidence', 0.9",
     options("Hanning", 150, 200, 0, "linear", 0.9)},
    {"kaiser_100_segment_linear", 20000, 1,
     "'PSLL', 100, 'Jdes', 300, 'Overlap', 0.25, 'Detrend', 'segment-linear'",
     options("Kaiser", 100, 300, 0.25, "segment-linear", 0.68)},
    {"flattop_none", 40000, 3.5, "'Window', 'Flattop', 'PSLL', 90, 'Jdes', 150, 'Detrend', 'none'",
     options("Flattop", 90, 150, -1, "none", 0.68)},
};

// A row states its options twice, as Octave text and as C++ fields, and both must change together.
// Where the text leaves an option out, the row relies on Octave's default: the Kaiser row names
// neither window nor confidence there but passes "Kaiser" and 0.68 here.
class SpectraSameAsOctave : public ::testing::TestWithParam<OctaveCase> {};
// The label becomes part of the test's name, so it must be unique in the table and hold letters,
// digits and underscores only, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Spectra, SpectraSameAsOctave, ::testing::ValuesIn(kOctaveCases),
                         [](const auto &info) { return std::string(info.param.label); });

#if defined(CPPAPI_OCTAVE_CLI)
TEST_P(SpectraSameAsOctave, BitForBit) {
  const OctaveCase &c = GetParam();
  const std::vector<double> x = column_major(three_channels(c.n, 21));
  TempFolder folder("dunvel-spectra");
  // With an empty path the names built below would point to the root of the file system, such as
  // /Pxx.
  ASSERT_FALSE(folder.path().empty());
  const std::string input = folder.file("x");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before Octave opens it. Raw doubles carry the bits over without a detour through decimal
  // text.
  std::ofstream(input, std::ios::binary)
      .write(reinterpret_cast<const char *>(x.data()),
             static_cast<std::streamsize>(x.size() * sizeof(double)));
  // Octave's nf-by-C-by-C matrices with the channel dimensions swapped are,
  // column-major, the C-by-C-by-nf row-major layout of spectra_result.
  const char *names[] = {"Pxx", "P", "lower", "upper", "f", "enbw", "r", "L", "m", "K",
                         "shift", "dof", "overlap", "Pxy_re", "Pxy_im", "coherence"};
  // The order must follow names, because the script writes values{k} to the file names{k}. After
  // the permute, entry (a, b) at frequency j lies at (a * 3 + b) * nf + j, so the pair (0, 1)
  // starts at nf.
  const char *values =
      "{Pxx, info.P, info.lower, info.upper, f, info.enbw, info.r, info.L, info.m, info.K, "
      "info.shift, info.dof, info.overlap, real(permute(info.Pxy, [1 3 2])), "
      "imag(permute(info.Pxy, [1 3 2])), permute(info.coherence, [1 3 2])}";
  std::ostringstream script;
  // The [] in reshape lets Octave work out the number of rows from the 3 * n values read. The
  // comma after the rate is written only when options follow it. The rate is printed with the
  // stream's six significant digits, which hold 10, 2, 1 and 3.5 exactly; one with more digits
  // would reach Octave rounded.
  script << "addpath('" << CPPAPI_OCTAVE_PLUGINS << "'); addpath('" << CPPAPI_OCTAVE_CODE << "');\n"
         << "fid = fopen('" << input << "', 'r'); x = reshape(fread(fid, Inf, 'double'), [], 3); fclose(fid);\n"
         << "[Pxx, f, info] = dunvel_lpsd(x, " << c.fs << (c.octave_options[0] ? ", " : "")
         << c.octave_options << ");\n"
         << "names = {";
  for (const char *name : names) script << "'" << name << "', ";
  script << "};\nvalues = " << values << ";\n"
         << "for k = 1:numel(names)\n"
         << "  fid = fopen(['" << folder.path() << "/' names{k}], 'w'); fwrite(fid, values{k}, 'double'); fclose(fid);\n"
         << "end\n";
  std::ofstream(folder.file("run.m")) << script.str();
  for (const char *name : names) folder.file(name);
  const std::string command = std::string(CPPAPI_OCTAVE_CLI) +
                              " --no-gui --norc --no-history --quiet " + folder.path() +
                              "/run.m 2>&1";
  // A script that stops with an error gives a nonzero status, and the test ends here before it
  // looks for results that were not written. Because of 2>&1, Octave's error text joins its normal
  // output.
  ASSERT_EQ(0, std::system(command.c_str())) << command;

  const dunvel::spectra_result s = dunvel::spectra(x.data(), static_cast<int64_t>(c.n), 3, c.fs, c.options);
  ASSERT_EQ(3u, s.channels.size());
  const dunvel::spectrum_result &first = s.channels[0];
  // Two empty vectors would agree, so the comparison first makes sure that there is a real
  // frequency grid.
  ASSERT_GT(first.f.size(), 10u);
  auto expect_octave = [&](const char *name, const std::vector<double> &ours) {
    EXPECT_TRUE(same_bits(read_doubles(folder.path() + "/" + name), ours)) << name;
  };
  // Per channel: the channels' columns one after the other.
  using R = dunvel::spectrum_result;
  const std::pair<const char *, std::vector<double> R::*> per_channel[] = {
      {"Pxx", &R::Pxx}, {"P", &R::P}, {"lower", &R::lower}, {"upper", &R::upper}};
  for (const auto &[name, field] : per_channel) {
    std::vector<double> ours;
    // Appending the channels in order rebuilds the nf-by-3 matrix as fwrite stored it, column by
    // column.
    for (const R &channel : s.channels) ours.insert(ours.end(), (channel.*field).begin(), (channel.*field).end());
    expect_octave(name, ours);
  }
  // Octave returns these once for all channels, so they are held against channel 0 alone.
  const std::pair<const char *, std::vector<double> R::*> shared[] = {
      {"f", &R::f}, {"enbw", &R::enbw}, {"r", &R::r}, {"L", &R::L},
      {"m", &R::m}, {"K", &R::K}, {"shift", &R::shift}, {"dof", &R::dof}};
  for (const auto &[name, field] : shared) expect_octave(name, first.*field);
  // The single number is wrapped in a one-element vector to pass through the same file comparison.
  expect_octave("overlap", {first.overlap});
  std::vector<double> re, im;
  for (const std::complex<double> &v : s.Pxy) re.push_back(v.real()), im.push_back(v.imag());
  expect_octave("Pxy_re", re);
  expect_octave("Pxy_im", im);
  expect_octave("coherence", s.coherence);
}
#else
// The cases stay listed under the same names and are reported as skipped, not as passed.
TEST_P(SpectraSameAsOctave, BitForBit) { GTEST_SKIP() << "the build found no Octave"; }
#endif

// ---- Without Octave ------------------------------------------------------------------

// Each channel is what spectrum() gives it alone, and each pair what
// cross_spectra() gives it, at its place in the matrices.
TEST(Spectra, ChannelsAndPairsAsAlone) {
  const std::vector<std::vector<double>> x = three_channels(1 << 14, 5);
  for (const char *mode : {"mean", "segment-mean", "none"}) {
    const dunvel::spectrum_options o = options("Kaiser", 150, 80, -1, mode, 0.68);
    const dunvel::spectra_result s = dunvel::spectra(x, 10.0, o);
    ASSERT_EQ(3u, s.channels.size());
    const size_t nf = s.channels[0].f.size();
    // Three by three channel pairs with nf values each: 9 * nf in both matrices.
    ASSERT_EQ(9 * nf, s.Pxy.size());
    ASSERT_EQ(9 * nf, s.coherence.size());
    for (size_t a = 0; a < 3; ++a) {
      expect_same_spectrum(s.channels[a], dunvel::spectrum(x[a], 10.0, o),
                           std::string(mode) + " channel " + std::to_string(a));
      for (size_t j = 0; j < nf; ++j) {
        // The diagonal entry of channel 1 starts at (1 * 3 + 1) * nf = 4 * nf. It must be the
        // channel's own density with an imaginary part of zero, and its coherence exactly 1.
        EXPECT_EQ(s.Pxy[(a * 3 + a) * nf + j], std::complex<double>(s.channels[a].Pxx[j], 0.0));
        EXPECT_EQ(s.coherence[(a * 3 + a) * nf + j], 1.0);
      }
      // Starting at a + 1 visits the pairs 01, 02 and 12 once; the mirrored entries are checked in
      // the same pass.
      for (size_t b = a + 1; b < 3; ++b) {
        const dunvel::cross_result pair = dunvel::cross_spectra(x[a], x[b], 10.0, o);
        for (size_t j = 0; j < nf; ++j) {
          EXPECT_EQ(s.Pxy[(a * 3 + b) * nf + j], pair.Pxy[j]) << mode << " " << a << b << " " << j;
          // Swapping the two channels conjugates the cross spectrum, while the coherence below is
          // the same either way round.
          EXPECT_EQ(s.Pxy[(b * 3 + a) * nf + j], std::conj(pair.Pxy[j]));
          EXPECT_EQ(s.coherence[(a * 3 + b) * nf + j], pair.coherence[j]);
          EXPECT_EQ(s.coherence[(b * 3 + a) * nf + j], pair.coherence[j]);
        }
      }
    }
  }
}

// One channel is spectrum()'s result; the pointer and the vector overloads
// agree, whatever the number of threads.
TEST(Spectra, OneChannelIsTheSpectrum) {
  const std::vector<std::vector<double>> x = three_channels(20011, 9);
  for (const char *mode : {"linear", "segment-linear", "none"}) {
    dunvel::spectrum_options o = options("HFT95", 0, 120, 0.4, mode, 0.95);
    // The braces make a list of one channel. Channel 2 carries the slow line, so the linear modes
    // have a trend to remove.
    const dunvel::spectra_result one = dunvel::spectra({x[2]}, 4.0, o);
    ASSERT_EQ(1u, one.channels.size());
    expect_same_spectrum(one.channels[0], dunvel::spectrum(x[2], 4.0, o), mode);
    const size_t nf = one.channels[0].f.size();
    ASSERT_EQ(nf, one.Pxy.size());
    for (size_t j = 0; j < nf; ++j) EXPECT_EQ(one.Pxy[j].real(), one.channels[0].Pxx[j]);
    const std::vector<double> stored = column_major(x);
    // The thread count changes only for the second call, so agreement also shows that the result
    // does not depend on it.
    o.threads = 3;
    const dunvel::spectra_result all = dunvel::spectra(stored.data(), 20011, 3, 4.0, o);
    expect_same_spectrum(all.channels[2], one.channels[0], std::string(mode) + " of three");
  }
}

TEST(Spectra, Refusals) {
  const std::vector<double> x = gaussian_noise(1000, 1);
  // Returns the text of the refusal, or a marker that matches no expected message when the call
  // goes through. An exception of another type leaves the lambda and fails the test.
  auto message = [](const std::vector<std::vector<double>> &channels) {
    try {
      dunvel::spectra(channels, 10.0);
    } catch (const dunvel::error &e) {
      return std::string(e.what());
    }
    return std::string("(nothing thrown)");
  };
  // An empty list has no channels, while {{}, {}} below has two channels without samples; the two
  // cases are worded differently.
  EXPECT_EQ("dunvel: x must hold at least one channel", message({}));
  EXPECT_EQ("dunvel: x must hold at least one sample", message({{}, {}}));
  // The message counts channels from 1, so the short vector at index 2 is named channel 3.
  EXPECT_EQ("dunvel: every channel must have the same number of samples (channel 1 has 1000, "
            "channel 3 has 999)",
            message({x, x, std::vector<double>(999, 1.0)}));
  std::vector<double> broken = x;
  broken[700] = INFINITY;
  EXPECT_EQ("dunvel: x must hold finite numbers only", message({x, broken}));
  EXPECT_EQ("dunvel: x has 1025 channels: at most 1024 are taken",
            message(std::vector<std::vector<double>>(1025, std::vector<double>(4, 1.0))));
  try {
    dunvel::spectra(x.data(), 1000, 0, 10.0);
    // ADD_FAILURE records the failure and goes on, so the refusals further down are still tested.
    ADD_FAILURE() << "no channels taken";
  } catch (const dunvel::error &e) {
    EXPECT_STREQ("dunvel: x must hold at least one channel", e.what());
  }
  try {
    // A null pointer is refused like an empty series even though the call claims 1000 samples.
    dunvel::spectra(nullptr, 1000, 2, 10.0);
    ADD_FAILURE() << "a null series taken";
  } catch (const dunvel::error &e) {
    EXPECT_STREQ("dunvel: x must hold at least one sample", e.what());
  }
  // The options are checked as spectrum() checks them.
  dunvel::spectrum_options o;
  o.detrend = "cubic";
  try {
    dunvel::spectra({x, x}, 10.0, o);
    ADD_FAILURE() << "an unknown detrend mode taken";
  } catch (const dunvel::error &e) {
    EXPECT_EQ("dunvel: detrend must be 'none', 'mean', 'linear', 'segment-mean' or "
              "'segment-linear'",
              std::string(e.what()));
  }
}

}  // namespace
