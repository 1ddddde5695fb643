// The several-channel engine through its C interface: one channel without
// overlap or detrending gives the single-channel core's bits; any number of
// threads or piece size gives the same bits; a channel's spectrum does not
// depend on its company; overlapped, detrended segments match a long-double
// reference written here; the segmentation follows the overlap; every
// refusal names its argument and writes nothing; cancellation stops a call.
#include "lpsd_cross.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <random>
#include <limits>
#include <string>
#include <vector>

#include "gaussian_noise.h"
#include "mixed_plan.h"
#include "lpsd.h"
#include "lpsd_source.h"
#include "lpsd_stats.h"
#include "taperkit.h"

namespace {

// Most tests here send a Request and a Plan through cross, which owns the output arrays, fills
// them with -1, calls lpsd_cross_run and hands everything back as a Cross. Exact claims are then
// checked by same_bits, which compares bytes, so that 0.0 and -0.0 differ and equal NaN patterns
// match; approximate claims go against a reference computed in the test. Samples lie channel after
// channel, densities likewise by frequency, and cross-spectra pair after pair as real and
// imaginary parts. A change to that layout must be made in cross and in the index arithmetic of
// the tests together.
bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}


// Owns the memory that the engine's result pointers refer to during a run. The status of 99 stands
// only until cross stores the engine's return value.
struct Cross {
  std::vector<double> psd, ps, csd, cps, enbw, dof;
  std::vector<int64_t> segments, shift;
  int32_t status = 99;
  std::string refusal;  // what the engine said it refused
};

// The defaults ask for no overlap and no detrending, which is the setting the comparison with the
// single-channel core relies on. A test changes only the fields it is about.
struct Request {
  double overlap = 0.0;
  int32_t detrend = LPSD_DETREND_NONE;
  int32_t series_detrend = LPSD_DETREND_NONE;
  // Flat list of channel numbers, two to a pair: {0, 1, 2, 0} means the pairs (0, 1) and (2, 0).
  std::vector<int32_t> pairs;
  int32_t nthreads = 0;
  int32_t chunk = 0;
  int32_t wintype = TAPERKIT_KAISER_REQUEST;
  double psll = 200.0;
  double fs = 10.0;
};

// Runs the engine once and returns what it wrote, refused calls included: it asserts nothing
// itself, so each caller checks the status it expects. nchan must match the way x was laid out,
// since the samples per channel are worked out from it.
Cross cross(const std::vector<double> &x, int32_t nchan, const Plan &p, const Request &q,
            lpsd_cancel_fn cancel = nullptr, void *user = nullptr) {
  // The case that asks for 0 channels must reach the engine to be refused there; without the lower
  // limit of 1 this division would fail first.
  const int64_t nx = static_cast<int64_t>(x.size()) / std::max(nchan, 1);
  const size_t nf = p.L.size(), npairs = q.pairs.size() / 2;
  Cross c;
  // A density cannot be negative, so a -1 found after the run marks an element that was not
  // written. With 0 channels this array is empty.
  c.psd.assign(nf * nchan, -1.0);
  c.ps.assign(nf * nchan, -1.0);
  // Two numbers for each frequency and pair. The extra element keeps data() pointing at real
  // storage when no pair is wanted; it holds -1 in both arrays when two runs are compared, so it
  // does not disturb same_bits.
  c.csd.assign(2 * nf * npairs + 1, -1.0);
  c.cps.assign(2 * nf * npairs + 1, -1.0);
  c.enbw.assign(nf, -1.0);
  c.dof.assign(nf, -1.0);
  c.segments.assign(nf, -1);
  c.shift.assign(nf, -1);
  lpsd_cross_options o;
  // Must come before the assignments below, which would otherwise be overwritten; it also gives a
  // value to the options that this helper does not set.
  lpsd_cross_defaults(&o);
  o.overlap = q.overlap;
  o.detrend = q.detrend;
  o.series_detrend = q.series_detrend;
  o.npairs = static_cast<int32_t>(npairs);
  // Borrowed, not copied here: q has to outlive the run, which it does as the caller's object.
  o.pairs = q.pairs.data();
  o.nthreads = q.nthreads;
  o.chunk = q.chunk;
  o.cancel = cancel;
  o.cancel_user = user;
  // The starting text tells a buffer the engine left alone from one it emptied.
  char refusal[256] = "(unchanged)";
  o.message = refusal;
  o.message_size = sizeof refusal;
  // Filled by position. The first six members are all pointers to double, so two of them swapped
  // would still compile and only show up as wrong numbers.
  lpsd_cross_result r = {c.psd.data(), c.ps.data(), c.csd.data(), c.cps.data(),
                         c.enbw.data(), c.dof.data(), c.segments.data(), c.shift.data()};
  c.status = lpsd_cross_run(x.data(), nx, nchan, p.m.data(), p.L.data(),
                            static_cast<int64_t>(nf), q.fs, q.wintype, q.psll, &o, &r);
  c.refusal = refusal;
  return c;
}

// ---- The single-channel core's bits ----------------------------------------

