// test_channels_in_blocks.cpp: several channels whose samples come in blocks
// against the same samples in memory. A source of three channels gives
// spectra()'s matrices and cross_spectra()'s transfer function bit for bit
// in every detrend mode; the stream pushed blocks of varied sizes gives the
// segments so far, and after the last sample the whole series' estimates;
// chunk states merged in any grouping give them within rounding; progress
// rises to 1 and what it throws stops the call; refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"

namespace {

// The length is no multiple of the block sizes used below, so a pass ends in a short block: 4097
// leaves 1332 samples and 1000 leaves 11.
const int64_t kN = 30011;

// Three channels: noise, a filtered copy of it with an offset, a drift.
std::vector<std::vector<double>> recording(int64_t n) {
  // The fixed seed gives the same recording at each call. The three channels draw from one
  // generator in turn, so reordering the draws changes all of them.
  std::mt19937_64 gen(7);
  std::normal_distribution<double> normal;
  std::vector<std::vector<double>> x(3, std::vector<double>(static_cast<size_t>(n)));
  double state = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    x[0][i] = normal(gen);
    state = 0.7 * state + x[0][i];
    x[1][i] = 2.0 + state + 0.1 * normal(gen);
    // The drift reaches about 30 at the last sample, far above the unit noise, so a trend left in
    // would show.
    x[2][i] = 1e-3 * i + normal(gen);
  }
  return x;
}

// The reader keeps a reference to x, so x must outlive the source and must not be resized while it
// is in use. The length comes from channel 0, and the others must be as long. When firsts is
// given, the start of each block read is noted there.
dunvel::channels_source source_of(const std::vector<std::vector<double>> &x,
                                  std::vector<int64_t> *firsts = nullptr) {
  dunvel::channels_source s;
  s.length = static_cast<int64_t>(x[0].size());
  s.channels = static_cast<int32_t>(x.size());
  s.read = [&x, firsts](int64_t first, int64_t count, double *out) {
    if (firsts != nullptr) firsts->push_back(first);
    // A block is written channel after channel, not frame by frame: with count = 4, channel 1
    // starts at out[4].
    for (size_t c = 0; c < x.size(); ++c)
      std::copy(x[c].begin() + first, x[c].begin() + first + count, out + c * count);
  };
  return s;
}

dunvel::spectrum_options options_for(const std::string &detrend) {
  dunvel::spectrum_options o;
  o.jdes = 80;
  o.detrend = detrend;
  return o;
}

// tol is relative to the wanted value, and 0.0 demands equality. The frequency grid, segment
// counts and other plan fields must be equal whatever tol is.
void expect_same(const dunvel::spectra_result &got, const dunvel::spectra_result &want,
                 double tol) {
  ASSERT_EQ(got.channels.size(), want.channels.size());
  for (size_t c = 0; c < want.channels.size(); ++c) {
    const dunvel::spectrum_result &g = got.channels[c], &w = want.channels[c];
    EXPECT_EQ(g.f, w.f);
    EXPECT_EQ(g.K, w.K);
    EXPECT_EQ(g.dof, w.dof);
    EXPECT_EQ(g.enbw, w.enbw);
    EXPECT_EQ(g.detrend, w.detrend);
    for (size_t j = 0; j < w.f.size(); ++j) {
      EXPECT_NEAR(g.Pxx[j], w.Pxx[j], tol * w.Pxx[j]) << c << " " << j;
      EXPECT_NEAR(g.lower[j], w.lower[j], tol * w.lower[j]) << c << " " << j;
    }
  }
  ASSERT_EQ(got.Pxy.size(), want.Pxy.size());
  for (size_t i = 0; i < want.Pxy.size(); ++i) {
    // The size of the complex difference catches an error in phase as well as one in magnitude.
    EXPECT_NEAR(std::abs(got.Pxy[i] - want.Pxy[i]), 0.0, tol * std::abs(want.Pxy[i])) << i;
    // Coherence lies between 0 and 1, so its bound is absolute and needs no scaling by the value.
    EXPECT_NEAR(got.coherence[i], want.coherence[i], tol * 10) << i;
  }
}

