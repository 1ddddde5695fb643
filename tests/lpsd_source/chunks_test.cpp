// chunks_test.cpp: a spectrum from chunks of a series combined in any
// grouping equals the in-memory one to within 1e-12 (exactly for one chunk),
// with chunks shorter and longer than the segments, of one sample, and of
// uneven sizes; the window sums equal makewin's; and bad chunks or results
// that do not fit each other are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "lpsd_source.h"
#include "series_fixtures.h"

namespace {

// Noise is cut into chunks, lpsd_chunk_bins turns each chunk into a Result, and lpsd_chunk_merge
// joins neighbouring Results until one covers the series. finish then divides out the window sums
// and segment counts, and the spectrum is compared with in_memory's. A Result holds, per
// frequency, one sum of whole segments plus two slots for segments cut at the chunk's start and
// end. Merges must keep the chunks in series order, and finish needs a Result with no cut segment
// left.
struct Result {
  int64_t first = 0, count = 0;
  std::vector<double> whole, edge_bins;
  std::vector<int64_t> edge_segment;
};

// The library sees only the chunk's own samples, so it also gets first and the full series length
// to place the segments. The checks are EXPECT rather than ASSERT because gtest's ASSERT macros
// return without a value, which a function returning Result cannot do.
Result chunk(const std::vector<double> &x, int64_t first, int64_t count, const Plan &p,
             int32_t wintype, double psll, int32_t threads = 1) {
  Result r;
  r.first = first;
  r.count = count;
  r.whole.resize(p.L.size());
  r.edge_segment.resize(2 * p.L.size());
  r.edge_bins.resize(4 * p.L.size());
  char message[256] = "";
  EXPECT_EQ(lpsd_chunk_bins(x.data() + first, first, count, static_cast<int64_t>(x.size()),
                            p.m.data(), p.L.data(), p.nf(), wintype, psll, threads,
                            r.whole.data(), r.edge_segment.data(), r.edge_bins.data(), message,
                            sizeof message),
            LPSD_OK)
      << message;
  return r;
}

// Adds b into a's arrays in place. Only b's count is passed, so b is taken to start at a->first +
// a->count. The count grows after the ASSERT, so a refused merge leaves it unchanged, and the next
// merge relies on it to find the join.
void merge_into(Result *a, const Result &b, int64_t nx, const Plan &p) {
  ASSERT_EQ(lpsd_chunk_merge(a->first, a->count, a->whole.data(), a->edge_segment.data(),
                             a->edge_bins.data(), b.count, b.whole.data(), b.edge_segment.data(),
                             b.edge_bins.data(), nx, p.L.data(), p.nf()),
            LPSD_OK);
  a->count += b.count;
}

Spectrum finish(const Result &all, int64_t nx, const Plan &p, int32_t wintype, double psll) {
  // A slot of -1 is empty. Once the chunks cover samples 0 ... nx-1, both halves of every cut
  // segment have met.
  for (int64_t k : all.edge_segment) EXPECT_EQ(k, -1) << "a segment left in part";
  std::vector<double> ws(p.L.size()), ws2(p.L.size()), K;
  EXPECT_EQ(lpsd_window_sums(p.L.data(), p.nf(), wintype, psll, 2, ws.data(), ws2.data()),
            LPSD_OK);
  // Segments do not overlap and a remainder at the end is dropped: L = 65.5 rounds to 66, and
  // 100003 / 66 gives 1515 segments. A length that rounds to 0 would divide by zero.
  for (double L : p.L) K.push_back(static_cast<double>(nx / static_cast<int64_t>(std::floor(L + 0.5))));
  Spectrum s(p.L.size());
  lpsd_results_from_sums(p.nf(), all.whole.data(), K.data(), ws.data(), ws2.data(), 10.0,
                         s.enbw.data(), s.P.data(), s.Pxx.data());
  return s;
}

// Chunk edges at the given sample numbers (0 and nx implied).
std::vector<Result> chunks_at(const std::vector<double> &x, std::vector<int64_t> edges,
                              const Plan &p, int32_t wintype, double psll) {
  edges.insert(edges.begin(), 0);
  edges.push_back(static_cast<int64_t>(x.size()));
  std::vector<Result> out;
  // Edges must ascend without repeats, since an equal pair gives a chunk of 0 samples, which the
  // library refuses. The thread count cycles through 1, 2 and 3, so chunks made with different
  // counts get merged.
  for (size_t c = 0; c + 1 < edges.size(); ++c)
    out.push_back(chunk(x, edges[c], edges[c + 1] - edges[c], p, wintype, psll, 1 + c % 3));
  return out;
}

Result left_to_right(std::vector<Result> parts, int64_t nx, const Plan &p) {
  Result all = parts[0];
  for (size_t c = 1; c < parts.size(); ++c) merge_into(&all, parts[c], nx, p);
  return all;
}

// Pairs of neighbours, then pairs of pairs, as a reduction tree combines them.
Result as_a_tree(std::vector<Result> parts, int64_t nx, const Plan &p) {
  // Each round halves the list, rounding up: 13 chunks become 7, 4, 2 and then 1. An empty list
  // would make the final parts[0] invalid.
  while (parts.size() > 1) {
    std::vector<Result> next;
    for (size_t c = 0; c + 1 < parts.size(); c += 2) {
      merge_into(&parts[c], parts[c + 1], nx, p);
      next.push_back(parts[c]);
    }
    // The odd one out is the last, so appending it keeps the series order that the next round's
    // merges need.
    if (parts.size() % 2) next.push_back(parts.back());
    parts.swap(next);
  }
  return parts[0];
}

struct Case {
  const char *what;
  int64_t nx;
  std::vector<double> lengths;
  int32_t wintype;
  double psll;
  std::vector<int64_t> edges;
};

// gtest finds this by argument-dependent lookup, so it has to stay in Case's namespace; without it
// a failing case is printed as raw bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.what; }

class ChunksAsInMemory : public ::testing::TestWithParam<Case> {};

TEST_P(ChunksAsInMemory, InAnyGrouping) {
  const Case &c = GetParam();
  const std::vector<double> x = noise(c.nx, 11);
  const Plan p = plan_for(c.lengths);
  const Spectrum want = in_memory(x, p, c.wintype, c.psll);
  // Both groupings take the parts by value, so the merges of the first do not reach the second.
  const std::vector<Result> parts = chunks_at(x, c.edges, p, c.wintype, c.psll);
  expect_close(finish(left_to_right(parts, c.nx, p), c.nx, p, c.wintype, c.psll), want, 1e-12);
  expect_close(finish(as_a_tree(parts, c.nx, p), c.nx, p, c.wintype, c.psll), want, 1e-12);
}

// Stops short of nx because chunks_at appends it: every(6000, 60000) ends at 54000 and makes ten
// chunks. A step of 0 would never end.
std::vector<int64_t> every(int64_t step, int64_t nx) {
  std::vector<int64_t> edges;
  for (int64_t e = step; e < nx; e += step) edges.push_back(e);
  return edges;
}

// Steps are 1 ... 9000 samples. The seed is fixed and the remainder is taken straight from
// mt19937_64, whose output the standard defines, so the edges are the same on each platform.
std::vector<int64_t> uneven(int64_t nx) {
  std::mt19937_64 gen(5);
  std::vector<int64_t> edges;
  for (int64_t e = 1 + static_cast<int64_t>(gen() % 9000); e < nx; e += 1 + static_cast<int64_t>(gen() % 9000))
    edges.push_back(e);
  return edges;
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, ChunksAsInMemory,
    ::testing::Values(
        Case{"chunks_shorter_than_segments", 100003, {100003, 50001.5, 70001, 20000, 65.5, 3},
             -2, 150, every(7777, 100003)},
        Case{"uneven_chunks", 100003, {100003, 33333, 4097, 2048, 1000, 1}, -2, 180,
             uneven(100003)},
        Case{"one_sample_chunks_among_others", 20011, {20011, 6000, 10}, 3, 0,
             {1, 2, 3, 4095, 4096, 4097, 10000, 10001, 20010}},
        Case{"chunks_on_segment_edges", 60000, {60000, 30000, 20000, 6000}, -1, 100,
             every(6000, 60000)},
        Case{"one_chunk", 70001, {70001, 35000, 700}, -2, 120, {}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.what); });

// Equality is exact here: with one chunk nothing is merged, so no sum is regrouped and rounded
// differently. The chunk uses 4 threads, so the thread count must not change the result either.
TEST(LpsdChunks, OneChunkSumsItsSegmentsAsTheCoreDoes) {
  const std::vector<double> x = noise(200003, 3);
  const Plan p = plan_for({200003, 100000, 65536 + 1, 5000, 17});
  const Spectrum got = finish(chunk(x, 0, 200003, p, -2, 150, 4), 200003, p, -2, 150);
  const Spectrum want = in_memory(x, p, -2, 150);
  for (size_t j = 0; j < p.L.size(); ++j) {
    EXPECT_EQ(got.P[j], want.P[j]) << j;
    EXPECT_EQ(got.Pxx[j], want.Pxx[j]) << j;
  }
}

TEST(LpsdChunks, WindowSumsAreMakewinsForEveryLength) {
  const std::vector<double> lengths = {1, 2, 1000.5, 65536, 65537, 200001};
  for (int32_t wintype : {-2, 3, 30}) {
    std::vector<double> ws(lengths.size()), ws2(lengths.size());
    ASSERT_EQ(lpsd_window_sums(lengths.data(), 6, wintype, 150, 3, ws.data(), ws2.data()),
              LPSD_OK);
    taperkit w{};
    int32_t win_no = 0;
    ASSERT_EQ(lpsd_select_window(wintype, 150, &w, &win_no), LPSD_OK);
    for (size_t j = 0; j < lengths.size(); ++j) {
      // Each length starts from a fresh copy of the selected window with no samples, and the array
      // makewin allocates is freed at the end of the pass.
      taperkit sampled = w;
      sampled.nfft = static_cast<int32_t>(std::floor(lengths[j] + 0.5));
      sampled.win = nullptr;
      ASSERT_EQ(makewin(&sampled, 0, win_no), 0);
      EXPECT_EQ(ws[j], sampled.ws) << wintype << " " << lengths[j];
      EXPECT_EQ(ws2[j], sampled.ws2) << wintype << " " << lengths[j];
      std::free(sampled.win);
    }
  }
}

TEST(LpsdChunks, ChunksAndResultsThatDoNotFitAreRefused) {
  const std::vector<double> x = noise(1000, 4);
  const Plan p = plan_for({1000, 100});
  std::vector<double> whole(2), bins(8);
  std::vector<int64_t> segments(4);
  char message[256] = "";
  const std::string refusal =
      "### lpsd_chunk_bins: a chunk needs samples first ... first+count-1 inside the series and "
      "the plan's arrays";
  struct Bad {
    int64_t first, count, nx;
  };
  // Respectively no samples, a negative start, an end at sample 1000 where 999 is the last, and an
  // empty series.
  for (const Bad &b : {Bad{0, 0, 1000}, Bad{-1, 10, 1000}, Bad{990, 11, 1000}, Bad{0, 10, 0}}) {
    EXPECT_EQ(lpsd_chunk_bins(x.data(), b.first, b.count, b.nx, p.m.data(), p.L.data(), 2, 3, 0,
                              1, whole.data(), segments.data(), bins.data(), message,
                              sizeof message),
              LPSD_BAD_ARGUMENT);
    EXPECT_EQ(std::string(message), refusal);
  }
  // 1000.5 rounds up to 1001, one more than the series holds.
  const double too_long[] = {1000.5, 100};
  EXPECT_EQ(lpsd_chunk_bins(x.data(), 0, 1000, 1000, p.m.data(), too_long, 2, 3, 0, 1,
                            whole.data(), segments.data(), bins.data(), message, sizeof message),
            LPSD_BAD_ARGUMENT);
  EXPECT_EQ(std::string(message),
            "### lpsd_chunk_bins: a segment length of the plan is outside 1 ... 1000");

  // Results of chunks that are not neighbours, or that claim segments their
  // chunks do not meet where they start or end, are not combined.
  Result a = chunk(x, 0, 150, p, 3, 0), b = chunk(x, 150, 150, p, 3, 0);
  // A merge writes into its left operand, so this copy shows that both refusals below leave a
  // untouched.
  const Result saved = a;
  EXPECT_EQ(lpsd_chunk_merge(0, 150, a.whole.data(), a.edge_segment.data(), a.edge_bins.data(),
                             900, b.whole.data(), b.edge_segment.data(), b.edge_bins.data(),
                             1000, p.L.data(), 2),
            LPSD_BAD_ARGUMENT);
  // Slot 2 is 2 * 1 + 0, the start slot of frequency 1. Sample 150 lies in segment 1 (100 ...
  // 199), while segment 7 (700 ... 799) does not touch the chunk at all.
  b.edge_segment[2] = 7;  // frequency 1 (L = 100): chunk 150 ... 299 starts in segment 1
  EXPECT_EQ(lpsd_chunk_merge(0, 150, a.whole.data(), a.edge_segment.data(), a.edge_bins.data(),
                             150, b.whole.data(), b.edge_segment.data(), b.edge_bins.data(),
                             1000, p.L.data(), 2),
            LPSD_BAD_ARGUMENT);
  EXPECT_EQ(a.whole, saved.whole);
  EXPECT_EQ(a.edge_segment, saved.edge_segment);
  EXPECT_EQ(a.edge_bins, saved.edge_bins);
}

}  // namespace
