// The engine's length arithmetic with lengths near and above 2^31: the range
// a rounded segment length may take, segment counts and
// offsets, the room for the block values of a long frequency, the runs in
// which segments are summed, and the thread count of huge calls. Nothing of
// that size is allocated.
#include "lpsd_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace {

using namespace lpsd_layout;

const int64_t kTwo31 = int64_t(1) << 31;

struct RangeCase {
  const char *name;
  double L;
  int64_t nx;
  bool accepted;
};

void PrintTo(const RangeCase &c, std::ostream *os) { *os << c.name; }

class LengthRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(LengthRange, AcceptsOneToTheShorterOfNxAndTheWindowLimit) {
  EXPECT_EQ(GetParam().accepted, length_in_range(GetParam().L, GetParam().nx));
}

const double kInf = std::numeric_limits<double>::infinity();
INSTANTIATE_TEST_SUITE_P(
    Layout, LengthRange,
    ::testing::Values(RangeCase{"half_rounds_up_to_one", 0.5, 10, true},
                      RangeCase{"below_half_is_zero", 0.49, 10, false},
                      RangeCase{"negative", -3, 10, false},
                      RangeCase{"nx_itself", 10.4, 10, true},
                      RangeCase{"rounds_above_nx", 10.5, 10, false},
                      RangeCase{"largest_window_in_a_huge_series", 2147483647.0, 5 * kTwo31, true},
                      RangeCase{"half_below_the_largest_window", 2147483646.5, 5 * kTwo31, true},
                      RangeCase{"two_to_31_in_a_huge_series", 2147483647.5, 5 * kTwo31, false},
                      RangeCase{"far_above_in_a_huge_series", 4e9, 5 * kTwo31, false},
                      RangeCase{"beyond_a_series_above_2_31", 3e9 + 1, 3000000000, false},
                      RangeCase{"nan", std::nan(""), 10, false},
                      RangeCase{"infinite", kInf, 5 * kTwo31, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Layout, SegmentCountsAndOffsetsBeyondTwoTo31) {
  // 3e9 samples in segments of 2^31 - 1: one segment, the rest unused.
  EXPECT_EQ(1, segment_count(3000000000, kTwo31 - 1));
  EXPECT_EQ(0, segment_count(kTwo31 - 2, kTwo31 - 1));
  // Short segments of a long series: counts above 2^31.
  EXPECT_EQ(int64_t(3000000000) / 2, segment_count(3000000001, 2));
  EXPECT_EQ(kTwo31 + 1, segment_count(2 * (kTwo31 + 1) + 1, 2));
  // The last segment of those starts past 2^32.
  EXPECT_EQ(int64_t(4294967296), segment_offset(kTwo31, 2));
  EXPECT_EQ(int64_t(6442450941), segment_offset(3, kTwo31 - 1));
}

TEST(Layout, BlockValuesOfALongFrequency) {
  // Length 2^20 + 1 takes 513 blocks of 2048; 3e9 samples give 2861 segments.
  EXPECT_EQ(2 * 513 * 2861, long_parts_size(3000000000, (1 << 20) + 1, 2048));
  // The longest window: 1048576 blocks, the last one short.
  EXPECT_EQ(2 * 1048576 * 2, long_parts_size(2 * kTwo31, kTwo31 - 1, 2048));
}

TEST(Layout, SegmentRunsCoverEveryCountOnce) {
  for (int64_t n : {int64_t(1), kMaxSegmentsPerRun, kMaxSegmentsPerRun + 1, kTwo31 + 7,
                    3 * kTwo31}) {
    int64_t covered = 0;
    for (int64_t run = 0; run * kMaxSegmentsPerRun < n; ++run) {
      const int32_t count = run_segments(n, run);
      ASSERT_GE(count, 1);
      ASSERT_LE(count, kMaxSegmentsPerRun);
      covered += count;
    }
    EXPECT_EQ(n, covered);
  }
  EXPECT_EQ(7, run_segments(kTwo31 + 7, 2));
}

TEST(Layout, ThreadsForHugeCallsStayInRange) {
  EXPECT_EQ(1, threads_for_work(1000, 10, 16));
  EXPECT_EQ(1, threads_for_work(0, 0, 16));
  EXPECT_EQ(16, threads_for_work(5 * kTwo31, 5000, 16));
  EXPECT_EQ(16, threads_for_work(std::numeric_limits<int64_t>::max(), kTwo31 * 4, 16));
  EXPECT_EQ(3, threads_for_work(262144, 2, 16));
}

}  // namespace
