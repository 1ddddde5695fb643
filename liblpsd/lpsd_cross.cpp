// lpsd_cross.cpp: the several-channel LPSD engine. For each frequency one
// thread samples the window, builds the kernels once and runs every channel's
// segments over them with the core's segment sums; the complex bins of a
// batch of segments are detrended from their sums and first moments and
// multiplied into the averaged products in rising segment order. Threads
// share nothing but the list of frequencies, so the results do not depend on
// their number.
#include "lpsd_cross.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "lpsd_kernels.h"
#include "lpsd_layout.h"
#include "lpsd_stats.h"
#include "lpsd_sums.h"

namespace {

using lpsd_layout::ceil_div;
using lpsd_layout::rounded_length;

// Segments of a short frequency whose bins are held at once.
constexpr int64_t kShortBatch = 256;
// A long frequency fills its kernel pieces again for every batch of
// segments, so its batches are as long as this many block values allow
// (16 MB a thread), and one segment at the least.
constexpr int64_t kLongBatchValues = int64_t(1) << 21;
// How often the calling thread asks the cancellation callback while workers run.
const std::chrono::milliseconds kCancelPoll(20);

// Says in the caller's message buffer (when it gave one) what was refused.
bool refuse(const lpsd_cross_options &o, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
bool refuse(const lpsd_cross_options &o, const char *format, ...) {
  if (o.message == nullptr || o.message_size == 0) return false;
  va_list args;
  va_start(args, format);
  std::vsnprintf(o.message, o.message_size, format, args);
  va_end(args);
  return false;
}

// The segmentation of one frequency and how its work is cut.
struct Layout {
  int64_t length = 0;    // samples per segment
  int64_t shift = 0;     // samples between segment starts
  int64_t segments = 0;  // K
  int64_t blocks = 0;    // sum blocks per segment
  int64_t pieces = 0;    // kernel pieces
  int64_t batch = 0;     // segments whose bins are held at once
};

Layout layout_of(double L, int64_t nx, double overlap, int32_t chunk, int32_t nchan) {
  Layout f;
  f.length = rounded_length(L);
  f.shift = lpsd_segment_shift(f.length, overlap);
  f.segments = lpsd_overlapped_segments(nx, f.length, f.shift);
  f.blocks = ceil_div(f.length, lpsd_sums::kSumBlock);
  f.pieces = ceil_div(f.length, chunk);
  const int64_t long_batch =
      std::max<int64_t>(1, kLongBatchValues / (2 * f.blocks * static_cast<int64_t>(nchan)));
  f.batch = std::min(f.segments, f.pieces > 1 ? long_batch : kShortBatch);
  return f;
}

// The windowed transforms of a constant 1 and of the centred ramp n - centre,
// which per-segment detrending subtracts in proportion to the segment's fit.
struct TrendTransforms {
  double constant_re = 0.0, constant_im = 0.0;
  double ramp_re = 0.0, ramp_im = 0.0;
};

void add_trend_transforms(const double *kernel_cos, const double *kernel_sin, int64_t first,
                          int32_t count, double centre, TrendTransforms *t) {
  for (int32_t n = 0; n < count; ++n) {
    const double ramp = static_cast<double>(first + n) - centre;
    t->constant_re += kernel_cos[n];
    t->constant_im += kernel_sin[n];
    t->ramp_re += ramp * kernel_cos[n];
    t->ramp_im += ramp * kernel_sin[n];
  }
}

// Sum and first moment (about each segment's start) of segments k0 ... k0+nb-1
// of one channel. Segment k covers the stride blocks k ... k+q-1 of shift
// samples and the first r samples of block k+q (length = q*shift + r), so
// each sample is added once per block it lies in, not once per segment.
// stride : 4*(nb + q) doubles of scratch.
void segment_moments(const double *x, int64_t k0, int32_t nb, int64_t length, int64_t shift,
                     double *stride, double *sum, double *moment) {
  const int64_t q = length / shift, r = length % shift;
  const int64_t n_blocks = nb + q;
  double *full_sum = stride, *full_moment = stride + n_blocks;
  double *head_sum = stride + 2 * n_blocks, *head_moment = stride + 3 * n_blocks;
  for (int64_t b = 0; b < n_blocks; ++b) {
    const double *block = x + (k0 + b) * shift;
    double s = 0.0, t = 0.0;
    int64_t i = 0;
    for (; i < r; ++i) s += block[i], t += static_cast<double>(i) * block[i];
    head_sum[b] = s;
    head_moment[b] = t;
    // The last block serves only as the head of the last segment's tail.
    if (b + 1 < n_blocks) {
      for (; i < shift; ++i) s += block[i], t += static_cast<double>(i) * block[i];
      full_sum[b] = s;
      full_moment[b] = t;
    }
  }
  for (int32_t k = 0; k < nb; ++k) {
    double s = 0.0, t = 0.0;
    for (int64_t p = 0; p < q; ++p) {
      s += full_sum[k + p];
      t += static_cast<double>(p * shift) * full_sum[k + p] + full_moment[k + p];
    }
    s += head_sum[k + q];
    t += static_cast<double>(q * shift) * head_sum[k + q] + head_moment[k + q];
    sum[k] = s;
    moment[k] = t;
  }
}

// One thread's working arrays, sized before any worker starts.
struct Scratch {
  std::vector<double> kernel_cos, kernel_sin;
  std::vector<double> angles;   // the kernels' angle tables of the frequency in hand
  std::vector<double> parts;    // block values, channel by channel
  std::vector<double> bins;     // (re, im) of segment k of channel c at 2*(c*nb + k)
  std::vector<double> stride;   // stride-block sums for the moments
  std::vector<double> moments;  // sum, then first moment, of each held segment
  std::vector<double> sums;     // nchan squared bins, then (re, im) of each pair
};

class CrossEngine {
 public:
  CrossEngine(const double *x, int64_t nx, int32_t nchan, const double *m, const double *L,
              int64_t nf, double fs, const taperkit *window, int32_t win_no,
              double overlap, int32_t detrend, const int32_t *pairs, int32_t npairs,
              int32_t chunk, const lpsd_cross_result &result)
      : x_(x), nx_(nx), nchan_(nchan), m_(m), L_(L), nf_(nf), fs_(fs), window_(window),
        win_no_(win_no), overlap_(overlap), detrend_(detrend), pairs_(pairs),
        npairs_(npairs), chunk_(chunk), out_(result), sums_(lpsd_sums::best()) {}

  // Lays out every frequency and each thread's scratch; throws bad_alloc.
  void plan(int32_t nthreads);
  void run(lpsd_cancel_fn cancel, void *cancel_user);
  int32_t status() const {
    if (failed_) return LPSD_WINDOW_FAILED;
    return completed_ == nf_ ? LPSD_OK : LPSD_INTERRUPTED;
  }

 private:
  // helper: a started thread, which says when it is done; poll: the calling
  // thread alone, asking the callback between frequencies.
  void work(int32_t thread, bool helper, lpsd_cancel_fn poll, void *poll_user);
  bool frequency(Scratch &s, int64_t j);
  void segment_batch(Scratch &s, const Layout &f, int64_t k0, int32_t nb, const double *win,
                     const lpsd_kernels::Tables &angles, TrendTransforms *trend);
  void remove_trends(Scratch &s, const Layout &f, int64_t k0, int32_t nb,
                     const TrendTransforms &trend);
  void accumulate(Scratch &s, int32_t nb);
  void store(const Scratch &s, int64_t j, const Layout &f, const taperkit &w);

  const double *x_;
  int64_t nx_;
  int32_t nchan_;
  const double *m_, *L_;
  int64_t nf_;
  double fs_;
  const taperkit *window_;
  int32_t win_no_;
  double overlap_;
  int32_t detrend_;
  const int32_t *pairs_;
  int32_t npairs_, chunk_;
  lpsd_cross_result out_;
  const lpsd_sums::Variant &sums_;

  std::vector<Layout> layouts_;
  std::vector<int64_t> order_;  // frequencies by falling segment length
  std::vector<Scratch> scratch_;
  int32_t nthreads_ = 1;
  std::atomic<int64_t> next_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::atomic<int64_t> completed_{0};  // frequencies stored
  std::mutex mutex_;
  std::condition_variable done_;
  int32_t running_ = 0;
};

void CrossEngine::plan(int32_t nthreads) {
  const size_t C = static_cast<size_t>(nchan_);
  size_t kernel = 1, parts = 1, bins = 1, stride = 1, moments = 1, angles = 1;
  layouts_.resize(static_cast<size_t>(nf_));
  for (int64_t j = 0; j < nf_; ++j) {
    const Layout f = layout_of(L_[j], nx_, overlap_, chunk_, nchan_);
    layouts_[static_cast<size_t>(j)] = f;
    const size_t batch = static_cast<size_t>(f.batch);
    kernel = std::max(kernel, static_cast<size_t>(std::min<int64_t>(chunk_, f.length)));
    angles = std::max(angles, lpsd_kernels::table_size(f.length));
    parts = std::max(parts, 2 * C * batch * static_cast<size_t>(f.blocks));
    bins = std::max(bins, 2 * C * batch);
    if (detrend_ != LPSD_DETREND_NONE) {
      stride = std::max(stride, 4 * (batch + static_cast<size_t>(f.length / f.shift)));
      moments = std::max(moments, 2 * batch);
    }
  }
  order_.resize(static_cast<size_t>(nf_));
  for (int64_t j = 0; j < nf_; ++j) order_[static_cast<size_t>(j)] = j;
  std::stable_sort(order_.begin(), order_.end(), [this](int64_t a, int64_t b) {
    return layouts_[static_cast<size_t>(a)].length > layouts_[static_cast<size_t>(b)].length;
  });
  nthreads_ = std::max(1, nthreads);
  scratch_.resize(static_cast<size_t>(nthreads_));
  for (Scratch &s : scratch_) {
    s.kernel_cos.resize(kernel);
    s.kernel_sin.resize(kernel);
    s.angles.resize(angles);
    s.parts.resize(parts);
    s.bins.resize(bins);
    s.stride.resize(stride);
    s.moments.resize(moments);
    s.sums.resize(C + 2 * static_cast<size_t>(npairs_));
  }
}

void CrossEngine::run(lpsd_cancel_fn cancel, void *cancel_user) {
  // Asked before any work, so that a stop that is already pending never
  // races the workers through a short call.
  if (cancel != nullptr && cancel(cancel_user) != 0) return;
  std::vector<std::thread> helpers;
  // With a callback the calling thread watches and every thread is a worker.
  const int32_t first_helper = cancel != nullptr ? 0 : 1;
  for (int32_t t = first_helper; t < nthreads_; ++t) {
    try {
      {
        std::lock_guard<std::mutex> guard(mutex_);
        ++running_;
      }
      helpers.emplace_back(&CrossEngine::work, this, t, true, nullptr, nullptr);
    } catch (...) {
      std::lock_guard<std::mutex> guard(mutex_);
      --running_;
      break;  // fewer threads give the same results
    }
  }
  if (cancel == nullptr) {
    work(0, false, nullptr, nullptr);
  } else if (helpers.empty()) {
    work(0, false, cancel, cancel_user);
  } else {
    // Asked at every poll interval until the workers end.
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_.wait_for(lock, kCancelPoll, [this] { return running_ == 0; })) {
      lock.unlock();
      if (cancel(cancel_user) != 0) stop_ = true;
      lock.lock();
    }
  }
  for (std::thread &h : helpers) h.join();
}

void CrossEngine::work(int32_t thread, bool helper, lpsd_cancel_fn poll, void *poll_user) {
  Scratch &s = scratch_[static_cast<size_t>(thread)];
  while (!stop_) {
    const int64_t next = next_.fetch_add(1);
    if (next >= nf_) break;
    if (!frequency(s, order_[static_cast<size_t>(next)])) {
      failed_ = true;
      stop_ = true;
    }
    if (poll != nullptr && poll(poll_user) != 0) stop_ = true;
  }
  if (helper) {
    std::lock_guard<std::mutex> guard(mutex_);
    --running_;
    done_.notify_all();
  }
}

bool CrossEngine::frequency(Scratch &s, int64_t j) {
  const Layout &f = layouts_[static_cast<size_t>(j)];
  taperkit w;
  if (!lpsd_kernels::sample_window(*window_, win_no_, f.length, &w)) return false;
  const double step = lpsd_kernels::kTwoPi * m_[j] / L_[j];
  const lpsd_kernels::Tables angles = lpsd_kernels::make_tables(step, f.length, s.angles.data());
  std::fill(s.sums.begin(), s.sums.end(), 0.0);
  TrendTransforms trend;
  for (int64_t k0 = 0; k0 < f.segments && !stop_; k0 += f.batch) {
    const int32_t nb = static_cast<int32_t>(std::min(f.batch, f.segments - k0));
    segment_batch(s, f, k0, nb, w.win, angles, k0 == 0 ? &trend : nullptr);
    if (detrend_ != LPSD_DETREND_NONE) remove_trends(s, f, k0, nb, trend);
    accumulate(s, nb);
  }
  if (!stop_) {
    store(s, j, f, w);
    ++completed_;
  }
  std::free(w.win);
  return true;
}

// The complex bins of segments k0 ... k0+nb-1 of every channel into s.bins:
// the block values of each piece of the kernels, then each segment's blocks
// added in rising order, as the single-channel core adds them. trend, on the
// first batch, receives the transforms of a constant and a ramp.
void CrossEngine::segment_batch(Scratch &s, const Layout &f, int64_t k0, int32_t nb,
                                const double *win, const lpsd_kernels::Tables &angles,
                                TrendTransforms *trend) {
  const size_t parts_stride = 2 * static_cast<size_t>(f.blocks);
  const size_t channel_parts = static_cast<size_t>(nb) * parts_stride;
  const double centre = 0.5 * static_cast<double>(f.length - 1);
  for (int64_t piece = 0; piece < f.pieces; ++piece) {
    const int64_t first = piece * chunk_;
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(chunk_, f.length - first));
    // A short frequency's kernels are whole and serve every batch.
    if (f.pieces > 1 || k0 == 0) {
      lpsd_kernels::fill(angles, win + first, first, count, s.kernel_cos.data(),
                         s.kernel_sin.data());
      if (trend != nullptr && detrend_ != LPSD_DETREND_NONE)
        add_trend_transforms(s.kernel_cos.data(), s.kernel_sin.data(), first, count, centre,
                             trend);
    }
    for (int32_t c = 0; c < nchan_; ++c) {
      const double *channel = x_ + static_cast<size_t>(c) * static_cast<size_t>(nx_);
      sums_.block_parts(channel + k0 * f.shift + first, static_cast<size_t>(f.shift), nb,
                        s.kernel_cos.data(), s.kernel_sin.data(), count,
                        s.parts.data() + c * channel_parts +
                            2 * static_cast<size_t>(first / lpsd_sums::kSumBlock),
                        parts_stride);
    }
  }
  for (int32_t c = 0; c < nchan_; ++c) {
    for (int32_t k = 0; k < nb; ++k) {
      const double *part = s.parts.data() + c * channel_parts + k * parts_stride;
      double re = 0.0, im = 0.0;
      for (int64_t b = 0; b < f.blocks; ++b) {
        re += part[2 * b];
        im += part[2 * b + 1];
      }
      double *bin = s.bins.data() + 2 * (static_cast<size_t>(c) * nb + k);
      bin[0] = re;
      bin[1] = im;
    }
  }
}

