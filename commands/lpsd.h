// lpsd.h: the numerical core of the LPSD method: one DFT bin per frequency,
// at a bin number that need not be whole, averaged over the consecutive
// segments of that frequency's length. Belongs to the dunvel_lpsd_core
// command and reports through the host's error call.
#ifndef DUNVEL_LPSD_H
#define DUNVEL_LPSD_H

#include <stdint.h>

#include "taperkit.h"

#ifdef __cplusplus
extern "C" {
#endif

/* enbw : address of the caller's array of nf doubles, receives fs*ws2/ws^2
 * P    : address of the caller's array of nf doubles, receives the power spectrum
 * Pxx  : address of the caller's array of nf doubles, receives the density
 * x    : nx samples, read only
 * f, r : nf frequencies and resolutions, not read
 * m    : nf bin numbers;  L : nf segment lengths, rounded to floor(L+0.5)
 *        in 1 ... nx (the caller guarantees it)
 * fs   : sampling frequency, finite and above 0
 * wintype, req_psll : window request as set_window takes it
 * Runs on as many threads as the process may use; calls the host only from
 * the calling thread. Ends through the host's error call when memory or the
 * window fails. */
void lpsd(double **enbw, double **P, double **Pxx, const double *x, const double *f,
          const double *r, const double *m, const double *L, double fs, int32_t nx,
          int32_t nf, int32_t wintype, double req_psll);

/* The core's work without the host, on up to nthreads threads (the calling
 * one among them); the results do not depend on the number of threads.
 * enbw, P, Pxx : nf doubles each, written
 * x, m, L, fs, nx, nf : as for lpsd
 * window  : a record filled by set_window; win_no : set_window's result
 * table_a, table_b : max(nx, 1) doubles each, scratch
 * nthreads : threads to use at most (fewer when the tables cannot hold more)
 * chunk    : kernel samples per piece of a long frequency, 0 for the usual
 *            length; it changes no result
 * Returns 0, -1 when makewin failed for a frequency (its message is on the
 * standard error stream), or -2 when the core's own work lists could not be
 * allocated; all threads have stopped on return. */
int32_t lpsd_compute(double *enbw, double *P, double *Pxx, const double *x, const double *m,
                     const double *L, double fs, int32_t nx, int32_t nf,
                     const taperkit *window, int32_t win_no, double *table_a,
                     double *table_b, int32_t nthreads, int32_t chunk);

/* Returns the number of processors this process may run on (its CPU
 * affinity mask), at least 1. */
int32_t lpsd_threads_available(void);

#ifdef __cplusplus
}
#endif

#endif /* DUNVEL_LPSD_H */
