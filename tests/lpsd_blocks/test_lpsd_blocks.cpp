// Accumulators against the in-memory engine. Pushed in any blocks (one
// sample, sizes that divide no segment, more than the series), several
// channels with pairs, overlap and a whole-series trend give lpsd_cross_run's
// bits; per-segment detrending agrees within 1e-13; chunks saved and absorbed
// in any grouping agree within rounding; the results so far count the
// segments completed so far; the driver reads a source in one pass (more for
// a trend), reports progress up to 1 and refuses what it must.
#include "lpsd_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gaussian_noise.h"
#include "mixed_plan.h"
#include "lpsd.h"
#include "lpsd_cross.h"
#include "taperkit.h"

namespace {


// Settings for one comparison, turned into lpsd_cross_options by options_of. The window fields
// wintype and psll do not go through there: in_memory, by_driver and pushed hand them to the
// library as separate arguments.
struct Options {
  double overlap = 0.0;
  int32_t detrend = LPSD_DETREND_NONE;         // per segment
  int32_t series_detrend = LPSD_DETREND_NONE;
  // Flat list, two channel numbers to a pair: {0, 1, 0, 2, 2, 1} means the pairs (0,1), (0,2) and
  // (2,1). Its length must be even, as options_of halves it to get npairs.
  std::vector<int32_t> pairs;
  int32_t nthreads = 0;
  int32_t wintype = TAPERKIT_KAISER_REQUEST;
  double psll = 200.0;
};

// Owns the output arrays of one run, so that two runs can be compared after their engines have
// finished.
struct Result {
  std::vector<double> psd, ps, csd, cps, enbw, dof;
  std::vector<int64_t> segments, shift;
  int32_t status = 99;
  // Lends pointers into the vectors. They hold while this Result lives and its vectors are not
  // resized, and their order must follow the fields of lpsd_cross_result.
  lpsd_cross_result out() {
    return {psd.data(), ps.data(), csd.data(), cps.data(), enbw.data(), dof.data(),
            segments.data(), shift.data()};
  }
  // A cross spectrum takes two doubles per frequency and pair, so 4 frequencies and 3 pairs give 2
  // * 4 * 3 + 1 = 25. The extra element keeps the vector non-empty, and its data() usable, when
  // there are no pairs.
  Result(size_t nf, int32_t nchan, size_t npairs)
      : psd(nf * nchan), ps(nf * nchan), csd(2 * nf * npairs + 1), cps(2 * nf * npairs + 1),
        enbw(nf), dof(nf), segments(nf), shift(nf) {}
};

// Starts from the library's defaults so that fields not set here hold defined values. The result
// borrows q.pairs and the message buffer: both must outlive the calls that use it.
lpsd_cross_options options_of(const Options &q, char *message, size_t size) {
  lpsd_cross_options o;
  lpsd_cross_defaults(&o);
  o.overlap = q.overlap;
  o.detrend = q.detrend;
  o.series_detrend = q.series_detrend;
  o.npairs = static_cast<int32_t>(q.pairs.size() / 2);
  o.pairs = q.pairs.empty() ? nullptr : q.pairs.data();
  o.nthreads = q.nthreads;
  o.message = message;
  o.message_size = size;
  return o;
}

// Gives the reference that the block results are held against. The literal 10.0 must stay equal to
// the one in by_driver and pushed, or the bitwise comparisons lose their meaning.
Result in_memory(const std::vector<double> &x, int32_t nchan, const Plan &p, const Options &q) {
  const int64_t nx = static_cast<int64_t>(x.size()) / nchan;
  Result r(p.L.size(), nchan, q.pairs.size() / 2);
  char message[256] = "";
  const lpsd_cross_options o = options_of(q, message, sizeof message);
  lpsd_cross_result out = r.out();
  r.status = lpsd_cross_run(x.data(), nx, nchan, p.m.data(), p.L.data(),
                            static_cast<int64_t>(p.L.size()), 10.0, q.wintype, q.psll, &o, &out);
  EXPECT_EQ(r.status, LPSD_OK) << message;
  return r;
}

// A series of nchan channels read from memory by the driver.
struct Memory {
  const std::vector<double> *x;
  int64_t nx;
  int32_t nchan;
  // Counts calls of read_memory, not samples. With blocks of 1000, one pass over 40000 samples
  // adds 40, which lets a test tell the number of passes.
  int64_t reads = 0;
};

// Copies samples first to first + count of each channel, packed channel after channel with a
// stride of count, not nx. With nx = 100, first = 10 and count = 5, channel 1 comes from
// x[110..114] and lands in out[5..9]. The range is not checked here; returning 0 means success.
int32_t read_memory(void *user, int64_t first, int64_t count, double *out, char *, size_t) {
  Memory *m = static_cast<Memory *>(user);
  for (int32_t c = 0; c < m->nchan; ++c)
    std::copy(m->x->begin() + c * m->nx + first, m->x->begin() + c * m->nx + first + count,
              out + c * count);
  ++m->reads;
  return 0;
}

Result by_driver(const std::vector<double> &x, int32_t nchan, const Plan &p, const Options &q,
                 int64_t block, Memory *memory = nullptr) {
  const int64_t nx = static_cast<int64_t>(x.size()) / nchan;
  // Stands in when the caller gives no Memory. The source keeps only a pointer to it, so it has to
  // live until lpsd_blocks_run returns.
  Memory own{&x, nx, nchan};
  if (memory == nullptr) memory = &own;
  const lpsd_channels_source source{nx, nchan, read_memory, memory};
  Result r(p.L.size(), nchan, q.pairs.size() / 2);
  char message[256] = "";
  const lpsd_cross_options o = options_of(q, message, sizeof message);
  lpsd_cross_result out = r.out();
  r.status = lpsd_blocks_run(&source, p.m.data(), p.L.data(), static_cast<int64_t>(p.L.size()),
                             10.0, q.wintype, q.psll, &o, block, &out);
  EXPECT_EQ(r.status, LPSD_OK) << message;
  return r;
}

// Pushes channel-after-channel samples in blocks of the sizes given in turn.
lpsd_blocks *pushed(const std::vector<double> &x, int32_t nchan, const Plan &p, const Options &q,
                    int64_t first, int64_t count, const std::vector<int64_t> &sizes,
                    int64_t upto = -1) {
  // The length of the whole series, even when only a chunk of it is opened: lpsd_blocks_open takes
  // it beside first and count, which place the chunk within the series.
  const int64_t nx = static_cast<int64_t>(x.size()) / nchan;
  char message[256] = "";
  const lpsd_cross_options o = options_of(q, message, sizeof message);
  lpsd_blocks *acc = nullptr;
  // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function returning
  // void. The accumulator is handed to the caller, who must close it.
  EXPECT_EQ(lpsd_blocks_open(&acc, nx, first, count, nchan, p.m.data(), p.L.data(),
                             static_cast<int64_t>(p.L.size()), 10.0, q.wintype, q.psll, &o, nullptr),
            LPSD_OK)
      << message;
  // upto counts from first, not from the start of the series. A value below count leaves the
  // accumulator open with room for more samples.
  if (upto < 0) upto = count;
  std::vector<double> block;
  for (int64_t at = 0, i = 0; at < upto; ++i) {
    // Sizes are taken in rotation and the last block is trimmed to what remains: sizes {4000} over
    // 4999 samples push 4000, then 999. The list must not be empty, and its sizes must be positive
    // for the loop to advance.
    const int64_t n = std::min(sizes[static_cast<size_t>(i) % sizes.size()], upto - at);
    // Frames of nchan samples, to take the strides too.
    block.resize(static_cast<size_t>(n * nchan));
    for (int64_t s = 0; s < n; ++s)
      for (int32_t c = 0; c < nchan; ++c) block[s * nchan + c] = x[c * nx + first + at + s];
    // The last two arguments are the step between channels and the step between samples. In these
    // frames, channel c of sample s sits at s * nchan + c, hence 1 and nchan.
    EXPECT_EQ(lpsd_blocks_push(acc, block.data(), n, 1, nchan), LPSD_OK) << lpsd_blocks_message(acc);
    at += n;
  }
  return acc;
}

// Reads the estimates without closing the accumulator, so a caller may go on pushing and ask
// again. The status is stored rather than checked.
Result result_of(lpsd_blocks *acc, size_t nf, int32_t nchan, size_t npairs) {
  Result r(nf, nchan, npairs);
  lpsd_cross_result out = r.out();
  r.status = lpsd_blocks_result(acc, &out);
  return r;
}

// Compares bytes, not values: NaNs with equal bits count as the same, which == would deny, while
// 0.0 and -0.0 count as different.
bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The tolerance is relative to the larger magnitude of the two: around 2.0, a tol of 1e-13 allows
// 2e-13. A NaN on either side fails, even if both are NaN. The size check returns before the loop
// could index past the shorter vector.
void expect_close(const std::vector<double> &a, const std::vector<double> &b, double tol,
                  const char *what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i)
    EXPECT_NEAR(a[i], b[i], tol * std::max(std::abs(a[i]), std::abs(b[i])) + 1e-300)
        << what << " [" << i << "]";
}

