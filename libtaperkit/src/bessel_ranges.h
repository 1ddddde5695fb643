// bessel_ranges.h: the two rational approximations of I0 (SPECFUN's CALCI0),
// shared by the Bessel routines and the Kaiser window sampling (which takes
// the first range as written here, so that both compute the same bits
// there, and evaluates the second with fused multiply-adds): below 15,
// I0(x) = P(x^2) / Q(x^2 - 225); from 15
// on, I0(x) = (R(x) - pp1) e^x / sqrt(x) with R a rational function of
// 1/x - 1/15.
#ifndef TAPERKIT_BESSEL_RANGES_H
#define TAPERKIT_BESSEL_RANGES_H

namespace bessel_ranges {

constexpr double kTiny = 5.55e-17;  // below this I0 is 1 to double precision
constexpr double kRangeBoundary = 15.0;
constexpr double kShift = 225.0;    // 15 squared: shift of the first denominator
constexpr double kRecip15 = 6.6666666666666666666e-2;

// First range: numerator in x^2 (highest power first), monic denominator in
// x^2 - 225.
constexpr double kP[15] = {
    -5.2487866627945699800e-18, -1.5982226675653184646e-14,
    -2.6843448573468483278e-11, -3.0517226450451067446e-08,
    -2.5172644670688975051e-05, -1.5453977791786851041e-02,
    -7.0935347449210549190e+00, -2.4125195876041896775e+03,
    -5.9545626019847898221e+05, -1.0313066708737980747e+08,
    -1.1912746104985237192e+10, -8.4925101247114157499e+11,
    -3.2940087627407749166e+13, -5.5050369673018427753e+14,
    -2.2335582639474375249e+15};
constexpr double kQ[5] = {-3.7277560179962773046e+03, 6.5158506418655165707e+06,
                          -6.5626560740833869295e+09, 3.7604188704092954661e+12,
                          -9.7087946179594019126e+14};

// Second range: numerator and monic denominator in 1/x - 1/15.
constexpr double kPP[8] = {-3.9843750000000000000e-01, 2.9205384596336793945e+00,
                           -2.4708469169133954315e+00, 4.7914889422856814203e-01,
                           -3.7384991926068969150e-03, -2.6801520353328635310e-03,
                           9.9168777670983678974e-05,  -2.1877128189032726730e-06};
constexpr double kQQ[7] = {-3.1446690275135491500e+01, 8.5539563258012929600e+01,
                           -6.0228002066743340583e+01, 1.3982595353892851542e+01,
                           -1.1151759188741312645e+00, 3.2547697594819615062e-02,
                           -5.5194330231005480228e-04};

// I0(x) for kTiny <= x < 15.
inline double first_range(double x) {
  double xx = x * x;
  double sump = kP[0];
#pragma GCC unroll 14
  for (int i = 1; i < 15; ++i) sump = sump * xx + kP[i];
  xx = xx - kShift;
  const double sumq = ((((xx + kQ[0]) * xx + kQ[1]) * xx + kQ[2]) * xx + kQ[3]) * xx + kQ[4];
  return sump / sumq;
}

// R(x) for x >= 15.
inline double second_range(double x) {
  const double xx = 1.0 / x - kRecip15;
  const double sump =
      ((((((kPP[0] * xx + kPP[1]) * xx + kPP[2]) * xx + kPP[3]) * xx + kPP[4]) * xx + kPP[5]) *
           xx + kPP[6]) * xx + kPP[7];
  const double sumq =
      ((((((xx + kQQ[0]) * xx + kQQ[1]) * xx + kQQ[2]) * xx + kQQ[3]) * xx + kQQ[4]) * xx +
       kQQ[5]) * xx + kQQ[6];
  return sump / sumq;
}

}  // namespace bessel_ranges

#endif  // TAPERKIT_BESSEL_RANGES_H
