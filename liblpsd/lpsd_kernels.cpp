// lpsd_kernels.cpp: windowed DFT kernels from two small angle tables per
// frequency (block starts and offsets) and one angle addition a sample, and
// the three results of a frequency.
#include "lpsd_kernels.h"

#include <cstring>

#include "taperkit_dispatch.h"
#include "taperkit_trig.h"

namespace lpsd_kernels {
namespace {

// The block length: the power of two at or above sqrt(length), so that both
// tables hold about sqrt(length) values.
int32_t block_shift_for(int64_t length) {
  int32_t shift = 0;
  while ((int64_t{1} << (2 * shift)) < length) ++shift;
  return shift;
}

int32_t blocks_for(int64_t length, int32_t shift) {
  return static_cast<int32_t>((length + (int64_t{1} << shift) - 1) >> shift);
}

}  // namespace

size_t table_size(int64_t length) {
  const int32_t shift = block_shift_for(length);
  return 2 * (size_t{1} << shift) + 2 * static_cast<size_t>(blocks_for(length, shift));
}

Tables make_tables(double phase_step, int64_t length, double *storage) {
  using taperkit_trig::DoubleDouble;
  Tables t;
  t.block_shift = block_shift_for(length);
  const int32_t block = int32_t{1} << t.block_shift;
  const int32_t n_blocks = blocks_for(length, t.block_shift);
  double *offset_cos = storage, *offset_sin = storage + block;
  double *start_cos = offset_sin + block, *start_sin = start_cos + n_blocks;
  DoubleDouble s, c;
  for (int32_t r = 0; r < block; ++r) {
    taperkit_trig::sincos_product(r, phase_step, &s, &c);
    offset_cos[r] = c.hi;
    offset_sin[r] = s.hi;
  }
  for (int32_t q = 0; q < n_blocks; ++q) {
    taperkit_trig::sincos_product(static_cast<double>(int64_t{q} << t.block_shift), phase_step,
                                  &s, &c);
    start_cos[q] = c.hi;
    start_sin[q] = s.hi;
  }
  t.offset_cos = offset_cos;
  t.offset_sin = offset_sin;
  t.start_cos = start_cos;
  t.start_sin = start_sin;
  return t;
}

namespace {

// Compiled once per vector unit below; the same operations on every sample.
inline __attribute__((always_inline)) void fill_body(const Tables &tables, const double *win,
                                                     int64_t first64, int32_t count,
                                                     double *kernel_cos, double *kernel_sin) {
  const int32_t first = static_cast<int32_t>(first64);
  const int32_t mask = (int32_t{1} << tables.block_shift) - 1;
  const int32_t end = first + count;
  for (int32_t i = first; i < end;) {
    const int32_t q = i >> tables.block_shift;
    const int64_t block_end = (int64_t{q} + 1) << tables.block_shift;
    const int32_t n = static_cast<int32_t>((block_end < end ? block_end : end) - i);
    const double cq = tables.start_cos[q], sq = tables.start_sin[q];
    const double *__restrict oc = tables.offset_cos + (i & mask);
    const double *__restrict os = tables.offset_sin + (i & mask);
    // The kernel may overwrite the window in place: each sample is read first.
    const double *w = win + (i - first);
    double *kc = kernel_cos + (i - first);
    double *ks = kernel_sin + (i - first);
    // cos(a + b) and sin(a + b) by angle addition, then the window.
    for (int32_t r = 0; r < n; ++r) {
      const double c = cq * oc[r] - sq * os[r];
      const double s = sq * oc[r] + cq * os[r];
      const double wr = w[r];
      kc[r] = c * wr;
      ks[r] = s * wr;
    }
    i += n;
  }
}

void fill_generic(const Tables &tables, const double *win, int64_t first, int32_t count,
                  double *kernel_cos, double *kernel_sin) {
  fill_body(tables, win, first, count, kernel_cos, kernel_sin);
}

#if defined(__x86_64__) || defined(__i386__)
#define KERNELS_X86_VARIANTS 1
__attribute__((target("avx2"))) void fill_avx2(const Tables &tables, const double *win,
                                               int64_t first, int32_t count, double *kernel_cos,
                                               double *kernel_sin) {
  fill_body(tables, win, first, count, kernel_cos, kernel_sin);
}
#endif

}  // namespace

const Variant *variants(int *count) {
  static const Variant all[] = {
      {"generic", fill_generic},
#ifdef KERNELS_X86_VARIANTS
      {"avx2", fill_avx2},
#endif
  };
  *count = static_cast<int>(sizeof all / sizeof all[0]);
  return all;
}

bool runnable(const Variant &v) { return taperkit_dispatch::unit_runs(v.name); }

void fill(const Tables &tables, const double *win, int64_t first, int32_t count,
          double *kernel_cos, double *kernel_sin) {
  static const Variant &chosen = [] () -> const Variant & {
    int n_variants = 0;
    const Variant *all = variants(&n_variants);
    return taperkit_dispatch::widest(all, n_variants);
  }();
chosen.fill(tables, win, first, count, kernel_cos, kernel_sin);
}

void store_results(double *enbw, double *P, double *Pxx, int64_t j, double fs, double A,
                   double ws, double ws2) {
  enbw[j] = fs * ws2 / (ws * ws);
  Pxx[j] = A / fs / ws2;
  P[j] = A / (ws * ws);
}

}  // namespace lpsd_kernels
