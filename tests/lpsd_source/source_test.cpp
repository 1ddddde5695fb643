// source_test.cpp: spectra of a series read in blocks against the in-memory
// core on the same samples: blocks that divide nothing, a block of one
// sample, a block longer than the series, frequencies cut into pieces over
// several passes, several windows and thread counts; a file read end to
// end; and every failure (bad arguments, a refused window, a source that
// fails part-way, a cancelled call), none of which leaves a result behind.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "lpsd_source.h"
#include "series_fixtures.h"
#include "temp_folder.h"

namespace {

// A source over samples in memory that counts its reads and may fail at
// one sample.
struct MemorySource {
  // Borrowed, not owned: the vector must stay alive and unresized for as long as a source made
  // from it is in use.
  const std::vector<double> *x = nullptr;
  // The default -1 lies below every valid first sample, so the range test in read never matches
  // and no read fails.
  int64_t fail_at = -1;
  int64_t reads = 0;
  // The source carries this as its user pointer, so the MemorySource must neither move nor go away
  // before the last run with it has ended.
  lpsd_source source() {
    return lpsd_source{static_cast<int64_t>(x->size()), &MemorySource::read, this};
  }
  // The reader callback: 0 means that count samples were written to out; 1 means failure with the
  // reason in message, and out left alone.
  static int32_t read(void *user, int64_t first, int64_t count, double *out, char *message,
                      size_t size) {
    MemorySource *self = static_cast<MemorySource *>(user);
    ++self->reads;
    // The range is half open. With fail_at 9000, a read of 4096 samples from 8192 fails, since it
    // covers 8192 to 12287, while one that ends at 9000 succeeds.
    if (self->fail_at >= first && self->fail_at < first + count) {
      std::snprintf(message, size, "### test source: sample %lld is unreadable",
                    static_cast<long long>(self->fail_at));
      return 1;
    }
    std::memcpy(out, self->x->data() + first, static_cast<size_t>(count) * sizeof(double));
    return 0;
  }
};

// Runs the block-wise spectrum at the same rate, 10.0, that in_memory uses, so the two can be
// compared directly. The status is handed back unchecked, because the failure tests need it as it
// is.
Spectrum from_source(const lpsd_source &source, const Plan &p, int32_t wintype, double psll,
                     const lpsd_source_options *options) {
  // The fill of -99 marks each output as not yet written; expect_untouched looks for it after a
  // failed call.
  Spectrum s(p.L.size(), -99.0);
  char message[512] = "";
  s.status = lpsd_source_run(s.enbw.data(), s.P.data(), s.Pxx.data(), &source, p.m.data(),
                             p.L.data(), static_cast<int64_t>(p.L.size()), 10.0, wintype, psll,
                             options, message, sizeof message);
  s.message = message;
  return s;
}

// Exact comparison is right here: -99.0 is stored and read back without arithmetic, so any
// difference means that the call wrote to the array.
void expect_untouched(const Spectrum &s) {
  for (size_t j = 0; j < s.P.size(); ++j) {
    EXPECT_EQ(s.enbw[j], -99.0);
    EXPECT_EQ(s.P[j], -99.0);
    EXPECT_EQ(s.Pxx[j], -99.0);
  }
}

// ---- the same estimate as in memory ----------------------------------------------

struct Case {
  const char *what;
  int64_t nx;
  std::vector<double> lengths;
  int32_t wintype;
  double psll;
  // Both count samples. A kernel_room of 0 is accepted as a special value; any other must be at
  // least 2048.
  int64_t block_size, kernel_room;
  int32_t nthreads;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *os) { *os << c.what; }

class SameAsInMemory : public ::testing::TestWithParam<Case> {};

// Both sides get the same noise and plan. expect_close wants equal noise bandwidths, but lets P
// and Pxx differ by 1e-13 of their value, as summing in pieces may round differently.
TEST_P(SameAsInMemory, ForEveryBlockRoomAndWindow) {
  const Case &c = GetParam();
  const std::vector<double> x = noise(c.nx, 17);
  const Plan p = plan_for(c.lengths);
  MemorySource memory;
  memory.x = &x;
  const lpsd_source_options options{c.block_size, c.kernel_room, c.nthreads, nullptr, nullptr};
  expect_close(from_source(memory.source(), p, c.wintype, c.psll, &options),
               in_memory(x, p, c.wintype, c.psll), 1e-13);
}

// As a length it makes one segment of the whole series, the longest that is accepted. kN / 2 is
// 15005.5 and so tests rounding, whereas kN / 2 + 0.5 is the whole number 15006.
const double kN = 30011;  // prime: no block divides it
// The lambda turns what into the test's name, so each must be unique and hold only letters, digits
// and underscores. In the case with a room of 4096, the length 4096 just fits whole, while 4097 is
// cut into 4096 samples and 1.
INSTANTIATE_TEST_SUITE_P(
    Blocks, SameAsInMemory,
    ::testing::Values(
        Case{"blocks_that_divide_no_segment", 30011,
             {kN, kN / 2 + 0.5, 4099, 2049, 2048, 777, 64.5, 3, 1}, -2, 150, 1000, 0, 1},
        Case{"one_sample_blocks", 5003, {5003, 2501.5, 2049, 100, 7, 2}, 3, 0, 1, 0, 1},
        Case{"block_longer_than_the_series", 30011, {kN, 10007, 2047, 10}, -2, 200,
             10000000, 0, 4},
        Case{"frequencies_cut_into_pieces", 30011, {kN, kN / 2, 9000, 4096, 4097, 100}, 3, 0,
             3000, 4096, 4},
        Case{"pieces_on_one_thread_and_tiny_blocks", 20011, {20011, 6000.5, 2048, 33}, -1, 100,
             333, 2048, 1},
        Case{"flat_top_many_threads", 30011, {kN, 12000, 5000, 2049, 512, 2}, -1, 150, 4096, 0,
             8}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.what); });

