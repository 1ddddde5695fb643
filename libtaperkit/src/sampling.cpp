// sampling.cpp: the first half of a window, evaluated for the whole length
// at once. Cosine sums read every harmonic cos(2 pi k j/N) from one table of
// cos(2 pi n/N), n = 0 ... N/2, built by angle addition from exact sines and
// cosines and rounded once; Kaiser samples take I0 range by range, since its
// argument grows with j up to the middle of the window.
#include "taperkit_sampling.h"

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

// A cosine sum as the sum of its even and its odd harmonics, E + O, each in
// rising order, cos(k theta) being entry (k j) mod n of the table. For even n
// sample h - j (h = n/2) has the same harmonics but for the sign of the odd
// ones, so it is E - O: only samples 0 ... h/2 are evaluated. Harmonic by
// harmonic over blocks of samples, so that each harmonic's index runs on its
// own.
template <int K>
SAMPLING_INLINE void cosine_sum_half(const double *c, int32_t n, const PeriodTable &table,
                                     double *win) {
  constexpr int32_t kBlock = 256;
  const int32_t h = n / 2;
  const bool paired = n % 2 == 0;
  const int32_t last = paired ? h / 2 : h;
  int32_t index[K], step[K];
  for (int k = 1; k < K; ++k) index[k] = 0, step[k] = k % n;
  // Within a block an index passes n at most once when n >= K*kBlock, so it
  // can be formed from the block's first index without a running chain.
  const bool one_wrap = n >= K * kBlock;
  double even[kBlock], odd[kBlock];
  for (int32_t first = 0; first <= last; first += kBlock) {
    const int32_t count = last + 1 - first < kBlock ? last + 1 - first : kBlock;
    if (K == 2)
      for (int32_t j = 0; j < count; ++j) even[j] = c[0];
    for (int k = 1; k < K; ++k) {
      const double ck = c[k];
      const int32_t stride = step[k];
      double *s = k % 2 != 0 ? odd : even;
      const bool starts = k <= 2;
      const double start = k == 2 ? c[0] : 0.0;
      int32_t i = index[k];
      if (one_wrap) {
        for (int32_t j = 0; j < count; ++j) {
          const int32_t at = i + j * stride;
          const double term = ck * table(at >= n ? at - n : at);
          s[j] = starts ? (k == 1 ? term : start + term) : s[j] + term;
        }
        i += count * stride;
        i = i >= n ? i - n : i;
      } else {
        for (int32_t j = 0; j < count; ++j) {
          const double term = ck * table(i);
          s[j] = starts ? (k == 1 ? term : start + term) : s[j] + term;
          i = i + stride >= n ? i + stride - n : i + stride;
        }
      }
      index[k] = i;
    }
    for (int32_t j = 0; j < count; ++j) {
      const int32_t at = first + j;
      win[at] = even[j] + odd[j];
      if (paired && at < h - at) win[h - at] = even[j] - odd[j];
    }
  }
}

SAMPLING_INLINE void hanning_half(int32_t n, const PeriodTable &table, double *win) {
  for (int32_t j = 0; j <= n / 2; ++j) win[j] = (1.0 - table(j)) * 0.5;
}

SAMPLING_INLINE void cosine_sum_dispatch(const taperkit_shapes::Shape &shape, int32_t n,
                                         const PeriodTable &table,
                         double *win) {
  switch (shape.n) {
    case 2: cosine_sum_half<2>(shape.c, n, table, win); break;
    case 3: cosine_sum_half<3>(shape.c, n, table, win); break;
    case 4: cosine_sum_half<4>(shape.c, n, table, win); break;
    case 5: cosine_sum_half<5>(shape.c, n, table, win); break;
    case 6: cosine_sum_half<6>(shape.c, n, table, win); break;
    case 7: cosine_sum_half<7>(shape.c, n, table, win); break;
    case 8: cosine_sum_half<8>(shape.c, n, table, win); break;
    case 9: cosine_sum_half<9>(shape.c, n, table, win); break;
    case 10: cosine_sum_half<10>(shape.c, n, table, win); break;
    default: cosine_sum_half<11>(shape.c, n, table, win); break;
  }
}

