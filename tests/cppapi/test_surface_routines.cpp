// test_surface_routines.cpp: the routines for surfaces that carry out the
// steps themselves. A plan of one's own against a DFT written out here and
// against spectrum() over consecutive segments; the same plan read in
// blocks; a chunk's trend sums; the window figures and the refusals, in
// plain words; a filter's stability and state.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"

namespace {

// The fixed seed and the draws in order of index make a shorter series the beginning of a longer
// one with the same offset and slope.
std::vector<double> noise(size_t n, double offset, double slope) {
  std::mt19937_64 gen(77);
  std::normal_distribution<double> normal;
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = normal(gen) + offset + slope * static_cast<double>(i);
  return x;
}

// The squared bin m of the consecutive segments of L samples, windowed,
// averaged: A = 2 S / K, written out in long double.
double written_out_pxx(const std::vector<double> &x, double fs, double m, int32_t L,
                       const dunvel::window &w) {
  // The division drops an incomplete last segment: 5000 samples give 15 segments of 333 and leave
  // 5 samples unused.
  const size_t K = x.size() / static_cast<size_t>(L);
  long double S = 0;
  for (size_t k = 0; k < K; ++k) {
    std::complex<long double> bin = 0;
    for (int32_t i = 0; i < L; ++i) {
      // m need not be a whole number, so the sum is taken directly at one frequency, m * fs / L.
      // For m = 7.25, L = 333 and fs = 2 that is about 0.0435. Pi is written out because M_PI has
      // only the precision of a double.
      const long double phase = -2.0L * 3.14159265358979323846264338327950288L * m * i / L;
      bin += static_cast<long double>(x[k * L + i]) * w.samples()[i] *
             std::complex<long double>(std::cos(phase), std::sin(phase));
    }
    // Only the squared magnitude is added up, so it does not matter that the phase starts again at
    // zero in each segment.
    S += std::norm(bin);
  }
  // The factor 2 makes the density one-sided; dividing by fs and the sum of the squared window
  // samples turns the mean squared bin into a density.
  return static_cast<double>(2 * S / K / fs / w.ws2());
}

TEST(LpsdCore, AgainstTheDftWrittenOut) {
  const std::vector<double> x = noise(5000, 0.0, 0.0);
  // m[j] and L[j] belong together. The lengths are handed over as doubles although they count
  // samples.
  const std::vector<double> m = {3.0, 7.25, 12.5}, L = {100, 333, 1024};
  const dunvel::core_result r =
      dunvel::lpsd_core(x.data(), 5000, 2.0, m.data(), L.data(), 3, "Hanning", 0);
  for (size_t j = 0; j < m.size(); ++j) {
    const dunvel::window w("Hanning", static_cast<int32_t>(L[j]));
    EXPECT_NEAR(r.Pxx[j], written_out_pxx(x, 2.0, m[j], static_cast<int32_t>(L[j]), w),
                1e-11 * r.Pxx[j]);
    // The 2.0 is the sampling frequency: the bandwidth is fs times the sum of squares over the
    // square of the sum.
    EXPECT_DOUBLE_EQ(r.enbw[j], 2.0 * w.ws2() / (w.ws() * w.ws()));
    EXPECT_DOUBLE_EQ(r.P[j], r.Pxx[j] * r.enbw[j]);
  }
}

TEST(LpsdCore, IsTheSpectrumInConsecutiveSegmentsAndTheSameReadInBlocks) {
  const std::vector<double> x = noise(20000, 0.0, 0.0);
  dunvel::spectrum_options o;
  o.jdes = 60;
  // Without overlap and without detrending, spectrum() does the same steps as lpsd_core, which is
  // what allows the exact comparison below.
  o.overlap = 0;
  o.detrend = "none";
  const dunvel::spectrum_result s = dunvel::spectrum(x, 5.0, o);
  // Frequencies and lengths come from the spectrum's own plan, and the window level of 150 has to
  // equal the default that spectrum() used.
  const dunvel::core_result core = dunvel::lpsd_core(
      x.data(), 20000, 5.0, s.m.data(), s.L.data(), static_cast<int64_t>(s.f.size()), "Kaiser",
      150);
  EXPECT_EQ(core.Pxx, s.Pxx);
  EXPECT_EQ(core.P, s.P);
  EXPECT_EQ(core.enbw, s.enbw);
  dunvel::series_source source;
  source.length = 20000;
  // Copies count samples starting at index first of the series. x is captured by reference and
  // must outlive the source.
  source.read = [&x](int64_t first, int64_t count, double *out) {
    std::copy(x.begin() + first, x.begin() + first + count, out);
  };
  dunvel::block_options blocks;
  // 20000 is no multiple of 3001: six full blocks leave 1994 samples, so the read in blocks has to
  // cope with an uneven end.
  blocks.block_size = 3001;
  const dunvel::core_result read = dunvel::lpsd_core(source, 5.0, s.m.data(), s.L.data(),
                                                     static_cast<int64_t>(s.f.size()), "Kaiser",
                                                     150, blocks);
  EXPECT_EQ(read.enbw, core.enbw);
  // Reading in blocks may round differently, so the densities get a relative tolerance, while the
  // bandwidths, which depend on the window alone, must be equal.
  for (size_t j = 0; j < s.f.size(); ++j) EXPECT_NEAR(read.Pxx[j], core.Pxx[j], 1e-13 * core.Pxx[j]);
}

// A chunk's trend sums are those of the whole series cut anywhere; a
// sample that is not finite is refused, in a chunk's sums and in its state,
// named by its index in the series.
TEST(Chunks, TrendSumsAddUpAndANonFiniteSampleIsNamed) {
  std::vector<double> x(100);
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.3 * i) + 0.01 * i;
  const dunvel::trend_sums whole = dunvel::chunk_trend_sums(x.data(), 0, 100, 100, 0.5, true);
  const dunvel::trend_sums head = dunvel::chunk_trend_sums(x.data(), 0, 37, 100, 0.5, true);
  // The pointer is to the chunk's first sample, and the 37 after it tells where that sample stands
  // in the series. The remaining arguments must be the same for both parts and the whole, or the
  // sums would not add up.
  const dunvel::trend_sums tail = dunvel::chunk_trend_sums(x.data() + 37, 37, 63, 100, 0.5, true);
  EXPECT_NEAR(head.sum + tail.sum, whole.sum, 1e-12);
  EXPECT_NEAR(head.tx + tail.tx, whole.tx, 1e-10);
  EXPECT_NEAR(head.tt + tail.tt, whole.tt, 1e-9);
  x[37] = NAN;
  EXPECT_THROW(dunvel::chunk_trend_sums(x.data(), 0, 100, 100, 0, false), dunvel::error);
  dunvel::chunk_request r;
  r.nx = 100;
  r.options.jdes = 10;
  r.options.detrend = "segment-mean";
  try {
    // The chunk starts at sample 30, so the NaN is its element 7; the message must name 30 + 7 =
    // 37.
    dunvel::chunk_state(r, x.data() + 30, 30, 70);
    FAIL() << "a NaN was taken";
  } catch (const dunvel::error &e) {
    EXPECT_STREQ(e.what(), "dunvel: x must hold finite numbers only: sample 37 is NaN");
  }
}

