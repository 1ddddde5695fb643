// bench_cross.cpp: C channels of 2^22 samples on a logarithmic plan of 500
// frequencies (segment lengths from nx/2 down to 30 samples), in one call of
// the engine (every pair's cross-spectrum, no detrending) against C separate
// one-channel calls, with consecutive segments (the single-channel core) and
// with the window's overlap. The one
// call samples each window and fills its kernels once for all channels, so
// its cost grows by the segment sums alone. The rate is nx * C samples per
// second; compare the two rows of each C from the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lpsd.h"
#include "lpsd_cross.h"
#include "workloads.h"

namespace {

const int kFrequencies = 500;
const size_t kSamples = size_t(1) << 22;
const double kFs = 1000;

const std::vector<double> &channels(int C) { return workloads::channels(kSamples, C); }

void BM_one_call(benchmark::State &state, int C, double overlap) {
  const std::vector<double> &x = channels(C);
  const workloads::LogPlan plan = workloads::log_plan(kSamples, kFrequencies, kFs);
  std::vector<int32_t> pairs;
  for (int a = 0; a < C; ++a)
    for (int b = a + 1; b < C; ++b) pairs.push_back(a), pairs.push_back(b);
  const size_t nf = plan.L.size(), npairs = pairs.size() / 2;
  std::vector<double> psd(nf * C), csd(2 * nf * npairs + 1), enbw(nf), dof(nf);
  std::vector<int64_t> segments(nf);
  lpsd_cross_options o;
  lpsd_cross_defaults(&o);
  o.overlap = overlap;
  o.npairs = static_cast<int32_t>(npairs);
  o.pairs = pairs.data();
  lpsd_cross_result r = {psd.data(), nullptr, csd.data(), nullptr,
                         enbw.data(), dof.data(), segments.data(), nullptr};
  for (auto _ : state) {
    const int32_t status = lpsd_cross_run(x.data(), kSamples, C, plan.m.data(), plan.L.data(),
                                          nf, kFs, TAPERKIT_KAISER_REQUEST, 200.0, &o, &r);
    if (status != LPSD_OK) state.SkipWithError("lpsd_cross_run failed");
    benchmark::DoNotOptimize(psd.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSamples) * C);
}

// C one-channel calls: the core for consecutive segments, the one-call
// engine on one channel for overlapping ones.
void BM_separate_calls(benchmark::State &state, int C, double overlap) {
  const std::vector<double> &x = channels(C);
  const workloads::LogPlan plan = workloads::log_plan(kSamples, kFrequencies, kFs);
  const size_t nf = plan.L.size();
  std::vector<double> P(nf), Pxx(nf), enbw(nf), dof(nf);
  std::vector<int64_t> segments(nf);
  lpsd_cross_options o;
  lpsd_cross_defaults(&o);
  o.overlap = overlap;
  lpsd_cross_result r = {Pxx.data(), P.data(), nullptr, nullptr,
                         enbw.data(), dof.data(), segments.data(), nullptr};
  for (auto _ : state) {
    for (int c = 0; c < C; ++c) {
      const double *channel = x.data() + c * kSamples;
      const int32_t status =
          overlap == 0.0
              ? lpsd_run(enbw.data(), P.data(), Pxx.data(), channel, kSamples, plan.m.data(),
                         plan.L.data(), nf, kFs, TAPERKIT_KAISER_REQUEST, 200.0, 0, nullptr,
                         nullptr)
              : lpsd_cross_run(channel, kSamples, 1, plan.m.data(), plan.L.data(), nf, kFs,
                               TAPERKIT_KAISER_REQUEST, 200.0, &o, &r);
      if (status != LPSD_OK) state.SkipWithError("one-channel call failed");
      benchmark::DoNotOptimize(Pxx.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSamples) * C);
}

int register_all() {
  for (double overlap : {0.0, LPSD_OVERLAP_RECOMMENDED}) {
    for (int C : {1, 2, 6}) {
      const std::string name = "lpsd_cross/nx=2^22/nf=500/Kaiser200/overlap=" +
                               std::string(overlap == 0.0 ? "0" : "window") +
                               "/C=" + std::to_string(C);
      benchmark::RegisterBenchmark((name + "/one_call").c_str(), BM_one_call, C, overlap)
          ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
      benchmark::RegisterBenchmark((name + "/separate_calls").c_str(), BM_separate_calls, C,
                                   overlap)
          ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
    }
  }
  return 0;
}
const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
