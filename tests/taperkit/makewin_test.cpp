// makewin_test.cpp: sampling a selected window: both modes (all samples, or
// the first half standing for both), caller-supplied arrays, the Kaiser window
// from I0, the sums and the noise bandwidth, and every refusal with its exact
// message. Allocation failure is in makewin_alloc_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "taperkit.h"
#include "taperkit_sampling.h"

namespace {

const double kPi = 3.141592653589793;
const long double kTwoPiL = 6.283185307179586476925286766559L;

// A refused call must leave these three figures as they were, so the refusal tests look for these
// exact values afterwards.
const double kWsSentinel = -11.0, kWs2Sentinel = -22.0, kNenbwSentinel = -33.0;

// Value-initialisation leaves win null, which makes makewin allocate the array itself, and
// win_alpha zero. A test that lets makewin allocate has to release w.win with std::free; a test
// that sets win to its own buffer must not.
taperkit record(int32_t nfft) {
  taperkit w{};
  w.nfft = nfft;
  w.ws = kWsSentinel;
  w.ws2 = kWs2Sentinel;
  w.nenbw = kNenbwSentinel;
  return w;
}

// The periodic form divides by n, not n - 1: for n = 8 the peak of 1 falls on j = 4 and j = 8
// would repeat j = 0. Working in long double keeps the reference's own rounding small beside the
// DBL_EPSILON tolerances used below.
long double hanning(int j, int n) { return 0.5L * (1.0L - cosl(kTwoPiL * j / n)); }

// Power series of I0, the sum of (x*x/4)^k / (k!)^2. Each term comes from the one before by a
// factor q/k^2, so no factorial is formed, and since the terms are never negative nothing cancels.
// For x = 0 the first step makes the term zero and the result is 1.
long double i0_series(long double x) {
  const long double q = x * x / 4.0L;
  long double term = 1.0L, sum = 1.0L;
  // The bound is relative to the running sum, so large arguments, whose terms grow before they
  // shrink, are not cut off early.
  for (int k = 1; term > sum * 1e-22L; ++k) {
    term *= q / (static_cast<long double>(k) * k);
    sum += term;
  }
  return sum;
}

// ---- the two modes ---------------------------------------------------------------

TEST(Makewin, HanningHalfModeStoresTheFirstHalfAndSumsTheWhole) {
  taperkit half = record(8);
  ASSERT_EQ(makewin(&half, 1, 3), 0);
  ASSERT_NE(half.win, nullptr);
  // Half mode computes n/2 + 1 samples, here 0 to 4. Samples 5, 6 and 7 would repeat 3, 2 and 1,
  // so they enter the sums without being stored.
  for (int j = 0; j <= 4; ++j)
    EXPECT_NEAR(half.win[j], static_cast<double>(hanning(j, 8)), DBL_EPSILON) << j;
  EXPECT_EQ(half.win[0], 0.0);
  EXPECT_EQ(half.win[4], 1.0);
  // An array that makewin allocates starts out as zeros, and half mode leaves the mirror part that
  // way. Code reading a half-mode window must mirror the index itself.
  for (int j = 5; j < 8; ++j) EXPECT_EQ(half.win[j], 0.0) << j;

  taperkit full = record(8);
  ASSERT_EQ(makewin(&full, 0, 3), 0);
  EXPECT_NEAR(half.ws, full.ws, 4 * DBL_EPSILON * full.ws);
  EXPECT_NEAR(half.ws2, full.ws2, 4 * DBL_EPSILON * full.ws2);
  EXPECT_NEAR(half.nenbw, full.nenbw, 8 * DBL_EPSILON);
  // A periodic Hann window of 8 samples sums to 4, its squares to 3.
  EXPECT_NEAR(full.ws, 4.0, 8 * DBL_EPSILON);
  EXPECT_NEAR(full.ws2, 3.0, 8 * DBL_EPSILON);
  // The bandwidth is nfft * ws2 / ws^2, here 8 * 3 / 16 = 1.5.
  EXPECT_NEAR(full.nenbw, 1.5, 8 * DBL_EPSILON);
  std::free(half.win);
  std::free(full.win);
}

TEST(Makewin, HalfModeSumsEqualFullModeSumsForAKaiserWindow) {
  taperkit half = record(1024), full = record(1024);
  half.win_alpha = full.win_alpha = 3.5;
  ASSERT_EQ(makewin(&half, 1, -1), 0);
  ASSERT_EQ(makewin(&full, 0, -1), 0);
  EXPECT_NEAR(half.ws, full.ws, 1e-12 * full.ws);
  EXPECT_NEAR(half.ws2, full.ws2, 1e-12 * full.ws2);
  // The last computed index is 1024 / 2 = 512; index 513 is the mirror of 511 and is not stored.
  for (int j = 513; j < 1024; ++j) ASSERT_EQ(half.win[j], 0.0) << j;
  std::free(half.win);
  std::free(full.win);
}

TEST(Makewin, OddLengthComputesAllSamplesWithoutHalf) {
  taperkit w = record(7);
  ASSERT_EQ(makewin(&w, 0, 3), 0);
  long double ws = 0.0L;
  for (int j = 0; j < 7; ++j) {
    EXPECT_NEAR(w.win[j], static_cast<double>(hanning(j, 7)), DBL_EPSILON) << j;
    ws += hanning(j, 7);
  }
  EXPECT_NEAR(w.ws, static_cast<double>(ws), 8 * DBL_EPSILON);
  // An odd window has no sample at its centre, 3.5 here, so none reaches 1. The sum is still n/2,
  // because the cosine adds up to zero over a whole period.
  EXPECT_NEAR(w.ws, 3.5, 8 * DBL_EPSILON);
  std::free(w.win);
}

TEST(Makewin, SingleSampleRectangular) {
  taperkit w = record(1);
  ASSERT_EQ(makewin(&w, 0, 0), 0);
  EXPECT_EQ(w.win[0], 1.0);
  EXPECT_EQ(w.ws, 1.0);
  EXPECT_EQ(w.ws2, 1.0);
  EXPECT_EQ(w.nenbw, 1.0);
  std::free(w.win);
}

TEST(Makewin, SingleSampleHanningIsZeroAndItsBandwidthNotANumber) {
  taperkit w = record(1);
  ASSERT_EQ(makewin(&w, 0, 3), 0);
  EXPECT_EQ(w.win[0], 0.0);
  EXPECT_EQ(w.ws, 0.0);
  EXPECT_EQ(w.ws2, 0.0);
  // The bandwidth becomes 0 * 1 / (0 * 0), which is not a number, yet the call still returns 0. A
  // caller cannot take success to mean a finite bandwidth.
  EXPECT_TRUE(std::isnan(w.nenbw));
  std::free(w.win);
}

TEST(Makewin, SingleSampleKaiserIsOneOverTheNormalisation) {
  taperkit w = record(1);
  w.win_alpha = 2.0;
  ASSERT_EQ(makewin(&w, 0, -1), 0);
  // With n = 1 the only sample lies at the left edge, z = -1, where the root is 0 and I0(0) = 1,
  // leaving 1 over I0(alpha * pi). Exact equality holds as both sides take the normalisation from
  // netlibi0.
  EXPECT_EQ(w.win[0], 1.0 / netlibi0(2.0 * kPi));
  EXPECT_EQ(w.ws, w.win[0]);
  EXPECT_EQ(w.ws2, w.win[0] * w.win[0]);
  std::free(w.win);
}

// At n = 2 the half is n/2 + 1 = 2 samples, which is the whole window. Sample 0 and sample n/2
// have no separate mirror partner, so neither may be doubled in the sums.
TEST(Makewin, TwoSamplesWithHalfAreSummedOnce) {
  taperkit hann = record(2);
  ASSERT_EQ(makewin(&hann, 1, 3), 0);
  EXPECT_EQ(hann.win[0], 0.0);
  EXPECT_EQ(hann.win[1], 1.0);
  EXPECT_EQ(hann.ws, 1.0);
  EXPECT_EQ(hann.ws2, 1.0);
  // 2 * 1 / (1 * 1) = 2.
  EXPECT_EQ(hann.nenbw, 2.0);

  taperkit rect = record(2);
  ASSERT_EQ(makewin(&rect, 1, 0), 0);
  // Doubling the middle sample would give 3 here, and doubling both would give 4.
  EXPECT_EQ(rect.ws, 2.0);
  EXPECT_EQ(rect.ws2, 2.0);
  std::free(hann.win);
  std::free(rect.win);
}

// ---- Rectangular: the sums are the length ----------------------------------------

struct LengthMode {
  int32_t nfft;
  int32_t half;
};
// googletest prints the parameter through this operator when a case fails, in place of its raw
// bytes.
std::ostream &operator<<(std::ostream &os, const LengthMode &c) {
  return os << "nfft " << c.nfft << (c.half ? " half" : " full");
}

class RectangularSums : public testing::TestWithParam<LengthMode> {};

TEST_P(RectangularSums, AreTheLengthWithBandwidthOne) {
  const LengthMode m = GetParam();
  taperkit w = record(m.nfft);
  ASSERT_EQ(makewin(&w, m.half, 0), 0);
  // Exact comparison is justified: a sum of ones has no rounding at these lengths.
  EXPECT_EQ(w.ws, m.nfft);
  EXPECT_EQ(w.ws2, m.nfft);
  EXPECT_EQ(w.nenbw, 1.0);
  // A half-mode array holds ones up to and including index n/2, so the check must stop there; for
  // nfft = 64 that is 33 samples.
  const int32_t computed = m.half ? m.nfft / 2 + 1 : m.nfft;
  for (int32_t j = 0; j < computed; ++j) ASSERT_EQ(w.win[j], 1.0) << j;
  std::free(w.win);
}

// The half entries all have even lengths, since makewin refuses half mode for odd ones.
INSTANTIATE_TEST_SUITE_P(Lengths, RectangularSums,
                         testing::Values(LengthMode{1, 0}, LengthMode{2, 0}, LengthMode{2, 1},
                                         LengthMode{3, 0}, LengthMode{64, 0}, LengthMode{64, 1},
                                         LengthMode{1001, 0}, LengthMode{4096, 1}),
                         [](const testing::TestParamInfo<LengthMode> &info) {
                           // Test names may hold just letters, digits and underscores, so the text
                           // of operator<<, with its space, cannot serve. The suffix keeps the two
                           // entries of length 2, and those of length 64, from getting the same
                           // name.
                           return "n" + std::to_string(info.param.nfft) +
                                  (info.param.half ? "_half" : "_full");
                         });

// ---- caller-supplied arrays --------------------------------------------------------

const char kPreallocatedLine[] =
    "* makewin: not allocating memory since it appears to be pre-allocated.\n";

TEST(Makewin, FillsACallerSuppliedArrayInPlace) {
  // Two elements more than the window needs: they must still hold 42 afterwards, which shows that
  // nothing is written past nfft samples.
  double buffer[10];
  for (double &b : buffer) b = 42.0;
  taperkit w = record(8);
  // A non-null win makes makewin write into that array instead of allocating. This one is on the
  // stack, so the test ends without a call to free.
  w.win = buffer;
  testing::internal::CaptureStdout();
  const int32_t result = makewin(&w, 0, 3);
  // Reading the output also ends the capture. It comes before the ASSERT, which would leave the
  // test at once on failure.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kPreallocatedLine);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(w.win, buffer);
  for (int j = 0; j < 8; ++j)
    EXPECT_NEAR(buffer[j], static_cast<double>(hanning(j, 8)), DBL_EPSILON) << j;
  EXPECT_EQ(buffer[8], 42.0);
  EXPECT_EQ(buffer[9], 42.0);
  EXPECT_NEAR(w.ws, 4.0, 8 * DBL_EPSILON);
}

TEST(Makewin, HalfModeLeavesTheMirrorHalfOfACallerArrayAsItWas) {
  double buffer[8];
  for (double &b : buffer) b = 42.0;
  taperkit w = record(8);
  w.win = buffer;
  testing::internal::CaptureStdout();
  ASSERT_EQ(makewin(&w, 1, 3), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kPreallocatedLine);
  EXPECT_EQ(buffer[4], 1.0);
  // The 42s stay in the array while ws below still comes out as 4, so the sums are formed from the
  // computed half and do not read the mirror part.
  for (int j = 5; j < 8; ++j) EXPECT_EQ(buffer[j], 42.0) << j;
  EXPECT_NEAR(w.ws, 4.0, 8 * DBL_EPSILON);
}

// ---- Kaiser --------------------------------------------------------------------------

class KaiserSamples : public testing::TestWithParam<int32_t> {};

// Each sample is checked twice: bit for bit against the same formula built on netlibi0, which pins
// the order of operations, and within 1e-14 against the independent series, which would catch an
// error in netlibi0 itself.
TEST_P(KaiserSamples, AreI0OfTheScaledRootOverI0OfPiAlpha) {
  const int32_t n = GetParam();
  const double alpha = 3.0;
  taperkit w = record(n);
  w.win_alpha = alpha;  // no selection needed: sampling takes the record's alpha
  ASSERT_EQ(makewin(&w, 0, -1), 0);
  const double norm = netlibi0(alpha * kPi);
  // Pi is the double constant here too, so both sides work from the same argument and the
  // difference measured is that of the evaluation.
  const long double norm_exact = i0_series(static_cast<long double>(alpha) * kPi);
  for (int32_t j = 0; j < n; ++j) {
    // The first half takes I0 of its argument as netlibi0 does (alpha*pi is
    // below 15 here); the second half is its mirror image.
    const double z = static_cast<double>(2 * j) / n - 1.0;
    // The middle index belongs to the computed half. For n = 16 sample 8 is computed and 9 copies
    // 7; for n = 15 sample 7 is computed and 8 copies it.
    if (j <= n / 2)
      EXPECT_EQ(w.win[j], netlibi0((alpha * kPi) * std::sqrt(1.0 - z * z)) / norm) << j;
    else
      EXPECT_EQ(w.win[j], w.win[n - j]) << j;
    const long double zl = 2.0L * j / n - 1.0L;
    const long double exact =
        i0_series(static_cast<long double>(alpha) * kPi * sqrtl(1.0L - zl * zl)) / norm_exact;
    EXPECT_NEAR(w.win[j], static_cast<double>(exact), 1e-14) << j;
  }
  // At j = 0 the root is zero, so the sample is I0(0) = 1 over the normalisation.
  EXPECT_EQ(w.win[0], 1.0 / norm);
  // Only an even length has a sample at z = 0, where numerator and normalisation are the same
  // number. For n = 15 the nearest one has z = 14/15 - 1, just short of the peak.
  if (n % 2 == 0) {
    EXPECT_EQ(w.win[n / 2], 1.0);
  }
  std::free(w.win);
}

// Length 2 has just an edge and the middle; the others cover odd and even lengths on either side
// of the halfway rule.
INSTANTIATE_TEST_SUITE_P(Lengths, KaiserSamples, testing::Values(2, 15, 16, 257));

TEST(Makewin, KaiserWithAlphaZeroIsRectangular) {
  taperkit w = record(33);
  w.win_alpha = 0.0;
  // Alpha zero makes every argument of I0 zero, so each sample is I0(0) / I0(0) = 1.
  ASSERT_EQ(makewin(&w, 0, -1), 0);
  for (int j = 0; j < 33; ++j) ASSERT_EQ(w.win[j], 1.0) << j;
  EXPECT_EQ(w.ws, 33.0);
  EXPECT_EQ(w.nenbw, 1.0);
  std::free(w.win);
}

TEST(Makewin, KaiserTakesTheAlphaTheRecordHoldsNow) {
  taperkit selected = record(64);
  // The numbers asked for and the numbers returned differ: set_window takes -2 for Kaiser and -1
  // for a flat-top, but returns -1 for Kaiser, and that is what makewin expects. Passing -2 on to
  // makewin would be refused as not selected.
  const int32_t win_no =
      set_window(&selected.win_alpha, -2, 100.0, selected.name, &selected.psll, &selected.rov,
                 &selected.nenbw, &selected.w3db, &selected.flatness);
  ASSERT_EQ(win_no, -1);
  // The copy is taken before any sampling, while win is still null, so changed and selected never
  // share an array.
  taperkit changed = selected;
  changed.win_alpha = 1.5;
  taperkit direct = record(64);
  direct.win_alpha = 1.5;
  ASSERT_EQ(makewin(&changed, 0, win_no), 0);
  ASSERT_EQ(makewin(&direct, 0, -1), 0);
  EXPECT_EQ(std::memcmp(changed.win, direct.win, 64 * sizeof(double)), 0);
  EXPECT_EQ(changed.ws, direct.ws);
  std::free(changed.win);
  std::free(direct.win);
}

TEST(Makewin, KaiserBandwidthFollowsTheFittedFigure) {
  for (double req : {25.0, 100.0, 150.0, 250.0}) {
    taperkit w = record(4096);
    ASSERT_EQ(
        set_window(&w.win_alpha, -2, req, w.name, &w.psll, &w.rov, &w.nenbw, &w.w3db, &w.flatness),
        -1);
    // set_window has stored the fitted bandwidth in the same field that makewin overwrites with
    // the measured one, so it has to be saved in between.
    const double fitted = w.nenbw;
    ASSERT_EQ(makewin(&w, 0, -1), 0);
    EXPECT_NEAR(w.nenbw, fitted, 0.01 * fitted) << req;
    std::free(w.win);
  }
}

// ---- what sampling leaves alone -------------------------------------------------------

class MakewinKeepsTheDescription : public testing::TestWithParam<int32_t> {};

TEST_P(MakewinKeepsTheDescription, ChangesOnlySamplesSumsAndBandwidth) {
  taperkit w = record(500);
  const int32_t win_no = set_window(&w.win_alpha, GetParam(), 120.0, w.name, &w.psll, &w.rov,
                                    &w.nenbw, &w.w3db, &w.flatness);
  // set_window returns -10 when it refuses; anything above that is a number makewin can take.
  ASSERT_GT(win_no, -10);
  const taperkit before = w;
  ASSERT_EQ(makewin(&w, 0, win_no), 0);
  EXPECT_EQ(std::memcmp(w.name, before.name, sizeof w.name), 0);
  EXPECT_EQ(w.win_alpha, before.win_alpha);
  EXPECT_EQ(w.psll, before.psll);
  EXPECT_EQ(w.rov, before.rov);
  EXPECT_EQ(w.w3db, before.w3db);
  EXPECT_EQ(w.flatness, before.flatness);
  EXPECT_EQ(w.nfft, before.nfft);
  // The bandwidth is now the one of the samples, close to the stated one
  // (for Hanning it is exactly 1.5 at every length, as the catalogue says).
  EXPECT_EQ(w.nenbw, (w.ws2 * w.nfft) / (w.ws * w.ws));
  EXPECT_NEAR(w.nenbw, before.nenbw, 0.01 * before.nenbw);
  std::free(w.win);
}

// Hanning by number, the flat-top chosen for 120 dB, and the Kaiser window.
INSTANTIATE_TEST_SUITE_P(Selections, MakewinKeepsTheDescription, testing::Values(3, -1, -2),
                         [](const testing::TestParamInfo<int32_t> &info) {
                           return std::string(info.param == 3    ? "Hanning"
                                              : info.param == -1 ? "flat_top"
                                                                 : "Kaiser");
                         });

// ---- refusals -----------------------------------------------------------------------

struct MakewinRefusal {
  // Serves as the test name as well, so it has to be unique and made of letters, digits and
  // underscores.
  const char *label;
  int32_t nfft;
  int32_t half;
  int32_t win_no;
  const char *message;
  // The check comes after the allocation: the array stays in the record for
  // the caller to release, with nothing computed into it.
  bool allocates;
};
std::ostream &operator<<(std::ostream &os, const MakewinRefusal &c) { return os << c.label; }

// The texts are compared whole, so the doubled full stop and the presence or absence of a final
// newline are part of what is fixed.
const char kNotSelected[] = "### makewin: set_window has not been called.";
const char kOddHalf[] = "### makewin: 'half=YES' can only be used for even NFFT..";
const char kTooShort[] = "### makewin: window length must be at least 1.\n";
const char kIllegalNumber[] = "### makewin: illegal window number.\n";

class MakewinRefuses : public testing::TestWithParam<MakewinRefusal> {};

TEST_P(MakewinRefuses, WithItsMessageAndNoSums) {
  const MakewinRefusal &c = GetParam();
  taperkit w = record(c.nfft);
  testing::internal::CaptureStderr();
  const int32_t result = makewin(&w, c.half, c.win_no);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(w.ws, kWsSentinel);
  EXPECT_EQ(w.ws2, kWs2Sentinel);
  EXPECT_EQ(w.nenbw, kNenbwSentinel);
  EXPECT_EQ(w.nfft, c.nfft);
  // Where the refusal follows the allocation, the zeros show that no sample was computed, and the
  // caller still owns the array.
  if (c.allocates) {
    ASSERT_NE(w.win, nullptr);
    for (int32_t j = 0; j < c.nfft; ++j) EXPECT_EQ(w.win[j], 0.0) << j;
  } else {
    EXPECT_EQ(w.win, nullptr);
  }
  // Freeing null does nothing, so the cases without an allocation need no branch of their own.
  std::free(w.win);
}

// The entries also fix the order of the checks. Length 0 with number -2 reports the length, so
// that check comes before the one for a missing selection. Illegal numbers are caught before the
// allocation, odd half-mode lengths after it. The -10 entry is set_window's own failure code
// handed straight on.
INSTANTIATE_TEST_SUITE_P(
    Requests, MakewinRefuses,
    testing::Values(MakewinRefusal{"not_selected", 16, 0, -2, kNotSelected, true},
                    MakewinRefusal{"not_selected_half", 16, 1, -2, kNotSelected, true},
                    MakewinRefusal{"odd_length_half", 7, 1, 3, kOddHalf, true},
                    MakewinRefusal{"one_sample_half", 1, 1, 0, kOddHalf, true},
                    MakewinRefusal{"odd_length_half_kaiser", 15, 1, -1, kOddHalf, true},
                    MakewinRefusal{"length_zero", 0, 0, 3, kTooShort, false},
                    MakewinRefusal{"length_negative", -8, 0, 3, kTooShort, false},
                    MakewinRefusal{"length_int_min", INT32_MIN, 0, -1, kTooShort, false},
                    MakewinRefusal{"length_zero_not_selected", 0, 0, -2, kTooShort, false},
                    MakewinRefusal{"number_31", 16, 0, 31, kIllegalNumber, false},
                    MakewinRefusal{"number_1000", 16, 0, 1000, kIllegalNumber, false},
                    MakewinRefusal{"number_minus_3", 16, 0, -3, kIllegalNumber, false},
                    MakewinRefusal{"selection_failure_code", 16, 0, -10, kIllegalNumber, false},
                    MakewinRefusal{"number_int_min", 16, 0, INT32_MIN, kIllegalNumber, false}),
    [](const testing::TestParamInfo<MakewinRefusal> &info) {
      return std::string(info.param.label);
    });

TEST(Makewin, NotSelectedWithACallerArrayLeavesItAsItWas) {
  double buffer[4] = {7.0, 7.0, 7.0, 7.0};
  taperkit w = record(4);
  w.win = buffer;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int32_t result = makewin(&w, 0, -2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kNotSelected);
  // The note about the existing array is printed even though the call is then refused, because the
  // array is dealt with before the selection is checked.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kPreallocatedLine);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(w.win, buffer);
  for (double b : buffer) EXPECT_EQ(b, 7.0);
}

TEST(Makewin, NullRecordIsRefused) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(makewin(nullptr, 0, 3), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "### makewin: no window record given.\n");
}

