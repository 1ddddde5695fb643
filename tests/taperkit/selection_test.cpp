// selection_test.cpp: set_window, the choice of a window by catalogue number,
// as the flat-top window for a side-lobe level, or as the Kaiser window for a
// level; every refusal with its exact message and untouched outputs.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include "expected_catalogue.h"
#include "taperkit.h"

namespace {

using taperkit_test::kCatalogue;

// Every ordered comparison with NaN is false, so a range check that merely looks for values too
// low or too high would let it through. The refusal cases below depend on its being rejected.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The outputs of one call, pre-filled with values no selection produces so
// that any write shows.
struct Outputs {
  // The starting alpha is not zero, so a catalogue selection that failed to reset it would be
  // noticed.
  double alpha = -777.25;
  char name[20];
  double psll = -1.5, rov = -2.5, nenbw = -3.5, w3db = -4.5, flatness = -5.5;

  // The field is filled without a terminator, so a name reads as a proper string only if the
  // selection writes its own zero byte.
  Outputs() { std::memset(name, '#', sizeof name); }

  // Holds the argument order in one place: alpha comes first, ahead of the type, and the name sits
  // between the level and the other figures.
  int32_t select(int32_t type, double req_psll) {
    return set_window(&alpha, type, req_psll, name, &psll, &rov, &nenbw, &w3db, &flatness);
  }

  // The values are compared exactly, since an output nobody wrote must still hold the same bits.
  void expect_untouched() const {
    EXPECT_EQ(alpha, -777.25);
    for (size_t k = 0; k < sizeof name; ++k) EXPECT_EQ(name[k], '#') << "name byte " << k;
    EXPECT_EQ(psll, -1.5);
    EXPECT_EQ(rov, -2.5);
    EXPECT_EQ(nenbw, -3.5);
    EXPECT_EQ(w3db, -4.5);
    EXPECT_EQ(flatness, -5.5);
  }

  // Alpha belongs to the Kaiser window alone, so for a catalogue window it has to read 0 whatever
  // it held before.
  void expect_catalogue_entry(int i) const {
    EXPECT_STREQ(name, kCatalogue[i].name);
    EXPECT_EQ(alpha, 0.0);
    EXPECT_EQ(psll, kCatalogue[i].psll);
    EXPECT_EQ(rov, kCatalogue[i].rov);
    EXPECT_EQ(nenbw, kCatalogue[i].nenbw);
    EXPECT_EQ(w3db, kCatalogue[i].w3db);
    EXPECT_EQ(flatness, kCatalogue[i].flatness);
  }
};

// ---- by catalogue number ----------------------------------------------------

class SelectByNumber : public testing::TestWithParam<int> {};

TEST_P(SelectByNumber, FillsTheEntryAndResetsAlpha) {
  Outputs out;  // alpha holds a non-zero value beforehand
  testing::internal::CaptureStderr();
  // For a number from the catalogue the return value is that number, and the level of 123.0 plays
  // no part.
  EXPECT_EQ(out.select(GetParam(), 123.0), GetParam());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  out.expect_catalogue_entry(GetParam());
}

// The upper end of Range is excluded, so this runs 0 to 30. The catalogue names double as test
// names and must therefore be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(AllWindows, SelectByNumber, testing::Range(0, 31),
                         [](const testing::TestParamInfo<int> &info) {
                           return std::string(kCatalogue[info.param].name);
                         });

TEST(SetWindow, HanningByNumberIgnoresTheRequestedLevel) {
  // NaN and a huge level would be refused for a Kaiser or flat-top request; here they must not
  // even be looked at.
  for (double req : {0.0, -50.0, 1e9, kNaN}) {
    Outputs out;
    out.alpha = 3.25;
    ASSERT_EQ(out.select(3, req), 3);
    EXPECT_STREQ(out.name, "Hanning");
    EXPECT_EQ(out.alpha, 0.0);
    EXPECT_EQ(out.psll, 31.5);
    EXPECT_EQ(out.rov, 50.0);
    EXPECT_EQ(out.nenbw, 1.5);
    EXPECT_EQ(out.w3db, 1.4382);
    EXPECT_EQ(out.flatness, -1.4236);
  }
}

