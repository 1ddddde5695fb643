/*
 * lpsd_cross.h: spectra of several channels on one logarithmic frequency
 * plan: the auto-densities of every channel and the complex cross-spectral
 * densities of chosen pairs, with overlapping segments and each segment's
 * mean or straight line removed before windowing. Per frequency the window
 * and its kernels are made once and serve every channel; the per-segment
 * complex bins of all channels give the averaged products. Host-free, with
 * the ownership, thread and cancellation rules of lpsd.h.
 *
 * Conventions: the bin of a segment s[0 ... L-1] windowed by w is
 * X = sum_n s[n] w[n] exp(-i 2 pi m n / L); the cross-spectral density of
 * channels a and b is 2 mean(conj(X_a) X_b) / (fs ws2), as scipy.signal.csd
 * and MATLAB's cpsd form it, so the density of a pair (a, a) is the
 * auto-density of a. With one channel, no overlap and no detrending the
 * auto-density, power spectrum and noise bandwidth are those of lpsd_run,
 * bit for bit.
 */
#ifndef DUNVEL_LPSD_CROSS_H
#define DUNVEL_LPSD_CROSS_H

#include <stddef.h>
#include <stdint.h>

#include "lpsd.h"
#include "taperkit.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records --------------------------------------------------------------- */

/* How a call averages. lpsd_cross_defaults fills every field. */
typedef struct lpsd_cross_options {
  double overlap;        /* fraction of a segment shared with the next, 0 <= overlap < 1,
                            or LPSD_OVERLAP_RECOMMENDED for the window's rov / 100 */
  int32_t detrend;       /* LPSD_DETREND_NONE, _MEAN or _LINEAR, removed per segment */
  int32_t npairs;        /* cross pairs wanted, >= 0 */
  const int32_t *pairs;  /* 2*npairs channel indices (a, b), 0-based; null when npairs is 0 */
  int32_t nthreads;      /* threads at most, 0 for as many as the work is worth */
  int32_t chunk;         /* kernel samples per piece of a long frequency, 0 for the
                            default; it changes no result */
  lpsd_cancel_fn cancel; /* optional, as for lpsd_compute_cancellable */
  void *cancel_user;
  char *message;         /* optional: message_size bytes for one line naming what a call
                            refused, e.g. "overlap must lie in [0, 1) (got 1)" */
  size_t message_size;
  int32_t series_detrend; /* LPSD_DETREND_NONE, _MEAN or _LINEAR, removed from each whole
                             channel as its samples are read (the samples of
                             lpsd_detrend_source, without a copy of the series);
                             every sample must then be finite */
  lpsd_progress_fn progress; /* optional: told the fraction done on the calling thread, at
                                least every half second while the workers run, and 1 at
                                the end */
  void *progress_user;
} lpsd_cross_options;

/* Where a call writes; every array is the caller's. Per-frequency arrays
 * hold nf values; channel c of a per-channel array is at [c*nf + j] (an
 * nf-by-nchan column-major matrix); pair p of a complex array has the
 * (re, im) of frequency j at [2*(p*nf + j)] and the place after it. */
typedef struct lpsd_cross_result {
  double *psd;        /* nf*nchan auto-densities A/fs/ws2, squared units of x per unit of fs */
  double *ps;         /* nf*nchan power spectra A/ws^2, or null */
  double *csd;        /* 2*nf*npairs complex cross-spectral densities, or null when npairs is 0 */
  double *cps;        /* 2*nf*npairs complex cross power spectra, or null */
  double *enbw;       /* nf noise bandwidths fs*ws2/ws^2, units of fs */
  double *dof;        /* nf equivalent degrees of freedom of a density (lpsd_overlap_dof) */
  int64_t *segments;  /* nf numbers of (overlapping) segments averaged, K */
  int64_t *shift;     /* nf samples between segment starts, or null */
} lpsd_cross_result;

/* The estimates made from a result: per channel the density interval, per
 * pair the coherence and the transfer function from its first channel to
 * its second (lpsd_stats.h). Layouts as in lpsd_cross_result; any array but
 * lower, upper and coherence may be null. */
