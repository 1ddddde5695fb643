// bench_speed.cpp: the LPSD core and the IIR filter against their references
// and against the machine's limits, measured in one run. Each benchmark's
// name states its workload; times are seconds per call (real time), rates
// are samples per second. The comparison script (compare.sh) reads the JSON.
//
//   lpsd/<how>/nx=2^N/nf=F/<window>   how: baseline (the single-thread core
//       of before), threads=1, threads=all
//       Single-thread runs on 2^23 samples compute every 8th (nf=500) or
//       32nd (nf=2000) frequency and scale the time (counter "every").
//   spectrum/<threads=1|threads=all>/nx=2^N/nf=F/<window>   the one call a
//       user makes, dunvel::spectrum with jdes = F, the same window and its
//       defaults otherwise (the window's recommended overlap, detrend
//       "mean"), on the same series, always on every frequency; counter
//       pairs: the multiply-add pairs of its segment sums, sum of K*L over
//       its plan, for its floor
//   lpsd_floor/threads=1, lpsd_floor/threads=all   the rate of the segment
//       sums (multiply-add pairs per second) with the series and kernels in
//       cache, on one core and on every core at once: the floor of a plan is
//       its nx*nf pairs at this rate
//   lpsd_sums/<how>/nx=2^N/nf=F/<window>   the segment sums alone, baseline
//       or current core on one thread, over every 4th (2^20) or 10th (2^23)
//       frequency of the plan
//   filter/mIIRfilter/ntaps=N   samples per second of mIIRfilter on 2^20 samples
//   filter/add_latency          seconds per dependent double addition
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dunvel/dunvel.hpp"
#include "filter.h"
#include "lpsd.h"
#include "lpsd_baseline.h"
#include "lpsd_sums.h"
#include "taperkit.h"
#include "workloads.h"

namespace {

const double kTwoPi = 6.283185307179586;
const double kFs = 1000;

using Plan = workloads::LogPlan;
using workloads::noise;

Plan log_plan(size_t nx, int nf) { return workloads::log_plan(nx, nf, kFs); }

struct Window {
  const char *label;
  int32_t type;
  double psll;
  const char *name;  // as dunvel::spectrum_options names it
};
const Window kWindows[] = {{"Hanning", 3, 0, "Hanning"},
                           {"HFT248D", 30, 0, "HFT248D"},
                           {"Kaiser200", -2, 200, "Kaiser"}};

taperkit select(const Window &w, int32_t *win_no) {
  taperkit t;
  std::memset(&t, 0, sizeof t);
  *win_no = set_window(&t.win_alpha, w.type, w.psll, t.name, &t.psll, &t.rov, &t.nenbw, &t.w3db,
                       &t.flatness);
  return t;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int32_t cores() { return lpsd_threads_available(); }

// The segment sums at their best: on each thread a series of kFloorSegments
// segments of kFloorLength samples and its kernels, all in the core's own
// cache, summed over and over; every thread at once for threads=all.
constexpr int32_t kFloorLength = 2048;
constexpr int32_t kFloorSegments = 8;
constexpr int kFloorRepeats = 2000;

// Multiply-add pairs of one such run on each thread.
constexpr double kFloorPairs = double{kFloorRepeats} * kFloorSegments * kFloorLength;

// Seconds of one such run on n_threads threads, timed from when every
// thread has its copies and is ready: the rate of the sums themselves, not
// of starting threads, which is not small beside a run of a few
// milliseconds.
double floor_seconds(int32_t n_threads) {
  const lpsd_sums::Variant &sums = lpsd_sums::best();
  const std::vector<double> &x = noise(static_cast<size_t>(kFloorLength) * kFloorSegments);
  const std::vector<double> &kernel = noise(2 * kFloorLength);
  std::vector<double> sink(static_cast<size_t>(n_threads));
  std::atomic<int32_t> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < n_threads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread its own copies, so that nothing is shared between caches.
      const std::vector<double> xs(x), ks(kernel);
      ready.fetch_add(1);
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      double total = 0.0;
      for (int r = 0; r < kFloorRepeats; ++r)
        total += sums.segment_sums(xs.data(), kFloorSegments, kFloorLength, ks.data(),
                                   ks.data() + kFloorLength);
      sink[static_cast<size_t>(t)] = total;
    });
  }
  while (ready.load() < n_threads) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  go.store(true, std::memory_order_release);
  for (std::thread &t : threads) t.join();
  const double seconds = seconds_since(start);
  benchmark::DoNotOptimize(sink.data());
  return seconds;
}