// ---- part of a window ---------------------------------------------------------

TEST(MakewinRange, PiecesAreMakewinsSamplesBitForBit) {
  // The level matters just for type -2; a catalogue number ignores it.
  struct Window {
    int32_t type;
    double psll;
  };
  // Kaiser, Hanning, cosine sums of 2, 5 and 11 terms, Rectangular; lengths
  // that take every size of block, odd and even.
  for (const Window &kind : {Window{-2, 150}, Window{3, 0}, Window{4, 0}, Window{23, 0},
                             Window{30, 0}, Window{0, 0}}) {
    // This record serves as a template for the selection: its length of 1 is replaced in each copy
    // below, and it never gets an array.
    taperkit w = record(1);
    const int32_t win_no = set_window(&w.win_alpha, kind.type, kind.psll, w.name, &w.psll,
                                      &w.rov, &w.nenbw, &w.w3db, &w.flatness);
    ASSERT_GT(win_no, -10);
    for (int32_t n : {1, 2, 7, 40, 1000, 4097, 65536, 262147}) {
      taperkit whole = w;
      whole.nfft = n;
      whole.win = nullptr;
      ASSERT_EQ(makewin(&whole, 0, win_no), 0);
      // Pieces of uneven sizes, summed piece by piece as makewin sums.
      std::vector<double> piece(static_cast<size_t>(n));
      // One accumulator spans all pieces of a length, so it must carry its state correctly from
      // one uneven piece to the next.
      taperkit_sampling::WindowSums sums;
      // The sizes run 1, 3, 7, 15, so the pieces start at 0, 1, 4, 11, 26 and the last is cut to
      // fit. In the step, first must advance by the old size before size grows.
      for (int32_t first = 0, size = 1; first < n; first += size, size = 2 * size + 1) {
        const int32_t count = std::min(size, n - first);
        ASSERT_EQ(makewin_range(&whole, win_no, first, count, piece.data() + first), 0);
        // The sums need the piece's position in the window as well as its samples; pieces are
        // added in rising order.
        sums.add(piece.data() + first, first, count);
      }
      for (int32_t i = 0; i < n; ++i) EXPECT_EQ(piece[i], whole.win[i]) << kind.type << " " << n << " " << i;
      // Equality to the last bit means that cutting the window into pieces must not change the
      // order in which samples are added.
      EXPECT_EQ(sums.ws(), whole.ws);
      EXPECT_EQ(sums.ws2(), whole.ws2);
      std::free(whole.win);
    }
  }
}

