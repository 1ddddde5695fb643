/*
 * lpsd.h: the LPSD engine, the numerical core of spectra on a logarithmic
 * frequency axis: one DFT bin per frequency, at a bin number that need not
 * be whole, averaged over the consecutive segments of that frequency's
 * length. Host-free: it reports through result codes and, for window
 * failures, one line on the standard error stream; it never ends the process
 * and prints nothing else.
 *
 * Ownership: the caller owns every array it passes (series, plan, results,
 * scratch tables) and keeps it alive for the call; the library writes only
 * the result arrays and the scratch it is given, allocates nothing but its
 * own scratch and bookkeeping, and holds nothing once a routine returns.
 * Lengths and counts are 64-bit: a series may hold more than 2^31 samples;
 * a segment length is at most 2147483647 (a window's length is 32-bit).
 *
 * Threads: the routines spread the frequencies over worker threads; the
 * results do not depend on their number. A cancellation callback is only
 * ever called on the thread that called the routine.
 */
#ifndef DUNVEL_LPSD_H
#define DUNVEL_LPSD_H

#include <stdint.h>

#include "taperkit.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records ------------------------------------------------------------ */

/* Asks a long call to stop: called with the caller's user pointer, from the
 * calling thread only, between pieces of work and at least every 20 ms of
 * the call's run time while worker threads compute. A nonzero result stops
 * the call: the workers finish the piece they hold, everything is released
 * and the routine returns LPSD_INTERRUPTED. The callback may take the time
 * it needs (a Python binding may run signal handlers); it must not call the
 * library on the same arrays. */
typedef int (*lpsd_cancel_fn)(void *user);

/* Told the fraction of a call's work done, 0 ... 1, on the calling thread. */
typedef void (*lpsd_progress_fn)(void *user, double fraction);

/* ---- Constants ------------------------------------------------------------ */

#define LPSD_OK 0                  /* every result element written */
#define LPSD_WINDOW_FAILED (-1)    /* makewin failed (its line is on standard error) */
#define LPSD_NO_MEMORY (-2)        /* the library's own scratch or bookkeeping */
#define LPSD_INTERRUPTED (-3)      /* the cancellation callback asked to stop */
#define LPSD_BAD_ARGUMENT (-4)     /* a length or count out of range (lpsd_run) */
#define LPSD_WINDOW_REFUSED (-5)   /* set_window refused the request (its line is on standard error) */

/* What is removed from a series (or, where a routine says so, from each
 * segment) before it is analysed: nothing, its mean, or its mean and its
 * least-squares straight line. */
#define LPSD_DETREND_NONE 0
#define LPSD_DETREND_MEAN 1
#define LPSD_DETREND_LINEAR 2

/* The longest segment a window can be sampled at, INT32_MAX. */
#define LPSD_MAX_SEGMENT 2147483647
/* Frequencies of no more than this many samples per segment are done by one
 * thread at once; longer ones are cut into pieces of this many kernel
 * samples (the default for chunk below). */
#define LPSD_DEFAULT_CHUNK 16384

/* On any result other than LPSD_OK the result arrays hold partial values. */

/* ---- Window ---------------------------------------------------------------- */

/* Selects the window once for a whole call.
 * wintype  : 0 ... 30 a catalogue window, TAPERKIT_FLATTOP_REQUEST (-1) the
 *            flat-top window that meets psll, TAPERKIT_KAISER_REQUEST (-2) a
 *            Kaiser window for psll
 * psll     : peak side-lobe level, dB (types -1 and -2)
 * window   : out, the record set_window fills (no samples: win is null)
 * win_no   : out, set_window's result, which lpsd_compute takes
 * Returns LPSD_OK or LPSD_WINDOW_REFUSED. */
int32_t lpsd_select_window(int32_t wintype, double psll, taperkit *window, int32_t *win_no);

/* ---- Spectra --------------------------------------------------------------- */