TEST(ChannelsInBlocks, ASourceGivesTheInMemoryMatricesInEveryMode) {
  const std::vector<std::vector<double>> x = recording(kN);
  for (const char *mode : {"none", "mean", "linear", "segment-mean", "segment-linear"}) {
    SCOPED_TRACE(mode);
    dunvel::block_options blocks;
    blocks.block_size = 4097;
    std::vector<int64_t> firsts;
    const dunvel::spectra_result got =
        dunvel::spectra(source_of(x, &firsts), 50.0, options_for(mode), blocks);
    expect_same(got, dunvel::spectra(x, 50.0, options_for(mode)), 0.0);
    // Rising blocks, one pass and one more for each sum of a whole-series trend.
    const size_t passes = std::string(mode) == "mean" ? 2 : std::string(mode) == "linear" ? 3 : 1;
    // The division rounds up: 30011 samples in blocks of 4097 take 8 reads, so "mean" needs 16 in
    // all, "linear" 24 and the other modes 8.
    EXPECT_EQ(firsts.size(), passes * ((kN + 4096) / 4097));
  }
}

TEST(ChannelsInBlocks, ATwoChannelSourceGivesTheTransferFunction) {
  const std::vector<std::vector<double>> x = recording(kN);
  const std::vector<std::vector<double>> pair = {x[0], x[1]};
  const dunvel::cross_result got =
      dunvel::cross_spectra(source_of(pair), 50.0, options_for("segment-linear"));
  const dunvel::cross_result want = dunvel::cross_spectra(x[0], x[1], 50.0, options_for("segment-linear"));
  EXPECT_EQ(got.Pxy, want.Pxy);
  EXPECT_EQ(got.H, want.H);
  EXPECT_EQ(got.magnitude_sigma, want.magnitude_sigma);
  EXPECT_EQ(got.phase_sigma, want.phase_sigma);
  EXPECT_EQ(got.Pyy, want.Pyy);
  EXPECT_EQ(got.radius, want.radius);
  EXPECT_EQ(got.magnitude_lower, want.magnitude_lower);
  EXPECT_EQ(got.phase_upper, want.phase_upper);
  // A transfer function relates two channels, so a source of three is refused.
  EXPECT_THROW(dunvel::cross_spectra(source_of(x), 50.0), dunvel::error);
}

TEST(ChannelsInBlocks, ThePairOfAWholeStateGivesTheTransferFunction) {
  const std::vector<std::vector<double>> x = recording(kN);
  dunvel::chunk_request r;
  // nx is the length of the whole series, not of a chunk. Here the one chunk covers it all, so
  // nothing has to be merged.
  r.nx = kN;
  r.channels = 2;
  r.fs = 50.0;
  r.options = options_for("segment-mean");
  // The chunk holds all of x[0] and then all of x[1], the same channel after channel order that a
  // source fills.
  std::vector<double> both(x[0]);
  both.insert(both.end(), x[1].begin(), x[1].end());
  const std::vector<double> state = dunvel::chunk_state(r, both.data(), 0, kN);
  const dunvel::cross_result got = dunvel::cross_from_state(r, state);
  const dunvel::cross_result want = dunvel::cross_spectra(x[0], x[1], 50.0, r.options);
  EXPECT_EQ(got.Pxy, want.Pxy);
  EXPECT_EQ(got.H, want.H);
  EXPECT_EQ(got.radius, want.radius);
  EXPECT_EQ(got.magnitude_upper, want.magnitude_upper);
  EXPECT_EQ(got.phase_lower, want.phase_lower);
  EXPECT_EQ(got.x.lower, want.x.lower);
  // The state was built for two channels; read with a request for three, it is refused.
  r.channels = 3;
  EXPECT_THROW(dunvel::cross_from_state(r, state), dunvel::error);
}

