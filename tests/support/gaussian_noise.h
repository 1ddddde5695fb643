// gaussian_noise.h: a reproducible series of standard normal samples for
// tests: the same seed gives the same samples on every machine's library.
#ifndef DUNVEL_TESTS_GAUSSIAN_NOISE_H
#define DUNVEL_TESTS_GAUSSIAN_NOISE_H

#include <random>
#include <vector>

inline std::vector<double> gaussian_noise(size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> x(n);
  for (double &v : x) v = g(rng);
  return x;
}

#endif  // DUNVEL_TESTS_GAUSSIAN_NOISE_H
