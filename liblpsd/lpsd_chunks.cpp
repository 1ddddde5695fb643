// lpsd_chunks.cpp: what one chunk of a series gives an LPSD spectrum, for
// spreading the work over processes: per frequency, the summed squared bins
// of the segments wholly inside the chunk and the partial transforms of the
// (at most two) segments it meets in part; the window sums of a plan; and
// the three results from the summed squared bins. Segments wholly inside a
// chunk are summed exactly as the in-memory core sums them.
#include "lpsd_source.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "lpsd_kernels.h"
#include "lpsd_layout.h"
#include "lpsd_message.h"
#include "lpsd_sums.h"
#include "lpsd_workers.h"
#include "taperkit.h"

namespace {

using lpsd_message::say;

constexpr int64_t kSumBlock = lpsd_sums::kSumBlock;
// Kernel samples made at once for a frequency longer than this; a multiple
// of the sum block, so that whole segments keep the core's sum blocks.
constexpr int64_t kPiece = 32 * kSumBlock;
// Windows sampled whole for their sums at most this long (4 MB a thread).
constexpr int64_t kWholeWindow = int64_t(1) << 19;
// Segments per call of the segment sums, whose count is 32-bit.
constexpr int64_t kSegmentsPerCall = int64_t(1) << 30;

// A length of 1000.5 gives floor(1001.0) = 1001. Segments are cut with this whole number, while
// the kernel's phase step still divides by the unrounded L.
int64_t rounded_length(double L) { return static_cast<int64_t>(std::floor(L + 0.5)); }

// The part of a chunk that meets frequency j.
struct Reach {
  // The default ranges have last below first, so a chunk that meets no segment yields loops that
  // run zero times.
  int64_t length = 0, n_segments = 0;
  int64_t start = 0, end = 0;  // the chunk's samples that take part
  int64_t k_first = 0, k_last = -1;  // segments met
  int64_t whole_first = 0, whole_last = -1;  // segments wholly inside
};

// The series is cut into n_segments back-to-back segments, and samples after the last full one
// take no part. With length 4, nx 10 and a chunk of 8 samples from 2, there are 2 segments, end is
// min(10, 8) = 8, segments 0 and 1 are met, and only segment 1 is whole. The length must be at
// least 1, since it divides.
Reach reach_of(int64_t length, int64_t nx, int64_t first, int64_t count) {
  Reach r;
  r.length = length;
  r.n_segments = nx / length;
  r.start = first;
  r.end = std::min(first + count, r.n_segments * length);
  if (r.start >= r.end) return r;
  r.k_first = r.start / length;
  r.k_last = (r.end - 1) / length;
  // The range of whole segments is the range met, less a first segment that began before the chunk
  // and a last one that runs past its end. A chunk lying strictly inside one segment loses it from
  // both sides, which leaves whole_first above whole_last, an empty range.
  r.whole_first = r.k_first + (r.k_first * length == r.start ? 0 : 1);
  r.whole_last = r.k_last - ((r.k_last + 1) * length <= r.end ? 0 : 1);
  return r;
}

// The (re, im) transform of samples x[0 ... n-1] against the kernels, their
// block values added in rising order.
void partial_bin(const double *x, const double *kernel_cos, const double *kernel_sin, int64_t n,
                 double *parts, double *re, double *im) {
  // The values are added to *re and *im, not stored, so a long segment can collect its bin over
  // several kernel pieces; the caller must zero them first. A span is at most kPiece samples, so
  // parts needs room for kPiece / kSumBlock pairs.
  for (int64_t done = 0; done < n;) {
    const int64_t span = std::min<int64_t>(n - done, kPiece);
    lpsd_sums::best().block_parts(x + done, 0, 1, kernel_cos + done, kernel_sin + done,
                                  static_cast<int32_t>(span), parts, 0);
    for (int64_t b = 0; b * kSumBlock < span; ++b) *re += parts[2 * b], *im += parts[2 * b + 1];
    done += span;
  }
}

// One thread's working buffers. The kernels and parts keep the size lpsd_chunk_bins gives them,
// while bins and angles are resized for each frequency.
struct Scratch {
  std::vector<double> kernel_cos, kernel_sin, parts, bins, angles;
};

class Chunk {
 public:
  // x points at series sample first, not at sample 0, so every index into it has first_
  // subtracted. For each frequency whole takes one value, edge_segment two and edge_bins four.
  // Different frequencies write different elements, which lets threads share one Chunk.
  Chunk(const double *x, int64_t first, int64_t count, int64_t nx, const double *m,
        const double *L, const taperkit &window, int32_t win_no, double *whole,
        int64_t *edge_segment, double *edge_bins)
      : x_(x), first_(first), count_(count), nx_(nx), m_(m), L_(L), window_(window),
        win_no_(win_no), whole_(whole), edge_segment_(edge_segment), edge_bins_(edge_bins) {}

