// filter.cpp: the IIR filtering routines of the engine: direct filtering of a
// block with input/output histories (mIIRfilter), forward-backward filtering
// for zero phase (mIIRfiltfilt) and filtering with per-sample coefficients
// (mIIRfilterAdapt), and the stability test of a record's denominator
// (mIIRstable).
//
// Every sum is formed in one fixed order so that results are reproducible bit
// for bit and block-wise filtering equals filtering in one call; the build
// keeps products and sums as written (no contraction, no reassociation).

#include "filter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxTaps = IIRFILTER_MAX_TAPS;

// One output of the difference equation. The running sum starts at 0 and, tap
// by tap, first gains the numerator term and then loses the denominator term.
// At tap 0 the denominator operand is the running sum itself and its
// coefficient is 0: finite sums pass unchanged, an infinite one becomes NaN.
// `in` and `out` point at the places of x(t) and y(t); lags 1 ... N-1 are read
// below them.
inline double difference_equation(int ntaps, const double *num, const double *den,
                                  const double *in, const double *out) {
  const double b0 = 0.0;
  double s = 0.0;
  s = s + num[0] * in[0];
  s = s - b0 * s;
  for (int k = 1; k < ntaps; ++k) {
    s = s + num[k] * in[-k];
    s = s - den[k] * out[-k];
  }
  return s;
}

// The same with the tap count fixed at compile time, so that short filters
// run fully unrolled. Same operations in the same order.
template <int N>
inline double difference_equation_fixed(const double *num, const double *den,
                                        const double *in, const double *out) {
  const double b0 = 0.0;
  double s = 0.0;
  s = s + num[0] * in[0];
  s = s - b0 * s;
  for (int k = 1; k < N; ++k) {
    s = s + num[k] * in[-k];
    s = s - den[k] * out[-k];
  }
  return s;
}

// Outputs first ... n-1, all of whose lags fall inside the block
// (first >= ntaps-1).
template <int N>
void filter_inside_fixed(const double *num, const double *den, const double *x,
                         double *y, int first, int n) {
  for (int i = first; i < n; ++i) {
    y[i] = difference_equation_fixed<N>(num, den, x + i, y + i);
  }
}

void filter_inside(int ntaps, const double *num, const double *den,
                   const double *x, double *y, int first, int n) {
  switch (ntaps) {
    case 1: filter_inside_fixed<1>(num, den, x, y, first, n); return;
    case 2: filter_inside_fixed<2>(num, den, x, y, first, n); return;
    case 3: filter_inside_fixed<3>(num, den, x, y, first, n); return;
    case 4: filter_inside_fixed<4>(num, den, x, y, first, n); return;
    case 5: filter_inside_fixed<5>(num, den, x, y, first, n); return;
    case 6: filter_inside_fixed<6>(num, den, x, y, first, n); return;
    case 7: filter_inside_fixed<7>(num, den, x, y, first, n); return;
    case 8: filter_inside_fixed<8>(num, den, x, y, first, n); return;
    case 9: filter_inside_fixed<9>(num, den, x, y, first, n); return;
    default: break;
  }
  for (int i = first; i < n; ++i) {
    y[i] = difference_equation(ntaps, num, den, x + i, y + i);
  }
}

bool ntaps_valid(int32_t ntaps) { return ntaps >= 1 && ntaps <= kMaxTaps; }

}  // namespace

