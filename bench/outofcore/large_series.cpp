// large_series.cpp: the time and peak memory of a spectrum of a series far
// larger than its blocks, read from a float64 .npy file that this program
// writes into a fresh temporary folder and removes afterwards, against the
// in-memory core on a series 2^shift times shorter (the time scaled up by
// that factor, the core's work being proportional to the samples). Every
// figure of one run comes from that run.
//   large_series [log2 samples = 30] [log2 shorter = 3] [jdes = 200] [block = 2^20]
//                [kernel room = 16 blocks]
// Not part of make test: a 2^30-sample file is 8 GB and takes minutes.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lpsd.h"
#include "lpsd_plan.h"
#include "lpsd_source.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long peak_mib() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// White noise of the given length: the same samples for the file and, in
// its first n samples, for the in-memory series.
void fill_noise(uint64_t seed, double *x, size_t n) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> normal;
  for (size_t i = 0; i < n; ++i) x[i] = normal(gen);
}

bool write_npy(const std::string &path, int64_t n) {
  std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': (" +
                     std::to_string(n) + ",), }";
  while ((10 + dict.size() + 1) % 64 != 0) dict += ' ';
  dict += '\n';
  std::string header = "\x93NUMPY";
  header += '\x01';
  header += '\x00';
  header += static_cast<char>(dict.size() & 0xff);
  header += static_cast<char>(dict.size() >> 8);
  header += dict;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size());
  std::vector<double> block(1 << 20);
  for (int64_t done = 0; ok && done < n; done += static_cast<int64_t>(block.size())) {
    const size_t count = static_cast<size_t>(std::min<int64_t>(block.size(), n - done));
    fill_noise(static_cast<uint64_t>(done), block.data(), count);
    ok = write(fd, block.data(), count * sizeof(double)) ==
         static_cast<ssize_t>(count * sizeof(double));
  }
  return close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
  const int log2_n = argc > 1 ? std::atoi(argv[1]) : 30;
  const int shorter = argc > 2 ? std::atoi(argv[2]) : 3;
  const int jdes = argc > 3 ? std::atoi(argv[3]) : 200;
  const int64_t block = argc > 4 ? std::atoll(argv[4]) : (int64_t(1) << 20);
  const int64_t room = argc > 5 ? std::atoll(argv[5]) : 0;
  const int64_t n = int64_t(1) << log2_n, n_small = n >> shorter;

  char dir[] = "/tmp/dunvel-large-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string path = std::string(dir) + "/series.npy";
  std::printf("writing %lld float64 samples (%.1f GB) to %s\n", static_cast<long long>(n),
              8.0 * n / 1e9, path.c_str());
  Clock::time_point start = Clock::now();
  if (!write_npy(path, n)) {
    std::remove(path.c_str());
    rmdir(dir);
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    return 1;
  }
  std::printf("  written in %.1f s\n", seconds_since(start));

  dunvel::lpsd_plan_options options;
  options.jdes = jdes;
  dunvel::lpsd_plan_t plan, small_plan;
  dunvel::lpsd_plan(n, 1.0, options, &plan);
  dunvel::lpsd_plan(n_small, 1.0, options, &small_plan);
  const int64_t nf = static_cast<int64_t>(plan.f.size());
  const int64_t nf_small = static_cast<int64_t>(small_plan.f.size());
  const lpsd_source_options source_options{block, room, 0, nullptr, nullptr};

  // Out of core: the whole file, on every core.
  lpsd_file *file = nullptr;
  char message[512] = "";
  if (lpsd_file_open(path.c_str(), LPSD_FORMAT_NPY, 0, -1, &file, message, sizeof message) != 0) {
    std::fprintf(stderr, "%s\n", message);
    return 1;
  }
  const lpsd_source source = lpsd_file_source(file);
  std::vector<double> enbw(nf), P(nf), Pxx(nf);
  const long before = peak_mib();
  start = Clock::now();
  const int32_t status = lpsd_source_run(enbw.data(), P.data(), Pxx.data(), &source,
                                         plan.m.data(), plan.L.data(), nf, 1.0, -2, 150,
                                         &source_options, message, sizeof message);
  const double out_of_core = seconds_since(start);
  const long out_of_core_peak = peak_mib();
  lpsd_file_close(file);
  std::remove(path.c_str());
  rmdir(dir);
  if (status != LPSD_OK) {
    std::fprintf(stderr, "%s\n", message);
    return 1;
  }

  // In memory: the shorter series, on every core.
  std::vector<double> x(static_cast<size_t>(n_small));
  fill_noise(0, x.data(), x.size());
  std::vector<double> e2(nf_small), P2(nf_small), Pxx2(nf_small);
  start = Clock::now();
  lpsd_run(e2.data(), P2.data(), Pxx2.data(), x.data(), n_small, small_plan.m.data(),
           small_plan.L.data(), nf_small, 1.0, -2, 150, 0, nullptr, nullptr);
  const double in_memory = seconds_since(start);
  const long in_memory_peak = peak_mib();

  const double scaled = in_memory * static_cast<double>(n / n_small);
  std::printf("out of core  2^%d samples, %lld frequencies, one pass: %.1f s, peak %ld MiB "
              "(%ld MiB before; the file is %.0f MiB)\n",
              log2_n, static_cast<long long>(nf), out_of_core,
              out_of_core_peak, before, 8.0 * n / 1048576.0);
  std::printf("in memory    2^%d samples, %lld frequencies: %.1f s (x%lld = %.1f s), peak %ld MiB\n",
              log2_n - shorter, static_cast<long long>(nf_small), in_memory,
              static_cast<long long>(n / n_small), scaled, in_memory_peak);
  std::printf("ratio out of core / scaled in memory: %.2f\n", out_of_core / scaled);
  return 0;
}
