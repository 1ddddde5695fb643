// kaiser_fit_test.cpp: the fitted cubics that turn a side-lobe level into the
// Kaiser parameter alpha and alpha into the window's figures of merit. The
// references were evaluated from the decimal coefficients in 40-digit
// arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "taperkit.h"

namespace {

// Tests the Kaiser fits in three ways: against precise references, against rounded figures, and
// for steady growth over the levels from 25 to 250. kaiser_alpha turns a level into alpha, and the
// other four functions take that alpha. The precise tests feed each step its own input, so an
// error in alpha cannot hide one in the figures, while the rounded and growth tests run the two
// steps in sequence.
void expect_close(double got, long double want, const char *what) {
  // The tolerance is relative: for a want of 79.57 it is about 8e-13. The difference is taken in
  // long double so that the reference is not first rounded to double. A want of zero would demand
  // an exact match.
  EXPECT_LE(std::fabs(static_cast<long double>(got) - want), 1e-14L * std::fabs(want))
      << what << ": got " << got << ", want " << static_cast<double>(want);
}

TEST(KaiserFit, AlphaAt100IsTheSumOfTheCoefficients) {
  // The cubic runs in psll / 100, which is 1 here, so each power drops out. The brackets add from
  // the highest coefficient down; another order could round differently and break the exact
  // comparison. At 25 the same cubic in 0.25 gives 1.06709469375, as listed below.
  EXPECT_EQ(kaiser_alpha(100.0), ((0.0889732 + -0.493285) + 4.71469) + -0.0821377);
  // Neighbouring doubles near 4.2 lie about 8.9e-16 apart, so this allows one step and not two.
  EXPECT_NEAR(kaiser_alpha(100.0), 4.2282405, 1e-15);
}

struct AlphaCase {
  const char *label;
  double psll;
  long double alpha;
};
std::ostream &operator<<(std::ostream &os, const AlphaCase &c) { return os << c.label; }

class KaiserAlpha : public testing::TestWithParam<AlphaCase> {};

TEST_P(KaiserAlpha, AgreesWithTheExactCubic) {
  expect_close(kaiser_alpha(GetParam().psll), GetParam().alpha, "alpha");
}

// Labels write 62.5 as 62_5 because a dot is not allowed in a GoogleTest name.
INSTANTIATE_TEST_SUITE_P(Levels, KaiserAlpha,
                         testing::Values(AlphaCase{"psll_25", 25.0, 1.06709469375L},
                                         AlphaCase{"psll_62_5", 62.5, 2.69357606953125L},
                                         AlphaCase{"psll_100", 100.0, 4.2282405L},
                                         AlphaCase{"psll_137_5", 137.5, 5.69923966171875L},
                                         AlphaCase{"psll_250", 250.0, 10.0117623L}),
                         [](const testing::TestParamInfo<AlphaCase> &info) {
                           return std::string(info.param.label);
                         });

struct FitCase {
  const char *label;
  double alpha;
  long double rov, nenbw, w3db, flatness;
};
std::ostream &operator<<(std::ostream &os, const FitCase &c) { return os << c.label; }

class KaiserFigures : public testing::TestWithParam<FitCase> {};

// Alpha comes straight from the table here, without kaiser_alpha.
TEST_P(KaiserFigures, AgreeWithTheExactFits) {
  const FitCase &c = GetParam();
  expect_close(kaiser_rov(c.alpha), c.rov, "rov");
  expect_close(kaiser_nenbw(c.alpha), c.nenbw, "nenbw");
  expect_close(kaiser_w3db(c.alpha), c.w3db, "w3db");
  expect_close(kaiser_flatness(c.alpha), c.flatness, "flatness");
}

INSTANTIATE_TEST_SUITE_P(
    Alphas, KaiserFigures,
    testing::Values(FitCase{"alpha_1", 1.0, 30.30438222905598596L, 1.154515511L, 1.11205792L,
                            -2.4407037789848614591L},
                    FitCase{"alpha_2_5", 2.5, 58.013106733569282179L, 1.647537921875L, 1.566278125L,
                            -1.2031419676503323539L},
                    FitCase{"alpha_4_25", 4.25, 68.301048260381508775L, 2.114528522546875L,
                            1.998557161875L, -0.7454329513913169236L},
                    FitCase{"alpha_7_5", 7.5, 75.666342978333159703L, 2.774281140625L, 2.613226875L,
                            -0.43482532023984611369L},
                    FitCase{"alpha_10", 10.0, 79.573369393145231301L, 3.20195L, 3.012355L,
                            -0.33306100045529438762L}),
    [](const testing::TestParamInfo<FitCase> &info) { return std::string(info.param.label); });

// The rounded figures a user of the Kaiser window sees at both ends of the
// accepted levels and in the middle.
struct RoundedFigures {
  // Each tolerance is half a unit of the last digit shown: 0.005 for an alpha of 4.23, but 0.05
  // for 10.0.
  const char *label;
  double psll, alpha, alpha_tol, rov, rov_tol, nenbw, w3db, flatness;
};
std::ostream &operator<<(std::ostream &os, const RoundedFigures &c) { return os << c.label; }

class KaiserRoundedFigures : public testing::TestWithParam<RoundedFigures> {};

TEST_P(KaiserRoundedFigures, MatchToTheDigitsShown) {
  const RoundedFigures &c = GetParam();
  // The unrounded alpha goes on to the figures; at level 100 that is 4.2282405, not the 4.23 of
  // the table.
  const double alpha = kaiser_alpha(c.psll);
  EXPECT_NEAR(alpha, c.alpha, c.alpha_tol);
  EXPECT_NEAR(kaiser_rov(alpha), c.rov, c.rov_tol);
  EXPECT_NEAR(kaiser_nenbw(alpha), c.nenbw, 0.005);
  EXPECT_NEAR(kaiser_w3db(alpha), c.w3db, 0.005);
  EXPECT_NEAR(kaiser_flatness(alpha), c.flatness, 0.005);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, KaiserRoundedFigures,
    testing::Values(RoundedFigures{"psll_25", 25.0, 1.07, 0.005, 32.6, 0.05, 1.18, 1.13, -2.34},
                    RoundedFigures{"psll_100", 100.0, 4.23, 0.005, 68.2, 0.05, 2.11, 1.99, -0.75},
                    RoundedFigures{"psll_250", 250.0, 10.0, 0.05, 79.6, 0.05, 3.20, 3.01, -0.33}),
    [](const testing::TestParamInfo<RoundedFigures> &info) {
      return std::string(info.param.label);
    });

TEST(KaiserFit, EveryFigureGrowsWithTheLevelOver25To250) {
  double previous_alpha = kaiser_alpha(25.0);
  // 0.25 is exact in binary, so the 900 steps gather no rounding error and the last one lands on
  // 250.0.
  for (double psll = 25.25; psll <= 250.0; psll += 0.25) {
    const double alpha = kaiser_alpha(psll);
    const double before = previous_alpha;
    // Fatal, because the comparisons below mean nothing unless alpha itself has risen.
    ASSERT_GT(alpha, before) << psll;
    EXPECT_GT(kaiser_rov(alpha), kaiser_rov(before)) << psll;
    EXPECT_GT(kaiser_nenbw(alpha), kaiser_nenbw(before)) << psll;
    EXPECT_GT(kaiser_w3db(alpha), kaiser_w3db(before)) << psll;
    // Flatness is negative and grows towards zero, from about -2.34 at 25 to -0.33 at 250, without
    // reaching it.
    EXPECT_GT(kaiser_flatness(alpha), kaiser_flatness(before)) << psll;
    EXPECT_LT(kaiser_flatness(alpha), 0.0) << psll;
    previous_alpha = alpha;
  }
}

}  // namespace
