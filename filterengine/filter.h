/*
 * filter.h: the IIR filter engine. A fixed-capacity filter record that holds
 * one filter's coefficients, gain and input/output histories, and routines
 * that filter a block with it: directly, forward-backward (zero phase), and
 * with coefficients that change from sample to sample.
 *
 * Plain C interface: usable from C, C++ and any host that links C symbols.
 * Routines never end the process; failures give a negative result and one
 * line on the standard error stream.
 */
#ifndef DUNVEL_FILTER_H
#define DUNVEL_FILTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Constants ------------------------------------------------------------ */

#define IIRFILTER_MAX_TAPS 40        /* capacity of the coefficient and history arrays */
#define IIRFILTER_NAME_SIZE 52       /* name capacity, terminator included */
#define IIRFILTER_ADAPT_MAX_DATA 16384 /* coefficient columns of the time-varying record */

/* ---- Records -------------------------------------------------------------- */

/* One IIR filter and its state between blocks. With N = ntaps, g = gain:
 *   y(t) = g*(a[0]x(t) + ... + a[N-1]x(t-N+1)) - (b[1]y(t-1) + ... + b[N-1]y(t-N+1)),
 * b[0] standing for 1. Histories use places 0 ... N-2, oldest sample first. */
typedef struct iirfilter_t {
  char name[IIRFILTER_NAME_SIZE];       /* carried through, never read by the engine */
  int32_t fs;                           /* sampling frequency, whole number; carried through */
  int32_t ntaps;                        /* N, 1 ... 40 */
  double a[IIRFILTER_MAX_TAPS];         /* numerator: a[k] multiplies x(t-k) */
  double b[IIRFILTER_MAX_TAPS];         /* denominator: b[k] multiplies y(t-k); b[0] is set to 1 */
  double gain;                          /* factor on every numerator coefficient */
  double histin[IIRFILTER_MAX_TAPS];    /* the N-1 inputs before the next block */
  double histout[IIRFILTER_MAX_TAPS];   /* the N-1 outputs before the next block */
} iirfilter_t;

/* The time-varying variant: column i of a and b holds the coefficients used
 * for sample i of the block. About 10 MB: allocate it, never on the stack. */
typedef struct iirfilter_adapt_t {
  char name[IIRFILTER_NAME_SIZE];       /* not read */
  int32_t fs;                           /* not read */
  int32_t ntaps;                        /* N, 1 ... 40 */
  double a[IIRFILTER_MAX_TAPS][IIRFILTER_ADAPT_MAX_DATA]; /* a[k][i]: tap k, sample i */
  double b[IIRFILTER_MAX_TAPS][IIRFILTER_ADAPT_MAX_DATA]; /* b[k][i]: tap k, sample i; row 0 set to 1 */
  double gain;                          /* factor on every numerator coefficient */
  double histin[IIRFILTER_MAX_TAPS];    /* the N-1 inputs before the next block */
  double histout[IIRFILTER_MAX_TAPS];   /* the N-1 outputs before the next block */
} iirfilter_adapt_t;

/* ---- Filtering ------------------------------------------------------------ */

/* Filters one block and leaves in the record the histories of the streams.
 * filter  : record; ntaps, a, b, gain, histories read; b[0], histin, histout updated
 * datain  : ndata input samples, read only, not overlapping dataout
 * dataout : room for ndata output samples, written
 * ndata   : number of samples; a negative count is treated as 0
 * Returns 0. An ntaps outside 1 ... 40, a null record, or null data with
 * ndata > 0 filters nothing and touches nothing. */
int32_t mIIRfilter(iirfilter_t *filter, const double *datain, double *dataout,
                   int32_t ndata);

/* Filters one block forward and then backward in time (zero phase).
 * filter  : record as for mIIRfilter; holds the backward pass's histories afterwards
 * datain  : ndata input samples, read only
 * dataout : room for ndata output samples, written on success only
 * ndata   : number of samples, >= 0
 * Returns 0, or -1 (message on standard error, dataout and record untouched)
 * when a scratch vector cannot be obtained, ndata is negative, ntaps lies
 * outside 1 ... 40 or data is null with ndata > 0. */
int32_t mIIRfiltfilt(iirfilter_t *filter, const double *datain, double *dataout,
                     int32_t ndata);

/* The same two passes on scratch the caller gives, so that nothing is
 * allocated and nothing printed: mIIRfiltfilt is this on two vectors of its own.
 * filter  : record as for mIIRfilter, with ntaps in 1 ... 40
 * datain  : ndata input samples, read only
 * dataout : room for ndata output samples, written
 * ndata   : number of samples, >= 0
 * scratch : room for ndata doubles, overwritten; not datain or dataout
 * reversed: room for ndata doubles, overwritten; may be dataout itself
 * Returns 0, or -1 (nothing touched) when ntaps lies outside 1 ... 40, ndata
 * is negative or an array is null with ndata > 0. */
int32_t mIIRfiltfiltWith(iirfilter_t *filter, const double *datain, double *dataout,
                         int32_t ndata, double *scratch, double *reversed);

/* Filters one block with per-sample coefficients (column i for sample i).
 * filter  : time-varying record; row b[0] is set to 1.0 in all places afterwards
 * datain  : ndata input samples, read only, not overlapping dataout
 * dataout : room for ndata output samples, written
 * ndata   : number of samples, ntaps-1 ... 16384
 * Returns 0, or -1 (message on standard error, nothing touched) when ntaps
 * lies outside 1 ... 40, ndata outside ntaps-1 ... 16384, or data is null
 * with ndata > 0. */
int32_t mIIRfilterAdapt(iirfilter_adapt_t *filter, const double *datain,
                        double *dataout, int32_t ndata);

/* ---- Properties ----------------------------------------------------------- */

/* Tells whether the filter is stable: every root of the denominator
 * 1 + b[1] z^-1 + ... + b[N-1] z^-(N-1) (b[0] standing for 1) lies strictly
 * inside the unit circle. Exact for poles on the circle, by the step-down
 * (Schur-Cohn) recursion rather than by finding roots.
 * filter : record; ntaps and b[1] ... b[ntaps-1] read
 * Returns 1 when stable, 0 when a pole lies on or outside the unit circle or
 * a coefficient is not finite, -1 for a null record or an ntaps outside
 * 1 ... 40. Writes nothing. */
int32_t mIIRstable(const iirfilter_t *filter);

#ifdef __cplusplus
}
#endif

#endif /* DUNVEL_FILTER_H */
