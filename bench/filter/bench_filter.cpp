// Samples per second of mIIRfilter and mIIRfiltfilt on 2^20 samples, for
// filters of 2, 3, 5, 9 and 40 taps. Each benchmark's name states its
// workload; the rate is reported as items (samples) per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "filter.h"

namespace {

constexpr int kSamples = 1 << 20;

// A stable filter: feedback coefficients summing to less than 1/2 in
// magnitude, so that outputs stay finite over any length.
iirfilter_t bench_filter_record(int ntaps) {
  std::mt19937_64 rng(ntaps);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  iirfilter_t f;
  std::memset(&f, 0, sizeof f);
  f.ntaps = ntaps;
  f.gain = 0.5;
  for (int k = 0; k < ntaps; ++k) {
    f.a[k] = u(rng);
    f.b[k] = k == 0 ? 1.0 : u(rng) * 0.5 / ntaps;
  }
  return f;
}

std::vector<double> bench_signal() {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> x(kSamples);
  for (double &v : x) v = u(rng);
  return x;
}

typedef int32_t (*EngineFn)(iirfilter_t *, const double *, double *, int32_t);

void run_engine(benchmark::State &state, EngineFn engine, int ntaps) {
  const std::vector<double> x = bench_signal();
  std::vector<double> y(kSamples);
  iirfilter_t f = bench_filter_record(ntaps);
  for (auto _ : state) {
    engine(&f, x.data(), y.data(), kSamples);
    benchmark::DoNotOptimize(y.data());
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
      EngineFn engine = routine.engine;
      benchmark::RegisterBenchmark(name.c_str(), [engine, ntaps](benchmark::State &state) {
        run_engine(state, engine, ntaps);
      })->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
