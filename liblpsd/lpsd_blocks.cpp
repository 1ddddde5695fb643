// lpsd_blocks.cpp: accumulators of LPSD spectra of C channels whose samples
// come in blocks. An accumulator keeps two buffers of samples: while the
// workers sum one (a task per frequency), the caller fills the other, which
// begins with the last 2047 samples of the one before, so that every sum
// block of 2048 samples from a segment's start lies whole in one buffer.
// Per frequency it holds the sums of the segments it completed and the
// (re, im, sum, moment) of each channel of the few segments in progress.
// The kernels of short frequencies are made once and kept; longer ones keep
// their window and remake the kernel piece by piece; the longest make
// their window piece by piece too, within a budget of memory set by the plan.
#include "lpsd_blocks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "lpsd_engine.h"
#include "lpsd_kernels.h"
#include "lpsd_layout.h"
#include "lpsd_message.h"
#include "lpsd_segment_terms.h"
#include "lpsd_sums.h"
#include "lpsd_workers.h"
#include "taperkit.h"
#include "taperkit_sampling.h"

namespace {

using lpsd_kernels::kTwoPi;
using lpsd_segment_terms::TrendTransforms;

constexpr int64_t kSumBlock = lpsd_sums::kSumBlock;
constexpr int64_t kCarry = kSumBlock - 1;
// Kernel samples remade at once for a frequency that does not keep its kernel.
constexpr int64_t kPiece = 8 * kSumBlock;
// Kernels kept whole up to this length, within kKernelBudget bytes in all;
// then the first halves of windows (the rest is their mirror image) within
// kWindowBudget bytes; the rest made piece by piece. A window made piece by
// piece costs a window sample per sample and segment in progress, which
// dominates the sums of a long Kaiser frequency: the budget is what keeps
// the time near the in-memory engine's.
constexpr int64_t kKernelLongest = int64_t{1} << 17;
constexpr int64_t kKernelBudget = int64_t{48} << 20;
constexpr int64_t kWindowBudget = int64_t{192} << 20;
// The accumulators of chunks in one process share their windows (a worker of
// a cluster sums chunk after chunk) within this budget: more than one
// accumulator's own, for a worker holds little else.
constexpr int64_t kSharedWindowBudget = int64_t{512} << 20;
// Segments whose bins are held at once.
constexpr int32_t kBatch = 256;
// Doubles a buffer holds of all channels together, by default.
constexpr int64_t kBufferDoubles = int64_t{1} << 20;
// The saved state's first two doubles.
constexpr double kSavedMark = 1819308900.0;  // "lpsd" as a number
constexpr double kSavedVersion = 1.0;
constexpr int64_t kSavedHeader = 12;

int64_t ceil_div(int64_t n, int64_t b) { return n / b + (n % b != 0); }

enum class Form : int8_t { kKernel, kWindow, kPieces };

// A segment in progress: samples from ... upto-1 of it (counted from its
// start) are summed; per channel c, v[4c ...] holds re, im, the sum of the
// samples and their first moment about the segment's start.
struct Open {
  int64_t k = 0, from = 0, upto = 0;
  std::vector<double> v;
  bool settled = false;  // its sums and moments are in v: it needs no stride block
};

// The sums per-segment detrending needs, as the in-memory engine forms
// them: the series is cut into stride blocks of shift samples (block b from
// b*shift), each summed in order for its samples' sum and first moment
// about its start, and for those of its first r = length % shift samples
// (its head); segment k is blocks k ... k+q-1 and the head of block k+q
// (q = length / shift). Per channel c, blocks[4*(nchan*(b - base) + c) ...]
// holds block b's sum, moment, head sum and head moment; the block in
// progress is summed in run.
struct Moments {
  int64_t base = 0;             // the first block kept
  std::vector<double> blocks;
  int64_t upto = 0;             // the next sample to be summed
  std::vector<double> run;      // per channel: sum, moment, head sum, head moment
  bool head = false;            // the block in progress has passed its head
};

struct Frequency {
  int64_t length = 0, shift = 0, segments = 0;  // segments of the whole series
  double phase_step = 0.0;
  Form form = Form::kPieces;
  std::vector<double> angle_storage;
  lpsd_kernels::Tables angles;
  std::vector<double> kernel;   // kKernel: cos, then sin
  std::shared_ptr<const std::vector<double>> half;  // kWindow: the window's first half
  std::vector<double> hanning_storage;
  lpsd_kernels::HanningTable hanning;
  bool made = false;            // kernel or window made (and the figures below)
  int64_t k_end = 0;            // segments meeting the range: below k_end ...
  int64_t next_k = 0;           // ... from next_k on not yet begun
  std::vector<Open> open;       // begun, not complete, rising k
  std::vector<double> sums;     // of the completed segments, in rising k
  int64_t done = 0;
  bool trend_ready = false;
  TrendTransforms trend;
  bool figures_ready = false;
  double ws = 0.0, ws2 = 0.0;
  std::vector<double> rho;      // the window's overlap at each lag
  Moments moments;              // per-segment detrending only
};

// A buffer: samples first ... first+size-1 of every channel, channel c at
// x + c*capacity.
struct Buffer {
  std::vector<double> x;
  int64_t first = 0, size = 0;
};

// What each thread works in.
struct Scratch {
  std::vector<double> kernel_cos, kernel_sin, parts, bins, read;
};

}  // namespace

struct lpsd_blocks {
  // The request.
  int64_t nx = 0, first = 0, end = 0;
  int32_t nchan = 1, nf = 0;
  double fs = 1.0, overlap = 0.0;
  taperkit window{};
  int32_t win_no = 0;
  bool is_hanning = false;
  bool shares_windows = false;  // a chunk's: kept windows come from the process's cache
  int32_t segment_detrend = LPSD_DETREND_NONE;
  std::vector<int32_t> pairs;
  int32_t npairs = 0;
  std::vector<lpsd_sums::SeriesTrend> trends;  // empty for none
  size_t nsums = 0;
  double fingerprint = 0.0;  // of the plan and the options, for saved states
  std::vector<Frequency> f;
  const lpsd_sums::Variant *sums_fn = nullptr;

  // The samples.
  int64_t capacity = 0;  // per channel, carry included
  Buffer buffers[2];
  int fill = 0;          // the buffer being filled
  bool busy = false;     // the other one is being summed
  bool busy_final = false;
  int64_t taken = 0;     // samples per channel pushed, from first on
  bool complete = false; // every sample of the range summed

  // The threads.
  lpsd_workers::Workers *workers = nullptr;
  std::vector<Scratch> scratch;
  std::atomic<bool> failed{false};  // a window could not be made
  bool broken = false;              // interrupted or failed: only close remains
  char text[512] = "";          // the last refusal of a call after lpsd_blocks_open
  char *message = text;
  size_t message_size = sizeof text;

  ~lpsd_blocks() { delete workers; }
};

