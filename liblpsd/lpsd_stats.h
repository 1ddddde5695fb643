/*
 * lpsd_stats.h: the statistics of averaged spectra: chi-squared quantiles,
 * the effective degrees of freedom of averages over overlapping windowed
 * segments, confidence intervals of densities, coherence, and the transfer
 * function between two channels with the standard uncertainty of its
 * magnitude and phase. Plain functions of numbers and arrays; nothing is
 * allocated and nothing is printed.
 *
 * Sources of the formulas:
 *  - degrees of freedom of overlapped segment averages: P. D. Welch, "The use
 *    of fast Fourier transform for the estimation of power spectra", IEEE
 *    Trans. Audio Electroacoust. AU-15 (1967) 70-73; D. B. Percival and
 *    A. T. Walden, "Spectral Analysis for Physical Applications" (Cambridge
 *    1993), chapter 6, the section on Welch's overlapped segment averaging;
 *  - chi-squared confidence intervals of a density: the same chapter, and
 *    J. S. Bendat and A. G. Piersol, "Random Data" (Wiley, 4th ed. 2010),
 *    chapter 8 (statistical errors of auto-spectral estimates);
 *  - coherence and the uncertainty of the transfer function's magnitude and
 *    phase: Bendat and Piersol, chapter 9 (statistical errors of
 *    frequency-response and coherence estimates);
 *  - the confidence region of the transfer function, a circle about the
 *    estimate whose radius comes from the F distribution with 2 and nu - 2
 *    degrees of freedom: the same chapter (the section on confidence
 *    intervals for gain and phase factors), after N. R. Goodman,
 *    "Measurement of matrix frequency response functions and multiple
 *    coherence functions", Technical Report AFFDL-TR-65-56 (1965).
 */
#ifndef DUNVEL_LPSD_STATS_H
#define DUNVEL_LPSD_STATS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Distributions --------------------------------------------------------- */

/* The p-quantile of the chi-squared distribution with nu degrees of freedom:
 * the x with P(nu/2, x/2) = p (regularized lower incomplete gamma function).
 * p in (0, 1), nu > 0 (need not be whole); NaN for any other argument.
 * Relative accuracy about 1e-14. */
double lpsd_chi2_quantile(double p, double nu);

/* The two-sided coverage factor of a normal distribution: the z with
 * P(|Z| <= z) = level, for level in (0, 1) (1.96 for 0.95); NaN otherwise.
 * z^2 is the level-quantile of chi-squared with one degree of freedom. */
double lpsd_coverage_factor(double level);

/* ---- Degrees of freedom ------------------------------------------------------ */

/* The equivalent chi-squared degrees of freedom of a density averaged over
 * segments windowed by win that overlap:
 *   nu = 2 K / (1 + 2 sum_{j=1}^{K-1} (1 - j/K) rho(j)),
 *   rho(j) = (sum_n win[n] win[n + j*shift])^2 / (sum_n win[n]^2)^2,
 * the window's own correlation at a lag of j segment shifts (zero once
 * j*shift >= length). Exact for Gaussian white noise away from zero
 * frequency and fs/2; without overlap nu is 2K.
 * win : length samples;  shift : samples between segment starts, >= 1
 * segments : K, >= 1.  Returns nu, or NaN for arguments out of range. */
double lpsd_overlap_dof(const double *win, int64_t length, int64_t shift, int64_t segments);

/* ---- Estimates ---------------------------------------------------------------- */

/* Confidence interval of a density S with nu degrees of freedom at level:
 *   lower = nu S / chi2_quantile((1 + level)/2, nu),
 *   upper = nu S / chi2_quantile((1 - level)/2, nu).
 * n values of S and nu; lower and upper receive n values each. Returns 0,
 * or -1 (nothing written) when level is outside (0, 1). */
int32_t lpsd_density_interval(const double *S, const double *dof, int64_t n, double level,
                              double *lower, double *upper);

/* Magnitude-squared coherence |Sxy|^2 / (Sxx Syy) of n frequencies.
 * Sxy : n complex values, (re, im) interleaved;  Sxx, Syy : n values each
 * coherence : n values, written (NaN where Sxx Syy is 0). */
void lpsd_coherence(const double *Sxy, const double *Sxx, const double *Syy, int64_t n,
                    double *coherence);

/* Transfer function from x to y, H = Sxy / Sxx with Sxy = E[conj(X) Y], and
 * the standard uncertainties of its magnitude and phase from the coherence
 * g2 and the degrees of freedom nu (nu/2 independent averages):
 *   sigma(|H|) = |H| sqrt(1 - g2) / sqrt(g2 nu),
 *   sigma(arg H) = sqrt(1 - g2) / sqrt(g2 nu) radians.
 * Sxy : n complex values interleaved;  Sxx, Syy, dof : n values each
 * H : n complex values interleaved, written;  magnitude, phase (radians,
 * atan2 of H), magnitude_sigma, phase_sigma : n values each, written; any
 * of these five may be null. */
void lpsd_transfer(const double *Sxy, const double *Sxx, const double *Syy, const double *dof,
                   int64_t n, double *H, double *magnitude, double *phase,
                   double *magnitude_sigma, double *phase_sigma);

/* The confidence region of the transfer function H = Sxy / Sxx at level: the
 * circle about the estimate that holds the true response with probability
 * level, for Gaussian series and nu/2 independent averages,
 *   radius^2 = ((1 - level)^(-2/(nu - 2)) - 1) Snn / Sxx,
 *   Snn = max(Syy - |Sxy|^2 / Sxx, 0),
 * the level-quantile of F(2, nu - 2) times 2/(nu - 2) being the first
 * factor, and Snn the density of the part of y that x does not explain.
 * Its bounds on the magnitude and the phase are those of the circle:
 *   magnitude in [max(|H| - radius, 0), |H| + radius];
 *   phase in arg H -/+ asin(radius / |H|) where radius < |H|, and in
 *   arg H -/+ pi (the whole circle) where the circle holds the origin.
 * Together they hold the response at least at the level; each bound alone
 * holds it more often. Where nu <= 2 (no residual degree of freedom), Sxx
 * is 0 or a density is not finite, the five values are NaN.
 * Sxy : n complex values interleaved;  Sxx, Syy, dof : n values each
 * radius, magnitude_lower, magnitude_upper, phase_lower, phase_upper : n
 * values each, written; any may be null. Returns 0, or -1 (nothing
 * written) when level is outside (0, 1). */
int32_t lpsd_transfer_region(const double *Sxy, const double *Sxx, const double *Syy,
                             const double *dof, int64_t n, double level, double *radius,
                             double *magnitude_lower, double *magnitude_upper,
                             double *phase_lower, double *phase_upper);

#ifdef __cplusplus
}
#endif

#endif /* DUNVEL_LPSD_STATS_H */