struct WindowCase {
  // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
  // underscores.
  const char *name;
  int32_t type;
  double psll;
};

class OneChannel : public ::testing::TestWithParam<WindowCase> {};

// Runs lpsd_run once for the window, then the several-channel engine with one channel at two piece
// sizes, and asks for identical bytes in the density, the power spectrum and the noise bandwidth.
TEST_P(OneChannel, SameBitsAsTheCore) {
  const int64_t nx = 50000;
  const std::vector<double> x = gaussian_noise(static_cast<size_t>(nx), 3);
  const Plan p = plan_for(nx);
  const size_t nf = p.L.size();
  std::vector<double> enbw(nf), P(nf), Pxx(nf);
  ASSERT_EQ(lpsd_run(enbw.data(), P.data(), Pxx.data(), x.data(), nx, p.m.data(), p.L.data(),
                     static_cast<int64_t>(nf), 10.0, GetParam().type, GetParam().psll, 3,
                     nullptr, nullptr),
            LPSD_OK);
  Request q;
  q.wintype = GetParam().type;
  q.psll = GetParam().psll;
  for (int32_t chunk : {0, 2048}) {
    q.chunk = chunk;
    const Cross c = cross(x, 1, p, q);
    ASSERT_EQ(c.status, LPSD_OK) << c.refusal;
    EXPECT_TRUE(same_bits(c.psd, Pxx)) << "chunk " << chunk;
    EXPECT_TRUE(same_bits(c.ps, P)) << "chunk " << chunk;
    EXPECT_TRUE(same_bits(c.enbw, enbw)) << "chunk " << chunk;
    for (size_t j = 0; j < nf; ++j) {
      // The length is L rounded half up, and without overlap the segments lie end to end with the
      // remainder dropped: L = 777.5 would give 778 samples and 50000 / 778 = 64 segments.
      EXPECT_EQ(c.segments[j], nx / static_cast<int64_t>(std::floor(p.L[j] + 0.5)));
      // Segments that share no samples count as independent, and each brings two degrees of
      // freedom, one for the real and one for the imaginary part.
      EXPECT_EQ(c.dof[j], 2.0 * c.segments[j]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, OneChannel,
                         ::testing::Values(WindowCase{"Hanning", 3, 0.0},
                                           WindowCase{"Rectangular", 0, 0.0},
                                           WindowCase{"HFT248D", 30, 0.0},
                                           WindowCase{"Kaiser200", TAPERKIT_KAISER_REQUEST, 200.0}),
                         [](const ::testing::TestParamInfo<WindowCase> &info) {
                           return std::string(info.param.name);
                         });

// ---- Determinism and independence -------------------------------------------

TEST(Channels, ThreadsAndPiecesChangeNoBit) {
  const int64_t nx = 40000;
  const std::vector<double> x = gaussian_noise(static_cast<size_t>(3 * nx), 11);
  const Plan p = plan_for(nx);
  Request q;
  q.overlap = 0.6;
  q.detrend = LPSD_DETREND_LINEAR;
  // Four pairs: (0, 1), (2, 0) with the higher channel first, (1, 2), and channel 1 with itself.
  q.pairs = {0, 1, 2, 0, 1, 2, 1, 1};
  // The reference is the run on one thread with chunk 0; the loops below vary both settings
  // against it.
  q.nthreads = 1;
  const Cross reference = cross(x, 3, p, q);
  ASSERT_EQ(reference.status, LPSD_OK) << reference.refusal;
  for (int32_t threads : {2, 5, 16}) {
    for (int32_t chunk : {0, 4096}) {
      q.nthreads = threads;
      q.chunk = chunk;
      const Cross c = cross(x, 3, p, q);
      ASSERT_EQ(c.status, LPSD_OK);
      const std::string where = std::to_string(threads) + " threads, chunk " + std::to_string(chunk);
      EXPECT_TRUE(same_bits(c.psd, reference.psd)) << where;
      EXPECT_TRUE(same_bits(c.csd, reference.csd)) << where;
      EXPECT_TRUE(same_bits(c.cps, reference.cps)) << where;
      EXPECT_TRUE(same_bits(c.dof, reference.dof)) << where;
    }
  }
}

// Each channel detrended into a copy, as lpsd_detrend_source gives it.
std::vector<double> detrended_copy(const std::vector<double> &x, int32_t nchan, int32_t mode) {
  const int64_t nx = static_cast<int64_t>(x.size()) / nchan;
  std::vector<double> out(x.size());
  for (int32_t c = 0; c < nchan; ++c) {
    struct Memory {
      // Source callback: copies count samples starting at first, with user pointing at the first
      // sample of one channel, and returns 0 for success. A static member of a local struct
      // converts to the plain function pointer that lpsd_source holds.
      static int32_t read(void *user, int64_t first, int64_t count, double *to, char *, size_t) {
        const double *from = static_cast<const double *>(user) + first;
        std::copy(from, from + count, to);
        return 0;
      }
    };
    // The cast only fits the void pointer of the interface; read turns it back into a pointer to
    // const. inner, d and x all live until the read at the end of the loop body.
    const lpsd_source inner{nx, Memory::read, const_cast<double *>(x.data() + c * nx)};
    lpsd_detrend d;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
    // vector. The preparation has to come before the detrended source is made from d.
    EXPECT_EQ(LPSD_OK, lpsd_detrend_prepare(&d, &inner, mode, 0, nullptr, nullptr, nullptr, 0));
    const lpsd_source source = lpsd_detrend_source(&d);
    // Asks for the whole channel in one read, so the comparison in TheBitsOfADetrendedCopy also
    // requires that the removed trend does not depend on how the reads are split.
    EXPECT_EQ(0, source.read(source.user, 0, nx, out.data() + c * nx, nullptr, 0));
  }
  return out;
}

// The whole-series trend removed as the sums read the samples gives the
// bits of the same analysis of a detrended copy: short frequencies in
// groups, long ones in pieces (a short piece makes more of them), with and
// without overlap, per-segment detrending and pairs.
TEST(SeriesTrend, TheBitsOfADetrendedCopy) {
  const int64_t nx = 40001;
  std::vector<double> x = gaussian_noise(static_cast<size_t>(2 * nx), 12);
  for (int64_t i = 0; i < nx; ++i) {
    // Channel 0 gets a trend from 1000 at the first sample to 1000 + 0.25 * 40000 = 11000 at the
    // last.
    x[static_cast<size_t>(i)] += 1e3 + 0.25 * static_cast<double>(i);
    // Subtracting 7.5 - 0.001 i adds a line from -7.5 to 32.5, so the two channels need different
    // trends and one shared between them would be noticed.
    x[static_cast<size_t>(nx + i)] -= 7.5 - 1e-3 * static_cast<double>(i);
  }
  const Plan p = plan_for(nx);
  for (int32_t mode : {LPSD_DETREND_MEAN, LPSD_DETREND_LINEAR}) {
    const std::vector<double> copy = detrended_copy(x, 2, mode);
    for (double overlap : {0.0, 0.6}) {
      for (int32_t detrend : {LPSD_DETREND_NONE, LPSD_DETREND_LINEAR}) {
        for (int32_t chunk : {0, 4096}) {
          Request q;
          q.overlap = overlap;
          q.detrend = detrend;
          q.pairs = {0, 1};
          q.chunk = chunk;
          q.nthreads = 3;
          // Must run before the next line sets series_detrend: the copy has already lost its
          // trend, and the expected bits come from an analysis without that option.
          const Cross expected = cross(copy, 2, p, q);
          q.series_detrend = mode;
          const Cross c = cross(x, 2, p, q);
          ASSERT_EQ(LPSD_OK, c.status) << c.refusal;
          const std::string where = "mode " + std::to_string(mode) + ", overlap " +
                                    std::to_string(overlap) + ", detrend " +
                                    std::to_string(detrend) + ", chunk " + std::to_string(chunk);
          EXPECT_TRUE(same_bits(c.psd, expected.psd)) << where;
          EXPECT_TRUE(same_bits(c.csd, expected.csd)) << where;
          EXPECT_TRUE(same_bits(c.dof, expected.dof)) << where;
        }
      }
    }
  }
}

// A sample that is not finite is refused before anything is written.
TEST(SeriesTrend, RefusesASampleThatIsNotFinite) {
  std::vector<double> x = gaussian_noise(3000, 13);
  // 3000 samples in two channels are 1500 each, so index 2500 is sample 1000 of channel 1. The
  // refusal counts within the channel, hence the 1000 in the text looked for below.
  x[2500] = std::numeric_limits<double>::infinity();
  Request q;
  q.series_detrend = LPSD_DETREND_MEAN;
  const Plan p = {{3.0, 5.5}, {500.0, 100.0}};
  const Cross c = cross(x, 2, p, q);
  EXPECT_EQ(LPSD_BAD_ARGUMENT, c.status);
  EXPECT_NE(std::string::npos, c.refusal.find("sample 1000 is infinite")) << c.refusal;
  EXPECT_EQ(-1.0, c.psd[0]);
}

// One run on four channels with pairs is compared, column by column, with four runs on a single
// channel each.
TEST(Channels, EachChannelAsIfAlone) {
  const int64_t nx = 30000;
  const std::vector<double> x = gaussian_noise(static_cast<size_t>(4 * nx), 5);
  const Plan p = plan_for(nx);
  const size_t nf = p.L.size();
  Request q;
  q.overlap = 0.75;
  q.detrend = LPSD_DETREND_MEAN;
  q.pairs = {3, 3, 1, 2, 2, 1};
  const Cross all = cross(x, 4, p, q);
  ASSERT_EQ(all.status, LPSD_OK);
  for (int32_t c = 0; c < 4; ++c) {
    const std::vector<double> alone_x(x.begin() + c * nx, x.begin() + (c + 1) * nx);
    Request alone_q = q;
    // A run on one channel knows only channel 0, so the pairs naming channels 1 to 3 would be
    // refused.
    alone_q.pairs.clear();
    const Cross alone = cross(alone_x, 1, p, alone_q);
    const std::vector<double> column(all.psd.begin() + c * nf, all.psd.begin() + (c + 1) * nf);
    EXPECT_TRUE(same_bits(column, alone.psd)) << "channel " << c;
  }
  for (size_t j = 0; j < nf; ++j) {
    // (3, 3) is channel 3's auto-density; (2, 1) is the conjugate of (1, 2).
    EXPECT_EQ(all.csd[2 * j], all.psd[3 * nf + j]);
    EXPECT_EQ(all.csd[2 * j + 1], 0.0);
    // Pair k starts at 2 * k * nf, real part first, so this compares pair 2, (2, 1), with pair 1,
    // (1, 2). Exact equality holds the engine to the same products whichever channel comes first.
    EXPECT_EQ(all.csd[2 * (2 * nf + j)], all.csd[2 * (nf + j)]);
    EXPECT_EQ(all.csd[2 * (2 * nf + j) + 1], -all.csd[2 * (nf + j) + 1]);
    // The power spectrum is the density times the noise bandwidth.
    EXPECT_NEAR(all.ps[j], all.psd[j] * all.enbw[j], 1e-14 * all.ps[j]);
  }
}

// ---- Against a long-double reference ----------------------------------------

// The estimate written out: each segment's least-squares mean (and line)
// removed, the window applied, the DFT bin in long double, averaged.
std::vector<long double> reference_csd(const double *a, const double *b, int64_t nx,
                                       const std::vector<double> &w, double m, double L,
                                       int64_t shift, int32_t detrend) {
  const int64_t length = static_cast<int64_t>(w.size());
  long double re = 0, im = 0, ws2 = 0;
  // The sum of the squared window, by which the averaged product is divided to make a density.
  for (double v : w) ws2 += static_cast<long double>(v) * v;
  int64_t K = 0;
  // Gives one segment's transform with the sign exp(-i theta). Mean and slope are worked out in
  // any mode, and the mode decides only what is subtracted.
  auto bin = [&](const double *x, int64_t start, long double *out_re, long double *out_im) {
    long double mean = 0, slope = 0, sum_t2 = 0;
    // Time is counted from the middle of the segment, so the offsets sum to zero and the slope
    // does not alter the mean. For 4 samples they are -1.5, -0.5, 0.5 and 1.5, with squares
    // summing to 5.
    const long double centre = (length - 1) / 2.0L;
    for (int64_t n = 0; n < length; ++n) mean += x[start + n];
    mean /= length;
    for (int64_t n = 0; n < length; ++n) {
      slope += (n - centre) * (x[start + n] - mean);
      sum_t2 += (n - centre) * (n - centre);
    }
    // A segment of one sample has no spread in time; the test avoids 0 / 0 and leaves the slope at
    // 0.
    slope = sum_t2 > 0 ? slope / sum_t2 : 0;
    *out_re = *out_im = 0;
    for (int64_t n = 0; n < length; ++n) {
      long double v = x[start + n];
      // Relies on the order none (0), mean (1), linear (2): the linear mode takes out the mean
      // here and the slope on the next line.
      if (detrend >= LPSD_DETREND_MEAN) v -= mean;
      if (detrend == LPSD_DETREND_LINEAR) v -= slope * (n - centre);
      // The phase uses L as the plan gives it, while the sum runs over the rounded length: for L =
      // 777.5, 778 samples are summed but theta is divided by 777.5.
      const long double theta = 2.0L * 3.14159265358979323846264338327950288L * m * n / L;
      *out_re += v * w[n] * std::cos(theta);
      *out_im -= v * w[n] * std::sin(theta);
    }
  };
  // Only segments that fit wholly are used. With 6000 samples and a length and shift of 512, the
  // last start is 5120, K ends at 11 and the final 368 samples are left out. At least one segment
  // must fit, since K divides the result.
  for (int64_t start = 0; start + length <= nx; start += shift, ++K) {
    long double ar, ai, br, bi;
    bin(a, start, &ar, &ai);
    bin(b, start, &br, &bi);
    re += ar * br + ai * bi;  // conj(A) B
    im += ar * bi - ai * br;
  }
  // The 2 makes the density one-sided and the 10 is the sampling rate, the default of Request::fs;
  // a test with another rate would need this line changed too.
  return {2 * re / K / 10.0L / ws2, 2 * im / K / 10.0L / ws2};
}

struct ReferenceCase {
  const char *name;
  double overlap;
  int32_t detrend;
};

class AgainstReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(AgainstReference, OverlappedDetrendedSegments) {
  const int64_t nx = 6000;
  std::vector<double> x = gaussian_noise(static_cast<size_t>(2 * nx), 21);
  // An offset and a ramp that only the per-segment detrending takes out, and
  // a common part so that the cross-spectrum is not small.
  for (int64_t n = 0; n < nx; ++n) {
    // Must come before the next line, which mixes channel 0 into channel 1 with its offset and
    // ramp: channel 1's trend starts at 0.8 * 40 - 3 = 29.
    x[n] += 40.0 + 0.01 * n;
    x[nx + n] = 0.5 * x[nx + n] + 0.8 * x[n] - 3.0;
  }
  Plan p;
  // The middle length is not whole and rounds to 778; the longest gives just two segments when
  // there is no overlap.
  p.L = {512.0, 777.5, 3000.0};
  p.m = {9.0, 12.3, 40.0};
  Request q;
  q.overlap = GetParam().overlap;
  q.detrend = GetParam().detrend;
  q.pairs = {0, 1};
  q.wintype = 3;  // Hanning
  const Cross c = cross(x, 2, p, q);
  ASSERT_EQ(c.status, LPSD_OK) << c.refusal;
  for (size_t j = 0; j < p.L.size(); ++j) {
    taperkit w;
    std::memset(&w, 0, sizeof w);
    // Rebuilds the engine's window from the same library. set_window describes it and returns the
    // number makewin needs, and nfft has to be set in between.
    const int32_t win_no = set_window(&w.win_alpha, 3, 0.0, w.name, &w.psll, &w.rov, &w.nenbw,
                                      &w.w3db, &w.flatness);
    w.nfft = static_cast<int32_t>(std::floor(p.L[j] + 0.5));
    ASSERT_EQ(makewin(&w, 0, win_no), 0);
    const std::vector<double> win(w.win, w.win + w.nfft);
    // The samples are copied into win first, because this releases the buffer that makewin left in
    // w.win.
    std::free(w.win);
    const int64_t shift = c.shift[j];
    // The reference steps by the shift the engine reported, so the shift is checked on its own
    // here; otherwise both sides could agree on a wrong one.
    EXPECT_EQ(shift, lpsd_segment_shift(w.nfft, q.overlap));
    const std::vector<long double> xy =
        reference_csd(x.data(), x.data() + nx, nx, win, p.m[j], p.L[j], shift, q.detrend);
    const std::vector<long double> xx =
        reference_csd(x.data(), x.data(), nx, win, p.m[j], p.L[j], shift, q.detrend);
    // Both parts of the cross-spectrum are measured against its magnitude, because either part
    // alone may lie near zero, where a relative error means little.
    const long double size = std::hypot(xy[0], xy[1]);
    EXPECT_NEAR(c.psd[j] / static_cast<double>(xx[0]), 1.0, 1e-11) << "L = " << p.L[j];
    EXPECT_NEAR(c.csd[2 * j] / size, xy[0] / size, 1e-11) << "L = " << p.L[j];
    EXPECT_NEAR(c.csd[2 * j + 1] / size, xy[1] / size, 1e-11) << "L = " << p.L[j];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, AgainstReference,
    ::testing::Values(ReferenceCase{"none_no_overlap", 0.0, LPSD_DETREND_NONE},
                      ReferenceCase{"mean_half_overlap", 0.5, LPSD_DETREND_MEAN},
                      ReferenceCase{"linear_overlap_0_7", 0.7, LPSD_DETREND_LINEAR},
                      ReferenceCase{"linear_no_overlap", 0.0, LPSD_DETREND_LINEAR},
                      ReferenceCase{"mean_overlap_0_9", 0.9, LPSD_DETREND_MEAN}),
    [](const ::testing::TestParamInfo<ReferenceCase> &info) {
      return std::string(info.param.name);
    });

TEST(Detrend, OffsetsAndRampsLeaveNoTrace) {
  // The same noise with and without an offset and a ramp: the detrended
  // spectra agree to rounding, while without detrending the offset dominates
  // the lowest frequency.
  const int64_t nx = 20000;
  const std::vector<double> clean = gaussian_noise(static_cast<size_t>(nx), 8);
  std::vector<double> shifted = clean, ramped = clean;
  // One copy is raised by 1000 throughout; the other falls from 1000 to about 600 across the
  // series.
  for (int64_t n = 0; n < nx; ++n) shifted[n] += 1e3, ramped[n] += 1e3 - 2e-2 * n;
  Plan p;
  p.L = {10000.0, 2000.0, 333.0};
  p.m = {3.0, 4.5, 10.0};
  Request q;
  q.overlap = 0.5;
  q.wintype = 0;  // Rectangular: its transform of a constant leaks the most
  for (int32_t detrend : {LPSD_DETREND_MEAN, LPSD_DETREND_LINEAR}) {
    q.detrend = detrend;
    const Cross a = cross(clean, 1, p, q);
    // Removing the mean takes out only a constant, so the ramp is tried with the linear mode
    // alone.
    const Cross b = cross(detrend == LPSD_DETREND_MEAN ? shifted : ramped, 1, p, q);
    for (size_t j = 0; j < p.L.size(); ++j)
      EXPECT_NEAR(b.psd[j] / a.psd[j], 1.0, 1e-8) << "mode " << detrend << ", L = " << p.L[j];
  }
  q.detrend = LPSD_DETREND_NONE;
  // Half a bin from zero, where the rectangular window's transform of a constant is large; at
  // whole bins it vanishes and the offset would hardly show.
  p.m = {0.5, 0.5, 0.5};
  EXPECT_GT(cross(shifted, 1, p, q).psd[0], 1e3 * cross(clean, 1, p, q).psd[0]);
}

// ---- Segmentation -----------------------------------------------------------

struct ShiftCase {
  int64_t length;
  double overlap;
  int64_t shift;
};

TEST(Segmentation, ShiftRoundsAndStaysPositive) {
  // The shift is length * (1 - overlap), rounded, with 1 as the least: 101 * 0.5 = 50.5 gives 51,
  // 4096 * 0.159 = 651.264 gives 651, and 10 * 0.001 = 0.01 is raised to 1, since a shift of 0
  // would not advance.
  const ShiftCase cases[] = {{1000, 0.0, 1000}, {1000, 0.5, 500},  {101, 0.5, 51},
                             {100, 0.755, 25},  {10, 0.999, 1},    {1, 0.5, 1},
                             {7, 0.0, 7},       {4096, 0.841, 651}};
  for (const ShiftCase &c : cases)
    EXPECT_EQ(lpsd_segment_shift(c.length, c.overlap), c.shift)
        << c.length << " at " << c.overlap;
  EXPECT_EQ(lpsd_overlapped_segments(1000, 100, 100), 10);
  EXPECT_EQ(lpsd_overlapped_segments(1099, 100, 100), 10);
  // (1000 - 100) / 50 + 1 = 19. The division drops the remainder, which is why 1099 samples above
  // still give 10, and a series shorter than one segment gives 0.
  EXPECT_EQ(lpsd_overlapped_segments(1000, 100, 50), 19);
  EXPECT_EQ(lpsd_overlapped_segments(100, 100, 1), 1);
  EXPECT_EQ(lpsd_overlapped_segments(99, 100, 1), 0);
}

TEST(Segmentation, RecommendedOverlapIsTheWindows) {
  const int64_t nx = 10000;
  const std::vector<double> x = gaussian_noise(static_cast<size_t>(nx), 2);
  Plan p;
  p.L = {1000.0};
  p.m = {20.0};
  Request q;
  q.overlap = LPSD_OVERLAP_RECOMMENDED;
  q.wintype = 3;  // Hanning: 50 %
  Cross c = cross(x, 1, p, q);
  EXPECT_EQ(c.shift[0], 500);
  // (10000 - 1000) / 500 + 1 = 19.
  EXPECT_EQ(c.segments[0], 19);
  q.wintype = 30;  // HFT248D: 84.1 %
  c = cross(x, 1, p, q);
  EXPECT_EQ(c.shift[0], 159);
  // 1000 * (1 - 0.841) = 159, and 9000 / 159 drops to 56, so there are 57 segments.
  EXPECT_EQ(c.segments[0], (nx - 1000) / 159 + 1);
  // Overlapped segments share samples and are correlated, so 57 of them give fewer than 114
  // degrees of freedom, yet more than the 20 of ten separate segments.
  EXPECT_LT(c.dof[0], 2.0 * c.segments[0]);
  EXPECT_GT(c.dof[0], 2.0 * (nx / 1000));
}

// ---- Refusals -----------------------------------------------------------------

struct RefusalCase {
  const char *name;
  // A plain function pointer, so the lambdas in the table cannot capture anything. Each changes
  // one argument of an otherwise valid request.
  void (*spoil)(Request *q, int32_t *nchan, Plan *p, double *fs);
  const char *text;
};

// Two channels of 200 samples, two frequencies, Hanning, the pair (0, 1),
// spoilt by the case.
Cross refused_run(const RefusalCase &rc) {
  Request q;
  q.pairs = {0, 1};
  q.wintype = 3;
  int32_t nchan = 2;
  Plan p;
  p.L = {100.0, 50.0};
  p.m = {5.0, 6.0};
  // fs points into q, so a spoilt rate reaches cross along with the rest of the request.
  rc.spoil(&q, &nchan, &p, &q.fs);
  return cross(std::vector<double>(400, 1.0), nchan, p, q);
}

class Refused : public ::testing::TestWithParam<RefusalCase> {};

// The whole text is compared, so rewording a refusal in the engine means changing the table below.
// Where the case asks for 0 channels, psd is empty and its loop has nothing to check.
TEST_P(Refused, NamesTheArgumentAndWritesNothing) {
  const Cross c = refused_run(GetParam());
  EXPECT_EQ(c.status, LPSD_BAD_ARGUMENT);
  EXPECT_EQ(c.refusal, GetParam().text);
  for (double v : c.psd) EXPECT_EQ(v, -1.0);
  for (double v : c.csd) EXPECT_EQ(v, -1.0);
  for (double v : c.enbw) EXPECT_EQ(v, -1.0);
}

// The numbers in the texts count from 0: in {0, 1, 1, 2} the second pair is pair 1. A length of
// 200.5 rounds to 201, one more than the 200 samples of a channel.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Refused,
    ::testing::Values(
        RefusalCase{"overlap_one", [](Request *q, int32_t *, Plan *, double *) { q->overlap = 1.0; },
                    "overlap must lie in [0, 1) (got 1)"},
        RefusalCase{"overlap_negative",
                    [](Request *q, int32_t *, Plan *, double *) { q->overlap = -0.25; },
                    "overlap must lie in [0, 1) (got -0.25)"},
        RefusalCase{"overlap_nan",
                    [](Request *q, int32_t *, Plan *, double *) { q->overlap = NAN; },
                    "overlap must lie in [0, 1) (got nan)"},
        RefusalCase{"detrend_unknown",
                    [](Request *q, int32_t *, Plan *, double *) { q->detrend = 3; },
                    "detrend must be none (0), mean (1) or linear (2) (got 3)"},
        RefusalCase{"pair_outside",
                    [](Request *q, int32_t *, Plan *, double *) { q->pairs = {0, 1, 1, 2}; },
                    "pair 1 (1, 2) names a channel outside 0 ... 1"},
        RefusalCase{"no_channel", [](Request *, int32_t *c, Plan *, double *) { *c = 0; },
                    "nchan must lie in 1 ... 1024 (got 0)"},
        RefusalCase{"length_too_long",
                    [](Request *, int32_t *, Plan *p, double *) { p->L[1] = 200.5; },
                    "L[1] = 200.5 gives a segment length outside 1 ... 200"},
        RefusalCase{"bin_not_finite",
                    [](Request *, int32_t *, Plan *p, double *) { p->m[0] = INFINITY; },
                    "m[0] is not a finite number"},
        RefusalCase{"fs_zero", [](Request *, int32_t *, Plan *, double *fs) { *fs = 0.0; },
                    "fs must be a finite number above 0"},
        RefusalCase{"threads_negative",
                    [](Request *q, int32_t *, Plan *, double *) { q->nthreads = -1; },
                    "nthreads must not be negative (got -1)"}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

TEST(Refusals, WindowRequestAndMissingResults) {
  const std::vector<double> x(100, 1.0);
  const double m = 3.0, L = 50.0;
  double psd = -1, enbw = -1, dof = -1;
  int64_t segments = -1;
  // The power spectra, the csd and the shift are left out; the run further down that returns
  // LPSD_OK shows they may be missing when no pair is wanted.
  lpsd_cross_result r = {&psd, nullptr, nullptr, nullptr, &enbw, &dof, &segments, nullptr};
  // A window the engine cannot accept has a status of its own, apart from the one for bad
  // arguments.
  EXPECT_EQ(lpsd_cross_run(x.data(), 100, 1, &m, &L, 1, 1.0, TAPERKIT_KAISER_REQUEST, 10.0,
                           nullptr, &r),
            LPSD_WINDOW_REFUSED);
  EXPECT_EQ(psd, -1.0);
  // Without a message buffer a refusal is only its status; with one, it says why.
  r.dof = nullptr;
  EXPECT_EQ(lpsd_cross_run(x.data(), 100, 1, &m, &L, 1, 1.0, 3, 0.0, nullptr, &r),
            LPSD_BAD_ARGUMENT);
  lpsd_cross_options o;
  lpsd_cross_defaults(&o);
  char said[256] = "(unchanged)";
  o.message = said;
  o.message_size = sizeof said;
  EXPECT_EQ(lpsd_cross_run(x.data(), 100, 1, &m, &L, 1, 1.0, 3, 0.0, &o, &r), LPSD_BAD_ARGUMENT);
  EXPECT_STREQ(said, "result must give the psd, enbw, dof and segments arrays");
  // Put back so that the missing csd array is the only thing left to refuse.
  r.dof = &dof;
  const int32_t pair[] = {0, 0};
  o.npairs = 1;
  o.pairs = pair;
  EXPECT_EQ(lpsd_cross_run(x.data(), 100, 1, &m, &L, 1, 1.0, 3, 0.0, &o, &r), LPSD_BAD_ARGUMENT);
  EXPECT_STREQ(said, "result must give the csd array when pairs are wanted");
  o.npairs = 0;
  // The same options and result succeed once no pair is wanted, and success empties the message
  // left by the refusal before.
  EXPECT_EQ(lpsd_cross_run(x.data(), 100, 1, &m, &L, 1, 1.0, 3, 0.0, &o, &r), LPSD_OK);
  EXPECT_STREQ(said, "");
  // A buffer of one byte holds the empty text; none is written past it.
  char tiny[2] = {'x', 'y'};
  o.message = tiny;
  o.message_size = 1;
  // Takes the array away again to force a refusal that has a text to write.
  r.dof = nullptr;
  EXPECT_EQ(lpsd_cross_run(x.data(), 100, 1, &m, &L, 1, 1.0, 3, 0.0, &o, &r), LPSD_BAD_ARGUMENT);
  EXPECT_EQ(tiny[0], '\0');
  EXPECT_EQ(tiny[1], 'y');
}

// ---- Estimates ------------------------------------------------------------------

TEST(Estimates, EveryChannelAndPairAsTheStatisticsGiveThem) {
  const int64_t nx = 20000;
  std::vector<double> x = gaussian_noise(static_cast<size_t>(3 * nx), 9);
  for (int64_t n = 0; n < nx; ++n) x[2 * nx + n] += 0.5 * x[n];
  Plan p;
  p.L = {4000.0, 1000.0, 250.0};
  p.m = {8.0, 9.5, 11.0};
  Request q;
  q.overlap = 0.5;
  q.pairs = {0, 2, 2, 1};
  Cross c = cross(x, 3, p, q);
  ASSERT_EQ(c.status, LPSD_OK);
  const size_t nf = p.L.size();
  // The bounds hold nf values for each of 3 channels, the other arrays nf for each of 2 pairs; H
  // is twice that because it is complex.
  std::vector<double> lower(3 * nf), upper(3 * nf), coherence(2 * nf), H(4 * nf), mag(2 * nf),
      phase(2 * nf), smag(2 * nf), sphase(2 * nf);
  // The output of the first run becomes the input here. r only points into c, which must stay
  // alive until the estimates are made.
  lpsd_cross_result r = {c.psd.data(), nullptr, c.csd.data(), nullptr,
                         c.enbw.data(), c.dof.data(), c.segments.data(), nullptr};
  lpsd_cross_estimates e = {lower.data(), upper.data(), coherence.data(), H.data(), mag.data(),
                            phase.data(), smag.data(), sphase.data()};
  ASSERT_EQ(lpsd_cross_estimate(&r, nf, 3, q.pairs.data(), 2, 0.9, &e), LPSD_OK);
  for (size_t ch = 0; ch < 3; ++ch) {
    std::vector<double> lo(nf), hi(nf);
    lpsd_density_interval(c.psd.data() + ch * nf, c.dof.data(), nf, 0.9, lo.data(), hi.data());
    EXPECT_TRUE(same_bits(lo, std::vector<double>(lower.begin() + ch * nf,
                                                  lower.begin() + (ch + 1) * nf)));
    EXPECT_TRUE(same_bits(hi, std::vector<double>(upper.begin() + ch * nf,
                                                  upper.begin() + (ch + 1) * nf)));
  }
  // Pair 1 is (2, 1): from channel 2 to channel 1.
  std::vector<double> g2(nf), sigma(nf);
  // The two offsets of 2 * nf mean different things: in csd it is the start of pair 1, at two
  // numbers per frequency, and in psd it is the start of channel 2. The input's density comes
  // before the output's.
  lpsd_coherence(c.csd.data() + 2 * nf, c.psd.data() + 2 * nf, c.psd.data() + nf, nf,
                 g2.data());
  lpsd_transfer(c.csd.data() + 2 * nf, c.psd.data() + 2 * nf, c.psd.data() + nf, c.dof.data(),
                nf, nullptr, nullptr, nullptr, sigma.data(), nullptr);
  EXPECT_TRUE(same_bits(g2, std::vector<double>(coherence.begin() + nf, coherence.end())));
  EXPECT_TRUE(same_bits(sigma, std::vector<double>(smag.begin() + nf, smag.end())));
  // Channel 2 holds 0.5 times channel 0: pair 0's gain is 0.5 within its uncertainty.
  for (size_t j = 0; j < nf; ++j) EXPECT_NEAR(mag[j], 0.5, 4 * smag[j]);
  lpsd_cross_estimates none = {nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr};
  // The level must lie below 1: an interval certain to hold the truth would have no finite upper
  // bound.
  EXPECT_EQ(lpsd_cross_estimate(&r, nf, 3, q.pairs.data(), 2, 1.0, &none), LPSD_BAD_ARGUMENT);
}

// ---- Cancellation ---------------------------------------------------------------

int stop_at_once(void *calls) {
  ++*static_cast<int *>(calls);
  return 1;
}
int never_stop(void *calls) {
  ++*static_cast<int *>(calls);
  return 0;
}

TEST(Cancel, StopsOrChangesNothing) {
  const int64_t nx = 200000;
  const std::vector<double> x = gaussian_noise(static_cast<size_t>(2 * nx), 4);
  Plan p;
  // Forty frequencies with lengths from 1000 to 4900 samples.
  for (int j = 0; j < 40; ++j) p.L.push_back(1000.0 + 100 * j), p.m.push_back(7.0);
  Request q;
  q.overlap = 0.5;
  q.pairs = {0, 1};
  for (int32_t threads : {1, 4}) {
    q.nthreads = threads;
    int calls = 0;
    EXPECT_EQ(cross(x, 2, p, q, stop_at_once, &calls).status, LPSD_INTERRUPTED);
    // Only a lower bound, so the test does not fix how often the engine asks.
    EXPECT_GE(calls, 1);
    calls = 0;
    const Cross asked = cross(x, 2, p, q, never_stop, &calls);
    ASSERT_EQ(asked.status, LPSD_OK);
    EXPECT_GE(calls, 1);
    // Runs without a callback, to show that being asked and answering 0 leaves the bits as they
    // are.
    const Cross plain = cross(x, 2, p, q);
    EXPECT_TRUE(same_bits(asked.psd, plain.psd));
    EXPECT_TRUE(same_bits(asked.csd, plain.csd));
  }
}

}  // namespace