// A tol of exactly 0 selects the bitwise comparison. Otherwise tol loosens the spectra alone:
// enbw, dof, the segment counts and the shifts must still match exactly.
void expect_same(const Result &a, const Result &b, double tol) {
  if (tol == 0.0) {
    EXPECT_TRUE(same_bits(a.psd, b.psd));
    EXPECT_TRUE(same_bits(a.ps, b.ps));
    EXPECT_TRUE(same_bits(a.csd, b.csd));
  } else {
    expect_close(a.psd, b.psd, tol, "psd");
    expect_close(a.csd, b.csd, tol, "csd");
  }
  EXPECT_TRUE(same_bits(a.enbw, b.enbw));
  EXPECT_TRUE(same_bits(a.dof, b.dof));
  EXPECT_EQ(a.segments, b.segments);
  EXPECT_EQ(a.shift, b.shift);
}

// Channels of noise, each after the first with part of the first, an offset
// and a drift (a scale of 0: noise and a sinusoid alone).
std::vector<double> channels(int64_t nx, int32_t nchan, uint32_t seed, double scale = 1.0) {
  std::vector<double> x(static_cast<size_t>(nx * nchan));
  std::vector<double> noise = gaussian_noise(static_cast<size_t>(nx * nchan), seed);
  // Channel 0 must be filled before the others at each i, since they add half of x[i]. With scale
  // 1, channel 2 at i = 1000 gets an offset of 6 and a drift of 2, 8 in all; channel 0 gets
  // neither.
  for (int64_t i = 0; i < nx; ++i)
    for (int32_t c = 0; c < nchan; ++c)
      x[c * nx + i] = noise[c * nx + i] + (c > 0 ? 0.5 * x[i] : 0.0) +
                      scale * (3.0 * c + 0.001 * c * i) + std::sin(0.01 * i * (c + 1));
  return x;
}

