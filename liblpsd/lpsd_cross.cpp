// lpsd_cross.cpp: spectra of several channels: the arguments checked, a
// whole-series trend measured, and the one in-memory engine (lpsd_engine.h)
// run on them; and the estimates made from its results.
#include "lpsd_cross.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "lpsd_engine.h"
#include "lpsd_kernels.h"
#include "lpsd_layout.h"
#include "lpsd_stats.h"
#include "lpsd_sums.h"

namespace lpsd_engine {

// Turns a request for spectra of several channels into one run of the engine, and derives
// statistics from the arrays such a run filled. lpsd_cross_run selects a window and passes it to
// lpsd_cross_compute, which checks the arguments, settles overlap, piece length and threads,
// measures trends if asked, and hands borrowed pointers to the engine. Refused arguments go
// through refuse, whose constant false lets a check write its message and fail in one return.
// lpsd_cross_estimate is a separate, later step: it needs a filled result and the same nf, nchan
// and pairs. Nothing is kept between calls.
bool refuse(const lpsd_cross_options &o, const char *format, ...) {
  if (o.message == nullptr || o.message_size == 0) return false;
  va_list args;
  va_start(args, format);
  // A line longer than the buffer is cut to fit and still ends in a zero byte.
  std::vsnprintf(o.message, o.message_size, format, args);
  va_end(args);
  return false;
}

// Stops at the first fault, so the message names one argument only. Null and count checks come
// before the loops that index m, L and pairs.
bool check_arguments(const double *x, int64_t nx, int32_t nchan, const double *m,
                     const double *L, int64_t nf, double fs, const lpsd_cross_options &o,
                     const lpsd_cross_result *r) {
  if (x == nullptr || nx < 1) return refuse(o, "x must hold at least one sample per channel");
  if (nchan < 1 || nchan > LPSD_MAX_CHANNELS)
    return refuse(o, "nchan must lie in 1 ... %d (got %d)", LPSD_MAX_CHANNELS, nchan);
  // Dividing avoids forming a product that could overflow; nchan is already known to be at least
  // 1. lpsd_cross_compute relies on this when it multiplies nx by nchan.
  if (nx > INT64_MAX / nchan) return refuse(o, "nx * nchan samples do not fit a 64-bit count");
  if (nf < 0) return refuse(o, "nf must not be negative (got %lld)", static_cast<long long>(nf));
  if (nf > 0 && (m == nullptr || L == nullptr)) return refuse(o, "m and L must not be null");
  if (!(std::isfinite(fs) && fs > 0.0)) return refuse(o, "fs must be a finite number above 0");
  for (int64_t j = 0; j < nf; ++j) {
    if (!std::isfinite(m[j]))
      return refuse(o, "m[%lld] is not a finite number", static_cast<long long>(j));
    if (!lpsd_layout::length_in_range(L[j], nx))
      return refuse(o, "L[%lld] = %g gives a segment length outside 1 ... %lld",
                    static_cast<long long>(j), L[j],
                    static_cast<long long>(std::min(nx, lpsd_layout::kMaxSegment)));
  }
  // The recommended value is -1, outside the ordinary range, so it is matched exactly first. A NaN
  // fails every comparison here and is refused.
  if (!(o.overlap == LPSD_OVERLAP_RECOMMENDED || (o.overlap >= 0.0 && o.overlap < 1.0)))
    return refuse(o, "overlap must lie in [0, 1) (got %g)", o.overlap);
  if (o.detrend != LPSD_DETREND_NONE && o.detrend != LPSD_DETREND_MEAN &&
      o.detrend != LPSD_DETREND_LINEAR)
    return refuse(o, "detrend must be none (0), mean (1) or linear (2) (got %d)", o.detrend);
  if (o.series_detrend != LPSD_DETREND_NONE && o.series_detrend != LPSD_DETREND_MEAN &&
      o.series_detrend != LPSD_DETREND_LINEAR)
    return refuse(o, "series_detrend must be none (0), mean (1) or linear (2) (got %d)",
                  o.series_detrend);
  if (o.npairs < 0) return refuse(o, "npairs must not be negative (got %d)", o.npairs);
  if (o.npairs > 0 && o.pairs == nullptr) return refuse(o, "pairs must not be null");
  // A channel may be paired with itself, and pairs may repeat. With 3 channels, (0, 3) is refused
  // as outside 0 ... 2.
  for (int32_t p = 0; p < o.npairs; ++p) {
    const int32_t a = o.pairs[2 * p], b = o.pairs[2 * p + 1];
    if (a < 0 || a >= nchan || b < 0 || b >= nchan)
      return refuse(o, "pair %d (%d, %d) names a channel outside 0 ... %d", p, a, b, nchan - 1);
  }
  if (o.nthreads < 0) return refuse(o, "nthreads must not be negative (got %d)", o.nthreads);
  if (o.chunk < 0) return refuse(o, "chunk must not be negative (got %d)", o.chunk);
  // ps, cps and shift are not tested, because null there means the array is not wanted.
  if (r == nullptr || r->psd == nullptr || r->enbw == nullptr || r->dof == nullptr ||
      r->segments == nullptr)
    return refuse(o, "result must give the psd, enbw, dof and segments arrays");
  if (o.npairs > 0 && r->csd == nullptr)
    return refuse(o, "result must give the csd array when pairs are wanted");
  return true;
}

}  // namespace lpsd_engine