// The four-lane sums against the same samples summed one by one in index
// order: over the catalogue and lengths up to 2^20, their errors from a
// compensated long double sum are no larger in total, for ws and for ws2.
TEST(Makewin, FourLaneSumsAreNoLessAccurateThanOneRunningSum) {
  // Relative errors are added up over all windows and lengths, so a single window may do worse in
  // lanes without failing the test.
  long double lane_error = 0, serial_error = 0, lane_error2 = 0, serial_error2 = 0;
  for (int32_t win_no = 0; win_no < TAPERKIT_NWINS; ++win_no) {
    for (int32_t n : {1000, 65537, 1048576}) {
      taperkit w = record(n);
      ASSERT_EQ(makewin(&w, 0, win_no), 0);
      double serial = 0.0, serial2 = 0.0;
      // The running totals and their lost low-order parts are kept apart during the loop and
      // joined once after it.
      long double exact = 0, carry = 0, exact2 = 0, carry2 = 0;
      for (int32_t j = 0; j < n; ++j) {
        const double v = w.win[j];
        serial += v;
        serial2 += v * v;
        // Neumaier's compensated sums of v and of v*v (exact as a long double product).
        const long double sq = static_cast<long double>(v) * v;
        long double t = exact + v;
        // The part lost in exact + v is recovered from whichever operand is larger in magnitude.
        // Samples can be negative, hence the absolute values; the squares below cannot, so they
        // are compared directly.
        carry += std::fabs(exact) >= std::fabs(static_cast<long double>(v)) ? (exact - t) + v
                                                                            : (v - t) + exact;
        exact = t;
        t = exact2 + sq;
        carry2 += exact2 >= sq ? (exact2 - t) + sq : (sq - t) + exact2;
        exact2 = t;
      }
      exact += carry;
      exact2 += carry2;
      // Dividing by the exact sum lets short and long windows count alike.
      lane_error += std::fabs(w.ws - exact) / exact;
      serial_error += std::fabs(serial - exact) / exact;
      lane_error2 += std::fabs(w.ws2 - exact2) / exact2;
      serial_error2 += std::fabs(serial2 - exact2) / exact2;
      std::free(w.win);
    }
  }
  EXPECT_LE(lane_error, serial_error);
  EXPECT_LE(lane_error2, serial_error2);
}