// Subtracts from each bin the transform of the segment's mean (and of its
// least-squares slope about the segment's centre): the windowed transform is
// linear, so removing a + b*(n - centre) from the samples removes
// a*constant + b*ramp from the bin.
void CrossEngine::remove_trends(Scratch &s, const Layout &f, int64_t k0, int32_t nb,
                                const TrendTransforms &trend) {
  const double length = static_cast<double>(f.length);
  const double centre = 0.5 * (length - 1.0);
  // sum of (n - centre)^2 over the segment; 0 for a single sample.
  const double ramp_norm = length * (length - 1.0) * (length + 1.0) / 12.0;
  double *sum = s.moments.data(), *moment = sum + nb;
  for (int32_t c = 0; c < nchan_; ++c) {
    const double *channel = x_ + static_cast<size_t>(c) * static_cast<size_t>(nx_);
    segment_moments(channel, k0, nb, f.length, f.shift, s.stride.data(), sum, moment);
    for (int32_t k = 0; k < nb; ++k) {
      double *bin = s.bins.data() + 2 * (static_cast<size_t>(c) * nb + k);
      const double mean = sum[k] / length;
      bin[0] -= mean * trend.constant_re;
      bin[1] -= mean * trend.constant_im;
      if (detrend_ == LPSD_DETREND_LINEAR && ramp_norm > 0.0) {
        const double slope = (moment[k] - centre * sum[k]) / ramp_norm;
        bin[0] -= slope * trend.ramp_re;
        bin[1] -= slope * trend.ramp_im;
      }
    }
  }
}