// One parameter set of the Blocks suite. The name becomes part of the test's name, so it may hold
// only letters, digits and underscores.
struct Case {
  const char *name;
  double overlap;
  int32_t detrend, series_detrend;
  double tol;  // 0: the bits
};

// Fixture for the TEST_P below, whose instances appear under Modes/Blocks. The plain TEST(Blocks,
// ...) cases share the word but do not derive from this class.
class Blocks : public ::testing::TestWithParam<Case> {};

// Other tests lean on this value: the chunk edges must stay below it in rising order, and it must
// remain a multiple of 1000 for the expected number of reads to come out.
const int64_t kN = 40000;

TEST_P(Blocks, PushedInAnyBlocksGiveTheInMemoryEstimates) {
  const Case c = GetParam();
  const int32_t nchan = 3;
  const std::vector<double> x = channels(kN, nchan, 11);
  const Plan p = plan_for(kN);
  Options q;
  q.overlap = c.overlap;
  q.detrend = c.detrend;
  q.series_detrend = c.series_detrend;
  // Channels recur in several pairs, and the last pair names the higher channel first, so the
  // order within a pair is exercised too.
  q.pairs = {0, 1, 0, 2, 2, 1};
  const Result want = in_memory(x, nchan, p, q);
  // The driver measures the trend and pushes blocks that divide no segment.
  expect_same(by_driver(x, nchan, p, q, 3001), want, c.tol);
  // A trend over the whole series can be tested through the driver alone: pushed gives
  // lpsd_blocks_open no trend, and open refuses a series_detrend mode set in the options.
  if (c.series_detrend != LPSD_DETREND_NONE) return;
  // The first list pushes 1, 7, 2048 and 4095 samples, then asks for 100000 and is trimmed to the
  // 33849 left. The second puts the whole series in one block.
  for (const std::vector<int64_t> &sizes :
       {std::vector<int64_t>{1, 7, 2048, 4095, 100000}, std::vector<int64_t>{kN + 5}}) {
    lpsd_blocks *acc = pushed(x, nchan, p, q, 0, kN, sizes);
    expect_same(result_of(acc, p.L.size(), nchan, 3), want, c.tol);
    lpsd_blocks_close(acc);
  }
}

