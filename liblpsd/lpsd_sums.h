// lpsd_sums.h: the segment sums of the LPSD core, the two dot products of
// every segment with the windowed kernels. Their order is ours to choose, so
// it is chosen once for every machine: a segment is cut into blocks of
// kSumBlock samples from its start; within a block of n samples, sample i of
// the first n - n mod 4 goes to lane i mod 4 of 4 running sums, which are
// folded as (lane 0 + lane 1) + (lane 2 + lane 3), and the last n mod 4
// samples are then added to that in rising order; the block values of a
// segment are added in rising block order. A segment's value depends on its
// own samples alone, so the code may run several segments side by side (they
// share the kernel loads) and still give the same bits. Every vector unit
// runs the same lane arithmetic, so all variants give the same bits; x86-64
// picks the widest one the processor has, once, at the first call.
#ifndef DUNVEL_LPSD_SUMS_H
#define DUNVEL_LPSD_SUMS_H

#include <stddef.h>
#include <stdint.h>

#include <cstring>

#include "taperkit_dispatch.h"

namespace lpsd_sums {

// The block length fixes the summation order; do not tie it to threads.
constexpr int32_t kSumBlock = 2048;
constexpr int kLanes = 4;
// Segments run side by side over one kernel load; any count gives the same bits.
constexpr int kGroup = 4;

// One segment: re^2 + im^2 summed over n_segments consecutive segments of
// length samples from x, kernels kernel_cos/kernel_sin of length samples.
typedef double (*SegmentSumsFn)(const double *x, int32_t n_segments, int32_t length,
                                const double *kernel_cos, const double *kernel_sin);
// A piece of every segment, segment after segment: for segment k
// (x + k*stride), the values of its blocks over samples 0 ... n-1 against the
// kernels (a whole number of blocks, the last one possibly short), block b's
// (re, im) written to parts[k*parts_stride + 2*b] and the place after it.
typedef void (*BlockPartsFn)(const double *x, size_t stride, int32_t n_segments,
                             const double *kernel_cos, const double *kernel_sin, int32_t n,
                             double *parts, size_t parts_stride);

// segment_sums continued: the squared bins of the segments added, in order,
// to a running sum that earlier segments of the same frequency began, so that
// a frequency's segments may be summed in several calls with the bits of one.
// Segment k starts at x + k*stride (stride = length for segments one after
// the other, less where they overlap).
typedef double (*SegmentSumsFromFn)(const double *x, size_t stride, int32_t n_segments,
                                    int32_t length, const double *kernel_cos,
                                    const double *kernel_sin, double sum);

// A whole-series trend removed from the samples as they are read: the
// sample at series index t is taken as x - mean, and, with a line, as that
// less (t - centre)*slope; the bits of the detrended series.
struct SeriesTrend {
  double mean = 0.0, centre = 0.0, slope = 0.0;
  bool line = false;
};

// block_parts of the samples less a trend; x[0] is the sample at series
// index origin.
typedef void (*BlockPartsTrendFn)(const double *x, size_t stride, int32_t n_segments,
                                  const double *kernel_cos, const double *kernel_sin, int32_t n,
                                  double *parts, size_t parts_stride, const SeriesTrend &trend,
                                  int64_t origin);

// segment_sums_from of the samples less a trend; x[0] is the sample at
// series index origin.
typedef double (*SegmentSumsTrendFromFn)(const double *x, size_t stride, int32_t n_segments,
                                         int32_t length, const double *kernel_cos,
                                         const double *kernel_sin, double sum,
                                         const SeriesTrend &trend, int64_t origin);

struct Variant {
  const char *name;
  SegmentSumsFn segment_sums;
  BlockPartsFn block_parts;
  SegmentSumsFromFn segment_sums_from;
  SegmentSumsTrendFromFn segment_sums_trend_from;
  BlockPartsTrendFn block_parts_trend;
};

// A segment's contribution from its block values, in rising block order.
inline double squared_bin(double re, double im) { return re * re + im * im; }

typedef double Vec4 __attribute__((vector_size(32)));

// Unaligned loads; through a pointer, so that no vector crosses a call.
inline __attribute__((always_inline)) void load(Vec4 *v, const double *p) {
  std::memcpy(v, p, sizeof *v);
}

// Keeps a loaded vector in a register (Pin, for the vector units whose
// registers hold it whole): without it GCC may load it again as the memory
// operand of each of its two multiplications, and the loop then waits on
// loads. The arithmetic is the same either way. Clang checks the constraint
// against this function's own instruction set, and needs no such hint.
template <bool Pin>
inline __attribute__((always_inline)) void keep_in_register(Vec4 *v) {
#if defined(__GNUC__) && !defined(__clang__)
  if constexpr (Pin) __asm__("" : "+x"(*v));
#else
  (void)v;
#endif
}

// The 4 lanes folded, then the samples past the last whole lane row.
inline __attribute__((always_inline)) double fold_lanes(const Vec4 &v, const double *x,
                                                        const double *kernel, int32_t whole,
                                                        int32_t n) {
  double lane[kLanes];
  std::memcpy(lane, &v, sizeof lane);
  double sum = (lane[0] + lane[1]) + (lane[2] + lane[3]);
  for (int32_t i = whole; i < n; ++i) sum += x[i] * kernel[i];
  return sum;
}

// How the samples are taken: as they are, less a whole-series mean, or less
// a mean and a line (SeriesTrend).
enum Trend { kAsTheyAre = 0, kLessMean = 1, kLessLine = 2 };

// The block values of samples 0 ... n-1 (n <= kSumBlock) of G segments,
// segment g at x + g*stride, each in its own 4 lanes; with a trend, x[0] is
// the sample at series index origin, and the index of each lane is an exact
// integer in a double, stepped by 4 (exact below 2^53).
template <int G, bool Pin, int T = kAsTheyAre>
inline __attribute__((always_inline)) void block_dot(const double *x, size_t stride,
                                                    const double *kernel_cos,
                                                    const double *kernel_sin, int32_t n,
                                                    double *re, double *im,
                                                    const SeriesTrend &t = SeriesTrend(),
                                                    int64_t origin = 0) {
  Vec4 r[G], q[G], index[G];
  const Vec4 mean = {t.mean, t.mean, t.mean, t.mean};
  const Vec4 centre = {t.centre, t.centre, t.centre, t.centre};
  const Vec4 slope = {t.slope, t.slope, t.slope, t.slope};
  const Vec4 step = {4.0, 4.0, 4.0, 4.0};
  const Vec4 lanes = {0.0, 1.0, 2.0, 3.0};
#pragma GCC unroll 4
  for (int g = 0; g < G; ++g) {
    r[g] = Vec4{0.0, 0.0, 0.0, 0.0}, q[g] = r[g];
    if constexpr (T == kLessLine)
      index[g] = static_cast<double>(origin + static_cast<int64_t>(g * stride)) + lanes;
  }
  const int32_t whole = n - n % kLanes;
  for (int32_t i = 0; i < whole; i += kLanes) {
    Vec4 c, s;
    load(&c, kernel_cos + i);
    load(&s, kernel_sin + i);
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
      Vec4 v;
      load(&v, x + static_cast<size_t>(g) * stride + i);
      keep_in_register<Pin>(&v);
      if constexpr (T != kAsTheyAre) v = v - mean;
      if constexpr (T == kLessLine) {
        v = v - (index[g] - centre) * slope;
        index[g] += step;
      }
      r[g] += v * c;
      q[g] += v * s;
    }
  }
#pragma GCC unroll 4
  for (int g = 0; g < G; ++g) {
    const double *segment = x + static_cast<size_t>(g) * stride;
    if constexpr (T == kAsTheyAre) {
      re[g] = fold_lanes(r[g], segment, kernel_cos, whole, n);
      im[g] = fold_lanes(q[g], segment, kernel_sin, whole, n);
    } else {
      // The lanes folded as fold_lanes folds them, then the rest detrended.
      double lane[kLanes], lane_im[kLanes];
      std::memcpy(lane, &r[g], sizeof lane);
      std::memcpy(lane_im, &q[g], sizeof lane_im);
      double sum_re = (lane[0] + lane[1]) + (lane[2] + lane[3]);
      double sum_im = (lane_im[0] + lane_im[1]) + (lane_im[2] + lane_im[3]);
      for (int32_t i = whole; i < n; ++i) {
        double v = segment[i] - t.mean;
        if constexpr (T == kLessLine)
          v = v - (static_cast<double>(origin + static_cast<int64_t>(g * stride) + i) -
                   t.centre) *
                      t.slope;
        sum_re += v * kernel_cos[i];
        sum_im += v * kernel_sin[i];
      }
      re[g] = sum_re;
      im[g] = sum_im;
    }
  }
}

