// windows.cpp: the shape functions of the window catalogue. Each gives the
// window's value at the normalised position z = j/nfft; 28 of them are sums
// of cosines of the harmonics of one angle, evaluated by one shared rule.
#include "taperkit.h"

#include <cmath>

#include "window_shapes.h"

namespace {

// Each window exists here in two forms: a function that turns one position into one sample, and a
// description holding the kind of formula and its coefficients. For the cosine sums other than
// FTHP, both forms read the same table, so a change to a coefficient reaches both at once.
// shape_of links them, taking a function's address and returning the matching description. The
// tables and functions hold no changing state, so calls need no order.
const double kTwoPi = 6.283185307179586;
const double kPi = 3.141592653589793;

// s = c0 + c1 cos(theta) + c2 cos(2 theta) + ...: the terms are added in
// rising harmonic order and each harmonic's argument is k*theta rounded once,
// so every caller gets the same bits for the same coefficients.
template <int N>
double cosine_sum(const double (&c)[N], double z) {
  // N is taken from the table's length and must be at least 2, because c[1] is read
  // unconditionally. With kHamming the loop below does not run: z = 0 gives 0.54 - 0.46 = 0.08,
  // and z = 0.5 gives 0.54 + 0.46 = 1.
  const double theta = kTwoPi * z;
  double s = c[0] + c[1] * std::cos(theta);
  // Regrouping this sum, or getting cosines from a recurrence, would change the last bits of the
  // samples.
  for (int k = 2; k < N; ++k) s = s + c[k] * std::cos(static_cast<double>(k) * theta);
  return s;
}

// Signs alternate in each of these tables. At z = 0.5 the k-th cosine is (-1)^k, so all terms turn
// positive and the centre value is the sum of the magnitudes, for kNuttall3 0.375 + 0.5 + 0.125 =
// 1.
const double kHamming[] = {0.54, -0.46};
const double kNuttall3[] = {0.375, -0.5, 0.125};
const double kNuttall4[] = {0.3125, -0.46875, 0.1875, -0.03125};
const double kNuttall3a[] = {0.40897, -0.5, 0.09103};
const double kNuttall3b[] = {0.4243801, -0.4973406, 0.0782793};
const double kNuttall4a[] = {0.338946, -0.481973, 0.161054, -0.018027};
const double kBH92[] = {0.35875, -0.48829, 0.14128, -0.01168};
const double kNuttall4b[] = {0.355768, -0.487396, 0.144232, -0.012604};
const double kNuttall4c[] = {0.3635819, -0.4891775, 0.1365995, -0.0106411};
const double kSFT3F[] = {0.26526, -0.5, 0.23474};
const double kSFT3M[] = {0.28235, -0.52105, 0.19659};
const double kFTNI[] = {0.2810639, -0.5208972, 0.1980399};
const double kSFT4F[] = {0.21706, -0.42103, 0.28294, -0.07897};
const double kSFT5F[] = {0.1881, -0.36923, 0.28702, -0.13077, 0.02488};
const double kSFT4M[] = {0.241906, -0.460841, 0.255381, -0.041872};
// Tables that start with 1 are scaled by their constant term rather than to a centre value of
// about 1: this one reaches 1 + 1.90796 + 1.07349 + 0.18199 = 4.16344 at z = 0.5. The scale
// cancels in makewin's nenbw, but not in ws and ws2.
const double kHFT70[] = {1, -1.90796, 1.07349, -0.18199};
const double kFTSRS[] = {1, -1.93, 1.29, -0.388, 0.028};
const double kSFT5M[] = {0.209671, -0.407331, 0.281225, -0.092669, 0.0091036};
const double kHFT90D[] = {1, -1.942604, 1.340318, -0.440811, 0.043097};
const double kHFT95[] = {1, -1.9383379, 1.3045202, -0.402827, 0.0350665};
const double kHFT116D[] = {1, -1.9575375, 1.4780705, -0.6367431, 0.1228389, -0.0066288};
const double kHFT144D[] = {1,           -1.96760033, 1.57983607, -0.81123644,
                           0.22583558,  -0.02773848, 0.0009036};
const double kHFT169D[] = {1,          -1.97441843, 1.65409889,  -0.95788187,
                           0.3367342,  -0.06364622, 0.00521942, -0.00010599};
const double kHFT196D[] = {1,           -1.97928042,  1.710288951,
                           -1.081629853, 0.448734314, -0.112376628,
                           0.015122992, -0.000871252, 0.000011896};
const double kHFT223D[] = {1,              -1.98298997309, 1.75556083063,
                           -1.19037717712, 0.56155440797,  -0.17296769663,
                           0.03233247087,  -0.00324954578, 0.0001380104,
                           -0.00000132725};
// Eleven coefficients, so harmonics up to 10. The list's length alone sets the number of terms, so
// a dropped entry still compiles and shifts the later ones to the wrong harmonic.
const double kHFT248D[] = {1,               -1.985844164102, 1.791176438506,
                           -1.282075284005, 0.667777530266,  -0.240160796576,
                           0.056656381764,  -0.008134974479, 0.00062454465,
                           -0.000019808998, 0.000000132974};
// FTHP in the unshifted form: cos(k (theta - pi)) = (-1)^k cos(k theta).
const double kFTHPUnshifted[] = {1, -1.912510941, 1.079173272, -0.1832630879};

}  // namespace

