// engine_callbacks.h: the C++ interface's callbacks as the engine's C
// callbacks: a cancellation request and a series source, each keeping what
// the caller's function throws so that it is thrown again once the engine
// has returned.
#ifndef DUNVEL_CPPAPI_ENGINE_CALLBACKS_H
#define DUNVEL_CPPAPI_ENGINE_CALLBACKS_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "dunvel/dunvel.hpp"
#include "messages.h"

namespace dunvel {
namespace detail {

// The engine's cancellation and progress callbacks over the caller's
// std::functions (either may be empty). An exception of either stops the
// call and is thrown again afterwards.
struct Cancel {
  const cancel_callback *ask;
  std::exception_ptr thrown;
  const progress_callback *progress = nullptr;
};

inline int ask_to_stop(void *user) {
  Cancel *c = static_cast<Cancel *>(user);
  if (c->thrown) return 1;
  if (c->ask == nullptr || !*c->ask) return 0;
  try {
    return (*c->ask)() ? 1 : 0;
  } catch (...) {
    c->thrown = std::current_exception();
    return 1;
  }
}

inline void tell_progress(void *user, double fraction) {
  Cancel *c = static_cast<Cancel *>(user);
  if (c->thrown || c->progress == nullptr || !*c->progress) return;
  try {
    (*c->progress)(fraction);
  } catch (...) {
    c->thrown = std::current_exception();
  }
}

// A sample that is not finite stops the call as a refusal of the series,
// naming the first such sample (and its channel, of several).
inline void check_finite(const double *x, int64_t first, int64_t count, int32_t channels,
                         int64_t channel_stride, int64_t sample_stride) {
  for (int32_t c = 0; c < channels; ++c)
    for (int64_t i = 0; i < count; ++i) {
      const double v = x[c * channel_stride + i * sample_stride];
      if (std::isfinite(v)) continue;
      const char *what = std::isnan(v) ? "NaN" : "infinite";
      if (channels == 1)
        throw error(format("{prefix}x must hold finite numbers only: sample %lld is %s",
                           static_cast<long long>(first + i), what));
      throw error(format("{prefix}x must hold finite numbers only: sample %lld of channel %d is %s",
                         static_cast<long long>(first + i), c + 1, what));
    }
}

// The caller's reader (a series_source or a channels_source) as the
// engine's source; what it throws stops the call and is thrown again
// afterwards. In memory a sample that is not finite is refused before any
// work; here it stops the call as the same refusal.
template <class Source>
struct Reader {
  const Source *source;
  std::exception_ptr thrown;
};

inline int32_t channels_of(const series_source &) { return 1; }
inline int32_t channels_of(const channels_source &s) { return s.channels; }

template <class Source>
int32_t read_through(void *user, int64_t first, int64_t count, double *out, char *message,
                     size_t size) {
  Reader<Source> *r = static_cast<Reader<Source> *>(user);
  try {
    r->source->read(first, count, out);
    check_finite(out, first, count, channels_of(*r->source), count, 1);
    return 0;
  } catch (...) {
    r->thrown = std::current_exception();
    std::snprintf(message, size, "reading samples %lld ... %lld failed",
                  static_cast<long long>(first), static_cast<long long>(first + count - 1));
    return 1;
  }
}

}  // namespace detail
}  // namespace dunvel

#endif  // DUNVEL_CPPAPI_ENGINE_CALLBACKS_H