// The values of G whole segments of length samples from x, segment g at
// x + g*stride (with a trend, x[0] the sample at series index origin).
template <int G, bool Pin, int T = kAsTheyAre>
inline __attribute__((always_inline)) void segment_values(
    const double *x, size_t stride, int32_t length, const double *kernel_cos,
    const double *kernel_sin, double *re, double *im, const SeriesTrend &t = SeriesTrend(),
    int64_t origin = 0) {
#pragma GCC unroll 4
  for (int g = 0; g < G; ++g) re[g] = 0.0, im[g] = 0.0;
  for (int32_t start = 0; start < length; start += kSumBlock) {
    const int32_t n = length - start < kSumBlock ? length - start : kSumBlock;
    double block_re[G], block_im[G];
    block_dot<G, Pin, T>(x + start, stride, kernel_cos + start, kernel_sin + start, n, block_re,
                         block_im, t, origin + start);
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) re[g] += block_re[g], im[g] += block_im[g];
  }
}

template <bool Pin, int T = kAsTheyAre>
inline __attribute__((always_inline)) double segment_sums_body(
    const double *x, size_t stride, int32_t n_segments, int32_t length, const double *kernel_cos,
    const double *kernel_sin, double sum = 0.0, const SeriesTrend &t = SeriesTrend(),
    int64_t origin = 0) {
  auto at = [stride, origin](int32_t k) { return origin + static_cast<int64_t>(k * stride); };
  int32_t k = 0;
  for (; k + kGroup <= n_segments; k += kGroup) {
    double re[kGroup], im[kGroup];
    segment_values<kGroup, Pin, T>(x + static_cast<size_t>(k) * stride, stride, length,
                                   kernel_cos, kernel_sin, re, im, t, at(k));
    for (int g = 0; g < kGroup; ++g) sum += squared_bin(re[g], im[g]);
  }
  if (k + 2 <= n_segments) {
    double re[2], im[2];
    segment_values<2, Pin, T>(x + static_cast<size_t>(k) * stride, stride, length, kernel_cos,
                              kernel_sin, re, im, t, at(k));
    sum += squared_bin(re[0], im[0]);
    sum += squared_bin(re[1], im[1]);
    k += 2;
  }
  for (; k < n_segments; ++k) {
    double re, im;
    segment_values<1, Pin, T>(x + static_cast<size_t>(k) * stride, stride, length, kernel_cos,
                              kernel_sin, &re, &im, t, at(k));
    sum += squared_bin(re, im);
  }
  return sum;
}

