// shapes_test.cpp: the shape functions of the catalogue windows. The cosine
// sums are checked against a long-double evaluation of coefficients typed in
// here, which also pins the values at z = 0 (sum of the coefficients), 0.25
// and 0.5 (sum of their magnitudes) and the one-sample windows; the noise
// bandwidth of every window sampled at 65536 points is compared with the
// catalogue's figure.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "expected_catalogue.h"
#include "taperkit.h"

namespace {

const long double kTwoPiL = 6.283185307179586476925286766559L;

// What a shape must give at z = 0, where each cosine is 1 and the value is the plain sum of the
// coefficients. The classes separate sums that must cancel to 0 in double arithmetic from those
// that may leave a rounding residue of up to 1e-15.
enum class AtZero { kExactlyZero, kPositive, kNegative, kNegligible, kHamming };

// One row per cosine-sum window. The name is also passed to getWinNum and used as the test's
// suffix, so it must be the library's own name and consist of letters, digits or underscores.
struct CosineWindow {
  const char *name;
  taperkit_shape_fn shape;
  std::vector<long double> c;  // c0, c1, ..., cK of c0 + sum ck cos(2 pi k z)
  AtZero at_zero;
};
// Lets GoogleTest print a failing parameter as its name instead of as raw bytes.
std::ostream &operator<<(std::ostream &os, const CosineWindow &c) { return os << c.name; }

// Forms angle and sum in long double, so that where this type is wider than double the reference
// adds almost no error of its own. Hanning at z = 0.25 gives 0.5 - 0.5 cos(pi/2) = 0.5.
long double cosine_sum_reference(const std::vector<long double> &c, long double z) {
  long double s = 0.0L;
  for (size_t k = 0; k < c.size(); ++k) s += c[k] * cosl(kTwoPiL * k * z);
  return s;
}

// Equals the window at z = 0.5: there cos(2 pi k z) is +1 for even k and -1 for odd k, which
// matches the alternating signs in the table. Hanning gives 0.5 + 0.5 = 1.
long double magnitude_sum(const std::vector<long double> &c) {
  long double s = 0.0L;
  for (long double ck : c) s += fabsl(ck);
  return s;
}

// A few rounding errors in the angle, amplified by the harmonic number, on
// the scale of the window's peak.
double tolerance(const std::vector<long double> &c) {
  // Hanning has 2 terms and peak 1, giving about 3.6e-15; HFT248D has 11 terms and peak 7.03,
  // giving about 1.4e-13.
  return 8.0 * DBL_EPSILON * static_cast<double>(c.size() * magnitude_sum(c));
}

// Signs must alternate starting from a positive c0, or magnitude_sum is no longer the value at the
// middle. Rows with c0 = 1 are not scaled to a peak of 1, so their tolerance grows with their
// peak.
const CosineWindow kCosineWindows[] = {
    {"Hanning", win_Hanning, {0.5L, -0.5L}, AtZero::kExactlyZero},
    {"Hamming", win_Hamming, {0.54L, -0.46L}, AtZero::kHamming},
    {"Nuttall3", win_Nuttall3, {0.375L, -0.5L, 0.125L}, AtZero::kExactlyZero},
    {"Nuttall4", win_Nuttall4, {0.3125L, -0.46875L, 0.1875L, -0.03125L}, AtZero::kExactlyZero},
    {"Nuttall3a", win_Nuttall3a, {0.40897L, -0.5L, 0.09103L}, AtZero::kExactlyZero},
    {"Nuttall3b", win_Nuttall3b, {0.4243801L, -0.4973406L, 0.0782793L}, AtZero::kPositive},
    {"Nuttall4a",
     win_Nuttall4a,
     {0.338946L, -0.481973L, 0.161054L, -0.018027L},
     AtZero::kNegligible},
    {"BH92", win_BH92, {0.35875L, -0.48829L, 0.14128L, -0.01168L}, AtZero::kPositive},
    {"Nuttall4b",
     win_Nuttall4b,
     {0.355768L, -0.487396L, 0.144232L, -0.012604L},
     AtZero::kNegligible},
    {"Nuttall4c",
     win_Nuttall4c,
     {0.3635819L, -0.4891775L, 0.1365995L, -0.0106411L},
     AtZero::kPositive},
    {"SFT3F", win_SFT3F, {0.26526L, -0.5L, 0.23474L}, AtZero::kExactlyZero},
    {"SFT3M", win_SFT3M, {0.28235L, -0.52105L, 0.19659L}, AtZero::kNegative},
    {"FTNI", win_FTNI, {0.2810639L, -0.5208972L, 0.1980399L}, AtZero::kNegative},
    {"SFT4F", win_SFT4F, {0.21706L, -0.42103L, 0.28294L, -0.07897L}, AtZero::kNegligible},
    {"SFT5F", win_SFT5F, {0.1881L, -0.36923L, 0.28702L, -0.13077L, 0.02488L}, AtZero::kNegligible},
    {"SFT4M", win_SFT4M, {0.241906L, -0.460841L, 0.255381L, -0.041872L}, AtZero::kNegative},
    // Given on the angle shifted by pi with positive coefficients; the
    // alternating signs here are the same window.
    {"FTHP", win_FTHP, {1.0L, -1.912510941L, 1.079173272L, -0.1832630879L}, AtZero::kNegative},
    {"HFT70", win_HFT70, {1.0L, -1.90796L, 1.07349L, -0.18199L}, AtZero::kNegative},
    {"FTSRS", win_FTSRS, {1.0L, -1.93L, 1.29L, -0.388L, 0.028L}, AtZero::kNegligible},
    {"SFT5M",
     win_SFT5M,
     {0.209671L, -0.407331L, 0.281225L, -0.092669L, 0.0091036L},
     AtZero::kNegative},
    {"HFT90D",
     win_HFT90D,
     {1.0L, -1.942604L, 1.340318L, -0.440811L, 0.043097L},
     AtZero::kNegligible},
    {"HFT95",
     win_HFT95,
     {1.0L, -1.9383379L, 1.3045202L, -0.402827L, 0.0350665L},
     AtZero::kNegative},
    {"HFT116D",
     win_HFT116D,
     {1.0L, -1.9575375L, 1.4780705L, -0.6367431L, 0.1228389L, -0.0066288L},
     AtZero::kNegligible},
    {"HFT144D",
     win_HFT144D,
     {1.0L, -1.96760033L, 1.57983607L, -0.81123644L, 0.22583558L, -0.02773848L, 0.0009036L},
     AtZero::kNegligible},
    {"HFT169D",
     win_HFT169D,
     {1.0L, -1.97441843L, 1.65409889L, -0.95788187L, 0.3367342L, -0.06364622L, 0.00521942L,
      -0.00010599L},
     AtZero::kNegligible},
    {"HFT196D",
     win_HFT196D,
     {1.0L, -1.97928042L, 1.710288951L, -1.081629853L, 0.448734314L, -0.112376628L, 0.015122992L,
      -0.000871252L, 0.000011896L},
     AtZero::kNegligible},
    {"HFT223D",
     win_HFT223D,
     {1.0L, -1.98298997309L, 1.75556083063L, -1.19037717712L, 0.56155440797L, -0.17296769663L,
      0.03233247087L, -0.00324954578L, 0.0001380104L, -0.00000132725L},
     AtZero::kNegligible},
    {"HFT248D",
     win_HFT248D,
     {1.0L, -1.985844164102L, 1.791176438506L, -1.282075284005L, 0.667777530266L, -0.240160796576L,
      0.056656381764L, -0.008134974479L, 0.00062454465L, -0.000019808998L, 0.000000132974L},
     AtZero::kNegligible},
};

class CosineSumShape : public testing::TestWithParam<CosineWindow> {};

TEST_P(CosineSumShape, AgreesWithTheLongDoubleCosineSum) {
  const CosineWindow &w = GetParam();
  const double tol = tolerance(w.c);
  for (double z : {0.0, 0.25, 0.5, 0.0625, 0.1, 0.3, 0.37, 0.6, 0.75, 0.9, 0.999}) {
    EXPECT_NEAR(w.shape(z), static_cast<double>(cosine_sum_reference(w.c, z)), tol) << "z = " << z;
  }
}

// The step 1/64 is exact in binary, so the loop lands on z = 0.5 itself; the bound needs the
// tolerance because that sample is the peak.
TEST_P(CosineSumShape, PeaksAtTheMiddleWithTheSumOfTheMagnitudes) {
  const CosineWindow &w = GetParam();
  const double peak = static_cast<double>(magnitude_sum(w.c));
  EXPECT_NEAR(w.shape(0.5), peak, tolerance(w.c));
  for (double z = 0.0; z < 1.0; z += 1.0 / 64) EXPECT_LE(w.shape(z), peak + tolerance(w.c));
}

// The comparison with the sum allows the general tolerance; the zero, negligible and Hamming
// classes then demand more. SFT5M shows why the sign is recorded: its coefficients sum to only
// -4e-7, yet the value must be negative.
TEST_P(CosineSumShape, AtZeroGivesTheSumOfTheCoefficientsWithItsSign) {
  const CosineWindow &w = GetParam();
  const double v = w.shape(0.0);
  long double sum = 0.0L;
  for (long double ck : w.c) sum += ck;
  EXPECT_NEAR(v, static_cast<double>(sum), tolerance(w.c));
  switch (w.at_zero) {
    case AtZero::kExactlyZero:
      EXPECT_EQ(v, 0.0);
      break;
    case AtZero::kPositive:
      EXPECT_GT(v, 0.0);
      break;
    case AtZero::kNegative:
      EXPECT_LT(v, 0.0);
      break;
    case AtZero::kNegligible:
      EXPECT_LE(std::fabs(v), 1e-15);
      break;
    case AtZero::kHamming:
      // Doubles near 0.08 are about 1.4e-17 apart, so this admits the nearest double and its
      // direct neighbour only.
      EXPECT_NEAR(v, 0.08, 2e-17);
      break;
  }
}

// A one-sample window is its value at z = 0, the sum of the library's
// double coefficients; flat tops nearly cancel there, and a sample of 0
// where that sum is a few 1e-17 would make a one-sample segment's spectrum
// 0/0. The reference sums the doubles in long double, keeping each
// addition's error.
TEST_P(CosineSumShape, ASingleSampleIsTheExactSumOfTheCoefficients) {
  const CosineWindow &w = GetParam();
  long double sum = 0.0L, error = 0.0L;
  for (long double ck : w.c) {
    // Rounded to double first, because the sum wanted is that of the library's doubles. The SFT4F
    // decimals cancel completely (0.21706 + 0.28294 against 0.42103 + 0.07897), but their rounded
    // values need not.
    const long double term = static_cast<double>(ck);
    const long double s = sum + term, back = s - sum;
    // Here back is the part of term that reached s, and s - back the part that came from sum; what
    // each lost in rounding is collected in error and added once at the end.
    error += (sum - (s - back)) + (term - back);
    sum = s;
  }
  const double exact = static_cast<double>(sum + error);
  taperkit one{};
  one.nfft = 1;
  ASSERT_EQ(makewin(&one, 0, getWinNum(w.name)), 0);
  // The margin is relative, so a residue of a few 1e-17 must still be right to about one unit in
  // the last place. When the exact sum is 0 only the 1e-300 remains.
  EXPECT_NEAR(one.win[0], exact, std::fabs(exact) * DBL_EPSILON + 1e-300);
  EXPECT_EQ(one.win[0] == 0.0, exact == 0.0);
  // The bandwidth divides by the square of the sample sum, so a single sample of 0 makes it 0/0,
  // while a tiny nonzero sample still gives a finite figure.
  EXPECT_EQ(std::isfinite(one.nenbw), exact != 0.0);
  std::free(one.win);
}

// Both j/128 and its mirror 1 - j/128 are exact doubles, so a difference can only come from the
// shape function. Starting at j = 1 keeps the mirror point below 1.
TEST_P(CosineSumShape, IsSymmetricAboutTheMiddle) {
  const CosineWindow &w = GetParam();
  for (int j = 1; j < 128; ++j) {
    const double z = j / 128.0;
    EXPECT_NEAR(w.shape(z), w.shape(1.0 - z), tolerance(w.c)) << "z = " << z;
  }
}

// The cosine of an infinity is NaN, which then carries through the sum.
TEST_P(CosineSumShape, NonFiniteArgumentGivesNonFiniteValue) {
  const CosineWindow &w = GetParam();
  EXPECT_FALSE(std::isfinite(w.shape(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_FALSE(std::isfinite(w.shape(std::numeric_limits<double>::infinity())));
  EXPECT_FALSE(std::isfinite(w.shape(-std::numeric_limits<double>::infinity())));
}

INSTANTIATE_TEST_SUITE_P(Windows, CosineSumShape, testing::ValuesIn(kCosineWindows),
                         [](const testing::TestParamInfo<CosineWindow> &info) {
                           return std::string(info.param.name);
                         });

// Peaks typed in separately from the table. For HFT70, 1 + 1.90796 + 1.07349 + 0.18199 = 4.16344.
TEST(Shape, PeaksOfTheUnscaledFlatTops) {
  EXPECT_NEAR(win_HFT70(0.5), 4.16344, 1e-5);
  EXPECT_NEAR(win_HFT248D(0.5), 7.03247, 1e-5);
  EXPECT_NEAR(win_FTHP(0.5), 4.174947, 1e-6);
}

// The constant must not depend on its argument, so even NaN and the infinities give 1, unlike the
// other shapes.
TEST(Shape, RectangularIsExactlyOneEverywhere) {
  for (double z :
       {0.0, 0.25, 0.5, 0.999, -3.0, 1.0, 1e300, -1e300, std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(win_Rectangular(z), 1.0) << "z = " << z;
}

// The parabola is 1 - (2z - 1)^2; at z = 0.25 that is 1 - 0.25 = 0.75. The quarter points are
// compared exactly, the finer grid within rounding.
TEST(Shape, WelchIsAParabola) {
  EXPECT_EQ(win_Welch(0.0), 0.0);
  EXPECT_EQ(win_Welch(0.25), 0.75);
  EXPECT_EQ(win_Welch(0.5), 1.0);
  EXPECT_EQ(win_Welch(0.75), 0.75);
  for (int j = 0; j < 128; ++j) {
    const double z = j / 128.0;
    const double t = 2.0 * z - 1.0;
    EXPECT_NEAR(win_Welch(z), 1.0 - t * t, 2 * DBL_EPSILON) << "z = " << z;
    EXPECT_NEAR(win_Welch(z), win_Welch(1.0 - z), 2 * DBL_EPSILON) << "z = " << z;
  }
}

// The triangle is 1 - |2z - 1|, so z = 0.125 gives 1 - 0.75 = 0.25. Multiples of 1/128 make each
// step exact, which allows equality instead of a tolerance.
TEST(Shape, BartlettIsATriangle) {
  EXPECT_EQ(win_Bartlett(0.0), 0.0);
  EXPECT_EQ(win_Bartlett(0.25), 0.5);
  EXPECT_EQ(win_Bartlett(0.5), 1.0);
  EXPECT_EQ(win_Bartlett(0.75), 0.5);
  EXPECT_EQ(win_Bartlett(0.125), 0.25);
  EXPECT_EQ(win_Bartlett(0.875), 0.25);
  for (int j = 1; j < 128; ++j) {
    const double z = j / 128.0;
    EXPECT_EQ(win_Bartlett(z), win_Bartlett(1.0 - z)) << "z = " << z;
  }
}

TEST(Shape, ElementaryShapesAreNonFiniteForNonFiniteArguments) {
  for (taperkit_shape_fn shape : {win_Welch, win_Bartlett}) {
    EXPECT_FALSE(std::isfinite(shape(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_FALSE(std::isfinite(shape(std::numeric_limits<double>::infinity())));
    EXPECT_FALSE(std::isfinite(shape(-std::numeric_limits<double>::infinity())));
  }
}

// The noise bandwidth depends on every coefficient (c0^2 + sum ck^2 / 2
// over c0^2 for a cosine sum), so it catches a wrong coefficient of any
// window whose catalogue figure it must reproduce.
class CatalogueNoiseBandwidth : public testing::TestWithParam<int> {};

TEST_P(CatalogueNoiseBandwidth, SampledAt65536PointsMatchesTheCatalogue) {
  // The same number selects the library's window and the catalogue row, so both must keep the same
  // order.
  const int i = GetParam();
  taperkit w{};
  w.nfft = 65536;
  ASSERT_EQ(makewin(&w, 0, i), 0);
  const double want = taperkit_test::kCatalogue[i].nenbw;
  // A relative margin, wide enough for a catalogue figure given to a few decimals. Hanning's
  // formula gives (0.25 + 0.125) / 0.25 = 1.5.
  EXPECT_NEAR(w.nenbw, want, 1e-4 * want);
  std::free(w.win);
}

// Range excludes its end, so this runs windows 0 to 30; a window numbered 31 would need the bound
// raised.
INSTANTIATE_TEST_SUITE_P(AllWindows, CatalogueNoiseBandwidth, testing::Range(0, 31),
                         [](const testing::TestParamInfo<int> &info) {
                           return std::string(taperkit_test::kCatalogue[info.param].name);
                         });

}  // namespace
