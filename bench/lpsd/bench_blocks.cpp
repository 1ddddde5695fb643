// bench_blocks.cpp: C channels of 2^24 samples (2^k with DUNVEL_BENCH_LOG2=k) on a logarithmic plan of 175
// frequencies, Kaiser 150 dB, the window's overlap, all pairs: in memory
// (lpsd_cross_run) against the same samples pushed in blocks through the
// driver (lpsd_blocks_run, reading from memory: the engine's own cost,
// without a disk), and pushed in blocks of a thousand samples as a live
// acquisition pushes them. Compare the rows of one C from the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "lpsd.h"
#include "lpsd_blocks.h"
#include "lpsd_cross.h"
#include "workloads.h"

namespace {

// Each benchmark takes its samples from channels() and its plan, options and result buffers from a
// Setup, both made before the timed loop. The rows of one C thus differ in how the samples reach
// the engine: as one array, through read_memory as a callback, or through pushes between an open
// and a close. The result buffers are reused by every iteration.
const int kFrequencies = 175;
// Fixed once at program start; the exponent must be smaller than the bit width of size_t for the
// shift to be defined.
const size_t kSamples = size_t(1)
                         << (std::getenv("DUNVEL_BENCH_LOG2") ? std::atoi(std::getenv("DUNVEL_BENCH_LOG2")) : 24);
const double kFs = 1000;

const std::vector<double> &channels(int C) { return workloads::channels(kSamples, C); }

// Owns the buffers that o and r point into, so it must outlive each run, and a copy would still
// point at the buffers of the original.
struct Setup {
  workloads::LogPlan plan;
  std::vector<int32_t> pairs;
  std::vector<double> psd, csd, enbw, dof;
  std::vector<int64_t> segments;
  lpsd_cross_options o;
  lpsd_cross_result r;
  explicit Setup(int C) : plan(workloads::log_plan(kSamples, kFrequencies, kFs)) {
    // Each unordered pair a < b once, stored flat as a, b, a, b: six channels give 15 pairs in 30
    // entries, one channel gives none.
    for (int a = 0; a < C; ++a)
      for (int b = a + 1; b < C; ++b) pairs.push_back(a), pairs.push_back(b);
    const size_t nf = plan.L.size();
    psd.resize(nf * C);
    // Two doubles per pair and frequency; the extra one keeps the vector non-empty when there are
    // no pairs. Six channels take 2 * 175 * 15 + 1 = 5251.
    csd.resize(2 * nf * (pairs.size() / 2) + 1);
    enbw.resize(nf);
    dof.resize(nf);
    segments.resize(nf);
    lpsd_cross_defaults(&o);
    o.npairs = static_cast<int32_t>(pairs.size() / 2);
    o.pairs = pairs.empty() ? nullptr : pairs.data();
    // Taken only after the resizes above, which may move the storage.
    r = {psd.data(), nullptr, csd.data(), nullptr, enbw.data(), dof.data(), segments.data(), nullptr};
  }
  int64_t nf() const { return static_cast<int64_t>(plan.L.size()); }
};

void BM_in_memory(benchmark::State &state, int C) {
  const std::vector<double> &x = channels(C);
  Setup s(C);
  for (auto _ : state)
    if (lpsd_cross_run(x.data(), kSamples, C, s.plan.m.data(), s.plan.L.data(), s.nf(), kFs,
                       TAPERKIT_KAISER_REQUEST, 150.0, &s.o, &s.r) != LPSD_OK)
      state.SkipWithError("lpsd_cross_run failed");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSamples) * C);
}

struct Memory {
  const double *x;
  int32_t C;
};

int32_t read_memory(void *user, int64_t first, int64_t count, double *out, char *, size_t) {
  const Memory *m = static_cast<const Memory *>(user);
  for (int32_t c = 0; c < m->C; ++c)
    std::copy(m->x + c * kSamples + first, m->x + c * kSamples + first + count, out + c * count);
  return 0;
}

void BM_driver(benchmark::State &state, int C) {
  const std::vector<double> &x = channels(C);
  Setup s(C);
  Memory memory{x.data(), C};
  const lpsd_channels_source source{static_cast<int64_t>(kSamples), C, read_memory, &memory};
  for (auto _ : state)
    if (lpsd_blocks_run(&source, s.plan.m.data(), s.plan.L.data(), s.nf(), kFs,
                        TAPERKIT_KAISER_REQUEST, 150.0, &s.o, 0, &s.r) != LPSD_OK)
      state.SkipWithError("lpsd_blocks_run failed");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSamples) * C);
}

void BM_pushed_by_thousands(benchmark::State &state, int C) {
  const std::vector<double> &x = channels(C);
  Setup s(C);
  for (auto _ : state) {
    lpsd_blocks *acc = nullptr;
    if (lpsd_blocks_open(&acc, kSamples, 0, kSamples, C, s.plan.m.data(), s.plan.L.data(), s.nf(),
                         kFs, TAPERKIT_KAISER_REQUEST, 150.0, &s.o, nullptr) != LPSD_OK) {
      state.SkipWithError("lpsd_blocks_open failed");
      break;
    }
    // With 2^24 samples this makes 16777 full blocks and a last one of 216.
    for (size_t at = 0; at < kSamples; at += 1000) {
      const int64_t n = static_cast<int64_t>(std::min<size_t>(1000, kSamples - at));
      // Channel 0 starts at x + at and each further channel kSamples later, hence that stride;
      // samples of one channel are adjacent, hence the 1.
      lpsd_blocks_push(acc, x.data() + at, n, static_cast<int64_t>(kSamples), 1);
    }
    if (lpsd_blocks_result(acc, &s.r) != LPSD_OK) state.SkipWithError("lpsd_blocks_result failed");
    // Every iteration opens its own accumulator, so opening and closing count in the measured
    // time.
    lpsd_blocks_close(acc);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSamples) * C);
}

}  // namespace

// Rates use wall-clock time, since the calling thread's CPU time would miss work done on other
// threads.
BENCHMARK_CAPTURE(BM_in_memory, one_channel, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_driver, one_channel, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_pushed_by_thousands, one_channel, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_in_memory, six_channels, 6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_driver, six_channels, 6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_pushed_by_thousands, six_channels, 6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
