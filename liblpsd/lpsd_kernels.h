// lpsd_kernels.h: the pieces of the LPSD core that every way of running it
// shares: the windowed sine and cosine kernels of a frequency, piece by
// piece, and the three results from the mean squared bin. The in-memory
// core and the out-of-core spectra call these same routines, so that both
// give the same numbers for the same series.
#ifndef DUNVEL_LPSD_KERNELS_H
#define DUNVEL_LPSD_KERNELS_H

#include <stdint.h>

#include <cstdlib>

#include "taperkit.h"

namespace lpsd_kernels {

// 2*pi as the core uses it: the phase step of entry j is kTwoPi*m[j]/L[j].
constexpr double kTwoPi = 6.283185307179586;

// Kernel samples first ... first+count-1 of one frequency: sin and cos of
// i*phase_step times the window sample.
// win_piece  : count window samples, those of positions first ... first+count-1
// kernel_cos, kernel_sin : count doubles each, written; kernel_cos may be
//              win_piece itself (each sample is read before it is replaced)
void fill_kernels(const double *win_piece, double phase_step, int64_t first, int32_t count,
                  double *kernel_cos, double *kernel_sin);

// Entry j of the three results from A, twice the mean squared bin, and the
// window sums ws and ws2: enbw = fs*ws2/ws^2, Pxx = A/fs/ws2, P = A/ws^2.
void store_results(double *enbw, double *P, double *Pxx, int64_t j, double fs, double A,
                   double ws, double ws2);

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

// Adds count window samples to the running sums ws and ws2. Pieces added in
// rising order give makewin's sums exactly.
inline void add_window_sums(const double *w, int64_t count, double *ws, double *ws2) {
  double sum = *ws, sum2 = *ws2;
  for (int64_t n = 0; n < count; ++n) {
    sum += w[n];
    sum2 += w[n] * w[n];
  }
  *ws = sum;
  *ws2 = sum2;
}

}  // namespace lpsd_kernels

#endif  // DUNVEL_LPSD_KERNELS_H