  // Frequency j on a thread's scratch; false when the window failed.
  bool frequency(int64_t j, Scratch *s) const {
    const Reach r = reach_of(rounded_length(L_[j]), nx_, first_, count_);
    const double phase_step = lpsd_kernels::kTwoPi * m_[j] / L_[j];
    s->angles.resize(lpsd_kernels::table_size(r.length));
    const lpsd_kernels::Tables angles =
        lpsd_kernels::make_tables(phase_step, r.length, s->angles.data());
    double sum = 0.0;
    // The segments met, (re, im) each: every block of a piece of kernel goes
    // to the segments that meet it, in rising block order.
    const int64_t n_met = r.k_last - r.k_first + 1;
    // A kernel that fits in one piece is complete at once, so whole segments can be squared and
    // summed directly and only the first and last segments need a bin. A longer kernel comes piece
    // by piece, so every segment met needs its own bin until the last piece is in.
    const bool short_kernel = r.length <= kPiece;
    s->bins.assign(static_cast<size_t>(2 * (short_kernel ? std::min<int64_t>(n_met, 2) : n_met)),
                   0.0);
    for (int64_t p = 0; p < r.length && n_met > 0; p += kPiece) {
      const int64_t n = std::min(kPiece, r.length - p);
      // Only the kernel samples some segment meets.
      int64_t lo = n, hi = 0;
      // Only the first and last segments can be met in part, so they alone decide the span. With
      // length 100, a chunk covering samples 130 ... 179 and the kernel in one piece, segment 1
      // gives from = 30 and to = 80, and 50 kernel samples are made instead of 100. With two such
      // segments, lo ... hi covers both and the gap between them.
      for (const int64_t k : {r.k_first, r.k_last}) {
        const int64_t from = std::max(r.start - k * r.length, p) - p;
        const int64_t to = std::min(r.end - k * r.length, p + n) - p;
        if (from < to) lo = std::min(lo, from), hi = std::max(hi, to);
      }
      // A whole segment needs the complete piece. The segment sums below rely on this, as they
      // read the kernel from the segment's first sample.
      if (r.whole_first <= r.whole_last) lo = 0, hi = n;
      if (lo >= hi) continue;
      const int64_t got = hi - lo;
      double *kernel_cos = s->kernel_cos.data(), *kernel_sin = s->kernel_sin.data();
      // Only a short kernel can get here, because got never exceeds kPiece. The window samples go
      // into kernel_cos first.
      if (got == r.length)
        lpsd_kernels::whole_window(window_, win_no_, r.length, kernel_cos);
      else if (!lpsd_kernels::window_piece(window_, win_no_, r.length, p + lo, got, kernel_cos))
        return false;
      // The window in kernel_cos is replaced by the cosine kernel here. The position passed is
      // counted from the segment's start, so partial transforms of one segment made from different
      // chunks share the same phase and can simply be added.
      lpsd_kernels::fill(angles, kernel_cos, p + lo, static_cast<int32_t>(got), kernel_cos,
                         kernel_sin);
      if (short_kernel && r.whole_first <= r.whole_last) {
        // Whole segments as the core sums them: one call of the segment sums.
        for (int64_t k = r.whole_first; k <= r.whole_last; k += kSegmentsPerCall) {
          const int64_t run = std::min(kSegmentsPerCall, r.whole_last - k + 1);
          sum += lpsd_sums::best().segment_sums(x_ + (k * r.length - first_),
                                                static_cast<int32_t>(run),
                                                static_cast<int32_t>(r.length), kernel_cos,
                                                kernel_sin);
        }
      }
      for (int64_t k = r.k_first; k <= r.k_last; ++k) {
        const bool whole = k >= r.whole_first && k <= r.whole_last;
        if (short_kernel && whole) continue;
        if (short_kernel && k != r.k_first && k != r.k_last) continue;
        // Both bounds are offsets within segment k, limited to the chunk's samples and to the
        // kernel samples just made. Subtracting p + lo turns them into kernel indices.
        const int64_t from = std::max(r.start - k * r.length, p + lo);
        const int64_t to = std::min(r.end - k * r.length, p + hi);
        if (from >= to) continue;
        const size_t slot = short_kernel ? (k == r.k_first ? 0 : 1)
                                         : static_cast<size_t>(k - r.k_first);
        partial_bin(x_ + (k * r.length + from - first_), kernel_cos + (from - p - lo),
                    kernel_sin + (from - p - lo), to - from, s->parts.data(),
                    &s->bins[2 * slot], &s->bins[2 * slot + 1]);
      }
    }
    // Squaring has to wait until all pieces have been added, since the square of a sum is not the
    // sum of the pieces' squares.
    if (!short_kernel)
      for (int64_t k = r.whole_first; k <= r.whole_last; ++k) {
        const size_t slot = static_cast<size_t>(k - r.k_first);
        sum += lpsd_sums::squared_bin(s->bins[2 * slot], s->bins[2 * slot + 1]);
      }
    whole_[j] = sum;
    // The segments met in part: where the chunk starts, and where it ends.
    int64_t *segment = edge_segment_ + 2 * j;
    double *bins = edge_bins_ + 4 * j;
    // A segment number of -1 marks an unused place, because 0 is a valid segment.
    segment[0] = segment[1] = -1;
    std::fill(bins, bins + 4, 0.0);
    int32_t e = 0;
    // Place 0 belongs to the first segment met and place 1 to the last. If the first is whole and
    // the last is not, place 0 stays -1. If the chunk lies inside a single segment, both passes
    // see the same k, and the break keeps it from being recorded twice, which would double its
    // transform in a merge.
    for (const int64_t k : {r.k_first, r.k_last}) {
      if (n_met == 0 || (k >= r.whole_first && k <= r.whole_last)) continue;
      if (e == 1 && segment[0] == k) break;
      const size_t slot = short_kernel ? (k == r.k_first ? 0 : 1)
                                       : static_cast<size_t>(k - r.k_first);
      const int32_t place = k == r.k_first ? 0 : 1;
      segment[place] = k;
      // The bin is kept unsquared, as the rest of the segment's samples lie in other chunks and
      // must be added first.
      bins[2 * place] = s->bins[2 * slot];
      bins[2 * place + 1] = s->bins[2 * slot + 1];
      ++e;
    }
    return true;
  }

