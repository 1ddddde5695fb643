// lpsd_source_run.cpp: the LPSD spectrum of one channel read in blocks from a
// source: the options checked and the accumulators of lpsd_blocks.h run over
// the source in one pass, consecutive segments, nothing removed, so that the
// results are the in-memory core's.
#include "lpsd_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lpsd_blocks.h"
#include "lpsd_layout.h"
#include "lpsd_message.h"
#include "taperkit.h"
#include "lpsd_sums.h"

namespace {

using lpsd_message::say;

constexpr int64_t kSumBlock = lpsd_sums::kSumBlock;

// The one channel of a source as a source of channels.
int32_t read_one(void *user, int64_t first, int64_t count, double *out, char *message,
                 size_t size) {
  const lpsd_source *s = static_cast<const lpsd_source *>(user);
  return s->read(s->user, first, count, out, message, size);
}

struct Settings {
  int64_t block_size = LPSD_DEFAULT_BLOCK;
  int32_t nthreads = 0;
  lpsd_cancel_fn cancel = nullptr;
  void *cancel_user = nullptr;
};

// The options with their defaults filled in; false for a value refused.
bool settle(const lpsd_source_options *options, Settings *s, char *message, size_t size) {
  if (options != nullptr) {
    if (options->block_size < 0 || options->kernel_room < 0 || options->nthreads < 0 ||
        (options->kernel_room > 0 && options->kernel_room < kSumBlock)) {
      say(message, size,
          "### lpsd_source_run: block_size, kernel_room and nthreads must be >= 0, and a "
          "kernel_room other than 0 at least %lld",
          static_cast<long long>(kSumBlock));
      return false;
    }
    if (options->block_size > 0) s->block_size = options->block_size;
    s->nthreads = options->nthreads;
    s->cancel = options->cancel;
    s->cancel_user = options->cancel_user;
  }
  // Buffers of this many samples must be addressable.
  const int64_t largest = static_cast<int64_t>(SIZE_MAX / 64);
  if (s->block_size > largest) s->block_size = largest;
  return true;
}

// Checks the lengths of a plan against a series of nx samples.
bool plan_in_range(const double *m, const double *L, int64_t nf, int64_t nx, char *message,
                   size_t size) {
  if (nf < 0 || (nf > 0 && (m == nullptr || L == nullptr))) {
    say(message, size, "### lpsd_source_run: the plan needs nf >= 0 and its m and L");
    return false;
  }
  for (int64_t j = 0; j < nf; ++j) {
    if (!lpsd_layout::length_in_range(L[j], nx)) {
      say(message, size,
          "### lpsd_source_run: L(%lld) = %g rounds to a segment length outside 1 ... %lld",
          static_cast<long long>(j + 1), L[j],
          static_cast<long long>(std::min(nx, lpsd_layout::kMaxSegment)));
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int32_t lpsd_source_run(double *enbw, double *P, double *Pxx,
                                   const lpsd_source *source, const double *m, const double *L,
                                   int64_t nf, double fs, int32_t wintype, double psll,
                                   const lpsd_source_options *options, char *message,
                                   size_t message_size) {
  if (message != nullptr && message_size > 0) message[0] = '\0';
  if (source == nullptr || source->read == nullptr || source->length < 1) {
    say(message, message_size, "### lpsd_source_run: no source, or a source without samples");
    return LPSD_BAD_ARGUMENT;
  }
  if (nf > 0 && (enbw == nullptr || P == nullptr || Pxx == nullptr)) {
    say(message, message_size, "### lpsd_source_run: no result arrays");
    return LPSD_BAD_ARGUMENT;
  }
  Settings settings;
  if (!settle(options, &settings, message, message_size) ||
      !plan_in_range(m, L, nf, source->length, message, message_size))
    return LPSD_BAD_ARGUMENT;
  taperkit window;
  int32_t win_no = 0;
  if (lpsd_message::select_window(wintype, psll, &window, &win_no, "lpsd_source_run", message,
                                  message_size) != LPSD_OK)
    return LPSD_WINDOW_REFUSED;
  if (nf == 0) return LPSD_OK;
  std::vector<double> psd, ps, dof;
  std::vector<int64_t> segments;
  try {
    psd.resize(static_cast<size_t>(nf));
    ps.resize(static_cast<size_t>(nf));
    dof.resize(static_cast<size_t>(nf));
    segments.resize(static_cast<size_t>(nf));
  } catch (const std::bad_alloc &) {
    say(message, message_size, "### lpsd_source_run: not enough memory for the results");
    return LPSD_NO_MEMORY;
  }
  lpsd_cross_options o;
  lpsd_cross_defaults(&o);
  o.overlap = 0.0;
  o.nthreads = settings.nthreads;
  o.cancel = settings.cancel;
  o.cancel_user = settings.cancel_user;
  o.message = message;
  o.message_size = message_size;
  const lpsd_channels_source channels{source->length, 1, read_one,
                                      const_cast<lpsd_source *>(source)};
  // enbw goes to the caller's array only with the others, on success.
  std::vector<double> noise_bandwidth(static_cast<size_t>(nf));
  const lpsd_cross_result out{psd.data(), ps.data(), nullptr, nullptr, noise_bandwidth.data(),
                              dof.data(), segments.data(), nullptr};
  const int32_t status = lpsd_blocks_run(&channels, m, L, nf, fs, wintype, psll, &o,
                                         settings.block_size, &out);
  if (status != LPSD_OK) {
    // The driver's own words for a read that said nothing, as this routine's.
    const char *driver = "### lpsd_blocks_run: ";
    if (message != nullptr && std::strncmp(message, driver, std::strlen(driver)) == 0) {
      const std::string rest = message + std::strlen(driver);
      say(message, message_size, "### lpsd_source_run: %s", rest.c_str());
    }
    return status;
  }
  std::copy(noise_bandwidth.begin(), noise_bandwidth.end(), enbw);
  std::copy(ps.begin(), ps.end(), P);
  std::copy(psd.begin(), psd.end(), Pxx);
  return LPSD_OK;
}