namespace {

using Acc = lpsd_blocks;
using lpsd_message::say;

// ---- Windows shared by the accumulators of chunks ------------------------------

// A window at a length: its number, its Kaiser parameter, its length.
struct WindowKey {
  int32_t win_no;
  double alpha;
  int64_t length;
  bool operator<(const WindowKey &o) const {
    if (win_no != o.win_no) return win_no < o.win_no;
    if (length != o.length) return length < o.length;
    return std::memcmp(&alpha, &o.alpha, sizeof alpha) < 0;
  }
};

// The first halves of windows made for the accumulators of chunks in this
// process: a worker of a cluster sums chunk after chunk of one series, and
// each chunk would make the same windows again. At most kSharedWindowBudget bytes;
// the halves used least recently (and held by no accumulator) make room.
class WindowCache {
 public:
  using Half = std::shared_ptr<const std::vector<double>>;
  Half find(const WindowKey &key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = halves_.find(key);
    if (it == halves_.end()) return nullptr;
    it->second.used = ++clock_;
    return it->second.half;
  }
  void keep(const WindowKey &key, const Half &half) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t bytes = static_cast<int64_t>(half->size() * sizeof(double));
    if (halves_.count(key) != 0 || bytes > kSharedWindowBudget) return;
    while (held_ + bytes > kSharedWindowBudget) {
      auto oldest = halves_.end();
      for (auto it = halves_.begin(); it != halves_.end(); ++it)
        if (it->second.half.use_count() == 1 &&
            (oldest == halves_.end() || it->second.used < oldest->second.used))
          oldest = it;
      if (oldest == halves_.end()) return;  // every half is in use
      held_ -= static_cast<int64_t>(oldest->second.half->size() * sizeof(double));
      halves_.erase(oldest);
    }
    halves_[key] = Entry{half, ++clock_};
    held_ += bytes;
  }

 private:
  struct Entry {
    Half half;
    uint64_t used = 0;
  };
  std::mutex mutex_;
  std::map<WindowKey, Entry> halves_;
  int64_t held_ = 0;
  uint64_t clock_ = 0;
};

WindowCache &window_cache() {
  static WindowCache *cache = new WindowCache;  // lives as long as the process
  return *cache;
}

// ---- Kernels ------------------------------------------------------------------

// Window samples first ... first+count-1 of frequency f into out (count doubles).
bool window_samples(const Acc &a, const Frequency &f, int64_t first, int64_t count,
                    double *out) {
  if (f.form == Form::kWindow && f.made) {
    taperkit_sampling::mirrored_range(f.half->data(), static_cast<int32_t>(f.length),
                                      static_cast<int32_t>(first), static_cast<int32_t>(count), out);
    return true;
  }
  if (a.is_hanning && !f.hanning_storage.empty()) {
    lpsd_kernels::hanning_range(f.hanning, first, static_cast<int32_t>(count), out);
    return true;
  }
  return lpsd_kernels::window_piece(a.window, a.win_no, f.length, first, count, out);
}

// The window's figures (ws, ws2, the overlap at each lag) from its samples
// taken in pieces (from the kept half, or made).
bool make_figures(const Acc &a, Frequency *f, Scratch *s) {
  if (f->figures_ready) return true;
  const int64_t n = f->length;
  taperkit_sampling::WindowSums sums;
  bool ok = true;
  for (int64_t first = 0; first < n && ok; first += kPiece) {
    const int64_t count = std::min(kPiece, n - first);
    ok = window_samples(a, *f, first, count, s->kernel_cos.data());
    if (ok) sums.add(s->kernel_cos.data(), first, count);
  }
  if (!ok) return false;
  f->ws = sums.ws();
  f->ws2 = sums.ws2();
  double *b = s->kernel_sin.data();
  auto window = [&](int64_t first, int64_t count, double *out) -> const double * {
    if (!window_samples(a, *f, first, count, out)) ok = false;
    return out;
  };
  lpsd_segment_terms::overlap_correlations(window, n, f->shift, ceil_div(n, f->shift), s->read.data(),
                                           b, &f->rho);
  if (!ok) return false;
  f->figures_ready = true;
  return true;
}

// Makes what f keeps (its kernel or its window, or the compact Hanning form).
bool make_kept(const Acc &a, Frequency *f) {
  if (f->made) return true;
  const int64_t n = f->length;
  if (f->form == Form::kPieces) {
    if (a.is_hanning && f->hanning_storage.empty()) {
      f->hanning_storage.resize(lpsd_kernels::hanning_table_size(n));
      f->hanning = lpsd_kernels::make_hanning_table(n, f->hanning_storage.data());
    }
    f->made = true;
    return true;
  }
  if (f->form == Form::kWindow) {
    const WindowKey key{a.win_no, a.window.win_alpha, n};
    if (a.shares_windows) f->half = window_cache().find(key);
    if (!f->half) {
      // The first half in pieces: no whole window passes through memory.
      const int64_t half = n / 2 + 1;
      auto made = std::make_shared<std::vector<double>>(static_cast<size_t>(half));
      for (int64_t first = 0; first < half; first += kPiece)
        if (!lpsd_kernels::window_piece(a.window, a.win_no, n, first,
                                        std::min(kPiece, half - first), made->data() + first))
          return false;
      f->half = made;
      if (a.shares_windows) window_cache().keep(key, f->half);
    }
    f->made = true;
    return true;
  }
  taperkit w;
  if (!lpsd_kernels::sample_window(a.window, a.win_no, n, &w)) return false;
  f->kernel.resize(static_cast<size_t>(2 * n));
  lpsd_kernels::fill(f->angles, w.win, 0, static_cast<int32_t>(n), f->kernel.data(),
                     f->kernel.data() + n);
  f->ws = w.ws;
  f->ws2 = w.ws2;
  lpsd_segment_terms::overlap_correlations(
      [&w](int64_t first, int64_t, double *) -> const double * { return w.win + first; }, n,
      f->shift, ceil_div(n, f->shift), nullptr, nullptr, &f->rho);
  f->figures_ready = true;
  std::free(w.win);
  f->made = true;
  return true;
}

// Kernel samples first ... first+count-1 of f (count <= kPiece unless f
// keeps its kernel): pointers into f's kernel or into the scratch.
bool kernel_piece(const Acc &a, Frequency *f, int64_t first, int64_t count, Scratch *s,
                  const double **kernel_cos, const double **kernel_sin) {
  if (!make_kept(a, f)) return false;
  if (f->form == Form::kKernel) {
    *kernel_cos = f->kernel.data() + first;
    *kernel_sin = f->kernel.data() + f->length + first;
    return true;
  }
  double *c = s->kernel_cos.data(), *sn = s->kernel_sin.data();
  // A piece of a kept first half is read where it lies; the rest is copied.
  const double *w = c;
  if (f->form == Form::kWindow && first + count <= static_cast<int64_t>(f->half->size()))
    w = f->half->data() + first;
  else if (!window_samples(a, *f, first, count, c))
    return false;
  lpsd_kernels::fill(f->angles, w, first, static_cast<int32_t>(count), c, sn);
  *kernel_cos = c;
  *kernel_sin = sn;
  return true;
}

// The transforms per-segment detrending subtracts, from the whole kernel.
bool make_trend(const Acc &a, Frequency *f, Scratch *s) {
  if (f->trend_ready) return true;
  const double centre = 0.5 * (static_cast<double>(f->length) - 1.0);
  TrendTransforms t;
  for (int64_t first = 0; first < f->length; first += kPiece) {
    const int64_t count = std::min(kPiece, f->length - first);
    const double *kc = nullptr, *ks = nullptr;
    if (!kernel_piece(a, f, first, count, s, &kc, &ks)) return false;
    lpsd_segment_terms::add_trend_transforms(kc, ks, first, static_cast<int32_t>(count), centre,
                                             &t);
  }
  f->trend = t;
  f->trend_ready = true;
  return true;
}

// ---- Sums ----------------------------------------------------------------------

