// lpsd_baseline.h: the LPSD core as it was before it ran on several threads:
// one frequency after the other, plain scalar segment sums. Kept as the
// reference that the benchmarks and tests measure the current core against.
// No host: tables come from the standard allocator, failures are results.
#ifndef DUNVEL_LPSD_BASELINE_H
#define DUNVEL_LPSD_BASELINE_H

#include <stdint.h>

/* enbw, P, Pxx : nf doubles each, written
 * x : nx samples; m, L : nf bin numbers and segment lengths (floor(L+0.5) in 1 ... nx)
 * fs : sampling frequency; wintype, req_psll : window request as set_window takes it
 * Returns 0, -1 when the tables cannot be had, -2 when the window cannot be
 * selected, -3 when makewin fails. */
int32_t lpsd_baseline(double *enbw, double *P, double *Pxx, const double *x, const double *m,
                      const double *L, double fs, int32_t nx, int32_t nf, int32_t wintype,
                      double req_psll);

/* The segment sums of one frequency alone, as the baseline forms them:
 * 2 * sum over the nx/length segments of re^2 + im^2 over the number of segments.
 * kernel_sin, kernel_cos : length windowed kernel values. */
double lpsd_baseline_segment_sums(const double *x, int32_t nx, int32_t length,
                                  const double *kernel_sin, const double *kernel_cos);

#endif /* DUNVEL_LPSD_BASELINE_H */