// With zero frequencies the call must accept null for the outputs, the plan and the options, and
// succeed without touching the source.
TEST(LpsdSource, APlanWithoutFrequenciesWritesNothing) {
  const std::vector<double> x = noise(100, 1);
  MemorySource memory;
  memory.x = &x;
  const lpsd_source source = memory.source();
  char message[64] = "";
  EXPECT_EQ(lpsd_source_run(nullptr, nullptr, nullptr, &source, nullptr, nullptr, 0, 1.0, 3, 0,
                            nullptr, message, sizeof message),
            LPSD_OK);
  EXPECT_EQ(memory.reads, 0);
}

// ---- one pass -----------------------------------------------------------------------

TEST(LpsdSource, TheSeriesIsReadOnceInRisingBlocks) {
  const std::vector<double> x = noise(35000, 2);
  const Plan p = plan_for({100, 3000, 10000, 5000});
  lpsd_source_options options{4096, 8192, 1, nullptr, nullptr};
  MemorySource memory;
  memory.x = &x;
  // A tolerance of 0.0 demands equal values, not merely close ones.
  expect_close(from_source(memory.source(), p, 3, 0, &options), in_memory(x, p, 3, 0), 0.0);
  EXPECT_EQ(memory.reads, (35000 + 4095) / 4096);
}

// ---- a file end to end ---------------------------------------------------------------

TEST(LpsdSource, AFloat32FileBehindAHeaderGivesTheSpectrumOfItsValues) {
  TempFolder folder("dunvel-source");
  const std::string path = folder.file("series.f32");
  const std::vector<double> values = noise(20000, 3);
  std::vector<double> widened;
  {
    // The inner scope closes the stream, which flushes it, before the file is opened for reading.
    std::ofstream out(path, std::ios::binary);
    // Ten bytes, matching the offset 10 given to lpsd_file_open; the samples thus start at a byte
    // that is no multiple of their size.
    out.write("0123456789", 10);
    for (double v : values) {
      const float f = static_cast<float>(v);
      // The reference must be built from the rounded floats: rounding to float changes a value by
      // up to about 6e-8 of itself, far more than the 1e-13 allowed below.
      widened.push_back(f);
      out.write(reinterpret_cast<const char *>(&f), sizeof f);
    }
  }
  lpsd_file *file = nullptr;
  char message[512] = "";
  ASSERT_EQ(lpsd_file_open(path.c_str(), LPSD_FORMAT_FLOAT32, 10, -1, &file, message,
                           sizeof message),
            0)
      << message;
  const Plan p = plan_for({20000, 7001, 300});
  const lpsd_source_options options{3333, 0, 2, nullptr, nullptr};
  expect_close(from_source(lpsd_file_source(file), p, -2, 120, &options),
               in_memory(widened, p, -2, 120), 1e-13);
  // Closed only after the run, since the source reads through this handle.
  lpsd_file_close(file);
}

// ---- failures leave no result ----------------------------------------------------------

TEST(LpsdSource, ASourceThatFailsInAnyPassFailsTheCallWithItsMessage) {
  const std::vector<double> x = noise(35000, 4);
  const Plan p = plan_for({100, 3000, 10000, 5000});
  // A room of 8192 cuts the 10000-sample frequency in two, and sample 9000 lies in the second
  // piece, 8192 to 9999. Sample 34999 ends the seventh segment of 5000, so by then earlier passes
  // have already done their sums.
  const lpsd_source_options options{4096, 8192, 2, nullptr, nullptr};
  // Sample 9000 is read only by the second pass; 34999 only by the last.
  for (int64_t bad : {0, 9000, 34999}) {
    SCOPED_TRACE(bad);
    MemorySource memory;
    memory.x = &x;
    memory.fail_at = bad;
    const Spectrum s = from_source(memory.source(), p, 3, 0, &options);
    EXPECT_EQ(s.status, LPSD_SOURCE_FAILED);
    // The reader's own text must come through unchanged, with nothing put before it.
    EXPECT_EQ(s.message, "### test source: sample " + std::to_string(bad) + " is unreadable");
    expect_untouched(s);
  }
}