// Adds each held segment's products, segment by segment in rising order.
// With X = re - i*im (the kernels hold w*cos and w*sin), conj(X_a) X_b is
// (re_a re_b + im_a im_b) + i (im_a re_b - re_a im_b).
void CrossEngine::accumulate(Scratch &s, int32_t nb) {
  const double *bins = s.bins.data();
  double *autos = s.sums.data(), *cross = autos + nchan_;
  for (int32_t k = 0; k < nb; ++k) {
    for (int32_t c = 0; c < nchan_; ++c) {
      const double *bin = bins + 2 * (static_cast<size_t>(c) * nb + k);
      autos[c] += lpsd_sums::squared_bin(bin[0], bin[1]);
    }
    for (int32_t p = 0; p < npairs_; ++p) {
      const double *a = bins + 2 * (static_cast<size_t>(pairs_[2 * p]) * nb + k);
      const double *b = bins + 2 * (static_cast<size_t>(pairs_[2 * p + 1]) * nb + k);
      cross[2 * p] += a[0] * b[0] + a[1] * b[1];
      cross[2 * p + 1] += a[1] * b[0] - a[0] * b[1];
    }
  }
}

// The averages scaled by the single-channel core's own routine: the
// density A/fs/ws2 and the power spectrum A/ws^2 of every average A.
void CrossEngine::store(const Scratch &s, int64_t j, const Layout &f, const taperkit &w) {
  const size_t nf = static_cast<size_t>(nf_);
  const double *autos = s.sums.data(), *cross = autos + nchan_;
  const double K = static_cast<double>(f.segments);
  double enbw = 0.0, power = 0.0, density = 0.0;
  for (int32_t c = 0; c < nchan_; ++c) {
    lpsd_kernels::store_results(&enbw, &power, &density, 0, fs_, 2.0 * autos[c] / K, w.ws, w.ws2);
    out_.psd[c * nf + j] = density;
    if (out_.ps != nullptr) out_.ps[c * nf + j] = power;
  }
  for (int32_t p = 0; p < npairs_ * 2; ++p) {
    lpsd_kernels::store_results(&enbw, &power, &density, 0, fs_, 2.0 * cross[p] / K, w.ws, w.ws2);
    const size_t at = 2 * (static_cast<size_t>(p / 2) * nf + j) + p % 2;
    out_.csd[at] = density;
    if (out_.cps != nullptr) out_.cps[at] = power;
  }
  out_.enbw[j] = enbw;  // every channel gave it (nchan >= 1)
  out_.dof[j] = lpsd_overlap_dof(w.win, f.length, f.shift, f.segments);
  out_.segments[j] = f.segments;
  if (out_.shift != nullptr) out_.shift[j] = f.shift;
}

