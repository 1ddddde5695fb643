/*
 * lpsd_source.h: spectra of series that do not fit in memory. The series
 * comes in blocks from a source (a read callback, or one of the file readers
 * below) and the estimate is the one lpsd_run gives for the same samples:
 * the same segments, windows and K, the same bins summed in the same order.
 *
 * The series is read once, block after block, by the accumulators of
 * lpsd_blocks.h: memory is a few blocks of samples, the kept kernels and
 * windows of the plan (within a budget) and a few segments in progress per
 * frequency; nothing grows with the length of the series.
 */
#ifndef DUNVEL_LPSD_SOURCE_H
#define DUNVEL_LPSD_SOURCE_H

#include <stddef.h>
#include <stdint.h>

#include "lpsd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records ------------------------------------------------------------ */

/* Reads samples first ... first+count-1 of the series into out (count
 * doubles). Returns 0, or nonzero with one line in message (message_size
 * bytes, terminated) saying what failed and where. Called from one thread
 * at a time, with ranges inside 0 ... length-1, in rising order within a
 * pass; a pass may start again from an earlier sample. */
typedef int32_t (*lpsd_read_fn)(void *user, int64_t first, int64_t count, double *out,
                                char *message, size_t message_size);

/* A series read in blocks. */
typedef struct lpsd_source {
  int64_t length;     /* samples in the series, >= 1 */
  lpsd_read_fn read;  /* the reader */
  void *user;         /* handed to read unchanged */
} lpsd_source;

/* How a spectrum reads its source; zero fields take their defaults. */
typedef struct lpsd_source_options {
  int64_t block_size;   /* samples per read, >= 1; 0: LPSD_DEFAULT_BLOCK */
  int64_t kernel_room;  /* 0, or >= 2048: taken for callers of earlier versions, unused */
  int32_t nthreads;     /* threads at most; 0: as many as the work is worth */
  lpsd_cancel_fn cancel;  /* optional, as for lpsd_run; null: none */
  void *cancel_user;
} lpsd_source_options;

/* An open file of samples (opaque). */
typedef struct lpsd_file lpsd_file;

/* ---- Constants ------------------------------------------------------------ */

#define LPSD_SOURCE_FAILED (-6)     /* the source's read failed; message says why */
#define LPSD_DEFAULT_BLOCK 1048576  /* samples per read by default, 2^20 */

/* File formats: raw little-endian samples after a header of a given number
 * of bytes, or a NumPy .npy file of one of those four types. */
#define LPSD_FORMAT_FLOAT64 1
#define LPSD_FORMAT_FLOAT32 2
#define LPSD_FORMAT_INT16 3
#define LPSD_FORMAT_INT32 4
#define LPSD_FORMAT_NPY 5

/* ---- Spectra --------------------------------------------------------------- */

/* lpsd_run over a source.
 * enbw, P, Pxx : nf doubles each, written only when the result is LPSD_OK
 * source   : the series; source->length plays the part of nx
 * m, L, nf, fs, wintype, psll : as for lpsd_run
 * options  : null for the defaults
 * message, message_size : a buffer for one line saying why a call failed
 *            (may be null when message_size is 0)
 * Returns LPSD_OK, LPSD_BAD_ARGUMENT, LPSD_WINDOW_REFUSED, LPSD_WINDOW_FAILED,
 * LPSD_NO_MEMORY, LPSD_INTERRUPTED or LPSD_SOURCE_FAILED; on anything but
 * LPSD_OK the results are left untouched. */
int32_t lpsd_source_run(double *enbw, double *P, double *Pxx, const lpsd_source *source,
                        const double *m, const double *L, int64_t nf, double fs,
                        int32_t wintype, double psll, const lpsd_source_options *options,
                        char *message, size_t message_size);

/* ---- Detrending a source ---------------------------------------------------- */

/* A source whose samples are checked to be finite and have their mean, or
 * their mean and least-squares line, removed as they are read: the values
 * the in-memory spectrum detrends to, bit for bit (the sums run from the
 * first sample on, the line over the centred time t = i - (n-1)/2). Fill it
 * with lpsd_detrend_prepare, then read it through lpsd_detrend_source. */
typedef struct lpsd_detrend {
  lpsd_source inner;  /* the samples as they are stored */
  int32_t mode;       /* LPSD_DETREND_NONE, _MEAN or _LINEAR */
  double mean;        /* removed first (MEAN, LINEAR) */
  double centre;      /* (n-1)/2 */
  double slope;       /* then (i - centre) * slope is removed (LINEAR) */
} lpsd_detrend;

/* Reads the inner source once for the mean and once more for the line
 * (mode NONE: not at all), checking that every sample is finite.
 * d          : out, ready for lpsd_detrend_source
 * inner      : the stored samples; must outlive d
 * mode       : LPSD_DETREND_NONE, _MEAN or _LINEAR
 * block_size : samples per read, 0 for LPSD_DEFAULT_BLOCK
 * cancel, cancel_user : optional, asked between blocks
 * message, message_size : one line saying why it failed
 * Returns LPSD_OK, LPSD_BAD_ARGUMENT, LPSD_SOURCE_FAILED (a read failed, or
 * a sample is not finite: the message names it), LPSD_NO_MEMORY or
 * LPSD_INTERRUPTED. */
int32_t lpsd_detrend_prepare(lpsd_detrend *d, const lpsd_source *inner, int32_t mode,
                             int64_t block_size, lpsd_cancel_fn cancel, void *cancel_user,
                             char *message, size_t message_size);