// ---- Kaiser ------------------------------------------------------------------------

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
  const double p =
      ((((((((((1.0 / 6227020800 * r + 1.0 / 479001600) * r + 1.0 / 39916800) * r +
              1.0 / 3628800) * r + 1.0 / 362880) * r + 1.0 / 40320) * r + 1.0 / 5040) * r +
           1.0 / 720) * r + 1.0 / 120) * r + 1.0 / 24) * r + 1.0 / 6) * r + 0.5;
  const double er = 1.0 + (r + r * r * p);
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
  return (bessel_ranges::second_range(x) - bessel_ranges::kPP[0]) / std::sqrt(x);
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

// I0(x_j) / I0(x_middle) in three runs of j: arguments below kTiny (I0 is
// 1), the first range, the second range. In the second range
// I0(x)/I0(X) = (g(x)/g(X)) e^(x - X), with x - X taken exactly as a sum of
// two doubles.
SAMPLING_INLINE void kaiser_half(double alpha, int32_t n, double *win) {
  const int32_t h = n / 2;
  const double alpha_pi = alpha * kPi;
  const double norm = netlibi0(alpha_pi);
  const int32_t first_small = first_reaching(bessel_ranges::kTiny, 0, h, n, alpha_pi);
  const int32_t first_large =
      first_reaching(bessel_ranges::kRangeBoundary, first_small, h, n, alpha_pi);
  for (int32_t j = 0; j < first_small; ++j) win[j] = 1.0 / norm;
  for (int32_t j = first_small; j < first_large; ++j)
    win[j] = bessel_ranges::first_range(kaiser_argument(j, n, alpha_pi)) / norm;
  if (first_large > h) return;
  const double g_middle = scaled_second_range(alpha_pi);
  for (int32_t j = first_large; j <= h; ++j) {
    const double x = kaiser_argument(j, n, alpha_pi);
    const DoubleDouble d = taperkit_trig::two_sum(x, -alpha_pi);
    const double e = exp_nonpositive(d.hi);
    win[j] = (scaled_second_range(x) / g_middle) * (e + e * d.lo);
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
  PeriodTable table{win, n, h};
  cosine_table(&table);
  if (shape.kind == taperkit_shapes::Kind::kHanning)
    hanning_half(n, table, win);
  else
    cosine_sum_dispatch(shape, n, table, win);
}

void sample_generic(int32_t win_no, double alpha, int32_t n, double *win) {
  sample_body(win_no, alpha, n, win);
}

#if defined(__x86_64__) || defined(__i386__)
#define SAMPLING_X86_VARIANTS 1
__attribute__((target("avx2"))) void sample_avx2(int32_t win_no, double alpha, int32_t n,
                                                 double *win) {
  sample_body(win_no, alpha, n, win);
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

// Samples j of a cosine sum (or Hanning) for j = first ... first+count-1,
// each as the whole window's sample j (or its mirror n - j) is formed.
void cosine_sum_range(const taperkit_shapes::Shape &shape, int32_t n, int32_t first, int32_t count,
                      double *out) {
  Offsets o;
  make_offsets(n, &o);
  const int32_t h = n / 2;
  constexpr int kMaxTerms = 11;
  EntryCache cache[kMaxTerms];
  for (int32_t t = 0; t < count; ++t) {
    const int64_t j = first + t <= h ? first + t : n - (first + t);
    if (shape.kind == taperkit_shapes::Kind::kHanning) {
      out[t] = (1.0 - folded_entry(j, n, o, &cache[1])) * 0.5;
      continue;
    }
    // As cosine_sum_half forms it: E + O, or E - O at its pair h - j.
    const bool pair = n % 2 == 0 && j > h / 2;
    const int64_t at = pair ? h - j : j;
    double even = shape.c[0], odd = shape.c[1] * folded_entry(at % n, n, o, &cache[1]);
    for (int k = 2; k < shape.n; ++k) {
      const double term = shape.c[k] * folded_entry(k * at % n, n, o, &cache[k]);
      if (k % 2 != 0)
        odd = odd + term;
      else
        even = even + term;
    }
    out[t] = pair ? even - odd : even + odd;
  }
}

// Kaiser sample j (j <= n/2) as kaiser_half forms it.
double kaiser_sample(int32_t j, int32_t n, double alpha_pi, double norm, double g_middle) {
  const double x = kaiser_argument(j, n, alpha_pi);
  if (x < bessel_ranges::kTiny) return 1.0 / norm;
  if (x < bessel_ranges::kRangeBoundary) return bessel_ranges::first_range(x) / norm;
  const DoubleDouble d = taperkit_trig::two_sum(x, -alpha_pi);
  const double e = exp_nonpositive(d.hi);
  return (scaled_second_range(x) / g_middle) * (e + e * d.lo);
}

}  // namespace

const Variant *variants(int *count) {
  static const Variant all[] = {
      {"generic", sample_generic},
#ifdef SAMPLING_X86_VARIANTS
      {"avx2", sample_avx2},
#endif
  };
  *count = static_cast<int>(sizeof all / sizeof all[0]);
  return all;
}

bool runnable(const Variant &v) { return taperkit_dispatch::unit_runs(v.name); }

void sample_first_half(int32_t win_no, double alpha, int32_t n, double *win) {
  static const Variant &chosen = [] () -> const Variant & {
    int n_variants = 0;
    const Variant *all = variants(&n_variants);
    return taperkit_dispatch::widest(all, n_variants);
  }();
chosen.sample_first_half(win_no, alpha, n, win);
}

void sample_range(int32_t win_no, double alpha, int32_t n, int32_t first, int32_t count,
                  double *out) {
  const int32_t h = n / 2;
  if (win_no == TAPERKIT_KAISER_WINDOW) {
    const double alpha_pi = std::fabs(alpha) * kPi;
    if (!(std::fabs(alpha * kPi) <= kMaxUnsplit)) {
      const double plain_alpha_pi = alpha * kPi;
      const double norm = netlibi0(plain_alpha_pi);
      for (int32_t t = 0; t < count; ++t) {
        const int32_t j = first + t <= h ? first + t : n - (first + t);
        out[t] = netlibi0(kaiser_argument(j, n, plain_alpha_pi)) / norm;
      }
      return;
    }
    const double norm = netlibi0(alpha_pi);
    const double g_middle = alpha_pi >= bessel_ranges::kRangeBoundary ? scaled_second_range(alpha_pi) : 1.0;
    for (int32_t t = 0; t < count; ++t) {
      const int32_t j = first + t <= h ? first + t : n - (first + t);
      out[t] = kaiser_sample(j, n, alpha_pi, norm, g_middle);
    }
    return;
  }
  const taperkit_shapes::Shape shape = taperkit_shapes::shape_of(winlist[win_no].winfun);
  switch (shape.kind) {
    case taperkit_shapes::Kind::kRectangular:
      for (int32_t t = 0; t < count; ++t) out[t] = 1.0;
      return;
    case taperkit_shapes::Kind::kWelch:
    case taperkit_shapes::Kind::kBartlett:
    case taperkit_shapes::Kind::kOther:
      for (int32_t t = 0; t < count; ++t) {
        const int32_t j = first + t <= h ? first + t : n - (first + t);
        out[t] = winlist[win_no].winfun(static_cast<double>(j) / static_cast<double>(n));
      }
      return;
    case taperkit_shapes::Kind::kHanning:
    case taperkit_shapes::Kind::kCosineSum:
      cosine_sum_range(shape, n, first, count, out);
      return;
  }
}

void sample_window(int32_t win_no, double alpha, int32_t n, double *win, double *ws,
                   double *ws2) {
  sample_first_half(win_no, alpha, n, win);
  mirror_second_half(win, n);
  double sum = 0.0, sum2 = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    sum += win[j];
    sum2 += win[j] * win[j];
  }
  *ws = sum;
  *ws2 = sum2;
}

void mirror_second_half(double *win, int32_t n) {
  for (int32_t j = n / 2 + 1; j < n; ++j) win[j] = win[n - j];
}

}  // namespace taperkit_sampling