/* The whole core for a window request, with the library's own scratch.
 * enbw, P, Pxx : nf doubles each, written: fs*ws2/ws^2, A/ws^2, A/fs/ws2
 *                with A = 2 * (mean squared bin over the segments)
 * x        : nx samples, read only, nx >= 1
 * m        : nf bin numbers;  L : nf segment lengths, used rounded as
 *            floor(L + 0.5), which must lie in 1 ... min(nx, LPSD_MAX_SEGMENT)
 * nf       : number of frequencies, 0 ... 2147483647
 * fs       : sampling frequency, units of the caller (enbw in these units)
 * wintype, psll : as for lpsd_select_window
 * nthreads : threads to use at most, 0 for as many as the work is worth on
 *            the processors this process may use (lpsd_threads_for)
 * cancel, cancel_user : optional cancellation callback and its pointer (null: none)
 * Returns LPSD_OK, LPSD_BAD_ARGUMENT (nothing written; nx < 1, nf < 0, a
 * null array, a rounded length out of range), LPSD_WINDOW_REFUSED,
 * LPSD_WINDOW_FAILED, LPSD_NO_MEMORY or LPSD_INTERRUPTED. */
int32_t lpsd_run(double *enbw, double *P, double *Pxx, const double *x, int64_t nx,
                 const double *m, const double *L, int64_t nf, double fs, int32_t wintype,
                 double psll, int32_t nthreads, lpsd_cancel_fn cancel, void *cancel_user);

/* The core's work for an already selected window, on up to nthreads threads
 * (the calling one among them); the results do not depend on the number of
 * threads.
 * enbw, P, Pxx : nf doubles each, written
 * x, m, L, fs, nx, nf : as for lpsd_run (the caller guarantees the lengths)
 * window  : a record filled by lpsd_select_window (or set_window); win_no : its result
 * table_a, table_b : max(nx, 1) doubles each, scratch; both null: the
 *            library allocates the scratch it needs (far less than nx)
 * nthreads : threads to use at most (fewer when the tables cannot hold more)
 * chunk    : kernel samples per piece of a long frequency, 0 for
 *            LPSD_DEFAULT_CHUNK; it changes no result
 * Returns LPSD_OK, LPSD_WINDOW_FAILED, LPSD_NO_MEMORY, or LPSD_BAD_ARGUMENT
 * for nf above 2147483647; all threads have stopped on return. */
int32_t lpsd_compute(double *enbw, double *P, double *Pxx, const double *x, const double *m,
                     const double *L, double fs, int64_t nx, int64_t nf,
                     const taperkit *window, int32_t win_no, double *table_a,
                     double *table_b, int32_t nthreads, int32_t chunk);

/* lpsd_compute with a cancellation callback (null: none); returns also
 * LPSD_INTERRUPTED. With a callback the calling thread watches the workers
 * and calls it, and nthreads workers compute. */
int32_t lpsd_compute_cancellable(double *enbw, double *P, double *Pxx, const double *x,
                                 const double *m, const double *L, double fs, int64_t nx,
                                 int64_t nf, const taperkit *window, int32_t win_no,
                                 double *table_a, double *table_b, int32_t nthreads,
                                 int32_t chunk, lpsd_cancel_fn cancel, void *cancel_user);

/* ---- Threads --------------------------------------------------------------- */

/* Returns the number of processors this process may run on (its CPU
 * affinity mask), at least 1. */
int32_t lpsd_threads_available(void);

/* Returns the index of the first sample of x[0 ... n-1] that is not a
 * finite number, or -1 when all are finite; long series are looked through
 * on up to nthreads threads (0: as many as this process may use). */
int64_t lpsd_first_not_finite(const double *x, int64_t n, int32_t nthreads);

/* Returns the threads a call of nx samples and nf frequencies is worth: one
 * for small calls, at most lpsd_threads_available(), at least 1. */
int32_t lpsd_threads_for(int64_t nx, int64_t nf);

#ifdef __cplusplus
}
#endif

#endif /* DUNVEL_LPSD_H */
