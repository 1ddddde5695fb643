// test_surface_routines.cpp: the routines for surfaces that carry out the
// steps themselves. A plan of one's own against a DFT written out here and
// against spectrum() over consecutive segments; the same plan read in
// blocks; chunks, with the whole series' mean or line removed, merged in
// every split against the series in memory; the window figures and the
// refusals, in plain words; a filter's stability and state.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"

namespace {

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
  const size_t K = x.size() / static_cast<size_t>(L);
  long double S = 0;
  for (size_t k = 0; k < K; ++k) {
    std::complex<long double> bin = 0;
    for (int32_t i = 0; i < L; ++i) {
      const long double phase = -2.0L * 3.14159265358979323846264338327950288L * m * i / L;
      bin += static_cast<long double>(x[k * L + i]) * w.samples()[i] *
             std::complex<long double>(std::cos(phase), std::sin(phase));
    }
    S += std::norm(bin);
  }
  return static_cast<double>(2 * S / K / fs / w.ws2());
}

TEST(LpsdCore, AgainstTheDftWrittenOut) {
  const std::vector<double> x = noise(5000, 0.0, 0.0);
  const std::vector<double> m = {3.0, 7.25, 12.5}, L = {100, 333, 1024};
  const dunvel::core_result r =
      dunvel::lpsd_core(x.data(), 5000, 2.0, m.data(), L.data(), 3, "Hanning", 0);
  for (size_t j = 0; j < m.size(); ++j) {
    const dunvel::window w("Hanning", static_cast<int32_t>(L[j]));
    EXPECT_NEAR(r.Pxx[j], written_out_pxx(x, 2.0, m[j], static_cast<int32_t>(L[j]), w),
                1e-11 * r.Pxx[j]);
    EXPECT_DOUBLE_EQ(r.enbw[j], 2.0 * w.ws2() / (w.ws() * w.ws()));
    EXPECT_DOUBLE_EQ(r.P[j], r.Pxx[j] * r.enbw[j]);
  }
}

TEST(LpsdCore, IsTheSpectrumInConsecutiveSegmentsAndTheSameReadInBlocks) {
  const std::vector<double> x = noise(20000, 0.0, 0.0);
  dunvel::spectrum_options o;
  o.jdes = 60;
  o.overlap = 0;
  o.detrend = "none";
  const dunvel::spectrum_result s = dunvel::spectrum(x, 5.0, o);
  const dunvel::core_result core = dunvel::lpsd_core(
      x.data(), 20000, 5.0, s.m.data(), s.L.data(), static_cast<int64_t>(s.f.size()), "Kaiser",
      150);
  EXPECT_EQ(core.Pxx, s.Pxx);
  EXPECT_EQ(core.P, s.P);
  EXPECT_EQ(core.enbw, s.enbw);
  dunvel::series_source source;
  source.length = 20000;
  source.read = [&x](int64_t first, int64_t count, double *out) {
    std::copy(x.begin() + first, x.begin() + first + count, out);
  };
  dunvel::block_options blocks;
  blocks.block_size = 3001;
  const dunvel::core_result read = dunvel::lpsd_core(source, 5.0, s.m.data(), s.L.data(),
                                                     static_cast<int64_t>(s.f.size()), "Kaiser",
                                                     150, blocks);
  EXPECT_EQ(read.enbw, core.enbw);
  for (size_t j = 0; j < s.f.size(); ++j) EXPECT_NEAR(read.Pxx[j], core.Pxx[j], 1e-13 * core.Pxx[j]);
}

// The chunks of x in pieces of the given size, merged left to right.
dunvel::chunk_part chunked(const std::vector<double> &x, const dunvel::spectrum_result &s,
                           const dunvel::series_trend &trend, int64_t piece) {
  const int64_t n = static_cast<int64_t>(x.size()), nf = static_cast<int64_t>(s.f.size());
  dunvel::chunk_part all;
  for (int64_t first = 0; first < n; first += piece) {
    const int64_t count = std::min(piece, n - first);
    dunvel::chunk_part part = dunvel::chunk_bins(x.data() + first, first, count, n, s.m.data(),
                                                 s.L.data(), nf, s.window, 150, trend);
    if (first == 0)
      all = part;
    else
      dunvel::chunk_merge(&all, part, n, s.L.data(), nf);
  }
  return all;
}

struct TrendCase {
  const char *name;
  const char *detrend;  // spectrum()'s word, of the whole series
  int64_t piece;
};

class Chunks : public ::testing::TestWithParam<TrendCase> {};

