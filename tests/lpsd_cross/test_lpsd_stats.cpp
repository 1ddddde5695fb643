// Tests of the statistics of averaged spectra: chi-squared quantiles against
// values solved to 20 digits with mpmath, the degrees of freedom of
// overlapped averages against closed forms, the coverage of the density
// intervals over seeded white noise, and the transfer function measured
// through a known IIR filter against its exact response.
#include <gtest/gtest.h>
#include <math.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "lpsd_cross.h"
#include "lpsd_plan.h"
#include "lpsd_stats.h"

namespace {

// expected is the point below which the chi-squared distribution with nu degrees of freedom holds
// the probability p. The rows with nu = 2 can be checked by hand: for p = 0.975, -2 ln(0.025) =
// 7.3778.
struct QuantileCase {
  double p, nu, expected;
};

// Solved with mpmath.findroot of the regularized lower incomplete gamma
// function at 40 digits.
const QuantileCase kQuantiles[] = {
    {0.025, 2, 0.050635615968579753654},      {0.975, 2, 7.3777589082278708293},
    {0.16, 3.7, 1.2415691093575116403},       {0.84, 3.7, 6.1607936589232535937},
    {0.5, 1, 0.45493642311957275194},         {0.975, 1, 5.0238861873148874181},
    {1e-10, 0.5, 1.3499395786223462215e-40},  {0.999999, 7.25, 41.073824725342141929},
    {0.025, 199.5, 162.27705163642584286},    {0.975, 199.5, 240.50881949563692059},
    {0.005, 10000, 9639.4799821937408748},    {0.995, 10000, 10368.033052761462932},
    {0.3, 0.05, 1.393225679332504453e-21},
};

TEST(Chi2Quantile, MatchesHighPrecisionValues) {
  for (const QuantileCase &c : kQuantiles) {
    const double x = lpsd_chi2_quantile(c.p, c.nu);
    // The ratio makes the tolerance relative. Expected values run from about 1e-40 to 1e4, and an
    // absolute 1e-13 would accept almost anything for the tiny ones.
    EXPECT_NEAR(x / c.expected, 1.0, 1e-13) << "p = " << c.p << ", nu = " << c.nu;
  }
}

// The C library's lgamma writes the global signgam; spectra on several
// threads would write it at once. The quantiles must leave it alone.
TEST(Chi2Quantile, LeavesTheGlobalSignOfGammaAlone) {
  signgam = -7;
  for (const QuantileCase &c : kQuantiles) lpsd_chi2_quantile(c.p, c.nu);
  EXPECT_EQ(signgam, -7);
}

TEST(Chi2Quantile, RefusesArgumentsOutsideItsDomain) {
  // Each pair breaks one condition: p must lie strictly between 0 and 1, and nu must be finite and
  // above 0. The NaN rows catch range checks written so that a NaN slips through both comparisons.
  const double bad[][2] = {{0.0, 2.0}, {1.0, 2.0}, {-0.1, 2.0}, {0.5, 0.0},
                           {0.5, -1.0}, {NAN, 2.0}, {0.5, NAN}, {0.5, INFINITY}};
  for (const auto &b : bad) EXPECT_TRUE(std::isnan(lpsd_chi2_quantile(b[0], b[1])));
}

// The factor z satisfies P(|Z| <= z) = level, so it is the normal quantile at (1 + level) / 2: a
// level of 0.95 leaves 0.025 in each tail and gives 1.96. Both ends of the level's range, 0 and 1,
// give NaN.
TEST(CoverageFactor, IsTheTwoSidedNormalQuantile) {
  EXPECT_NEAR(lpsd_coverage_factor(0.95), 1.959963984540054, 1e-14);
  EXPECT_NEAR(lpsd_coverage_factor(0.6826894921370859), 1.0, 1e-13);
  EXPECT_NEAR(lpsd_coverage_factor(0.99), 2.5758293035489004, 1e-14);
  EXPECT_TRUE(std::isnan(lpsd_coverage_factor(1.0)));
  EXPECT_TRUE(std::isnan(lpsd_coverage_factor(0.0)));
}

// Dividing by L rather than L - 1 makes the window periodic, which the closed forms below rely on.
// For L = 4 the values are 0, 0.5, 1, 0.5, whose squares sum to 1.5 = 3L/8.
std::vector<double> periodic_hann(int64_t L) {
  std::vector<double> w(static_cast<size_t>(L));
  for (int64_t n = 0; n < L; ++n) w[n] = 0.5 * (1.0 - std::cos(2.0 * M_PI * n / L));
  return w;
}

TEST(OverlapDof, NoOverlapGivesTwiceTheSegments) {
  const std::vector<double> w = periodic_hann(64);
  // A shift equal to the window length leaves no shared samples, so the averages are independent
  // and add two degrees of freedom apiece: K = 17 gives 34.
  for (int64_t K : {1, 2, 17, 1000}) EXPECT_DOUBLE_EQ(lpsd_overlap_dof(w.data(), 64, 64, K), 2.0 * K);
}

TEST(OverlapDof, MatchesClosedFormsOfTheWindowsCorrelation) {
  // Rectangular at half overlap: the correlation of neighbours is 1/2, so
  // rho = 1/4; periodic Hann at half overlap: sum w[n] w[n+L/2] = L/16 and
  // sum w^2 = 3L/8, so rho = 1/36. Only neighbours overlap.
  const std::vector<double> rect(128, 1.0);
  const std::vector<double> hann = periodic_hann(128);
  for (double K : {2.0, 5.0, 40.0}) {
    const double k = K;
    // K segments have K - 1 neighbouring pairs, hence the weight 1 - 1/K on rho. For the
    // rectangular window and K = 2 this is 4 / (1 + 2 * 0.5 * 0.25) = 3.2, against 4 without
    // overlap.
    EXPECT_NEAR(lpsd_overlap_dof(rect.data(), 128, 64, static_cast<int64_t>(K)),
                2 * k / (1 + 2 * (1 - 1 / k) * 0.25), 1e-12);
    EXPECT_NEAR(lpsd_overlap_dof(hann.data(), 128, 64, static_cast<int64_t>(K)),
                2 * k / (1 + 2 * (1 - 1 / k) / 36.0), 1e-12);
  }
  // Rectangular at three-quarter overlap: lags of 1, 2, 3 shifts correlate
  // (3/4)^2, (1/2)^2, (1/4)^2.
  const double K = 10;
  // With K = 10 the terms are 0.50625 + 0.2 + 0.04375 = 0.75, so the ten segments are worth 20 /
  // 2.5 = 8 degrees of freedom. A lag of 4 shifts is the full 128 samples and adds nothing.
  const double sum = (1 - 1 / K) * 0.5625 + (1 - 2 / K) * 0.25 + (1 - 3 / K) * 0.0625;
  EXPECT_NEAR(lpsd_overlap_dof(rect.data(), 128, 32, 10), 2 * K / (1 + 2 * sum), 1e-12);
}

// One argument is bad in each call: no window, then a length, a shift and a segment count of zero.
// The answer is NaN rather than a number that could pass for a result.
TEST(OverlapDof, RefusesBadLayouts) {
  const std::vector<double> w(8, 1.0);
  EXPECT_TRUE(std::isnan(lpsd_overlap_dof(nullptr, 8, 4, 2)));
  EXPECT_TRUE(std::isnan(lpsd_overlap_dof(w.data(), 0, 4, 2)));
  EXPECT_TRUE(std::isnan(lpsd_overlap_dof(w.data(), 8, 0, 2)));
  EXPECT_TRUE(std::isnan(lpsd_overlap_dof(w.data(), 8, 4, 0)));
}

TEST(DensityInterval, IsTheScaledChi2Interval) {
  const double S[] = {2.0, 0.5}, dof[] = {10.0, 3.5};
  double lower[2], upper[2];
  ASSERT_EQ(lpsd_density_interval(S, dof, 2, 0.9, lower, upper), 0);
  for (int j = 0; j < 2; ++j) {
    // A level of 0.9 leaves 0.05 in each tail. The quantile divides, so the upper one (0.95) gives
    // the lower bound and the lower one (0.05) the upper bound.
    EXPECT_DOUBLE_EQ(lower[j], dof[j] * S[j] / lpsd_chi2_quantile(0.95, dof[j]));
    EXPECT_DOUBLE_EQ(upper[j], dof[j] * S[j] / lpsd_chi2_quantile(0.05, dof[j]));
  }
  // nu = 2: the quantiles are -2 ln(1 - p).
  ASSERT_EQ(lpsd_density_interval(S, dof, 1, 0.5, lower, upper), 0);
  EXPECT_NEAR(lower[0], 10.0 * 2.0 / lpsd_chi2_quantile(0.75, 10.0), 1e-15);
  const double two[] = {2.0};
  ASSERT_EQ(lpsd_density_interval(S, two, 1, 0.5, lower, upper), 0);
  // Here dof * S = 4, and a level of 0.5 uses the quantiles at 0.75 and 0.25. The interval runs
  // from 4 / 2.773 = 1.443 to 4 / 0.575 = 6.952, well off centre around S = 2.
  EXPECT_NEAR(lower[0], 4.0 / (-2.0 * std::log(0.25)), 1e-14);
  EXPECT_NEAR(upper[0], 4.0 / (-2.0 * std::log(0.75)), 1e-14);
  // The cast is needed because NAN is a float, and a braced list in a range-for must have a single
  // element type.
  for (double level : {0.0, 1.0, -0.5, 1.5, static_cast<double>(NAN)})
    EXPECT_EQ(lpsd_density_interval(S, dof, 2, level, lower, upper), -1) << level;
}

TEST(Transfer, RatioCoherenceAndUncertainties) {
  // Sxy = (3 + 4i), Sxx = 2, Syy = 25: g2 = 25/50 = 0.5, H = 1.5 + 2i, |H| = 2.5.
  const double Sxy[] = {3.0, 4.0}, Sxx[] = {2.0}, Syy[] = {25.0}, dof[] = {8.0};
  double g2 = 0, H[2], mag, phase, smag, sphase;
  lpsd_coherence(Sxy, Sxx, Syy, 1, &g2);
  EXPECT_DOUBLE_EQ(g2, 0.5);
  lpsd_transfer(Sxy, Sxx, Syy, dof, 1, H, &mag, &phase, &smag, &sphase);
  EXPECT_DOUBLE_EQ(H[0], 1.5);
  EXPECT_DOUBLE_EQ(H[1], 2.0);
  EXPECT_DOUBLE_EQ(mag, 2.5);
  EXPECT_DOUBLE_EQ(phase, std::atan2(4.0, 3.0));
  // The phase uncertainty is sqrt((1 - g2) / (g2 * dof)) = sqrt(0.5 / 4) = 0.354 rad. The
  // magnitude's is the same relative error times |H|, 2.5 * 0.354 = 0.884.
  EXPECT_DOUBLE_EQ(sphase, std::sqrt(0.5 / (0.5 * 8.0)));
  EXPECT_DOUBLE_EQ(smag, 2.5 * sphase);
  // A noise-free relation: coherence 1 and no uncertainty, never NaN.
  const double Syy_exact[] = {12.5};
  // Outputs that are not wanted may be null. With Syy = 12.5 the coherence is 25 / (2 * 12.5) = 1,
  // so 1 - g2 vanishes and both uncertainties must be exactly 0.
  lpsd_transfer(Sxy, Sxx, Syy_exact, dof, 1, nullptr, nullptr, nullptr, &smag, &sphase);
  EXPECT_EQ(smag, 0.0);
  EXPECT_EQ(sphase, 0.0);
}

// The confidence region of H, one frequency at a time: the radius from F(2, nu - 2)'s
// quantile (the factor 2 q / (nu - 2), q = scipy.stats.f.ppf(level, 2, nu - 2)) and the
// residual density Syy - |Sxy|^2 / Sxx, and the bounds it puts on |H| and arg H.
struct RegionCase {
  const char *name;
  double re, im, sxx, syy, dof, level;
  double factor;  // 2 q / (nu - 2), from SciPy
  bool holds_origin;
};

class Region : public ::testing::TestWithParam<RegionCase> {};

TEST_P(Region, RadiusAndBoundsOfTheCircle) {
  const RegionCase &c = GetParam();
  const double Sxy[] = {c.re, c.im}, Sxx[] = {c.sxx}, Syy[] = {c.syy}, dof[] = {c.dof};
  double r = 0, low = 0, high = 0, phase_low = 0, phase_high = 0;
  ASSERT_EQ(lpsd_transfer_region(Sxy, Sxx, Syy, dof, 1, c.level, &r, &low, &high, &phase_low,
                                 &phase_high),
            0);
  const double residual = c.syy - (c.re * c.re + c.im * c.im) / c.sxx;
  const double size = std::hypot(c.re, c.im) / c.sxx, angle = std::atan2(c.im, c.re);
  EXPECT_NEAR(r, std::sqrt(c.factor * residual / c.sxx), 1e-13 * r);
  EXPECT_DOUBLE_EQ(high, size + r);
  if (c.holds_origin) {
    EXPECT_EQ(low, 0.0);
    EXPECT_DOUBLE_EQ(phase_low, angle - M_PI);
    EXPECT_DOUBLE_EQ(phase_high, angle + M_PI);
  } else {
    EXPECT_DOUBLE_EQ(low, size - r);
    EXPECT_NEAR(phase_high - angle, std::asin(r / size), 1e-15);
    EXPECT_NEAR(angle - phase_low, std::asin(r / size), 1e-15);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Region,
    ::testing::Values(
        // |H| = 1, the residual density 1: r = sqrt(0.8206) < |H|.
        RegionCase{"close_95", 1.0, 0.0, 1.0, 2.0, 12.0, 0.95, 0.8205642030260801, false},
        RegionCase{"many_averages_68", 3.0, 4.0, 2.0, 13.0, 200.0, 0.68, 0.011575925612846384, false},
        RegionCase{"fractional_dof_99", -0.2, 0.1, 0.5, 0.11, 7.5, 0.99, 4.336699231206308, false},
        // Much noise and few averages: the circle holds 0, any phase.
        RegionCase{"noisy_95", 0.1, -0.1, 1.0, 1.0, 6.0, 0.95, 3.4721359549995774, true}),
    [](const ::testing::TestParamInfo<RegionCase> &info) { return std::string(info.param.name); });

TEST(Region, UndefinedWithoutResidualDegreesOfFreedomOrInputPower) {
  // nu <= 2 (one segment), no input power, a density that is not finite.
  const double Sxy[] = {1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0};
  const double Sxx[] = {1.0, 1.0, 0.0, 1.0, 1.0};
  const double Syy[] = {2.0, 2.0, 2.0, INFINITY, 2.0};
  const double dof[] = {2.0, 1.5, 10.0, 10.0, 10.0};
  double r[5], low[5], high[5], pl[5], ph[5];
  ASSERT_EQ(lpsd_transfer_region(Sxy, Sxx, Syy, dof, 5, 0.95, r, low, high, pl, ph), 0);
  for (int j = 0; j < 4; ++j) {
    for (double v : {r[j], low[j], high[j], pl[j], ph[j]}) EXPECT_TRUE(std::isnan(v)) << j;
  }
  EXPECT_FALSE(std::isnan(r[4]));
  // A noise-free relation: a circle of radius 0, never NaN, even where rounding
  // puts |Sxy|^2 / Sxx just above Syy.
  const double exact_xy[] = {0.1, 0.3}, exact_xx[] = {0.7};
  const double exact_yy[] = {(0.1 * 0.1 + 0.3 * 0.3) / 0.7 * (1 - 1e-16)};
  ASSERT_EQ(lpsd_transfer_region(exact_xy, exact_xx, exact_yy, dof + 2, 1, 0.95, r, low, high,
                                 nullptr, ph),
            0);
  EXPECT_EQ(r[0], 0.0);
  EXPECT_EQ(low[0], high[0]);
  EXPECT_EQ(ph[0], std::atan2(0.3, 0.1));
  // A level outside (0, 1) writes nothing.
  r[0] = 7.0;
  for (double level : {0.0, 1.0, 1.5, static_cast<double>(NAN)})
    EXPECT_EQ(lpsd_transfer_region(Sxy, Sxx, Syy, dof, 1, level, r, nullptr, nullptr, nullptr,
                                   nullptr),
              -1);
  EXPECT_EQ(r[0], 7.0);
}

// ---- Estimates over seeded noise -------------------------------------------

struct Spectra {
  // psd holds the frequencies of channel 0, then those of channel 1, and so on. csd holds a real
  // and an imaginary part per frequency, pair after pair.
  std::vector<double> psd, csd, enbw, dof;
  std::vector<int64_t> segments;
};

Spectra cross_spectra(const std::vector<double> &x, int64_t nx, int32_t nchan,
                      const dunvel::lpsd_plan_t &plan, double fs, double overlap,
                      int32_t detrend, std::vector<int32_t> pairs) {
  const int64_t nf = static_cast<int64_t>(plan.f.size());
  const int32_t npairs = static_cast<int32_t>(pairs.size() / 2);
  Spectra s;
  s.psd.resize(static_cast<size_t>(nf * nchan));
  s.csd.resize(static_cast<size_t>(2 * nf * npairs) + 1);
  s.enbw.resize(static_cast<size_t>(nf));
  s.dof.resize(static_cast<size_t>(nf));
  s.segments.resize(static_cast<size_t>(nf));
  lpsd_cross_options o;
  lpsd_cross_defaults(&o);
  o.overlap = overlap;
  o.detrend = detrend;
  o.npairs = npairs;
  o.pairs = pairs.data();
  o.nthreads = 1;
  char refusal[256] = "";
  o.message = refusal;
  o.message_size = sizeof refusal;
  lpsd_cross_result r = {s.psd.data(), nullptr, s.csd.data(), nullptr,
                         s.enbw.data(), s.dof.data(), s.segments.data(), nullptr};
  const int32_t status = lpsd_cross_run(x.data(), nx, nchan, plan.m.data(), plan.L.data(), nf,
                                        fs, TAPERKIT_KAISER_REQUEST, 150.0, &o, &r);
  EXPECT_EQ(status, LPSD_OK) << refusal;
  return s;
}

dunvel::lpsd_plan_t small_plan(int64_t nx, double fs, int32_t jdes) {
  dunvel::lpsd_plan_options options;
  options.jdes = jdes;
  options.kdes = 30;
  dunvel::lpsd_plan_t plan;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_EQ(dunvel::lpsd_plan(nx, fs, options, &plan), 0);
  return plan;
}

// The 95 % interval of white noise's density (2 sigma^2 / fs) must cover the
// truth in about 95 % of (realisation, frequency) pairs, with and without
// overlap; a rule-of-thumb count of averages would miss it with overlap.
class Coverage : public ::testing::TestWithParam<double> {};

TEST_P(Coverage, NinetyFivePercentIntervalCoversWhiteNoise) {
  const double overlap = GetParam();
  const int64_t nx = 4096;
  const double fs = 1.0;
  const dunvel::lpsd_plan_t plan = small_plan(nx, fs, 40);
  const size_t nf = plan.f.size();
  // The fixed seed repeats the same noise on each run, so the covered fraction does not vary from
  // run to run with a given standard library.
  std::mt19937_64 rng(20261222);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<double> x(static_cast<size_t>(nx)), lower(nf), upper(nf);
  int64_t covered = 0, total = 0;
  for (int realisation = 0; realisation < 300; ++realisation) {
    for (double &v : x) v = gauss(rng);
    const Spectra s = cross_spectra(x, nx, 1, plan, fs, overlap, LPSD_DETREND_NONE, {});
    ASSERT_EQ(lpsd_density_interval(s.psd.data(), s.dof.data(), static_cast<int64_t>(nf), 0.95,
                                    lower.data(), upper.data()),
              0);
    // The true density is 2 * 1 / 1 = 2. The comparison adds 0 or 1, and total advances together
    // with j.
    for (size_t j = 0; j < nf; ++j, ++total) covered += lower[j] <= 2.0 && 2.0 <= upper[j];
  }
  const double fraction = static_cast<double>(covered) / static_cast<double>(total);
  RecordProperty("coverage", std::to_string(fraction));
  std::printf("overlap %g: %lld of %lld covered (%.2f %%)\n", overlap,
              static_cast<long long>(covered), static_cast<long long>(total), 100 * fraction);
  // Both sides are bounded: too many degrees of freedom make the intervals too narrow and too few
  // make them too wide, and either must fail.
  EXPECT_GE(fraction, 0.93);
  EXPECT_LE(fraction, 0.97);
}

INSTANTIATE_TEST_SUITE_P(Overlaps, Coverage, ::testing::Values(0.0, 0.5, 0.75),
                         [](const ::testing::TestParamInfo<double> &info) {
                           // GoogleTest allows letters, digits and underscores in a parameter
                           // name, so 0.75 becomes overlap_75.
                           return "overlap_" + std::to_string(static_cast<int>(100 * info.param));
                         });

// A resonant second-order filter, y[n] = sum b x - sum a y, with output noise.
struct Biquad {
  double b[3], a[3];
  // The exact response is the ratio of the two polynomials at z^-1 = exp(-2 pi i f / fs). The
  // test's recursion does not divide by a[0], so the two agree only while a[0] is 1.
  std::complex<double> response(double f, double fs) const {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / fs);
    return (b[0] + b[1] * z1 + b[2] * z1 * z1) / (a[0] + a[1] * z1 + a[2] * z1 * z1);
  }
};

TEST(TransferFunction, KnownFilterWithinItsStatedUncertainty) {
  const double r = 0.9, theta = 0.1 * M_PI;
  // The poles lie at radius 0.9, inside the unit circle, so the recursion is stable; their angle
  // of 0.1 pi puts the resonance near 0.05 fs = 5 Hz.
  const Biquad filter = {{0.02, 0.04, 0.02}, {1.0, -2.0 * r * std::cos(theta), r * r}};
  const int64_t nx = 1 << 17;
  const double fs = 100.0;
  std::mt19937_64 rng(1);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<double> xy(static_cast<size_t>(2 * nx));
  double *x = xy.data(), *y = xy.data() + nx;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (int64_t n = 0; n < nx; ++n) {
    x[n] = gauss(rng);
    const double out = filter.b[0] * x[n] + filter.b[1] * x1 + filter.b[2] * x2 -
                       filter.a[1] * y1 - filter.a[2] * y2;
    // The older values move first; the other order would lose x[n-1] and y[n-1]. y1 takes the
    // output without noise, so the noise added below never feeds back into the filter.
    x2 = x1, x1 = x[n], y2 = y1, y1 = out;
    y[n] = out + 0.3 * gauss(rng);
  }
  const dunvel::lpsd_plan_t plan = small_plan(nx, fs, 400);
  const int64_t nf = static_cast<int64_t>(plan.f.size());
  const Spectra s = cross_spectra(xy, nx, 2, plan, fs, LPSD_OVERLAP_RECOMMENDED,
                                  LPSD_DETREND_MEAN, {0, 1});
  std::vector<double> mag(nf), phase(nf), smag(nf), sphase(nf);
  // Channel 0 is the input and channel 1 the output, so the first nf values of psd are Sxx and the
  // next nf are Syy.
  lpsd_transfer(s.csd.data(), s.psd.data(), s.psd.data() + nf, s.dof.data(), nf, nullptr,
                mag.data(), phase.data(), smag.data(), sphase.data());
  const double z99 = lpsd_coverage_factor(0.99);
  int64_t mag99 = 0, phase99 = 0, mag1 = 0;
  for (int64_t j = 0; j < nf; ++j) {
    const std::complex<double> truth = filter.response(plan.f[j], fs);
    const double dmag = std::fabs(mag[j] - std::abs(truth));
    // The remainder wraps the difference into -pi to pi: phases of 3.1 and -3.1 are 0.083 apart,
    // not 6.2.
    const double dphase = std::fabs(std::remainder(phase[j] - std::arg(truth), 2 * M_PI));
    mag99 += dmag <= z99 * smag[j];
    phase99 += dphase <= z99 * sphase[j];
    mag1 += dmag <= smag[j];
  }
  const double n = static_cast<double>(nf);
  std::printf("%lld frequencies within 2.58 sigma: %.1f %% (|H|), %.1f %% (phase); "
              "within 1 sigma: %.1f %% (|H|)\n",
              static_cast<long long>(nf), 100 * mag99 / n, 100 * phase99 / n, 100 * mag1 / n);
  // The 99 % intervals hold at 95 % of the frequencies or more; an
  // uncertainty stated far too large would put nearly all within 1 sigma.
  EXPECT_GE(mag99 / n, 0.95);
  EXPECT_GE(phase99 / n, 0.95);
  EXPECT_GE(mag1 / n, 0.5);
  // About 68 % would fall within 1 sigma for normal errors; the limits of 50 % and 85 % leave room
  // for scatter on both sides.
  EXPECT_LE(mag1 / n, 0.85);
}

}  // namespace
