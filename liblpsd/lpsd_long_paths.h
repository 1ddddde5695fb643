// lpsd_long_paths.h: the three ways the in-memory LPSD engine may take its long
// frequencies, for the tests and benchmarks that hold them side by side:
// pieces of a kernel kept whole, every piece run over every segment (a pass
// over the series a frequency), or groups of frequencies sharing passes over
// the series, their kernel samples made afresh at every step, or groups of
// frequencies that run their pieces region by region over the series. All
// give the same bits; lpsd_compute takes the one its schedule
// (lpsd_schedule.h) favours for the call.
#ifndef DUNVEL_LPSD_LONG_PATHS_H
#define DUNVEL_LPSD_LONG_PATHS_H

#include <stdint.h>

#include "lpsd.h"

namespace lpsd_long_paths {

enum class Path {
  kChosen,        // as lpsd_compute chooses: by window, series length and threads
  kPieces,        // every long frequency a pass over x of its own
  kSharedPasses,  // long frequencies in groups that share passes over x
  kRegions,       // long frequencies up to a region's sixteenth in groups that go
                  // region by region over x, regions of 64 pieces (any series length)
};

// lpsd_compute_cancellable with the way of the long frequencies given.
// path : the way; the other arguments as lpsd_compute_cancellable's
int32_t compute(double *enbw, double *P, double *Pxx, const double *x, const double *m,
                const double *L, double fs, int64_t nx, int64_t nf, const taperkit *window,
                int32_t win_no, double *table_a, double *table_b, int32_t nthreads,
                int32_t chunk, lpsd_cancel_fn cancel, void *cancel_user, Path path);

}  // namespace lpsd_long_paths

#endif  // DUNVEL_LPSD_LONG_PATHS_H
