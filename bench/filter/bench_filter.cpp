// Samples per second of mIIRfilter and mIIRfiltfilt on 2^20 samples, for
// filters of 2, 3, 5, 9 and 40 taps. Each benchmark's name states its
// workload; the rate is reported as items (samples) per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "filter.h"
#include "workloads.h"

namespace {

// Times two filter routines over the same fixed signal length for several filter sizes. main
// registers one benchmark per routine and tap count, then the library calls run_engine for each.
// The signal and the filter are built before the timed loop, so only the filtering is measured.
constexpr int kSamples = 1 << 20;

typedef int32_t (*EngineFn)(iirfilter_t *, const double *, double *, int32_t);

void run_engine(benchmark::State &state, EngineFn engine, int ntaps) {
  const std::vector<double> x = workloads::uniform_signal(kSamples);
  std::vector<double> y(kSamples);
  iirfilter_t f = workloads::stable_filter(ntaps);
  for (auto _ : state) {
    engine(&f, x.data(), y.data(), kSamples);
    benchmark::DoNotOptimize(y.data());
    // Makes the compiler treat the samples written to y as read, so the stores cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSamples));
}

void register_all() {
  const struct {
    const char *name;
    EngineFn engine;
  } routines[] = {{"mIIRfilter", mIIRfilter}, {"mIIRfiltfilt", mIIRfiltfilt}};
  for (const auto &routine : routines) {
    for (int ntaps : {2, 3, 5, 9, 40}) {
      const std::string name =
          std::string(routine.name) + "/ntaps=" + std::to_string(ntaps) + "/n=2^20";
      // The lambda runs after register_all has returned and routines is gone, so it captures a
      // copy of the pointer.
      EngineFn engine = routine.engine;
      benchmark::RegisterBenchmark(name.c_str(), [engine, ntaps](benchmark::State &state) {
        run_engine(state, engine, ntaps);
      })->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  // Registration has to precede the run, which sees only benchmarks already registered.
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
