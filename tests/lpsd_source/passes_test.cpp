// passes_test.cpp: how a plan is split into passes over the source: every
// kernel sample of every frequency in exactly one pass, pieces in rising
// order in whole sum blocks, no pass over its room, short frequencies never
// cut; and the samples each pass reads.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "lpsd_passes.h"
#include "lpsd_plan.h"

namespace {

using lpsd_passes::Interval;
using lpsd_passes::Item;
using lpsd_passes::Pass;

void expect_sound(const std::vector<int64_t> &lengths, int64_t room) {
  const std::vector<Pass> passes = lpsd_passes::lay_out(lengths, room);
  std::map<int64_t, int64_t> covered;  // frequency -> kernel samples so far
  for (const Pass &pass : passes) {
    int64_t held = 0;
    std::map<int64_t, int> in_pass;
    for (const Item &item : pass.items) {
      const int64_t length = lengths[static_cast<size_t>(item.j)];
      held += item.count;
      EXPECT_EQ(++in_pass[item.j], 1) << "a frequency twice in one pass";
      EXPECT_EQ(item.first, covered[item.j]) << "pieces out of order";
      EXPECT_EQ(item.whole, length <= room);
      if (item.whole) {
        EXPECT_EQ(item.count, length);
      } else {
        EXPECT_EQ(pass.items.size(), 1u) << "a piece shares its pass";
      }
      EXPECT_EQ(item.first % lpsd_sums::kSumBlock, 0);
      if (item.first + item.count < length) {
        EXPECT_EQ(item.count % lpsd_sums::kSumBlock, 0);
      }
      covered[item.j] += item.count;
    }
    EXPECT_LE(held, room);
    EXPECT_GT(held, 0);
  }
  for (size_t j = 0; j < lengths.size(); ++j)
    EXPECT_EQ(covered[static_cast<int64_t>(j)], lengths[j]) << "frequency " << j;
}

TEST(LpsdPasses, EveryKernelSampleOnceInOrderWithinTheRoom) {
  dunvel::lpsd_plan_t plan;
  ASSERT_EQ(dunvel::lpsd_plan(int64_t(1) << 22, 1.0, dunvel::lpsd_plan_options(), &plan), 0);
  std::vector<int64_t> lengths(plan.L.begin(), plan.L.end());
  for (int64_t room : {2048, 5000, 65536, 1 << 22, 1 << 24}) {
    SCOPED_TRACE(room);
    expect_sound(lengths, room);
  }
  expect_sound({1, 1, 1, 2048, 2049, 4097}, 2048);
}

TEST(LpsdPasses, ALongFrequencyIsCutAndShortOnesShareAPass) {
  const std::vector<Pass> passes = lpsd_passes::lay_out({100, 3000, 10000, 5000}, 8192);
  ASSERT_EQ(passes.size(), 3u);
  ASSERT_EQ(passes[0].items.size(), 1u);
  EXPECT_EQ(passes[0].items[0].j, 2);
  EXPECT_EQ(passes[0].items[0].count, 8192);
  EXPECT_EQ(passes[1].items[0].first, 8192);
  EXPECT_EQ(passes[1].items[0].count, 1808);
  ASSERT_EQ(passes[2].items.size(), 3u);  // 5000, 3000, 100: longest first
  EXPECT_EQ(passes[2].items[0].j, 3);
  EXPECT_EQ(passes[2].items[2].j, 0);
  // A frequency that does not fit the rest of a pass opens the next one.
  EXPECT_EQ(lpsd_passes::lay_out({5000, 5000, 5000}, 8192).size(), 3u);
}

TEST(LpsdPasses, APassReadsWhatItsItemsMultiply) {
  const std::vector<int64_t> lengths = {10000, 3000};
  // A piece reads its part of each of the 3 segments, never the rest.
  Pass piece;
  piece.items.push_back(Item{0, 8192, 1808, false});
  const std::vector<Interval> parts = lpsd_passes::reads(piece, lengths, 35000);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1].first, 18192);
  EXPECT_EQ(parts[1].end, 20000);
  // A whole frequency reads up to the end of its last segment (11 * 3000).
  piece.items.push_back(Item{1, 0, 3000, true});
  const std::vector<Interval> all = lpsd_passes::reads(piece, lengths, 35000);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].first, 0);
  EXPECT_EQ(all[0].end, 33000);
}

}  // namespace