bool check_arguments(const double *x, int64_t nx, int32_t nchan, const double *m,
                     const double *L, int64_t nf, double fs, const lpsd_cross_options &o,
                     const lpsd_cross_result *r) {
  if (x == nullptr || nx < 1) return refuse(o, "x must hold at least one sample per channel");
  if (nchan < 1 || nchan > LPSD_MAX_CHANNELS)
    return refuse(o, "nchan must lie in 1 ... %d (got %d)", LPSD_MAX_CHANNELS, nchan);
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
  if (!(o.overlap == LPSD_OVERLAP_RECOMMENDED || (o.overlap >= 0.0 && o.overlap < 1.0)))
    return refuse(o, "overlap must lie in [0, 1) (got %g)", o.overlap);
  if (o.detrend != LPSD_DETREND_NONE && o.detrend != LPSD_DETREND_MEAN &&
      o.detrend != LPSD_DETREND_LINEAR)
    return refuse(o, "detrend must be none (0), mean (1) or linear (2) (got %d)", o.detrend);
  if (o.npairs < 0) return refuse(o, "npairs must not be negative (got %d)", o.npairs);
  if (o.npairs > 0 && o.pairs == nullptr) return refuse(o, "pairs must not be null");
  for (int32_t p = 0; p < o.npairs; ++p) {
    const int32_t a = o.pairs[2 * p], b = o.pairs[2 * p + 1];
    if (a < 0 || a >= nchan || b < 0 || b >= nchan)
      return refuse(o, "pair %d (%d, %d) names a channel outside 0 ... %d", p, a, b, nchan - 1);
  }
  if (o.nthreads < 0) return refuse(o, "nthreads must not be negative (got %d)", o.nthreads);
  if (o.chunk < 0) return refuse(o, "chunk must not be negative (got %d)", o.chunk);
  if (r == nullptr || r->psd == nullptr || r->enbw == nullptr || r->dof == nullptr ||
      r->segments == nullptr)
    return refuse(o, "result must give the psd, enbw, dof and segments arrays");
  if (o.npairs > 0 && r->csd == nullptr)
    return refuse(o, "result must give the csd array when pairs are wanted");
  return true;
}

}  // namespace

