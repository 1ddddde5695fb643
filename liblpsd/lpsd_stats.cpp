// lpsd_stats.cpp: chi-squared quantiles (by the regularized incomplete gamma
// function, inverted with a bracketed Newton iteration), the degrees of
// freedom of overlapped segment averages from the window's own correlation,
// and the interval, coherence and transfer-function estimates built on them.
#include "lpsd_stats.h"

#include "lpsd.h"
#include "lpsd_workers.h"

#include <math.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kEpsilon = std::numeric_limits<double>::epsilon();

// ln Gamma(a) for a > 0. lgamma_r, unlike std::lgamma, leaves the C
// library's global signgam alone, so that spectra on several threads do not
// write one variable at once; it gives lgamma's bits.
double log_gamma(double a) {
  int sign = 0;
  return lgamma_r(a, &sign);
}

// P(a, y) and Q(a, y) = 1 - P(a, y), each computed where it is accurate: the
// power series below y = a + 1, the continued fraction (modified Lentz) above.
void incomplete_gamma(double a, double y, double *lower, double *upper) {
  if (y <= 0.0) {
    *lower = 0.0;
    *upper = 1.0;
    return;
  }
  const double log_prefix = -y + a * std::log(y) - log_gamma(a);
  if (y < a + 1.0) {
    double term = 1.0 / a, sum = term;
    for (int n = 1; n < 100000; ++n) {
      term *= y / (a + n);
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * kEpsilon) break;
    }
    *lower = sum * std::exp(log_prefix);
    *upper = 1.0 - *lower;
    return;
  }
  const double tiny = 1e-300;
  double b = y + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
  for (int i = 1; i < 100000; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1.0) < kEpsilon) break;
  }
  *upper = h * std::exp(log_prefix);
  *lower = 1.0 - *upper;
}

// A rough normal quantile (Abramowitz and Stegun 26.2.23, error below 5e-4),
// only a starting point for the iteration below.
double rough_normal_quantile(double p) {
  const double tail = p < 0.5 ? p : 1.0 - p;
  const double t = std::sqrt(-2.0 * std::log(tail));
  const double z = t - (2.515517 + t * (0.802853 + t * 0.010328)) /
                           (1.0 + t * (1.432788 + t * (0.189269 + t * 0.001308)));
  return p < 0.5 ? -z : z;
}

}  // namespace

extern "C" double lpsd_chi2_quantile(double p, double nu) {
  if (!(p > 0.0 && p < 1.0 && nu > 0.0 && std::isfinite(nu))) return kNaN;
  const double a = 0.5 * nu;
  const double q = 1.0 - p;
  // g(y) rises with y and vanishes at the quantile; the upper tail is matched
  // through Q so that probabilities near 1 keep their digits.
  const bool upper_tail = p > 0.5;
  auto g = [&](double y) {
    double P, Q;
    incomplete_gamma(a, y, &P, &Q);
    return upper_tail ? q - Q : P - p;
  };
  // Bracket the root in gamma units y = x/2.
  double lo = 0.0, hi = std::max(1.0, a);
  while (g(hi) < 0.0 && hi < 1e300) hi *= 2.0;
  // Start from the Wilson-Hilferty approximation where it lies in the bracket.
  const double k = 2.0 / (9.0 * nu);
  const double cube = 1.0 - k + rough_normal_quantile(p) * std::sqrt(k);
  double y = 0.5 * nu * cube * cube * cube;
  if (!(y > lo && y < hi)) y = 0.5 * (lo + hi);
  const double log_gamma_a = log_gamma(a);
  for (int iteration = 0; iteration < 500; ++iteration) {
    const double value = g(y);
    if (value == 0.0) break;
    if (value < 0.0) lo = y; else hi = y;
    const double density = std::exp(-y + (a - 1.0) * std::log(y) - log_gamma_a);
    double next = y - value / density;
    if (!(next > lo && next < hi)) {
      // Outside the bracket: halve it, geometrically while it reaches down to 0.
      next = lo > 0.0 ? 0.5 * (lo + hi) : 0.5 * std::min(y, hi);
    }
    const bool settled = std::fabs(next - y) <= 4.0 * kEpsilon * next;
    y = next;
    if (settled || hi - lo <= 4.0 * kEpsilon * hi) break;
  }
  return 2.0 * y;
}

extern "C" double lpsd_coverage_factor(double level) {
  if (!(level > 0.0 && level < 1.0)) return kNaN;
  return std::sqrt(lpsd_chi2_quantile(level, 1.0));
}

extern "C" double lpsd_overlap_dof(const double *win, int64_t length, int64_t shift,
                                   int64_t segments) {
  if (win == nullptr || length < 1 || shift < 1 || segments < 1) return kNaN;
  const double K = static_cast<double>(segments);
  // Segments that do not overlap are independent: no pass over the window.
  if (segments == 1 || shift >= length) return 2.0 * K;
  double ws2 = 0.0;
  for (int64_t n = 0; n < length; ++n) ws2 += win[n] * win[n];
  double correlation = 0.0;
  for (int64_t j = 1; j < segments && j * shift < length; ++j) {
    const int64_t lag = j * shift;
    double product = 0.0;
    for (int64_t n = 0; n + lag < length; ++n) product += win[n] * win[n + lag];
    const double rho = (product / ws2) * (product / ws2);
    correlation += (1.0 - static_cast<double>(j) / K) * rho;
  }
  return 2.0 * K / (1.0 + 2.0 * correlation);
}

