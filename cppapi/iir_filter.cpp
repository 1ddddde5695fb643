// iir_filter.cpp: dunvel::iir_filter, a filter record of the IIR engine and
// its histories kept between blocks, so that a stream filtered block by
// block gives what one call over the whole stream gives. The coefficients
// are checked as dunvel_iirfilter checks its structure, and refused in the
// C++ interface's own words.
#include <algorithm>
#include <cstring>
#include <new>

#include "dunvel/dunvel.hpp"
#include "filter.h"
#include "messages.h"

namespace dunvel {
namespace {

// mIIRfilter counts samples in 32 bits; a longer block goes in runs, which
// continue each other as blocks do.
const int64_t kLongestRun = 1 << 30;

}  // namespace

iir_filter::iir_filter(const std::vector<double> &a, const std::vector<double> &b, double gain)
    : a_(a), b_(b), gain_(gain), histin_(IIRFILTER_MAX_TAPS, 0.0),
      histout_(IIRFILTER_MAX_TAPS, 0.0) {
  if (a.empty()) throw error("dunvel::iir_filter: a (the numerator) must hold a coefficient");
  if (a.size() > b.size())
    throw error(detail::format(
        "dunvel::iir_filter: a (the numerator) must not hold more coefficients than b (the "
        "denominator): %zu against %zu",
        a.size(), b.size()));
  if (b.size() > IIRFILTER_MAX_TAPS)
    throw error(detail::format(
        "dunvel::iir_filter: b (the denominator) must hold at most %d coefficients, not %zu",
        IIRFILTER_MAX_TAPS, b.size()));
  b_[0] = 1.0;
}

int32_t iir_filter::ntaps() const { return static_cast<int32_t>(b_.size()); }

namespace {

// The engine's record for the coefficients and the histories.
iirfilter_t record_of(const std::vector<double> &a, const std::vector<double> &b, double gain,
                      const std::vector<double> &histin, const std::vector<double> &histout) {
  iirfilter_t r;
  std::memset(&r, 0, sizeof r);
  r.ntaps = static_cast<int32_t>(b.size());
  std::copy(a.begin(), a.end(), r.a);
  std::copy(b.begin(), b.end(), r.b);
  r.gain = gain;
  std::copy(histin.begin(), histin.end(), r.histin);
  std::copy(histout.begin(), histout.end(), r.histout);
  return r;
}

}  // namespace

void iir_filter::process(const double *in, double *out, int64_t n) {
  if (n < 0)
    throw error(detail::format("dunvel::iir_filter::process: n must be 0 or more, not %lld",
                               static_cast<long long>(n)));
  if (n == 0) return;
  if (in == nullptr || out == nullptr)
    throw error("dunvel::iir_filter::process: in and out must point to n samples each");
  iirfilter_t r = record_of(a_, b_, gain_, histin_, histout_);
  for (int64_t first = 0; first < n; first += kLongestRun) {
    const int32_t count = static_cast<int32_t>(std::min(kLongestRun, n - first));
    mIIRfilter(&r, in + first, out + first, count);
  }
  std::copy(r.histin, r.histin + IIRFILTER_MAX_TAPS, histin_.begin());
  std::copy(r.histout, r.histout + IIRFILTER_MAX_TAPS, histout_.begin());
}

std::vector<double> iir_filter::process(const std::vector<double> &block) {
  std::vector<double> out(block.size());
  process(block.data(), out.data(), static_cast<int64_t>(block.size()));
  return out;
}

// mIIRfiltfilt's two passes, with its bits, on storage of our own: the
// engine would say on the console that it could not allocate its scratch.
std::vector<double> iir_filter::filtfilt(const std::vector<double> &block) {
  if (block.size() > 2147483647u)
    throw error("dunvel::iir_filter::filtfilt: a block holds at most 2147483647 samples");
  std::vector<double> out, scratch;
  try {
    out.resize(block.size());
    scratch.resize(block.size());
  } catch (const std::bad_alloc &) {
    throw error("dunvel::iir_filter::filtfilt: out of memory for the scratch vectors");
  }
  iirfilter_t r = record_of(a_, b_, gain_, histin_, histout_);
  // The reversed forward pass goes into out, which the last step overwrites.
  mIIRfiltfiltWith(&r, block.data(), out.data(), static_cast<int32_t>(block.size()),
                   scratch.data(), out.data());
  std::copy(r.histin, r.histin + IIRFILTER_MAX_TAPS, histin_.begin());
  std::copy(r.histout, r.histout + IIRFILTER_MAX_TAPS, histout_.begin());
  return out;
}

void iir_filter::reset() {
  std::fill(histin_.begin(), histin_.end(), 0.0);
  std::fill(histout_.begin(), histout_.end(), 0.0);
}

std::vector<double> iir_filter::histin() const {
  return std::vector<double>(histin_.begin(), histin_.begin() + (ntaps() - 1));
}

std::vector<double> iir_filter::histout() const {
  return std::vector<double>(histout_.begin(), histout_.begin() + (ntaps() - 1));
}

}  // namespace dunvel