namespace {

using lpsd_engine::refuse;

// Reads a channel in memory for the detrending's sums.
int32_t read_channel(void *user, int64_t first, int64_t count, double *out, char *, size_t) {
  const double *x = static_cast<const double *>(user);
  std::copy(x + first, x + first + count, out);
  return 0;
}

// The mean (and line) of one channel's nx samples, as lpsd_detrend_prepare
// finds them; a sample that is not finite is refused.
int32_t measure_trend(const double *x, int64_t nx, const lpsd_cross_options &o,
                      lpsd_engine::Trend *trend) {
  // The cast only fits the channel into the source's untyped pointer; read_channel turns it back
  // to const and never writes through it.
  const lpsd_source source{nx, read_channel, const_cast<double *>(x)};
  lpsd_detrend d;
  char message[256] = "";
  const int32_t status = lpsd_detrend_prepare(&d, &source, o.series_detrend, 0, o.cancel,
                                              o.cancel_user, message, sizeof message);
  if (status == LPSD_SOURCE_FAILED) {
    // The one way a memory source fails: a sample that is not finite.
    const char *line = std::strstr(message, "sample ");
    refuse(o, "x: %s", line != nullptr ? line : message);
    return LPSD_BAD_ARGUMENT;
  }
  if (status != LPSD_OK) return status;
  trend->mode = d.mode;
  trend->mean = d.mean;
  trend->centre = d.centre;
  trend->slope = d.slope;
  return LPSD_OK;
}

}  // namespace

extern "C" void lpsd_cross_defaults(lpsd_cross_options *options) {
  // This default is not zero: a record merely cleared to zeros would ask for no overlap instead.
  options->overlap = LPSD_OVERLAP_RECOMMENDED;
  options->detrend = LPSD_DETREND_NONE;
  options->npairs = 0;
  options->pairs = nullptr;
  options->nthreads = 0;
  options->chunk = 0;
  options->cancel = nullptr;
  options->cancel_user = nullptr;
  options->message = nullptr;
  options->message_size = 0;
  options->series_detrend = LPSD_DETREND_NONE;
  options->progress = nullptr;
  options->progress_user = nullptr;
}

extern "C" double lpsd_recommended_overlap(const taperkit *window) { return window->rov / 100.0; }

extern "C" int64_t lpsd_segment_shift(int64_t length, double overlap) {
  // Rounds to the nearest sample, halves upward: length 1001 at overlap 0.5 gives 500.5, so 501.
  // Length 4 at overlap 0.9 rounds to 0 and is raised to 1, so that segments advance and the shift
  // can be a divisor.
  const double shift = std::floor((1.0 - overlap) * static_cast<double>(length) + 0.5);
  return std::max<int64_t>(1, static_cast<int64_t>(shift));
}

extern "C" int64_t lpsd_overlapped_segments(int64_t nx, int64_t length, int64_t shift) {
  // With nx 1000, length 400 and shift 200 the starts are 0, 200, 400 and 600, so 4; at nx 1100 it
  // is still 4 and the last 100 samples go unused. The test for a short series is needed because
  // division truncates toward zero: nx 300 would otherwise count 1 segment.
  return nx < length ? 0 : (nx - length) / shift + 1;
}

extern "C" int32_t lpsd_cross_estimate(const lpsd_cross_result *result, int64_t nf, int32_t nchan,
                                       const int32_t *pairs, int32_t npairs, double level,
                                       lpsd_cross_estimates *e) {
  // Written as a negation so that a NaN level is refused too.
  if (!(level > 0.0 && level < 1.0)) return LPSD_BAD_ARGUMENT;
  const size_t n = static_cast<size_t>(nf);
  for (size_t c = 0; c < static_cast<size_t>(nchan); ++c)
    lpsd_density_interval(result->psd + c * n, result->dof, nf, level, e->lower + c * n,
                          e->upper + c * n);
  // Pair p's part of an optional per-pair array of width values a frequency.
  auto part = [n](double *a, size_t p, size_t width) {
    // Null must stay null for every pair; adding an offset would hide from the called routine that
    // the array is not wanted.
    return a == nullptr ? a : a + width * p * n;
  };
  for (size_t p = 0; p < static_cast<size_t>(npairs); ++p) {
    // Complex values take two doubles, so pair p starts at 2*p*n, while channels start at whole
    // multiples of n. For n = 100, pair 1 = (0, 2) reads csd from 200, and psd from 0 and 200.
    const double *Sxy = result->csd + 2 * p * n;
    const double *Sxx = result->psd + static_cast<size_t>(pairs[2 * p]) * n;
    const double *Syy = result->psd + static_cast<size_t>(pairs[2 * p + 1]) * n;
    lpsd_coherence(Sxy, Sxx, Syy, nf, e->coherence + p * n);
    lpsd_transfer(Sxy, Sxx, Syy, result->dof, nf, part(e->H, p, 2), part(e->magnitude, p, 1),
                  part(e->phase, p, 1), part(e->magnitude_sigma, p, 1),
                  part(e->phase_sigma, p, 1));
    lpsd_transfer_region(Sxy, Sxx, Syy, result->dof, nf, level, part(e->radius, p, 1),
                         part(e->magnitude_lower, p, 1), part(e->magnitude_upper, p, 1),
                         part(e->phase_lower, p, 1), part(e->phase_upper, p, 1));
  }
  return LPSD_OK;
}