extern "C" void lpsd_cross_defaults(lpsd_cross_options *options) {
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
}

extern "C" double lpsd_recommended_overlap(const taperkit *window) { return window->rov / 100.0; }

extern "C" int64_t lpsd_segment_shift(int64_t length, double overlap) {
  const double shift = std::floor((1.0 - overlap) * static_cast<double>(length) + 0.5);
  return std::max<int64_t>(1, static_cast<int64_t>(shift));
}

extern "C" int64_t lpsd_overlapped_segments(int64_t nx, int64_t length, int64_t shift) {
  return nx < length ? 0 : (nx - length) / shift + 1;
}

extern "C" int32_t lpsd_cross_estimate(const lpsd_cross_result *result, int64_t nf, int32_t nchan,
                                       const int32_t *pairs, int32_t npairs, double level,
                                       lpsd_cross_estimates *e) {
  if (!(level > 0.0 && level < 1.0)) return LPSD_BAD_ARGUMENT;
  const size_t n = static_cast<size_t>(nf);
  for (size_t c = 0; c < static_cast<size_t>(nchan); ++c)
    lpsd_density_interval(result->psd + c * n, result->dof, nf, level, e->lower + c * n,
                          e->upper + c * n);
  // Pair p's part of an optional per-pair array of width values a frequency.
  auto part = [n](double *a, size_t p, size_t width) {
    return a == nullptr ? a : a + width * p * n;
  };
  for (size_t p = 0; p < static_cast<size_t>(npairs); ++p) {
    const double *Sxy = result->csd + 2 * p * n;
    const double *Sxx = result->psd + static_cast<size_t>(pairs[2 * p]) * n;
    const double *Syy = result->psd + static_cast<size_t>(pairs[2 * p + 1]) * n;
    lpsd_coherence(Sxy, Sxx, Syy, nf, e->coherence + p * n);
    lpsd_transfer(Sxy, Sxx, Syy, result->dof, nf, part(e->H, p, 2), part(e->magnitude, p, 1),
                  part(e->phase, p, 1), part(e->magnitude_sigma, p, 1),
                  part(e->phase_sigma, p, 1));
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
  if (options != nullptr) o = *options;
  if (o.message != nullptr && o.message_size > 0) o.message[0] = '\0';
  if (window == nullptr) {
    refuse(o, "window must not be null");
    return LPSD_BAD_ARGUMENT;
  }
  if (!check_arguments(x, nx, nchan, m, L, nf, fs, o, result)) return LPSD_BAD_ARGUMENT;
  if (nf == 0) return LPSD_OK;
  const double overlap =
      o.overlap == LPSD_OVERLAP_RECOMMENDED ? lpsd_recommended_overlap(window) : o.overlap;
  int32_t chunk = o.chunk == 0 ? LPSD_DEFAULT_CHUNK : o.chunk;
  chunk = std::max(lpsd_sums::kSumBlock, chunk - chunk % lpsd_sums::kSumBlock);
  int32_t nthreads = o.nthreads;
  if (nthreads == 0)
    nthreads = lpsd_layout::threads_for_work(nx * nchan, nf, lpsd_threads_available());
  nthreads = static_cast<int32_t>(std::min<int64_t>(nthreads, nf));
  // No C++ exception leaves the library: the scratch is laid out before any
  // worker starts, and a failure there is a result.
  try {
    CrossEngine engine(x, nx, nchan, m, L, nf, fs, window, win_no, overlap, o.detrend, o.pairs,
                       o.npairs, chunk, *result);
    engine.plan(nthreads);
    engine.run(o.cancel, o.cancel_user);
    return engine.status();
  } catch (const std::bad_alloc &) {
    return LPSD_NO_MEMORY;
  }
}

extern "C" int32_t lpsd_cross_run(const double *x, int64_t nx, int32_t nchan, const double *m,
                                  const double *L, int64_t nf, double fs, int32_t wintype,
                                  double psll, const lpsd_cross_options *options,
                                  lpsd_cross_result *result) {
  taperkit window;
  int32_t win_no = 0;
  const int32_t selected = lpsd_select_window(wintype, psll, &window, &win_no);
  if (selected != LPSD_OK) return selected;
  return lpsd_cross_compute(x, nx, nchan, m, L, nf, fs, &window, win_no, options, result);
}