// The blocks of G segments from x, written to out (segment g at
// out + g*parts_stride).
template <int G, bool Pin, int T>
inline __attribute__((always_inline)) void group_parts(const double *x, size_t stride,
                                                      const double *kernel_cos,
                                                      const double *kernel_sin, int32_t n,
                                                      double *out, size_t parts_stride,
                                                      const SeriesTrend &t, int64_t origin) {
  for (int32_t start = 0; start < n; start += kSumBlock, out += 2) {
    const int32_t count = n - start < kSumBlock ? n - start : kSumBlock;
    double block_re[G], block_im[G];
    block_dot<G, Pin, T>(x + start, stride, kernel_cos + start, kernel_sin + start, count,
                         block_re, block_im, t, origin + start);
    for (int g = 0; g < G; ++g) {
      out[static_cast<size_t>(g) * parts_stride] = block_re[g];
      out[static_cast<size_t>(g) * parts_stride + 1] = block_im[g];
    }
  }
}

template <bool Pin, int T = kAsTheyAre>
inline __attribute__((always_inline)) void block_parts_body(
    const double *x, size_t stride, int32_t n_segments, const double *kernel_cos,
    const double *kernel_sin, int32_t n, double *parts, size_t parts_stride,
    const SeriesTrend &t = SeriesTrend(), int64_t origin = 0) {
  int32_t k = 0;
  for (; k + kGroup <= n_segments; k += kGroup)
    group_parts<kGroup, Pin, T>(x + static_cast<size_t>(k) * stride, stride, kernel_cos,
                                kernel_sin, n, parts + static_cast<size_t>(k) * parts_stride,
                                parts_stride, t, origin + static_cast<int64_t>(k * stride));
  if (k + 2 <= n_segments) {
    group_parts<2, Pin, T>(x + static_cast<size_t>(k) * stride, stride, kernel_cos, kernel_sin,
                           n, parts + static_cast<size_t>(k) * parts_stride, parts_stride, t,
                           origin + static_cast<int64_t>(k * stride));
    k += 2;
  }
  for (; k < n_segments; ++k)
    group_parts<1, Pin, T>(x + static_cast<size_t>(k) * stride, stride, kernel_cos, kernel_sin,
                           n, parts + static_cast<size_t>(k) * parts_stride, parts_stride, t,
                           origin + static_cast<int64_t>(k * stride));
}

