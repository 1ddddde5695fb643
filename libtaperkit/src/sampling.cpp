// sampling.cpp: the first half of a window, evaluated for the whole length
// at once. Hanning reads cos(2 pi j/N) from a table of cos(2 pi n/N),
// n = 0 ... N/2, built by angle addition from exact sines and cosines and
// rounded once; other cosine sums take every harmonic by one angle addition
// of an exact block start and an exact offset, from contiguous tables;
// Kaiser samples take I0 range by range, since its argument grows with j up
// to the middle of the window.
#include "taperkit_sampling.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bessel_ranges.h"
#include "taperkit.h"
#include "taperkit_dispatch.h"
#include "taperkit_trig.h"
#include "window_shapes.h"

namespace taperkit_sampling {
namespace {

// The loops below are compiled once per vector unit (see the end); every
// helper is inlined into each so that the whole of it is vectorised there.
#define SAMPLING_INLINE inline __attribute__((always_inline))

using taperkit_trig::DoubleDouble;

const double kPi = 3.141592653589793;
// Arguments of I0 above this take the exponential in two parts (bessel.cpp);
// such windows go the way of single samples.
const double kMaxUnsplit = 698.986;

// ---- the table of cos(2 pi n/N) -----------------------------------------------

// table[i] = cos(2 pi i/n) for i = 0 ... last, each within about 0.9 ulp.
// Short tables take every entry from its exact sine and cosine. Longer ones
// go in blocks: from an exact block start A, entry A + B is
// cos A - (cos A (1 - cos B) + sin A sin B), where the offsets B stay below
// 1/8 radian, so that the bracket is small and its roundings add at most
// about 3B/8 ulp to the one rounding of the result.
// The offsets of the blocks of a length-n table, and cos(2 pi i/n) as an
// entry of the table: the same bits whether the whole table is built or a
// single entry is formed.
struct Offsets {
  static constexpr int32_t kMax = 256;
  int32_t count = 1;  // a power of two
  double one_minus_cos[kMax], sine[kMax];
};

SAMPLING_INLINE void make_offsets(int32_t n, Offsets *o) {
  const double kLargestOffset = 1.0 / 8;  // radians
  o->count = 1;
  while (o->count < Offsets::kMax && 2 * o->count * (2 * kPi) <= kLargestOffset * n) o->count *= 2;
  for (int32_t b = 0; b < o->count; ++b) {
    DoubleDouble s, c;
    taperkit_trig::sincos_turns(b, n, &s, &c);
    o->one_minus_cos[b] = (1.0 - c.hi) - c.lo;
    o->sine[b] = s.hi;
  }
}

SAMPLING_INLINE double table_entry(const DoubleDouble &sin_start, const DoubleDouble &cos_start,
                                   const Offsets &o, int32_t b) {
  return cos_start.hi + (cos_start.lo - (cos_start.hi * o.one_minus_cos[b] + sin_start.hi * o.sine[b]));
}

// cos(2 pi i/n) for i = 0 ... n-1, kept in the second half of the window's
// own array while the first half is sampled: entry i at slot i past the
// middle and at slot n - i below it (its mirror image, of the same value),
// entries 0 and (for even n) n/2 apart, as they have no slot of their own.
struct PeriodTable {
  double *slots;
  int32_t n, h;
  double first = 1.0, middle = -1.0;