TEST(ChannelsInBlocks, TheStreamGivesTheSegmentsSoFarAndThenTheWhole) {
  const std::vector<std::vector<double>> x = recording(kN);
  dunvel::spectrum_options o = options_for("segment-mean");
  dunvel::stream s(kN, 3, 50.0, o);
  // One round of these sizes is 10098 samples, and the last push is cut from 7000 to the 6717 that
  // remain.
  const int64_t sizes[] = {1, 50, 2048, 999, 7000};
  int64_t at = 0;
  for (int i = 0; at < kN; ++i) {
    const int64_t n = std::min(sizes[i % 5], kN - at);
    // Frames of three samples, as an acquisition card delivers them.
    std::vector<double> frames(static_cast<size_t>(3 * n));
    for (int64_t k = 0; k < n; ++k)
      for (int c = 0; c < 3; ++c) frames[3 * k + c] = x[c][at + k];
    // The strides say that neighbouring channels are 1 apart and successive samples of a channel 3
    // apart, matching frames[3 * k + c].
    s.push(frames.data(), n, 1, 3);
    at += n;
    // True for a single push, the one that crosses the middle. With these sizes that is the push
    // that brings at to 20196.
    if (at > kN / 2 && at - n <= kN / 2) {
      const dunvel::spectra_result now = s.result();
      const std::vector<double> &L = now.channels[0].L, &K = now.channels[0].K;
      const std::vector<double> &shift = now.channels[0].shift;
      for (size_t j = 0; j < L.size(); ++j) {
        // Counts the whole segments that fit so far. With at = 20196, a length of 1000 and a shift
        // of 500, floor(19196 / 500) + 1 = 39; a segment longer than the data so far counts 0.
        const double expected = at < L[j] ? 0 : std::floor((at - L[j]) / shift[j]) + 1;
        EXPECT_EQ(K[j], expected) << j;
        // Without a complete segment there is nothing to average, and the density is NaN until one
        // is there.
        EXPECT_EQ(std::isnan(now.channels[2].Pxx[j]), expected == 0) << j;
      }
    }
  }
  EXPECT_EQ(s.pushed(), kN);
  expect_same(s.result(), dunvel::spectra(x, 50.0, o), 0.0);
  // The stream was made for kN samples and has them all, so a further one is refused.
  const double one = 1.0;
  EXPECT_THROW(s.push(&one, 1, 1, 1), dunvel::error);
  // The spectrum's default detrending is each segment's mean here; a line
  // through the whole series cannot be known while it arrives.
  dunvel::stream by_default(kN, 3, 50.0, options_for("mean"));
  EXPECT_EQ(by_default.result().channels[0].detrend, "segment-mean");
  EXPECT_THROW(dunvel::stream(kN, 3, 50.0, options_for("linear")), dunvel::error);
  std::vector<double> bad(3, 1.0);
  // Index 1 of the frame is the second channel. The message counts channels from 1 but samples
  // from 0.
  bad[1] = std::nan("");
  try {
    by_default.push(bad.data(), 1, 1, 3);
    ADD_FAILURE() << "a NaN was taken";
  } catch (const dunvel::error &e) {
    EXPECT_STREQ(e.what(), "dunvel: x must hold finite numbers only: sample 0 of channel 2 is NaN");
  }
  // A refused push must leave the stream as it was, with none of the frame counted.
  EXPECT_EQ(by_default.pushed(), 0);
}

TEST(ChannelsInBlocks, ChunkStatesMergedGiveTheWhole) {
  std::vector<std::vector<double>> x = recording(kN);
  for (double &v : x[1]) v -= 2.0;  // no large offset: chunk edges cost rounding
  for (const char *mode : {"linear", "segment-linear"}) {
    SCOPED_TRACE(mode);
    dunvel::chunk_request r;
    r.nx = kN;
    r.channels = 3;
    r.fs = 50.0;
    r.options = options_for(mode);
    const dunvel::spectra_result want = dunvel::spectra(x, 50.0, r.options);
    if (std::string(mode) == "linear") {
      for (int c = 0; c < 3; ++c) {
        // The series is passed over twice: the first call gives the sum and so the mean, which the
        // second needs for the sums behind the slope tx / tt. The trends are stored in channel
        // order. The mode "segment-linear" needs none of this, as its lines are fitted within the
        // segments.
        dunvel::trend_sums t = dunvel::chunk_trend_sums(x[c].data(), 0, kN, kN, 0.0, false);
        const double mean = t.sum / kN;
        t = dunvel::chunk_trend_sums(x[c].data(), 0, kN, kN, mean, true);
        r.trends.push_back(dunvel::series_trend{"linear", mean, t.tx / t.tt});
      }
    }
    std::vector<std::vector<double>> states;
    // The chunks hold 7000, 1, 11999 and 11011 samples. The single sample tests a chunk too short
    // to hold a segment, whose segments must be pieced together from its neighbours.
    const int64_t edges[] = {0, 7000, 7001, 19000, kN};
    for (int i = 0; i + 1 < 5; ++i) {
      const int64_t first = edges[i], count = edges[i + 1] - edges[i];
      std::vector<double> chunk;
      for (int c = 0; c < 3; ++c) chunk.insert(chunk.end(), x[c].begin() + first, x[c].begin() + first + count);
      // first is the chunk's place in the whole series, which lets the merge know which samples
      // adjoin.
      states.push_back(dunvel::chunk_state(r, chunk.data(), first, count));
    }
    const std::vector<double> left = dunvel::merge_chunk_states(r, states[0], states[1]);
    const std::vector<double> right = dunvel::merge_chunk_states(r, states[2], states[3]);
    // Merging the two halves last, not chunk by chunk from the left, adds the terms in another
    // order than the in-memory call, hence a tolerance in place of equality.
    expect_same(dunvel::spectra_from_state(r, dunvel::merge_chunk_states(r, left, right)), want,
                1e-12);
    // left ends at sample 7001, and a state that does not cover the whole series gives no spectra.
    EXPECT_THROW(dunvel::spectra_from_state(r, left), dunvel::error);
    // The earlier chunk must come first; the same two states in reverse are refused.
    EXPECT_THROW(dunvel::merge_chunk_states(r, states[1], states[0]), dunvel::error);
  }
}

