// lpsd_passes.h: how the out-of-core spectra split a plan into passes over
// the source: which kernel samples of which frequency each pass holds, and
// which samples of the series it reads. Kept apart from the reading and the
// threads so that the layout of any plan can be checked without a series.
#ifndef DUNVEL_LPSD_PASSES_H
#define DUNVEL_LPSD_PASSES_H

#include <stdint.h>

#include <algorithm>
#include <vector>

#include "lpsd_sums.h"

namespace lpsd_passes {

// Kernel samples first ... first+count-1 of frequency j, the part of its
// segments that one pass multiplies. whole: the whole segment (first 0,
// count the segment length).
struct Item {
  int64_t j = 0;
  int64_t first = 0, count = 0;
  bool whole = false;
};

struct Pass {
  std::vector<Item> items;
};

// Samples first ... end-1 of the series.
struct Interval {
  int64_t first = 0, end = 0;
};

// The passes for rounded segment lengths (1 ... nx each), room kernel
// samples per pass (>= kSumBlock). Frequencies go longest first; one that
// fits the room is never cut, and a pass that cannot take it whole is
// closed; a longer one is cut into pieces of whole sum blocks, one pass
// each, in rising order, so that each segment's block values still arrive
// in rising order.
inline std::vector<Pass> lay_out(const std::vector<int64_t> &lengths, int64_t room) {
  std::vector<int64_t> order(lengths.size());
  for (size_t j = 0; j < order.size(); ++j) order[j] = static_cast<int64_t>(j);
  std::stable_sort(order.begin(), order.end(), [&lengths](int64_t a, int64_t b) {
    return lengths[static_cast<size_t>(a)] > lengths[static_cast<size_t>(b)];
  });
  const int64_t piece = room - room % lpsd_sums::kSumBlock;
  std::vector<Pass> passes;
  int64_t used = 0;
  for (const int64_t j : order) {
    const int64_t length = lengths[static_cast<size_t>(j)];
    if (length <= room) {
      if (passes.empty() || used + length > room) {
        passes.emplace_back();
        used = 0;
      }
      passes.back().items.push_back(Item{j, 0, length, true});
      used += length;
      continue;
    }
    // Alone in its pass, a piece reads only its part of each segment.
    for (int64_t first = 0; first < length; first += piece) {
      passes.emplace_back();
      passes.back().items.push_back(Item{j, first, std::min(piece, length - first), false});
    }
    used = room;
  }
  return passes;
}

// The samples a pass reads, in rising order, none twice: all of them up to
// the end of the last segment when the pass holds a whole frequency; else
// only those its pieces multiply (first ... first+count-1 of each segment).
inline std::vector<Interval> reads(const Pass &pass, const std::vector<int64_t> &lengths,
                                   int64_t nx) {
  std::vector<Interval> spans;
  int64_t whole_end = 0;
  for (const Item &item : pass.items) {
    const int64_t length = lengths[static_cast<size_t>(item.j)];
    const int64_t n_segments = nx / length;
    if (item.whole) {
      whole_end = std::max(whole_end, n_segments * length);
      continue;
    }
    for (int64_t k = 0; k < n_segments; ++k)
      spans.push_back(Interval{k * length + item.first, k * length + item.first + item.count});
  }
  if (whole_end > 0) spans.push_back(Interval{0, whole_end});
  std::sort(spans.begin(), spans.end(),
            [](const Interval &a, const Interval &b) { return a.first < b.first; });
  std::vector<Interval> merged;
  for (const Interval &span : spans) {
    if (!merged.empty() && span.first <= merged.back().end)
      merged.back().end = std::max(merged.back().end, span.end);
    else
      merged.push_back(span);
  }
  return merged;
}

}  // namespace lpsd_passes

#endif  // DUNVEL_LPSD_PASSES_H
