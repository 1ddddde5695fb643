// lpsd.cpp: the LPSD core. For each frequency of the plan it samples the
// window at that frequency's segment length, builds the windowed sine and
// cosine kernels once, and sums the squared DFT bin over all segments.
#include "lpsd.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mex.h"
#include "taperkit.h"

namespace {

const double kTwoPi = 6.283185307179586;

// One frequency: the kernels for window w are built into the tables, then
// every non-overlapping segment from sample 0 contributes re^2 + im^2.
// Returns the mean over the segments, one-sided (times 2).
double mean_squared_bin(const double *x, int32_t nx, const taperkit &w, double m, double L,
                        double *sin_table, double *cos_table) {
  const int32_t length = w.nfft;
  const double phase_step = kTwoPi * m / L;
  for (int32_t i = 0; i < length; ++i) {
    const double theta = static_cast<double>(i) * phase_step;
    sin_table[i] = std::sin(theta) * w.win[i];
    cos_table[i] = std::cos(theta) * w.win[i];
  }
  const int32_t n_segments = nx / length;
  double sum = 0.0;
  for (int32_t k = 0; k < n_segments; ++k) {
    const double *segment = x + static_cast<size_t>(k) * static_cast<size_t>(length);
    double re = 0.0, im = 0.0;
    for (int32_t i = 0; i < length; ++i) {
      re += segment[i] * cos_table[i];
      im += segment[i] * sin_table[i];
    }
    sum += re * re + im * im;
  }
  return 2.0 * sum / n_segments;
}

}  // namespace

extern "C" void lpsd(double **enbw_out, double **P_out, double **Pxx_out, const double *x,
                     const double *, const double *, const double *m, const double *L,
                     double fs, int32_t nx, int32_t nf, int32_t wintype, double req_psll) {
  double *enbw = *enbw_out;
  double *P = *P_out;
  double *Pxx = *Pxx_out;

  // Some hosts return null for an empty request; one element is always asked.
  const size_t table_size = nx > 0 ? static_cast<size_t>(nx) : 1;
  double *sin_table = static_cast<double *>(mxCalloc(table_size, sizeof(double)));
  if (sin_table == nullptr) mexErrMsgTxt("### error allocating exponent memory");
  double *cos_table = static_cast<double *>(mxCalloc(table_size, sizeof(double)));
  if (cos_table == nullptr) mexErrMsgTxt("### error allocating exponent memory");

  taperkit w;
  std::memset(&w, 0, sizeof w);
  const int32_t win_no = set_window(&w.win_alpha, wintype, req_psll, w.name, &w.psll, &w.rov,
                                    &w.nenbw, &w.w3db, &w.flatness);
  if (win_no < -9) mexErrMsgTxt("### Error creating window. Call to set_window failed.");

  for (int32_t j = 0; j < nf; ++j) {
    w.nfft = static_cast<int32_t>(std::floor(L[j] + 0.5));
    w.win = nullptr;
    if (makewin(&w, 0, win_no) != 0) {
      std::free(w.win);
      mxFree(sin_table);
      mxFree(cos_table);
      mexErrMsgTxt("### error creating window: makewin failed.");
    }
    const double A = mean_squared_bin(x, nx, w, m[j], L[j], sin_table, cos_table);
    enbw[j] = fs * w.ws2 / (w.ws * w.ws);
    Pxx[j] = A / fs / w.ws2;
    P[j] = A / (w.ws * w.ws);
    std::free(w.win);
  }

  mexPrintf("\n");
  mxFree(sin_table);
  mxFree(cos_table);
}
