// exact_trig.cpp: sine and cosine of exact angles (whole fractions of a turn,
// and exact products n*phi) in plain double arithmetic. The angle is reduced
// to a quarter turn with pi/2 carried in three parts, then to a step of
// pi/128 from a table, and the rest goes through short Taylor polynomials;
// the few roundings that matter are kept as exact error terms, so results
// are good to about 2^-62 and have the same bits on every machine.
#include "taperkit_trig.h"

#include <cmath>

namespace taperkit_trig {
namespace {

// pi/2 = kPio2[0] + kPio2[1] + kPio2[2] to about 160 bits; pi/128 in two parts.
const double kPio2[3] = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54,
                         -0x1.f1976b7ed8fbcp-110};
const double kPi128[2] = {0x1.921fb54442d18p-6, 0x1.1a62633145c07p-60};
const double kTwoOverPi = 0x1.45f306dc9c883p-1;
const double k128OverPi = 0x1.45f306dc9c883p+5;
// Steps of pi/128 up to a little beyond pi/4, where reduced angles may land.
constexpr int kSteps = 36;

// ---- double-double arithmetic ----------------------------------------------------
// Written once for one value and for two side by side (Pair: each lane the
// arithmetic of one value, operation for operation, so the same bits).

typedef double Lanes __attribute__((vector_size(16)));
using Pair = UnevaluatedSum<Lanes>;

template <typename T>
UnevaluatedSum<T> normalised(T hi, T lo) {
  const T s = hi + lo;
  return {s, lo - (s - hi)};
}

template <typename T>
UnevaluatedSum<T> mul(const UnevaluatedSum<T> &a, const UnevaluatedSum<T> &b) {
  const T p = a.hi * b.hi;
  const T e = product_error(p, halves(a.hi), halves(b.hi)) + (a.hi * b.lo + a.lo * b.hi);
  return normalised(p, e);
}

template <typename T>
UnevaluatedSum<T> add(const UnevaluatedSum<T> &a, const UnevaluatedSum<T> &b) {
  const UnevaluatedSum<T> s = two_sum(a.hi, b.hi);
  return normalised(s.hi, s.lo + (a.lo + b.lo));
}

// (s, c) of an angle a turned into those of a + d, (sd, cd) those of d:
// cos(a + d) = cos a cos d - sin a sin d;  sin(a + d) = sin a cos d + cos a sin d.
template <typename D>
void turn(const D &sd, const D &cd, D *s, D *c) {
  const D minus_sd = {-sd.hi, -sd.lo};
  const D next_c = add(mul(*c, cd), mul(*s, minus_sd));
  *s = add(mul(*s, cd), mul(*c, sd));
  *c = next_c;
}

DoubleDouble divide(const DoubleDouble &a, double d) {
  const double q = a.hi / d;
  const double p = q * d;
  const double e = product_error(p, halves(q), halves(d));
  return normalised(q, (((a.hi - p) - e) + a.lo) / d);
}

// sin and cos of j*pi/128 by their Taylor series in double-double.
struct Step {
  DoubleDouble c, s;
  Halves c_cut, s_cut;
};

Step step_values(int j) {
  const DoubleDouble a = mul<double>({static_cast<double>(j), 0.0}, {kPi128[0], kPi128[1]});
  const DoubleDouble a2 = mul(a, a);
  DoubleDouble sin_sum = a, sin_term = a, cos_sum = {1.0, 0.0}, cos_term = {1.0, 0.0};
  for (int k = 1; k <= 16; ++k) {
    sin_term = divide(mul(sin_term, a2), -static_cast<double>((2 * k) * (2 * k + 1)));
    cos_term = divide(mul(cos_term, a2), -static_cast<double>((2 * k - 1) * (2 * k)));
    sin_sum = add(sin_sum, sin_term);
    cos_sum = add(cos_sum, cos_term);
  }
  return {cos_sum, sin_sum, halves(cos_sum.hi), halves(sin_sum.hi)};
}

struct StepTable {
  Step step[kSteps];
  StepTable() {
    for (int j = 0; j < kSteps; ++j) step[j] = step_values(j);
  }
};

const StepTable &steps() {
  static const StepTable table;
  return table;
}

// sin and cos of y = y_hi + y_lo plus quadrant quarter turns, |y| <= pi/4 + a little.
void sincos_reduced(double y_hi, double y_lo, int64_t quadrant, DoubleDouble *s,
                    DoubleDouble *c) {
  const bool negative = y_hi < 0;
  if (negative) y_hi = -y_hi, y_lo = -y_lo;
  // Written so that a value that is not a number takes the last step.
  const double nearest_step = y_hi * k128OverPi + 0.5;
  const int j = nearest_step < kSteps - 1 ? static_cast<int>(nearest_step) : kSteps - 1;
  const Step &t = steps().step[j];

  // u = y - j*pi/128, |u| <= pi/256; the first difference is exact.
  const double jd = static_cast<double>(j);
  const double a = jd * kPi128[0];
  const double ea = product_error(a, halves(jd), halves(kPi128[0]));
  const DoubleDouble u = two_sum(y_hi - a, (y_lo - ea) - jd * kPi128[1]);

  // sin u = u + tail;  cos u = 1 - delta.
  const double z = u.hi * u.hi;
  const double sin_tail =
      u.lo + u.hi * z * (-1.0 / 6 + z * (1.0 / 120 + z * (-1.0 / 5040 + z * (1.0 / 362880))));
  const double delta =
      0.5 * z + (u.hi * u.lo + z * z * (-1.0 / 24 + z * (1.0 / 720 + z * (-1.0 / 40320))));

  // sin y = S (1 - delta) + C sin u;  cos y = C (1 - delta) - S sin u.
  const Halves u_cut = halves(u.hi);
  const double p = t.c.hi * u.hi;
  const double ep = product_error(p, t.c_cut, u_cut);
  const DoubleDouble rs = two_sum(t.s.hi, p);
  const double sin_lo = (((rs.lo + ep) + t.s.lo) - t.s.hi * delta) +
                        (t.c.hi * sin_tail + t.c.lo * u.hi);
  const double q = t.s.hi * u.hi;
  const double eq = product_error(q, t.s_cut, u_cut);
  const DoubleDouble rc = two_sum(t.c.hi, -q);
  const double cos_lo = (((rc.lo - eq) + t.c.lo) - t.c.hi * delta) -
                        (t.s.hi * sin_tail + t.s.lo * u.hi);
  DoubleDouble sy = normalised(rs.hi, sin_lo);
  DoubleDouble cy = normalised(rc.hi, cos_lo);
  if (negative) sy.hi = -sy.hi, sy.lo = -sy.lo;

  switch (quadrant & 3) {
    case 0: *s = sy; *c = cy; break;
    case 1: *s = cy; *c = {-sy.hi, -sy.lo}; break;
    case 2: *s = {-sy.hi, -sy.lo}; *c = {-cy.hi, -cy.lo}; break;
    default: *s = {-cy.hi, -cy.lo}; *c = sy; break;
  }
}

}  // namespace

