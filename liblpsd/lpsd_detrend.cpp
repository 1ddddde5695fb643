// lpsd_detrend.cpp: detrending a series read in blocks, as the in-memory
// spectrum detrends a series in memory: the mean from one sequential sum,
// the line from sequential sums over the centred time, both in the order
// the in-memory sums run, so that the detrended samples are the same bits.
// Every sample is checked to be finite on its way through.
#include "lpsd_source.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "lpsd_message.h"

namespace {

using lpsd_message::say;

// The first sample of out[0 ... count-1] (samples first ...) that is not
// finite, or -1.
int64_t first_not_finite(const double *out, int64_t count, int64_t first) {
  for (int64_t i = 0; i < count; ++i)
    if (!std::isfinite(out[i])) return first + i;
  return -1;
}

int32_t refuse_not_finite(int64_t at, double value, char *message, size_t size) {
  say(message, size, "### lpsd_detrend: sample %lld is %s, not a finite number",
      static_cast<long long>(at), std::isnan(value) ? "NaN" : "infinite");
  return LPSD_SOURCE_FAILED;
}

int32_t read_detrended(void *user, int64_t first, int64_t count, double *out, char *message,
                       size_t size) {
  const lpsd_detrend *d = static_cast<const lpsd_detrend *>(user);
  if (d->inner.read(d->inner.user, first, count, out, message, size) != 0) return LPSD_SOURCE_FAILED;
  const int64_t bad = first_not_finite(out, count, first);
  if (bad >= 0) return refuse_not_finite(bad, out[bad - first], message, size);
  if (d->mode == LPSD_DETREND_NONE) return 0;
  for (int64_t i = 0; i < count; ++i) out[i] = out[i] - d->mean;
  if (d->mode == LPSD_DETREND_LINEAR)
    for (int64_t i = 0; i < count; ++i)
      out[i] = out[i] - (static_cast<double>(first + i) - d->centre) * d->slope;
  return 0;
}

}  // namespace

extern "C" int32_t lpsd_detrend_prepare(lpsd_detrend *d, const lpsd_source *inner, int32_t mode,
                                        int64_t block_size, lpsd_cancel_fn cancel,
                                        void *cancel_user, char *message, size_t message_size) {
  if (message != nullptr && message_size > 0) message[0] = '\0';
  if (d == nullptr || inner == nullptr || inner->read == nullptr || inner->length < 1 ||
      mode < LPSD_DETREND_NONE || mode > LPSD_DETREND_LINEAR || block_size < 0) {
    say(message, message_size,
        "### lpsd_detrend_prepare: needs a source of samples, a mode of 0, 1 or 2 and a "
        "block_size >= 0");
    return LPSD_BAD_ARGUMENT;
  }
  const int64_t n = inner->length;
  d->inner = *inner;
  d->mode = mode;
  d->mean = 0.0;
  d->centre = static_cast<double>(n - 1) / 2;
  d->slope = 0.0;
  if (mode == LPSD_DETREND_NONE) return LPSD_OK;
  const int64_t block = std::min(block_size > 0 ? block_size : LPSD_DEFAULT_BLOCK, n);
  std::vector<double> samples;
  try {
    samples.resize(static_cast<size_t>(block));
  } catch (const std::bad_alloc &) {
    say(message, message_size, "### lpsd_detrend_prepare: not enough memory for a block");
    return LPSD_NO_MEMORY;
  }
  // Pass 1: the mean. Pass 2 (linear): the line through the samples less
  // their mean; the time sum needs no samples.
  double sum = 0.0, tx = 0.0, tt = 0.0;
  for (int pass = 1; pass <= (mode == LPSD_DETREND_LINEAR ? 2 : 1); ++pass) {
    for (int64_t first = 0; first < n; first += block) {
      const int64_t count = std::min(block, n - first);
      double *x = samples.data();
      if (inner->read(inner->user, first, count, x, message, message_size) != 0)
        return LPSD_SOURCE_FAILED;
      if (pass == 1) {
        const int64_t bad = first_not_finite(x, count, first);
        if (bad >= 0) return refuse_not_finite(bad, x[bad - first], message, message_size);
        for (int64_t i = 0; i < count; ++i) sum += x[i];
      } else {
        for (int64_t i = 0; i < count; ++i) {
          const double t = static_cast<double>(first + i) - d->centre;
          tx += t * (x[i] - d->mean);
          tt += t * t;
        }
      }
      if (cancel != nullptr && cancel(cancel_user) != 0) {
        say(message, message_size, "### lpsd_detrend_prepare: interrupted");
        return LPSD_INTERRUPTED;
      }
    }
    if (pass == 1) d->mean = sum / static_cast<double>(n);
  }
  // A single sample has no line: it is left as its mean removed.
  if (mode == LPSD_DETREND_LINEAR && n > 1) d->slope = tx / tt;
  return LPSD_OK;
}

extern "C" lpsd_source lpsd_detrend_source(lpsd_detrend *d) {
  lpsd_source source;
  source.length = d != nullptr ? d->inner.length : 0;
  source.read = read_detrended;
  source.user = d;
  return source;
}