// A cosine sum's compact form gives makewin's samples for pieces that start
// and end anywhere: in either half, across the pair point of even lengths,
// across blocks, one sample or the whole window.
TEST(CosineSumForm, PiecesAreMakewinsSamplesBitForBit) {
  for (int32_t win_no : {4, 10, 19, 23, 30}) {
    for (int32_t n : {1, 2, 3, 7, 40, 1000, 4097, 65536, 262147}) {
      taperkit whole = record(n);
      ASSERT_EQ(makewin(&whole, 0, win_no), 0);
      // The size is a count of doubles and must be asked for first, as the caller provides the
      // storage. Zero means that the window has no such form, as the last checks of this test
      // show.
      const size_t size = taperkit_sampling::cosine_sum_form_size(win_no, n);
      ASSERT_GT(size, 0u);
      std::vector<double> storage(size);
      const taperkit_sampling::CosineSumForm form =
          taperkit_sampling::make_cosine_sum_form(win_no, n, storage.data());
      std::vector<double> piece(static_cast<size_t>(n), -7.0);
      // The sizes run 1, 5, 17, 53, giving starts at 0, 1, 6, 23, 76, so the cuts fall at places
      // unrelated to any block size.
      for (int32_t first = 0, size_now = 1; first < n; first += size_now, size_now = 3 * size_now + 2) {
        const int32_t count = std::min(size_now, n - first);
        taperkit_sampling::cosine_sum_form_range(form, first, count, piece.data() + first);
      }
      for (int32_t i = 0; i < n; ++i)
        ASSERT_EQ(piece[i], whole.win[i]) << win_no << " " << n << " " << i;
      // One sample at a time near the middle and the pair points.
      for (int32_t i : {n / 4 - 1, n / 4, n / 4 + 1, n / 2, n - n / 4 - 1, n - n / 4, n - 1}) {
        // For tiny lengths some of these indices fall outside: n = 1 gives n/4 - 1 = -1 and n -
        // n/4 = 1.
        if (i < 0 || i >= n) continue;
        double one = -7.0;
        taperkit_sampling::cosine_sum_form_range(form, i, 1, &one);
        EXPECT_EQ(one, whole.win[i]) << win_no << " " << n << " " << i;
      }
      std::free(whole.win);
    }
  }
  EXPECT_EQ(taperkit_sampling::cosine_sum_form_size(3, 1000), 0u);  // Hanning
  EXPECT_EQ(taperkit_sampling::cosine_sum_form_size(0, 1000), 0u);  // Rectangular
  EXPECT_EQ(taperkit_sampling::cosine_sum_form_size(-1, 1000), 0u);  // Kaiser
}

