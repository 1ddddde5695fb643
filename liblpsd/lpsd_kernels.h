// lpsd_kernels.h: the pieces of the LPSD core that every way of running it
// shares: the windowed sine and cosine kernels of a frequency, piece by
// piece, and the three results from the mean squared bin. The in-memory
// core and the out-of-core spectra call these same routines, so that both
// give the same numbers for the same series.
//
// Kernels come at a few operations a sample. The angle i*phi is taken
// exactly (not rounded to a double): i = q*B + r is split into a block start
// and an offset, sin and cos of q*B*phi and of r*phi are evaluated once per
// frequency to about 2^-59 (make_tables: every eighth to 2^-62, the others by
// an exact angle step from it), and each kernel value is one angle addition
// of the two, within 4*2^-53 of the exact sine or cosine. Every
// value depends on (phi, length, i) alone, so pieces filled on any thread,
// in any order and by any vector unit give the same bits as a whole kernel.
#ifndef DUNVEL_LPSD_KERNELS_H
#define DUNVEL_LPSD_KERNELS_H

#include <stddef.h>
#include <stdint.h>

#include <cstdlib>

#include "taperkit.h"
#include "taperkit_sampling.h"

namespace lpsd_kernels {

// ---- Records ---------------------------------------------------------------

// The angle tables of one frequency, in storage owned by the caller.
struct Tables {
  int32_t block_shift = 0;  // B = 2^block_shift samples per block
  const double *offset_cos = nullptr, *offset_sin = nullptr;  // B values: r*phi
  const double *start_cos = nullptr, *start_sin = nullptr;    // per block: q*B*phi
};

// The Hanning window at one length in a compact form, in storage owned by the
// caller: the offsets within a block of its cosine table and the exact
// sines and cosines of the block starts up to the middle of the window,
// about length/170 doubles in all. Any sample formed from it has the bits of
// the whole window's sample (whole_window), entry for entry as the table of
// cos(2 pi i/length) makes it.
struct HanningTable {
  int32_t length = 0, half = 0;    // half = length/2
  int32_t block_shift = 0;         // 2^block_shift table entries per block
  const double *one_minus_cos = nullptr, *sine = nullptr;  // per offset in a block
  // per block start s = q*2^block_shift <= half: sin(2 pi s/length) (its
  // leading part) and cos(2 pi s/length) (leading and trailing parts)
  const double *start_sin = nullptr, *start_cos = nullptr, *start_cos_lo = nullptr;
};

// ---- Constants ---------------------------------------------------------------

// 2*pi as the core uses it: the phase step of entry j is kTwoPi*m[j]/L[j].
constexpr double kTwoPi = 6.283185307179586;

// ---- Kernels -------------------------------------------------------------------

// Doubles of storage that the angle tables of a length-sample kernel need
// (about 4*sqrt(length)).
// length : 1 ... 2147483647
size_t table_size(int64_t length);

// Makes the angle tables of the kernel of phase step phi over length samples.
// phase_step : radians per sample (the rounded double kTwoPi*m/L)
// length     : samples of the kernel, 1 ... 2147483647
// storage    : table_size(length) doubles, written; the tables point into it
Tables make_tables(double phase_step, int64_t length, double *storage);

// Kernel samples first ... first+count-1 of one frequency: sin and cos of
// the exact i*phase_step times the window sample.
// tables     : from make_tables for this frequency
// win_piece  : count window samples, those of positions first ... first+count-1
// kernel_cos, kernel_sin : count doubles each, written; kernel_cos may be
//              win_piece itself (each sample is read before it is replaced)
void fill(const Tables &tables, const double *win_piece, int64_t first, int32_t count,
          double *kernel_cos, double *kernel_sin);

// fill, and on the way the window sums of the piece's window samples: the
// value (ws, ws2) of each window-sum block it holds, with the bits of
// taperkit_sampling::WindowSums::block_value. The sums then cost little
// beside the kernel samples, instead of a pass of their own that waits on
// its additions.
// first      : a multiple of taperkit_sampling::kWindowSumBlock
// block_sums : two doubles for each window-sum block of the piece, written;
//              block b of the piece (from first + b*kWindowSumBlock) at
//              block_sums[2*b] (ws) and block_sums[2*b + 1] (ws2)
void fill_and_sum(const Tables &tables, const double *win_piece, int64_t first, int32_t count,
                  double *kernel_cos, double *kernel_sin, double *block_sums);

// ---- Results -------------------------------------------------------------------

// Entry j of the three results from A, twice the mean squared bin, and the
// window sums ws and ws2: enbw = fs*ws2/ws^2, Pxx = A/fs/ws2, P = A/ws^2.
void store_results(double *enbw, double *P, double *Pxx, int64_t j, double fs, double A,
                   double ws, double ws2);

// ---- Windows -------------------------------------------------------------------
// The whole window (a record filled by set_window, win_no its result) sampled
// at length samples into *w, which then owns its samples (release them with
// std::free); false when makewin failed, with nothing left to release.
inline bool sample_window(const taperkit &window, int32_t win_no, int64_t length, taperkit *w) {
  *w = window;
  w->nfft = static_cast<int32_t>(length);
  w->win = nullptr;
  if (makewin(w, 0, win_no) != 0) {
    std::free(w->win);
    w->win = nullptr;
    return false;
  }
  return true;
}

// Window samples first ... first+count-1 of the selected window at a
// segment length, without the rest of the window; false when makewin_range
// refused (its line is on the standard error stream).
inline bool window_piece(const taperkit &window, int32_t win_no, int64_t length, int64_t first,
                         int64_t count, double *out) {
  taperkit w = window;
  w.nfft = static_cast<int32_t>(length);
  w.win = nullptr;
  return makewin_range(&w, win_no, static_cast<int32_t>(first), static_cast<int32_t>(count),
                       out) == 0;
}

// The whole selected window at a segment length into out (length doubles),
// the way makewin samples it (the first half evaluated, the rest its mirror
// image): far fewer operations a sample than window_piece, the same bits.
// win_no must be a selected window (0 ... 30, or -1 for Kaiser).
inline void whole_window(const taperkit &window, int32_t win_no, int64_t length, double *out) {
  const int32_t n = static_cast<int32_t>(length);
  taperkit_sampling::sample_first_half(win_no, window.win_alpha, n, out);
  taperkit_sampling::mirror_second_half(out, n);
}


// Whether the selected window (win_no from set_window) is the Hanning window.
bool is_hanning(int32_t win_no);

// Doubles of storage that the compact Hanning window of length samples takes.
// length : 1 ... 2147483647
size_t hanning_table_size(int64_t length);

// Makes the compact form of the Hanning window of length samples.
// length  : samples of the window, 1 ... 2147483647
// storage : hanning_table_size(length) doubles, written; the table points into it
HanningTable make_hanning_table(int64_t length, double *storage);

// Hanning window samples first ... first+count-1, the bits of whole_window's.
// table : from make_hanning_table at the window's length
// first, count : 0 <= first, 0 <= count, first + count <= length
// out   : count doubles, written
void hanning_range(const HanningTable &table, int64_t first, int32_t count, double *out);

// The values (re, im) of up to kMaxSeparateBlocks whole sum blocks at once,
// block g of x[g] against its own kernels kernel_cos[g] and kernel_sin[g],
// each of count samples: the bits of the segment sums' value of each block
// alone (lpsd_sums.h: 4 lanes folded, then the rest in rising order), the
// blocks' sums run side by side so that no one addition waits on another.
// blocks : 1 ... kMaxSeparateBlocks;  count : 1 ... lpsd_sums::kSumBlock
// re, im : blocks doubles each, written
constexpr int kMaxSeparateBlocks = 4;
void separate_blocks(int blocks, const double *const *x, const double *const *kernel_cos,
                     const double *const *kernel_sin, int32_t count, double *re, double *im);

// separate_blocks of the kernels that fill makes, without keeping them: the
// kernel samples of each block are formed from its window samples and the
// frequency's angle tables as the sums take them, with the bits of fill and
// then separate_blocks.
// tables : from make_tables for the frequency
// blocks : 1 ... kMaxSeparateBlocks;  count : 1 ... lpsd_sums::kSumBlock
// first  : per block, the kernel index of its first sample, a multiple of
//          lpsd_sums::kSumBlock
// win    : per block, count window samples, those of first ... first+count-1
// x      : per block, count samples of the series
// re, im : blocks doubles each, written
void windowed_blocks(const Tables &tables, int blocks, const int64_t *first,
                     const double *const *win, const double *const *x, int32_t count,
                     double *re, double *im);

// ---- Vector units ----------------------------------------------------------------
// fill, fill_and_sum, hanning_range, separate_blocks and windowed_blocks run
// the widest variant the processor has, chosen once; all give the same bits.

struct Variant {
  const char *name;
  void (*fill)(const Tables &tables, const double *win_piece, int64_t first, int32_t count,
               double *kernel_cos, double *kernel_sin);
  void (*fill_and_sum)(const Tables &tables, const double *win_piece, int64_t first,
                       int32_t count, double *kernel_cos, double *kernel_sin,
                       double *block_sums);
  void (*hanning_range)(const HanningTable &table, int64_t first, int32_t count, double *out);
  void (*separate_blocks)(int blocks, const double *const *x, const double *const *kernel_cos,
                          const double *const *kernel_sin, int32_t count, double *re,
                          double *im);
  void (*windowed_blocks)(const Tables &tables, int blocks, const int64_t *first,
                          const double *const *win, const double *const *x, int32_t count,
                          double *re, double *im);
};

// Every variant this build has, the plain one first; count : out, how many.
const Variant *variants(int *count);
// Whether the processor can run v.
bool runnable(const Variant &v);

}  // namespace lpsd_kernels

#endif  // DUNVEL_LPSD_KERNELS_H
