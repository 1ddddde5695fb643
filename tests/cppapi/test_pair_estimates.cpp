// dunvel::cross_spectra: each series' density is the one dunvel::spectrum
// gives it alone, bit for bit, and a series with itself has its density as
// the cross-spectral density; the transfer function through a known filter
// lies within its stated uncertainty; refusals carry their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"
#include "gaussian_noise.h"

namespace {

// y = the resonant filter of x, plus output noise; truth(f) its response.
struct Filtered {
  // y is built sample by sample from x, so the pair has a known transfer function that an estimate
  // can be checked against.
  std::vector<double> x, y;
  double b[3] = {0.02, 0.04, 0.02}, a[3] = {1.0, -1.71, 0.81};
  // z is a delay of one sample at frequency f, which makes the ratio the response of the recursion
  // in the constructor. At f = 0, z is 1 and the value is 0.08 / 0.10 = 0.8. The output noise and
  // the offset are not part of it.
  std::complex<double> truth(double f, double fs) const {
    const std::complex<double> z = std::polar(1.0, -2 * M_PI * f / fs);
    return (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z);
  }
  // The output noise takes the next seed after that of x, so that the two series are not drawn
  // from the same seed.
  Filtered(size_t n, unsigned seed) : x(gaussian_noise(n, seed)), y(n) {
    const std::vector<double> out_noise = gaussian_noise(n, seed + 1);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < n; ++i) {
      // a[0] does not appear because it is 1. With another value this recursion would no longer
      // match truth(), which does use it.
      const double v = b[0] * x[i] + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2;
      // The older value is overwritten first: x2 must take x1 before x1 takes the new sample, and
      // likewise for y.
      x2 = x1, x1 = x[i], y2 = y1, y1 = v;
      // Noise and offset go into y only, never back into y1, so the filter's own recursion stays
      // free of them.
      y[i] = v + 0.3 * out_noise[i] + 4.0;
    }
  }
};

TEST(CrossSpectra, EachSeriesAsItsOwnSpectrum) {
  const Filtered s(1 << 15, 3);
  for (const char *mode : {"mean", "segment-linear", "none"}) {
    dunvel::spectrum_options o;
    o.jdes = 80;
    o.detrend = mode;
    const dunvel::cross_result c = dunvel::cross_spectra(s.x, s.y, 10.0, o);
    const dunvel::spectrum_result x = dunvel::spectrum(s.x, 10.0, o);
    const dunvel::spectrum_result y = dunvel::spectrum(s.y, 10.0, o);
    // Vectors are compared with ==, without a tolerance: the pair's estimate has to arrive at the
    // very doubles of the single one.
    EXPECT_EQ(c.x.Pxx, x.Pxx) << mode;
    EXPECT_EQ(c.x.lower, x.lower) << mode;
    EXPECT_EQ(c.x.K, x.K) << mode;
    EXPECT_EQ(c.x.f, x.f) << mode;
    EXPECT_EQ(c.Pyy, y.Pxx) << mode;
    EXPECT_EQ(c.Pyy_upper, y.upper) << mode;
    EXPECT_EQ(c.x.overlap, x.overlap);
  }
  const dunvel::cross_result self = dunvel::cross_spectra(s.x, s.x, 10.0);
  for (size_t j = 0; j < self.Pxy.size(); ++j) {
    EXPECT_EQ(self.Pxy[j].real(), self.x.Pxx[j]);
    EXPECT_EQ(self.Pxy[j].imag(), 0.0);
    // Only the coherence is allowed a rounding error here; the density, the zero imaginary part
    // and the zero uncertainty must be exact.
    EXPECT_NEAR(self.coherence[j], 1.0, 1e-14);
    EXPECT_EQ(self.magnitude_sigma[j], 0.0);
  }
}

TEST(CrossSpectra, TransferFunctionWithinItsStatedUncertainty) {
  const Filtered s(1 << 17, 5);
  dunvel::spectrum_options o;
  o.jdes = 400;
  o.kdes = 30;
  o.detrend = "segment-mean";
  o.confidence = 0.99;
  const dunvel::cross_result c = dunvel::cross_spectra(s.x, s.y, 100.0, o);
  // The factor for 99 % is the two-sided normal quantile, the point below which 99.5 % of the
  // distribution lies.
  ASSERT_NEAR(c.coverage, 2.5758293035489004, 1e-13);
  size_t magnitude = 0, phase = 0;
  const size_t nf = c.H.size();
  for (size_t j = 0; j < nf; ++j) {
    const std::complex<double> truth = s.truth(c.x.f[j], 100.0);
    EXPECT_EQ(c.H[j], c.Pxy[j] / c.x.Pxx[j]);
    // The comparison yields 0 or 1, so the sum counts the frequencies whose error stays within
    // coverage times sigma.
    magnitude += std::fabs(c.magnitude[j] - std::abs(truth)) <= c.coverage * c.magnitude_sigma[j];
    // The remainder folds the difference into -pi to pi. Phases of 3.1 and -3.1 differ by 6.2,
    // which becomes about -0.08 instead of counting as a miss.
    phase += std::fabs(std::remainder(c.phase[j] - std::arg(truth), 2 * M_PI)) <=
             c.coverage * c.phase_sigma[j];
  }
  // The intervals are stated for 99 %; asking for 95 % of the frequencies leaves room for the
  // scatter of a single noise record.
  EXPECT_GE(magnitude, 0.95 * nf);
  EXPECT_GE(phase, 0.95 * nf);
}

TEST(CrossSpectra, Refusals) {
  const std::vector<double> x = gaussian_noise(1000, 1);
  std::vector<double> y = x;
  // Returns the error's text, or a marker when nothing is thrown, so that a missing refusal shows
  // up as a mismatch of strings.
  auto message = [](const std::vector<double> &a, const std::vector<double> &b,
                    const dunvel::spectrum_options &o) {
    try {
      dunvel::cross_spectra(a, b, 10.0, o);
    } catch (const dunvel::error &e) {
      return std::string(e.what());
    }
    return std::string("(nothing thrown)");
  };
  const dunvel::spectrum_options plain;
  EXPECT_EQ(message(x, std::vector<double>(999, 1.0), plain),
            "dunvel: x and y must have the same number of samples (x has 1000, y has 999)");
  y[500] = NAN;
  EXPECT_EQ(message(x, y, plain), "dunvel: y must hold finite numbers only");
  dunvel::spectrum_options o;
  o.overlap = 1.0;
  EXPECT_EQ(message(x, x, o),
            "dunvel: overlap must be a number from 0 to below 1, or a negative value for the window's "
            "recommended overlap");
  // Starts again from the defaults, so that the overlap refused above cannot be what is reported
  // for detrend.
  o = plain;
  o.detrend = "cubic";
  EXPECT_EQ(message(x, x, o),
            "dunvel: detrend must be 'none', 'mean', 'linear', 'segment-mean' or 'segment-linear'");
  o = plain;
  o.confidence = 1.5;
  EXPECT_EQ(message(x, x, o),
            "dunvel: confidence must be a number above 0 and below 1, e.g. 0.68 or 0.95");
}

}  // namespace
