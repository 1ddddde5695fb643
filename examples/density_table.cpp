// density_table.cpp: the spectrum of a synthetic series with the C++
// interface of dunvel, printed as a table. One hour of a 10 Hz record:
// white noise of 1e-3 V/sqrt(Hz) and a sinusoid of 0.05 V at 1.2345 Hz.
// The flat-top window reads the sinusoid's amplitude off P; the density
// sqrt(Pxx) away from it shows the noise.
//
//   c++ -std=c++17 density_table.cpp $(pkg-config --cflags --libs dunvel)
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <dunvel/dunvel.hpp>

const double kTwoPi = 6.283185307179586;

int main() {
  const double fs = 10.0;
  const double amplitude = 0.05, f0 = 1.2345, density = 1e-3;
  std::vector<double> x(36000);
  std::mt19937_64 rng(1);
  std::normal_distribution<double> noise(0.0, density * std::sqrt(fs / 2));
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = amplitude * std::sin(kTwoPi * f0 * i / fs) + noise(rng);

  dunvel::spectrum_options options;
  options.window = "Flattop";
  options.psll = 100;
  options.jdes = 60;
  try {
    const dunvel::spectrum_result s = dunvel::spectrum(x, fs, options);
    std::printf("%d frequencies, window %s\n", static_cast<int>(s.f.size()), s.window.c_str());
    std::printf("%12s %14s %12s %8s %6s\n", "f (Hz)", "ASD (V/rtHz)", "A (V)", "L", "K");
    double peak = 0;
    for (size_t j = 0; j < s.f.size(); ++j) {
      const double a = std::sqrt(2 * s.P[j]);
      peak = std::max(peak, a);
      std::printf("%12.6f %14.4e %12.4e %8.0f %6.0f\n", s.f[j], std::sqrt(s.Pxx[j]), a, s.L[j],
                  s.K[j]);
    }
    std::printf("largest amplitude %.4f V (true %.4f V)\n", peak, amplitude);
  } catch (const dunvel::error &e) {
    std::fprintf(stderr, "density_table: %s\n", e.what());
    return 1;
  }
  return 0;
}