typedef struct lpsd_cross_estimates {
  double *lower, *upper;  /* nf*nchan: the density interval at the level */
  double *coherence;      /* nf*npairs */
  double *H;              /* 2*nf*npairs complex transfer functions, or null */
  double *magnitude, *phase, *magnitude_sigma, *phase_sigma; /* nf*npairs each, or null */
  /* The confidence region of H at the level (lpsd_transfer_region): its
   * radius and its bounds on the magnitude and the phase (radians); nf*npairs
   * each, or null. */
  double *radius, *magnitude_lower, *magnitude_upper, *phase_lower, *phase_upper;
} lpsd_cross_estimates;

/* ---- Constants ------------------------------------------------------------- */

/* The overlap a window recommends (its rov, a percentage, over 100). */
#define LPSD_OVERLAP_RECOMMENDED (-1.0)
/* The most channels one call takes. */
#define LPSD_MAX_CHANNELS 1024

/* ---- Layout ---------------------------------------------------------------- */

/* Fills options with the defaults: recommended overlap, no detrending, no
 * cross pairs, threads as the work is worth, the default piece, no callback,
 * no message buffer, no whole-series detrending, no progress. */
void lpsd_cross_defaults(lpsd_cross_options *options);

/* The overlap a window recommends: its rov (a percentage) over 100.
 * window : a record filled by lpsd_select_window or set_window. */
double lpsd_recommended_overlap(const taperkit *window);

/* Samples between the starts of segments of length samples for overlap (0 <=
 * overlap < 1): floor((1 - overlap) * length + 0.5), at least 1. */
int64_t lpsd_segment_shift(int64_t length, double overlap);

/* Segments of length samples starting every shift samples in nx samples:
 * (nx - length) / shift + 1, or 0 when nx < length. */
int64_t lpsd_overlapped_segments(int64_t nx, int64_t length, int64_t shift);

/* ---- Spectra --------------------------------------------------------------- */

/* Several channels for a window request.
 * x        : nx*nchan samples, channel c at x + c*nx, read only, nx >= 1
 * nchan    : 1 ... LPSD_MAX_CHANNELS
 * m, L, nf, fs, wintype, psll : as for lpsd_run (fs finite and above 0)
 * options  : how to average (null: lpsd_cross_defaults)
 * result   : the arrays to write (psd, enbw, dof and segments required;
 *            csd when npairs > 0)
 * Returns LPSD_OK, LPSD_BAD_ARGUMENT (nothing written; options->message
 * names the argument), LPSD_WINDOW_REFUSED, LPSD_WINDOW_FAILED,
 * LPSD_NO_MEMORY or LPSD_INTERRUPTED. */
int32_t lpsd_cross_run(const double *x, int64_t nx, int32_t nchan, const double *m,
                       const double *L, int64_t nf, double fs, int32_t wintype, double psll,
                       const lpsd_cross_options *options, lpsd_cross_result *result);

/* The same for a window already selected by lpsd_select_window (window,
 * win_no). */
int32_t lpsd_cross_compute(const double *x, int64_t nx, int32_t nchan, const double *m,
                           const double *L, int64_t nf, double fs, const taperkit *window,
                           int32_t win_no, const lpsd_cross_options *options,
                           lpsd_cross_result *result);

/* Fills estimates from a result of nf frequencies, nchan channels and the
 * npairs pairs (2*npairs 0-based channel indices) it was computed for, with
 * density intervals at level (0 < level < 1). Returns LPSD_OK, or
 * LPSD_BAD_ARGUMENT (nothing written) for a level outside (0, 1). */
int32_t lpsd_cross_estimate(const lpsd_cross_result *result, int64_t nf, int32_t nchan,
                            const int32_t *pairs, int32_t npairs, double level,
                            lpsd_cross_estimates *estimates);

#ifdef __cplusplus
}
#endif

#endif /* DUNVEL_LPSD_CROSS_H */
