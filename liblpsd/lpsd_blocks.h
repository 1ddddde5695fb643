/*
 * lpsd_blocks.h: LPSD spectra of C channels whose samples arrive in blocks:
 * read from a file, sliced from an array that is not in memory, spread over
 * the tasks of a cluster, or pushed as an acquisition delivers them. Every
 * estimate of lpsd_cross_run is given (each channel's density, the complex
 * cross-spectral densities of chosen pairs, overlapping segments, each
 * segment's mean or line removed, a whole-series trend removed as the
 * samples are read) from one pass over the samples, with memory bounded by
 * the plan and the block size, never by the length of the series.
 *
 * An accumulator takes the samples of a range of the series (the whole
 * series, or a chunk of it) in order, in blocks of any size. It holds the
 * last 2047 samples of what it was given and, per frequency, the few
 * segments in progress; every segment sum is the in-memory one (the same
 * 2048-sample sum blocks from each segment's start against the same
 * kernels, added in the same order; each segment's sum and moment for
 * per-segment detrending from the same stride blocks), so the estimates of a
 * whole series pushed in any blocks are those of lpsd_cross_run bit for bit,
 * in every detrend mode. Accumulators of neighbouring
 * chunks are combined by saving one and absorbing it into the other; a
 * segment cut by a chunk's edge is summed in two parts, within rounding of
 * the in-memory value.
 *
 * Host-free, with the ownership, thread and cancellation rules of lpsd.h:
 * calls on one accumulator come from one thread at a time.
 */
#ifndef DUNVEL_LPSD_BLOCKS_H
#define DUNVEL_LPSD_BLOCKS_H

#include <stddef.h>
#include <stdint.h>

#include "lpsd.h"
#include "lpsd_cross.h"
#include "lpsd_source.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records ------------------------------------------------------------------ */

/* A whole-series trend of one channel: sample i is analysed as x[i] - mean
 * (LPSD_DETREND_MEAN), and also less (i - centre)*slope (LPSD_DETREND_LINEAR),
 * as lpsd_detrend_source gives the samples. */
typedef struct lpsd_trend {
  int32_t mode;  /* LPSD_DETREND_NONE, _MEAN or _LINEAR */
  double mean, centre, slope;
} lpsd_trend;

/* An accumulator (opaque). */
typedef struct lpsd_blocks lpsd_blocks;

/* A series of C channels read in blocks: read(user, first, count, out)
 * fills out with samples first ... first+count-1 of every channel, channel
 * c at out + c*count (count*nchan doubles). Returns 0, or nonzero with one
 * line in message (message_size bytes) naming what failed and where. Called
 * from the calling thread, in rising order within a pass. */
typedef int32_t (*lpsd_read_channels_fn)(void *user, int64_t first, int64_t count, double *out,
                                         char *message, size_t message_size);
typedef struct lpsd_channels_source {
  int64_t length;  /* samples per channel, >= 1 */
  int32_t nchan;   /* 1 ... LPSD_MAX_CHANNELS */
  lpsd_read_channels_fn read;
  void *user;
} lpsd_channels_source;

/* ---- Accumulators --------------------------------------------------------------- */

/* Opens an accumulator for samples first ... first+count-1 of a series of
 * nx samples per channel.
 * acc       : out, the accumulator (null on failure); close it with lpsd_blocks_close
 * nx        : the series' length, >= 1; the plan and the segments are those of nx samples
 * first, count : the range this accumulator takes, 0 <= first, 1 <= count, first+count <= nx
 * nchan     : channels, 1 ... LPSD_MAX_CHANNELS
 * m, L, nf, fs, wintype, psll : as for lpsd_cross_run (copied)
 * options   : overlap, detrend (per segment), pairs, nthreads, cancel and
 *             message as for lpsd_cross_run (null: lpsd_cross_defaults); the
 *             message buffer serves this call only (lpsd_blocks_message
 *             gives the later calls' lines), the cancellation callback every
 *             call;
 *             series_detrend must be LPSD_DETREND_NONE: give the trend as trends
 * trends    : nchan records, or null for none (copied)
 * Returns LPSD_OK, LPSD_BAD_ARGUMENT (options->message says why),
 * LPSD_WINDOW_REFUSED, LPSD_WINDOW_FAILED or LPSD_NO_MEMORY. */
