// lpsd_layout.h: the length arithmetic of the LPSD core in 64 bits: rounded
// segment lengths, segment counts and offsets, blocks and pieces, the room
// the block values of a long frequency take, and how many threads a call is
// worth. Kept apart from the threads so that lengths near and above 2^31 can
// be checked without a series of that size.
#ifndef DUNVEL_LPSD_LAYOUT_H
#define DUNVEL_LPSD_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cmath>

namespace lpsd_layout {

// The longest segment a window can be sampled at (taperkit's nfft is 32-bit).
constexpr int64_t kMaxSegment = 2147483647;
// Frequencies of one call at most: the core's work lists count them in 32 bits.
constexpr int64_t kMaxFrequencies = 2147483647;
// The segment sums take a 32-bit segment count; a frequency with more
// segments is summed in runs of this many, their sums added in run order.
constexpr int64_t kMaxSegmentsPerRun = int64_t(1) << 30;
// Below about this many multiply-adds a call is not worth a second thread.
constexpr double kWorkPerThread = 262144.0;

// The segment length used for a plan length L: halves go upward.
inline int64_t rounded_length(double L) { return static_cast<int64_t>(std::floor(L + 0.5)); }

// Blocks of size b that cover n samples, without overflow.
inline int64_t ceil_div(int64_t n, int64_t b) { return n / b + (n % b != 0); }

// Whether L rounds to a segment length in 1 ... min(nx, kMaxSegment); false
// for NaN and infinities.
inline bool length_in_range(double L, int64_t nx) {
  const double rounded = std::floor(L + 0.5);
  const double longest = static_cast<double>(std::min(nx, kMaxSegment));
  return rounded >= 1.0 && rounded <= longest;
}

// Whole segments of length samples in nx samples; the rest takes no part.
inline int64_t segment_count(int64_t nx, int64_t length) { return nx / length; }

// Index of the first sample of segment k.
inline int64_t segment_offset(int64_t k, int64_t length) { return k * length; }

// Doubles that the (re, im) block values of every segment of a long
// frequency take: two per block of block_size samples, for each segment.
inline int64_t long_parts_size(int64_t nx, int64_t length, int64_t block_size) {
  return 2 * (length / block_size + (length % block_size != 0)) * segment_count(nx, length);
}

// Segments of run r of a frequency with n_segments segments, in runs of at
// most kMaxSegmentsPerRun.
inline int32_t run_segments(int64_t n_segments, int64_t run) {
  return static_cast<int32_t>(std::min(kMaxSegmentsPerRun, n_segments - run * kMaxSegmentsPerRun));
}

// Threads a call of nx samples and nf frequencies is worth, of available:
// small calls stay on one thread; at least 1.
inline int32_t threads_for_work(int64_t nx, int64_t nf, int32_t available) {
  const double work = static_cast<double>(std::max<int64_t>(nx, 1)) *
                      static_cast<double>(std::max<int64_t>(nf, 0));
  const double by_work = std::min(1.0 + work / kWorkPerThread, 4096.0);
  return std::max(1, std::min(available, static_cast<int32_t>(by_work)));
}

}  // namespace lpsd_layout

#endif  // DUNVEL_LPSD_LAYOUT_H