int32_t mIIRfilter(iirfilter_t *filter, const double *datain, double *dataout,
                   int32_t ndata) {
  if (filter == nullptr || !ntaps_valid(filter->ntaps)) return 0;
  const int n = ndata > 0 ? ndata : 0;
  if (n > 0 && (datain == nullptr || dataout == nullptr)) return 0;

  const int ntaps = filter->ntaps;
  const int nhist = ntaps - 1;

  // The gain is folded into the numerator once per call. Each coefficient
  // g*a[k] is the very product the per-tap formula forms, and with g exactly
  // 1 it is a[k] itself, so the values are those of the formula.
  double num[kMaxTaps];
  double den[kMaxTaps];
  const double gain = filter->gain;
  const bool unit_gain = (gain == 1.0);
  for (int k = 0; k < ntaps; ++k) {
    num[k] = unit_gain ? filter->a[k] : gain * filter->a[k];
    den[k] = filter->b[k];
  }
  den[0] = 0.0;

  // The first min(n, N-1) outputs reach back into the histories. They are
  // computed on a joined copy: the history followed by the head of the block,
  // so that lag t-k is one index, with no test of where it falls.
  const int nhead = n < nhist ? n : nhist;
  double in_joined[2 * kMaxTaps];
  double out_joined[2 * kMaxTaps];
  std::memcpy(in_joined, filter->histin, sizeof(double) * nhist);
  std::memcpy(out_joined, filter->histout, sizeof(double) * nhist);
  for (int i = 0; i < nhead; ++i) {
    in_joined[nhist + i] = datain[i];
    const double y = difference_equation(ntaps, num, den, in_joined + nhist + i,
                                         out_joined + nhist + i);
    out_joined[nhist + i] = y;
    dataout[i] = y;
  }

  if (n > nhist) filter_inside(ntaps, num, den, datain, dataout, nhist, n);

  // Histories: the last N-1 values of the old history followed by the block.
  if (nhist > 0) {
    if (n >= nhist) {
      std::memcpy(filter->histin, datain + (n - nhist), sizeof(double) * nhist);
      std::memcpy(filter->histout, dataout + (n - nhist), sizeof(double) * nhist);
    } else {
      std::memcpy(filter->histin, in_joined + n, sizeof(double) * nhist);
      std::memcpy(filter->histout, out_joined + n, sizeof(double) * nhist);
    }
  }

  // The denominator is normalised: b[0] stands for 1, whatever it held.
  filter->b[0] = 1.0;
  return 0;
}

int32_t mIIRfiltfilt(iirfilter_t *filter, const double *datain, double *dataout,
                     int32_t ndata) {
  if (filter == nullptr || !ntaps_valid(filter->ntaps)) {
    std::fputs("### mIIRfiltfilt: ntaps must lie between 1 and 40.\n", stderr);
    return -1;
  }
  if (ndata > 0 && (datain == nullptr || dataout == nullptr)) {
    std::fputs("### mIIRfiltfilt: null data array.\n", stderr);
    return -1;
  }
  if (ndata < 0) {
    std::fputs("### mIIRfiltfilt: error allocating tmp1 vector.\n", stderr);
    return -1;
  }

  // An empty block needs no scratch, so it can never fail: the forward pass
  // over no samples only leaves b[0] at 1.
  if (ndata == 0) {
    mIIRfilter(filter, datain, dataout, 0);
    return 0;
  }
  const size_t count = static_cast<size_t>(ndata);
  double *tmp1 = static_cast<double *>(std::calloc(count, sizeof(double)));
  if (tmp1 == nullptr) {
    std::fputs("### mIIRfiltfilt: error allocating tmp1 vector.\n", stderr);
    return -1;
  }
  double *tmp2 = static_cast<double *>(std::calloc(count, sizeof(double)));
  if (tmp2 == nullptr) {
    std::free(tmp1);
    std::fputs("### mIIRfiltfilt: error allocating tmp2 vector.\n", stderr);
    return -1;
  }

  mIIRfiltfiltWith(filter, datain, dataout, ndata, tmp1, tmp2);
  std::free(tmp1);
  std::free(tmp2);
  return 0;
}

