// makewin_alloc_test.cpp: makewin when the sample array cannot be allocated.
// This executable is linked with --wrap=calloc, so every calloc call of the
// library lands in __wrap_calloc below, which fails when asked to and
// otherwise passes the call on.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <vector>

#include "taperkit.h"

extern "C" void *__real_calloc(size_t count, size_t size);

namespace {
bool fail_next_calloc = false;
size_t last_count = 0, last_size = 0;
}  // namespace

extern "C" void *__wrap_calloc(size_t count, size_t size) {
  last_count = count;
  last_size = size;
  if (fail_next_calloc) {
    fail_next_calloc = false;
    return nullptr;
  }
  return __real_calloc(count, size);
}

namespace {

TEST(MakewinAllocation, FailureIsReportedAndLeavesNoArray) {
  taperkit w{};
  w.nfft = 256;
  w.ws = -1.0;
  w.ws2 = -2.0;
  w.nenbw = -3.0;
  fail_next_calloc = true;
  testing::internal::CaptureStderr();
  const int32_t result = makewin(&w, 0, 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "### makewin: error allocating window vector.\n");
  EXPECT_FALSE(fail_next_calloc) << "makewin did not call calloc";
  EXPECT_EQ(result, -1);
  EXPECT_EQ(w.win, nullptr);
  EXPECT_EQ(w.ws, -1.0);
  EXPECT_EQ(w.ws2, -2.0);
  EXPECT_EQ(w.nenbw, -3.0);
}

TEST(MakewinAllocation, AsksForOneZeroedDoublePerSample) {
  taperkit w{};
  w.nfft = 1000;
  ASSERT_EQ(makewin(&w, 1, 0), 0);
  EXPECT_EQ(last_count * last_size, 1000 * sizeof(double));
  // Entries past the first half are never written, so they show the zeros
  // of the allocator.
  for (int j = 501; j < 1000; ++j) ASSERT_EQ(w.win[j], 0.0) << j;
  std::free(w.win);
}

TEST(MakewinAllocation, ACallerArrayNeedsNoAllocation) {
  double buffer[4];
  taperkit w{};
  w.nfft = 4;
  w.win = buffer;
  fail_next_calloc = true;
  testing::internal::CaptureStdout();
  EXPECT_EQ(makewin(&w, 0, 0), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fail_next_calloc) << "makewin allocated although the caller gave an array";
  fail_next_calloc = false;
  EXPECT_EQ(w.ws, 4.0);
}

// A cosine sum taken piece by piece needs working storage of its own.
TEST(MakewinAllocation, RangeOfACosineSumReportsItsStorageFailure) {
  taperkit w{};
  w.nfft = 4096;
  double out[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  fail_next_calloc = true;
  testing::internal::CaptureStderr();
  const int32_t result = makewin_range(&w, 30, 100, 8, out);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "### makewin_range: error allocating working storage.\n");
  EXPECT_FALSE(fail_next_calloc) << "makewin_range did not call calloc";
  EXPECT_EQ(result, -1);
  for (double v : out) EXPECT_EQ(v, 7.0);
  // The next call has its storage and gives makewin's samples.
  ASSERT_EQ(makewin_range(&w, 30, 100, 8, out), 0);
  taperkit whole{};
  whole.nfft = 4096;
  ASSERT_EQ(makewin(&whole, 0, 30), 0);
  for (int j = 0; j < 8; ++j) EXPECT_EQ(out[j], whole.win[100 + j]) << j;
  std::free(whole.win);
}

// Half mode forms the first half piece-wise, so its storage failure is makewin's.
TEST(MakewinAllocation, HalfModeOfACosineSumReportsItsStorageFailure) {
  std::vector<double> buffer(64, 7.0);
  taperkit w{};
  w.nfft = 64;
  w.win = buffer.data();
  fail_next_calloc = true;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int32_t result = makewin(&w, 1, 30);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "### makewin: error allocating window vector.\n");
  EXPECT_EQ(result, -1);
}

}  // namespace
