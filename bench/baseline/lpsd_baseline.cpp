// lpsd_baseline.cpp: the single-thread LPSD core of before, unchanged in its
// arithmetic: per frequency the window sampled one shape evaluation a sample,
// separate sin and cos per sample, and two scalar running sums per segment.
#include "lpsd_baseline.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "taperkit.h"

namespace {

// Computes a spectrum one frequency at a time on the calling thread. For each frequency a new
// window of the rounded segment length is sampled and multiplied into a sine and a cosine table,
// and the segment sums over those tables are scaled into the three outputs. One taperkit carries
// the selected window into sampling and its sums ws and ws2 on to the scaling, so selection comes
// first.
const double kTwoPi = 6.283185307179586;
const double kPi = 3.141592653589793;

// The window as makewin sampled it before: every sample through the shape
// function (or I0 for Kaiser), the sums running in index order.
bool sample_window(taperkit *w, int32_t win_no) {
  const int32_t n = w->nfft;
  w->win = static_cast<double *>(std::calloc(static_cast<size_t>(n), sizeof(double)));
  if (w->win == nullptr) return false;
  const double alpha_pi = w->win_alpha * kPi;
  const double norm = win_no == TAPERKIT_KAISER_WINDOW ? netlibi0(alpha_pi) : 1.0;
  double ws = 0.0, ws2 = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    double v;
    if (win_no == TAPERKIT_KAISER_WINDOW) {
      // z starts at -1 and stops short of 1 (n = 4 gives -1, -0.5, 0, 0.5), so the root's argument
      // is never negative.
      const double z = (2.0 * j) / n - 1.0;
      v = netlibi0(alpha_pi * std::sqrt(1.0 - z * z)) / norm;
    } else {
      v = winlist[win_no].winfun(static_cast<double>(j) / static_cast<double>(n));
    }
    w->win[j] = v;
    ws += v;
    ws2 += v * v;
  }
  w->ws = ws;
  w->ws2 = ws2;
  return true;
}

double mean_squared_bin(const double *x, int32_t nx, const taperkit &w, double m, double L,
                        double *sin_table, double *cos_table) {
  const int32_t length = w.nfft;
  // The step divides by the unrounded L, while the tables hold the rounded length: L = 30.4 gives
  // 30 entries but keeps the frequency m / 30.4.
  const double phase_step = kTwoPi * m / L;
  for (int32_t i = 0; i < length; ++i) {
    const double theta = static_cast<double>(i) * phase_step;
    sin_table[i] = std::sin(theta) * w.win[i];
    cos_table[i] = std::cos(theta) * w.win[i];
  }
  return lpsd_baseline_segment_sums(x, nx, length, sin_table, cos_table);
}

}  // namespace

double lpsd_baseline_segment_sums(const double *x, int32_t nx, int32_t length,
                                  const double *sin_table, const double *cos_table) {
  // Integer division drops the tail: nx = 100 with length 30 gives 3 segments, and samples 90 to
  // 99 go unused.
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

int32_t lpsd_baseline(double *enbw, double *P, double *Pxx, const double *x, const double *m,
                      const double *L, double fs, int32_t nx, int32_t nf, int32_t wintype,
                      double req_psll) {
  std::vector<double> sin_table, cos_table;
  try {
    // No segment is longer than nx, so one allocation serves every frequency.
    sin_table.assign(nx > 0 ? static_cast<size_t>(nx) : 1, 0.0);
    cos_table.assign(sin_table.size(), 0.0);
  } catch (...) {
    return -1;
  }
  taperkit w;
  std::memset(&w, 0, sizeof w);
  const int32_t win_no = set_window(&w.win_alpha, wintype, req_psll, w.name, &w.psll, &w.rov,
                                    &w.nenbw, &w.w3db, &w.flatness);
  if (win_no < -9) return -2;
  for (int32_t j = 0; j < nf; ++j) {
    w.nfft = static_cast<int32_t>(std::floor(L[j] + 0.5));
    if (!sample_window(&w, win_no)) return -3;
    const double A = mean_squared_bin(x, nx, w, m[j], L[j], sin_table.data(), cos_table.data());
    // A window of n ones has ws = ws2 = n, which makes this fs / n.
    enbw[j] = fs * w.ws2 / (w.ws * w.ws);
    Pxx[j] = A / fs / w.ws2;
    P[j] = A / (w.ws * w.ws);
    // sample_window allocates anew for each frequency, so the window is released once its sums are
    // used.
    std::free(w.win);
  }
  return 0;
}