extern "C" {

double win_Rectangular(double) { return 1.0; }

// Maps z from 0..1 to t from -1..1 and takes a parabola: z = 0 gives 0, z = 0.25 gives 1 - 0.25 =
// 0.75, z = 0.5 gives 1.
double win_Welch(double z) {
  const double t = (z + z) - 1.0;
  return 1.0 - t * t;
}

double win_Bartlett(double z) {
  const double t = z + z;
  // The rising side is t itself and the falling side 2 - t: z = 0.25 and z = 0.75 both give 0.5.
  // At the middle t is 1 and either branch would give 1.
  return t > 1.0 ? 2.0 - t : t;
}

// Subtracts before halving, a different order of rounding from cosine_sum, which is why this shape
// has its own Kind instead of a coefficient table. At z = 0 the result is exactly 0.
double win_Hanning(double z) { return (1.0 - std::cos(kTwoPi * z)) * 0.5; }

double win_Hamming(double z) { return cosine_sum(kHamming, z); }
double win_Nuttall3(double z) { return cosine_sum(kNuttall3, z); }
double win_Nuttall4(double z) { return cosine_sum(kNuttall4, z); }
double win_Nuttall3a(double z) { return cosine_sum(kNuttall3a, z); }
double win_Nuttall3b(double z) { return cosine_sum(kNuttall3b, z); }
double win_Nuttall4a(double z) { return cosine_sum(kNuttall4a, z); }
double win_BH92(double z) { return cosine_sum(kBH92, z); }
double win_Nuttall4b(double z) { return cosine_sum(kNuttall4b, z); }
double win_Nuttall4c(double z) { return cosine_sum(kNuttall4c, z); }
double win_SFT3F(double z) { return cosine_sum(kSFT3F, z); }
double win_SFT3M(double z) { return cosine_sum(kSFT3M, z); }
double win_FTNI(double z) { return cosine_sum(kFTNI, z); }
double win_SFT4F(double z) { return cosine_sum(kSFT4F, z); }
double win_SFT5F(double z) { return cosine_sum(kSFT5F, z); }
double win_SFT4M(double z) { return cosine_sum(kSFT4M, z); }

// FTHP is given with positive coefficients on an angle shifted by pi, which
// rounds differently from the cosine-sum rule; it is kept in that form.
double win_FTHP(double z) {
  // The shift puts phi = 0 at the window's centre, where all cosines are 1 and the sum is about
  // 4.17495. At z = 0 phi is -pi, the odd terms turn negative and the result is about -0.0166, so
  // samples can lie below zero.
  const double phi = ((z + z) - 1.0) * kPi;
  double s = 1.0 + 1.912510941 * std::cos(phi);
  s = s + 1.079173272 * std::cos(phi + phi);
  s = s + 0.1832630879 * std::cos(3.0 * phi);
  return s;
}

double win_HFT70(double z) { return cosine_sum(kHFT70, z); }
double win_FTSRS(double z) { return cosine_sum(kFTSRS, z); }
double win_SFT5M(double z) { return cosine_sum(kSFT5M, z); }
double win_HFT90D(double z) { return cosine_sum(kHFT90D, z); }
double win_HFT95(double z) { return cosine_sum(kHFT95, z); }
double win_HFT116D(double z) { return cosine_sum(kHFT116D, z); }
double win_HFT144D(double z) { return cosine_sum(kHFT144D, z); }
double win_HFT169D(double z) { return cosine_sum(kHFT169D, z); }
double win_HFT196D(double z) { return cosine_sum(kHFT196D, z); }
double win_HFT223D(double z) { return cosine_sum(kHFT223D, z); }
double win_HFT248D(double z) { return cosine_sum(kHFT248D, z); }

}  // extern "C"