void BM_floor(benchmark::State &state, bool all_cores) {
  const int32_t n_threads = all_cores ? cores() : 1;
  for (auto _ : state) state.SetIterationTime(floor_seconds(n_threads));
  state.counters["cores"] = n_threads;
  state.SetItemsProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) *
                                               n_threads * kFloorPairs));
}

enum class How { kBaseline, kOneThread, kAllThreads };

// every: on long single-thread runs, only every such frequency of the plan is
// computed and the time is scaled up by it (the lengths stay spread alike).
Plan every_of(const Plan &full, int every) {
  Plan p;
  for (size_t j = 0; j < full.L.size(); j += static_cast<size_t>(every)) {
    p.L.push_back(full.L[j]);
    p.m.push_back(full.m[j]);
  }
  return p;
}

// On all cores the all-core floor is also measured just before each call
// (untimed), so that the plan and its floor see the host alike: counter
// floor_beside, the rate of those runs together, as lpsd_floor/threads=all
// gives its own.
void BM_lpsd(benchmark::State &state, size_t nx, int nf_full, Window window, How how,
             int every) {
  const std::vector<double> &x = noise(nx);
  const Plan plan = every_of(log_plan(nx, nf_full), every);
  const int nf = static_cast<int>(plan.L.size());
  int32_t win_no = 0;
  const taperkit selected = select(window, &win_no);
  std::vector<double> enbw(nf), P(nf), Pxx(nf), a(nx), b(nx);
  double floor_time = 0.0;
  for (auto _ : state) {
    if (how == How::kAllThreads) floor_time += floor_seconds(cores());
    const auto start = std::chrono::steady_clock::now();
    int32_t status = 0;
    if (how == How::kBaseline) {
      status = lpsd_baseline(enbw.data(), P.data(), Pxx.data(), x.data(), plan.m.data(),
                             plan.L.data(), kFs, static_cast<int32_t>(nx), nf, window.type,
                             window.psll);
    } else {
      status = lpsd_compute(enbw.data(), P.data(), Pxx.data(), x.data(), plan.m.data(),
                            plan.L.data(), kFs, static_cast<int32_t>(nx), nf, &selected, win_no,
                            a.data(), b.data(), how == How::kOneThread ? 1 : cores(), 0);
    }
    if (status != 0) state.SkipWithError("the core failed");
    benchmark::DoNotOptimize(P.data());
    state.SetIterationTime(seconds_since(start) * every);
  }
  state.counters["every"] = every;
  state.counters["cores"] = how == How::kAllThreads ? cores() : 1;
  state.counters["alpha"] = selected.win_alpha;
  if (how == How::kAllThreads)
    state.counters["floor_beside"] =
        static_cast<double>(state.iterations()) * cores() * kFloorPairs / floor_time;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nx) * nf);
}