extern "C" int32_t lpsd_density_interval(const double *S, const double *dof, int64_t n,
                                         double level, double *lower, double *upper) {
  if (!(level > 0.0 && level < 1.0)) return -1;
  auto interval = [&](int64_t first, int64_t end) {
    for (int64_t j = first; j < end; ++j) {
      const double nu = dof[j];
      lower[j] = nu * S[j] / lpsd_chi2_quantile(0.5 * (1.0 + level), nu);
      upper[j] = nu * S[j] / lpsd_chi2_quantile(0.5 * (1.0 - level), nu);
    }
  };
  // Each frequency's quantiles take some microseconds: long plans go over
  // the threads in pieces (each value is its own, so any split gives the
  // same bits).
  const int64_t piece = 32;
  const int64_t pieces = (std::max<int64_t>(n, 0) + piece - 1) / piece;
  if (pieces < 4) {
    interval(0, n);
    return 0;
  }
  try {
    lpsd_workers::Workers workers(
        static_cast<int32_t>(std::min<int64_t>(lpsd_threads_available(), pieces)), nullptr,
        nullptr);
    workers.start(static_cast<size_t>(pieces), [&](size_t p, int32_t) {
      const int64_t first = static_cast<int64_t>(p) * piece;
      interval(first, std::min(n, first + piece));
    });
    workers.wait();
  } catch (const std::exception &) {
    interval(0, n);  // no threads: on this one
  }
  return 0;
}

extern "C" void lpsd_coherence(const double *Sxy, const double *Sxx, const double *Syy,
                               int64_t n, double *coherence) {
  for (int64_t j = 0; j < n; ++j) {
    const double re = Sxy[2 * j], im = Sxy[2 * j + 1];
    const double power = Sxx[j] * Syy[j];
    coherence[j] = power == 0.0 ? kNaN : (re * re + im * im) / power;
  }
}

extern "C" void lpsd_transfer(const double *Sxy, const double *Sxx, const double *Syy,
                              const double *dof, int64_t n, double *H, double *magnitude,
                              double *phase, double *magnitude_sigma, double *phase_sigma) {
  for (int64_t j = 0; j < n; ++j) {
    const double re = Sxy[2 * j] / Sxx[j], im = Sxy[2 * j + 1] / Sxx[j];
    const double size = std::hypot(re, im);
    double g2 = 0.0;
    lpsd_coherence(Sxy + 2 * j, Sxx + j, Syy + j, 1, &g2);
    // Rounding may carry the coherence of a noise-free relation just past 1.
    g2 = std::min(g2, 1.0);
    const double relative = std::sqrt((1.0 - g2) / (g2 * dof[j]));
    if (H != nullptr) H[2 * j] = re, H[2 * j + 1] = im;
    if (magnitude != nullptr) magnitude[j] = size;
    if (phase != nullptr) phase[j] = std::atan2(im, re);
    if (magnitude_sigma != nullptr) magnitude_sigma[j] = size * relative;
    if (phase_sigma != nullptr) phase_sigma[j] = relative;
  }
}

extern "C" int32_t lpsd_transfer_region(const double *Sxy, const double *Sxx, const double *Syy,
                                        const double *dof, int64_t n, double level,
                                        double *radius, double *magnitude_lower,
                                        double *magnitude_upper, double *phase_lower,
                                        double *phase_upper) {
  if (!(level > 0.0 && level < 1.0)) return -1;
  const double pi = 3.14159265358979323846;
  auto put = [](double *a, int64_t j, double v) {
    if (a != nullptr) a[j] = v;
  };
  for (int64_t j = 0; j < n; ++j) {
    const double re = Sxy[2 * j], im = Sxy[2 * j + 1], sxx = Sxx[j], syy = Syy[j];
    const double residual_dof = dof[j] - 2.0;
    double r = kNaN, low = kNaN, high = kNaN, phase_low = kNaN, phase_high = kNaN;
    if (residual_dof > 0.0 && sxx > 0.0 && std::isfinite(sxx) && std::isfinite(syy) &&
        std::isfinite(re) && std::isfinite(im)) {
      // F(2, m)'s quantile has a closed form: q = (m/2) ((1 - level)^(-2/m) - 1).
      const double factor = std::expm1(-2.0 / residual_dof * std::log1p(-level));
      const double unexplained = std::max(syy - (re * re + im * im) / sxx, 0.0);
      r = std::sqrt(factor * unexplained / sxx);
      const double hre = re / sxx, him = im / sxx;
      const double size = std::hypot(hre, him), angle = std::atan2(him, hre);
      low = std::max(size - r, 0.0);
      high = size + r;
      const double spread = r < size ? std::asin(r / size) : pi;
      phase_low = angle - spread;
      phase_high = angle + spread;
    }
    put(radius, j, r);
    put(magnitude_lower, j, low);
    put(magnitude_upper, j, high);
    put(phase_lower, j, phase_low);
    put(phase_upper, j, phase_high);
  }
  return 0;
}
