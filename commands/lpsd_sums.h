// lpsd_sums.h: the segment sums of the LPSD core, the two dot products of
// every segment with the windowed kernels. Their order is ours to choose, so
// it is chosen once for every machine: a segment is cut into blocks of
// kSumBlock samples from its start; within a block, sample i goes to lane
// i mod 16 of 16 running sums, which are folded in one fixed tree; the block
// values of a segment are added in rising block order. Every vector unit
// runs the same lane arithmetic, so all variants give the same bits; x86-64
// picks the widest one the processor has, once, at the first call.
#ifndef DUNVEL_LPSD_SUMS_H
#define DUNVEL_LPSD_SUMS_H

#include <stddef.h>
#include <stdint.h>

#include <cstring>

namespace lpsd_sums {

// The block length fixes the summation order; do not tie it to threads.
constexpr int32_t kSumBlock = 2048;
constexpr int kLanes = 16;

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

struct Variant {
  const char *name;
  SegmentSumsFn segment_sums;
  BlockPartsFn block_parts;
};

// The 16 lanes folded: lanes q, q+4, q+8, q+12 first, then the four results.
inline double fold_lanes(const double *lane) {
  double t[4];
  for (int q = 0; q < 4; ++q) t[q] = (lane[q] + lane[q + 4]) + (lane[q + 8] + lane[q + 12]);
  return (t[0] + t[1]) + (t[2] + t[3]);
}

// A segment's contribution from its block values, in rising block order.
inline double squared_bin(double re, double im) { return re * re + im * im; }

typedef double Vec4 __attribute__((vector_size(32)));
typedef double Vec8 __attribute__((vector_size(64)));

// Unaligned loads; through a pointer, so that no vector crosses a call.
template <class V>
inline __attribute__((always_inline)) void load(V *v, const double *p) {
  std::memcpy(v, p, sizeof *v);
}

// The 16 running sums of both products, as NV registers of W lanes each,
// written out so that they stay in registers; x is loaded once for both.
template <class V, int NV>
struct Accumulators;
template <class V>
struct Accumulators<V, 2> {
  static constexpr int W = 8;
  V r0{}, r1{}, i0{}, i1{};
  inline __attribute__((always_inline)) void add(const double *x, const double *c,
                                                 const double *s) {
    V x0, x1, k0, k1;
    load(&x0, x), load(&x1, x + W);
    load(&k0, c), load(&k1, c + W);
    r0 += x0 * k0, r1 += x1 * k1;
    load(&k0, s), load(&k1, s + W);
    i0 += x0 * k0, i1 += x1 * k1;
  }
  void store(double *re, double *im) const {
    std::memcpy(re, &r0, sizeof r0), std::memcpy(re + W, &r1, sizeof r1);
    std::memcpy(im, &i0, sizeof i0), std::memcpy(im + W, &i1, sizeof i1);
  }
};
template <class V>
struct Accumulators<V, 4> {
  static constexpr int W = 4;
  V r0{}, r1{}, r2{}, r3{}, i0{}, i1{}, i2{}, i3{};
  inline __attribute__((always_inline)) void add(const double *x, const double *c,
                                                 const double *s) {
    V x0, x1, x2, x3, k0, k1, k2, k3;
    load(&x0, x), load(&x1, x + W), load(&x2, x + 2 * W), load(&x3, x + 3 * W);
    load(&k0, c), load(&k1, c + W), load(&k2, c + 2 * W), load(&k3, c + 3 * W);
    r0 += x0 * k0, r1 += x1 * k1, r2 += x2 * k2, r3 += x3 * k3;
    load(&k0, s), load(&k1, s + W), load(&k2, s + 2 * W), load(&k3, s + 3 * W);
    i0 += x0 * k0, i1 += x1 * k1, i2 += x2 * k2, i3 += x3 * k3;
  }
  void store(double *re, double *im) const {
    std::memcpy(re, &r0, sizeof r0), std::memcpy(re + W, &r1, sizeof r1);
    std::memcpy(re + 2 * W, &r2, sizeof r2), std::memcpy(re + 3 * W, &r3, sizeof r3);
    std::memcpy(im, &i0, sizeof i0), std::memcpy(im + W, &i1, sizeof i1);
    std::memcpy(im + 2 * W, &i2, sizeof i2), std::memcpy(im + 3 * W, &i3, sizeof i3);
  }
};

// The block values of samples 0 ... n-1 (n <= kSumBlock): lane l of the
// 16 holds the samples i with i mod 16 = l, whatever the register width.
template <class V, int NV>
inline __attribute__((always_inline)) void block_dot(const double *x, const double *kernel_cos,
                                                    const double *kernel_sin, int32_t n,
                                                    double *re, double *im) {
  static_assert(Accumulators<V, NV>::W * NV == kLanes, "16 lanes");
  Accumulators<V, NV> acc;
  const int32_t whole = n - n % kLanes;
  for (int32_t i = 0; i < whole; i += kLanes) acc.add(x + i, kernel_cos + i, kernel_sin + i);
  double lane_re[kLanes], lane_im[kLanes];
  acc.store(lane_re, lane_im);
  for (int32_t i = whole; i < n; ++i) {
    lane_re[i - whole] += x[i] * kernel_cos[i];
    lane_im[i - whole] += x[i] * kernel_sin[i];
  }
  *re = fold_lanes(lane_re);
  *im = fold_lanes(lane_im);
}

template <class V, int NV>
inline __attribute__((always_inline)) double segment_sums_body(const double *x,
                                                              int32_t n_segments,
                                                              int32_t length,
                                                              const double *kernel_cos,
                                                              const double *kernel_sin) {
  double sum = 0.0;
  for (int32_t k = 0; k < n_segments; ++k) {
    const double *segment = x + static_cast<size_t>(k) * static_cast<size_t>(length);
    double re = 0.0, im = 0.0;
    for (int32_t start = 0; start < length; start += kSumBlock) {
      const int32_t n = length - start < kSumBlock ? length - start : kSumBlock;
      double block_re, block_im;
      block_dot<V, NV>(segment + start, kernel_cos + start, kernel_sin + start, n, &block_re,
                       &block_im);
      re += block_re;
      im += block_im;
    }
    sum += squared_bin(re, im);
  }
  return sum;
}

template <class V, int NV>
inline __attribute__((always_inline)) void block_parts_body(const double *x, size_t stride,
                                                           int32_t n_segments,
                                                           const double *kernel_cos,
                                                           const double *kernel_sin, int32_t n,
                                                           double *parts, size_t parts_stride) {
  for (int32_t k = 0; k < n_segments; ++k) {
    const double *segment = x + static_cast<size_t>(k) * stride;
    double *out = parts + static_cast<size_t>(k) * parts_stride;
    for (int32_t start = 0; start < n; start += kSumBlock, out += 2) {
      const int32_t count = n - start < kSumBlock ? n - start : kSumBlock;
      block_dot<V, NV>(segment + start, kernel_cos + start, kernel_sin + start, count, &out[0],
                       &out[1]);
    }
  }
}

inline double segment_sums_generic(const double *x, int32_t n_segments, int32_t length,
                                   const double *kernel_cos, const double *kernel_sin) {
  return segment_sums_body<Vec4, 4>(x, n_segments, length, kernel_cos, kernel_sin);
}
inline void block_parts_generic(const double *x, size_t stride, int32_t n_segments,
                                const double *kernel_cos, const double *kernel_sin, int32_t n,
                                double *parts, size_t parts_stride) {
  block_parts_body<Vec4, 4>(x, stride, n_segments, kernel_cos, kernel_sin, n, parts,
                            parts_stride);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define LPSD_SUMS_X86_VARIANTS 1
__attribute__((target("avx"))) inline double segment_sums_avx(const double *x,
                                                              int32_t n_segments,
                                                              int32_t length,
                                                              const double *kernel_cos,
                                                              const double *kernel_sin) {
  return segment_sums_body<Vec4, 4>(x, n_segments, length, kernel_cos, kernel_sin);
}
__attribute__((target("avx"))) inline void block_parts_avx(const double *x, size_t stride,
                                                          int32_t n_segments,
                                                          const double *kernel_cos,
                                                          const double *kernel_sin, int32_t n,
                                                          double *parts, size_t parts_stride) {
  block_parts_body<Vec4, 4>(x, stride, n_segments, kernel_cos, kernel_sin, n, parts,
                            parts_stride);
}
__attribute__((target("avx512f"))) inline double segment_sums_avx512(const double *x,
                                                                    int32_t n_segments,
                                                                    int32_t length,
                                                                    const double *kernel_cos,
                                                                    const double *kernel_sin) {
  return segment_sums_body<Vec8, 2>(x, n_segments, length, kernel_cos, kernel_sin);
}
__attribute__((target("avx512f"))) inline void block_parts_avx512(
    const double *x, size_t stride, int32_t n_segments, const double *kernel_cos,
    const double *kernel_sin, int32_t n, double *parts, size_t parts_stride) {
  block_parts_body<Vec8, 2>(x, stride, n_segments, kernel_cos, kernel_sin, n, parts,
                            parts_stride);
}
#endif

// Every variant this build has, the plain one first, whether or not the
// processor can run it; runnable() tells.
inline const Variant *variants(int *count) {
  static const Variant all[] = {
      {"generic", segment_sums_generic, block_parts_generic},
#ifdef LPSD_SUMS_X86_VARIANTS
      {"avx", segment_sums_avx, block_parts_avx},
      {"avx512f", segment_sums_avx512, block_parts_avx512},
#endif
  };
  *count = static_cast<int>(sizeof all / sizeof all[0]);
  return all;
}

inline bool runnable(const Variant &v) {
#ifdef LPSD_SUMS_X86_VARIANTS
  if (std::strcmp(v.name, "avx") == 0) return __builtin_cpu_supports("avx");
  if (std::strcmp(v.name, "avx512f") == 0) return __builtin_cpu_supports("avx512f");
#endif
  return std::strcmp(v.name, "generic") == 0;
}

// The widest runnable variant, chosen once (thread-safe initialisation).
inline const Variant &best() {
  static const Variant *chosen = [] {
    int count = 0;
    const Variant *all = variants(&count);
    const Variant *pick = &all[0];
    for (int k = 1; k < count; ++k)
      if (runnable(all[k])) pick = &all[k];
    return pick;
  }();
  return *chosen;
}

}  // namespace lpsd_sums

#endif  // DUNVEL_LPSD_SUMS_H