int32_t mIIRfiltfiltWith(iirfilter_t *filter, const double *datain, double *dataout,
                         int32_t ndata, double *scratch, double *reversed) {
  if (filter == nullptr || !ntaps_valid(filter->ntaps) || ndata < 0) return -1;
  if (ndata > 0 &&
      (datain == nullptr || dataout == nullptr || scratch == nullptr || reversed == nullptr))
    return -1;
  const int n = ndata;
  mIIRfilter(filter, datain, scratch, n);
  for (int k = 0; k < n; ++k) reversed[k] = scratch[n - 1 - k];
  // The backward pass continues from the histories the forward pass left.
  mIIRfilter(filter, reversed, scratch, n);
  for (int k = 0; k < n; ++k) dataout[k] = scratch[n - 1 - k];
  return 0;
}

int32_t mIIRfilterAdapt(iirfilter_adapt_t *filter, const double *datain,
                        double *dataout, int32_t ndata) {
  if (filter == nullptr || !ntaps_valid(filter->ntaps)) {
    std::fputs("### mIIRfilterAdapt: ntaps must lie between 1 and 40.\n", stderr);
    return -1;
  }
  const int ntaps = filter->ntaps;
  const int nhist = ntaps - 1;
  if (ndata < nhist || ndata > IIRFILTER_ADAPT_MAX_DATA) {
    std::fputs("### mIIRfilterAdapt: ndata must lie between ntaps-1 and 16384.\n",
               stderr);
    return -1;
  }
  if (ndata > 0 && (datain == nullptr || dataout == nullptr)) {
    std::fputs("### mIIRfilterAdapt: null data array.\n", stderr);
    return -1;
  }
  const int n = ndata;

  double *b0 = filter->b[0];
  for (int i = 1; i < IIRFILTER_ADAPT_MAX_DATA; ++i) b0[i] = 0.0;

  const double gain = filter->gain;
  const double *histin = filter->histin;
  const double *histout = filter->histout;
  for (int i = 0; i < n; ++i) {
    dataout[i] = 0.0;
    // Numerator and feedback are summed apart and subtracted once; the gain
    // is always multiplied in, the product g*a[k][i] formed first.
    double num_sum = (gain * filter->a[0][i]) * datain[i] + 0.0;
    for (int k = 1; k < ntaps; ++k) {
      const double x = i - k >= 0 ? datain[i - k] : histin[nhist + i - k];
      num_sum = num_sum + (gain * filter->a[k][i]) * x;
    }
    double feedback_sum = b0[i] * dataout[i] + 0.0;
    for (int k = 1; k < ntaps; ++k) {
      const double y = i - k >= 0 ? dataout[i - k] : histout[nhist + i - k];
      feedback_sum = feedback_sum + filter->b[k][i] * y;
    }
    dataout[i] = num_sum - feedback_sum;
  }

  if (nhist > 0) {
    std::memcpy(filter->histin, datain + (n - nhist), sizeof(double) * nhist);
    std::memcpy(filter->histout, dataout + (n - nhist), sizeof(double) * nhist);
  }

  for (int i = 0; i < IIRFILTER_ADAPT_MAX_DATA; ++i) b0[i] = 1.0;
  return 0;
}

int32_t mIIRstable(const iirfilter_t *filter) {
  if (filter == nullptr || !ntaps_valid(filter->ntaps)) return -1;
  // Step-down recursion: the last coefficient of a monic polynomial of
  // degree d is its reflection coefficient k; the roots all lie inside the
  // unit circle exactly when |k| < 1 and the polynomial of degree d-1 with
  // coefficients (p[i] - k p[d-i]) / (1 - k^2) has its roots inside too.
  double poly[kMaxTaps];
  double reduced[kMaxTaps];
  poly[0] = 1.0;
  for (int k = 1; k < filter->ntaps; ++k) poly[k] = filter->b[k];
  for (int degree = filter->ntaps - 1; degree >= 1; --degree) {
    const double reflection = poly[degree];
    if (!(std::fabs(reflection) < 1.0)) return 0;
    const double scale = 1.0 - reflection * reflection;
    for (int i = 0; i < degree; ++i)
      reduced[i] = (poly[i] - reflection * poly[degree - i]) / scale;
    std::memcpy(poly, reduced, sizeof(double) * degree);
  }
  return 1;
}