int32_t lpsd_blocks_open(lpsd_blocks **acc, int64_t nx, int64_t first, int64_t count,
                         int32_t nchan, const double *m, const double *L, int64_t nf, double fs,
                         int32_t wintype, double psll, const lpsd_cross_options *options,
                         const lpsd_trend *trends);

/* Takes the next count samples of every channel: sample i of channel c at
 * x[c*channel_stride + i*sample_stride] (channel after channel:
 * channel_stride = count, sample_stride = 1; frames of C samples:
 * channel_stride = 1, sample_stride = C). More samples than the range has
 * left are refused. Work is done block by block, on the options' threads,
 * while the caller pushes the next block. Samples must be finite.
 * Returns LPSD_OK, LPSD_BAD_ARGUMENT (nothing taken), LPSD_NO_MEMORY or
 * LPSD_INTERRUPTED (the accumulator can then only be closed). */
int32_t lpsd_blocks_push(lpsd_blocks *acc, const double *x, int64_t count, int64_t channel_stride,
                         int64_t sample_stride);

/* Samples of each channel taken so far. */
int64_t lpsd_blocks_taken(const lpsd_blocks *acc);

/* The line of the last call on acc that failed (empty after one that did
 * not): the calls after lpsd_blocks_open write their refusals here, not in
 * the options' message buffer, which only lpsd_blocks_open itself uses. */
const char *lpsd_blocks_message(const lpsd_blocks *acc);

/* The estimates over the segments completed so far, laid out as
 * lpsd_cross_run writes them (psd, enbw, dof and segments required; csd
 * when pairs were asked for): K is the segments so far, dof follows from
 * it; a frequency without a completed segment has K = 0 and NaN densities
 * and dof. The accumulator goes on taking samples afterwards. Of a whole
 * series after its last sample: lpsd_cross_run's result.
 * Returns LPSD_OK, LPSD_BAD_ARGUMENT, LPSD_NO_MEMORY or LPSD_INTERRUPTED. */
int32_t lpsd_blocks_result(lpsd_blocks *acc, const lpsd_cross_result *result);

/* ---- Chunks combined ------------------------------------------------------------- */

/* What an accumulator holds, in doubles: the range, each frequency's sums
 * of the segments it completed and the parts of the segments it met only
 * in part. Valid once every sample of its range was pushed. */
int64_t lpsd_blocks_saved_size(lpsd_blocks *acc);
/* Writes it to saved (lpsd_blocks_saved_size doubles). Returns LPSD_OK,
 * LPSD_BAD_ARGUMENT (the range not yet complete), LPSD_NO_MEMORY or
 * LPSD_INTERRUPTED. */
int32_t lpsd_blocks_save(lpsd_blocks *acc, double *saved);

/* Takes the saved state of the chunk right after acc's range (its first
 * sample is the one after acc's last; same series, plan and options) into
 * acc, whose range then covers both; both complete. Segments that both
 * met are completed from their two parts. A saved state that does not fit
 * is refused, nothing changed. Returns LPSD_OK, LPSD_BAD_ARGUMENT or
 * LPSD_NO_MEMORY. */
int32_t lpsd_blocks_absorb(lpsd_blocks *acc, const double *saved, int64_t saved_size);

/* Makes acc's state the saved one of a chunk (of the same series, plan and
 * options; any range), replacing its own. Returns as lpsd_blocks_absorb. */
int32_t lpsd_blocks_load(lpsd_blocks *acc, const double *saved, int64_t saved_size);

/* Closes an accumulator; null is ignored. */
void lpsd_blocks_close(lpsd_blocks *acc);

/* ---- Sources --------------------------------------------------------------------- */

/* lpsd_cross_run over a source of C channels, in one pass over it (two
 * more for a whole-series mean, three for a line: options->series_detrend
 * as for lpsd_cross_run, measured as lpsd_detrend_prepare measures it).
 * block_size : samples per channel read at once, 0 for the default
 * options->progress is told the fraction done at least every half second
 * and 1 at the end. Results and returns as lpsd_cross_run, and
 * LPSD_SOURCE_FAILED (the message says why) when a read fails or a sample
 * is not finite. */
int32_t lpsd_blocks_run(const lpsd_channels_source *source, const double *m, const double *L,
                        int64_t nf, double fs, int32_t wintype, double psll,
                        const lpsd_cross_options *options, int64_t block_size,
                        const lpsd_cross_result *result);

#ifdef __cplusplus
}
#endif

#endif /* DUNVEL_LPSD_BLOCKS_H */
