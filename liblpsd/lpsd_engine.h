// lpsd_engine.h: the one in-memory LPSD engine behind lpsd_compute and the
// several-channel spectra. It takes C channels, segments that overlap, each
// segment's mean or line removed, cross products of chosen pairs, and a
// whole-series trend removed as the samples are read (no detrended copy of
// the series), and carries out the schedule of lpsd_schedule.h on one pool
// of threads. With one channel, no overlap and nothing removed it is the
// single-channel core, bit for bit.
#ifndef DUNVEL_LPSD_ENGINE_H
#define DUNVEL_LPSD_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include "lpsd.h"
#include "lpsd_cross.h"
#include "lpsd_long_paths.h"
#include "lpsd_schedule.h"
#include "lpsd_source.h"
#include "taperkit.h"

namespace lpsd_engine {

// A channel's whole-series trend: sample i is analysed as
// x[i] - mean, and, for LPSD_DETREND_LINEAR, that less (i - centre)*slope,
// the bits of lpsd_detrend_source's samples.
struct Trend {
  int32_t mode = LPSD_DETREND_NONE;
  double mean = 0.0, centre = 0.0, slope = 0.0;
};

struct Request {
  Request() = default;
  // The series, the plan and the window, with the threads, the piece length
  // and the cancellation; the rest as the defaults below.
  Request(const double *x_, int64_t nx_, int32_t nchan_, const double *m_, const double *L_,
          int32_t nf_, double fs_, const taperkit *window_, int32_t win_no_, int32_t nthreads_,
          int32_t chunk_, lpsd_cancel_fn cancel_, void *cancel_user_)
      : x(x_), nx(nx_), nchan(nchan_), m(m_), L(L_), nf(nf_), fs(fs_), window(window_),
        win_no(win_no_), nthreads(nthreads_), chunk(chunk_), cancel(cancel_),
        cancel_user(cancel_user_) {}

  const double *x = nullptr;  // channel c at x + c*nx
  int64_t nx = 0;
  int32_t nchan = 1;
  const double *m = nullptr, *L = nullptr;
  int32_t nf = 0;
  double fs = 1.0;
  const taperkit *window = nullptr;
  int32_t win_no = 0;
  double overlap = 0.0;                       // 0 <= overlap < 1
  int32_t segment_detrend = LPSD_DETREND_NONE;
  const int32_t *pairs = nullptr;             // 2*npairs channel indices
  int32_t npairs = 0;
  const Trend *trend = nullptr;               // nchan of them, or null for none
  double *table_a = nullptr, *table_b = nullptr;  // caller's scratch of table_size doubles, or null
  size_t table_size = 0;
  int32_t nthreads = 1;
  int32_t chunk = 0;                          // 0 for LPSD_DEFAULT_CHUNK
  lpsd_cancel_fn cancel = nullptr;
  void *cancel_user = nullptr;
  lpsd_progress_fn progress = nullptr;        // told the fraction done, on the calling thread
  void *progress_user = nullptr;
  lpsd_long_paths::Path path = lpsd_long_paths::Path::kChosen;
  lpsd_schedule::Route *ran = nullptr;        // nf: the route each frequency took, or null
};

// The arrays written, laid out as lpsd_cross_result's; only psd and enbw
// are required.
struct Outputs {
  double *psd = nullptr, *ps = nullptr, *csd = nullptr, *cps = nullptr;
  double *enbw = nullptr, *dof = nullptr;
  int64_t *segments = nullptr, *shift = nullptr;
};

// Checks the arguments of a call of several channels as lpsd_cross_run
// takes them (x only for being there), saying in o.message what it refuses.
bool check_arguments(const double *x, int64_t nx, int32_t nchan, const double *m,
                     const double *L, int64_t nf, double fs, const lpsd_cross_options &o,
                     const lpsd_cross_result *r);
// Says in o.message (when it gave one) what was refused; returns false.
bool refuse(const lpsd_cross_options &o, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Returns LPSD_OK, LPSD_WINDOW_FAILED, LPSD_NO_MEMORY, LPSD_INTERRUPTED or
// LPSD_BAD_ARGUMENT (more frequencies than the work lists count); the
// caller has checked the rest. All threads have stopped on return.
int32_t run(const Request &request, const Outputs &out);

}  // namespace lpsd_engine

#endif  // DUNVEL_LPSD_ENGINE_H