const double *channel(const Acc &a, const Buffer &b, int32_t c) {
  return b.x.data() + static_cast<size_t>(c) * static_cast<size_t>(a.capacity);
}

// Sample t of the series as the sums take it (its whole-series trend removed).
inline double taken_sample(const Acc &a, int32_t c, double x, int64_t t) {
  if (a.trends.empty()) return x;
  const lpsd_sums::SeriesTrend &tr = a.trends[static_cast<size_t>(c)];
  double v = x - tr.mean;
  if (tr.line) v = v - (static_cast<double>(t) - tr.centre) * tr.slope;
  return v;
}

// Block values of n samples (n <= kPiece or f's whole kernel) of nb
// segments, segment g at x + g*shift (x[0] at series index origin), into
// parts (segment g's at parts + g*stride).
void block_parts(const Acc &a, int32_t c, const double *x, int64_t shift, int32_t nb,
                 const double *kc, const double *ks, int64_t n, double *parts, size_t stride,
                 int64_t origin) {
  if (a.trends.empty())
    a.sums_fn->block_parts(x, static_cast<size_t>(shift), nb, kc, ks, static_cast<int32_t>(n),
                           parts, stride);
  else
    a.sums_fn->block_parts_trend(x, static_cast<size_t>(shift), nb, kc, ks,
                                 static_cast<int32_t>(n), parts, stride,
                                 a.trends[static_cast<size_t>(c)], origin);
}

// Adds samples from ... upto-1 of open segment o (all in buffer b) to it.
bool add_to_open(const Acc &a, Frequency *f, const Buffer &b, Open *o, int64_t upto,
                 Scratch *s) {
  const int64_t start = o->k * f->shift;
  int64_t at = o->upto;
  while (at < upto) {
    // Pieces end at sum-block boundaries from the segment's start.
    int64_t piece_end = std::min(upto, (at / kSumBlock + 1) * kSumBlock);
    if (at % kSumBlock == 0) piece_end = std::min(upto, at + kPiece);
    const int64_t n = piece_end - at;
    const double *kc = nullptr, *ks = nullptr;
    if (!kernel_piece(a, f, at, n, s, &kc, &ks)) return false;
    const int64_t blocks = ceil_div(n, kSumBlock);
    for (int32_t c = 0; c < a.nchan; ++c) {
      const double *x = channel(a, b, c) + (start + at - b.first);
      double *parts = s->parts.data();
      block_parts(a, c, x, f->shift, 1, kc, ks, n, parts, 0, start + at);
      double *v = o->v.data() + 4 * c;
      for (int64_t q = 0; q < blocks; ++q) v[0] += parts[2 * q], v[1] += parts[2 * q + 1];
    }
    at = piece_end;
  }
  o->upto = upto;
  return true;
}

// Sums samples f->moments.upto ... E-1 of buffer b into the stride blocks.
void advance_moments(const Acc &a, Frequency *f, const Buffer &b, int64_t E) {
  Moments &m = f->moments;
  const int64_t shift = f->shift, r = f->length % shift;
  const size_t nchan = static_cast<size_t>(a.nchan);
  if (m.run.empty()) m.run.assign(4 * nchan, 0.0);
  while (m.upto < E) {
    const int64_t block = m.upto / shift, pos = m.upto - block * shift;
    const int64_t n = std::min(E - m.upto, shift - pos);
    // The head ends at pos r: its sums are those of the block so far.
    const int64_t to_head = pos <= r ? r - pos : -1;
    for (size_t c = 0; c < nchan; ++c) {
      const double *x = channel(a, b, static_cast<int32_t>(c)) + (m.upto - b.first);
      double *run = m.run.data() + 4 * c;
      double sum = run[0], moment = run[1];
      for (int64_t i = 0; i < n; ++i) {
        if (i == to_head) run[2] = sum, run[3] = moment;
        const double y = taken_sample(a, static_cast<int32_t>(c), x[i], m.upto + i);
        sum += y;
        moment += static_cast<double>(pos + i) * y;
      }
      run[0] = sum;
      run[1] = moment;
    }
    if (to_head >= 0 && to_head < n) m.head = true;
    m.upto += n;
    if (pos + n == shift) {
      // The block is complete.
      if (m.blocks.empty()) m.base = block;
      for (size_t c = 0; c < nchan; ++c) {
        double *run = m.run.data() + 4 * c;
        if (!m.head) run[2] = run[3] = 0.0;
        m.blocks.insert(m.blocks.end(), run, run + 4);
        std::fill(run, run + 4, 0.0);
      }
      m.head = false;
    }
  }
}

// The sum and moment of channel c's stride block b as far as it is summed
// (head: its head's).
void block_moments(const Acc &a, const Frequency &f, int64_t b, int32_t c, bool head,
                   double *sum, double *moment) {
  const Moments &m = f.moments;
  const int64_t kept = static_cast<int64_t>(m.blocks.size()) / (4 * a.nchan);
  const double *v = nullptr;
  if (b >= m.base && b < m.base + kept) {
    v = m.blocks.data() + 4 * (static_cast<size_t>(a.nchan) * (b - m.base) + c);
  } else {
    v = m.run.data() + 4 * static_cast<size_t>(c);
    if (head && !m.head) {
      // The head ends where the samples summed end, or the block began past it.
      const bool began_past_head = b * f.shift + f.length % f.shift < std::max(a.first, b * f.shift);
      *sum = began_past_head ? 0.0 : v[0];
      *moment = began_past_head ? 0.0 : v[1];
      return;
    }
  }
  *sum = head ? v[2] : v[0];
  *moment = head ? v[3] : v[1];
}

// The sum and first moment of segment k of every channel, from the blocks
// that are summed (all of them for a complete segment), as the in-memory
// engine adds them: moments[2*(c*nb + g) ...].
void segment_moments(const Acc &a, const Frequency &f, int64_t k, int32_t nb, int32_t g,
                     double *moments) {
  const int64_t shift = f.shift, q = f.length / shift;
  const int64_t first_block = std::max(k, a.first / shift);
  const int64_t last_block = std::min(k + q, (f.moments.upto - 1) / shift);
  for (int32_t c = 0; c < a.nchan; ++c) {
    double s = 0.0, t = 0.0;
    for (int64_t b = first_block; b <= last_block; ++b) {
      double bs = 0.0, bt = 0.0;
      block_moments(a, f, b, c, b == k + q, &bs, &bt);
      const int64_t p = b - k;
      if (b < k + q) {
        s += bs;
        t += static_cast<double>(p * shift) * bs + bt;
      } else {
        s += bs;
        t += static_cast<double>(q * shift) * bs + bt;
      }
    }
    moments[2 * (static_cast<size_t>(c) * nb + g)] = s;
    moments[2 * (static_cast<size_t>(c) * nb + g) + 1] = t;
  }
}

// Drops the stride blocks that no segment from k on needs.
void prune_moments(const Acc &a, Frequency *f, int64_t k) {
  Moments &m = f->moments;
  const int64_t drop = std::min<int64_t>(k - m.base, static_cast<int64_t>(m.blocks.size()) / (4 * a.nchan));
  if (drop <= 0) return;
  m.blocks.erase(m.blocks.begin(), m.blocks.begin() + drop * 4 * a.nchan);
  m.base += drop;
}