void sincos_turns(int64_t num, int64_t den, DoubleDouble *s, DoubleDouble *c) {
  int64_t r = num % den;
  if (r < 0) r += den;
  // 2*pi*r/den = (quadrant + v/den) * pi/2 with |v| <= den/2, all in whole numbers.
  int64_t quadrant = (4 * r) / den;
  int64_t v = 4 * r - quadrant * den;
  if (2 * v > den) v -= den, ++quadrant;
  const double vd = static_cast<double>(v), dd = static_cast<double>(den);
  const double t_hi = vd / dd;
  const double p = t_hi * dd;
  const double t_lo = ((vd - p) - product_error(p, halves(t_hi), halves(dd))) / dd;
  const double y_hi = kPio2[0] * t_hi;
  const double y_lo = product_error(y_hi, halves(kPio2[0]), halves(t_hi)) +
                      (kPio2[0] * t_lo + kPio2[1] * t_hi);
  const DoubleDouble y = two_sum(y_hi, y_lo);
  sincos_reduced(y.hi, y.lo, quadrant, s, c);
}

void sincos_turns_harmonics(int64_t num, int64_t den, int32_t count, DoubleDouble *s,
                            DoubleDouble *c) {
  sincos_turns(num, den, &s[0], &c[0]);
  for (int32_t k = 1; k < count; ++k) {
    s[k] = s[k - 1];
    c[k] = c[k - 1];
    turn(s[0], c[0], &s[k], &c[k]);
  }
}