TEST(Windows, CatalogueNamesAndRefusalsInPlainWords) {
  EXPECT_EQ(dunvel::catalogue_name("hann"), "Hanning");
  EXPECT_EQ(dunvel::catalogue_name("HFT95"), "HFT95");
  EXPECT_EQ(dunvel::catalogue_name("Hann-ish"), "");
  // The length 8 keeps the NUL as part of the name. A comparison that stopped at the NUL would
  // find "Hanning" and accept it.
  EXPECT_EQ(dunvel::catalogue_name(std::string("Hanning\0", 8)), "");
  // An empty text means the window is accepted. Both ends, 25 and 250, belong to the range.
  EXPECT_EQ(dunvel::window_refusal("Kaiser", 25), "");
  EXPECT_EQ(dunvel::window_refusal("kaiser", 250), "");
  EXPECT_EQ(dunvel::window_refusal("Kaiser", 24.9),
            "psll of a Kaiser window must lie from 25 to 250 dB, not 24.9");
  // Unlike the Kaiser range, this limit is excluded: 248 passes and 248.4 itself does not.
  EXPECT_EQ(dunvel::window_refusal("Flattop", 248), "");
  EXPECT_EQ(dunvel::window_refusal("Flattop", 248.4),
            "psll of a Flattop window must lie below 248.4 dB (the catalogue's flat-top window "
            "with the lowest side lobes), not 248.4");
  EXPECT_EQ(dunvel::window_refusal("nope", 0),
            "unknown window 'nope'; use Kaiser, Flattop or a catalogue name");
  const std::vector<double> x(100, 1.0), m = {2.0}, L = {50};
  try {
    dunvel::lpsd_core(x.data(), 100, 1.0, m.data(), L.data(), 1, "Kaiser", 20);
    FAIL() << "a level of 20 dB was taken";
  } catch (const dunvel::error &e) {
    // The text is that of window_refusal for the same level, without the "dunvel: " in front that
    // the refusal of a NaN sample carries.
    EXPECT_STREQ(e.what(), "psll of a Kaiser window must lie from 25 to 250 dB, not 20");
  }
  // One sample more than the series has, so not even a single segment fits.
  const std::vector<double> too_long = {101};
  EXPECT_THROW(dunvel::lpsd_core(x.data(), 100, 1.0, m.data(), too_long.data(), 1, "Hanning", 0),
               dunvel::error);
}

TEST(Filters, StabilityAndAStateSetAsItWasRead) {
  // Here a is the numerator and b the denominator, the reverse of the usual naming. The poles of
  // stable_b are a complex pair of magnitude sqrt(0.81) = 0.9, inside the unit circle.
  const std::vector<double> a = {0.02, 0.04, 0.02}, stable_b = {1.0, -1.71, 0.81};
  EXPECT_TRUE(dunvel::iir_stable(dunvel::iir_filter(a, stable_b)));
  // The poles are about 1.85 and 0.65; the first lies outside the unit circle.
  EXPECT_FALSE(dunvel::iir_stable(dunvel::iir_filter(a, {1.0, -2.5, 1.2})));
  const std::vector<double> x = noise(400, 0.0, 0.0);
  dunvel::iir_filter whole(a, stable_b), resumed(a, stable_b);
  const std::vector<double> first(x.begin(), x.begin() + 150), rest(x.begin() + 150, x.end());
  whole.process(first);
  // Both filters have the same coefficients, so the last inputs and outputs are all that resumed
  // needs to continue at sample 150 as whole does, bit for bit.
  dunvel::iir_set_state(&resumed, whole.histin(), whole.histout());
  EXPECT_EQ(resumed.process(rest), whole.process(rest));
  // One past input against two past outputs: histories that do not fit the filter are refused.
  EXPECT_THROW(dunvel::iir_set_state(&resumed, {1.0}, {1.0, 2.0}), dunvel::error);
}

}  // namespace
