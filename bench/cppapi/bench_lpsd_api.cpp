// bench_lpsd_api.cpp: the price of the engine's cancellation and of the C++
// interface, in one run:
//   engine/lpsd_run/nx=2^20/nf=500/Hanning/cancel=<none|callback>
//     the engine on all cores, the calling thread among the workers (none)
//     or watching them and asking a callback every 20 ms (callback);
//   cppapi/spectrum/nx=2^20/jdes=500/Hanning/<detrend>
//     dunvel::spectrum without overlap: options, plan, detrending and the
//     several-channel engine, against
//   engine/lpsd_run/nx=2^20/plan_of_spectrum/Hanning
//     the single-channel engine on the same plan.
// Rates are samples of the series per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "dunvel/dunvel.hpp"
#include "lpsd.h"
#include "lpsd_plan.h"
#include "workloads.h"

namespace {

const size_t kNx = size_t(1) << 20;
const int32_t kHanning = 3;

int never_stop(void *) { return 0; }

void run_engine(benchmark::State &state, const std::vector<double> &m, const std::vector<double> &L,
                lpsd_cancel_fn cancel) {
  const std::vector<double> &x = workloads::noise(kNx);
  const size_t nf = L.size();
  std::vector<double> enbw(nf), P(nf), Pxx(nf);
  for (auto _ : state) {
    const int32_t status = lpsd_run(enbw.data(), P.data(), Pxx.data(), x.data(),
                                    static_cast<int64_t>(kNx), m.data(), L.data(),
                                    static_cast<int64_t>(nf), 1.0, kHanning, 0, 0, cancel, nullptr);
    if (status != LPSD_OK) state.SkipWithError("lpsd_run failed");
    benchmark::DoNotOptimize(Pxx.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kNx));
}

void engine_log_plan(benchmark::State &state, lpsd_cancel_fn cancel) {
  const workloads::LogPlan plan = workloads::log_plan(kNx, 500, 1.0);
  run_engine(state, plan.m, plan.L, cancel);
}

dunvel::spectrum_options hanning_options(const char *detrend) {
  dunvel::spectrum_options o;
  o.window = "Hanning";
  o.jdes = 500;
  o.overlap = 0;
  o.detrend = detrend;
  return o;
}

void spectrum(benchmark::State &state, const char *detrend) {
  const std::vector<double> &x = workloads::noise(kNx);
  const dunvel::spectrum_options o = hanning_options(detrend);
  for (auto _ : state) benchmark::DoNotOptimize(dunvel::spectrum(x, 1.0, o).Pxx.data());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kNx));
}

void engine_plan_of_spectrum(benchmark::State &state) {
  const dunvel::spectrum_result s = dunvel::spectrum(workloads::noise(kNx), 1.0, hanning_options("none"));
  run_engine(state, s.m, s.L, nullptr);
}

}  // namespace

BENCHMARK_CAPTURE(engine_log_plan, none, nullptr)
    ->Name("engine/lpsd_run/nx=2^20/nf=500/Hanning/cancel=none")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(engine_log_plan, callback, never_stop)
    ->Name("engine/lpsd_run/nx=2^20/nf=500/Hanning/cancel=callback")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(spectrum, none, "none")
    ->Name("cppapi/spectrum/nx=2^20/jdes=500/Hanning/none")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(spectrum, linear, "linear")
    ->Name("cppapi/spectrum/nx=2^20/jdes=500/Hanning/linear")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(engine_plan_of_spectrum)
    ->Name("engine/lpsd_run/nx=2^20/plan_of_spectrum/Hanning")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