 private:
  const double *x_;
  int64_t first_, count_, nx_;
  const double *m_, *L_;
  taperkit window_;
  int32_t win_no_;
  double *whole_;
  int64_t *edge_segment_;
  double *edge_bins_;
};

bool lengths_in_range(const double *L, int64_t nf, int64_t nx) {
  for (int64_t j = 0; j < nf; ++j)
    if (!lpsd_layout::length_in_range(L[j], nx)) return false;
  return true;
}

}  // namespace

extern "C" int32_t lpsd_chunk_bins(const double *x, int64_t first, int64_t count, int64_t nx,
                                   const double *m, const double *L, int64_t nf,
                                   int32_t wintype, double psll, int32_t nthreads,
                                   double *whole, int64_t *edge_segment, double *edge_bins,
                                   char *message, size_t message_size) {
  if (message != nullptr && message_size > 0) message[0] = '\0';
  // Comparing count with nx - first, after first is known not to be negative, avoids the overflow
  // that first + count could cause.
  if (x == nullptr || count < 1 || first < 0 || nx < 1 || count > nx - first || nf < 0 ||
      nthreads < 0 ||
      (nf > 0 && (m == nullptr || L == nullptr || whole == nullptr || edge_segment == nullptr ||
                  edge_bins == nullptr))) {
    say(message, message_size,
        "### lpsd_chunk_bins: a chunk needs samples first ... first+count-1 inside the series "
        "and the plan's arrays");
    return LPSD_BAD_ARGUMENT;
  }
  // This must come before any work: reach_of divides by the rounded length, and the length is
  // later narrowed to 32 bits.
  if (!lengths_in_range(L, nf, nx)) {
    say(message, message_size,
        "### lpsd_chunk_bins: a segment length of the plan is outside 1 ... %lld",
        static_cast<long long>(std::min(nx, lpsd_layout::kMaxSegment)));
    return LPSD_BAD_ARGUMENT;
  }
  taperkit window;
  int32_t win_no = 0;
  if (lpsd_message::select_window(wintype, psll, &window, &win_no, "lpsd_chunk_bins", message,
                                  message_size) != LPSD_OK)
    return LPSD_WINDOW_REFUSED;
  // An empty plan succeeds only after the window has been selected, so a refused window is still
  // reported.
  if (nf == 0) return LPSD_OK;
  const int32_t threads =
      nthreads > 0 ? nthreads : lpsd_threads_for(count, nf);
  try {
    lpsd_workers::Workers workers(std::min<int64_t>(threads, nf) > 1 ? threads : 0, nullptr,
                                  nullptr);
    // One scratch per worker, indexed by the thread number the job receives, so frequencies
    // computed at the same time never share buffers.
    std::vector<Scratch> scratch(static_cast<size_t>(workers.size()));
    for (Scratch &s : scratch) {
      s.kernel_cos.resize(static_cast<size_t>(kPiece));
      s.kernel_sin.resize(static_cast<size_t>(kPiece));
      s.parts.resize(static_cast<size_t>(2 * (kPiece / kSumBlock + 1)));
    }
    const Chunk chunk(x, first, count, nx, m, L, window, win_no, whole, edge_segment, edge_bins);
    bool failed = false;
    // Elements of char are separate objects that threads may write at the same time;
    // std::vector<bool> packs its flags into shared words and would race.
    std::vector<char> done(static_cast<size_t>(nf), 1);
    workers.start(static_cast<size_t>(nf), [&](size_t j, int32_t thread) {
      done[j] = chunk.frequency(static_cast<int64_t>(j), &scratch[static_cast<size_t>(thread)]);
    });
    workers.wait();
    for (char d : done) failed = failed || d == 0;
    if (failed) {
      say(message, message_size, "### lpsd_chunk_bins: sampling the window failed");
      return LPSD_WINDOW_FAILED;
    }
    return LPSD_OK;
  } catch (const std::bad_alloc &) {
    say(message, message_size, "### lpsd_chunk_bins: not enough memory for the kernels");
    return LPSD_NO_MEMORY;
  }
}

