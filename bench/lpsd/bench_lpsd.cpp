// bench_lpsd.cpp: throughput of dunvel_lpsd_core through the embedded host on
// a logarithmic plan of 500 frequencies, segment lengths from nx/2 down to
// 30 samples. Each frequency costs about 2 nx multiply-adds whatever its
// length, so the rate is given as nx * nf samples per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mexhost.h"
#include "workloads.h"

namespace {

using mexhost::Array;
using mexhost::CallResult;
using mexhost::Plugin;

// Measures the spectrum core by calling it as a plug-in with host arrays. One plug-in call makes
// the window description, which is then passed with the series and the plan to the core in the
// timed loop. Plug-ins are loaded on first use and shared by later benchmarks. Everything except
// the core call and its result check is prepared outside the loop.
const int kFrequencies = 500;

// The static map owns the plug-ins, so callers must not delete the returned pointer. A failed load
// leaves a null entry, and the next request for that command tries again.
Plugin *load(const std::string &command) {
  static std::map<std::string, std::unique_ptr<Plugin>> loaded;
  std::unique_ptr<Plugin> &p = loaded[command];
  if (!p) p = Plugin::load(mexhost::plugin_path(command), nullptr);
  return p.get();
}

// kind and psll as dunvel_taperkit takes them.
void BM_lpsd_core(benchmark::State &state, size_t nx, const std::string &kind, double psll) {
  Plugin *lpsd = load("dunvel_lpsd_core");
  Plugin *taperkit = load("dunvel_taperkit");
  if (lpsd == nullptr || taperkit == nullptr) {
    state.SkipWithError("cannot load the plug-ins");
    return;
  }
  Array kind_arg = mexhost::str(kind);
  Array nfft_arg = mexhost::scalar(64);
  Array psll_arg = mexhost::scalar(psll);
  // The vector holds bare pointers, so the Array objects above must outlive the call.
  std::vector<const mxArray *> window_args = {kind_arg.get(), nfft_arg.get()};
  // The level is passed only when positive: Hanning with 0 sends two arguments, Kaiser with 200
  // sends three.
  if (psll > 0) window_args.push_back(psll_arg.get());
  CallResult window = taperkit->call(1, window_args);
  if (window.failed) {
    state.SkipWithError(window.error.c_str());
    return;
  }

  const double fs = 1000;
  const workloads::LogPlan plan = workloads::log_plan(nx, kFrequencies, fs);
  Array x = mexhost::col(workloads::noise(nx));
  Array fs_arg = mexhost::scalar(fs);
  Array f = mexhost::col(plan.f), r = mexhost::col(plan.r);
  Array m = mexhost::col(plan.m), L = mexhost::col(plan.L);
  const std::vector<const mxArray *> args = {x.get(), fs_arg.get(), f.get(), r.get(),
                                             m.get(), L.get(),      window.outputs[0].get()};
  for (auto _ : state) {
    CallResult result = lpsd->call(3, args);
    if (result.failed) {
      state.SkipWithError(result.error.c_str());
      return;
    }
    benchmark::DoNotOptimize(result.outputs);
  }
  // At nx = 2^20 one iteration counts 1048576 * 500 = 524288000 items.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nx) * kFrequencies);
}

void register_all() {
  struct Window {
    const char *label, *kind;
    double psll;
  };
  const Window windows[] = {{"Hanning", "Hanning", 0}, {"HFT248D", "HFT248D", 0}, {"Kaiser200", "Kaiser", 200}};
  for (int log2_nx : {20, 23}) {
    for (const Window &w : windows) {
      const std::string name = "lpsd_core/nx=2^" + std::to_string(log2_nx) + "/nf=" +
                               std::to_string(kFrequencies) + "/" + w.label;
      // The kind is passed as a std::string because the benchmark runs after register_all returns
      // and takes it by const reference to a string.
      auto *b = benchmark::RegisterBenchmark(name.c_str(), BM_lpsd_core, size_t{1} << log2_nx,
                                             std::string(w.kind), w.psll);
      b->Unit(benchmark::kMillisecond)->UseRealTime();
      // A 2^23 series has 8 times the samples of a 2^20 one, so it is run once instead of letting
      // the library choose the count.
      if (log2_nx > 20) b->Iterations(1);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
