/*
 * zero_phase.h: filters in the usual forms of signal-processing packages, and
 * zero-phase filtering as they do it. A transfer function (b, a) normalised
 * by a[0], and a cascade of second-order sections (SciPy's sos rows), each
 * run in transposed direct form II with its state carried between blocks;
 * their steady states; stability checks; and forward-backward filtering of
 * a record extended at both ends, each pass started from the steady state
 * at the record's edge value.
 *
 * Plain C interface. Routines never end the process and print nothing: a
 * refusal returns a negative status and one line in the caller's message
 * buffer (which may be null).
 */
#ifndef DUNVEL_ZERO_PHASE_H
#define DUNVEL_ZERO_PHASE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Constants ------------------------------------------------------------ */

#define ZP_OK 0
#define ZP_BAD_ARGUMENT (-1)  /* an argument is refused; the message says which */
#define ZP_UNSTABLE (-2)      /* a pole on or outside the unit circle */
#define ZP_TOO_SHORT (-3)     /* a record no longer than the padding */
#define ZP_NO_MEMORY (-4)

#define ZP_MAX_ORDER 64       /* the highest order of a transfer function (b, a) */

/* How a record is extended at each end before the two passes. */
#define ZP_PAD_NONE 0
#define ZP_PAD_ODD 1          /* 2 x[0] - x[k]: the default of scipy.signal.filtfilt */
#define ZP_PAD_EVEN 2         /* x[k] mirrored */
#define ZP_PAD_CONSTANT 3     /* the edge value repeated */

/* ---- Transfer functions (b, a) --------------------------------------------- */

/* b (nb values) and a (na values, a[0] not 0) divided by a[0] into bn and an,
 * each order + 1 values long (order = max(nb, na) - 1, the shorter one padded
 * with zeros). Refused: nb or na below 1, order above ZP_MAX_ORDER, a[0] = 0,
 * a value that is not finite, and, unless allow_unstable, a denominator with
 * a root on or outside the unit circle (ZP_UNSTABLE).
 * bn, an : room for ZP_MAX_ORDER + 1 values each
 * order  : out, the order */
int32_t zp_ba_normalise(const double *b, int32_t nb, const double *a, int32_t na,
                        int32_t allow_unstable, double *bn, double *an, int32_t *order,
                        char *message, size_t message_size);

/* Filters n samples: y = (bn/an) x in transposed direct form II, from the
 * state (order values) and leaving it for the next block; the same bits
 * whatever the record's split into blocks. x and y may be the same array. */
void zp_ba_run(const double *bn, const double *an, int32_t order, double *state,
               const double *x, double *y, int64_t n);

/* The state (order values) of the filter after an input of 1 for ever: the
 * state to start from for a record that begins at 1 (scale it by the first
 * value), as scipy.signal.lfilter_zi. ZP_OK, or ZP_BAD_ARGUMENT when the
 * filter has no steady state (a pole at z = 1). */
int32_t zp_ba_steady_state(const double *bn, const double *an, int32_t order, double *zi,
                           char *message, size_t message_size);

/* ---- Second-order sections ------------------------------------------------- */

/* nsections rows of six values (b0 b1 b2 a0 a1 a2, row-major, as SciPy's
 * sos array) into nsections normalised sections of five (b0 b1 b2 a1 a2,
 * divided by a0), the first section's numerator multiplied by gain (MATLAB's
 * [sos, g]). Refused: nsections below 1, a0 = 0, a value that is not finite
 * and, unless allow_unstable, a section with a pole on or outside the unit
 * circle (ZP_UNSTABLE, the message naming the section).
 * sections : room for 5 * nsections values */
int32_t zp_sos_normalise(const double *rows, int32_t nsections, double gain,
                         int32_t allow_unstable, double *sections, char *message,
                         size_t message_size);

/* Filters n samples through the sections in turn, from the state (2 values
 * a section, transposed direct form II) and leaving it for the next block;
 * the same bits whatever the record's split into blocks. x and y may be the
 * same array. */
void zp_sos_run(const double *sections, int32_t nsections, double *state, const double *x,
                double *y, int64_t n);

/* The state (2 values a section) after an input of 1 for ever, as
 * scipy.signal.sosfilt_zi. ZP_OK, or ZP_BAD_ARGUMENT when a section has a
 * pole at z = 1. */
int32_t zp_sos_steady_state(const double *sections, int32_t nsections, double *zi,
                            char *message, size_t message_size);

/* ---- Zero phase ------------------------------------------------------------ */

/* The padding a zero-phase filter adds at each end by default, as SciPy:
 * 3 * (order + 1) for (b, a) of that order; for sections 3 * (2 nsections + 1
 * - the smaller of the counts of sections whose b2, and whose a2, is 0). */
int64_t zp_ba_default_padlen(int32_t order);
int64_t zp_sos_default_padlen(const double *sections, int32_t nsections);

/* Zero-phase filtering of n samples x into y (n values; may be x itself):
 * the record extended by padlen samples at each end as padtype says (a
 * ZP_PAD_* value; padlen 0 with ZP_PAD_NONE), filtered forward from the
 * steady state times its first value, then backward from the steady state
 * times the last value of the forward pass, the extension cut off again.
 * Equals scipy.signal.filtfilt(b, a, x, padtype=..., padlen=...) and
 * sosfiltfilt to the roundings of the arithmetic. Refused: padlen below 0,
 * an unknown padtype, and a record of no more than padlen samples
 * (ZP_TOO_SHORT); ZP_NO_MEMORY when the extended record cannot be held. */
int32_t zp_ba_zero_phase(const double *bn, const double *an, int32_t order, const double *x,
                         int64_t n, int32_t padtype, int64_t padlen, double *y, char *message,
                         size_t message_size);
int32_t zp_sos_zero_phase(const double *sections, int32_t nsections, const double *x,
                          int64_t n, int32_t padtype, int64_t padlen, double *y, char *message,
                          size_t message_size);

#ifdef __cplusplus
}
#endif

#endif /* DUNVEL_ZERO_PHASE_H */