extern "C" int32_t lpsd_chunk_merge(int64_t a_first, int64_t a_count, double *a_whole,
                                    int64_t *a_edge_segment, double *a_edge_bins,
                                    int64_t b_count, const double *b_whole,
                                    const int64_t *b_edge_segment, const double *b_edge_bins,
                                    int64_t nx, const double *L, int64_t nf) {
  // Chunk b has no start argument: it is taken to begin at the sample right after a's last. The
  // subtractions are ordered so that no sum of counts can overflow.
  if (a_first < 0 || a_count < 1 || b_count < 1 || nx < 1 || a_count > nx - a_first ||
      b_count > nx - a_first - a_count || nf < 0 ||
      (nf > 0 && (a_whole == nullptr || a_edge_segment == nullptr || a_edge_bins == nullptr ||
                  b_whole == nullptr || b_edge_segment == nullptr || b_edge_bins == nullptr ||
                  L == nullptr)) ||
      !lengths_in_range(L, nf, nx))
    return LPSD_BAD_ARGUMENT;
  const int64_t start = a_first, end = a_first + a_count + b_count;
  // Every edge segment must be one its chunk meets where it starts or ends.
  for (int64_t j = 0; j < nf; ++j) {
    const int64_t length = rounded_length(L[j]);
    const Reach a = reach_of(length, nx, a_first, a_count);
    const Reach b = reach_of(length, nx, a_first + a_count, b_count);
    for (int place = 0; place < 2; ++place) {
      // All frequencies are checked before the merge loop writes anything, so a rejected call
      // leaves a's arrays as they were.
      const int64_t ka = a_edge_segment[2 * j + place], kb = b_edge_segment[2 * j + place];
      if ((ka != -1 && ka != (place == 0 ? a.k_first : a.k_last)) ||
          (kb != -1 && kb != (place == 0 ? b.k_first : b.k_last)))
        return LPSD_BAD_ARGUMENT;
    }
  }
  for (int64_t j = 0; j < nf; ++j) {
    // The result replaces a's arrays in the layout lpsd_chunk_bins writes, so it can serve as a in
    // the next merge. With length 10, nx 30 and two chunks of 15 samples, a has segment 0 whole
    // and b has segment 2, and each holds half of segment 1. The merged reach has all three whole,
    // so the halves are added, squared and put into the sum.
    const Reach merged = reach_of(rounded_length(L[j]), nx, start, end - start);
    // The partial transforms in series order; a's last and b's first may
    // be the same segment.
    struct Partial {
      int64_t k;
      double re, im;
    } partials[4];
    int n = 0;
    const int64_t *segments[2] = {a_edge_segment + 2 * j, b_edge_segment + 2 * j};
    const double *bins[2] = {a_edge_bins + 4 * j, b_edge_bins + 4 * j};
    for (int side = 0; side < 2; ++side)
      for (int place = 0; place < 2; ++place) {
        const int64_t k = segments[side][place];
        if (k < 0) continue;
        const double re = bins[side][2 * place], im = bins[side][2 * place + 1];
        // Segment numbers rise through a's places and then b's, so comparing with the last entry
        // is enough to join two parts of one segment.
        if (n > 0 && partials[n - 1].k == k) {
          partials[n - 1].re += re;
          partials[n - 1].im += im;
        } else {
          partials[n++] = Partial{k, re, im};
        }
      }
    double whole = a_whole[j] + b_whole[j];
    // Clearing is possible only now, after a's partial transforms have been copied to partials,
    // because a is both input and output.
    a_edge_segment[2 * j] = a_edge_segment[2 * j + 1] = -1;
    std::fill(a_edge_bins + 4 * j, a_edge_bins + 4 * j + 4, 0.0);
    for (int i = 0; i < n; ++i) {
      const Partial &p = partials[i];
      if (p.k >= merged.whole_first && p.k <= merged.whole_last) {
        whole += lpsd_sums::squared_bin(p.re, p.im);
        continue;
      }
      // A segment still incomplete in the joined range can only be its first or its last, so two
      // places are enough again.
      const int place = p.k == merged.k_first ? 0 : 1;
      a_edge_segment[2 * j + place] = p.k;
      a_edge_bins[4 * j + 2 * place] = p.re;
      a_edge_bins[4 * j + 2 * place + 1] = p.im;
    }
    a_whole[j] = whole;
  }
  return LPSD_OK;
}