TEST(SetWindow, LastCatalogueNumberIsHft248d) {
  Outputs out;
  EXPECT_EQ(out.select(30, 0.0), 30);
  EXPECT_STREQ(out.name, "HFT248D");
}

// ---- flat-top for a level -----------------------------------------------------

struct FlatTopCase {
  const char *label;
  double req_psll;
  int chosen;
};
std::ostream &operator<<(std::ostream &os, const FlatTopCase &c) { return os << c.label; }

class FlatTopChoice : public testing::TestWithParam<FlatTopCase> {};

TEST_P(FlatTopChoice, PicksTheLeastCandidateStrictlyAboveTheRequest) {
  Outputs out;
  out.alpha = 9.0;
  testing::internal::CaptureStderr();
  // The request is -1, but the result is the catalogue number of the window chosen, which can be
  // passed on for sampling.
  EXPECT_EQ(out.select(-1, GetParam().req_psll), GetParam().chosen);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  out.expect_catalogue_entry(GetParam().chosen);
}

// The comparison is strict: a request of 90.2 equals the level of number 23 and so moves on to 25,
// while the next double below still gets 23. Using nextafter tests both sides of a boundary with
// no gap between them. The entries at 89.95 and 95.0 show that HFT95 is passed over even where its
// level would suit.
INSTANTIATE_TEST_SUITE_P(
    Levels, FlatTopChoice,
    testing::Values(FlatTopCase{"minus_infinity", -kInf, 23}, FlatTopCase{"negative", -20.0, 23},
                    FlatTopCase{"zero", 0.0, 23}, FlatTopCase{"below_HFT95_and_SFT5M", 89.95, 23},
                    FlatTopCase{"just_below_90_2", std::nextafter(90.2, 0.0), 23},
                    FlatTopCase{"at_90_2_strict", 90.2, 25},
                    FlatTopCase{"at_95_HFT95_is_no_candidate", 95.0, 25},
                    FlatTopCase{"just_below_116_8", std::nextafter(116.8, 0.0), 25},
                    FlatTopCase{"at_116_8", 116.8, 26}, FlatTopCase{"at_144_1", 144.1, 27},
                    FlatTopCase{"at_169_5", 169.5, 28}, FlatTopCase{"at_196_2", 196.2, 29},
                    FlatTopCase{"at_223", 223.0, 30},
                    FlatTopCase{"just_below_248_4", std::nextafter(248.4, 0.0), 30}),
    [](const testing::TestParamInfo<FlatTopCase> &info) { return std::string(info.param.label); });

// ---- Kaiser for a level ------------------------------------------------------

class KaiserChoice : public testing::TestWithParam<double> {};

TEST_P(KaiserChoice, FillsTheFitsAndKeepsTheRequestedLevel) {
  const double req = GetParam();
  Outputs out;
  testing::internal::CaptureStderr();
  // Success is -1 although -2 was asked for; that same -1 means a flat-top request if it is given
  // back to set_window.
  EXPECT_EQ(out.select(-2, req), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_STREQ(out.name, "Kaiser");
  // The level reported is the one requested, not one worked out again from alpha.
  EXPECT_EQ(out.psll, req);
  // The other figures all follow from alpha, so it is derived first and must match to the last bit
  // for the fits below to agree.
  const double alpha = kaiser_alpha(req);
  EXPECT_EQ(out.alpha, alpha);
  EXPECT_EQ(out.rov, kaiser_rov(alpha));
  EXPECT_EQ(out.nenbw, kaiser_nenbw(alpha));
  EXPECT_EQ(out.w3db, kaiser_w3db(alpha));
  EXPECT_EQ(out.flatness, kaiser_flatness(alpha));
}

// Both ends of 25..250 belong to the range.
INSTANTIATE_TEST_SUITE_P(Levels, KaiserChoice,
                         testing::Values(25.0, 31.7, 100.0, 150.0, 249.99, 250.0));

TEST(SetWindow, KaiserNameIsTerminatedWithinTheField) {
  Outputs out;
  ASSERT_EQ(out.select(-2, 100.0), -1);
  // Seven bytes take in the terminator. Since the field was full of '#', the zero can only have
  // come from the call.
  EXPECT_EQ(std::memcmp(out.name, "Kaiser\0", 7), 0);
}

// ---- refusals ------------------------------------------------------------------

struct Refusal {
  const char *label;
  int32_t type;
  double req_psll;
  const char *message;
};
std::ostream &operator<<(std::ostream &os, const Refusal &c) { return os << c.label; }

// None of these ends in a newline, and three have two spaces after the colon; the comparison is
// exact, so both count.
const char kIllegalNumber[] = "### set_window: illegal window number requested.";
const char kNoFlatTop[] = "### set_window:  no matching flat-top window found.";
const char kKaiserRange[] = "### set_window:  Kaiser window requested PSLL outside range 25..250";
const char kIllegalType[] = "### set_window:  illegal window type";

class SetWindowRefusal : public testing::TestWithParam<Refusal> {};

// Because nothing may be written on refusal, every check has to come before the first output is
// stored.
TEST_P(SetWindowRefusal, WritesItsMessageAndTouchesNoOutput) {
  Outputs out;
  testing::internal::CaptureStderr();
  const int32_t result = out.select(GetParam().type, GetParam().req_psll);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().message);
  EXPECT_EQ(result, -10);
  out.expect_untouched();
}