  SAMPLING_INLINE double operator()(int32_t i) const {
    const int32_t p = i > h ? i : n - i;
    const double v = slots[i == 0 ? 0 : p];
    return i == 0 ? first : (p == h && 2 * h == n) ? middle : v;
  }
};

SAMPLING_INLINE void cosine_table(PeriodTable *t) {
  Offsets o;
  make_offsets(t->n, &o);
  const int32_t n = t->n, h = t->h;
  for (int64_t start = 0; start <= h; start += o.count) {
    DoubleDouble sa, ca;
    taperkit_trig::sincos_turns(start, n, &sa, &ca);
    const int32_t count = static_cast<int32_t>(h - start + 1 < o.count ? h - start + 1 : o.count);
    for (int32_t b = 0; b < count; ++b) {
      const int64_t i = start + b;
      const double v = table_entry(sa, ca, o, b);
      if (i == 0)
        t->first = v;
      else if (2 * i == n)
        t->middle = v;
      else
        t->slots[n - i] = v;
    }
  }
}

// ---- cosine sums ------------------------------------------------------------------

// A cosine sum c_0 + sum_k c_k cos(k theta_j), theta_j = 2 pi j/n, as the sum
// of its even and its odd harmonics, E + O, each in rising order. For even n
// sample h - j (h = n/2) has the same harmonics but for the sign of the odd
// ones, so it is E - O: only samples 0 ... h/2 are evaluated (0 ... h for odd
// n). Samples go in blocks of R: with j = j0 + t, harmonic k is
//   c_k cos(S + T) = (c_k cos T) cos S - (c_k sin T) sin S,
// S = 2 pi k j0/n per block and T = 2 pi k t/n per offset, each rounded once
// from its exact value (the offsets with their coefficient in), so each term
// carries a few roundings on the scale of |c_k| and is read from contiguous
// tables. R depends on n and the number of terms alone, so a sample has the
// same bits whether the whole window or a piece of it is formed.

// Terms of the longest cosine sum in the catalogue.
constexpr int kMaxTerms = 11;
constexpr int32_t kMaxHarmonicBlock = 512;

// The block length R: about sqrt(n/4), so that the block starts and the
// offsets cost alike, at most kMaxHarmonicBlock; smaller where the offset
// tables would not fit the free second half of the window's array.
int32_t harmonic_block(int32_t n, int terms) {
  const int64_t evaluated = n / 4 + 1;
  int32_t r = 1;
  while (r < kMaxHarmonicBlock && int64_t{r} * r < evaluated) r *= 2;
  const int64_t spare = n - n / 2 - 1;
  while (r > 1 && 8 * int64_t{terms - 1} * ((r + 3) / 4) > spare) r /= 2;
  return r;
}

// The double nearest a*b (b a double-double), but for the last few bits of b.
double rounded_product(double a, const DoubleDouble &b) {
  const double p = a * b.hi;
  return p + (taperkit_trig::product_error(p, taperkit_trig::halves(a), taperkit_trig::halves(b.hi)) +
              a * b.lo);
}

// The offset tables, interleaved so that the sums read them in one stream:
// offset t = 4q + l, harmonic k: c_k cos(2 pi k t/n) at
// 8*(q*(terms-1) + k-1) + l, c_k sin(2 pi k t/n) four places after it.
// Doubles they take for a block of R offsets (R rounded up to a multiple of 4).
size_t harmonic_offsets_size(int terms, int32_t block) {
  return 8 * static_cast<size_t>(terms - 1) * static_cast<size_t>((block + 3) / 4);
}

SAMPLING_INLINE size_t offset_place(int terms, int32_t t, int k) {
  return 8 * (static_cast<size_t>(t / 4) * (terms - 1) + (k - 1)) + t % 4;
}

// Blocks of the evaluated offsets 0 ... last, last being h/2 (even n) or h.
int32_t form_blocks(int32_t n, int32_t block) {
  const int32_t last = n % 2 == 0 ? n / 4 : n / 2;
  return last / block + 1;
}

// Four offsets or block starts go at once through the harmonics' angle
// additions; past the end of a run the last one again (its values unkept).
void four_from(int64_t first, int64_t step, int64_t last, int64_t *nums) {
  for (int l = 0; l < 4; ++l) nums[l] = std::min(first + l * step, last);
}

void make_harmonic_offsets(const double *c, int terms, int32_t n, int32_t block,
                           double *offsets) {
  DoubleDouble s[4 * kMaxTerms], co[4 * kMaxTerms];
  for (int32_t t0 = 0; t0 < block; t0 += 4) {
    int64_t nums[4];
    four_from(t0, 1, block - 1, nums);
    taperkit_trig::sincos_turns_harmonics4(nums, n, terms - 1, s, co);
    for (int l = 0; l < 4 && t0 + l < block; ++l) {
      for (int k = 1; k < terms; ++k) {
        offsets[offset_place(terms, t0 + l, k)] = rounded_product(c[k], co[4 * (k - 1) + l]);
        offsets[offset_place(terms, t0 + l, k) + 4] = rounded_product(c[k], s[4 * (k - 1) + l]);
      }
    }
  }
}

// cos S and sin S of every harmonic at the starts of blocks b0 ... b0+3
// (as far as blocks): block b's cosines at starts + 2*(b - b0)*(terms - 1)
// and its sines after them.
void harmonic_starts4(int32_t b0, int32_t blocks, int32_t block, int32_t n, int terms,
                      double *starts) {
  DoubleDouble s[4 * kMaxTerms], co[4 * kMaxTerms];
  int64_t nums[4];
  four_from(int64_t{b0} * block, block, int64_t{blocks - 1} * block, nums);
  taperkit_trig::sincos_turns_harmonics4(nums, n, terms - 1, s, co);
  for (int l = 0; l < 4 && b0 + l < blocks; ++l) {
    double *at = starts + static_cast<size_t>(l) * 2 * (terms - 1);
    for (int k = 1; k < terms; ++k) {
      at[k - 1] = co[4 * (k - 1) + l].hi;
      at[terms - 1 + k - 1] = s[4 * (k - 1) + l].hi;
    }
  }
}

// Sample 0, theta = 0: c_0 + c_1 + ... + c_(terms-1), summed with the
// error of every addition kept and rounded once, so within an ulp of the
// exact sum. Flat-top sums nearly cancel there: E + O would leave 0 where
// the exact value is a few 1e-17, and a one-sample window must keep that
// value, since its spectrum divides by the window's sums.
SAMPLING_INLINE double sample_at_zero(const double *c, int terms) {
  double sum = c[0], error = 0.0;
  for (int k = 1; k < terms; ++k) {
    const DoubleDouble s = taperkit_trig::two_sum(sum, c[k]);
    sum = s.hi;
    error = error + s.lo;
  }
  return sum + error;
}

// Harmonic k's term into E or O: the odd ones from the first, the even ones
// from c_0, each in rising order (one sample, or four lanes at once).
template <typename T>
SAMPLING_INLINE void add_term(int k, const T &term, T *even, T *odd) {
  if (k == 1)
    *odd = term;
  else if (k % 2 != 0)
    *odd = *odd + term;
  else
    *even = *even + term;
}

// E and O of the sample at offset t of a block.
template <int K>
SAMPLING_INLINE void harmonic_sample(const double *c, const double *offsets,
                                     const double *start_cos, const double *start_sin, int32_t t,
                                     double *even, double *odd) {
  double e = c[0], o = 0.0;
#pragma GCC unroll 16
  for (int k = 1; k < K; ++k) {
    const size_t at = offset_place(K, t, k);
    const double term = offsets[at] * start_cos[k - 1] - offsets[at + 4] * start_sin[k - 1];
    add_term(k, term, &e, &o);
  }
  *even = e;
  *odd = o;
}

// E and O of offsets first ... first+count-1 of a block (into even[0 ...],
// odd[0 ...]), four at a time where they can, each lane the arithmetic of
// harmonic_sample.
template <int K>
SAMPLING_INLINE void harmonic_run(const double *c, const double *offsets,
                                  const double *start_cos, const double *start_sin,
                                  int32_t first, int32_t count, double *even, double *odd) {
  typedef double Vec4 __attribute__((vector_size(32)));
  const int32_t end = first + count;
  int32_t t = first;
  for (; t < end && t % 4 != 0; ++t)
    harmonic_sample<K>(c, offsets, start_cos, start_sin, t, even + (t - first), odd + (t - first));
  Vec4 bc[K], bs[K];
#pragma GCC unroll 16
  for (int k = 1; k < K; ++k) {
    bc[k] = Vec4{0.0, 0.0, 0.0, 0.0} + start_cos[k - 1];
    bs[k] = Vec4{0.0, 0.0, 0.0, 0.0} + start_sin[k - 1];
  }
  const Vec4 c0 = Vec4{0.0, 0.0, 0.0, 0.0} + c[0];
  for (; t + 4 <= end; t += 4) {
    const double *chunk = offsets + 8 * static_cast<size_t>(t / 4) * (K - 1);
    Vec4 e = c0, o = c0;
#pragma GCC unroll 16
    for (int k = 1; k < K; ++k) {
      Vec4 oc, os;
      std::memcpy(&oc, chunk + 8 * (k - 1), sizeof oc);
      std::memcpy(&os, chunk + 8 * (k - 1) + 4, sizeof os);
      const Vec4 term = oc * bc[k] - os * bs[k];
      add_term(k, term, &e, &o);
    }
    std::memcpy(even + (t - first), &e, sizeof e);
    std::memcpy(odd + (t - first), &o, sizeof o);
  }
  for (; t < end; ++t)
    harmonic_sample<K>(c, offsets, start_cos, start_sin, t, even + (t - first), odd + (t - first));
}

template <int K>
SAMPLING_INLINE void cosine_sum_half(const double *c, int32_t n, double *win) {
  const int32_t h = n / 2;
  const bool paired = n % 2 == 0;
  const int32_t last = paired ? h / 2 : h;
  const int32_t block = harmonic_block(n, K);
  // The offset tables in the free second half of the array, or, for the
  // shortest windows (block 1), here.
  double spare[8 * (kMaxTerms - 1)];
  const size_t need = harmonic_offsets_size(K, block);
  double *offsets = static_cast<int64_t>(need) <= n - h - 1 ? win + h + 1 : spare;
  make_harmonic_offsets(c, K, n, block, offsets);
  double even[kMaxHarmonicBlock], odd[kMaxHarmonicBlock];
  const int32_t blocks = form_blocks(n, block);
  double starts[4 * 2 * (kMaxTerms - 1)];
  for (int32_t b = 0; b < blocks; ++b) {
    const int32_t j0 = b * block;
    const int32_t count = last + 1 - j0 < block ? last + 1 - j0 : block;
    if (b % 4 == 0) harmonic_starts4(b, blocks, block, n, K, starts);
    const double *start_cos = starts + static_cast<size_t>(b % 4) * 2 * (K - 1);
    harmonic_run<K>(c, offsets, start_cos, start_cos + (K - 1), 0, count, even, odd);
    for (int32_t t = 0; t < count; ++t) win[j0 + t] = even[t] + odd[t];
    if (paired) {
      // Sample h - j for the j of the block below h - j, 2 (j0 + t) < h: a
      // run without a test in it, so that it goes four at a time.
      const int32_t below = h - 2 * j0 > 0 ? (h - 2 * j0 + 1) / 2 : 0;
      const int32_t pairs = below < count ? below : count;
      double *mirror = win + (h - j0);
      for (int32_t t = 0; t < pairs; ++t) mirror[-t] = even[t] - odd[t];
    }
  }
  win[0] = sample_at_zero(c, K);
}

SAMPLING_INLINE void hanning_half(int32_t n, const PeriodTable &table, double *win) {
  for (int32_t j = 0; j <= n / 2; ++j) win[j] = (1.0 - table(j)) * 0.5;
}

SAMPLING_INLINE void cosine_sum_dispatch(const taperkit_shapes::Shape &shape, int32_t n,
                                         double *win) {
  switch (shape.n) {
    case 2: cosine_sum_half<2>(shape.c, n, win); break;
    case 3: cosine_sum_half<3>(shape.c, n, win); break;
    case 4: cosine_sum_half<4>(shape.c, n, win); break;
    case 5: cosine_sum_half<5>(shape.c, n, win); break;
    case 6: cosine_sum_half<6>(shape.c, n, win); break;
    case 7: cosine_sum_half<7>(shape.c, n, win); break;
    case 8: cosine_sum_half<8>(shape.c, n, win); break;
    case 9: cosine_sum_half<9>(shape.c, n, win); break;
    case 10: cosine_sum_half<10>(shape.c, n, win); break;
    default: cosine_sum_half<11>(shape.c, n, win); break;
  }
}

// ---- the compact form of a cosine sum --------------------------------------------

// The samples of a run of j (first ... first+count-1) whose evaluated offset
// stays in one block and moves one way: for j up to h the offset is j, or
// h - j in the pair half of an even window; past h, that of n - j.
template <int K>
SAMPLING_INLINE void form_range_terms(const CosineSumForm &f, int32_t first, int32_t count,
                                      double *out) {
  const int32_t n = f.n, h = n / 2, block = f.block;
  const bool paired = n % 2 == 0;
  double even[kMaxHarmonicBlock], odd[kMaxHarmonicBlock];
  for (int32_t t = 0; t < count;) {
    const int32_t j = first + t;
    const int32_t folded = j <= h ? j : n - j;
    const bool pair = paired && folded > h / 2;
    const int32_t at = pair ? h - folded : folded;
    const bool rising = (j <= h) != pair;
    // Where the rule for j changes: h/2, h and n - h/2 for even n, h for odd.
    int32_t rule_end;
    if (j <= h)
      rule_end = paired && !pair ? h / 2 + 1 : h + 1;
    else
      rule_end = pair ? n - h / 2 : n;
    const int32_t b = at / block;
    const int32_t in_block = rising ? b * block + block - at : at - b * block + 1;
    int32_t len = count - t;
    if (in_block < len) len = in_block;
    if (rule_end - j < len) len = rule_end - j;
    const int32_t lowest = rising ? at : at - len + 1;
    const double *start_cos = f.starts + static_cast<size_t>(b) * 2 * (K - 1);
    harmonic_run<K>(f.c, f.offsets, start_cos, start_cos + (K - 1), lowest - b * block, len,
                    even, odd);
    double *o = out + t;
    if (rising) {
      if (pair)
        for (int32_t r = 0; r < len; ++r) o[r] = even[r] - odd[r];
      else
        for (int32_t r = 0; r < len; ++r) o[r] = even[r] + odd[r];
    } else {
      if (pair)
        for (int32_t r = 0; r < len; ++r) o[r] = even[len - 1 - r] - odd[len - 1 - r];
      else
        for (int32_t r = 0; r < len; ++r) o[r] = even[len - 1 - r] + odd[len - 1 - r];
    }
    t += len;
  }
  if (first == 0 && count > 0) out[0] = sample_at_zero(f.c, K);
}

SAMPLING_INLINE void form_range_body(const CosineSumForm &f, int32_t first, int32_t count,
                                     double *out) {
  switch (f.terms) {
    case 2: form_range_terms<2>(f, first, count, out); break;
    case 3: form_range_terms<3>(f, first, count, out); break;
    case 4: form_range_terms<4>(f, first, count, out); break;
    case 5: form_range_terms<5>(f, first, count, out); break;
    case 6: form_range_terms<6>(f, first, count, out); break;
    case 7: form_range_terms<7>(f, first, count, out); break;
    case 8: form_range_terms<8>(f, first, count, out); break;
    case 9: form_range_terms<9>(f, first, count, out); break;
    case 10: form_range_terms<10>(f, first, count, out); break;
    default: form_range_terms<11>(f, first, count, out); break;
  }
}

// ---- Kaiser ------------------------------------------------------------------------

// From I0's second range on (where the middle of every window of more than
// about 50 dB lies), the polynomials of the Kaiser samples go step by step as
// fused multiply-adds, rounded once a step: half the operations of a
// multiply and an add, and no less accurate. std::fma rounds once on every
// processor (a vector unit's own instruction, or the C library's exact
// routine where the plain variant runs), so every variant gives the same
// bits. The first range keeps I0's own evaluation, so that those samples
// are I0's, sample by sample.

// c[0] t^(count-1) + ... + c[count-1] by Horner's rule.
SAMPLING_INLINE double horner_fused(const double *c, int count, double t) {
  double sum = c[0];
#pragma GCC unroll 16
  for (int i = 1; i < count; ++i) sum = std::fma(sum, t, c[i]);
  return sum;
}

// R(x) for x >= 15 in the second range's fraction (bessel_ranges.h).
SAMPLING_INLINE double second_range_fused(double x) {
  const double t = 1.0 / x - bessel_ranges::kRecip15;
  const double sump = horner_fused(bessel_ranges::kPP, 8, t);
  double sumq = t + bessel_ranges::kQQ[0];
#pragma GCC unroll 6
  for (int i = 1; i < 7; ++i) sumq = std::fma(sumq, t, bessel_ranges::kQQ[i]);
  return sump / sumq;
}

// The bits of 0x1.8p52.
constexpr int64_t kRoundShiftBits = 0x4338000000000000;

// e^d for -708 <= d <= 0: d = k ln2 + r with |r| <= ln2/2, e^r by its Taylor
// polynomial, then the power of two put into the exponent field.
SAMPLING_INLINE double exp_nonpositive(double d) {
  const double ln2_hi = 6.93147180369123816490e-01;  // 32 bits: k*ln2_hi is exact
  const double ln2_lo = 1.90821492927058770002e-10;
  const double round_shift = 0x1.8p52;  // adding and taking it away rounds to a whole number
  const double k = (d * 1.4426950408889634 + round_shift) - round_shift;
  const double r = (d - k * ln2_hi) - k * ln2_lo;
  static constexpr double kTaylor[12] = {1.0 / 6227020800, 1.0 / 479001600, 1.0 / 39916800,
                                         1.0 / 3628800,    1.0 / 362880,    1.0 / 40320,
                                         1.0 / 5040,       1.0 / 720,       1.0 / 120,
                                         1.0 / 24,         1.0 / 6,         0.5};
  const double p = horner_fused(kTaylor, 12, r);
  const double er = 1.0 + std::fma(r * r, p, r);
  // 2^k from the bits of k + round_shift, whose low word holds k: no
  // conversion between integers and doubles, so that vector units keep it.
  const double shifted = k + round_shift;
  int64_t bits;
  std::memcpy(&bits, &shifted, sizeof bits);
  bits = (bits - kRoundShiftBits + 1023) << 52;
  double scale;
  std::memcpy(&scale, &bits, sizeof scale);
  return er * scale;
}

// (R(x) - pp1) / sqrt(x): I0(x) without its factor e^x, from 15 on.
SAMPLING_INLINE double scaled_second_range(double x) {
  return (second_range_fused(x) - bessel_ranges::kPP[0]) / std::sqrt(x);
}

SAMPLING_INLINE double kaiser_argument(int32_t j, int32_t n, double alpha_pi) {
  const double z = (2.0 * j) / n - 1.0;
  return alpha_pi * std::sqrt(1.0 - z * z);
}

// The first j in first ... last + 1 whose argument reaches limit; the
// arguments rise with j up to the middle of the window.
int32_t first_reaching(double limit, int32_t first, int32_t last, int32_t n, double alpha_pi) {
  int32_t lo = first, hi = last + 1;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (kaiser_argument(mid, n, alpha_pi) < limit)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Kaiser samples of jj = jj0, jj0 + step, ... (count of them), all in one
// range of I0 (kind 0: arguments below kTiny, 1: the first range, 2: the
// second, g_middle the middle sample's scaled second-range value).
SAMPLING_INLINE void kaiser_run(int kind, int32_t jj0, int32_t step, int32_t count, int32_t n,
                                double alpha_pi, double norm, double g_middle, double *out) {
  if (kind == 0) {
    for (int32_t r = 0; r < count; ++r) out[r] = 1.0 / norm;
  } else if (kind == 1) {
    for (int32_t r = 0; r < count; ++r)
      out[r] = bessel_ranges::first_range(kaiser_argument(jj0 + step * r, n, alpha_pi)) / norm;
  } else {
    for (int32_t r = 0; r < count; ++r) {
      const double x = kaiser_argument(jj0 + step * r, n, alpha_pi);
      const DoubleDouble d = taperkit_trig::two_sum(x, -alpha_pi);
      const double e = exp_nonpositive(d.hi);
      out[r] = (scaled_second_range(x) / g_middle) * (e + e * d.lo);
    }
  }
}

// What the samples of a Kaiser window (alpha >= 0) at n samples share: the
// normalisation I0(alpha pi), the first samples 0 ... n/2 whose arguments
// reach kTiny and the second range, and the middle sample's scaled
// second-range value (1 when no sample reaches that range).
struct KaiserSetup {
  int32_t h;
  double alpha_pi, norm;
  int32_t first_small, first_large;
  double g_middle;
};

SAMPLING_INLINE KaiserSetup kaiser_setup(double alpha, int32_t n) {
  KaiserSetup k;
  k.h = n / 2;
  k.alpha_pi = alpha * kPi;
  k.norm = netlibi0(k.alpha_pi);
  k.first_small = first_reaching(bessel_ranges::kTiny, 0, k.h, n, k.alpha_pi);
  k.first_large = first_reaching(bessel_ranges::kRangeBoundary, k.first_small, k.h, n, k.alpha_pi);
  k.g_middle = k.first_large <= k.h ? scaled_second_range(k.alpha_pi) : 1.0;
  return k;
}

// I0(x_j) / I0(x_middle) in three runs of j: arguments below kTiny (I0 is
// 1), the first range, the second range. In the second range
// I0(x)/I0(X) = (g(x)/g(X)) e^(x - X), with x - X taken exactly as a sum of
// two doubles.
SAMPLING_INLINE void kaiser_half(double alpha, int32_t n, double *win) {
  const KaiserSetup k = kaiser_setup(alpha, n);
  kaiser_run(0, 0, 1, k.first_small, n, k.alpha_pi, k.norm, k.g_middle, win);
  kaiser_run(1, k.first_small, 1, k.first_large - k.first_small, n, k.alpha_pi, k.norm,
             k.g_middle, win + k.first_small);
  if (k.first_large > k.h) return;
  kaiser_run(2, k.first_large, 1, k.h + 1 - k.first_large, n, k.alpha_pi, k.norm, k.g_middle,
             win + k.first_large);
}

// Samples first ... first+count-1 of a Kaiser window (alpha >= 0, alpha*pi
// within kMaxUnsplit) as kaiser_half and the mirror form them: in runs over
// which the evaluated sample (j, or n - j past the middle) moves one way and
// stays in one range of I0.
SAMPLING_INLINE void kaiser_range_body(double alpha, int32_t n, int32_t first, int32_t count,
                                       double *out) {
  const KaiserSetup k = kaiser_setup(alpha, n);
  const int32_t h = k.h, first_small = k.first_small, first_large = k.first_large;
  for (int32_t t = 0; t < count;) {
    const int32_t j = first + t;
    const bool rising = j <= h;
    const int32_t jj = rising ? j : n - j;
    const int kind = jj < first_small ? 0 : jj < first_large ? 1 : 2;
    int32_t run;
    if (rising)
      run = (kind == 0 ? first_small : kind == 1 ? first_large : h + 1) - jj;
    else
      run = jj - (kind == 0 ? 0 : kind == 1 ? first_small : first_large) + 1;
    if (run > count - t) run = count - t;
    kaiser_run(kind, jj, rising ? 1 : -1, run, n, k.alpha_pi, k.norm, k.g_middle, out + t);
    t += run;
  }
}

// One sample at a time, through the shape function or netlibi0.
void single_samples(int32_t win_no, double alpha, int32_t n, double *win) {
  const double alpha_pi = alpha * kPi;
  const double norm = win_no == TAPERKIT_KAISER_WINDOW ? netlibi0(alpha_pi) : 1.0;
  for (int32_t j = 0; j <= n / 2; ++j) {
    win[j] = win_no == TAPERKIT_KAISER_WINDOW
                 ? netlibi0(kaiser_argument(j, n, alpha_pi)) / norm
                 : winlist[win_no].winfun(static_cast<double>(j) / static_cast<double>(n));
  }
}

SAMPLING_INLINE void sample_body(int32_t win_no, double alpha, int32_t n, double *win) {
  const int32_t h = n / 2;
  if (win_no == TAPERKIT_KAISER_WINDOW) {
    // Beyond the unsplit exponential, or for an alpha that is not a number,
    // the plain route gives what I0 itself gives.
    if (std::fabs(alpha * kPi) <= kMaxUnsplit)
      kaiser_half(std::fabs(alpha), n, win);
    else
      single_samples(win_no, alpha, n, win);
    return;
  }
  const taperkit_shapes::Shape shape = taperkit_shapes::shape_of(winlist[win_no].winfun);
  switch (shape.kind) {
    case taperkit_shapes::Kind::kRectangular:
      for (int32_t j = 0; j <= h; ++j) win[j] = 1.0;
      return;
    case taperkit_shapes::Kind::kWelch:
    case taperkit_shapes::Kind::kBartlett:
    case taperkit_shapes::Kind::kOther:
      single_samples(win_no, alpha, n, win);
      return;
    case taperkit_shapes::Kind::kHanning:
    case taperkit_shapes::Kind::kCosineSum:
      break;
  }
  if (shape.kind == taperkit_shapes::Kind::kCosineSum) {
    cosine_sum_dispatch(shape, n, win);
    return;
  }
  PeriodTable table{win, n, h};
  cosine_table(&table);
  hanning_half(n, table, win);
}

void sample_generic(int32_t win_no, double alpha, int32_t n, double *win) {
  sample_body(win_no, alpha, n, win);
}

void form_range_generic(const CosineSumForm &f, int32_t first, int32_t count, double *out) {
  form_range_body(f, first, count, out);
}

void kaiser_range_generic(double alpha, int32_t n, int32_t first, int32_t count, double *out) {
  kaiser_range_body(alpha, n, first, count, out);
}

#if defined(__x86_64__) || defined(__i386__)
#define SAMPLING_X86_VARIANTS 1
__attribute__((target("avx2,fma"))) void sample_avx2(int32_t win_no, double alpha, int32_t n,
                                                 double *win) {
  sample_body(win_no, alpha, n, win);
}
__attribute__((target("avx2,fma"))) void form_range_avx2(const CosineSumForm &f, int32_t first,
                                                     int32_t count, double *out) {
  form_range_body(f, first, count, out);
}
__attribute__((target("avx2,fma"))) void kaiser_range_avx2(double alpha, int32_t n, int32_t first,
                                                       int32_t count, double *out) {
  kaiser_range_body(alpha, n, first, count, out);
}
#endif

// ---- single samples for a range --------------------------------------------------------

// Entry i of the table folded onto 0 ... n/2, its block start kept between calls.
struct EntryCache {
  int64_t start = -1;
  DoubleDouble sin_start, cos_start;
};

double folded_entry(int64_t index, int32_t n, const Offsets &o, EntryCache *cache) {
  const int64_t i = index <= n - index ? index : n - index;
  const int64_t start = i - (i & (o.count - 1));
  if (start != cache->start) {
    taperkit_trig::sincos_turns(start, n, &cache->sin_start, &cache->cos_start);
    cache->start = start;
  }
  return table_entry(cache->sin_start, cache->cos_start, o, static_cast<int32_t>(i - start));
}

// Hanning samples j = first ... first+count-1, each as the whole window's
// sample j (or its mirror n - j) is formed.
void hanning_range(int32_t n, int32_t first, int32_t count, double *out) {
  Offsets o;
  make_offsets(n, &o);
  const int32_t h = n / 2;
  EntryCache cache;
  for (int32_t t = 0; t < count; ++t) {
    const int64_t j = first + t <= h ? first + t : n - (first + t);
    out[t] = (1.0 - folded_entry(j, n, o, &cache)) * 0.5;
  }
}

// Cosine-sum samples j = first ... first+count-1 as cosine_sum_half forms
// them: E + O of the block and offset of j, or E - O of its pair h - j.
// false when the offset tables could not be allocated.
template <int K>
bool cosine_sum_range(const double *c, int32_t n, int32_t first, int32_t count, double *out) {
  const int32_t h = n / 2;
  const bool paired = n % 2 == 0;
  const int32_t block = harmonic_block(n, K);
  double *offsets =
      static_cast<double *>(std::calloc(harmonic_offsets_size(K, block), sizeof(double)));
  if (offsets == nullptr) return false;
  make_harmonic_offsets(c, K, n, block, offsets);
  const int32_t blocks = form_blocks(n, block);
  // The starts of blocks b0 ... b0+3, kept while the samples stay in them.
  int32_t b0 = -4;
  double starts[4 * 2 * (kMaxTerms - 1)] = {};
  for (int32_t t = 0; t < count; ++t) {
    const int32_t j = first + t <= h ? first + t : n - (first + t);
    const bool pair = paired && j > h / 2;
    const int32_t at = pair ? h - j : j;
    const int32_t b = at / block;
    if (b < b0 || b >= b0 + 4) {
      b0 = b;
      harmonic_starts4(b0, blocks, block, n, K, starts);
    }
    const double *start_cos = starts + static_cast<size_t>(b - b0) * 2 * (K - 1);
    double even, odd;
    harmonic_sample<K>(c, offsets, start_cos, start_cos + (K - 1), at - b * block, &even, &odd);
    out[t] = first + t == 0 ? sample_at_zero(c, K) : pair ? even - odd : even + odd;
  }
  std::free(offsets);
  return true;
}

bool cosine_sum_range_dispatch(const taperkit_shapes::Shape &shape, int32_t n, int32_t first,
                               int32_t count, double *out) {
  switch (shape.n) {
    case 2: return cosine_sum_range<2>(shape.c, n, first, count, out);
    case 3: return cosine_sum_range<3>(shape.c, n, first, count, out);
    case 4: return cosine_sum_range<4>(shape.c, n, first, count, out);
    case 5: return cosine_sum_range<5>(shape.c, n, first, count, out);
    case 6: return cosine_sum_range<6>(shape.c, n, first, count, out);
    case 7: return cosine_sum_range<7>(shape.c, n, first, count, out);
    case 8: return cosine_sum_range<8>(shape.c, n, first, count, out);
    case 9: return cosine_sum_range<9>(shape.c, n, first, count, out);
    case 10: return cosine_sum_range<10>(shape.c, n, first, count, out);
    default: return cosine_sum_range<11>(shape.c, n, first, count, out);
  }
}

}  // namespace

const Variant *variants(int *count) {
  static const Variant all[] = {
      {"generic", sample_generic, form_range_generic, kaiser_range_generic},
#ifdef SAMPLING_X86_VARIANTS
      {"avx2", sample_avx2, form_range_avx2, kaiser_range_avx2},
#endif
  };
  *count = static_cast<int>(sizeof all / sizeof all[0]);
  return all;
}

bool runnable(const Variant &v) { return taperkit_dispatch::unit_runs(v.name); }

namespace {

const Variant &chosen_variant() {
  static const Variant &chosen = [] () -> const Variant & {
    int n_variants = 0;
    const Variant *all = variants(&n_variants);
    return taperkit_dispatch::widest(all, n_variants);
  }();
  return chosen;
}

}  // namespace

void sample_first_half(int32_t win_no, double alpha, int32_t n, double *win) {
  chosen_variant().sample_first_half(win_no, alpha, n, win);
}

size_t cosine_sum_form_size(int32_t win_no, int32_t n) {
  if (win_no < 0 || win_no >= TAPERKIT_NWINS || n < 1) return 0;
  const taperkit_shapes::Shape shape = taperkit_shapes::shape_of(winlist[win_no].winfun);
  if (shape.kind != taperkit_shapes::Kind::kCosineSum) return 0;
  const int32_t block = harmonic_block(n, shape.n);
  return harmonic_offsets_size(shape.n, block) +
         2 * static_cast<size_t>(shape.n - 1) * static_cast<size_t>(form_blocks(n, block));
}

CosineSumForm make_cosine_sum_form(int32_t win_no, int32_t n, double *storage) {
  const taperkit_shapes::Shape shape = taperkit_shapes::shape_of(winlist[win_no].winfun);
  CosineSumForm f;
  f.n = n;
  f.terms = shape.n;
  f.block = harmonic_block(n, shape.n);
  f.c = shape.c;
  double *offsets = storage;
  double *starts = storage + harmonic_offsets_size(shape.n, f.block);
  make_harmonic_offsets(shape.c, shape.n, n, f.block, offsets);
  const int32_t blocks = form_blocks(n, f.block);
  for (int32_t b = 0; b < blocks; b += 4)
    harmonic_starts4(b, blocks, f.block, n, shape.n,
                     starts + static_cast<size_t>(b) * 2 * (shape.n - 1));
  f.offsets = offsets;
  f.starts = starts;
  return f;
}

void cosine_sum_form_range(const CosineSumForm &f, int32_t first, int32_t count, double *out) {
  chosen_variant().cosine_sum_form_range(f, first, count, out);
}

void kaiser_range(double alpha, int32_t n, int32_t first, int32_t count, double *out) {
  if (!(std::fabs(alpha * kPi) <= kMaxUnsplit)) {
    // As sample_first_half takes such windows: I0 itself, sample by sample.
    const int32_t h = n / 2;
    const double alpha_pi = alpha * kPi;
    const double norm = netlibi0(alpha_pi);
    for (int32_t t = 0; t < count; ++t) {
      const int32_t j = first + t <= h ? first + t : n - (first + t);
      out[t] = netlibi0(kaiser_argument(j, n, alpha_pi)) / norm;
    }
    return;
  }
  chosen_variant().kaiser_range(std::fabs(alpha), n, first, count, out);
}

bool sample_range(int32_t win_no, double alpha, int32_t n, int32_t first, int32_t count,
                  double *out) {
  const int32_t h = n / 2;
  if (win_no == TAPERKIT_KAISER_WINDOW) {
    kaiser_range(alpha, n, first, count, out);
    return true;
  }
  const taperkit_shapes::Shape shape = taperkit_shapes::shape_of(winlist[win_no].winfun);
  switch (shape.kind) {
    case taperkit_shapes::Kind::kRectangular:
      for (int32_t t = 0; t < count; ++t) out[t] = 1.0;
      return true;
    case taperkit_shapes::Kind::kWelch:
    case taperkit_shapes::Kind::kBartlett:
    case taperkit_shapes::Kind::kOther:
      for (int32_t t = 0; t < count; ++t) {
        const int32_t j = first + t <= h ? first + t : n - (first + t);
        out[t] = winlist[win_no].winfun(static_cast<double>(j) / static_cast<double>(n));
      }
      return true;
    case taperkit_shapes::Kind::kHanning:
      hanning_range(n, first, count, out);
      return true;
    case taperkit_shapes::Kind::kCosineSum:
      return cosine_sum_range_dispatch(shape, n, first, count, out);
  }
  return true;
}

void sample_window(int32_t win_no, double alpha, int32_t n, double *win, double *ws,
                   double *ws2) {
  sample_first_half(win_no, alpha, n, win);
  mirror_second_half(win, n);
  WindowSums sums;
  sums.add(win, 0, n);
  *ws = sums.ws();
  *ws2 = sums.ws2();
}

void WindowSums::add(const double *w, int64_t first, int64_t count) {
  for (int64_t i = 0; i < count;) {
    const int64_t in_block = (first + i) % kWindowSumBlock;
    if (in_block == 0 && open) {
      add_block(fold(lane), fold(lane2));
      for (int l = 0; l < 4; ++l) lane[l] = 0.0, lane2[l] = 0.0;
    }
    const int64_t n = count - i < kWindowSumBlock - in_block ? count - i : kWindowSumBlock - in_block;
    add_lanes(w + i, first + i, n);
    open = true;
    i += n;
  }
}

void WindowSums::block_value(const double *w, int64_t first, int64_t count, double *block_ws,
                             double *block_ws2) {
  WindowSums one;
  one.add_lanes(w, first, count);
  *block_ws = fold(one.lane);
  *block_ws2 = fold(one.lane2);
}

void WindowSums::add_lanes(const double *w, int64_t first, int64_t count) {
  int64_t i = 0;
  // Up to a sample whose place is a multiple of 4, then four lanes at once.
  for (; i < count && (first + i) % 4 != 0; ++i) {
    const int l = static_cast<int>((first + i) % 4);
    lane[l] += w[i];
    lane2[l] += w[i] * w[i];
  }
  // The lanes in pairs of registers of their own, which every x86-64 and
  // most other processors hold: four chains that run side by side.
  typedef double Vec2 __attribute__((vector_size(16)));
  Vec2 s01 = {lane[0], lane[1]}, s23 = {lane[2], lane[3]};
  Vec2 q01 = {lane2[0], lane2[1]}, q23 = {lane2[2], lane2[3]};
  for (; i + 4 <= count; i += 4) {
    Vec2 a, b;
    std::memcpy(&a, w + i, sizeof a);
    std::memcpy(&b, w + i + 2, sizeof b);
    s01 += a;
    s23 += b;
    q01 += a * a;
    q23 += b * b;
  }
  lane[0] = s01[0], lane[1] = s01[1], lane[2] = s23[0], lane[3] = s23[1];
  lane2[0] = q01[0], lane2[1] = q01[1], lane2[2] = q23[0], lane2[3] = q23[1];
  for (; i < count; ++i) {
    const int l = static_cast<int>((first + i) % 4);
    lane[l] += w[i];
    lane2[l] += w[i] * w[i];
  }
}

void mirrored_range(const double *half, int32_t n, int32_t first, int32_t count, double *out) {
  const int32_t h = n / 2;
  int32_t t = 0;
  for (; t < count && first + t <= h; ++t) out[t] = half[first + t];
  const double *mirror = half + (n - first);
  for (; t < count; ++t) out[t] = mirror[-t];
}

void mirror_second_half(double *win, int32_t n) {
  mirrored_range(win, n, n / 2 + 1, n - n / 2 - 1, win + n / 2 + 1);
}

}  // namespace taperkit_sampling