// The moments of open segment o into its values, once (a settled segment
// needs no stride block any more).
void open_moments(const Acc &a, const Frequency &f, Open *o) {
  if (o->settled) return;
  double moments[2 * LPSD_MAX_CHANNELS];
  segment_moments(a, f, o->k, 1, 0, moments);
  for (int32_t c = 0; c < a.nchan; ++c) {
    o->v[4 * c + 2] = moments[2 * c];
    o->v[4 * c + 3] = moments[2 * c + 1];
  }
  o->settled = true;
}

// The first segment whose stride blocks are still needed: the first open
// one not settled, else the first from `later` on.
int64_t needed_from(const Frequency &f, int64_t later) {
  for (const Open &o : f.open)
    if (!o.settled) return std::min(o.k, later);
  return later;
}

// The segments met in part take their part of the moments from the stride
// blocks, which are then dropped.
void settle_moments(Acc *a) {
  if (a->segment_detrend == LPSD_DETREND_NONE) return;
  for (Frequency &fr : a->f) {
    if (fr.moments.run.empty()) continue;
    for (Open &o : fr.open) open_moments(*a, fr, &o);
    fr.moments = Moments();
  }
}

// Completes segments: their bins (channel c's of segment g at bins[2(c nb + g)])
// detrended and their products added to f's sums, in the order given.
bool complete_bins(const Acc &a, Frequency *f, const double *moments, double *bins, int32_t nb,
                   Scratch *s) {
  if (a.segment_detrend != LPSD_DETREND_NONE) {
    if (!make_trend(a, f, s)) return false;
    for (int32_t c = 0; c < a.nchan; ++c)
      for (int32_t g = 0; g < nb; ++g) {
        const double *m = moments + 2 * (static_cast<size_t>(c) * nb + g);
        lpsd_segment_terms::remove_segment_trend(a.segment_detrend, f->length, m[0], m[1],
                                                 f->trend,
                                                 bins + 2 * (static_cast<size_t>(c) * nb + g));
      }
  }
  lpsd_segment_terms::accumulate_products(bins, nb, a.nchan, a.pairs.data(), a.npairs,
                                          f->sums.data());
  f->done += nb;
  return true;
}

bool complete_open(const Acc &a, Frequency *f, const Open &o, Scratch *s) {
  double *bins = s->bins.data();
  double *moments = bins + 2 * static_cast<size_t>(a.nchan);
  for (int32_t c = 0; c < a.nchan; ++c) {
    bins[2 * c] = o.v[4 * c];
    bins[2 * c + 1] = o.v[4 * c + 1];
    moments[2 * c] = o.v[4 * c + 2];
    moments[2 * c + 1] = o.v[4 * c + 3];
  }
  return complete_bins(a, f, moments, bins, 1, s);
}

// Segments k0 ... k0+n-1, wholly in buffer b, summed and completed.
bool whole_segments(const Acc &a, Frequency *f, const Buffer &b, int64_t k0, int64_t n,
                    Scratch *s) {
  const int64_t L = f->length, shift = f->shift;
  if (!make_kept(a, f)) return false;
  if (f->form == Form::kKernel && a.npairs == 0 && a.segment_detrend == LPSD_DETREND_NONE) {
    // The squared bins straight into the running sums.
    const double *kc = f->kernel.data(), *ks = kc + L;
    for (int64_t k = k0; k < k0 + n; k += lpsd_layout::kMaxSegmentsPerRun) {
      const int32_t count =
          static_cast<int32_t>(std::min<int64_t>(lpsd_layout::kMaxSegmentsPerRun, k0 + n - k));
      const int64_t start = k * shift;
      for (int32_t c = 0; c < a.nchan; ++c) {
        const double *x = channel(a, b, c) + (start - b.first);
        double &sum = f->sums[static_cast<size_t>(c)];
        sum = a.trends.empty()
                  ? a.sums_fn->segment_sums_from(x, static_cast<size_t>(shift), count,
                                                 static_cast<int32_t>(L), kc, ks, sum)
                  : a.sums_fn->segment_sums_trend_from(x, static_cast<size_t>(shift), count,
                                                       static_cast<int32_t>(L), kc, ks, sum,
                                                       a.trends[static_cast<size_t>(c)], start);
      }
      f->done += count;
    }
    return true;
  }
  const int64_t piece = f->form == Form::kKernel ? L : kPiece;
  double *bins = s->bins.data();
  double *moments = bins + 2 * static_cast<size_t>(a.nchan) * kBatch;
  for (int64_t kb = k0; kb < k0 + n; kb += kBatch) {
    const int32_t nb = static_cast<int32_t>(std::min<int64_t>(kBatch, k0 + n - kb));
    const int64_t start = kb * shift;
    std::fill(bins, bins + 4 * static_cast<size_t>(a.nchan) * nb, 0.0);
    for (int64_t at = 0; at < L; at += piece) {
      const int64_t count = std::min(piece, L - at);
      const double *kc = nullptr, *ks = nullptr;
      if (!kernel_piece(a, f, at, count, s, &kc, &ks)) return false;
      const int64_t blocks = ceil_div(count, kSumBlock);
      const size_t stride = 2 * static_cast<size_t>(blocks);
      for (int32_t c = 0; c < a.nchan; ++c) {
        const double *x = channel(a, b, c) + (start + at - b.first);
        block_parts(a, c, x, shift, nb, kc, ks, count, s->parts.data(), stride, start + at);
        for (int32_t g = 0; g < nb; ++g) {
          const double *p = s->parts.data() + g * stride;
          double *bin = bins + 2 * (static_cast<size_t>(c) * nb + g);
          for (int64_t q = 0; q < blocks; ++q) bin[0] += p[2 * q], bin[1] += p[2 * q + 1];
        }
      }
    }
    if (a.segment_detrend != LPSD_DETREND_NONE) {
      // The stride blocks of this batch alone, so that few are held at once.
      advance_moments(a, f, b, start + (nb - 1) * shift + L);
      for (int32_t g = 0; g < nb; ++g) segment_moments(a, *f, kb + g, nb, g, moments);
      prune_moments(a, f, needed_from(*f, kb + nb));
    }
    if (!complete_bins(a, f, moments, bins, nb, s)) return false;
  }
  return true;
}

