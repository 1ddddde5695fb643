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

// The window sums ws and ws2 in four lanes: sample j goes to lane j mod 4 of
// each, every lane in rising order, and the lanes are folded as
// (0 + 1) + (2 + 3). Four lanes run side by side where one running sum
// would wait on every addition; pieces of a window added with their places,
// in rising order, give the bits of the whole window added at once.
struct WindowSums {
  double lane[4] = {0.0, 0.0, 0.0, 0.0}, lane2[4] = {0.0, 0.0, 0.0, 0.0};

  // Adds samples first ... first+count-1 of the window, w[0] being sample first.
  void add(const double *w, int64_t first, int64_t count);
  double ws() const { return (lane[0] + lane[1]) + (lane[2] + lane[3]); }
  double ws2() const { return (lane2[0] + lane2[1]) + (lane2[2] + lane2[3]); }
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

// ---- Vector units ------------------------------------------------------------
// sample_first_half runs the widest variant the processor has, chosen once.
// Every variant does the same operations in the same order on each sample,
// so all give the same bits.

struct Variant {
  const char *name;
  void (*sample_first_half)(int32_t win_no, double alpha, int32_t n, double *win);
};

// Every variant this build has, the plain one first; count : out, how many.
const Variant *variants(int *count);
// Whether the processor can run v.
bool runnable(const Variant &v);

}  // namespace taperkit_sampling

#endif  // TAPERKIT_SAMPLING_H