extern "C" int32_t lpsd_cross_compute(const double *x, int64_t nx, int32_t nchan,
                                      const double *m, const double *L, int64_t nf, double fs,
                                      const taperkit *window, int32_t win_no,
                                      const lpsd_cross_options *options,
                                      lpsd_cross_result *result) {
  lpsd_cross_options o;
  lpsd_cross_defaults(&o);
  // The caller's record replaces the defaults whole, with no merging, so every field of it must
  // have been set.
  if (options != nullptr) o = *options;
  // Keeps a line left by an earlier call from being taken for this one's.
  if (o.message != nullptr && o.message_size > 0) o.message[0] = '\0';
  if (window == nullptr) {
    refuse(o, "window must not be null");
    return LPSD_BAD_ARGUMENT;
  }
  if (!lpsd_engine::check_arguments(x, nx, nchan, m, L, nf, fs, o, result)) return LPSD_BAD_ARGUMENT;
  // Leaves before the thread count is capped by nf, which would make it 0.
  if (nf == 0) return LPSD_OK;
  const double overlap =
      o.overlap == LPSD_OVERLAP_RECOMMENDED ? lpsd_recommended_overlap(window) : o.overlap;
  int32_t chunk = o.chunk == 0 ? LPSD_DEFAULT_CHUNK : o.chunk;
  // Rounds down to a whole number of summation blocks, but never below one block.
  chunk = std::max(lpsd_sums::kSumBlock, chunk - chunk % lpsd_sums::kSumBlock);
  int32_t nthreads = o.nthreads;
  if (nthreads == 0)
    nthreads = lpsd_layout::threads_for_work(nx * nchan, nf, lpsd_threads_available());
  // Threads beyond one per frequency are not requested: 8 threads for 3 frequencies become 3.
  nthreads = static_cast<int32_t>(std::min<int64_t>(nthreads, nf));
  // Each channel's whole-series trend, from the sums lpsd_detrend_source
  // makes; the engine removes it as it reads the samples.
  std::vector<lpsd_engine::Trend> trends;
  if (o.series_detrend != LPSD_DETREND_NONE) {
    int32_t status = LPSD_OK;
    // The exception is turned into a status here, so it does not leave a function with C linkage.
    try {
      trends.resize(static_cast<size_t>(nchan));
    } catch (const std::bad_alloc &) {
      return LPSD_NO_MEMORY;
    }
    // Stops at the first channel that fails or is cancelled; no result array has been written by
    // then.
    for (int32_t c = 0; c < nchan && status == LPSD_OK; ++c)
      status = measure_trend(x + static_cast<size_t>(c) * static_cast<size_t>(nx), nx,
                             o, &trends[static_cast<size_t>(c)]);
    if (status != LPSD_OK) return status;
  }
  lpsd_engine::Request request(x, nx, nchan, m, L, static_cast<int32_t>(nf), fs, window, win_no,
                              nthreads, chunk, o.cancel, o.cancel_user);
  request.overlap = overlap;
  request.segment_detrend = o.detrend;
  request.pairs = o.pairs;
  request.npairs = o.npairs;
  // The request only borrows this storage, so trends must stay alive and unresized until run
  // returns.
  request.trend = trends.empty() ? nullptr : trends.data();
  request.progress = o.progress;
  request.progress_user = o.progress_user;
  lpsd_engine::Outputs out;
  out.psd = result->psd;
  out.ps = result->ps;
  out.csd = result->csd;
  out.cps = result->cps;
  out.enbw = result->enbw;
  out.dof = result->dof;
  out.segments = result->segments;
  out.shift = result->shift;
  return lpsd_engine::run(request, out);
}

extern "C" int32_t lpsd_cross_run(const double *x, int64_t nx, int32_t nchan, const double *m,
                                  const double *L, int64_t nf, double fs, int32_t wintype,
                                  double psll, const lpsd_cross_options *options,
                                  lpsd_cross_result *result) {
  taperkit window;
  int32_t win_no = 0;
  const int32_t selected = lpsd_select_window(wintype, psll, &window, &win_no);
  // A refused window returns before the options are looked at, so the message buffer keeps its old
  // contents.
  if (selected != LPSD_OK) return selected;
  return lpsd_cross_compute(x, nx, nchan, m, L, nf, fs, &window, win_no, options, result);
}
