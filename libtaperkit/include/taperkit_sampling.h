// taperkit_sampling.h: whole windows at a few operations a sample, for
// makewin and for the LPSD cores, which sample a window at every segment
// length. Only the first half of a window is evaluated; the rest is its
// mirror image. Hanning comes from one table of cos(2 pi n/N), built once
// per length to about an ulp; other cosine sums take each harmonic by one
// angle addition of exact values (a block start and an offset, the
// coefficient in the offset), so that every term is within a few roundings
// on the scale of its coefficient; the Kaiser window evaluates I0 in its two
// ranges with a fixed exponential of our own. The samples depend on the window and N alone: the same bits on
// every thread and every machine. C++ only.
#ifndef TAPERKIT_SAMPLING_H
#define TAPERKIT_SAMPLING_H

#include <stddef.h>
#include <stdint.h>

namespace taperkit_sampling {

// Samples 0 ... n/2 of a selected window.
// win_no : 0 ... 30 a catalogue window, -1 (TAPERKIT_KAISER_WINDOW) Kaiser
// alpha  : the Kaiser parameter (Kaiser only)
// n      : the window length, at least 1
// win    : n doubles; entries 0 ... n/2 written, the others used as working
//          storage (they hold no samples afterwards)
void sample_first_half(int32_t win_no, double alpha, int32_t n, double *win);

// Entries n/2+1 ... n-1 of win set to their mirror images, win[n-j] = win[j].
void mirror_second_half(double *win, int32_t n);

// Samples first ... first+count-1 of a window of n samples whose samples
// 0 ... n/2 are in half: those past n/2 as their mirror images, half[n-j].
// first, count : 0 <= first, 0 <= count, first + count <= n
// out   : count doubles, written; it may be half's own array past entry n/2
void mirrored_range(const double *half, int32_t n, int32_t first, int32_t count, double *out);

// The window sums ws and ws2 by blocks: the window is cut into blocks of
// kWindowSumBlock samples from sample 0; within a block sample j goes to lane
// j mod 4 (each lane in rising order) and the lanes are folded as
// (0 + 1) + (2 + 3); the block values are added in rising order, from 0.
// Four lanes run side by side where one running sum would wait on every
// addition, and the blocks of a window may be summed apart (on several
// threads) and still give the bits of the whole window summed at once.
constexpr int64_t kWindowSumBlock = 2048;

struct WindowSums {
  double total = 0.0, total2 = 0.0;  // the blocks done
  double lane[4] = {0.0, 0.0, 0.0, 0.0}, lane2[4] = {0.0, 0.0, 0.0, 0.0};  // the open block
  bool open = false;                 // whether the open block has samples

  // Adds samples first ... first+count-1 of the window, w[0] being sample
  // first; pieces come in rising order, each where the last one ended.
  void add(const double *w, int64_t first, int64_t count);
  // Adds the value of the next whole or last block (block_value), in rising
  // order, to sums that hold whole blocks only.
  void add_block(double block_ws, double block_ws2) {
    total += block_ws;
    total2 += block_ws2;
  }
  double ws() const { return open ? total + fold(lane) : total; }
  double ws2() const { return open ? total2 + fold(lane2) : total2; }

  // The value of one block: samples first ... first+count-1, first a
  // multiple of kWindowSumBlock, 1 <= count <= kWindowSumBlock.
  static void block_value(const double *w, int64_t first, int64_t count, double *block_ws,
                          double *block_ws2);
  // Four lanes folded as a block's value is: (l[0] + l[1]) + (l[2] + l[3]).
  static double fold(const double *l) { return (l[0] + l[1]) + (l[2] + l[3]); }

 private:
  void add_lanes(const double *w, int64_t first, int64_t count);
};

// The whole window into win (n doubles) and its sums as makewin forms them:
// the first half, its mirror, then ws and ws2 (WindowSums). makewin's samples
// and sums, into storage the caller keeps.
void sample_window(int32_t win_no, double alpha, int32_t n, double *win, double *ws,
                   double *ws2);

// Samples first ... first+count-1 of the same window, with the bits that
// sample_first_half and its mirror give them, without the rest: each sample
// is formed from the same exact block starts and offsets as in the whole
// window, so a long window can be taken piece by piece. Slower a sample than
// the whole window. false when its working storage (the offset tables of a
// cosine sum, a few thousand doubles) could not be allocated.
// first, count : 0 <= first, 0 <= count, first + count <= n
// out   : count doubles, written
bool sample_range(int32_t win_no, double alpha, int32_t n, int32_t first, int32_t count,
                  double *out);

// ---- Cosine sums piece by piece ------------------------------------------------
// The compact form of a cosine-sum window (not Hanning) at one length: the
// offset tables and the block starts that the whole window is formed from,
// a few thousand doubles, in storage owned by the caller. Samples formed from
// it, piece by piece, have the bits of the whole window's, at about the cost
// a sample of forming them whole, without a window-long array.
struct CosineSumForm {
  int32_t n = 0, terms = 0, block = 0;
  const double *c = nullptr;        // the coefficients
  const double *offsets = nullptr;  // the offset tables (coefficients in)
  const double *starts = nullptr;   // per block: cos of each harmonic's start, then its sin
};

// Doubles of storage that the compact form of window win_no at n samples
// takes; 0 when the window is not such a cosine sum (Hanning, Kaiser, ...).
size_t cosine_sum_form_size(int32_t win_no, int32_t n);

// Makes it in storage (cosine_sum_form_size(win_no, n) doubles, not 0).
CosineSumForm make_cosine_sum_form(int32_t win_no, int32_t n, double *storage);

// Samples first ... first+count-1 of the window, with the bits of
// sample_first_half and its mirror.
// first, count : 0 <= first, 0 <= count, first + count <= n
// out   : count doubles, written
void cosine_sum_form_range(const CosineSumForm &f, int32_t first, int32_t count, double *out);

// Samples first ... first+count-1 of the Kaiser window of parameter alpha at
// n samples, with the bits of sample_first_half and its mirror, a few
// operations a sample without a window-long array.
// first, count : 0 <= first, 0 <= count, first + count <= n
// out   : count doubles, written
void kaiser_range(double alpha, int32_t n, int32_t first, int32_t count, double *out);

// ---- Vector units ------------------------------------------------------------
// sample_first_half, cosine_sum_form_range and kaiser_range run the widest
// variant the processor has, chosen once.
// Every variant does the same operations in the same order on each sample,
// so all give the same bits.

struct Variant {
  const char *name;
  void (*sample_first_half)(int32_t win_no, double alpha, int32_t n, double *win);
  void (*cosine_sum_form_range)(const CosineSumForm &f, int32_t first, int32_t count,
                                double *out);
  void (*kaiser_range)(double alpha, int32_t n, int32_t first, int32_t count, double *out);
};

// Every variant this build has, the plain one first; count : out, how many.
const Variant *variants(int *count);
// Whether the processor can run v.
bool runnable(const Variant &v);

}  // namespace taperkit_sampling

#endif  // TAPERKIT_SAMPLING_H
