// cross_dump.cpp: a small program for the SciPy comparison. It reads nx*nchan
// doubles (channel after channel) from a file, runs the several-channel
// engine at whole bin numbers of one segment length, and prints, with 17
// digits, the window samples it used and every estimate, so that a script
// can hand the same samples and segmentation to scipy.signal.
// Usage: cross_dump FILE NX NCHAN FS WINTYPE PSLL OVERLAP DETREND L M...
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lpsd_cross.h"
#include "lpsd_stats.h"
#include "taperkit.h"

int main(int argc, char **argv) {
  if (argc < 10) {
    std::fprintf(stderr, "usage: cross_dump FILE NX NCHAN FS WINTYPE PSLL OVERLAP DETREND L M...\n");
    return 2;
  }
  const int64_t nx = std::strtoll(argv[2], nullptr, 10);
  const int32_t nchan = std::atoi(argv[3]);
  const double fs = std::atof(argv[4]);
  const int32_t wintype = std::atoi(argv[5]);
  const double psll = std::atof(argv[6]);
  const double overlap = std::atof(argv[7]);
  const int32_t detrend = std::atoi(argv[8]);
  const double L = std::atof(argv[9]);
  std::vector<double> m;
  for (int a = 10; a < argc; ++a) m.push_back(std::atof(argv[a]));
  const int64_t nf = static_cast<int64_t>(m.size());

  std::vector<double> x(static_cast<size_t>(nx * nchan));
  FILE *in = std::fopen(argv[1], "rb");
  if (in == nullptr || std::fread(x.data(), sizeof(double), x.size(), in) != x.size()) {
    std::fprintf(stderr, "cross_dump: cannot read %s\n", argv[1]);
    return 2;
  }
  std::fclose(in);

  std::vector<int32_t> pairs;
  for (int32_t a = 0; a < nchan; ++a)
    for (int32_t b = a + 1; b < nchan; ++b) pairs.push_back(a), pairs.push_back(b);
  const int32_t npairs = static_cast<int32_t>(pairs.size() / 2);
  std::vector<double> Lv(static_cast<size_t>(nf), L), psd(static_cast<size_t>(nf * nchan));
  std::vector<double> csd(static_cast<size_t>(2 * nf * npairs) + 1), enbw(m.size()), dof(m.size());
  std::vector<int64_t> segments(m.size()), shift(m.size());
  lpsd_cross_options options;
  lpsd_cross_defaults(&options);
  options.overlap = overlap;
  options.detrend = detrend;
  options.npairs = npairs;
  options.pairs = pairs.data();
  char refusal[256] = "";
  options.message = refusal;
  options.message_size = sizeof refusal;
  lpsd_cross_result result = {psd.data(), nullptr, csd.data(), nullptr,
                              enbw.data(), dof.data(), segments.data(), shift.data()};
  const int32_t status = lpsd_cross_run(x.data(), nx, nchan, m.data(), Lv.data(), nf, fs,
                                        wintype, psll, &options, &result);
  if (status != LPSD_OK) {
    std::fprintf(stderr, "cross_dump: status %d: %s\n", status, refusal);
    return 1;
  }

  // The window exactly as the engine samples it.
  taperkit w;
  std::memset(&w, 0, sizeof w);
  const int32_t win_no = set_window(&w.win_alpha, wintype, psll, w.name, &w.psll, &w.rov,
                                    &w.nenbw, &w.w3db, &w.flatness);
  w.nfft = static_cast<int32_t>(L + 0.5);
  if (makewin(&w, 0, win_no) != 0) return 1;
  std::printf("window");
  for (int32_t i = 0; i < w.nfft; ++i) std::printf(" %.17g", w.win[i]);
  std::printf("\n");
  std::free(w.win);

  for (int64_t j = 0; j < nf; ++j) {
    std::printf("freq %.17g segments %" PRId64 " shift %" PRId64 " dof %.17g\n", m[j],
                segments[j], shift[j], dof[j]);
    for (int32_t c = 0; c < nchan; ++c) std::printf("psd %d %.17g\n", c, psd[c * nf + j]);
    for (int32_t p = 0; p < npairs; ++p) {
      const double *z = &csd[2 * (p * nf + j)];
      double coherence = 0.0;
      lpsd_coherence(z, &psd[pairs[2 * p] * nf + j], &psd[pairs[2 * p + 1] * nf + j], 1,
                     &coherence);
      std::printf("csd %d %d %.17g %.17g %.17g\n", pairs[2 * p], pairs[2 * p + 1], z[0], z[1],
                  coherence);
    }
  }
  return 0;
}
