// lpsd_run.cpp: the engine's entry points around the core: window selection
// once per call, the thread count a call is worth, and lpsd_run, which checks
// a whole request and runs the core on the library's own scratch.
#include <cmath>
#include <cstring>

#include "lpsd.h"
#include "lpsd_layout.h"
#include "taperkit.h"

extern "C" int32_t lpsd_threads_for(int64_t nx, int64_t nf) {
  return lpsd_layout::threads_for_work(nx, nf, lpsd_threads_available());
}

extern "C" int32_t lpsd_select_window(int32_t wintype, double psll, taperkit *window,
                                      int32_t *win_no) {
  std::memset(window, 0, sizeof *window);
  *win_no = set_window(&window->win_alpha, wintype, psll, window->name, &window->psll,
                       &window->rov, &window->nenbw, &window->w3db, &window->flatness);
  return *win_no < -9 ? LPSD_WINDOW_REFUSED : LPSD_OK;
}

extern "C" int32_t lpsd_run(double *enbw, double *P, double *Pxx, const double *x, int64_t nx,
                            const double *m, const double *L, int64_t nf, double fs,
                            int32_t wintype, double psll, int32_t nthreads,
                            lpsd_cancel_fn cancel, void *cancel_user) {
  if (nx < 1 || nf < 0 || nf > lpsd_layout::kMaxFrequencies || nthreads < 0)
    return LPSD_BAD_ARGUMENT;
  if (nf > 0 && (enbw == nullptr || P == nullptr || Pxx == nullptr || x == nullptr ||
                 m == nullptr || L == nullptr))
    return LPSD_BAD_ARGUMENT;
  for (int64_t j = 0; j < nf; ++j)
    if (!std::isfinite(m[j]) || !lpsd_layout::length_in_range(L[j], nx)) return LPSD_BAD_ARGUMENT;

  taperkit w;
  int32_t win_no = 0;
  if (lpsd_select_window(wintype, psll, &w, &win_no) != LPSD_OK) return LPSD_WINDOW_REFUSED;
  if (nthreads == 0) nthreads = lpsd_threads_for(nx, nf);
  return lpsd_compute_cancellable(enbw, P, Pxx, x, m, L, fs, nx, nf, &w, win_no, nullptr,
                                  nullptr, nthreads, 0, cancel, cancel_user);
}
