// lpsd_blocks_run.cpp: the spectra of a source of C channels in one pass of
// an accumulator over it, after the passes that measure a whole-series
// trend as lpsd_detrend_prepare measures it (the same sequential sums, so
// the same bits as in memory). The calling thread reads the next block
// while the accumulator's workers sum the last; it alone calls the reader,
// the cancellation callback and the progress callback.
#include "lpsd_blocks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "lpsd_engine.h"
#include "lpsd_message.h"

namespace {

using lpsd_message::say;
using Clock = std::chrono::steady_clock;

// Progress at most this often, and at least every half second while the
// workers run (the cancellation poll asks every 20 ms).
constexpr double kProgressEvery = 0.1;
// What the passes that measure the trend weigh beside the spectra's pass,
// and what the sums of the last blocks and the results weigh after it.
constexpr double kTrendPassWeight = 0.05;
constexpr double kLastSums = 0.05;

// The caller's cancellation and progress callbacks behind one cancellation
// callback, which the workers' wait asks every 20 ms.
struct Watch {
  lpsd_cancel_fn cancel = nullptr;
  void *cancel_user = nullptr;
  lpsd_progress_fn progress = nullptr;
  void *progress_user = nullptr;
  double fraction = 0.0;
  Clock::time_point last = Clock::now();

  void tell(double f, bool now = false) {
    fraction = std::max(fraction, std::min(1.0, f));
    if (progress == nullptr) return;
    const Clock::time_point t = Clock::now();
    if (!now && std::chrono::duration<double>(t - last).count() < kProgressEvery) return;
    last = t;
    progress(progress_user, fraction);
  }
  bool stop() { return cancel != nullptr && cancel(cancel_user) != 0; }
};

int ask(void *user) {
  Watch *w = static_cast<Watch *>(user);
  w->tell(w->fraction);
  return w->stop() ? 1 : 0;
}

int32_t read_block(const lpsd_channels_source &src, int64_t first, int64_t count, double *out,
                   char *message, size_t size) {
  if (message != nullptr && size > 0) message[0] = '\0';
  if (src.read(src.user, first, count, out, message, size) != 0) {
    if (message != nullptr && size > 0 && message[0] == '\0')
      say(message, size, "### lpsd_blocks_run: reading samples %lld ... %lld failed",
          static_cast<long long>(first), static_cast<long long>(first + count - 1));
    return LPSD_SOURCE_FAILED;
  }
  return LPSD_OK;
}

// Refuses a block holding a sample that is not finite, naming it.
int32_t check_finite(const double *x, int64_t first, int64_t count, int32_t nchan, char *message,
                     size_t size) {
  for (int32_t c = 0; c < nchan; ++c) {
    const double *v = x + static_cast<size_t>(c) * static_cast<size_t>(count);
    for (int64_t i = 0; i < count; ++i)
      if (!std::isfinite(v[i])) {
        say(message, size, "### lpsd_blocks_run: sample %lld of channel %d is %s, not a finite number",
            static_cast<long long>(first + i), c + 1, std::isnan(v[i]) ? "NaN" : "infinite");
        return LPSD_SOURCE_FAILED;
      }
  }
  return LPSD_OK;
}

// Each channel's whole-series trend: the mean from one sequential sum, the
// line from sequential sums over the centred time.
int32_t measure_trends(const lpsd_channels_source &src, int32_t mode, int64_t block,
                       std::vector<double> *buffer, Watch *watch, int passes,
                       std::vector<lpsd_trend> *trends, char *message, size_t size) {
  const int64_t n = src.length;
  const int32_t nchan = src.nchan;
  trends->assign(static_cast<size_t>(nchan), lpsd_trend{mode, 0.0, static_cast<double>(n - 1) / 2, 0.0});
  std::vector<double> sum(static_cast<size_t>(nchan), 0.0), tx(static_cast<size_t>(nchan), 0.0);
  double tt = 0.0;
  for (int pass = 1; pass <= (mode == LPSD_DETREND_LINEAR ? 2 : 1); ++pass) {
    for (int64_t first = 0; first < n; first += block) {
      const int64_t count = std::min(block, n - first);
      double *x = buffer->data();
      int32_t status = read_block(src, first, count, x, message, size);
      if (status == LPSD_OK && pass == 1) status = check_finite(x, first, count, nchan, message, size);
      if (status != LPSD_OK) return status;
      for (int32_t c = 0; c < nchan; ++c) {
        const double *v = x + static_cast<size_t>(c) * static_cast<size_t>(count);
        if (pass == 1) {
          double s = sum[static_cast<size_t>(c)];
          for (int64_t i = 0; i < count; ++i) s += v[i];
          sum[static_cast<size_t>(c)] = s;
        } else {
          const double centre = (*trends)[static_cast<size_t>(c)].centre;
          const double mean = (*trends)[static_cast<size_t>(c)].mean;
          double s = tx[static_cast<size_t>(c)];
          for (int64_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(first + i) - centre;
            s += t * (v[i] - mean);
          }
          tx[static_cast<size_t>(c)] = s;
        }
      }
      if (pass == 2) {
        const double centre = (*trends)[0].centre;
        for (int64_t i = 0; i < count; ++i) {
          const double t = static_cast<double>(first + i) - centre;
          tt += t * t;
        }
      }
      watch->tell(kTrendPassWeight * (pass - 1 + static_cast<double>(first + count) / n) / passes);
      if (watch->stop()) {
        say(message, size, "### lpsd_blocks_run: interrupted");
        return LPSD_INTERRUPTED;
      }
    }
    if (pass == 1)
      for (int32_t c = 0; c < nchan; ++c)
        (*trends)[static_cast<size_t>(c)].mean = sum[static_cast<size_t>(c)] / static_cast<double>(n);
  }
  // A single sample has no line: it is left as its mean removed.
  if (mode == LPSD_DETREND_LINEAR && n > 1)
    for (int32_t c = 0; c < nchan; ++c)
      (*trends)[static_cast<size_t>(c)].slope = tx[static_cast<size_t>(c)] / tt;
  return LPSD_OK;
}

}  // namespace