// Blocks of a window summed apart, in any order, then added in rising order,
// give makewin's sums.
TEST(WindowSums, BlocksSummedApartGiveMakewinsSums) {
  for (int32_t n : {1, 2047, 2048, 2049, 10000}) {
    taperkit whole = record(n);
    ASSERT_EQ(makewin(&whole, 0, 30), 0);
    const int64_t block = taperkit_sampling::kWindowSumBlock;
    // Rounded up, so that a remainder gets a shorter block of its own and n = 1 still has one
    // block.
    const int64_t blocks = (n + block - 1) / block;
    std::vector<double> value(static_cast<size_t>(blocks)), value2(static_cast<size_t>(blocks));
    // Going backwards shows that a block's value does not depend on the blocks before it, which is
    // what allows them to be computed apart.
    for (int64_t b = blocks - 1; b >= 0; --b)
      taperkit_sampling::WindowSums::block_value(whole.win + b * block, b * block,
                                                 std::min<int64_t>(block, n - b * block),
                                                 &value[b], &value2[b]);
    taperkit_sampling::WindowSums sums;
    // Here the order does matter: floating-point addition is not associative, and the results are
    // compared exactly.
    for (int64_t b = 0; b < blocks; ++b) sums.add_block(value[b], value2[b]);
    EXPECT_EQ(sums.ws(), whole.ws) << n;
    EXPECT_EQ(sums.ws2(), whole.ws2) << n;
    std::free(whole.win);
  }
}