namespace taperkit_shapes {
namespace {

template <int N>
Shape cosine_sum_shape(const double (&c)[N]) {
  // The Shape points into the table and does not copy it. That stays valid because the tables live
  // as long as the program, and n cannot disagree with the table since N is deduced from it.
  return {Kind::kCosineSum, c, N};
}

}  // namespace

// Searches by function address, not by catalogue position, so reordering winlist does no harm. The
// result is a small copy that the caller need not release.
Shape shape_of(taperkit_shape_fn winfun) {
  struct Entry {
    taperkit_shape_fn fn;
    Shape shape;
  };
  // Built once and then only read. Each function must stand beside its own table, as a wrong
  // pairing would compile and make the two forms give different windows. FTHP is paired with its
  // unshifted coefficients, so its two forms agree mathematically but may differ in the last bits.
  static const Entry entries[] = {
      {win_Rectangular, {Kind::kRectangular, nullptr, 0}},
      {win_Welch, {Kind::kWelch, nullptr, 0}},
      {win_Bartlett, {Kind::kBartlett, nullptr, 0}},
      {win_Hanning, {Kind::kHanning, nullptr, 0}},
      {win_Hamming, cosine_sum_shape(kHamming)},
      {win_Nuttall3, cosine_sum_shape(kNuttall3)},
      {win_Nuttall4, cosine_sum_shape(kNuttall4)},
      {win_Nuttall3a, cosine_sum_shape(kNuttall3a)},
      {win_Nuttall3b, cosine_sum_shape(kNuttall3b)},
      {win_Nuttall4a, cosine_sum_shape(kNuttall4a)},
      {win_BH92, cosine_sum_shape(kBH92)},
      {win_Nuttall4b, cosine_sum_shape(kNuttall4b)},
      {win_Nuttall4c, cosine_sum_shape(kNuttall4c)},
      {win_SFT3F, cosine_sum_shape(kSFT3F)},
      {win_SFT3M, cosine_sum_shape(kSFT3M)},
      {win_FTNI, cosine_sum_shape(kFTNI)},
      {win_SFT4F, cosine_sum_shape(kSFT4F)},
      {win_SFT5F, cosine_sum_shape(kSFT5F)},
      {win_SFT4M, cosine_sum_shape(kSFT4M)},
      {win_FTHP, cosine_sum_shape(kFTHPUnshifted)},
      {win_HFT70, cosine_sum_shape(kHFT70)},
      {win_FTSRS, cosine_sum_shape(kFTSRS)},
      {win_SFT5M, cosine_sum_shape(kSFT5M)},
      {win_HFT90D, cosine_sum_shape(kHFT90D)},
      {win_HFT95, cosine_sum_shape(kHFT95)},
      {win_HFT116D, cosine_sum_shape(kHFT116D)},
      {win_HFT144D, cosine_sum_shape(kHFT144D)},
      {win_HFT169D, cosine_sum_shape(kHFT169D)},
      {win_HFT196D, cosine_sum_shape(kHFT196D)},
      {win_HFT223D, cosine_sum_shape(kHFT223D)},
      {win_HFT248D, cosine_sum_shape(kHFT248D)},
  };
  for (const Entry &e : entries)
    if (e.fn == winfun) return e.shape;
  // Reached for a function without an entry, and for a null pointer too. Here c is null and n is
  // 0, so callers must check kind before reading the coefficients.
  return {Kind::kOther, nullptr, 0};
}

}  // namespace taperkit_shapes