// What buffer b gives frequency f: the segments in progress continued, and
// those that start in it begun or, when they lie whole in it, completed. Only
// whole sum blocks are summed unless b ends the range.
bool run_frequency(const Acc &a, Frequency *f, const Buffer &b, bool final, Scratch *s) {
  const int64_t L = f->length, shift = f->shift, E = b.first + b.size;
  // The figures of a window made piece by piece cost several passes over
  // it: made while the first buffers are summed rather than at the end (an
  // accumulator of a chunk leaves them to the state that gives results).
  if (f->form != Form::kKernel && !f->figures_ready && a.first == 0 && a.end == a.nx &&
      (!make_kept(a, f) || !make_figures(a, f, s)))
    return false;
  auto reach = [&](int64_t start) {
    int64_t hi = std::min(L, E - start);
    if (!final && hi < L) hi = hi / kSumBlock * kSumBlock;
    return hi;
  };
  const bool detrend = a.segment_detrend != LPSD_DETREND_NONE;
  size_t kept = 0;
  for (size_t i = 0; i < f->open.size(); ++i) {
    Open &o = f->open[i];
    const int64_t hi = reach(o.k * shift);
    if (hi > o.upto && !add_to_open(a, f, b, &o, hi, s)) return false;
    if (detrend && o.upto == L && !o.settled) {
      advance_moments(a, f, b, o.k * shift + L);
      open_moments(a, *f, &o);
    }
    if (o.from == 0 && o.upto == L) {
      if (!complete_open(a, f, o, s)) return false;
    } else {
      if (kept != i) f->open[kept] = std::move(o);
      ++kept;
    }
  }
  f->open.resize(kept);
  while (f->next_k < f->k_end && f->next_k * shift < E) {
    const int64_t start = f->next_k * shift;
    const int64_t from = std::max<int64_t>(0, a.first - start);
    if (from == 0 && start + L <= E) {
      // A run of segments wholly in the buffer.
      const int64_t last = std::min(f->k_end, (E - L) / shift + 1);
      const int64_t n = last - f->next_k;
      if (!whole_segments(a, f, b, f->next_k, n, s)) return false;
      f->next_k = last;
      continue;
    }
    Open o;
    o.k = f->next_k;
    o.from = o.upto = from;
    o.v.assign(4 * static_cast<size_t>(a.nchan), 0.0);
    const int64_t hi = reach(start);
    if (hi > o.upto && !add_to_open(a, f, b, &o, hi, s)) return false;
    f->open.push_back(std::move(o));
    ++f->next_k;
  }
  if (detrend) {
    // The rest of the buffer into the stride blocks, which the segments in
    // progress keep until they are complete.
    advance_moments(a, f, b, E);
    prune_moments(a, f, needed_from(*f, f->next_k));
  }
  return true;
}

// ---- Buffers -------------------------------------------------------------------------

// Starts summing buffer b on the workers (final: it ends the range).
void start_buffer(Acc *a, int which, bool final) {
  const Buffer *b = &a->buffers[which];
  a->workers->start(static_cast<size_t>(a->nf), [a, b, final](size_t j, int32_t thread) {
    if (a->failed.load(std::memory_order_relaxed)) return;
    Scratch *s = &a->scratch[static_cast<size_t>(thread)];
    if (!run_frequency(*a, &a->f[j], *b, final, s)) a->failed.store(true);
  });
  a->busy = true;
  a->busy_final = final;
}

// Waits for the buffer being summed; LPSD_OK or why it stopped.
int32_t wait_buffer(Acc *a) {
  if (!a->busy) return LPSD_OK;
  const bool ok = a->workers->wait();
  a->busy = false;
  if (!ok) {
    a->broken = true;
    say(a->message, a->message_size, "### lpsd_blocks: interrupted");
    return LPSD_INTERRUPTED;
  }
  if (a->failed.load()) {
    a->broken = true;
    say(a->message, a->message_size, "### lpsd_blocks: sampling the window failed");
    return LPSD_WINDOW_FAILED;
  }
  if (a->busy_final) a->complete = true;
  return LPSD_OK;
}

// The last samples of from (those a sum block may still need) at the front of to.
void carry(Acc *a, const Buffer &from, Buffer *to) {
  const int64_t end = from.first + from.size;
  const int64_t keep = std::min(kCarry, from.size);
  const int64_t skip = from.size - keep;
  for (int32_t c = 0; c < a->nchan; ++c)
    std::memmove(to->x.data() + static_cast<size_t>(c) * a->capacity, channel(*a, from, c) + skip,
                 static_cast<size_t>(keep) * sizeof(double));
  to->first = end - keep;
  to->size = keep;
}

// Sums the buffer being filled now and waits (result, save): it keeps its
// carry and goes on being filled.
int32_t flush(Acc *a) {
  int32_t status = wait_buffer(a);
  if (status != LPSD_OK || a->complete) return status;
  Buffer &b = a->buffers[a->fill];
  const bool final = a->first + a->taken == a->end;
  if (b.size == 0) return LPSD_OK;
  start_buffer(a, a->fill, final);
  status = wait_buffer(a);
  if (status != LPSD_OK) return status;
  if (!final) carry(a, b, &b);
  return LPSD_OK;
}

// ---- Opening --------------------------------------------------------------------------

double mix(double h, double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  uint64_t x = static_cast<uint64_t>(h) ^ (bits + 0x9e3779b97f4a7c15ULL);
  x ^= x >> 31;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 29;
  return static_cast<double>(x >> 12);  // exact in a double
}