// Every case here sets tol to 0, so the bits must match for the per-segment detrending modes as
// well. The lambda at the end names the instances after Case::name.
INSTANTIATE_TEST_SUITE_P(
    Modes, Blocks,
    ::testing::Values(Case{"consecutive", 0.0, LPSD_DETREND_NONE, LPSD_DETREND_NONE, 0.0},
                      Case{"overlap", 0.66, LPSD_DETREND_NONE, LPSD_DETREND_NONE, 0.0},
                      Case{"series_mean", 0.5, LPSD_DETREND_NONE, LPSD_DETREND_MEAN, 0.0},
                      Case{"series_line", 0.5, LPSD_DETREND_NONE, LPSD_DETREND_LINEAR, 0.0},
                      Case{"segment_mean", 0.5, LPSD_DETREND_MEAN, LPSD_DETREND_NONE, 0.0},
                      Case{"segment_line", 0.75, LPSD_DETREND_LINEAR, LPSD_DETREND_NONE, 0.0},
                      Case{"both", 0.3, LPSD_DETREND_LINEAR, LPSD_DETREND_MEAN, 0.0}),
    [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

TEST(Blocks, OneChannelWithoutPairsGivesTheCoreBits) {
  const std::vector<double> x = channels(kN, 1, 3);
  const Plan p = plan_for(kN);
  for (int32_t wintype : {TAPERKIT_KAISER_REQUEST, 4 /* a catalogue window */}) {
    Options q;
    q.wintype = wintype;
    q.overlap = 0.5;
    const Result want = in_memory(x, 1, p, q);
    lpsd_blocks *acc = pushed(x, 1, p, q, 0, kN, {999});
    expect_same(result_of(acc, p.L.size(), 1, 0), want, 0.0);
    lpsd_blocks_close(acc);
  }
}

// Frequencies too long to keep their kernels keep the first half of their
// window, or make it piece by piece: the same bits.
TEST(Blocks, LongFrequenciesGiveTheBitsWhateverTheyKeep) {
  const int64_t n = 300000;
  const std::vector<double> x = channels(n, 2, 21);
  // The shortest segment is longer than the 70001 samples of a block, so each segment spans
  // several pushes. The length 140001.5 also brings in one that is not whole.
  const Plan p{{2.5, 3.5, 1.25, 7.0}, {300000.0, 200001.0, 150000.0, 140001.5}};
  for (int32_t wintype : {TAPERKIT_KAISER_REQUEST, 4}) {
    Options q;
    q.wintype = wintype;
    q.overlap = 0.5;
    q.pairs = {0, 1};
    q.detrend = LPSD_DETREND_LINEAR;
    const Result want = in_memory(x, 2, p, q);
    lpsd_blocks *acc = pushed(x, 2, p, q, 0, n, {70001});
    expect_same(result_of(acc, p.L.size(), 2, 1), want, 0.0);
    lpsd_blocks_close(acc);
  }
}

// Saves the accumulators of the chunks and absorbs them left to right, in
// pairs, then the pairs: any grouping gives the whole.
TEST(Blocks, ChunksCombinedGiveTheWhole) {
  const int32_t nchan = 2;
  // Segments cut by a chunk's edge are summed in two parts: rounding on the
  // scale of the samples, so the samples here carry no large offset.
  const std::vector<double> x = channels(kN, nchan, 5, 0.0);
  const Plan p = plan_for(kN);
  for (int32_t detrend : {LPSD_DETREND_NONE, LPSD_DETREND_LINEAR}) {
    Options q;
    q.overlap = 0.6;
    q.detrend = detrend;
    q.pairs = {0, 1};
    const Result want = in_memory(x, nchan, p, q);
    // Neighbouring chunks share an edge, leaving neither gap nor overlap. The six lengths are 1,
    // 4999, 1, 11999, 13000 and 10000; the single samples test chunks far shorter than the others.
    const std::vector<int64_t> edges = {0, 1, 5000, 5001, 17000, 30000, kN};
    std::vector<std::vector<double>> saved;
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
      lpsd_blocks *acc = pushed(x, nchan, p, q, edges[i], edges[i + 1] - edges[i], {4000});
      std::vector<double> s(static_cast<size_t>(lpsd_blocks_saved_size(acc)));
      ASSERT_EQ(lpsd_blocks_save(acc, s.data()), LPSD_OK);
      saved.push_back(s);
      lpsd_blocks_close(acc);
    }
    char message[256] = "";
    const lpsd_cross_options o = options_of(q, message, sizeof message);
    // Opens an empty accumulator over the whole series, whatever state it will load. In the
    // pairwise rounds that state may start past 0, as saved[2] does at 5000.
    auto open_any = [&]() {
      lpsd_blocks *acc = nullptr;
      EXPECT_EQ(lpsd_blocks_open(&acc, kN, 0, kN, nchan, p.m.data(), p.L.data(),
                                 static_cast<int64_t>(p.L.size()), 10.0, q.wintype, q.psll, &o,
                                 nullptr),
                LPSD_OK);
      return acc;
    };
    // b must begin where a ends. Each merge works in a fresh accumulator and returns a new state,
    // so the saved chunks stay intact for both groupings.
    auto merge = [&](const std::vector<double> &a, const std::vector<double> &b) {
      lpsd_blocks *acc = open_any();
      EXPECT_EQ(lpsd_blocks_load(acc, a.data(), static_cast<int64_t>(a.size())), LPSD_OK);
      EXPECT_EQ(lpsd_blocks_absorb(acc, b.data(), static_cast<int64_t>(b.size())), LPSD_OK)
          << lpsd_blocks_message(acc);
      std::vector<double> s(static_cast<size_t>(lpsd_blocks_saved_size(acc)));
      EXPECT_EQ(lpsd_blocks_save(acc, s.data()), LPSD_OK);
      lpsd_blocks_close(acc);
      return s;
    };
    std::vector<double> left = saved[0];
    for (size_t i = 1; i < saved.size(); ++i) left = merge(left, saved[i]);
    std::vector<std::vector<double>> level = saved;
    // Halves the list each round, keeping the order: 6 states become 3, then 2, then 1. An odd one
    // at the end moves up unmerged, so it still follows its left neighbour.
    while (level.size() > 1) {
      std::vector<std::vector<double>> next;
      for (size_t i = 0; i < level.size(); i += 2)
        next.push_back(i + 1 < level.size() ? merge(level[i], level[i + 1]) : level[i]);
      level = next;
    }
    for (const std::vector<double> &whole : {left, level[0]}) {
      lpsd_blocks *acc = open_any();
      ASSERT_EQ(lpsd_blocks_load(acc, whole.data(), static_cast<int64_t>(whole.size())), LPSD_OK);
      expect_same(result_of(acc, p.L.size(), nchan, 1), want, 1e-13);
      lpsd_blocks_close(acc);
    }
    // A chunk out of place, and a state of another plan, are refused.
    lpsd_blocks *acc = open_any();
    // The loaded state covers sample 0 alone, so the next chunk must start at 1, whereas saved[2]
    // starts at 5000.
    ASSERT_EQ(lpsd_blocks_load(acc, saved[0].data(), static_cast<int64_t>(saved[0].size())), LPSD_OK);
    EXPECT_EQ(lpsd_blocks_absorb(acc, saved[2].data(), static_cast<int64_t>(saved[2].size())),
              LPSD_BAD_ARGUMENT);
    // saved[1] is the chunk that would fit here. Changing one entry, or below giving a length one
    // short, therefore leaves that change as the reason for the refusal.
    std::vector<double> bad = saved[1];
    bad[2] += 1.0;
    EXPECT_EQ(lpsd_blocks_absorb(acc, bad.data(), static_cast<int64_t>(bad.size())), LPSD_BAD_ARGUMENT);
    EXPECT_EQ(lpsd_blocks_absorb(acc, saved[1].data(), static_cast<int64_t>(saved[1].size()) - 1),
              LPSD_BAD_ARGUMENT);
    lpsd_blocks_close(acc);
  }
}

// Halfway, the results count the segments completed so far: those of the
// first half's samples alone, where a segment of the half ends there.
TEST(Blocks, ResultsSoFarAreThoseOfTheSegmentsCompleted) {
  const std::vector<double> x = channels(kN, 1, 8);
  const Plan p = plan_for(kN);
  Options q;
  q.overlap = 0.5;
  const int64_t half = kN / 2;
  // Opened for all kN samples but given only half of them, so the plan is that of the whole series
  // while the data stop midway.
  lpsd_blocks *acc = pushed(x, 1, p, q, 0, kN, {1234}, half);
  const Result now = result_of(acc, p.L.size(), 1, 0);
  ASSERT_EQ(now.status, LPSD_OK);
  for (size_t j = 0; j < p.L.size(); ++j) {
    const int64_t L = static_cast<int64_t>(std::floor(p.L[j] + 0.5));
    const int64_t shift = now.shift[j];
    // Segments start every shift samples and count once their last sample is in: with half =
    // 20000, L = 4000 and shift = 2000, that is 16000 / 2000 + 1 = 9. The test for half < L is
    // needed because integer division rounds toward zero, and a small negative difference would
    // give 1.
    const int64_t expected = half < L ? 0 : (half - L) / shift + 1;
    EXPECT_EQ(now.segments[j], expected) << j;
    if (expected == 0) {
      // With no segment completed there is nothing to average, and the estimates must be NaN
      // rather than 0.
      EXPECT_TRUE(std::isnan(now.psd[j]) && std::isnan(now.dof[j]));
    }
  }
  // The rest pushed: the whole series' estimate.
  std::vector<double> rest(x.begin() + half, x.end());
  // Goes on with the accumulator whose results were just read, so the comparison below also shows
  // that reading them midway changes nothing.
  ASSERT_EQ(lpsd_blocks_push(acc, rest.data(), kN - half, kN - half, 1), LPSD_OK);
  expect_same(result_of(acc, p.L.size(), 1, 0), in_memory(x, 1, p, q), 0.0);
  // Nothing more than the plan takes, said by the accumulator itself.
  const double one = 1.0;
  EXPECT_EQ(lpsd_blocks_push(acc, &one, 1, 1, 1), LPSD_BAD_ARGUMENT);
  EXPECT_NE(std::string(lpsd_blocks_message(acc)).find("more than the 0 the range has left"),
            std::string::npos)
      << lpsd_blocks_message(acc);
  lpsd_blocks_close(acc);
}

// Puts a NaN in the first sample of the first block and fails on later blocks with its own
// message. The test expects the NaN to be named, so it must be found before a later read fails.
int32_t failing_read(void *, int64_t first, int64_t, double *out, char *message, size_t size) {
  if (first > 0) {
    std::snprintf(message, size, "the disk is gone");
    return 1;
  }
  out[0] = std::nan("");
  return 0;
}

// A plan for 100 samples or more.
const Plan kSmall{{1.5, 2.2, 3.0, 0.0}, {100.0, 50.0, 17.0, 2.0}};

TEST(Blocks, TheDriverRefusesBadSourcesAndReportsProgress) {
  const Plan &p = kSmall;
  Options q;
  char message[256] = "";
  lpsd_cross_options o = options_of(q, message, sizeof message);
  Result r(p.L.size(), 1, 0);
  lpsd_cross_result out = r.out();
  lpsd_channels_source bad{100, 1, failing_read, nullptr};
  EXPECT_EQ(lpsd_blocks_run(&bad, p.m.data(), p.L.data(), 4, 10.0, TAPERKIT_KAISER_REQUEST, 200.0,
                            &o, 10, &out),
            LPSD_SOURCE_FAILED);
  EXPECT_NE(std::string(message).find("sample 0 of channel 1 is NaN"), std::string::npos) << message;
  // With blocks of 10, the source below fails on its sixth read, at sample 50. Asking for the
  // series mean puts a measuring pass first, and the source's own text must come through
  // unchanged.
  o.series_detrend = LPSD_DETREND_MEAN;
  lpsd_channels_source gone{100, 1, [](void *, int64_t first, int64_t count, double *out,
                                       char *message, size_t size) -> int32_t {
                              if (first >= 50) {
                                std::snprintf(message, size, "the disk is gone");
                                return 1;
                              }
                              std::fill(out, out + count, 1.0);
                              return 0;
                            },
                            nullptr};
  EXPECT_EQ(lpsd_blocks_run(&gone, p.m.data(), p.L.data(), 4, 10.0, TAPERKIT_KAISER_REQUEST, 200.0,
                            &o, 10, &out),
            LPSD_SOURCE_FAILED);
  EXPECT_STREQ(message, "the disk is gone");
  // The user pointer is null and read_memory would dereference it, so the channel count has to be
  // refused before anything is read.
  lpsd_channels_source none{100, 0, read_memory, nullptr};
  EXPECT_EQ(lpsd_blocks_run(&none, p.m.data(), p.L.data(), 4, 10.0, TAPERKIT_KAISER_REQUEST, 200.0,
                            &o, 10, &out),
            LPSD_BAD_ARGUMENT);

  // Progress rises to 1, told on the calling thread.
  const std::vector<double> x = channels(kN, 2, 4);
  Memory memory{&x, kN, 2};
  const lpsd_channels_source source{kN, 2, read_memory, &memory};
  const Plan plan = plan_for(kN);
  Result r2(plan.L.size(), 2, 0);
  lpsd_cross_result out2 = r2.out();
  // Built afresh to drop the mean detrending set above, then given the linear one.
  o = options_of(q, message, sizeof message);
  o.series_detrend = LPSD_DETREND_LINEAR;
  std::vector<double> told;
  // Appends without a lock, which relies on progress being reported on the calling thread.
  o.progress = [](void *user, double f) { static_cast<std::vector<double> *>(user)->push_back(f); };
  o.progress_user = &told;
  // The count of 8 is written out while r2 is sized from plan.L, so plan_for must supply at least
  // 8 frequencies.
  ASSERT_EQ(lpsd_blocks_run(&source, plan.m.data(), plan.L.data(), 8, 10.0, TAPERKIT_KAISER_REQUEST,
                            200.0, &o, 1000, &out2),
            LPSD_OK);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  // One pass for the mean, one for the line, one for the spectra.
  EXPECT_EQ(memory.reads, 3 * (kN / 1000));
}

TEST(Blocks, OpenRefusesWhatDoesNotFit) {
  const Plan &p = kSmall;
  char message[256] = "";
  Options q;
  lpsd_cross_options o = options_of(q, message, sizeof message);
  // Starts as a non-null pointer that is never dereferenced, so the null check after the refusal
  // shows that open itself cleared it.
  lpsd_blocks *acc = reinterpret_cast<lpsd_blocks *>(&o);
  // The range runs from 900 for 101 samples and ends at 1001, one past the series of 1000.
  EXPECT_EQ(lpsd_blocks_open(&acc, 1000, 900, 101, 1, p.m.data(), p.L.data(), 4, 1.0,
                             TAPERKIT_KAISER_REQUEST, 200.0, &o, nullptr),
            LPSD_BAD_ARGUMENT);
  EXPECT_EQ(acc, nullptr);
  EXPECT_NE(std::string(message).find("range"), std::string::npos);
  o.series_detrend = LPSD_DETREND_MEAN;
  EXPECT_EQ(lpsd_blocks_open(&acc, 1000, 0, 1000, 1, p.m.data(), p.L.data(), 4, 1.0,
                             TAPERKIT_KAISER_REQUEST, 200.0, &o, nullptr),
            LPSD_BAD_ARGUMENT);
  // Back to no series detrending, so that the unknown mode 7 in the trend is what gets refused.
  o.series_detrend = LPSD_DETREND_NONE;
  const lpsd_trend no_mode{7, 0.0, 0.0, 0.0};
  EXPECT_EQ(lpsd_blocks_open(&acc, 1000, 0, 1000, 1, p.m.data(), p.L.data(), 4, 1.0,
                             TAPERKIT_KAISER_REQUEST, 200.0, &o, &no_mode),
            LPSD_BAD_ARGUMENT);
  std::vector<double> L = p.L;
  L[0] = 1001.0;
  EXPECT_EQ(lpsd_blocks_open(&acc, 1000, 0, 1000, 1, p.m.data(), L.data(), 8, 1.0,
                             TAPERKIT_KAISER_REQUEST, 200.0, &o, nullptr),
            LPSD_BAD_ARGUMENT);
}

}  // namespace
