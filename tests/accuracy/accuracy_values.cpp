// accuracy_values.cpp: prints the window samples and DFT kernel values that
// check_accuracy.py holds against mpmath, one value set a line, doubles in
// hexadecimal so that nothing is lost on the way:
//   K <L> <phi> <i> <cos> <sin>          kernel value of sample i, unit window
//   W <name> <N> <j> <sample>            makewin sample of a catalogue window
//   Q <alpha> <N> <j> <sample> <before>  Kaiser sample, and the same sample
//                                        as netlibi0(x)/netlibi0(alpha*pi)
// Lengths include 1, 2 and 3, odd and even ones, and bins near L/2; long
// kernels and windows are sampled at their ends and at spread indices.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "lpsd_kernels.h"
#include "taperkit.h"

namespace {

const double kTwoPi = 6.283185307179586;
const double kPi = 3.141592653589793;

// Every index of a short run, else both ends and spread indices between.
std::vector<int64_t> indices(int64_t n, std::mt19937_64 *rng) {
  std::vector<int64_t> out;
  if (n <= 130) {
    for (int64_t i = 0; i < n; ++i) out.push_back(i);
    return out;
  }
  for (int64_t i = 0; i < 20; ++i) out.push_back(i), out.push_back(n - 1 - i);
  for (int64_t d : {n / 4 - 1, n / 4, n / 4 + 1, n / 2 - 1, n / 2, n / 2 + 1}) out.push_back(d);
  for (int k = 0; k < 150; ++k) out.push_back(static_cast<int64_t>((*rng)() % static_cast<uint64_t>(n)));
  return out;
}

void kernels(std::mt19937_64 *rng) {
  struct Case {
    int32_t L;
    double m;
  };
  const Case cases[] = {{1, 0},        {2, 1},         {3, 1},          {3, 1.4},
                        {7, 3.49},     {64, 32},       {64, 31.9},      {1000, 499.999},
                        {4097, 2048.5}, {65536, 13.7}, {4194304, 2097151.7},
                        {2147483647, 1073741823.5}, {2000000000, 8.25}};
  for (const Case &c : cases) {
    const double phi = kTwoPi * c.m / c.L;
    std::vector<double> storage(lpsd_kernels::table_size(c.L));
    const lpsd_kernels::Tables t = lpsd_kernels::make_tables(phi, c.L, storage.data());
    for (int64_t i : indices(c.L, rng)) {
      const double one = 1.0;
      double kc, ks;
      lpsd_kernels::fill(t, &one, static_cast<int32_t>(i), 1, &kc, &ks);
      std::printf("K %d %a %lld %a %a\n", c.L, phi, static_cast<long long>(i), kc, ks);
    }
  }
}

void windows(std::mt19937_64 *rng) {
  const int32_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 64, 101, 1000, 4096, 65537, 1048576};
  for (int32_t no = 0; no < getNwins(); ++no) {
    for (int32_t n : lengths) {
      taperkit w;
      std::memset(&w, 0, sizeof w);
      w.nfft = n;
      if (makewin(&w, 0, no) != 0) std::exit(1);
      for (int64_t j : indices(n, rng)) std::printf("W %s %d %lld %a\n", winName(no), n, static_cast<long long>(j), w.win[j]);
      std::free(w.win);
    }
  }
}

void kaiser(std::mt19937_64 *rng) {
  const int32_t lengths[] = {1, 2, 3, 16, 257, 4096, 100001};
  for (double psll : {25.0, 100.0, 150.0, 200.0, 250.0}) {
    const double alpha = kaiser_alpha(psll);
    const double norm = netlibi0(alpha * kPi);
    for (int32_t n : lengths) {
      taperkit w;
      std::memset(&w, 0, sizeof w);
      w.nfft = n;
      w.win_alpha = alpha;
      if (makewin(&w, 0, TAPERKIT_KAISER_WINDOW) != 0) std::exit(1);
      for (int64_t j : indices(n, rng)) {
        const double z = (2.0 * static_cast<double>(j)) / n - 1.0;
        const double before = netlibi0(alpha * kPi * std::sqrt(1.0 - z * z)) / norm;
        std::printf("Q %a %d %lld %a %a\n", alpha, n, static_cast<long long>(j), w.win[j], before);
      }
      std::free(w.win);
    }
  }
}

}  // namespace

int main() {
  std::mt19937_64 rng(14);
  kernels(&rng);
  windows(&rng);
  kaiser(&rng);
  return 0;
}