int32_t set_up(Acc *a, int64_t nx, int64_t first, int64_t count, int32_t nchan,
               const double *m, const double *L, int64_t nf, double fs, int32_t wintype,
               double psll, const lpsd_cross_options &o, const lpsd_trend *trends) {
  // The result arrays are given later, to lpsd_blocks_result.
  double value = 0.0;
  int64_t number = 0;
  const lpsd_cross_result check{&value, nullptr, &value, nullptr, &value, &value, &number, nullptr};
  if (!lpsd_engine::check_arguments(&value, nx, nchan, m, L, nf, fs, o, &check))
    return LPSD_BAD_ARGUMENT;
  if (first < 0 || count < 1 || first > nx - count) {
    lpsd_engine::refuse(o, "the range %lld ... %lld does not lie in the %lld samples",
                        static_cast<long long>(first), static_cast<long long>(first + count - 1),
                        static_cast<long long>(nx));
    return LPSD_BAD_ARGUMENT;
  }
  if (o.series_detrend != LPSD_DETREND_NONE) {
    lpsd_engine::refuse(o, "a whole-series trend is given to an accumulator as trends");
    return LPSD_BAD_ARGUMENT;
  }
  if (nf > std::numeric_limits<int32_t>::max()) {
    lpsd_engine::refuse(o, "nf must be below 2^31");
    return LPSD_BAD_ARGUMENT;
  }
  if (trends != nullptr)
    for (int32_t c = 0; c < nchan; ++c) {
      const lpsd_trend &t = trends[c];
      // Any numbers are taken, as the in-memory engine takes the trend it
      // measures (a mean that overflows gives NaN densities there too).
      if (t.mode != LPSD_DETREND_NONE && t.mode != LPSD_DETREND_MEAN &&
          t.mode != LPSD_DETREND_LINEAR) {
        lpsd_engine::refuse(o, "trend %d must have a mode of 0, 1 or 2", c);
        return LPSD_BAD_ARGUMENT;
      }
    }
  if (lpsd_select_window(wintype, psll, &a->window, &a->win_no) != LPSD_OK) {
    lpsd_engine::refuse(o, "the window request was refused");
    return LPSD_WINDOW_REFUSED;
  }
  a->nx = nx;
  a->first = first;
  a->end = first + count;
  a->nchan = nchan;
  a->nf = static_cast<int32_t>(nf);
  a->fs = fs;
  a->overlap = o.overlap == LPSD_OVERLAP_RECOMMENDED ? lpsd_recommended_overlap(&a->window)
                                                       : o.overlap;
  a->is_hanning = lpsd_kernels::is_hanning(a->win_no);
  a->shares_windows = first > 0 || first + count < nx;
  a->segment_detrend = o.detrend;
  a->pairs.assign(o.pairs, o.pairs + 2 * o.npairs);
  a->npairs = o.npairs;
  a->nsums = static_cast<size_t>(nchan) + 2 * static_cast<size_t>(o.npairs);
  a->sums_fn = &lpsd_sums::best();
  bool any_trend = false;
  if (trends != nullptr)
    for (int32_t c = 0; c < nchan; ++c) any_trend = any_trend || trends[c].mode != LPSD_DETREND_NONE;
  if (any_trend)
    for (int32_t c = 0; c < nchan; ++c) {
      lpsd_sums::SeriesTrend t;
      if (trends[c].mode != LPSD_DETREND_NONE) {
        t.mean = trends[c].mean;
        t.centre = trends[c].centre;
        t.slope = trends[c].mode == LPSD_DETREND_LINEAR ? trends[c].slope : 0.0;
        t.line = trends[c].mode == LPSD_DETREND_LINEAR;
      }
      a->trends.push_back(t);
    }

  // What each frequency keeps: the shortest keep their kernels, the next
  // their windows, within the budgets.
  a->f.resize(static_cast<size_t>(nf));
  std::vector<int32_t> order(static_cast<size_t>(nf));
  double h = mix(mix(mix(0.0, static_cast<double>(nx)), static_cast<double>(nchan)), a->overlap);
  h = mix(mix(mix(h, static_cast<double>(wintype)), psll), static_cast<double>(o.detrend));
  for (int32_t p : a->pairs) h = mix(h, static_cast<double>(p));
  for (int32_t c = 0; c < static_cast<int32_t>(a->trends.size()); ++c)
    h = mix(mix(mix(h, a->trends[c].mean), a->trends[c].slope), a->trends[c].centre);
  for (int64_t j = 0; j < nf; ++j) {
    Frequency &fr = a->f[static_cast<size_t>(j)];
    fr.length = lpsd_layout::rounded_length(L[j]);
    fr.shift = lpsd_segment_shift(fr.length, a->overlap);
    fr.segments = lpsd_overlapped_segments(nx, fr.length, fr.shift);
    fr.phase_step = kTwoPi * m[j] / L[j];
    fr.angle_storage.resize(lpsd_kernels::table_size(fr.length));
    fr.angles = lpsd_kernels::make_tables(fr.phase_step, fr.length, fr.angle_storage.data());
    // Segments meeting the range: k*shift < end and k*shift + length > first.
    const int64_t k_first = first < fr.length ? 0 : (first - fr.length) / fr.shift + 1;
    fr.next_k = std::min(k_first, fr.segments);
    fr.k_end = std::min(fr.segments, ceil_div(a->end, fr.shift));
    fr.k_end = std::max(fr.k_end, fr.next_k);
    fr.sums.assign(a->nsums, 0.0);
    fr.moments.upto = first;
    order[static_cast<size_t>(j)] = static_cast<int32_t>(j);
    h = mix(mix(h, m[j]), L[j]);
  }
  a->fingerprint = h;
  std::stable_sort(order.begin(), order.end(), [a](int32_t x, int32_t y) {
    return a->f[static_cast<size_t>(x)].length < a->f[static_cast<size_t>(y)].length;
  });
  int64_t kernel_bytes = 0, window_bytes = 0, longest_kept = 0;
  for (int32_t j : order) {
    Frequency &fr = a->f[static_cast<size_t>(j)];
    const int64_t in_range = fr.k_end - fr.next_k;
    // Window samples made piece by piece for the range: each of its samples
    // once per segment in progress, at most every segment's whole. Keeping
    // the window costs half of it once: worth it only where the pieces
    // would make more than the whole window (a chunk much shorter than the
    // segments keeps nothing).
    const int64_t in_progress = ceil_div(fr.length, fr.shift);
    const double made = std::min(static_cast<double>(count) * static_cast<double>(in_progress),
                                 static_cast<double>(in_range) * static_cast<double>(fr.length));
    // A chunk's window is made once for the process: the chunks after it
    // find it kept.
    if (in_range < 2 || (made <= static_cast<double>(fr.length) && !a->shares_windows)) continue;
    if (fr.length <= kKernelLongest && kernel_bytes + 16 * fr.length <= kKernelBudget) {
      fr.form = Form::kKernel;
      kernel_bytes += 16 * fr.length;
      longest_kept = std::max(longest_kept, fr.length);
    } else if (window_bytes + 4 * fr.length <=
               (a->shares_windows ? kSharedWindowBudget : kWindowBudget)) {
      fr.form = Form::kWindow;
      window_bytes += 4 * fr.length;
    }
  }

  int32_t nthreads = o.nthreads;
  if (nthreads == 0) nthreads = lpsd_layout::threads_for_work(nx * nchan, nf, lpsd_threads_available());
  nthreads = std::max(1, std::min(nthreads, a->nf));
  a->workers = new lpsd_workers::Workers(nthreads, o.cancel, o.cancel_user);
  a->scratch.resize(static_cast<size_t>(a->workers->size()));
  const int64_t most_blocks = ceil_div(std::max(kPiece, longest_kept), kSumBlock);
  for (Scratch &s : a->scratch) {
    s.kernel_cos.resize(static_cast<size_t>(kPiece));
    s.kernel_sin.resize(static_cast<size_t>(kPiece));
    s.read.resize(static_cast<size_t>(lpsd_segment_terms::kReadChunk));
    s.parts.resize(static_cast<size_t>(2 * most_blocks * kBatch));
    s.bins.resize(4 * static_cast<size_t>(nchan) * kBatch);
  }
  return LPSD_OK;
}

// The buffers, made at the first push (a loaded state needs none).
void make_buffers(Acc *a, int64_t block) {
  if (a->capacity > 0) return;
  if (block <= 0) block = std::max<int64_t>(1 << 16, kBufferDoubles / a->nchan);
  block = std::min(block, a->end - a->first);
  a->capacity = block + kCarry;
  for (Buffer &b : a->buffers) {
    b.x.assign(static_cast<size_t>(a->capacity) * static_cast<size_t>(a->nchan), 0.0);
    b.first = a->first;
    b.size = 0;
  }
}

// ---- Saved states -----------------------------------------------------------------------

int64_t open_count(const Acc &a) {
  int64_t n = 0;
  for (const Frequency &fr : a.f) n += static_cast<int64_t>(fr.open.size());
  return n;
}

int64_t record_size(const Acc &a) { return 4 + 4 * static_cast<int64_t>(a.nchan); }

int64_t saved_size(const Acc &a) {
  return kSavedHeader + static_cast<int64_t>(a.nf) * (1 + static_cast<int64_t>(a.nsums)) +
         open_count(a) * record_size(a);
}

void write_saved(const Acc &a, double *out) {
  double *p = out;
  const double header[kSavedHeader] = {kSavedMark, kSavedVersion, a.fingerprint,
                                        static_cast<double>(a.nx), static_cast<double>(a.first),
                                        static_cast<double>(a.end), static_cast<double>(a.nchan),
                                        static_cast<double>(a.nf), static_cast<double>(a.nsums),
                                        static_cast<double>(open_count(a)),
                                        static_cast<double>(record_size(a)), 0.0};
  p = std::copy(header, header + kSavedHeader, p);
  for (const Frequency &fr : a.f) {
    *p++ = static_cast<double>(fr.done);
    p = std::copy(fr.sums.begin(), fr.sums.end(), p);
  }
  for (size_t j = 0; j < a.f.size(); ++j)
    for (const Open &o : a.f[j].open) {
      *p++ = static_cast<double>(j);
      *p++ = static_cast<double>(o.k);
      *p++ = static_cast<double>(o.from);
      *p++ = static_cast<double>(o.upto);
      p = std::copy(o.v.begin(), o.v.end(), p);
    }
}

// A saved state read back and checked against acc's request.
struct Saved {
  int64_t first = 0, end = 0;
  std::vector<int64_t> done;
  std::vector<double> sums;                 // nf * nsums
  std::vector<std::vector<Open>> open;      // per frequency, rising k
};

