// bench_paths.cpp: the in-memory LPSD core's ways of taking its long
// frequencies (segments longer than its piece of LPSD_DEFAULT_CHUNK kernel
// samples) against each other, so that any machine can show where each one
// wins and whether lpsd_compute's choice follows it:
//   paths/nx=2^N/L=2^M/<window>/threads=T/<path>
//     nx      series of 2^20, 2^22 or 2^24 samples (Gaussian noise)
//     L       the plan: 32 frequencies whose segment lengths fall
//             geometrically from 2^M to 2^M/sqrt(2) samples (M = 15, 17, 19:
//             every one a long frequency), bins m = 8, 8.5, 9, ...
//     window  Hanning or Kaiser 200 dB
//     threads 1, 2, half and all of the processors the process may run on
//     path    pieces  (every long frequency a pass over x of its own),
//             shared  (groups of long frequencies sharing passes over x),
//             regions (groups going region by region over x, regions of 64
//                      pieces; lengths beyond a region's sixteenth go as pieces),
//             chosen  (as lpsd_compute chooses by window, nx and threads)
// How to read it: compare the four path rows of one nx/L/window/threads;
// the fastest is the path to take there, and "chosen" should be as fast as
// it. Time is real time per call; items_per_second counts the multiply-add
// pairs of the segment sums (the sum of K*L over the plan, K = nx // L), so
// rows of different nx and L compare on one scale. All paths give the same
// bits. A sweep of one workload:
//   build/bench/lpsd/bench_paths --benchmark_filter='nx=2\^22/L=2\^17/Kaiser'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lpsd.h"
#include "lpsd_long_paths.h"
#include "taperkit.h"
#include "workloads.h"

namespace {

using lpsd_long_paths::Path;

const double kFs = 1000;
const int kFrequencies = 32;

struct Window {
  const char *label;
  int32_t type;
  double psll;
};
const Window kWindows[] = {{"Hanning", 3, 0}, {"Kaiser200", TAPERKIT_KAISER_REQUEST, 200}};

struct PathCase {
  const char *label;
  Path path;
};
const PathCase kPaths[] = {{"pieces", Path::kPieces},
                           {"shared", Path::kSharedPasses},
                           {"regions", Path::kRegions},
                           {"chosen", Path::kChosen}};

struct Plan {
  std::vector<double> m, L;
  double pairs = 0;  // multiply-add pairs of the segment sums, sum of K*L
};

// kFrequencies long frequencies from longest down to longest/sqrt(2) samples.
Plan long_plan(size_t nx, double longest) {
  Plan p;
  for (int j = 0; j < kFrequencies; ++j) {
    const double L = longest * std::pow(2.0, -0.5 * j / (kFrequencies - 1));
    p.L.push_back(L);
    p.m.push_back(8 + 0.5 * j);
    const double length = std::floor(L + 0.5);
    p.pairs += std::floor(static_cast<double>(nx) / length) * length;
  }
  return p;
}

taperkit select(const Window &w, int32_t *win_no) {
  taperkit t;
  std::memset(&t, 0, sizeof t);
  *win_no = set_window(&t.win_alpha, w.type, w.psll, t.name, &t.psll, &t.rov, &t.nenbw, &t.w3db,
                       &t.flatness);
  return t;
}

void BM_path(benchmark::State &state, size_t nx, double longest, Window window, int32_t threads,
             Path path) {
  const std::vector<double> &x = workloads::noise(nx);
  const Plan plan = long_plan(nx, longest);
  int32_t win_no = 0;
  const taperkit selected = select(window, &win_no);
  const size_t nf = plan.L.size();
  std::vector<double> enbw(nf), P(nf), Pxx(nf), a(nx), b(nx);
  for (auto _ : state) {
    const int32_t status = lpsd_long_paths::compute(
        enbw.data(), P.data(), Pxx.data(), x.data(), plan.m.data(), plan.L.data(), kFs,
        static_cast<int64_t>(nx), static_cast<int64_t>(nf), &selected, win_no, a.data(),
        b.data(), threads, 0, nullptr, nullptr, path);
    if (status != LPSD_OK) state.SkipWithError("the core failed");
    benchmark::DoNotOptimize(Pxx.data());
  }
  state.counters["threads"] = threads;
  state.SetItemsProcessed(
      static_cast<int64_t>(static_cast<double>(state.iterations()) * plan.pairs));
}

// 1, 2, half and all of the processors, each once.
std::vector<int32_t> thread_counts() {
  const int32_t all = lpsd_threads_available();
  std::vector<int32_t> n = {1, 2, std::max(1, all / 2), all};
  std::sort(n.begin(), n.end());
  n.erase(std::unique(n.begin(), n.end()), n.end());
  n.erase(std::remove_if(n.begin(), n.end(), [all](int32_t t) { return t > all; }), n.end());
  return n;
}

int register_all() {
  for (int log2_nx : {20, 22, 24}) {
    for (int log2_L : {15, 17, 19}) {
      for (const Window &w : kWindows) {
        for (int32_t threads : thread_counts()) {
          for (const PathCase &p : kPaths) {
            const std::string name = "paths/nx=2^" + std::to_string(log2_nx) + "/L=2^" +
                                     std::to_string(log2_L) + "/" + w.label +
                                     "/threads=" + std::to_string(threads) + "/" + p.label;
            benchmark::RegisterBenchmark(name.c_str(), BM_path, size_t{1} << log2_nx,
                                         std::ldexp(1.0, log2_L), w, threads, p.path)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
          }
        }
      }
    }
  }
  return 0;
}

const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