/* The detrended samples of d as a source, valid while d is; a read also
 * fails on a sample that is not finite. */
lpsd_source lpsd_detrend_source(lpsd_detrend *d);

/* ---- Files ----------------------------------------------------------------- */

/* Opens a file of samples for reading in blocks.
 * path         : the file's name
 * format       : LPSD_FORMAT_FLOAT64 ... LPSD_FORMAT_NPY
 * header_bytes : raw formats: bytes before the first sample, >= 0; npy: 0
 * count        : samples to use, or -1 for all the file holds (raw: the
 *                bytes after the header must be whole samples)
 * file         : out, the open file; close it with lpsd_file_close
 * message, message_size : one line naming the file and, where it matters,
 *                the byte offset, when the file cannot be used
 * Returns 0, or LPSD_SOURCE_FAILED (missing, unreadable, not a regular file,
 * not the format, shorter than count samples), LPSD_BAD_ARGUMENT or
 * LPSD_NO_MEMORY. After LPSD_SOURCE_FAILED errno holds the system's reason
 * when the file could not be opened (ENOENT, EACCES, EISDIR, ...), and 0
 * when it was opened and refused. */
int32_t lpsd_file_open(const char *path, int32_t format, int64_t header_bytes, int64_t count,
                       lpsd_file **file, char *message, size_t message_size);

/* The source that reads an open file; valid until the file is closed. A file
 * that shrinks after it was opened makes the read fail, naming the offset;
 * after a failed read errno holds the system's reason, or 0 for a file that
 * ended early. A file of several channels is not read through it (the read
 * fails): use lpsd_file_read_channels. */
lpsd_source lpsd_file_source(lpsd_file *file);

/* Closes a file opened by lpsd_file_open; null is ignored. */
void lpsd_file_close(lpsd_file *file);

/* ---- Files of several channels ---------------------------------------------- */

/* How the samples of C channels lie in a file. */
typedef struct lpsd_file_layout {
  int32_t format;        /* LPSD_FORMAT_FLOAT64 ... LPSD_FORMAT_NPY */
  int64_t header_bytes;  /* raw: bytes before the first sample, >= 0; npy: 0 */
  int32_t nchan;         /* raw: channels, >= 1; npy: 0 for the file's, else it must match */
  int32_t interleaved;   /* raw: 1 for frames of nchan samples, 0 for one channel's
                            samples after another's; npy: not read */
  int32_t axis;          /* npy of two dimensions: the axis the samples run along, 0 or
                            1, -1 for the last; the other holds the channels */
  int64_t count;         /* samples per channel to use, -1 for all the file holds */
} lpsd_file_layout;

/* A strided view of raw samples in a file: sample i of channel c lies at
 * byte offset + c*channel_stride + i*sample_stride (strides of any sign). */
typedef struct lpsd_file_view {
  int32_t format;          /* LPSD_FORMAT_FLOAT64 ... LPSD_FORMAT_INT32 */
  int64_t offset;          /* byte offset of sample 0 of channel 0, >= 0 */
  int32_t nchan;           /* 1 ... LPSD_MAX_CHANNELS */
  int64_t length;          /* samples per channel, >= 1 */
  int64_t channel_stride;  /* bytes */
  int64_t sample_stride;   /* bytes */
} lpsd_file_view;

/* Opens a file of C channels. A .npy file holds one channel (shape (N,))
 * or C channels (two dimensions, either memory order); a raw file is laid
 * out as the layout says. Every byte the samples take must lie in the file;
 * the header is checked against the file (its length, the shape's product
 * in 64 bits, the type): a file that is not what it says is refused with a
 * line naming the file and the byte offset. The axis is taken as given,
 * also for a dimension of 1: shape (N, 1) with axis -1 is N channels of one
 * sample, with axis 0 one channel of N (lpsd_file_open reads it as one
 * series of N). At most LPSD_MAX_CHANNELS channels. A read takes at most a
 * few MB of scratch, whatever the file's size. Returns as lpsd_file_open. */
int32_t lpsd_file_open_channels(const char *path, const lpsd_file_layout *layout,
                                lpsd_file **file, char *message, size_t message_size);

/* Opens a strided view of a file: every byte the view names is checked to
 * lie in the file. Returns as lpsd_file_open. */
int32_t lpsd_file_open_view(const char *path, const lpsd_file_view *view, lpsd_file **file,
                            char *message, size_t message_size);

/* The channels and the samples per channel of an open file. */
int32_t lpsd_file_nchan(const lpsd_file *file);
int64_t lpsd_file_length(const lpsd_file *file);

/* Reads samples first ... first+count-1 of every channel of an open file
 * into out, channel c at out + c*count (the source of lpsd_blocks_run: its
 * user is the file). A read past what the file holds now (it shrank) fails,
 * naming the file and the byte offset; errno then holds the system's reason,
 * or 0 for a file that ended early. Called from one thread at a time per
 * file. Returns 0 or LPSD_SOURCE_FAILED. */
int32_t lpsd_file_read_channels(void *file, int64_t first, int64_t count, double *out,
                                char *message, size_t message_size);

/* The format for a name: "float64", "float32", "int16", "int32" or "npy";
 * 0 for any other text. */
int32_t lpsd_format_from_name(const char *name);

#ifdef __cplusplus
}
#endif

#endif /* DUNVEL_LPSD_SOURCE_H */