void sincos_turns_harmonics4(const int64_t *num, int64_t den, int32_t count, DoubleDouble *s,
                             DoubleDouble *c) {
  DoubleDouble s1[4], c1[4];
  for (int l = 0; l < 4; ++l) sincos_turns(num[l], den, &s1[l], &c1[l]);
  // Lanes 0 and 1 in the first pair, 2 and 3 in the second.
  Pair sd[2], cd[2];
  for (int p = 0; p < 2; ++p) {
    sd[p] = {Lanes{s1[2 * p].hi, s1[2 * p + 1].hi}, Lanes{s1[2 * p].lo, s1[2 * p + 1].lo}};
    cd[p] = {Lanes{c1[2 * p].hi, c1[2 * p + 1].hi}, Lanes{c1[2 * p].lo, c1[2 * p + 1].lo}};
  }
  Pair sk[2] = {sd[0], sd[1]}, ck[2] = {cd[0], cd[1]};
  for (int32_t k = 0; k < count; ++k) {
    for (int p = 0; p < 2; ++p) {
      if (k > 0) turn(sd[p], cd[p], &sk[p], &ck[p]);
      for (int l = 0; l < 2; ++l) {
        s[4 * k + 2 * p + l] = {sk[p].hi[l], sk[p].lo[l]};
        c[4 * k + 2 * p + l] = {ck[p].hi[l], ck[p].lo[l]};
      }
    }
  }
}

void sincos_product_steps(double phi, double first, double step, int32_t count, double *s,
                          double *c) {
  constexpr int32_t kAnchorEvery = 8;
  DoubleDouble sd, cd, sa, ca;
  sincos_product(step, phi, &sd, &cd);
  for (int32_t i = 0; i < count; ++i) {
    if (i % kAnchorEvery == 0)
      sincos_product(first + static_cast<double>(i) * step, phi, &sa, &ca);
    else
      turn(sd, cd, &sa, &ca);
    s[i] = sa.hi;
    c[i] = ca.hi;
  }
}

void sincos_product(double n, double phi, DoubleDouble *s, DoubleDouble *c) {
  const double t = n * phi;
  const double t_err = product_error(t, halves(n), halves(phi));
  const double k = std::nearbyint(t * kTwoOverPi);
  // t - k*pi/2: k*pi/2 exactly in its first two parts, so that the
  // difference loses nothing; t - a1 is exact since the two are close.
  const double a1 = k * kPio2[0];
  const double b1 = product_error(a1, halves(k), halves(kPio2[0]));
  const double a2 = k * kPio2[1];
  const double b2 = product_error(a2, halves(k), halves(kPio2[1]));
  const double rest = (((t_err - b1) - a2) - b2) - k * kPio2[2];
  const DoubleDouble y = two_sum(t - a1, rest);
  const int64_t quadrant = std::fabs(k) < 9.0e15 ? static_cast<int64_t>(std::fmod(k, 4.0)) : 0;
  sincos_reduced(y.hi, y.lo, quadrant < 0 ? quadrant + 4 : quadrant, s, c);
}

}  // namespace taperkit_trig