// The one-call spectrum on the series and the plan parameters of a core row:
// jdes = nf, the same window, every other option at its default. Its plan is
// its own (kdes, kmin, overlap), so its floor is counted on its own segment
// sums: the sum over its frequencies of K*L pairs (counter pairs). On all
// cores the all-core floor is measured before each call, as for the core.
void BM_spectrum(benchmark::State &state, size_t nx, int nf, Window window, bool all_cores) {
  const std::vector<double> &x = noise(nx);
  dunvel::spectrum_options o;
  o.window = window.name;
  o.psll = window.type < 0 ? window.psll : o.psll;
  o.jdes = nf;
  o.threads = all_cores ? cores() : 1;
  double floor_time = 0.0, pairs = 0.0, overlap = 0.0;
  int64_t n_frequencies = 0;
  for (auto _ : state) {
    if (all_cores) floor_time += floor_seconds(cores());
    const auto start = std::chrono::steady_clock::now();
    const dunvel::spectrum_result s = dunvel::spectrum(x.data(), static_cast<int64_t>(nx), kFs, o);
    state.SetIterationTime(seconds_since(start));
    benchmark::DoNotOptimize(s.Pxx.data());
    pairs = 0.0;
    for (size_t j = 0; j < s.K.size(); ++j) pairs += s.K[j] * std::floor(s.L[j] + 0.5);
    n_frequencies = static_cast<int64_t>(s.K.size());
    overlap = s.overlap;
  }
  state.counters["cores"] = all_cores ? cores() : 1;
  state.counters["pairs"] = pairs;
  state.counters["nf"] = static_cast<double>(n_frequencies);
  state.counters["overlap"] = overlap;
  if (all_cores)
    state.counters["floor_beside"] =
        static_cast<double>(state.iterations()) * cores() * kFloorPairs / floor_time;
  state.SetItemsProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * pairs));
}

// The segment sums alone, with the kernels of each frequency made beforehand
// (not timed): the baseline's two scalar running sums, or the current core's
// blocked vector sums on one thread, long frequencies cut into pieces as the
// core cuts them.
void BM_sums(benchmark::State &state, size_t nx, int nf, Window window, bool baseline,
             int every) {
  const std::vector<double> &x = noise(nx);
  const Plan plan = log_plan(nx, nf);
  int32_t win_no = 0;
  const taperkit selected = select(window, &win_no);
  std::vector<double> kernel_sin(nx / 2 + 1), kernel_cos(nx / 2 + 1), parts;
  const lpsd_sums::Variant &sums = lpsd_sums::best();
  const int32_t chunk = 8 * lpsd_sums::kSumBlock;
  for (auto _ : state) {
    double total = 0.0, sink = 0.0;
    for (int j = 0; j < nf; j += every) {
      taperkit w = selected;
      const int32_t length = static_cast<int32_t>(std::floor(plan.L[j] + 0.5));
      w.nfft = length;
      w.win = nullptr;
      makewin(&w, 0, win_no);
      const double step = kTwoPi * plan.m[j] / plan.L[j];
      for (int32_t i = 0; i < length; ++i) {
        kernel_sin[i] = std::sin(i * step) * w.win[i];
        kernel_cos[i] = std::cos(i * step) * w.win[i];
      }
      std::free(w.win);
      const int32_t n_segments = static_cast<int32_t>(nx) / length;
      const auto start = std::chrono::steady_clock::now();
      if (baseline) {
        sink += lpsd_baseline_segment_sums(x.data(), static_cast<int32_t>(nx), length,
                                           kernel_sin.data(), kernel_cos.data());
      } else if (length <= chunk) {
        sink += sums.segment_sums(x.data(), n_segments, length, kernel_cos.data(),
                                  kernel_sin.data());
      } else {
        const int32_t n_blocks = (length + lpsd_sums::kSumBlock - 1) / lpsd_sums::kSumBlock;
        parts.resize(2 * static_cast<size_t>(n_blocks) * n_segments);
        for (int32_t first = 0; first < length; first += chunk) {
          sums.block_parts(x.data() + first, static_cast<size_t>(length), n_segments,
                           kernel_cos.data() + first, kernel_sin.data() + first,
                           std::min(chunk, length - first),
                           parts.data() + 2 * (first / lpsd_sums::kSumBlock),
                           2 * static_cast<size_t>(n_blocks));
        }
        double sum = 0.0;
        for (int32_t k = 0; k < n_segments; ++k) {
          double re = 0.0, im = 0.0;
          for (int32_t blk = 0; blk < n_blocks; ++blk) {
            re += parts[2 * (static_cast<size_t>(k) * n_blocks + blk)];
            im += parts[2 * (static_cast<size_t>(k) * n_blocks + blk) + 1];
          }
          sum += re * re + im * im;
        }
        sink += sum;
      }
      total += seconds_since(start);
    }
    benchmark::DoNotOptimize(sink);
    state.SetIterationTime(total);
  }
  state.counters["every"] = every;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nx) *
                          ((nf + every - 1) / every));
}

