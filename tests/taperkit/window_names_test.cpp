// window_names_test.cpp: lookupWinNum, the lookup of a window by its
// catalogue name or by another name (SciPy, MATLAB, Octave) without regard
// to case, and the table of other names behind it.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <set>
#include <string>

#include "taperkit.h"

namespace {

struct NameCase {
  const char *label;
  const char *name;
  int32_t winnum;
};
std::ostream &operator<<(std::ostream &os, const NameCase &c) { return os << c.label; }

class LookupWinNum : public testing::TestWithParam<NameCase> {};

TEST_P(LookupWinNum, GivesTheEntry) {
  EXPECT_EQ(lookupWinNum(GetParam().name), GetParam().winnum);
}

INSTANTIATE_TEST_SUITE_P(
    Names, LookupWinNum,
    testing::Values(
        NameCase{"catalogue_name", "Hanning", 3}, NameCase{"lower_case", "hanning", 3},
        NameCase{"upper_case", "HFT248D", 30}, NameCase{"mixed_case", "hFt116d", 25},
        NameCase{"hann", "hann", 3}, NameCase{"hann_upper", "HANN", 3},
        NameCase{"han", "Han", 3}, NameCase{"rect", "rect", 0},
        NameCase{"rectwin", "RectWin", 0}, NameCase{"boxcar", "boxcar", 0},
        NameCase{"box", "box", 0}, NameCase{"ones", "ones", 0},
        NameCase{"welchwin", "welchwin", 1}, NameCase{"bart", "bart", 2},
        NameCase{"brt", "brt", 2}, NameCase{"hamm", "hamm", 4}, NameCase{"ham", "ham", 4},
        NameCase{"blackmanharris", "BlackmanHarris", 10}, NameCase{"blackharr", "blackharr", 10},
        NameCase{"bkh", "bkh", 10}, NameCase{"nuttall", "nuttall", 12},
        NameCase{"nuttallwin", "nuttallwin", 12}, NameCase{"nutl", "nutl", 12},
        NameCase{"nut", "nut", 12}, NameCase{"blackmannuttall", "blackmannuttall", 12},
        // Requests and shapes that no entry has stay unknown.
        NameCase{"Kaiser", "Kaiser", -1}, NameCase{"kaiser", "kaiser", -1},
        NameCase{"Flattop", "Flattop", -1}, NameCase{"flattop", "flattop", -1},
        NameCase{"blackman", "blackman", -1}, NameCase{"triang", "triang", -1},
        NameCase{"empty", "", -1}, NameCase{"trailing_blank", "hann ", -1},
        NameCase{"prefix", "hanni", -1}, NameCase{"longer", "HFT248DX", -1},
        NameCase{"non_ascii", "h\xC3\xA1nn", -1}, NameCase{"null", nullptr, -1}),
    [](const testing::TestParamInfo<NameCase> &info) { return std::string(info.param.label); });

TEST(LookupWinNum, FindsEveryCatalogueNameInAnyCase) {
  for (int32_t i = 0; i < getNwins(); ++i) {
    std::string lower = winName(i), upper = winName(i);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(lookupWinNum(winName(i)), i);
    EXPECT_EQ(lookupWinNum(lower.c_str()), i) << lower;
    EXPECT_EQ(lookupWinNum(upper.c_str()), i) << upper;
  }
}

// An alias that repeated another, or that equalled a catalogue name in some
// case, would be shadowed or ambiguous.
TEST(WindowAliases, AreLowerCaseUniqueAndNameAnEntry) {
  std::set<std::string> seen;
  for (const window_alias_t &alias : winaliases) {
    const std::string name = alias.name;
    ASSERT_FALSE(name.empty());
    for (char c : name) EXPECT_TRUE(std::islower(static_cast<unsigned char>(c))) << name;
    EXPECT_TRUE(seen.insert(name).second) << "repeated: " << name;
    EXPECT_GE(alias.winnum, 0) << name;
    EXPECT_LT(alias.winnum, getNwins()) << name;
    EXPECT_EQ(getWinNum(name.c_str()), -1) << name;
    EXPECT_EQ(lookupWinNum(name.c_str()), alias.winnum) << name;
  }
}

// The exact lookup of the commands' defined behaviour stays as it was.
TEST(LookupWinNum, LeavesGetWinNumExact) {
  EXPECT_EQ(getWinNum("hann"), -1);
  EXPECT_EQ(getWinNum("hanning"), -1);
  EXPECT_EQ(getWinNum("Hanning"), 3);
}

}  // namespace
