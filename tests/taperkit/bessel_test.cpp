// bessel_test.cpp: I0 and its scaled form exp(-|x|) I0(x), against values of
// I0 evaluated in 45-digit arithmetic (stored below) and against the
// long-double power series of I0, accurate to far below a double's last
// place for the arguments where it is used.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "taperkit.h"

namespace {

// Below 15 the rational function is evaluated in x*x rounded to double and
// I0 grows fast enough that this rounding alone is worth several units in the
// last place near 15; the published fit keeps within 10 there. From 15 on it
// keeps within 4.
const double kUlpsBelow15 = 10.0;
const double kUlpsFrom15 = 4.0;

double allowed_ulps(double x) { return std::fabs(x) < 15.0 ? kUlpsBelow15 : kUlpsFrom15; }

// Distance of got from the exact value, in units in the last place of a
// double near the exact value.
double ulps(double got, long double exact) {
  const double rounded = static_cast<double>(exact);
  const long double ulp = std::ldexp(1.0L, std::ilogb(rounded) - 52);
  return static_cast<double>(fabsl(static_cast<long double>(got) - exact) / ulp);
}

// I0(x) = sum over k of ((x/2)^2)^k / (k!)^2: all terms positive, so the
// long-double sum is accurate to a few long-double units.
long double i0_series(double x) {
  const long double q = static_cast<long double>(x) * x / 4.0L;
  long double term = 1.0L, sum = 1.0L;
  for (int k = 1; term > sum * 1e-22L; ++k) {
    term *= q / (static_cast<long double>(k) * k);
    sum += term;
  }
  return sum;
}

double besi0(double x) { return besi0_(&x); }
double besei0(double x) { return besei0_(&x); }

struct I0Value {
  const char *label;
  double x;
  long double i0;   // I0(x)
  long double ei0;  // exp(-x) I0(x)
};
std::ostream &operator<<(std::ostream &os, const I0Value &c) { return os << c.label; }

const I0Value kI0Values[] = {
    {"x_1e_8", 1e-08, 1.000000000000000025L, 9.9999999000000007499999937e-1L},
    {"x_0_25", 0.25, 1.0156861412236079233547345L, 7.9101716213971936388618833e-1L},
    {"x_1", 1.0, 1.2660658777520083355982446L, 4.6575960759364043650190153e-1L},
    {"x_2_5", 2.5, 3.2898391440501230357059082L, 2.7004644161220273956009866e-1L},
    {"x_3_75", 3.75, 9.1189458608445666906709976L, 2.1445705123004871846199393e-1L},
    {"x_7_5", 7.5, 2.6816131151518936488434988e+2L, 1.4831583007739550283838286e-1L},
    {"x_10", 10.0, 2.8157166284662544714698112e+3L, 1.2783333716342860732305029e-1L},
    {"x_12_515", 12.515, 3.1039714773659350553314764e+4L, 1.1395208627864952584746032e-1L},
    {"x_13_2775", 13.2775, 6.45584760396963522752286e+4L, 1.1056261104839760560848311e-1L},
    {"x_14_5", 14.5, 2.0959432396212610375493159e+5L, 1.0570840737779499433075205e-1L},
    {"just_below_15", 14.999999999999998, 3.3964937329791329665475231e+5L,
     1.0389953144882272769328455e-1L},
    {"x_15", 15.0, 3.3964937329791387952170163e+5L, 1.0389953144882272143099359e-1L},
    {"just_above_15", 15.000000000000002, 3.3964937329791446238865095e+5L,
     1.0389953144882271516870263e-1L},
    {"x_20", 20.0, 4.355828255955353327210666e+7L, 8.9780311884826021595944654e-2L},
    {"x_31_5", 31.5, 3.4180834988210754877279804e+12L, 7.1368486648648667592174609e-2L},
    {"x_50", 50.0, 2.9325537838493363266546751e+20L, 5.6561626647454192529939188e-2L},
    {"x_100", 100.0, 1.0737517071310738235197209e+42L, 3.9944379299096682647558705e-2L},
    {"x_150", 150.0, 4.5435974662705790009473367e+63L, 3.2600747883918049485055904e-2L},
    {"x_250", 250.0, 9.4575385598495502015655374e+106L, 2.524396938705475363318791e-2L},
    {"x_400", 400.0, 1.0418584503521463172672996e+172L, 1.9953356281939989871296795e-2L},
    {"x_500", 500.0, 2.5048094765700780965514121e+215L, 1.7845706500153167236536198e-2L},
    {"x_600", 600.0, 6.1463054039368448034852309e+258L, 1.6290146656305981690611023e-2L},
    {"x_650", 650.0, 3.061612392608144697855144e+280L, 1.5650815436407734123723361e-2L},
    {"just_below_698_986", 698.9859999999999, 5.5528542645781471049278474e+301L,
     1.5092234615334331713828235e-2L},
    {"x_698_986", 698.986, 5.552854264578777939634752e+301L, 1.509223461533433048604758e-2L},
    {"just_above_698_986", 698.9860000000001, 5.5528542645794087743416567e+301L,
     1.5092234615334329258266925e-2L},
    {"x_699_5", 699.5, 9.2807689608857803626189389e+301L, 1.508668664417613543705319e-2L},
    {"x_705", 705.0, 2.2620505526554725017774231e+304L, 1.5027701660471415972682133e-2L},
    {"x_710", 710.0, 3.3453345586196559683373256e+306L, 1.4974675005024156598951775e-2L},
    {"x_713", 713.0, 6.7051282636709966729172757e+307L, 1.4943127187904972789065436e-2L},
    {"just_below_713_986", 713.9859999999999, 1.7960617364776461205186962e+308L,
     1.4932801926913218315560302e-2L},
    {"x_713_986", 713.986, 1.7960617364778501660557258e+308L, 1.4932801926913217126280473e-2L},
};

class I0Reference : public testing::TestWithParam<I0Value> {};

TEST_P(I0Reference, Besi0IsWithinItsUlps) {
  const I0Value &v = GetParam();
  EXPECT_LE(ulps(besi0(v.x), v.i0), allowed_ulps(v.x));
}

TEST_P(I0Reference, Netlibi0IsWithinItsUlpsForBothSigns) {
  const I0Value &v = GetParam();
  EXPECT_LE(ulps(netlibi0(v.x), v.i0), allowed_ulps(v.x));
  EXPECT_LE(ulps(netlibi0(-v.x), v.i0), allowed_ulps(v.x));
}

TEST_P(I0Reference, Besei0IsWithinItsUlpsForBothSigns) {
  const I0Value &v = GetParam();
  EXPECT_LE(ulps(besei0(v.x), v.ei0), allowed_ulps(v.x));
  EXPECT_LE(ulps(besei0(-v.x), v.ei0), allowed_ulps(v.x));
}

INSTANTIATE_TEST_SUITE_P(Arguments, I0Reference, testing::ValuesIn(kI0Values),
                         [](const testing::TestParamInfo<I0Value> &info) {
                           return std::string(info.param.label);
                         });

struct ScaledValue {
  const char *label;
  double x;
  long double ei0;
};
std::ostream &operator<<(std::ostream &os, const ScaledValue &c) { return os << c.label; }

class ScaledI0Reference : public testing::TestWithParam<ScaledValue> {};

// The scaled form has no upper limit: it stays accurate where I0 overflows.
TEST_P(ScaledI0Reference, Besei0IsWithin4Ulps) {
  EXPECT_LE(ulps(besei0(GetParam().x), GetParam().ei0), kUlpsFrom15);
}

INSTANTIATE_TEST_SUITE_P(
    LargeArguments, ScaledI0Reference,
    testing::Values(ScaledValue{"just_above_713_986", 713.9860000000001,
                                1.4932801926913215937000645e-2L},
                    ScaledValue{"x_714", 714.0, 1.4932655474843705823604966e-2L},
                    ScaledValue{"x_800", 800.0, 1.4106945005869183979142135e-2L},
                    ScaledValue{"x_1000", 1000.0, 1.2617240455891256585716131e-2L},
                    ScaledValue{"x_1e4", 1e4, 3.989472674604732106361082e-3L},
                    ScaledValue{"x_1e5", 1e5, 1.2615678379767767668976196e-3L},
                    ScaledValue{"x_1e6", 1e6, 3.9894233026924577877734098e-4L},
                    ScaledValue{"x_1e8", 1e8, 3.9894228090011053124679985e-5L},
                    ScaledValue{"x_1e12", 1e12, 3.9894228040148254572499627e-7L}),
    [](const testing::TestParamInfo<ScaledValue> &info) { return std::string(info.param.label); });

TEST(I0, FollowsThePowerSeriesAcrossBothRanges) {
  // Dense over the arguments that Kaiser windows use (up to about 31.5) and
  // beyond, through the boundary at 15.
  for (int i = 0; i <= 4000; ++i) {
    const double x = i * 0.015;
    const long double exact = i0_series(x);
    ASSERT_LE(ulps(netlibi0(x), exact), allowed_ulps(x)) << "x = " << x;
    ASSERT_LE(ulps(besei0(x), exact * expl(-static_cast<long double>(x))), allowed_ulps(x))
        << "x = " << x;
  }
}

TEST(I0, AroundTheRangeBoundaryAt15) {
  double x = 15.0;
  for (int i = 0; i < 20; ++i) x = std::nextafter(x, 0.0);
  for (int i = 0; i < 40; ++i, x = std::nextafter(x, 100.0)) {
    EXPECT_LE(ulps(netlibi0(x), i0_series(x)), allowed_ulps(x)) << "x = " << x;
  }
}

TEST(I0, ArgumentsOfMagnitudeBelow5_55e_17GiveExactlyOne) {
  for (double x : {0.0, -0.0, 5.5e-17, -5.5e-17, std::nextafter(5.55e-17, 0.0), 1e-300,
                   std::numeric_limits<double>::denorm_min()}) {
    EXPECT_EQ(besi0(x), 1.0) << x;
    EXPECT_EQ(besei0(x), 1.0) << x;
    EXPECT_EQ(netlibi0(x), 1.0) << x;
  }
}

TEST(I0, JustAbove5_55e_17IsComputed) {
  // I0 is still 1 there, but the scaled form shows exp(-x) < 1.
  EXPECT_EQ(besi0(1e-16), 1.0);
  EXPECT_LT(besei0(1e-16), 1.0);
  EXPECT_EQ(besei0(1e-16), std::exp(-1e-16));
}

// 15 belongs to the second range. The scaled form there needs no library
// exponential, so its bits are those of the second range's rational function
// in IEEE double arithmetic on any platform; the first range's form gives
// 0x1.a9928e1a4756fp-4 at 15.
TEST(I0, FifteenBelongsToTheSecondRange) { EXPECT_EQ(besei0(15.0), 0x1.a9928e1a47572p-4); }

TEST(I0, IsEven) {
  for (double x = 1e-3; x < 720.0; x = x * 1.37 + 0.01) {
    EXPECT_EQ(netlibi0(-x), netlibi0(x)) << x;
    EXPECT_EQ(besei0(-x), besei0(x)) << x;
  }
}

TEST(I0, AboveTheLargestArgumentGives1_79e308) {
  for (double x : {std::nextafter(713.986, 1000.0), 714.0, 1e4, 1e300,
                   std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(besi0(x), 1.79e308) << x;
    EXPECT_EQ(besi0(-x), 1.79e308) << x;
    EXPECT_EQ(netlibi0(x), 1.79e308) << x;
  }
}

TEST(I0, ScaledValueAt714IsCloseToTheAsymptote) {
  const double asymptote = 1.0 / std::sqrt(2.0 * 3.141592653589793 * 714.0);
  const double v = besei0(714.0);
  EXPECT_GT(v, 0.0);
  // The next term of the asymptotic series is 1/(8x), about 1.75e-4.
  EXPECT_NEAR(v / asymptote, 1.0 + 1.0 / (8 * 714.0), 1e-6);
}

TEST(I0, NotANumberGivesNotANumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(besi0(nan)));
  EXPECT_TRUE(std::isnan(besei0(nan)));
  EXPECT_TRUE(std::isnan(netlibi0(nan)));
  // Also right after a call that left an ordinary value behind.
  EXPECT_EQ(netlibi0(0.0), 1.0);
  EXPECT_TRUE(std::isnan(netlibi0(nan)));
}

TEST(Calci0, ReturnsZeroAndWritesTheSelectedFunction) {
  for (double x :
       {0.0, 1.0, 14.0, 15.0, 700.0, 714.0, 1e6, std::numeric_limits<double>::quiet_NaN()}) {
    for (int jint : {1, 2}) {
      double result = -123.0;
      EXPECT_EQ(calci0_(&x, &result, &jint), 0) << x << " " << jint;
      const double want = jint == 1 ? besi0(x) : besei0(x);
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(result)) << x << " " << jint;
      } else {
        EXPECT_EQ(result, want) << x << " " << jint;
      }
    }
  }
}

}  // namespace