// Numbers above 30 and types below -2 are refused with different texts. A flat-top request of
// 248.4 equals the highest level on offer, so the strict comparison finds nothing; with NaN no
// candidate compares greater. The Kaiser entries sit one double outside each end of 25..250.
INSTANTIATE_TEST_SUITE_P(
    Requests, SetWindowRefusal,
    testing::Values(Refusal{"number_31", 31, 0.0, kIllegalNumber},
                    Refusal{"number_1000", 1000, 0.0, kIllegalNumber},
                    Refusal{"number_int_max", INT32_MAX, 0.0, kIllegalNumber},
                    Refusal{"flattop_at_248_4", -1, 248.4, kNoFlatTop},
                    Refusal{"flattop_above_248_4", -1, 300.0, kNoFlatTop},
                    Refusal{"flattop_infinity", -1, kInf, kNoFlatTop},
                    Refusal{"flattop_nan", -1, kNaN, kNoFlatTop},
                    Refusal{"kaiser_just_below_25", -2, std::nextafter(25.0, 0.0), kKaiserRange},
                    Refusal{"kaiser_24_9", -2, 24.9, kKaiserRange},
                    Refusal{"kaiser_zero", -2, 0.0, kKaiserRange},
                    Refusal{"kaiser_just_above_250", -2, std::nextafter(250.0, 1000.0),
                            kKaiserRange},
                    Refusal{"kaiser_250_1", -2, 250.1, kKaiserRange},
                    Refusal{"kaiser_nan", -2, kNaN, kKaiserRange},
                    Refusal{"kaiser_minus_infinity", -2, -kInf, kKaiserRange},
                    Refusal{"kaiser_infinity", -2, kInf, kKaiserRange},
                    Refusal{"type_minus_3", -3, 100.0, kIllegalType},
                    Refusal{"type_minus_10", -10, 100.0, kIllegalType},
                    Refusal{"type_int_min", INT32_MIN, 100.0, kIllegalType}),
    [](const testing::TestParamInfo<Refusal> &info) { return std::string(info.param.label); });

// Any output pointer that is null is refused, as the other routines refuse
// null, and nothing is written through the others.
TEST(SetWindow, NullOutputPointerIsRefused) {
  // Values 0 to 5 of k withhold one of the numeric outputs and 6 withholds the name. The request
  // itself is valid, so the null pointer is the sole ground for refusal.
  for (int k = 0; k < 7; ++k) {
    Outputs out;
    // The array holds addresses, so clearing an entry drops one argument while the rest still
    // point into out, where a stray write would be seen.
    double *doubles[] = {&out.alpha, &out.psll, &out.rov, &out.nenbw, &out.w3db, &out.flatness};
    char *name = k == 6 ? nullptr : out.name;
    if (k < 6) doubles[k] = nullptr;
    testing::internal::CaptureStderr();
    const int32_t result = set_window(doubles[0], -2, 100.0, name, doubles[1], doubles[2],
                                      doubles[3], doubles[4], doubles[5]);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "### set_window: no place given for a result.")
        << "null output " << k;
    EXPECT_EQ(result, -10);
    out.expect_untouched();
  }
}

}  // namespace