TEST(MakewinRange, RefusesWhatLiesOutsideTheWindow) {
  double out[4] = {7, 7, 7, 7};
  taperkit w = record(4);
  struct Bad {
    int32_t nfft, win_no, first, count;
    const char *message;
  };
  // A range must satisfy first + count <= nfft: 3 + 2 = 5 exceeds 4. An empty range does not
  // excuse a length of 0. Number -2 counts as illegal here, whereas makewin reports it as not
  // selected.
  const Bad cases[] = {
      {4, 3, 0, 5, "### makewin_range: samples outside the window.\n"},
      {4, 3, 3, 2, "### makewin_range: samples outside the window.\n"},
      {4, 3, -1, 1, "### makewin_range: samples outside the window.\n"},
      {4, 3, 0, -1, "### makewin_range: samples outside the window.\n"},
      {0, 3, 0, 0, "### makewin_range: window length must be at least 1.\n"},
      {4, -2, 0, 1, "### makewin_range: illegal window number.\n"},
      {4, 31, 0, 1, "### makewin_range: illegal window number.\n"},
  };
  for (const Bad &c : cases) {
    w.nfft = c.nfft;
    testing::internal::CaptureStderr();
    EXPECT_EQ(makewin_range(&w, c.win_no, c.first, c.count, out), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
  // Checked once after all the refusals, since a write by any one of them would still show.
  for (double v : out) EXPECT_EQ(v, 7.0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(makewin_range(nullptr, 3, 0, 1, out), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "### makewin_range: no window record or no output given.\n");
}

}  // namespace