TEST(LpsdSource, BadArgumentsAreRefusedBeforeAnyRead) {
  const std::vector<double> x = noise(1000, 5);
  MemorySource memory;
  memory.x = &x;
  const lpsd_source good = memory.source();
  const Plan p = plan_for({1000, 100});
  // Each case replaces the source, lengths and options of a valid call; the bins in m stay those
  // of p. Empty braces for the options mean all zeros and null pointers, which are valid.
  struct Bad {
    const char *what;
    lpsd_source source;
    std::vector<double> L;
    lpsd_source_options options;
    const char *message;
  };
  // Comparisons with NaN are false, so a check that only asks whether a length is too small or too
  // large would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The lengths sit just past the limits: 1000.5 rounds up to 1001 and 0.49 down to 0, and 2047 is
  // one less than the smallest room. The messages count frequencies from 1.
  const std::vector<Bad> cases = {
      {"empty source", lpsd_source{0, good.read, good.user}, p.L, {},
       "### lpsd_source_run: no source, or a source without samples"},
      {"no reader", lpsd_source{1000, nullptr, nullptr}, p.L, {},
       "### lpsd_source_run: no source, or a source without samples"},
      {"segment longer than the series", good, {1000.5, 100}, {},
       "### lpsd_source_run: L(1) = 1000.5 rounds to a segment length outside 1 ... 1000"},
      {"segment of no sample", good, {1000, 0.49}, {},
       "### lpsd_source_run: L(2) = 0.49 rounds to a segment length outside 1 ... 1000"},
      {"length not a number", good, {nan, 100}, {},
       "### lpsd_source_run: L(1) = nan rounds to a segment length outside 1 ... 1000"},
      {"negative block", good, p.L, {-1, 0, 0, nullptr, nullptr},
       "### lpsd_source_run: block_size, kernel_room and nthreads must be >= 0, and a "
       "kernel_room other than 0 at least 2048"},
      {"room below a sum block", good, p.L, {0, 2047, 0, nullptr, nullptr},
       "### lpsd_source_run: block_size, kernel_room and nthreads must be >= 0, and a "
       "kernel_room other than 0 at least 2048"},
  };
  for (const Bad &c : cases) {
    SCOPED_TRACE(c.what);
    memory.reads = 0;
    Plan q = p;
    q.L = c.L;
    const Spectrum s = from_source(c.source, q, 3, 0, &c.options);
    EXPECT_EQ(s.status, LPSD_BAD_ARGUMENT);
    EXPECT_EQ(s.message, c.message);
    EXPECT_EQ(memory.reads, 0);
    expect_untouched(s);
  }
}

TEST(LpsdSource, ARefusedWindowIsReported) {
  const std::vector<double> x = noise(1000, 6);
  MemorySource memory;
  memory.x = &x;
  // Keeps whatever the refusal prints to stderr out of the test log. The capture must be ended by
  // GetCapturedStderr, so nothing between the two may leave the test.
  testing::internal::CaptureStderr();
  const Spectrum s = from_source(memory.source(), plan_for({1000}), -2, 20, nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(s.status, LPSD_WINDOW_REFUSED);
  EXPECT_EQ(s.message, "### lpsd_source_run: the window request was refused");
  EXPECT_EQ(memory.reads, 0);
  expect_untouched(s);
}

// Lets the first call pass and asks to stop from the second on, so that the run is cancelled after
// it has begun. The counter is a plain int and relies on calls not overlapping.
int stop_after(void *user) {
  int *calls = static_cast<int *>(user);
  return ++*calls >= 2;
}

TEST(LpsdSource, ACancelledCallStopsAndLeavesNoResult) {
  const std::vector<double> x = noise(40000, 7);
  MemorySource memory;
  memory.x = &x;
  // Small blocks are done on the calling thread, larger ones by workers.
  for (int64_t block : {1000, 10000}) {
    // Starts at 0 for each block size; otherwise the second run would be stopped at its first
    // call.
    int calls = 0;
    const lpsd_source_options options{block, 0, 3, stop_after, &calls};
    const Spectrum s = from_source(memory.source(), plan_for({40000, 3000, 50}), 3, 0, &options);
    EXPECT_EQ(s.status, LPSD_INTERRUPTED);
    EXPECT_EQ(s.message, "### lpsd_source_run: interrupted");
    // A lower bound only, since the callback may be asked again after it has said stop.
    EXPECT_GE(calls, 2);
    expect_untouched(s);
  }
}

}  // namespace