TEST_P(Chunks, MergedGiveTheSpectrumOfTheSeriesInMemory) {
  const TrendCase c = GetParam();
  const std::vector<double> x = noise(30011, 4.0, 1e-4);
  const int64_t n = static_cast<int64_t>(x.size());
  dunvel::spectrum_options o;
  o.jdes = 50;
  o.overlap = 0;
  o.detrend = c.detrend;
  const dunvel::spectrum_result s = dunvel::spectrum(x, 3.0, o);
  const int64_t nf = static_cast<int64_t>(s.f.size());

  dunvel::series_trend trend;
  trend.detrend = c.detrend;
  double total = 0;
  for (int64_t first = 0; first < n; first += c.piece)
    total += dunvel::chunk_trend_sums(x.data() + first, first, std::min(c.piece, n - first), n,
                                      0, false)
                 .sum;
  trend.mean = total / static_cast<double>(n);
  if (trend.detrend == "linear") {
    double tx = 0, tt = 0;
    for (int64_t first = 0; first < n; first += c.piece) {
      const dunvel::trend_sums part = dunvel::chunk_trend_sums(
          x.data() + first, first, std::min(c.piece, n - first), n, trend.mean, true);
      tx += part.tx;
      tt += part.tt;
    }
    trend.slope = tx / tt;
  }
  if (trend.detrend == "none") trend.mean = 0;
  const dunvel::chunk_part all = chunked(x, s, trend, c.piece);
  ASSERT_EQ(all.first, 0);
  ASSERT_EQ(all.count, n);
  for (const int64_t segment : all.edge_segment) EXPECT_EQ(segment, -1);
  std::vector<double> ws, ws2;
  dunvel::window_sums(s.L.data(), nf, s.window, 150, &ws, &ws2);
  const dunvel::core_result r = dunvel::results_from_sums(nf, all.whole.data(), s.K.data(),
                                                          ws.data(), ws2.data(), 3.0);
  EXPECT_EQ(r.enbw, s.enbw);
  for (int64_t j = 0; j < nf; ++j) EXPECT_NEAR(r.Pxx[j], s.Pxx[j], 1e-12 * s.Pxx[j]) << j;
  std::vector<double> lower, upper;
  dunvel::density_interval(r.Pxx.data(), s.dof.data(), nf, 0.68, &lower, &upper);
  for (int64_t j = 0; j < nf; ++j) EXPECT_NEAR(lower[j], s.lower[j], 1e-12 * s.lower[j]) << j;
}

INSTANTIATE_TEST_SUITE_P(
    Trends, Chunks,
    ::testing::Values(TrendCase{"none_pieces_shorter_than_segments", "none", 997},
                      TrendCase{"mean_pieces_of_many_segments", "mean", 12000},
                      TrendCase{"linear_one_piece", "linear", 30011},
                      TrendCase{"linear_odd_pieces", "linear", 4093}),
    [](const ::testing::TestParamInfo<TrendCase> &info) { return std::string(info.param.name); });

TEST(Chunks, ANonFiniteSampleIsNamedByItsIndexInTheSeries) {
  std::vector<double> x(100, 1.0);
  x[37] = NAN;
  const std::vector<double> m = {2.0}, L = {50};
  try {
    dunvel::chunk_bins(x.data() + 30, 30, 70, 100, m.data(), L.data(), 1, "Hanning", 0);
    FAIL() << "a NaN was taken";
  } catch (const dunvel::error &e) {
    EXPECT_STREQ(e.what(), "series must hold finite numbers only; sample 37 is nan");
  }
  EXPECT_THROW(dunvel::chunk_trend_sums(x.data(), 0, 100, 100, 0, false), dunvel::error);
}

TEST(Windows, CatalogueNamesAndRefusalsInPlainWords) {
  EXPECT_EQ(dunvel::catalogue_name("hann"), "Hanning");
  EXPECT_EQ(dunvel::catalogue_name("HFT95"), "HFT95");
  EXPECT_EQ(dunvel::catalogue_name("Hann-ish"), "");
  EXPECT_EQ(dunvel::catalogue_name(std::string("Hanning\0", 8)), "");
  EXPECT_EQ(dunvel::window_refusal("Kaiser", 25), "");
  EXPECT_EQ(dunvel::window_refusal("kaiser", 250), "");
  EXPECT_EQ(dunvel::window_refusal("Kaiser", 24.9),
            "psll of a Kaiser window must lie from 25 to 250 dB, not 24.9");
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
    EXPECT_STREQ(e.what(), "psll of a Kaiser window must lie from 25 to 250 dB, not 20");
  }
  const std::vector<double> too_long = {101};
  EXPECT_THROW(dunvel::lpsd_core(x.data(), 100, 1.0, m.data(), too_long.data(), 1, "Hanning", 0),
               dunvel::error);
}

TEST(Filters, StabilityAndAStateSetAsItWasRead) {
  const std::vector<double> a = {0.02, 0.04, 0.02}, stable_b = {1.0, -1.71, 0.81};
  EXPECT_TRUE(dunvel::iir_stable(dunvel::iir_filter(a, stable_b)));
  EXPECT_FALSE(dunvel::iir_stable(dunvel::iir_filter(a, {1.0, -2.5, 1.2})));
  const std::vector<double> x = noise(400, 0.0, 0.0);
  dunvel::iir_filter whole(a, stable_b), resumed(a, stable_b);
  const std::vector<double> first(x.begin(), x.begin() + 150), rest(x.begin() + 150, x.end());
  whole.process(first);
  dunvel::iir_set_state(&resumed, whole.histin(), whole.histout());
  EXPECT_EQ(resumed.process(rest), whole.process(rest));
  EXPECT_THROW(dunvel::iir_set_state(&resumed, {1.0}, {1.0, 2.0}), dunvel::error);
}

}  // namespace
