// Samples per second of mIIRfilter and mIIRfiltfilt on 2^20 samples, for
// filters of 2, 3, 5, 9 and 40 taps, and of the filters in the usual order
// (zp_ba_run, zp_sos_run) at orders 2 to 12. Each benchmark's name states
// its workload; the rate is reported as items (samples) per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "filter.h"
#include "workloads.h"
#include "zero_phase.h"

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

// A stable low-pass of the given even order: order/2 sections with poles
// at radius 0.9 spread over the first quadrant, and the same filter as one
// (b, a) polynomial pair.
struct Design {
  std::vector<double> sections;  // 5 a section: b0 b1 b2 a1 a2
  std::vector<double> b, a;      // order + 1 each
};

Design low_pass(int order) {
  Design d;
  d.b = {1.0};
  d.a = {1.0};
  for (int s = 0; s < order / 2; ++s) {
    const double angle = 0.1 + 0.2 * s, r = 0.9;
    const double a1 = -2 * r * std::cos(angle), a2 = r * r, g = (1 + a1 + a2) / 4;
    d.sections.insert(d.sections.end(), {g, 2 * g, g, a1, a2});
    const double bs[3] = {g, 2 * g, g}, as[3] = {1.0, a1, a2};
    std::vector<double> nb(d.b.size() + 2, 0.0), na(d.a.size() + 2, 0.0);
    for (size_t i = 0; i < d.b.size(); ++i)
      for (int k = 0; k < 3; ++k) nb[i + k] += d.b[i] * bs[k], na[i + k] += d.a[i] * as[k];
    d.b = nb;
    d.a = na;
  }
  return d;
}

void run_sections(benchmark::State &state, int order) {
  const std::vector<double> x = workloads::uniform_signal(kSamples);
  std::vector<double> y(kSamples);
  const Design d = low_pass(order);
  std::vector<double> z(static_cast<size_t>(order), 0.0);
  for (auto _ : state) {
    zp_sos_run(d.sections.data(), order / 2, z.data(), x.data(), y.data(), kSamples);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSamples));
}

void run_transfer_function(benchmark::State &state, int order) {
  const std::vector<double> x = workloads::uniform_signal(kSamples);
  std::vector<double> y(kSamples);
  const Design d = low_pass(order);
  std::vector<double> z(static_cast<size_t>(order), 0.0);
  for (auto _ : state) {
    zp_ba_run(d.b.data(), d.a.data(), order, z.data(), x.data(), y.data(), kSamples);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSamples));
}

void register_usual_order() {
  for (int order = 2; order <= 12; order += 2) {
    const std::string tail = "/order=" + std::to_string(order) + "/n=2^20";
    benchmark::RegisterBenchmark(("zp_sos_run" + tail).c_str(), [order](benchmark::State &state) {
      run_sections(state, order);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("zp_ba_run" + tail).c_str(), [order](benchmark::State &state) {
      run_transfer_function(state, order);
    })->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char **argv) {
  register_usual_order();
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
