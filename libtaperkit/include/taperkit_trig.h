// taperkit_trig.h: sine and cosine of exact angles, to about 2^-62, in plain
// double arithmetic (no math library call, so the same bits on every machine
// and every vector unit). Two kinds of exact angle: a whole fraction of a turn,
// 2*pi*num/den, for window tables, and the exact product n*phi of a whole
// number and a double, for DFT kernels. The results come as an unevaluated
// sum hi + lo, for tables that build on them by angle addition. C++ only; used by the window sampling and by the LPSD kernels.
#ifndef TAPERKIT_TRIG_H
#define TAPERKIT_TRIG_H

#include <stdint.h>

namespace taperkit_trig {

// ---- Records ---------------------------------------------------------------
// Each is written for T a double, and serves vector lanes of doubles alike
// (GCC's vector types), each lane the arithmetic of one value.

// An unevaluated sum hi + lo with |lo| <= ulp(hi)/2 (about 106 bits).
template <typename T>
struct UnevaluatedSum {
  T hi, lo;
};
using DoubleDouble = UnevaluatedSum<double>;

// A value cut into two halves of 26 bits each: hi + lo == value exactly, and
// the product of two such halves is exact.
template <typename T>
struct Split {
  T hi, lo;
};
using Halves = Split<double>;

// ---- Exact arithmetic helpers ------------------------------------------------

template <typename T>
inline Split<T> halves(T a) {
  const T c = 134217729.0 * a;  // 2^27 + 1
  const T hi = c - (c - a);
  return {hi, a - hi};
}

// a*b == p + e exactly, for a and b cut beforehand (p the rounded product).
template <typename T>
inline T product_error(T p, const Split<T> &a, const Split<T> &b) {
  return ((a.hi * b.hi - p) + a.hi * b.lo + a.lo * b.hi) + a.lo * b.lo;
}

// a + b == s + e exactly.
template <typename T>
inline UnevaluatedSum<T> two_sum(T a, T b) {
  const T s = a + b;
  const T bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// ---- Routines ------------------------------------------------------------------

// sin and cos of 2*pi*num/den.
// num : any whole number;  den : at least 1
// s, c : out, the sine and the cosine
void sincos_turns(int64_t num, int64_t den, DoubleDouble *s, DoubleDouble *c);

// sin and cos of the harmonics 2*pi*k*num/den, k = 1 ... count: the first
// as sincos_turns gives it, each next one by an angle addition in
// double-double arithmetic, so that harmonic k is good to about k*2^-62.
// num : any whole number;  den : at least 1;  count : at least 1
// s, c : count values each, out: harmonic k at index k - 1
void sincos_turns_harmonics(int64_t num, int64_t den, int32_t count, DoubleDouble *s,
                            DoubleDouble *c);

// sincos_turns_harmonics of four numerators at once, with its bits: the
// angle additions of the four run side by side.
// num : 4 whole numbers;  den : at least 1;  count : at least 1
// s, c : 4*count values each, out: harmonic k of num[l] at index 4*(k - 1) + l
void sincos_turns_harmonics4(const int64_t *num, int64_t den, int32_t count, DoubleDouble *s,
                             DoubleDouble *c);

// sin and cos of the exact products (first + i*step)*phi, i = 0 ... count-1,
// rounded to doubles: every eighth from sincos_product, the ones between by
// an angle addition of step*phi in double-double arithmetic, so that each is
// good to about 2^-59 before its rounding, at about half the cost.
// first, step : whole numbers with |first + i*step| < 2^53
// s, c : count doubles each, out
void sincos_product_steps(double phi, double first, double step, int32_t count, double *s,
                          double *c);

// sin and cos of the exact product n*phi (not of its rounding to double).
// n   : a whole number, |n| < 2^53
// phi : any finite double; the error stays near 2^-62 while |n*phi| < 2^40
// s, c : out, the sine and the cosine
void sincos_product(double n, double phi, DoubleDouble *s, DoubleDouble *c);

}  // namespace taperkit_trig

#endif  // TAPERKIT_TRIG_H