bool whole_in(double v, int64_t lo, int64_t hi, int64_t *out) {
  if (!(v >= static_cast<double>(lo) && v <= static_cast<double>(hi)) || v != std::floor(v))
    return false;
  *out = static_cast<int64_t>(v);
  return true;
}

bool read_saved(const Acc &a, const double *in, int64_t size, Saved *s) {
  if (in == nullptr || size < kSavedHeader || in[0] != kSavedMark || in[1] != kSavedVersion ||
      in[2] != a.fingerprint || in[3] != static_cast<double>(a.nx) ||
      in[6] != static_cast<double>(a.nchan) || in[7] != static_cast<double>(a.nf) ||
      in[8] != static_cast<double>(a.nsums) || in[10] != static_cast<double>(record_size(a)))
    return false;
  int64_t records = 0;
  if (!whole_in(in[4], 0, a.nx - 1, &s->first) || !whole_in(in[5], s->first + 1, a.nx, &s->end) ||
      !whole_in(in[9], 0, size, &records))
    return false;
  const int64_t per = 1 + static_cast<int64_t>(a.nsums);
  if (size != kSavedHeader + a.nf * per + records * record_size(a)) return false;
  const double *p = in + kSavedHeader;
  s->done.resize(static_cast<size_t>(a.nf));
  s->sums.resize(static_cast<size_t>(a.nf) * a.nsums);
  s->open.assign(static_cast<size_t>(a.nf), {});
  for (int32_t j = 0; j < a.nf; ++j, p += per) {
    if (!whole_in(p[0], 0, a.f[static_cast<size_t>(j)].segments, &s->done[static_cast<size_t>(j)]))
      return false;
    std::copy(p + 1, p + per, s->sums.begin() + static_cast<size_t>(j) * a.nsums);
  }
  for (int64_t r = 0; r < records; ++r, p += record_size(a)) {
    int64_t j = 0;
    Open o;
    if (!whole_in(p[0], 0, a.nf - 1, &j)) return false;
    const Frequency &fr = a.f[static_cast<size_t>(j)];
    if (!whole_in(p[1], 0, fr.segments - 1, &o.k) || !whole_in(p[2], 0, fr.length, &o.from) ||
        !whole_in(p[3], o.from, fr.length, &o.upto))
      return false;
    // The part must be the segment's samples inside the range.
    const int64_t start = o.k * fr.shift;
    if (o.from != std::max<int64_t>(0, s->first - start) ||
        o.upto != std::min(fr.length, s->end - start) || o.upto <= o.from)
      return false;
    std::vector<Open> &list = s->open[static_cast<size_t>(j)];
    if (!list.empty() && list.back().k >= o.k) return false;
    o.v.assign(p + 4, p + record_size(a));
    o.settled = true;
    list.push_back(std::move(o));
  }
  return true;
}

// acc's state from a saved one: no samples pending, the range complete.
void take_saved(Acc *a, Saved *s) {
  a->first = s->first;
  a->end = s->end;
  a->taken = a->end - a->first;
  a->complete = true;
  for (int32_t j = 0; j < a->nf; ++j) {
    Frequency &fr = a->f[static_cast<size_t>(j)];
    fr.done = s->done[static_cast<size_t>(j)];
    std::copy(s->sums.begin() + static_cast<size_t>(j) * a->nsums,
              s->sums.begin() + static_cast<size_t>(j + 1) * a->nsums, fr.sums.begin());
    fr.open = std::move(s->open[static_cast<size_t>(j)]);
    fr.moments = Moments();
    fr.next_k = fr.k_end = std::min(fr.segments, ceil_div(a->end, fr.shift));
  }
}

}  // namespace

// ---- The C interface ---------------------------------------------------------------------

extern "C" int32_t lpsd_blocks_open(lpsd_blocks **acc, int64_t nx, int64_t first, int64_t count,
                                    int32_t nchan, const double *m, const double *L, int64_t nf,
                                    double fs, int32_t wintype, double psll,
                                    const lpsd_cross_options *options, const lpsd_trend *trends) {
  lpsd_cross_options o;
  lpsd_cross_defaults(&o);
  if (options != nullptr) o = *options;
  if (o.message != nullptr && o.message_size > 0) o.message[0] = '\0';
  if (acc == nullptr) {
    lpsd_engine::refuse(o, "acc must not be null");
    return LPSD_BAD_ARGUMENT;
  }
  *acc = nullptr;
  lpsd_blocks *a = nullptr;
  try {
    a = new lpsd_blocks;
    const int32_t status = set_up(a, nx, first, count, nchan, m, L, nf, fs, wintype, psll, o, trends);
    if (status != LPSD_OK) {
      delete a;
      return status;
    }
  } catch (const std::bad_alloc &) {
    delete a;
    lpsd_engine::refuse(o, "not enough memory for the accumulator");
    return LPSD_NO_MEMORY;
  }
  *acc = a;
  return LPSD_OK;
}

extern "C" int32_t lpsd_blocks_push(lpsd_blocks *a, const double *x, int64_t count,
                                    int64_t channel_stride, int64_t sample_stride) {
  if (a == nullptr) return LPSD_BAD_ARGUMENT;
  if (a->message != nullptr && a->message_size > 0) a->message[0] = '\0';
  if (a->broken) {
    say(a->message, a->message_size, "### lpsd_blocks_push: the accumulator has stopped");
    return LPSD_BAD_ARGUMENT;
  }
  if (count < 0 || (count > 0 && x == nullptr)) {
    say(a->message, a->message_size, "### lpsd_blocks_push: count must be >= 0 with samples");
    return LPSD_BAD_ARGUMENT;
  }
  if (count > a->end - a->first - a->taken) {
    say(a->message, a->message_size,
        "### lpsd_blocks_push: %lld samples are more than the %lld the range has left",
        static_cast<long long>(count), static_cast<long long>(a->end - a->first - a->taken));
    return LPSD_BAD_ARGUMENT;
  }
  if (count == 0) return LPSD_OK;
  try {
    make_buffers(a, 0);
  } catch (const std::bad_alloc &) {
    say(a->message, a->message_size, "### lpsd_blocks_push: not enough memory for the buffers");
    return LPSD_NO_MEMORY;
  }
  int64_t done = 0;
  while (done < count) {
    Buffer &b = a->buffers[a->fill];
    const int64_t n = std::min(count - done, a->capacity - b.size);
    for (int32_t c = 0; c < a->nchan; ++c) {
      double *out = b.x.data() + static_cast<size_t>(c) * a->capacity + b.size;
      const double *in = x + c * channel_stride + done * sample_stride;
      if (sample_stride == 1)
        std::memcpy(out, in, static_cast<size_t>(n) * sizeof(double));
      else
        for (int64_t i = 0; i < n; ++i) out[i] = in[i * sample_stride];
    }
    b.size += n;
    done += n;
    a->taken += n;
    if (b.size == a->capacity) {
      int32_t status = wait_buffer(a);
      if (status != LPSD_OK) return status;
      const bool final = a->first + a->taken == a->end;
      Buffer &next = a->buffers[1 - a->fill];
      carry(a, b, &next);
      start_buffer(a, a->fill, final);
      a->fill = 1 - a->fill;
      if (final) {
        status = wait_buffer(a);
        if (status != LPSD_OK) return status;
      }
    }
  }
  return LPSD_OK;
}