TEST(ChannelsInBlocks, ProgressRisesToOneAndWhatItThrowsStopsTheCall) {
  const std::vector<std::vector<double>> x = recording(kN);
  dunvel::spectrum_options o = options_for("mean");
  std::vector<double> told;
  o.progress = [&told](double f) { told.push_back(f); };
  dunvel::block_options blocks;
  blocks.block_size = 1000;
  dunvel::spectra(source_of(x), 50.0, o, blocks);
  // An assertion, because back() on an empty vector is undefined.
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  // The exception must come out of spectra() to the caller, not be swallowed on the way.
  o.progress = [](double) { throw std::runtime_error("the window was closed"); };
  EXPECT_THROW(dunvel::spectra(source_of(x), 50.0, o, blocks), std::runtime_error);
}

// Samples whose sum overflows: the whole-series mean is infinite, and the
// densities are NaN read in blocks as in memory, not a refusal of a trend.
TEST(ChannelsInBlocks, AMeanThatOverflowsGivesWhatMemoryGives) {
  std::vector<std::vector<double>> x = recording(kN);
  // Each sample is finite and passes the check for finite numbers, but the sum of two is already
  // 2e308, beyond the largest double of about 1.8e308.
  for (double &v : x[1]) v = 1e308;
  const dunvel::spectra_result got = dunvel::spectra(source_of(x), 50.0, options_for("mean"));
  const dunvel::spectra_result want = dunvel::spectra(x, 50.0, options_for("mean"));
  for (size_t c = 0; c < 3; ++c)
    for (size_t j = 0; j < want.channels[c].Pxx.size(); ++j) {
      const double g = got.channels[c].Pxx[j], w = want.channels[c].Pxx[j];
      // NaN differs from itself, so two NaNs are accepted explicitly; expect_same would fail on
      // them.
      EXPECT_TRUE(g == w || (std::isnan(g) && std::isnan(w))) << c << " " << j;
    }
  // Makes sure the overflow did reach the densities, since the loop above would also pass on
  // ordinary numbers.
  EXPECT_TRUE(std::isnan(got.channels[1].Pxx[0]));
}

TEST(ChannelsInBlocks, AnInMemoryCallTellsItsProgressToo) {
  const std::vector<std::vector<double>> x = recording(kN);
  dunvel::spectrum_options o = options_for("segment-linear");
  std::vector<double> told;
  o.progress = [&told](double f) { told.push_back(f); };
  const dunvel::spectra_result with = dunvel::spectra(x, 50.0, o);
  // At least two reports are needed for the start at 0 and the end at 1 to be separate calls.
  ASSERT_GE(told.size(), 2u);
  EXPECT_EQ(told.front(), 0.0);
  EXPECT_EQ(told.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  // The reference runs without a callback, so equality shows that reporting progress leaves the
  // numbers alone.
  expect_same(with, dunvel::spectra(x, 50.0, options_for("segment-linear")), 0.0);
}

}  // namespace