// One variant: the four bodies compiled for one instruction set, named
// after it (ATTRIBUTES is empty for the plain one). A macro, because a target
// attribute cannot be a template argument.
#define LPSD_SUMS_VARIANT(SUFFIX, ATTRIBUTES, PIN)                                                  \
  ATTRIBUTES inline double segment_sums_##SUFFIX(const double *x, int32_t n_segments,          \
                                                 int32_t length, const double *kernel_cos,     \
                                                 const double *kernel_sin) {                   \
    return segment_sums_body<PIN>(x, static_cast<size_t>(length), n_segments, length, kernel_cos, \
                                  kernel_sin);                                                 \
  }                                                                                            \
  ATTRIBUTES inline double segment_sums_from_##SUFFIX(const double *x, size_t stride,          \
                                                      int32_t n_segments, int32_t length,      \
                                                      const double *kernel_cos,                \
                                                      const double *kernel_sin, double sum) {  \
    return segment_sums_body<PIN>(x, stride, n_segments, length, kernel_cos, kernel_sin, sum);  \
  }                                                                                            \
  ATTRIBUTES inline void block_parts_##SUFFIX(const double *x, size_t stride,                  \
                                              int32_t n_segments, const double *kernel_cos,    \
                                              const double *kernel_sin, int32_t n,             \
                                              double *parts, size_t parts_stride) {            \
    block_parts_body<PIN>(x, stride, n_segments, kernel_cos, kernel_sin, n, parts, parts_stride); \
  }                                                                                            \
  ATTRIBUTES inline double segment_sums_trend_from_##SUFFIX(                                   \
      const double *x, size_t stride, int32_t n_segments, int32_t length,                      \
      const double *kernel_cos, const double *kernel_sin, double sum, const SeriesTrend &trend, \
      int64_t origin) {                                                                        \
    return trend.line ? segment_sums_body<PIN, kLessLine>(x, stride, n_segments, length,       \
                                                          kernel_cos, kernel_sin, sum, trend,  \
                                                          origin)                              \
                      : segment_sums_body<PIN, kLessMean>(x, stride, n_segments, length,       \
                                                          kernel_cos, kernel_sin, sum, trend,  \
                                                          origin);                             \
  }                                                                                            \
  ATTRIBUTES inline void block_parts_trend_##SUFFIX(                                           \
      const double *x, size_t stride, int32_t n_segments, const double *kernel_cos,            \
      const double *kernel_sin, int32_t n, double *parts, size_t parts_stride,                 \
      const SeriesTrend &trend, int64_t origin) {                                              \
    if (trend.line)                                                                            \
      block_parts_body<PIN, kLessLine>(x, stride, n_segments, kernel_cos, kernel_sin, n, parts, \
                                       parts_stride, trend, origin);                           \
    else                                                                                       \
      block_parts_body<PIN, kLessMean>(x, stride, n_segments, kernel_cos, kernel_sin, n, parts, \
                                       parts_stride, trend, origin);                           \
  }

LPSD_SUMS_VARIANT(generic, , false)
#if defined(__x86_64__) && defined(__GNUC__)
#define LPSD_SUMS_X86_VARIANTS 1
LPSD_SUMS_VARIANT(avx, __attribute__((target("avx"))), true)
LPSD_SUMS_VARIANT(avx512, __attribute__((target("avx512f"))), true)
#endif
#undef LPSD_SUMS_VARIANT

// Every variant this build has, the plain one first, whether or not the
// processor can run it; runnable() tells.
inline const Variant *variants(int *count) {
  static const Variant all[] = {
      {"generic", segment_sums_generic, block_parts_generic, segment_sums_from_generic,
       segment_sums_trend_from_generic, block_parts_trend_generic},
#ifdef LPSD_SUMS_X86_VARIANTS
      {"avx", segment_sums_avx, block_parts_avx, segment_sums_from_avx,
       segment_sums_trend_from_avx, block_parts_trend_avx},
      {"avx512f", segment_sums_avx512, block_parts_avx512, segment_sums_from_avx512,
       segment_sums_trend_from_avx512, block_parts_trend_avx512},
#endif
  };
  *count = static_cast<int>(sizeof all / sizeof all[0]);
  return all;
}

inline bool runnable(const Variant &v) { return taperkit_dispatch::unit_runs(v.name); }

// The widest runnable variant, chosen once (thread-safe initialisation).
inline const Variant &best() {
  static const Variant &chosen = [] () -> const Variant & {
    int count = 0;
    const Variant *all = variants(&count);
    return taperkit_dispatch::widest(all, count);
  }();
  return chosen;
}

}  // namespace lpsd_sums

#endif  // DUNVEL_LPSD_SUMS_H