extern "C" int32_t lpsd_window_sums(const double *L, int64_t nf, int32_t wintype, double psll,
                                    int32_t nthreads, double *ws, double *ws2) {
  if (nf < 0 || nthreads < 0 || (nf > 0 && (L == nullptr || ws == nullptr || ws2 == nullptr)) ||
      !lengths_in_range(L, nf, lpsd_layout::kMaxSegment))
    return LPSD_BAD_ARGUMENT;
  taperkit window;
  int32_t win_no = 0;
  if (lpsd_select_window(wintype, psll, &window, &win_no) != LPSD_OK) return LPSD_WINDOW_REFUSED;
  try {
    // The work is the total number of window samples over all lengths, passed to lpsd_threads_for
    // as if it were one series with one frequency.
    double work = 0.0;
    for (int64_t j = 0; j < nf; ++j) work += std::floor(L[j] + 0.5);
    const int32_t threads =
        nthreads > 0 ? nthreads : lpsd_threads_for(static_cast<int64_t>(work), 1);
    lpsd_workers::Workers workers(threads > 1 ? threads : 0, nullptr, nullptr);
    // Windows up to kWholeWindow samples are sampled whole, as makewin
    // samples them (far fewer operations a sample), longer ones in pieces.
    int64_t longest_whole = kPiece;
    // Starting from kPiece makes each buffer large enough for a piece as well as for the longest
    // window sampled whole. Lengths above kWholeWindow do not enlarge it.
    for (int64_t j = 0; j < nf; ++j) {
      const int64_t length = rounded_length(L[j]);
      if (length <= kWholeWindow) longest_whole = std::max(longest_whole, length);
    }
    std::vector<std::vector<double>> samples(
        static_cast<size_t>(workers.size()), std::vector<double>(static_cast<size_t>(longest_whole)));
    std::vector<char> done(static_cast<size_t>(nf), 1);
    workers.start(static_cast<size_t>(nf), [&](size_t j, int32_t thread) {
      const int64_t length = rounded_length(L[j]);
      double *w = samples[static_cast<size_t>(thread)].data();
      taperkit_sampling::WindowSums sums;
      if (length <= kWholeWindow) {
        lpsd_kernels::whole_window(window, win_no, length, w);
        sums.add(w, 0, length);
        ws[j] = sums.ws();
        ws2[j] = sums.ws2();
        return;
      }
      // The running sums take each piece with its offset p, in rising order. If a piece fails,
      // ws[j] and ws2[j] are not written and the flag makes the whole call return
      // LPSD_WINDOW_FAILED.
      for (int64_t p = 0; p < length; p += kPiece) {
        const int64_t n = std::min(kPiece, length - p);
        if (!lpsd_kernels::window_piece(window, win_no, length, p, n, w)) {
          done[j] = 0;
          return;
        }
        sums.add(w, p, n);
      }
      ws[j] = sums.ws();
      ws2[j] = sums.ws2();
    });
    workers.wait();
    for (char d : done)
      if (d == 0) return LPSD_WINDOW_FAILED;
    return LPSD_OK;
  } catch (const std::bad_alloc &) {
    return LPSD_NO_MEMORY;
  }
}

// K holds the number of segments averaged at each frequency and must not be zero, as it divides. A
// summed squared bin of 12 over 4 segments gives 2 * 12 / 4 = 6. The sums must be complete, with
// no segment left in the edge arrays, or the mean comes out too small.
extern "C" void lpsd_results_from_sums(int64_t nf, const double *sums, const double *K,
                                       const double *ws, const double *ws2, double fs,
                                       double *enbw, double *P, double *Pxx) {
  for (int64_t j = 0; j < nf; ++j)
    lpsd_kernels::store_results(enbw, P, Pxx, j, fs, 2.0 * sums[j] / K[j], ws[j], ws2[j]);
}
