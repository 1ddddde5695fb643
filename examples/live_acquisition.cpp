// live_acquisition.cpp: a spectrum of three channels computed while they
// are acquired. A simulated data-acquisition loop delivers one second of
// frames at a time (1 kHz, an excitation, the response of a one-pole
// system to it, and an independent sensor); every block is pushed into a
// dunvel::stream planned for the whole run, and every five simulated
// minutes the estimates so far are printed without analysing again what
// came before. At the end the stream's result is the one-call spectrum of
// the whole record, which the example checks.
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <vector>

#include "dunvel/dunvel.hpp"

namespace {

const double kFs = 1000.0;         // samples per second
const int64_t kSeconds = 1200;     // the planned run: 20 minutes
const int kChannels = 3;

// One second of interleaved frames (excitation, response, sensor), as an
// acquisition card delivers them.
struct Acquisition {
  std::mt19937_64 gen{2027};
  std::normal_distribution<double> normal;
  double state = 0.0;
  std::vector<double> next_second() {
    std::vector<double> frames(static_cast<size_t>(kFs) * kChannels);
    for (size_t i = 0; i < frames.size(); i += kChannels) {
      const double excitation = normal(gen);
      state = 0.9 * state + 0.1 * excitation;  // a one-pole low-pass system
      frames[i] = excitation;
      frames[i + 1] = state + 0.01 * normal(gen);
      frames[i + 2] = 0.5 * normal(gen);
    }
    return frames;
  }
};

// The plan's frequency nearest f.
size_t nearest(const std::vector<double> &freqs, double f) {
  size_t best = 0;
  for (size_t j = 1; j < freqs.size(); ++j)
    if (std::fabs(freqs[j] - f) < std::fabs(freqs[best] - f)) best = j;
  return best;
}

}  // namespace

int main() {
  dunvel::spectrum_options options;
  options.jdes = 200;
  options.detrend = "segment-mean";
  const int64_t planned = kSeconds * static_cast<int64_t>(kFs);
  dunvel::stream live(planned, kChannels, kFs, options);
  const size_t j = nearest(live.plan().f, 1.0);

  Acquisition card;
  std::vector<double> record;  // kept here only to check the end result
  for (int64_t second = 1; second <= kSeconds; ++second) {
    const std::vector<double> frames = card.next_second();
    record.insert(record.end(), frames.begin(), frames.end());
    live.push(frames.data(), static_cast<int64_t>(kFs), 1, kChannels);
    if (second % 300 == 0) {
      const dunvel::spectra_result now = live.result();
      const double coherence = now.coherence[(0 * kChannels + 1) * now.channels[0].f.size() + j];
      std::printf("after %4lld s: %3.0f segments at %.3f Hz, coherence of response and "
                  "excitation %.4f\n",
                  static_cast<long long>(second), now.channels[0].K[j], now.channels[0].f[j],
                  coherence);
    }
  }

  // The transfer function from excitation to response at 1 Hz, against the
  // one-pole system's own.
  const dunvel::spectra_result end = live.result();
  const size_t nf = end.channels[0].f.size();
  const std::complex<double> H = end.Pxy[(0 * kChannels + 1) * nf + j] / end.channels[0].Pxx[j];
  const double f = end.channels[0].f[j];
  const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * f / kFs);
  const double expected = std::abs(0.1 / (1.0 - 0.9 * z));
  std::printf("transfer at %.3f Hz: |H| = %.4f (the system's %.4f)\n", f, std::abs(H), expected);

  // The same estimates in one call on the whole record.
  std::vector<std::vector<double>> channels(kChannels, std::vector<double>(static_cast<size_t>(planned)));
  for (int64_t i = 0; i < planned; ++i)
    for (int c = 0; c < kChannels; ++c) channels[c][i] = record[i * kChannels + c];
  const dunvel::spectra_result once = dunvel::spectra(channels, kFs, options);
  bool same = once.Pxy == end.Pxy;
  for (int c = 0; c < kChannels; ++c) same = same && once.channels[c].Pxx == end.channels[c].Pxx;
  std::printf("the stream's result is the one-call estimate: %s\n", same ? "yes" : "no");
  return same ? 0 : 1;
}