// ---- filters ----------------------------------------------------------------

constexpr int kFilterSamples = 1 << 20;

void BM_filter(benchmark::State &state, int ntaps) {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> x(kFilterSamples), y(kFilterSamples);
  for (double &v : x) v = u(rng);
  iirfilter_t f = workloads::stable_filter(ntaps);
  for (auto _ : state) {
    mIIRfilter(&f, x.data(), y.data(), kFilterSamples);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kFilterSamples));
}

// One dependent double addition: a chain the compiler may not shorten.
void BM_add_latency(benchmark::State &state) {
  const int64_t n = 1 << 24;
  volatile double step_source = 1e-300;
  const double step = step_source;
  for (auto _ : state) {
    double s = 0.0;
    for (int64_t i = 0; i < n; ++i) {
      s = s + step;
      asm volatile("" : "+x"(s));
    }
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void register_all() {
  for (int log2_nx : {20, 23}) {
    for (int nf : {500, 2000}) {
      for (const Window &w : kWindows) {
        const size_t nx = size_t{1} << log2_nx;
        const std::string plan = "/nx=2^" + std::to_string(log2_nx) + "/nf=" +
                                 std::to_string(nf) + "/" + w.label;
        const int reps = log2_nx > 20 ? 1 : 2;
        const struct {
          const char *name;
          How how;
        } hows[] = {{"baseline", How::kBaseline},
                    {"threads=1", How::kOneThread},
                    {"threads=all", How::kAllThreads}};
        for (const auto &h : hows) {
          // One thread on 2^23 samples: every 8th (500) or 32nd (2000) frequency.
          const int every = h.how == How::kAllThreads || log2_nx == 20 ? 1 : nf / 62;
          benchmark::RegisterBenchmark(("lpsd/" + std::string(h.name) + plan).c_str(), BM_lpsd,
                                       nx, nf, w, h.how, every)
              ->Unit(benchmark::kSecond)
              ->UseManualTime()
              ->Iterations(h.how == How::kAllThreads ? 2 * reps : 1);
        }
        for (bool all_cores : {false, true}) {
          benchmark::RegisterBenchmark(
              ("spectrum/" + std::string(all_cores ? "threads=all" : "threads=1") + plan).c_str(),
              BM_spectrum, nx, nf, w, all_cores)
              ->Unit(benchmark::kSecond)
              ->UseManualTime()
              ->Iterations(all_cores ? 2 * reps : 1);
        }
        if (nf == 500) {
          for (bool baseline : {true, false}) {
            benchmark::RegisterBenchmark(
                ("lpsd_sums/" + std::string(baseline ? "baseline" : "threads=1") + plan).c_str(),
                BM_sums, nx, nf, w, baseline, log2_nx == 20 ? 4 : 10)
                ->Unit(benchmark::kSecond)
                ->UseManualTime()
                ->Iterations(1);
          }
        }
      }
    }
  }
  for (bool all_cores : {false, true}) {
    benchmark::RegisterBenchmark(all_cores ? "lpsd_floor/threads=all" : "lpsd_floor/threads=1",
                                 BM_floor, all_cores)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
  }
  for (int ntaps : {3, 4, 5, 8, 9, 10, 20, 40}) {
    benchmark::RegisterBenchmark(("filter/mIIRfilter/ntaps=" + std::to_string(ntaps)).c_str(),
                                 BM_filter, ntaps)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("filter/add_latency", BM_add_latency)->Unit(benchmark::kMillisecond);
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
