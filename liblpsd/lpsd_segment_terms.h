// lpsd_segment_terms.h: what turns the complex bins of segments into the
// averaged estimates, shared by the in-memory engine and the accumulators of
// samples in blocks, so that both give the same bits: the transforms that
// per-segment detrending subtracts, the products of every channel and pair,
// and the equivalent degrees of freedom of overlapping segments.
#ifndef DUNVEL_LPSD_SEGMENT_TERMS_H
#define DUNVEL_LPSD_SEGMENT_TERMS_H

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "lpsd.h"
#include "lpsd_sums.h"

namespace lpsd_segment_terms {

// Samples read at once for the window's overlap.
constexpr int64_t kReadChunk = 4096;

// The windowed transforms of a constant 1 and of the centred ramp n - centre,
// which per-segment detrending subtracts in proportion to the segment's fit.
struct TrendTransforms {
  double constant_re = 0.0, constant_im = 0.0;
  double ramp_re = 0.0, ramp_im = 0.0;
};

// Adds kernel samples first ... first+count-1 to the transforms; pieces in
// rising order give the bits of the whole kernel at once.
inline void add_trend_transforms(const double *kernel_cos, const double *kernel_sin,
                                 int64_t first, int32_t count, double centre,
                                 TrendTransforms *t) {
  for (int32_t n = 0; n < count; ++n) {
    const double ramp = static_cast<double>(first + n) - centre;
    t->constant_re += kernel_cos[n];
    t->constant_im += kernel_sin[n];
    t->ramp_re += ramp * kernel_cos[n];
    t->ramp_im += ramp * kernel_sin[n];
  }
}

// Subtracts from a bin the transform of its segment's mean (and of its
// least-squares slope about the segment's centre): the windowed transform is
// linear, so removing a + b*(n - centre) from the samples removes
// a*constant + b*ramp from the bin. sum and moment are the segment's sum and
// first moment about its start.
inline void remove_segment_trend(int32_t mode, int64_t length, double sum, double moment,
                                 const TrendTransforms &trend, double *bin) {
  const double n = static_cast<double>(length);
  const double centre = 0.5 * (n - 1.0);
  // sum of (n - centre)^2 over the segment; 0 for a single sample.
  const double ramp_norm = n * (n - 1.0) * (n + 1.0) / 12.0;
  const double mean = sum / n;
  bin[0] -= mean * trend.constant_re;
  bin[1] -= mean * trend.constant_im;
  if (mode == LPSD_DETREND_LINEAR && ramp_norm > 0.0) {
    const double slope = (moment - centre * sum) / ramp_norm;
    bin[0] -= slope * trend.ramp_re;
    bin[1] -= slope * trend.ramp_im;
  }
}

// Adds the products of nb segments' bins (channel c's bin of segment k at
// bins[2*(c*nb + k)], re and im) in rising segment order: each channel's
// squared bin to sums[c], each pair's conj(X_a) X_b to the two doubles at
// sums[nchan + 2p]. With X = re - i*im (the kernels hold w*cos and w*sin),
// conj(X_a) X_b is (re_a re_b + im_a im_b) + i (im_a re_b - re_a im_b).
inline void accumulate_products(const double *bins, int32_t nb, int32_t nchan,
                                const int32_t *pairs, int32_t npairs, double *sums) {
  double *autos = sums, *cross = sums + nchan;
  for (int32_t k = 0; k < nb; ++k) {
    for (int32_t c = 0; c < nchan; ++c) {
      const double *bin = bins + 2 * (static_cast<size_t>(c) * nb + k);
      autos[c] += lpsd_sums::squared_bin(bin[0], bin[1]);
    }
    for (int32_t p = 0; p < npairs; ++p) {
      const double *a = bins + 2 * (static_cast<size_t>(pairs[2 * p]) * nb + k);
      const double *b = bins + 2 * (static_cast<size_t>(pairs[2 * p + 1]) * nb + k);
      cross[2 * p] += a[0] * b[0] + a[1] * b[1];
      cross[2 * p + 1] += a[1] * b[0] - a[0] * b[1];
    }
  }
}

// The overlap of a window with itself at lags shift, 2 shift, ... below
// length: rho[j-1] = (sum w[n] w[n + j shift] / sum w^2)^2 for j = 1 ...
// while j < max_lags + 1 and j*shift < length, with the window samples that
// window(first, count, out) gives (count <= kReadChunk; out of kReadChunk
// doubles, a or b). Returns how many were written.
template <class Window>
int64_t overlap_correlations(const Window &window, int64_t length, int64_t shift,
                             int64_t max_lags, double *a, double *b, std::vector<double> *rho) {
  rho->clear();
  if (max_lags < 1 || shift >= length) return 0;
  double ws2 = 0.0;
  for (int64_t n = 0; n < length; n += kReadChunk) {
    const int64_t count = std::min(kReadChunk, length - n);
    const double *w = window(n, count, a);
    for (int64_t i = 0; i < count; ++i) ws2 += w[i] * w[i];
  }
  for (int64_t j = 1; j <= max_lags && j * shift < length; ++j) {
    const int64_t lag = j * shift;
    double product = 0.0;
    for (int64_t n = 0; n + lag < length; n += kReadChunk) {
      const int64_t count = std::min(kReadChunk, length - lag - n);
      const double *w = window(n, count, a);
      const double *v = window(n + lag, count, b);
      for (int64_t i = 0; i < count; ++i) product += w[i] * v[i];
    }
    rho->push_back((product / ws2) * (product / ws2));
  }
  return static_cast<int64_t>(rho->size());
}

// The equivalent degrees of freedom of a density averaged over segments
// overlapping with the correlations rho (overlap_correlations, at least
// segments - 1 of them or every one below the length): 2K / (1 + 2 sum_j
// (1 - j/K) rho_j), lpsd_overlap_dof's value.
inline double dof_of(int64_t segments, const std::vector<double> &rho) {
  const double K = static_cast<double>(segments);
  if (segments <= 1 || rho.empty()) return 2.0 * K;
  double correlation = 0.0;
  for (int64_t j = 1; j < segments && j <= static_cast<int64_t>(rho.size()); ++j)
    correlation += (1.0 - static_cast<double>(j) / K) * rho[static_cast<size_t>(j - 1)];
  return 2.0 * K / (1.0 + 2.0 * correlation);
}

// The equivalent degrees of freedom of a density of K segments of length
// samples every shift, with the window samples window(first, count, out) gives.
template <class Window>
double overlap_dof(const Window &window, int64_t length, int64_t shift, int64_t segments,
                   double *a, double *b) {
  if (segments == 1 || shift >= length) return 2.0 * static_cast<double>(segments);
  std::vector<double> rho;
  overlap_correlations(window, length, shift, segments - 1, a, b, &rho);
  return dof_of(segments, rho);
}

}  // namespace lpsd_segment_terms

#endif  // DUNVEL_LPSD_SEGMENT_TERMS_H