extern "C" int32_t lpsd_blocks_run(const lpsd_channels_source *source, const double *m,
                                   const double *L, int64_t nf, double fs, int32_t wintype,
                                   double psll, const lpsd_cross_options *options,
                                   int64_t block_size, const lpsd_cross_result *result) {
  lpsd_cross_options o;
  lpsd_cross_defaults(&o);
  if (options != nullptr) o = *options;
  if (o.message != nullptr && o.message_size > 0) o.message[0] = '\0';
  if (source == nullptr || source->read == nullptr || source->length < 1 ||
      source->nchan < 1 || source->nchan > LPSD_MAX_CHANNELS || block_size < 0) {
    lpsd_engine::refuse(o, "the source must have a reader, at least one sample and 1 ... %d "
                           "channels, and block_size must be >= 0", LPSD_MAX_CHANNELS);
    return LPSD_BAD_ARGUMENT;
  }
  double value = 0.0;
  if (!lpsd_engine::check_arguments(&value, source->length, source->nchan, m, L, nf, fs, o, result))
    return LPSD_BAD_ARGUMENT;
  const int64_t n = source->length;
  const int32_t nchan = source->nchan;
  int64_t block = block_size > 0 ? block_size : std::max<int64_t>(1 << 16, (int64_t{1} << 20) / nchan);
  block = std::min(block, n);
  Watch watch;
  watch.cancel = o.cancel;
  watch.cancel_user = o.cancel_user;
  watch.progress = o.progress;
  watch.progress_user = o.progress_user;
  const int trend_passes = o.series_detrend == LPSD_DETREND_NONE ? 0
                           : o.series_detrend == LPSD_DETREND_MEAN ? 1 : 2;
  const double base = trend_passes > 0 ? kTrendPassWeight : 0.0;
  lpsd_blocks *acc = nullptr;
  try {
    std::vector<double> buffer(static_cast<size_t>(block) * static_cast<size_t>(nchan));
    std::vector<lpsd_trend> trends;
    if (trend_passes > 0) {
      const int32_t status = measure_trends(*source, o.series_detrend, block, &buffer, &watch,
                                            trend_passes, &trends, o.message, o.message_size);
      if (status != LPSD_OK) return status;
    }
    lpsd_cross_options inner = o;
    inner.series_detrend = LPSD_DETREND_NONE;
    inner.progress = nullptr;
    if (o.progress != nullptr || o.cancel != nullptr) {
      inner.cancel = ask;
      inner.cancel_user = &watch;
    }
    int32_t status = lpsd_blocks_open(&acc, n, 0, n, nchan, m, L, nf, fs, wintype, psll, &inner,
                                      trends.empty() ? nullptr : trends.data());
    for (int64_t first = 0; status == LPSD_OK && first < n; first += block) {
      const int64_t count = std::min(block, n - first);
      status = read_block(*source, first, count, buffer.data(), o.message, o.message_size);
      if (status == LPSD_OK && trend_passes == 0)
        status = check_finite(buffer.data(), first, count, nchan, o.message, o.message_size);
      if (status == LPSD_OK) status = lpsd_blocks_push(acc, buffer.data(), count, count, 1);
      watch.tell(base + (1.0 - base - kLastSums) * static_cast<double>(first + count) / n);
      if (status == LPSD_OK && watch.stop()) status = LPSD_INTERRUPTED;
    }
    if (status == LPSD_OK) status = lpsd_blocks_result(acc, result);
    if (status != LPSD_OK && acc != nullptr && lpsd_blocks_message(acc)[0] != '\0' &&
        (o.message == nullptr || o.message[0] == '\0'))
      say(o.message, o.message_size, "%s", lpsd_blocks_message(acc));
    if (status == LPSD_INTERRUPTED) say(o.message, o.message_size, "### lpsd_blocks_run: interrupted");
    lpsd_blocks_close(acc);
    if (status == LPSD_OK) watch.tell(1.0, true);
    return status;
  } catch (const std::bad_alloc &) {
    lpsd_blocks_close(acc);
    lpsd_engine::refuse(o, "not enough memory for a block of %lld samples of %d channels",
                        static_cast<long long>(block), nchan);
    return LPSD_NO_MEMORY;
  }
}
