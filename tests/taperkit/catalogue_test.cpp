// catalogue_test.cpp: the window catalogue table and its accessors winName,
// getNwins and getWinNum.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "expected_catalogue.h"
#include "taperkit.h"

namespace {

using taperkit_test::kCatalogue;

// Checks the library's table winlist row by row against the separately typed kCatalogue, then the
// lookups in both directions, number to name and name to number. The parameter is a window number
// from 0 to 30 and indexes both tables, so the two must keep the same order. The later tests cover
// numbers and names that must be refused, and the rows marked by isft.
class CatalogueEntry : public testing::TestWithParam<int> {};

TEST_P(CatalogueEntry, MatchesTheTableOfFiguresOfMerit) {
  const int i = GetParam();
  const taperkit_test::ExpectedEntry &want = kCatalogue[i];
  const window_t &got = winlist[i];
  // For "Hanning", 7 characters long, the loop below looks at bytes 7 to 19, so the terminator is
  // covered too.
  EXPECT_STREQ(got.name, want.name);
  // The name is zero-padded to the end of its 20 characters.
  for (size_t k = std::strlen(want.name); k < sizeof got.name; ++k)
    EXPECT_EQ(got.name[k], '\0') << "byte " << k;
  // Exact equality works for these doubles because the same decimal in both tables converts to the
  // same value.
  EXPECT_EQ(got.psll, want.psll);
  EXPECT_EQ(got.rov, want.rov);
  EXPECT_EQ(got.nenbw, want.nenbw);
  EXPECT_EQ(got.w3db, want.w3db);
  EXPECT_EQ(got.flatness, want.flatness);
  EXPECT_EQ(got.isft != 0, want.isft != 0);
  EXPECT_EQ(got.winfun, want.shape);
}

TEST_P(CatalogueEntry, WinNameGivesTheTableEntryItself) {
  const int i = GetParam();
  ASSERT_NE(winName(i), nullptr);
  // EXPECT_EQ on two char pointers compares addresses, not text.
  EXPECT_EQ(winName(i), winlist[i].name) << "winName must not copy";
  EXPECT_STREQ(winName(i), kCatalogue[i].name);
}

TEST_P(CatalogueEntry, GetWinNumFindsTheEntryByItsName) {
  const int i = GetParam();
  EXPECT_EQ(getWinNum(kCatalogue[i].name), i);
}

// Range leaves out its end, so the last number is 30. GoogleTest uses the returned name as a test
// suffix, which must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(AllWindows, CatalogueEntry, testing::Range(0, 31),
                         [](const testing::TestParamInfo<int> &info) {
                           return std::string(kCatalogue[info.param].name);
                         });

TEST(Catalogue, HasThirtyOneEntries) {
  EXPECT_EQ(getNwins(), 31);
  EXPECT_EQ(TAPERKIT_NWINS, 31);
}

TEST(Catalogue, WinNameOfTheEnds) {
  EXPECT_STREQ(winName(0), "Rectangular");
  EXPECT_STREQ(winName(30), "HFT248D");
}

TEST(Catalogue, WinNameOutsideTheCatalogueIsNull) {
  EXPECT_EQ(winName(-1), nullptr);
  EXPECT_EQ(winName(31), nullptr);
}

TEST(Catalogue, GetWinNumOfHanningIs3) { EXPECT_EQ(getWinNum("Hanning"), 3); }

// The label names the test, because name may be empty, hold a blank or be null.
struct UnknownName {
  const char *label;
  const char *name;
};
std::ostream &operator<<(std::ostream &os, const UnknownName &c) { return os << c.label; }

class GetWinNumUnknown : public testing::TestWithParam<UnknownName> {};

TEST_P(GetWinNumUnknown, IsMinusOne) { EXPECT_EQ(getWinNum(GetParam().name), -1); }

// Lookup is exact and case-sensitive, and the two level requests of the
// commands are not catalogue entries.
INSTANTIATE_TEST_SUITE_P(
    Names, GetWinNumUnknown,
    testing::Values(UnknownName{"lower_case", "hanning"}, UnknownName{"upper_case", "HANNING"},
                    UnknownName{"empty", ""}, UnknownName{"Kaiser", "Kaiser"},
                    UnknownName{"Flattop", "Flattop"}, UnknownName{"prefix", "Hann"},
                    UnknownName{"trailing_blank", "Hanning "}, UnknownName{"longer", "HFT248DX"},
                    UnknownName{"null", nullptr}),
    [](const testing::TestParamInfo<UnknownName> &info) { return std::string(info.param.label); });

TEST(Catalogue, FlatTopCandidatesAreTheSevenHftDWindowsInRisingLevel) {
  const char *const candidates[] = {"HFT90D",  "HFT116D", "HFT144D", "HFT169D",
                                    "HFT196D", "HFT223D", "HFT248D"};
  int found = 0;
  double previous_psll = -1.0;
  for (int i = 0; i < 31; ++i) {
    if (winlist[i].isft == 0) continue;
    // Stops before candidates is read past its seven entries.
    ASSERT_LT(found, 7) << "unexpected candidate " << winlist[i].name;
    EXPECT_STREQ(winlist[i].name, candidates[found]);
    EXPECT_GT(winlist[i].psll, previous_psll) << winlist[i].name;
    previous_psll = winlist[i].psll;
    ++found;
  }
  EXPECT_EQ(found, 7);
  // HFT95 lies at 95.0, between HFT90D and HFT116D, so a mark on it would come second and not
  // match candidates[1].
  EXPECT_EQ(winlist[getWinNum("HFT95")].isft, 0);
  EXPECT_EQ(winlist[getWinNum("HFT70")].isft, 0);
}

}  // namespace