extern "C" int64_t lpsd_blocks_taken(const lpsd_blocks *a) { return a == nullptr ? 0 : a->taken; }

extern "C" const char *lpsd_blocks_message(const lpsd_blocks *a) {
  return a == nullptr ? "" : a->text;
}

extern "C" int32_t lpsd_blocks_result(lpsd_blocks *a, const lpsd_cross_result *r) {
  if (a == nullptr) return LPSD_BAD_ARGUMENT;
  if (a->message != nullptr && a->message_size > 0) a->message[0] = '\0';
  if (r == nullptr || r->psd == nullptr || r->enbw == nullptr || r->dof == nullptr ||
      r->segments == nullptr || (a->npairs > 0 && r->csd == nullptr)) {
    say(a->message, a->message_size,
        "### lpsd_blocks_result: the psd, enbw, dof and segments arrays (and csd) are needed");
    return LPSD_BAD_ARGUMENT;
  }
  if (a->broken) {
    say(a->message, a->message_size, "### lpsd_blocks_result: the accumulator has stopped");
    return LPSD_BAD_ARGUMENT;
  }
  int32_t status = flush(a);
  if (status != LPSD_OK) return status;
  // The window's figures, each frequency on a worker.
  a->workers->start(static_cast<size_t>(a->nf), [a](size_t j, int32_t thread) {
    Frequency &fr = a->f[j];
    if (fr.figures_ready) return;
    Scratch *s = &a->scratch[static_cast<size_t>(thread)];
    bool ok = true;
    ok = make_kept(*a, &fr) && make_figures(*a, &fr, s);
    if (!ok) a->failed.store(true);
  });
  a->busy = true;
  a->busy_final = a->complete;
  status = wait_buffer(a);
  if (status != LPSD_OK) return status;
  const size_t nf = static_cast<size_t>(a->nf);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (size_t j = 0; j < nf; ++j) {
    const Frequency &fr = a->f[j];
    const double K = static_cast<double>(fr.done);
    double enbw = 0.0, power = 0.0, density = 0.0;
    for (int32_t c = 0; c < a->nchan; ++c) {
      lpsd_kernels::store_results(&enbw, &power, &density, 0, a->fs, 2.0 * fr.sums[c] / K, fr.ws,
                                  fr.ws2);
      r->psd[c * nf + j] = fr.done > 0 ? density : nan;
      if (r->ps != nullptr) r->ps[c * nf + j] = fr.done > 0 ? power : nan;
    }
    for (int32_t p = 0; p < a->npairs * 2; ++p) {
      lpsd_kernels::store_results(&enbw, &power, &density, 0, a->fs,
                                  2.0 * fr.sums[static_cast<size_t>(a->nchan + p)] / K, fr.ws,
                                  fr.ws2);
      const size_t at = 2 * (static_cast<size_t>(p / 2) * nf + j) + p % 2;
      r->csd[at] = fr.done > 0 ? density : nan;
      if (r->cps != nullptr) r->cps[at] = fr.done > 0 ? power : nan;
    }
    r->enbw[j] = enbw;
    r->dof[j] = fr.done > 0 ? lpsd_segment_terms::dof_of(fr.done, fr.rho) : nan;
    r->segments[j] = fr.done;
    if (r->shift != nullptr) r->shift[j] = fr.shift;
  }
  return LPSD_OK;
}

extern "C" int64_t lpsd_blocks_saved_size(lpsd_blocks *a) {
  if (a == nullptr || a->broken || flush(a) != LPSD_OK) return -1;
  return saved_size(*a);
}

extern "C" int32_t lpsd_blocks_save(lpsd_blocks *a, double *saved) {
  if (a == nullptr || saved == nullptr) return LPSD_BAD_ARGUMENT;
  if (a->broken) return LPSD_BAD_ARGUMENT;
  const int32_t status = flush(a);
  if (status != LPSD_OK) return status;
  if (!a->complete) {
    say(a->message, a->message_size, "### lpsd_blocks_save: the range's samples are not all pushed");
    return LPSD_BAD_ARGUMENT;
  }
  settle_moments(a);
  write_saved(*a, saved);
  return LPSD_OK;
}

extern "C" int32_t lpsd_blocks_load(lpsd_blocks *a, const double *saved, int64_t saved_size) {
  if (a == nullptr) return LPSD_BAD_ARGUMENT;
  if (wait_buffer(a) != LPSD_OK) return LPSD_INTERRUPTED;
  try {
    Saved s;
    if (!read_saved(*a, saved, saved_size, &s)) {
      say(a->message, a->message_size,
          "### lpsd_blocks_load: the saved state is not one of this plan and these options");
      return LPSD_BAD_ARGUMENT;
    }
    take_saved(a, &s);
  } catch (const std::bad_alloc &) {
    return LPSD_NO_MEMORY;
  }
  return LPSD_OK;
}

extern "C" int32_t lpsd_blocks_absorb(lpsd_blocks *a, const double *saved, int64_t saved_size) {
  if (a == nullptr) return LPSD_BAD_ARGUMENT;
  int32_t status = flush(a);
  if (status != LPSD_OK) return status;
  try {
    Saved s;
    if (!a->complete || !read_saved(*a, saved, saved_size, &s) || s.first != a->end) {
      say(a->message, a->message_size,
          "### lpsd_blocks_absorb: the saved state is not the next chunk of this plan and "
          "these options");
      return LPSD_BAD_ARGUMENT;
    }
    settle_moments(a);
    Scratch &scratch = a->scratch[0];
    for (int32_t j = 0; j < a->nf; ++j) {
      Frequency &fr = a->f[static_cast<size_t>(j)];
      std::vector<Open> &right = s.open[static_cast<size_t>(j)];
      std::vector<Open> merged;
      size_t r = 0;
      for (Open &o : fr.open) {
        while (r < right.size() && right[r].k < o.k) merged.push_back(std::move(right[r++]));
        if (r < right.size() && right[r].k == o.k) {
          for (size_t i = 0; i < o.v.size(); ++i) o.v[i] += right[r].v[i];
          o.upto = right[r].upto;
          ++r;
        }
        merged.push_back(std::move(o));
      }
      while (r < right.size()) merged.push_back(std::move(right[r++]));
      // Segments now whole are completed in rising order, between this
      // range's sums and the next one's.
      std::vector<Open> still;
      for (Open &o : merged) {
        if (o.from == 0 && o.upto == fr.length) {
          if (!complete_open(*a, &fr, o, &scratch)) {
            say(a->message, a->message_size, "### lpsd_blocks_absorb: sampling the window failed");
            return LPSD_WINDOW_FAILED;
          }
        } else {
          still.push_back(std::move(o));
        }
      }
      fr.open = std::move(still);
      for (size_t i = 0; i < a->nsums; ++i)
        fr.sums[i] += s.sums[static_cast<size_t>(j) * a->nsums + i];
      fr.done += s.done[static_cast<size_t>(j)];
    }
    a->end = s.end;
    a->taken = a->end - a->first;
    for (Frequency &fr : a->f) fr.next_k = fr.k_end = std::min(fr.segments, ceil_div(a->end, fr.shift));
  } catch (const std::bad_alloc &) {
    return LPSD_NO_MEMORY;
  }
  return LPSD_OK;
}

extern "C" void lpsd_blocks_close(lpsd_blocks *a) {
  if (a == nullptr) return;
  if (a->busy) a->workers->wait();
  delete a;
}
