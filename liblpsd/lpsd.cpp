// lpsd.cpp: the in-memory LPSD engine. For each frequency of the plan it
// samples the window at that frequency's segment length, builds the windowed
// sine and cosine kernels once for every channel, and sums the squared DFT
// bin (or, where pairs or per-segment detrending ask for it, each segment's
// complex bin) over all segments. The frequencies are independent and are
// spread over worker threads as the schedule (lpsd_schedule.h) lays out:
// short ones in groups that share passes over x, long ones cut into pieces
// of their kernel, so that no core waits at the end, or, where the series is
// beyond the caches, in groups of long frequencies that share passes over
// it. Only the calling thread calls the cancellation callback.
#include "lpsd.h"
#include "lpsd_cross.h"
#include "lpsd_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "lpsd_kernels.h"
#include "lpsd_layout.h"
#include "lpsd_long_paths.h"
#include "lpsd_schedule.h"
#include "lpsd_segment_terms.h"
#include "lpsd_stats.h"
#include "lpsd_sums.h"
#include "lpsd_workers.h"
#include "taperkit.h"

namespace {
using lpsd_kernels::kTwoPi;
using lpsd_segment_terms::add_trend_transforms;
using lpsd_segment_terms::overlap_dof;
using lpsd_segment_terms::TrendTransforms;
using lpsd_schedule::Route;
using lpsd_schedule::WindowForm;

// A frequency no longer than this is done by one thread at once; a longer one
// is cut into pieces of this many kernel samples. Its kernel pieces stay in a
// core's second-level cache while every segment runs over them. Any multiple
// of the sum block gives the same results.
const int32_t kDefaultChunk = 8 * lpsd_sums::kSumBlock;
// Window sums go by blocks of this many samples; pieces start at multiples of it.
const int32_t kWindowSumBlock = static_cast<int32_t>(taperkit_sampling::kWindowSumBlock);
static_assert(lpsd_sums::kSumBlock % taperkit_sampling::kWindowSumBlock == 0,
              "pieces of long frequencies start at a window-sum block");
static_assert(kDefaultChunk == LPSD_DEFAULT_CHUNK, "the header names the default piece");
using lpsd_schedule::kMaxGroup;
using lpsd_schedule::kMaxLongGroup;
using lpsd_schedule::kMaxRegionalGroup;
using lpsd_schedule::kRegionalGroups;
// A group of short frequencies goes over x in steps of this many samples:
// x is read from memory once a group instead of once a frequency, and each
// step of it serves every frequency of the group from cache.
const int64_t kPassStep = 8192;
// Shared passes of long frequencies go in steps of this many samples (a
// step stays in a core's own cache while every member runs over it).
const int64_t kLongStep = 16384;
// Segments whose complex bins are held at once where pairs or per-segment
// detrending need them: a few kB a channel.
const int32_t kBinBatch = 256;
// Samples read at once for the moments of segments and the window's overlap.
const int64_t kReadChunk = 4096;

// Rounded segment lengths fit 32 bits: the caller has checked them.
int32_t rounded_length(double L) { return static_cast<int32_t>(lpsd_layout::rounded_length(L)); }

using lpsd_layout::ceil_div;

// Sum and first moment (about each segment's start) of segments k0 ... k0+nb-1
// of one channel, whose samples read(first, count) gives (count <=
// kReadChunk). Segment k covers the stride blocks k ... k+q-1 of shift
// samples and the first r samples of block k+q (length = q*shift + r), so
// each sample is added once per block it lies in, not once per segment.
// stride : 4*(nb + q) doubles of scratch.
template <class Read>
void segment_moments(const Read &read, int64_t k0, int32_t nb, int64_t length, int64_t shift,
                     double *stride, double *sum, double *moment) {
  const int64_t q = length / shift, r = length % shift;
  const int64_t n_blocks = nb + q;
  double *full_sum = stride, *full_moment = stride + n_blocks;
  double *head_sum = stride + 2 * n_blocks, *head_moment = stride + 3 * n_blocks;
  for (int64_t b = 0; b < n_blocks; ++b) {
    // The last block serves only as the head of the last segment's tail.
    const int64_t total = b + 1 < n_blocks ? shift : r;
    const int64_t start = (k0 + b) * shift;
    double s = 0.0, t = 0.0;
    bool head = false;
    for (int64_t pos = 0; pos < total; pos += kReadChunk) {
      const int64_t count = std::min(kReadChunk, total - pos);
      const double *block = read(start + pos, count);
      for (int64_t i = 0; i < count; ++i) {
        if (pos + i == r) head_sum[b] = s, head_moment[b] = t, head = true;
        s += block[i];
        t += static_cast<double>(pos + i) * block[i];
      }
    }
    if (!head) head_sum[b] = s, head_moment[b] = t;
    if (b + 1 < n_blocks) full_sum[b] = s, full_moment[b] = t;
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

struct SlotStorage {
  double *angle_storage = nullptr;  // lpsd_kernels::table_size(longest) doubles
  // (re, im) of block b of segment k of channel c at 2*((c*K + k)*n_blocks + b)
  double *parts = nullptr;
  // Room in the caller's tables (buffer_size doubles) for the first half of
  // a window sampled whole, and its working storage while it is sampled.
  double *buffer = nullptr;
  int64_t buffer_size = 0;
};

// A long frequency in flight: its window, and the block values of every
// segment until all pieces are done. The window is either sampled whole
// (w.win), or its first half is (in the slot's room: each piece takes the
// second half's samples as mirror images), or each piece takes its own
// samples (from the compact form of a cosine sum, or, for Kaiser, from the
// parameter alone). But for the whole window, the window sums come from the
// pieces' blocks, made with their kernels.
struct LongFrequency {
  SlotStorage room;
  int32_t j = 0;
  taperkit w;
  int32_t length = 0, n_blocks = 0, n_pieces = 0;
  int64_t shift = 0, n_segments = 0;
  lpsd_kernels::Tables angles;
  int32_t next_piece = 0, pieces_left = 0;
  double *form = nullptr;   // the compact window, then (ws, ws2) of each window-sum block
  double *window_blocks = nullptr;
  lpsd_kernels::HanningTable hanning;
  taperkit_sampling::CosineSumForm cosine;
  WindowForm kind = WindowForm::kWhole;
};

// Frees what a long frequency holds of its own: its window and its compact form.
void release_window(LongFrequency *f) {
  std::free(f->w.win);
  f->w.win = nullptr;
  std::free(f->form);
  f->form = nullptr;
}

// A group of long frequencies in flight region by region. Its members are
// first set up (window and angle tables, one task a member), then its
// units are handed out in region order: unit u is piece p of member g over
// region r, u = r * (pieces of all members) + (pieces of members before g) + p.
struct RegionalGroup {
  LongFrequency *members = nullptr;  // kMaxRegionalGroup of them
  int32_t count = 0;
  int32_t next_setup = 0, setups_left = 0;
  int32_t pieces_before[kMaxRegionalGroup + 1] = {};
  int64_t n_regions = 0, n_units = 0, next_unit = 0;
  int64_t units_left[kMaxRegionalGroup] = {};  // of each member
  int32_t members_left = 0;
  int64_t serial = 0;  // the order in which groups were formed
  bool active = false;
  bool failed[kMaxRegionalGroup] = {};
};

// The member whose piece unit u is.
int32_t group_member(const RegionalGroup &g, int64_t unit) {
  const int64_t in_region = unit % g.pieces_before[g.count];
  int32_t m = 0;
  while (g.pieces_before[m + 1] <= in_region) ++m;
  return m;
}

// One thread's working arrays, sized before any worker starts.
struct ThreadScratch {
  std::vector<double> sums;      // running sums of the frequencies a thread has in hand
  std::vector<double> parts;     // block values of a batch of segments of one channel
  std::vector<double> bins;      // (re, im) of segment k of channel c at 2*(c*nb + k)
  std::vector<double> stride;    // stride-block sums for the moments
  std::vector<double> moments;   // sum, then first moment, of each held segment
  std::vector<double> read_a, read_b;  // samples of x or of a window read a chunk at a time
};

class Core {
 public:
  Core(const lpsd_engine::Request &request, const lpsd_engine::Outputs &out, int32_t chunk)
      : req_(request), out_(out), x_(request.x), m_(request.m), L_(request.L),
        fs_(request.fs), nx_(request.nx), nf_(request.nf), nchan_(request.nchan),
        window_(request.window), win_no_(request.win_no), chunk_(chunk),
        sums_(lpsd_sums::best()), machine_(lpsd_schedule::Machine::current()) {}
  ~Core();

  // Lays the per-thread kernels and the block values of long frequencies out
  // in the two tables (null: in scratch of the core's own, as large as
  // nthreads need); gives the number of threads that fit (at least 1).
  int32_t plan(int32_t nthreads, double *table_a, double *table_b, size_t table_size);
  // Computes on nthreads threads: the calling one among them, or, with a
  // cancellation callback, nthreads workers watched by the calling thread.
  void run(int32_t nthreads, lpsd_cancel_fn cancel, void *cancel_user);
  bool failed() const { return failed_; }
  bool cancelled() const { return cancelled_; }
  // The fraction of the segment sums done: frequencies stored, weighed by
  // their multiply-adds.
  double fraction_done() const {
    return work_total_ > 0.0 ? static_cast<double>(work_done_.load(std::memory_order_relaxed)) /
                                   work_total_
                             : 1.0;
  }

 private:
  // poll: the calling thread alone, asking the callback between pieces.
  void work(int32_t thread, bool poll);
  // Short frequencies js[0 ... count-1] in one pass over x; false when a
  // window could not be sampled.
  bool short_group(int32_t thread, const int32_t *js, int32_t count);
  // Long frequencies js[0 ... count-1] in shared passes over x; false when a
  // window sample could not be formed.
  bool long_group(int32_t thread, const int32_t *js, int32_t count);
  // Window samples first ... first+count-1 at a segment length for the
  // shared passes: from the compact Hanning form when given, else as
  // makewin_range samples them.
  bool long_window(const lpsd_kernels::HanningTable *hanning, int32_t length, int32_t first,
                   int32_t count, double *out) const;
  // Samples the window of long frequency j into slot; false when makewin failed.
  bool start_long(int32_t j, LongFrequency *slot);
  // Window samples first ... first+count-1 of long frequency f (count at
  // most a piece), in out or where they lie.
  const double *piece_window(const LongFrequency &f, int32_t first, int32_t count,
                             double *out) const;
  // Piece p over segments k0 ... k1-1; with window_sums, the piece's blocks
  // of the window sums too (where the window is formed piece by piece).
  void run_piece(int32_t thread, LongFrequency *f, int32_t piece, int64_t k0, int64_t k1,
                 bool window_sums);
  // With the lock held: forms a group of the regional frequencies that come
  // next in order_; false when no group is free.
  bool form_group();
  // With the lock held: the group with a task to hand out, or null.
  RegionalGroup *group_with_task();
  // One task of group g for its member m, taken with the lock held and run
  // without it: unit -1 sets the member up, else unit is one of its pieces.
  void regional_task(int32_t thread, RegionalGroup *g, int32_t m, int64_t unit);
  void finish_long(int32_t thread, LongFrequency *f);
  bool sample_window(int32_t j, taperkit *w);

  // Samples first ... first+count-1 of channel c as the analysis takes
  // them: where they lie in x, or, with a whole-series trend, detrended into out.
  const double *samples(int32_t c, int64_t first, int64_t count, double *out) const;
  // The bins of channel c of nb segments from k0 (in bins, at 2*(c*nb + k))
  // less their segment trends.
  void remove_trends(ThreadScratch &s, int32_t c, int64_t k0, int32_t nb, int64_t length,
                     int64_t shift, const TrendTransforms &trend, double *bins);
  // The bins of channel c of nb segments from k0 of a short frequency into
  // bins (at 2*(c*nb + k)), less their segment trends where those are removed.
  void short_bins(ThreadScratch &s, int32_t c, int64_t k0, int32_t nb, int32_t length,
                  int64_t shift, int32_t blocks, const double *kernel_cos,
                  const double *kernel_sin, const TrendTransforms &trend, double *bins);
  // Adds the products of nb held segments (bins, at 2*(c*nb + k)) to sums,
  // segment by segment in rising order.
  void accumulate(const double *bins, int32_t nb, double *sums) const;
  // Stores the results of frequency j from its running sums.
  void store(int32_t j, const double *sums, double ws, double ws2, double dof);
  void ran(int32_t j, Route route) const {
    if (req_.ran != nullptr) req_.ran[j] = route;
  }
  const double *channel(int32_t c) const { return x_ + static_cast<size_t>(c) * static_cast<size_t>(nx_); }
  int32_t length(int32_t j) const { return length_[static_cast<size_t>(j)]; }
  int64_t shift(int32_t j) const { return shift_[static_cast<size_t>(j)]; }
  int64_t segments(int32_t j) const { return segments_[static_cast<size_t>(j)]; }
  Route route(int32_t j) const { return schedule_.routes[static_cast<size_t>(j)]; }

  lpsd_engine::Request req_;
  lpsd_engine::Outputs out_;
  const double *x_, *m_, *L_;
  double fs_;
  int64_t nx_;
  int32_t nf_, nchan_;
  const taperkit *window_;
  int32_t win_no_, chunk_;
  const lpsd_sums::Variant &sums_;
  lpsd_schedule::Machine machine_;
  lpsd_schedule::Schedule schedule_;
  lpsd_schedule::WindowKind window_kind_ = lpsd_schedule::WindowKind::kOther;
  std::vector<int32_t> length_;
  std::vector<int64_t> shift_, segments_;
  bool bins_ = false;    // each segment's complex bin is needed
  bool trend_ = false;   // a whole-series trend is removed as samples are read
  std::vector<lpsd_sums::SeriesTrend> series_trends_;  // each channel's, for the sums
  size_t nsums_ = 1;     // running sums of a frequency: a channel's, then a pair's (re, im)
  std::vector<ThreadScratch> scratch_;
  // The shared passes over x for long frequencies: per thread kMaxLongGroup
  // members' angle tables and windows.
  int32_t threads_ = 1;  // the threads that plan() found room for
  double *long_storage_ = nullptr;       // in a table's free room, or in own_long_
  std::vector<double> own_long_;
  size_t long_angles_ = 0, long_window_ = 0;  // doubles of a member's tables
  lpsd_cancel_fn cancel_ = nullptr;
  void *cancel_user_ = nullptr;
  std::atomic<int64_t> work_done_{0};
  double work_total_ = 0.0;
  std::vector<double> own_a_, own_b_, own_slots_;  // the tables when the caller gives none
  std::unique_ptr<double[]> own_buffers_;           // the slots' window room, then

  std::vector<double *> kernel_cos_, kernel_sin_;  // per thread, chunk_ doubles
  std::vector<double> angle_storage_;  // per thread and per slot: the kernels' angle tables
  size_t thread_angles_ = 0, slot_angles_ = 0;     // doubles of each
  int64_t kernel_room_ = 0;                         // kernel samples a thread can hold
  std::vector<LongFrequency> slots_;
  std::vector<LongFrequency *> free_slots_;
  RegionalGroup groups_[kRegionalGroups];
  std::vector<LongFrequency> regional_members_;
  std::vector<double> regional_storage_;
  int32_t groups_active_ = 0;
  int64_t groups_formed_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;
  size_t next_ = 0;                      // into schedule_.order
  std::vector<LongFrequency *> pending_;  // long frequencies with pieces to hand out
  int32_t in_flight_ = 0;                // long frequencies not yet finished
  bool failed_ = false;
  bool cancelled_ = false;
  // cancelled_ for the shared passes, which ask it at every step without the lock.
  std::atomic<bool> stopping_{false};
};

// A call stopped early leaves the windows of long frequencies in flight.
Core::~Core() {
  for (LongFrequency &slot : slots_) release_window(&slot);
  for (LongFrequency &member : regional_members_) release_window(&member);
}

int32_t Core::plan(int32_t nthreads, double *table_a, double *table_b, size_t table_size) {
  bins_ = req_.npairs > 0 || req_.segment_detrend != LPSD_DETREND_NONE;
  trend_ = req_.trend != nullptr;
  for (int32_t c = 0; trend_ && c < nchan_; ++c) {
    lpsd_sums::SeriesTrend t;
    t.mean = req_.trend[c].mean;
    t.centre = req_.trend[c].centre;
    t.slope = req_.trend[c].slope;
    t.line = req_.trend[c].mode == LPSD_DETREND_LINEAR;
    series_trends_.push_back(t);
  }
  nsums_ = static_cast<size_t>(nchan_) + 2 * static_cast<size_t>(req_.npairs);
  if (lpsd_kernels::is_hanning(win_no_))
    window_kind_ = lpsd_schedule::WindowKind::kHanning;
  else if (win_no_ == TAPERKIT_KAISER_WINDOW)
    window_kind_ = lpsd_schedule::WindowKind::kKaiser;
  length_.resize(static_cast<size_t>(nf_));
  shift_.resize(static_cast<size_t>(nf_));
  segments_.resize(static_cast<size_t>(nf_));
  int32_t longest = 1;
  for (int32_t j = 0; j < nf_; ++j) {
    const size_t i = static_cast<size_t>(j);
    length_[i] = rounded_length(L_[j]);
    shift_[i] = req_.overlap > 0.0 ? lpsd_segment_shift(length_[i], req_.overlap) : length_[i];
    segments_[i] = lpsd_overlapped_segments(nx_, length_[i], shift_[i]);
    longest = std::max(longest, length_[i]);
    work_total_ += static_cast<double>(segments_[i]) * static_cast<double>(length_[i]);
  }

  const int32_t requested = std::max(nthreads, 1);
  lpsd_schedule::Request request;
  request.nx = nx_;
  request.nchan = nchan_;
  request.lengths = length_;
  request.shifts = shift_;
  request.window = window_kind_;
  request.threads = requested;
  request.chunk = chunk_;
  request.bins = bins_;
  request.trend = trend_;
  request.path = req_.path;
  const int32_t group_size = lpsd_schedule::make(request, machine_).short_group;

  size_t slot_size = 0;
  int32_t n_short = 0;
  // The short frequencies' lengths added up, as far as the largest group's room.
  const int64_t most_room = int64_t{chunk_} * (kMaxGroup / lpsd_schedule::kMinGroup);
  int64_t short_total = 0;
  for (int32_t j = 0; j < nf_; ++j) {
    if (length(j) > chunk_) {
      slot_size = std::max(slot_size, static_cast<size_t>(2 * ceil_div(length(j), lpsd_sums::kSumBlock) *
                                                          segments(j) * nchan_));
    } else {
      ++n_short;
      short_total = std::min(short_total + length(j), most_room);
    }
  }
  // Each thread has its kernels at the front of the two tables: room for a
  // piece of a long frequency, and for a group of short ones side by side;
  // behind them lie the slots for the long frequencies in flight (a thread
  // starts a long frequency only when no other waits for helpers).
  const size_t piece_room = static_cast<size_t>(std::min(chunk_, longest));
  const int64_t group_room =
      std::min(short_total, int64_t{chunk_} * (group_size / lpsd_schedule::kMinGroup));
  size_t kernel_size = std::max(piece_room, static_cast<size_t>(group_room));
  const bool own_tables = table_a == nullptr || table_b == nullptr;
  int32_t fit = requested;
  size_t slots_in_a = 0;
  if (own_tables) {
    // Every thread's kernels; the slots get storage of their own below.
    const size_t threads = static_cast<size_t>(requested);
    table_size = threads * kernel_size;
    own_a_.resize(table_size);
    own_b_.resize(table_size);
    table_a = own_a_.data();
    table_b = own_b_.data();
  } else {
    // The threads whose kernels of kernel samples and slots fit the tables
    // (0 for none), one slot a thread, and the slots that table a then holds.
    auto threads_fitting = [&](size_t kernel, size_t *slots) {
      for (int32_t n = requested; n >= 1; --n) {
        const size_t used = static_cast<size_t>(n) * kernel;
        if (used > table_size) continue;
        *slots = slot_size == 0 ? static_cast<size_t>(n) : (table_size - used) / slot_size;
        if (2 * *slots >= static_cast<size_t>(n)) return n;
      }
      return 0;
    };
    fit = threads_fitting(kernel_size, &slots_in_a);
    // The room of groups gives way where it would leave fewer threads room.
    size_t slots = 0;
    const int32_t most = threads_fitting(piece_room, &slots);
    while (fit < most && kernel_size > piece_room) {
      kernel_size = std::max(piece_room, kernel_size / 2);
      fit = threads_fitting(kernel_size, &slots_in_a);
    }
    if (fit < 1) {
      // Too little room to cut frequencies: one thread does each at once,
      // which gives the same results.
      fit = 1;
      chunk_ = longest;
      kernel_size = static_cast<size_t>(longest);
      slot_size = 0;
      slots_in_a = 1;
    }
  }
  threads_ = fit;
  const size_t n_threads = static_cast<size_t>(fit);
  request.threads = fit;
  request.chunk = chunk_;
  schedule_ = lpsd_schedule::make(request, machine_);
  schedule_.short_group = group_size;
  // The long frequencies in flight at once: one a thread in the caller's
  // tables, as the schedule's budget allows in storage of the engine's own.
  const size_t n_slots =
      own_tables ? static_cast<size_t>(std::min(schedule_.long_in_flight, fit)) : n_threads;
  if (own_tables && slot_size > 0) own_slots_.resize(n_slots * slot_size);
  const size_t base = n_threads * kernel_size;
  for (size_t t = 0; t < n_threads; ++t) {
    kernel_cos_.push_back(table_a + t * kernel_size);
    kernel_sin_.push_back(table_b + t * kernel_size);
  }
  thread_angles_ = lpsd_kernels::table_size(std::min(chunk_, longest));
  kernel_room_ = static_cast<int64_t>(kernel_size);
  slot_angles_ = lpsd_kernels::table_size(longest);
  angle_storage_.resize(n_threads * thread_angles_ + n_slots * slot_angles_);
  slots_.resize(n_slots);
  for (size_t s = 0; s < n_slots; ++s) {
    if (own_tables)
      slots_[s].room.parts = slot_size > 0 ? own_slots_.data() + s * slot_size : nullptr;
    else
      slots_[s].room.parts = s < slots_in_a ? table_a + base + s * slot_size
                                            : table_b + base + (s - slots_in_a) * slot_size;
    slots_[s].room.angle_storage =
        angle_storage_.data() + n_threads * thread_angles_ + s * slot_angles_;
    free_slots_.push_back(&slots_[s]);
  }
  // Workers queue at most one long frequency each; no allocation once they run.
  pending_.reserve(n_slots);

  // Room of need doubles behind what the tables hold so far, where one of
  // them has it (the caller's tables, as long as the series, mostly do),
  // else in own.
  const size_t slots_a = own_tables ? 0 : std::min(slots_in_a, n_slots);
  size_t used_a = base + slots_a * slot_size;
  size_t used_b = base + (own_tables ? 0 : (n_slots - slots_a) * slot_size);
  auto room = [&](size_t need, std::vector<double> *own) {
    if (used_a <= table_size && table_size - used_a >= need) {
      used_a += need;
      return table_a + (used_a - need);
    }
    if (used_b <= table_size && table_size - used_b >= need) {
      used_b += need;
      return table_b + (used_b - need);
    }
    own->resize(need);
    return own->data();
  };
  if (schedule_.long_group > 1 ||
      std::find(schedule_.routes.begin(), schedule_.routes.end(), Route::kSharedPasses) !=
          schedule_.routes.end()) {
    long_angles_ = slot_angles_;
    // The compact window's room does not grow with the length everywhere
    // (its blocks double at some lengths): the most that any member needs.
    long_window_ = 0;
    if (window_kind_ == lpsd_schedule::WindowKind::kHanning) {
      for (int32_t j = 0; j < nf_; ++j)
        if (route(j) == Route::kSharedPasses)
          long_window_ = std::max(long_window_, lpsd_kernels::hanning_table_size(length(j)));
    }
    long_storage_ = room(n_threads * static_cast<size_t>(kMaxLongGroup) *
                             (long_angles_ + long_window_),
                         &own_long_);
  }

  // The regional groups: their members' block values (two doubles for every
  // block of x, for every channel) and angle tables.
  if (schedule_.regional_group > 0) {
    size_t member_parts = 0, member_angles = 0;
    for (int32_t j = 0; j < nf_; ++j) {
      if (route(j) != Route::kRegional) continue;
      member_parts = std::max(member_parts, static_cast<size_t>(2 * ceil_div(length(j), lpsd_sums::kSumBlock) *
                                                                segments(j) * nchan_));
      member_angles = std::max(member_angles, lpsd_kernels::table_size(length(j)));
    }
    const size_t per_group = static_cast<size_t>(schedule_.regional_group);
    const size_t n_members = static_cast<size_t>(kRegionalGroups) * per_group;
    regional_members_.resize(n_members);
    double *storage = room(n_members * (member_parts + member_angles), &regional_storage_);
    for (size_t i = 0; i < n_members; ++i) {
      regional_members_[i].room.parts = storage + i * (member_parts + member_angles);
      regional_members_[i].room.angle_storage = regional_members_[i].room.parts + member_parts;
    }
    for (int32_t g = 0; g < kRegionalGroups; ++g)
      groups_[g].members = regional_members_.data() + static_cast<size_t>(g) * per_group;
  }

  // What the tables have left goes to the slots as room for the first halves
  // of whole windows, which then need no allocation (and no fresh pages) of
  // their own; without the caller's tables, room of the engine's own, as
  // much as the windows of all threads may hold in the caches.
  if (own_tables) {
    const size_t per_slot = static_cast<size_t>(std::min<int64_t>(
        longest, lpsd_schedule::whole_windows_in_cache(machine_) / fit));
    own_buffers_.reset(new double[n_slots * per_slot]);
    for (size_t t = 0; t < n_slots; ++t) {
      slots_[t].room.buffer = own_buffers_.get() + t * per_slot;
      slots_[t].room.buffer_size = static_cast<int64_t>(per_slot);
    }
  } else {
    const size_t free_a = used_a <= table_size ? table_size - used_a : 0;
    const size_t free_b = used_b <= table_size ? table_size - used_b : 0;
    const size_t per_slot = std::max(free_a, free_b) / n_slots;
    double *room_start = free_a >= free_b ? table_a + used_a : table_b + used_b;
    for (size_t t = 0; per_slot > 0 && t < n_slots; ++t) {
      slots_[t].room.buffer = room_start + t * per_slot;
      slots_[t].room.buffer_size = static_cast<int64_t>(per_slot);
    }
  }

  // Each thread's scratch for the work that the request asks beyond the
  // single-channel sums.
  int64_t most_q = 1;
  for (int32_t j = 0; j < nf_; ++j) most_q = std::max(most_q, length(j) / shift(j));
  const int64_t most_blocks = ceil_div(std::min(chunk_, longest), lpsd_sums::kSumBlock);
  scratch_.resize(n_threads);
  for (ThreadScratch &s : scratch_) {
    s.sums.resize(static_cast<size_t>(kMaxGroup) * nsums_);
    if (bins_) s.parts.resize(static_cast<size_t>(kBinBatch) * 2 * static_cast<size_t>(most_blocks));
    s.bins.resize(static_cast<size_t>(nchan_) * 2 * kBinBatch);
    if (req_.segment_detrend != LPSD_DETREND_NONE) {
      s.stride.resize(4 * static_cast<size_t>(kBinBatch + most_q));
      s.moments.resize(2 * static_cast<size_t>(kBinBatch));
    }
    s.read_a.resize(static_cast<size_t>(kReadChunk));
    s.read_b.resize(static_cast<size_t>(kReadChunk));
  }
  return fit;
}

void Core::run(int32_t nthreads, lpsd_cancel_fn cancel, void *cancel_user) {
  cancel_ = cancel;
  cancel_user_ = cancel_user;
  // Without a callback the calling thread is worker 0; with one it watches,
  // asking at once and then every kCancelPoll. Fewer threads than asked
  // give the same results.
  lpsd_workers::Workers pool(cancel == nullptr ? nthreads - 1 : nthreads, cancel, cancel_user);
  const int32_t helpers = pool.threads();
  if (helpers == 0) {
    work(0, cancel != nullptr);
    return;
  }
  const int32_t first = cancel == nullptr ? 1 : 0;
  pool.start(static_cast<size_t>(helpers),
             [this, first](size_t t, int32_t) { work(first + static_cast<int32_t>(t), false); });
  if (cancel == nullptr) {
    work(0, false);
    pool.wait();
    return;
  }
  pool.wait(
      [this] {
        std::lock_guard<std::mutex> guard(mutex_);
        cancelled_ = true;
        stopping_.store(true, std::memory_order_relaxed);
        wake_.notify_all();
      },
      true);
}

bool Core::sample_window(int32_t j, taperkit *w) {
  return lpsd_kernels::sample_window(*window_, win_no_, length(j), w);
}

const double *Core::samples(int32_t c, int64_t first, int64_t count, double *out) const {
  const double *x = channel(c) + first;
  if (!trend_) return x;
  const lpsd_engine::Trend &t = req_.trend[c];
  for (int64_t i = 0; i < count; ++i) out[i] = x[i] - t.mean;
  if (t.mode == LPSD_DETREND_LINEAR)
    for (int64_t i = 0; i < count; ++i)
      out[i] = out[i] - (static_cast<double>(first + i) - t.centre) * t.slope;
  return out;
}

// Subtracts from each bin the transform of the segment's mean (and of its
// least-squares slope about the segment's centre): the windowed transform is
// linear, so removing a + b*(n - centre) from the samples removes
// a*constant + b*ramp from the bin.
void Core::remove_trends(ThreadScratch &s, int32_t c, int64_t k0, int32_t nb, int64_t length,
                         int64_t shift, const TrendTransforms &trend, double *bins) {
  auto read = [this, c, &s](int64_t first, int64_t count) {
    return samples(c, first, count, s.read_a.data());
  };
  double *sum = s.moments.data(), *moment = sum + nb;
  segment_moments(read, k0, nb, length, shift, s.stride.data(), sum, moment);
  for (int32_t k = 0; k < nb; ++k)
    lpsd_segment_terms::remove_segment_trend(req_.segment_detrend, length, sum[k], moment[k],
                                             trend, bins + 2 * (static_cast<size_t>(c) * nb + k));
}

void Core::short_bins(ThreadScratch &s, int32_t c, int64_t k0, int32_t nb, int32_t length,
                      int64_t shift, int32_t blocks, const double *kernel_cos,
                      const double *kernel_sin, const TrendTransforms &trend, double *bins) {
  const size_t parts_stride = 2 * static_cast<size_t>(blocks);
  const int64_t at = k0 * shift;
  if (trend_)
    sums_.block_parts_trend(channel(c) + at, static_cast<size_t>(shift), nb, kernel_cos,
                            kernel_sin, length, s.parts.data(), parts_stride,
                            series_trends_[static_cast<size_t>(c)], at);
  else
    sums_.block_parts(channel(c) + at, static_cast<size_t>(shift), nb, kernel_cos, kernel_sin,
                      length, s.parts.data(), parts_stride);
  for (int32_t k = 0; k < nb; ++k) {
    const double *part = s.parts.data() + static_cast<size_t>(k) * parts_stride;
    double re = 0.0, im = 0.0;
    for (int32_t b = 0; b < blocks; ++b) {
      re += part[2 * b];
      im += part[2 * b + 1];
    }
    double *bin = bins + 2 * (static_cast<size_t>(c) * nb + k);
    bin[0] = re;
    bin[1] = im;
  }
  if (req_.segment_detrend != LPSD_DETREND_NONE) remove_trends(s, c, k0, nb, length, shift, trend, bins);
}

void Core::accumulate(const double *bins, int32_t nb, double *sums) const {
  lpsd_segment_terms::accumulate_products(bins, nb, nchan_, req_.pairs, req_.npairs, sums);
}

// The averages scaled by one routine: the density A/fs/ws2 and the power
// spectrum A/ws^2 of every average A.
void Core::store(int32_t j, const double *sums, double ws, double ws2, double dof) {
  work_done_.fetch_add(segments(j) * length(j), std::memory_order_relaxed);
  const size_t nf = static_cast<size_t>(nf_);
  const double K = static_cast<double>(segments(j));
  double enbw = 0.0, power = 0.0, density = 0.0;
  for (int32_t c = 0; c < nchan_; ++c) {
    lpsd_kernels::store_results(&enbw, &power, &density, 0, fs_, 2.0 * sums[c] / K, ws, ws2);
    out_.psd[c * nf + static_cast<size_t>(j)] = density;
    if (out_.ps != nullptr) out_.ps[c * nf + static_cast<size_t>(j)] = power;
  }
  const double *cross = sums + nchan_;
  for (int32_t p = 0; p < req_.npairs * 2; ++p) {
    lpsd_kernels::store_results(&enbw, &power, &density, 0, fs_, 2.0 * cross[p] / K, ws, ws2);
    const size_t at = 2 * (static_cast<size_t>(p / 2) * nf + static_cast<size_t>(j)) + p % 2;
    out_.csd[at] = density;
    if (out_.cps != nullptr) out_.cps[at] = power;
  }
  out_.enbw[j] = enbw;  // every channel gave it (nchan >= 1)
  if (out_.dof != nullptr) out_.dof[j] = dof;
  if (out_.segments != nullptr) out_.segments[j] = segments(j);
  if (out_.shift != nullptr) out_.shift[j] = shift(j);
}

void Core::work(int32_t thread, bool poll) {
  const std::vector<int32_t> &order = schedule_.order;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (cancelled_) break;
    if (poll) {
      lock.unlock();
      const bool stop = cancel_(cancel_user_) != 0;
      lock.lock();
      if (stop) {
        cancelled_ = true;
        stopping_.store(true, std::memory_order_relaxed);
        break;
      }
    }
    if (!pending_.empty()) {
      // Pieces of a long frequency come first: they free its window soonest.
      LongFrequency *f = pending_.front();
      const int32_t piece = f->next_piece++;
      if (f->next_piece == f->n_pieces) pending_.erase(pending_.begin());
      lock.unlock();
      run_piece(thread, f, piece, 0, f->n_segments, true);
      lock.lock();
      if (--f->pieces_left == 0) {
        lock.unlock();
        finish_long(thread, f);
        lock.lock();
        free_slots_.push_back(f);
        --in_flight_;
        wake_.notify_all();
      }
      continue;
    }
    if (RegionalGroup *g = group_with_task()) {
      // Setups first; then the units, in region order.
      const bool setup = g->next_setup < g->count;
      const int64_t unit = setup ? -1 : g->next_unit++;
      const int32_t m = setup ? g->next_setup++ : group_member(*g, unit);
      lock.unlock();
      regional_task(thread, g, m, unit);
      lock.lock();
      if (setup) {
        if (--g->setups_left == 0) wake_.notify_all();
        continue;
      }
      LongFrequency *f = &g->members[m];
      if (--g->units_left[m] == 0) {
        const bool store = !g->failed[m];
        lock.unlock();
        if (store) finish_long(thread, f);
        lock.lock();
        if (--g->members_left == 0) {
          g->active = false;
          --groups_active_;
          wake_.notify_all();
        }
      }
      continue;
    }
    const bool more = !failed_ && next_ < order.size();
    if (more && route(order[next_]) == Route::kRegional) {
      // A free group takes the regional frequencies that follow; without
      // one, the thread waits for the groups in flight.
      if (form_group()) continue;
      wake_.wait(lock);
      continue;
    }
    if (more && route(order[next_]) == Route::kPieces && free_slots_.empty()) {
      // The long frequencies in flight hold every slot: their pieces free one.
      wake_.wait(lock);
      continue;
    }
    if (more) {
      const int32_t j = order[next_++];
      if (route(j) == Route::kShort) {
        // The short frequencies that follow join it while their kernels fit.
        int32_t group[kMaxGroup];
        int32_t count = 1;
        group[0] = j;
        int64_t kernel_room = kernel_room_ - length(j);
        while (count < schedule_.short_group && next_ < order.size()) {
          const int32_t next = order[next_];
          if (route(next) != Route::kShort || length(next) > kernel_room) break;
          kernel_room -= length(next);
          group[count++] = next;
          ++next_;
        }
        lock.unlock();
        const bool done = short_group(thread, group, count);
        lock.lock();
        if (!done) failed_ = true;
        continue;
      }
      if (route(j) == Route::kSharedPasses) {
        // The long frequencies that follow join it in shared passes over x.
        int32_t group[kMaxLongGroup];
        int32_t count = 1;
        group[0] = j;
        while (count < schedule_.long_group && next_ < order.size() &&
               route(order[next_]) == Route::kSharedPasses)
          group[count++] = order[next_++];
        lock.unlock();
        const bool done = long_group(thread, group, count);
        lock.lock();
        if (!done) failed_ = true;
        continue;
      }
      LongFrequency *slot = free_slots_.back();
      free_slots_.pop_back();
      ++in_flight_;
      lock.unlock();
      const bool sampled = start_long(j, slot);
      lock.lock();
      if (sampled) {
        pending_.push_back(slot);
        wake_.notify_all();
      } else {
        failed_ = true;
        free_slots_.push_back(slot);
        --in_flight_;
        wake_.notify_all();
      }
      continue;
    }
    if (in_flight_ == 0 && groups_active_ == 0) break;
    wake_.wait(lock);
  }
  wake_.notify_all();
}

bool Core::form_group() {
  RegionalGroup *g = nullptr;
  for (RegionalGroup &candidate : groups_)
    if (!candidate.active) {
      g = &candidate;
      break;
    }
  if (g == nullptr) return false;
  const std::vector<int32_t> &order = schedule_.order;
  LongFrequency *members = g->members;
  *g = RegionalGroup();
  g->members = members;
  int64_t total = 0;
  while (g->count < schedule_.regional_group && next_ < order.size() &&
         route(order[next_]) == Route::kRegional) {
    const int32_t j = order[next_];
    if (g->count > 0 && total + length(j) > schedule_.regional_group_samples) break;
    total += length(j);
    ++next_;
    LongFrequency &f = g->members[g->count];
    f.j = j;
    f.n_pieces = ceil_div(length(j), chunk_);
    g->pieces_before[g->count + 1] = g->pieces_before[g->count] + f.n_pieces;
    ++g->count;
  }
  g->n_regions = ceil_div(nx_, schedule_.region_samples);
  for (int32_t m = 0; m < g->count; ++m)
    g->units_left[m] = g->n_regions * g->members[m].n_pieces;
  g->setups_left = g->count;
  g->members_left = g->count;
  g->n_units = g->n_regions * g->pieces_before[g->count];
  g->serial = groups_formed_++;
  g->active = true;
  ++groups_active_;
  return true;
}

// The group formed first comes first, so that the groups in flight stay
// about one region apart.
RegionalGroup *Core::group_with_task() {
  RegionalGroup *pick = nullptr;
  for (RegionalGroup &g : groups_) {
    if (!g.active) continue;
    const bool has_task = g.next_setup < g.count || (g.setups_left == 0 && g.next_unit < g.n_units);
    if (has_task && (pick == nullptr || g.serial < pick->serial)) pick = &g;
  }
  return pick;
}

void Core::regional_task(int32_t thread, RegionalGroup *g, int32_t m, int64_t unit) {
  LongFrequency *f = &g->members[m];
  if (unit < 0) {
    if (!start_long(f->j, f)) {
      std::lock_guard<std::mutex> guard(mutex_);
      g->failed[m] = true;
      failed_ = true;
    }
    return;
  }
  if (g->failed[m]) return;
  const int64_t per_region = g->pieces_before[g->count];
  const int64_t r = unit / per_region;
  const int32_t piece = static_cast<int32_t>(unit % per_region - g->pieces_before[m]);
  // The member's segments that start in region r.
  const int64_t from = r * schedule_.region_samples, to = from + schedule_.region_samples;
  const int64_t k0 = ceil_div(from, f->shift);
  const int64_t k1 = std::min(f->n_segments, ceil_div(to, f->shift));
  if (k0 < k1) run_piece(thread, f, piece, k0, k1, r == 0);
}

// The frequencies js[0 ... count-1]: their kernels one after the other in the
// thread's arrays, then one pass over x. Each frequency's segments are summed
// in rising order, the running sums carried from step to step, so the bits
// are those of the frequency done alone.
bool Core::short_group(int32_t thread, const int32_t *js, int32_t count) {
  struct Member {
    int32_t length = 0, blocks = 0;
    int64_t shift = 0, n_segments = 0, done = 0;
    double ws = 0.0, ws2 = 0.0, dof = 0.0;
    const double *kernel_cos = nullptr, *kernel_sin = nullptr;
    double *sums = nullptr;
    TrendTransforms trend;
  };
  Member members[kMaxGroup];
  ThreadScratch &s = scratch_[static_cast<size_t>(thread)];
  double *kernel_cos = kernel_cos_[static_cast<size_t>(thread)];
  double *kernel_sin = kernel_sin_[static_cast<size_t>(thread)];
  double *angle_storage = angle_storage_.data() + static_cast<size_t>(thread) * thread_angles_;
  size_t offset = 0;
  for (int32_t g = 0; g < count; ++g) {
    const int32_t j = js[g];
    taperkit w;
    if (!sample_window(j, &w)) return false;
    Member &m = members[g];
    m.length = w.nfft;
    m.blocks = static_cast<int32_t>(ceil_div(m.length, lpsd_sums::kSumBlock));
    m.shift = shift(j);
    m.n_segments = segments(j);
    m.ws = w.ws;
    m.ws2 = w.ws2;
    if (out_.dof != nullptr)
      m.dof = overlap_dof([&w](int64_t first, int64_t, double *) { return w.win + first; },
                          m.length, m.shift, m.n_segments, nullptr, nullptr);
    m.kernel_cos = kernel_cos + offset;
    m.kernel_sin = kernel_sin + offset;
    m.sums = s.sums.data() + static_cast<size_t>(g) * nsums_;
    std::fill(m.sums, m.sums + nsums_, 0.0);
    const lpsd_kernels::Tables angles =
        lpsd_kernels::make_tables(kTwoPi * m_[j] / L_[j], m.length, angle_storage);
    lpsd_kernels::fill(angles, w.win, 0, m.length, kernel_cos + offset, kernel_sin + offset);
    std::free(w.win);
    if (req_.segment_detrend != LPSD_DETREND_NONE)
      add_trend_transforms(m.kernel_cos, m.kernel_sin, 0, m.length, 0.5 * (m.length - 1.0),
                           &m.trend);
    offset += static_cast<size_t>(m.length);
    ran(j, Route::kShort);
  }
  // Every segment that starts before the end of the step, frequency by
  // frequency, four at a time (they run side by side over one kernel load;
  // fewer wait on their additions) until the last step takes the rest.
  int64_t upto[kMaxGroup];
  for (int64_t end = std::min(kPassStep, nx_);; end = std::min(end + kPassStep, nx_)) {
    for (int32_t g = 0; g < count; ++g) {
      Member &m = members[g];
      int64_t u = std::min(m.n_segments, ceil_div(end, m.shift));
      if (end < nx_) u = m.done + (u - m.done) / lpsd_sums::kGroup * lpsd_sums::kGroup;
      upto[g] = u;
    }
    if (!bins_) {
      // Channel by channel, so that one channel's samples of the step stay
      // in cache while every member runs over them.
      for (int32_t c = 0; c < nchan_; ++c)
        for (int32_t g = 0; g < count; ++g) {
          Member &m = members[g];
          if (upto[g] <= m.done) continue;
          const int64_t at = m.done * m.shift;
          const int32_t n = static_cast<int32_t>(upto[g] - m.done);
          const size_t stride = static_cast<size_t>(m.shift);
          m.sums[c] = trend_ ? sums_.segment_sums_trend_from(
                                   channel(c) + at, stride, n, m.length, m.kernel_cos,
                                   m.kernel_sin, m.sums[c], series_trends_[static_cast<size_t>(c)], at)
                             : sums_.segment_sums_from(channel(c) + at, stride, n, m.length,
                                                       m.kernel_cos, m.kernel_sin, m.sums[c]);
        }
      for (int32_t g = 0; g < count; ++g) members[g].done = std::max(members[g].done, upto[g]);
      if (end >= nx_) break;
      continue;
    }
    for (int32_t g = 0; g < count; ++g) {
      Member &m = members[g];
      if (upto[g] <= m.done) continue;
      // Each segment's bin, for its trend to be removed and its products formed.
      for (int64_t k0 = m.done; k0 < upto[g]; k0 += kBinBatch) {
        const int32_t nb = static_cast<int32_t>(std::min<int64_t>(kBinBatch, upto[g] - k0));
        for (int32_t c = 0; c < nchan_; ++c)
          short_bins(s, c, k0, nb, m.length, m.shift, m.blocks, m.kernel_cos, m.kernel_sin,
                     m.trend, s.bins.data());
        accumulate(s.bins.data(), nb, m.sums);
      }
      m.done = upto[g];
    }
    if (end >= nx_) break;
  }
  for (int32_t g = 0; g < count; ++g) {
    const Member &m = members[g];
    store(js[g], m.sums, m.ws, m.ws2, m.dof);
  }
  return true;
}
bool Core::long_window(const lpsd_kernels::HanningTable *hanning, int32_t length, int32_t first,
                       int32_t count, double *out) const {
  if (hanning != nullptr) {
    lpsd_kernels::hanning_range(*hanning, first, count, out);
    return true;
  }
  return lpsd_kernels::window_piece(*window_, win_no_, length, first, count, out);
}

// Each step of x serves every member: the blocks of their segments that
// start in the step, each member's in rising order. A member's blocks meet
// the steps in the order of its segments and of their blocks, so the block
// values are added in rising block order and the segments in rising order,
// as finish_long adds them; the window sums come from the first segment,
// which meets every window sample in index order, as makewin adds them.
bool Core::long_group(int32_t thread, const int32_t *js, int32_t count) {
  struct Member {
    int32_t length = 0, n_blocks = 0, block = 0;
    int64_t shift = 0, n_segments = 0, segment = 0;
    double re = 0.0, im = 0.0, sum = 0.0;
    taperkit_sampling::WindowSums window_sums;
    lpsd_kernels::Tables angles;
    lpsd_kernels::HanningTable hanning;
    bool compact = false;
    double dof = 0.0;
  };
  Member members[kMaxLongGroup];
  double *storage = long_storage_ + static_cast<size_t>(thread) * kMaxLongGroup *
                                               (long_angles_ + long_window_);
  for (int32_t g = 0; g < count; ++g) {
    const int32_t j = js[g];
    Member &m = members[g];
    m.length = length(j);
    m.shift = shift(j);
    m.n_blocks = static_cast<int32_t>(ceil_div(m.length, lpsd_sums::kSumBlock));
    m.n_segments = segments(j);
    double *own = storage + static_cast<size_t>(g) * (long_angles_ + long_window_);
    m.angles = lpsd_kernels::make_tables(kTwoPi * m_[j] / L_[j], m.length, own);
    if (long_window_ > 0) {
      m.hanning = lpsd_kernels::make_hanning_table(m.length, own + long_angles_);
      m.compact = true;
    }
    ran(j, Route::kSharedPasses);
  }
  // The window samples of up to kMaxSeparateBlocks blocks side by side in
  // the thread's kernel array, so that their sums run at once.
  double *kernel_cos = kernel_cos_[static_cast<size_t>(thread)];
  const int batch = static_cast<int>(std::min<int64_t>(lpsd_kernels::kMaxSeparateBlocks,
                                                       kernel_room_ / lpsd_sums::kSumBlock));
  for (int64_t end = std::min(kLongStep, nx_);; end = std::min(end + kLongStep, nx_)) {
    // A group runs long: a cancelled call leaves it at the next step.
    if (stopping_.load(std::memory_order_relaxed)) return true;
    for (int32_t g = 0; g < count; ++g) {
      Member &m = members[g];
      while (m.segment < m.n_segments &&
             m.segment * m.shift + m.block * lpsd_sums::kSumBlock < end) {
        // The next blocks of the member's segment that start in the step, of
        // one length (the segment's last block may be shorter).
        const int32_t first = m.block * lpsd_sums::kSumBlock;
        const int64_t at = m.segment * m.shift + first;
        const int32_t n = std::min(lpsd_sums::kSumBlock, m.length - first);
        int blocks = 1;
        while (blocks < batch && m.block + blocks < m.n_blocks - 1 &&
               at + int64_t{blocks} * lpsd_sums::kSumBlock < end)
          ++blocks;
        if (n < lpsd_sums::kSumBlock) blocks = 1;
        const double *xs[lpsd_kernels::kMaxSeparateBlocks];
        const double *wins[lpsd_kernels::kMaxSeparateBlocks];
        int64_t froms[lpsd_kernels::kMaxSeparateBlocks];
        for (int b = 0; b < blocks; ++b) {
          froms[b] = first + b * lpsd_sums::kSumBlock;
          double *win = kernel_cos + b * lpsd_sums::kSumBlock;
          if (!long_window(m.compact ? &m.hanning : nullptr, m.length,
                           static_cast<int32_t>(froms[b]), n, win))
            return false;
          if (m.segment == 0) m.window_sums.add(win, froms[b], n);
          xs[b] = x_ + at + b * lpsd_sums::kSumBlock;
          wins[b] = win;
        }
        double re[lpsd_kernels::kMaxSeparateBlocks], im[lpsd_kernels::kMaxSeparateBlocks];
        lpsd_kernels::windowed_blocks(m.angles, blocks, froms, wins, xs, n, re, im);
        for (int b = 0; b < blocks; ++b) {
          m.re += re[b];
          m.im += im[b];
        }
        m.block += blocks;
        if (m.block == m.n_blocks) {
          m.sum += lpsd_sums::squared_bin(m.re, m.im);
          m.re = 0.0;
          m.im = 0.0;
          m.block = 0;
          ++m.segment;
        }
      }
    }
    if (end >= nx_) break;
  }
  ThreadScratch &s = scratch_[static_cast<size_t>(thread)];
  for (int32_t g = 0; g < count; ++g) {
    Member &m = members[g];
    if (out_.dof != nullptr) {
      bool formed = true;
      m.dof = overlap_dof(
          [&](int64_t first, int64_t n, double *out) {
            formed = formed && long_window(m.compact ? &m.hanning : nullptr, m.length,
                                           static_cast<int32_t>(first), static_cast<int32_t>(n), out);
            return out;
          },
          m.length, m.shift, m.n_segments, s.read_a.data(), s.read_b.data());
      if (!formed) return false;
    }
    store(js[g], &m.sum, m.window_sums.ws(), m.window_sums.ws2(), m.dof);
  }
  return true;
}

bool Core::start_long(int32_t j, LongFrequency *f) {
  const SlotStorage room = f->room;
  *f = LongFrequency();
  f->room = room;
  f->j = j;
  const int32_t n = length(j);
  const size_t cosine_size = taperkit_sampling::cosine_sum_form_size(win_no_, n);
  f->kind = lpsd_schedule::window_form(window_kind_, n, threads_, f->room.buffer_size,
                                       cosine_size > 0, machine_);
  size_t form_size = 0;
  if (f->kind == WindowForm::kHanning) form_size = lpsd_kernels::hanning_table_size(n);
  if (f->kind == WindowForm::kCosineSum) form_size = cosine_size;
  if (f->kind == WindowForm::kHalf) {
    // The first half of the window in the slot's room, as makewin samples
    // it (the rest of the room its working storage meanwhile): no mirror
    // image written, and no pass of its own for the window sums.
    taperkit_sampling::sample_first_half(win_no_, window_->win_alpha, n, f->room.buffer);
  }
  if (f->kind != WindowForm::kWhole) {
    // The compact window, and two sums for every window-sum block.
    const size_t sum_blocks = static_cast<size_t>(ceil_div(n, kWindowSumBlock));
    f->form = static_cast<double *>(std::calloc(form_size + 2 * sum_blocks, sizeof(double)));
    if (f->form == nullptr) {
      // As makewin reports the samples it cannot hold.
      std::fputs(TAPERKIT_NO_SAMPLE_MEMORY "\n", stderr);
      f->kind = WindowForm::kWhole;
      return false;
    }
    if (f->kind == WindowForm::kHanning)
      f->hanning = lpsd_kernels::make_hanning_table(n, f->form);
    else if (f->kind == WindowForm::kCosineSum)
      f->cosine = taperkit_sampling::make_cosine_sum_form(win_no_, n, f->form);
    f->window_blocks = f->form + form_size;
    f->w = *window_;
    f->w.win = nullptr;
    f->w.nfft = n;
  } else if (!sample_window(j, &f->w)) {
    return false;
  }
  f->length = f->w.nfft;
  f->shift = shift(j);
  f->n_segments = segments(j);
  f->n_blocks = static_cast<int32_t>(ceil_div(f->length, lpsd_sums::kSumBlock));
  f->n_pieces = static_cast<int32_t>(ceil_div(f->length, chunk_));
  f->pieces_left = f->n_pieces;
  f->angles = lpsd_kernels::make_tables(kTwoPi * m_[j] / L_[j], f->length, f->room.angle_storage);
  return true;
}

const double *Core::piece_window(const LongFrequency &f, int32_t first, int32_t count,
                                 double *out) const {
  switch (f.kind) {
    case WindowForm::kWhole: return f.w.win + first;
    case WindowForm::kHanning: lpsd_kernels::hanning_range(f.hanning, first, count, out); return out;
    case WindowForm::kCosineSum:
      taperkit_sampling::cosine_sum_form_range(f.cosine, first, count, out);
      return out;
    case WindowForm::kKaiser:
      taperkit_sampling::kaiser_range(window_->win_alpha, f.length, first, count, out);
      return out;
    case WindowForm::kHalf:
      if (first + count - 1 <= f.length / 2) return f.room.buffer + first;
      taperkit_sampling::mirrored_range(f.room.buffer, f.length, first, count, out);
      return out;
  }
  return out;
}

// Piece p: kernel samples p*chunk ... of the frequency, and the values of
// their blocks in every segment of every channel, each segment run over the
// piece in turn.
void Core::run_piece(int32_t thread, LongFrequency *f, int32_t piece, int64_t k0, int64_t k1,
                     bool window_sums) {
  const int32_t first = piece * chunk_;
  const int32_t count = std::min(chunk_, f->length - first);
  double *kernel_cos = kernel_cos_[static_cast<size_t>(thread)];
  double *kernel_sin = kernel_sin_[static_cast<size_t>(thread)];
  if (f->kind != WindowForm::kWhole) {
    // The piece's window samples (formed in the kernel array, or read where
    // the first half of the window lies), then the kernels, with the values
    // of its window-sum blocks on the way where they are wanted (a piece
    // starts at a multiple of the block).
    const double *win_piece = piece_window(*f, first, count, kernel_cos);
    if (window_sums)
      lpsd_kernels::fill_and_sum(f->angles, win_piece, first, count, kernel_cos, kernel_sin,
                                 &f->window_blocks[2 * (first / kWindowSumBlock)]);
    else
      lpsd_kernels::fill(f->angles, win_piece, first, count, kernel_cos, kernel_sin);
  } else {
    lpsd_kernels::fill(f->angles, f->w.win + first, first, count, kernel_cos, kernel_sin);
  }
  ran(f->j, schedule_.routes[static_cast<size_t>(f->j)]);
  // The piece's kernels stay in cache while every segment runs over them.
  // Segments are independent here, so runs of them give the same values.
  const size_t parts_stride = 2 * static_cast<size_t>(f->n_blocks);
  const size_t channel_parts = static_cast<size_t>(f->n_segments) * parts_stride;
  const size_t shift = static_cast<size_t>(f->shift);
  for (int32_t c = 0; c < nchan_; ++c) {
    double *parts = f->room.parts + c * channel_parts + 2 * static_cast<size_t>(first / lpsd_sums::kSumBlock);
    const double *x = channel(c);
    for (int64_t run = 0; run * lpsd_layout::kMaxSegmentsPerRun < k1 - k0; ++run) {
      const int64_t k = k0 + run * lpsd_layout::kMaxSegmentsPerRun;
      const int64_t at = k * f->shift + first;
      const int32_t n_segments = lpsd_layout::run_segments(k1 - k0, run);
      double *out = parts + static_cast<size_t>(k) * parts_stride;
      if (trend_)
        sums_.block_parts_trend(x + at, shift, n_segments, kernel_cos, kernel_sin, count, out,
                                parts_stride, series_trends_[static_cast<size_t>(c)], at);
      else
        sums_.block_parts(x + at, shift, n_segments, kernel_cos, kernel_sin, count, out,
                          parts_stride);
    }
  }
}

// The block values of each segment added in rising block order, as a
// frequency done at once adds them; then each segment's trend removed and
// its products added, segment by segment in rising order.
void Core::finish_long(int32_t thread, LongFrequency *f) {
  ThreadScratch &s = scratch_[static_cast<size_t>(thread)];
  double *sums = s.sums.data();
  std::fill(sums, sums + nsums_, 0.0);
  TrendTransforms trend;
  if (req_.segment_detrend != LPSD_DETREND_NONE) {
    double *kernel_cos = kernel_cos_[static_cast<size_t>(thread)];
    double *kernel_sin = kernel_sin_[static_cast<size_t>(thread)];
    const double centre = 0.5 * (f->length - 1.0);
    for (int32_t first = 0; first < f->length; first += chunk_) {
      const int32_t count = std::min(chunk_, f->length - first);
      lpsd_kernels::fill(f->angles, piece_window(*f, first, count, kernel_cos), first, count,
                         kernel_cos, kernel_sin);
      add_trend_transforms(kernel_cos, kernel_sin, first, count, centre, &trend);
    }
  }
  const size_t parts_stride = 2 * static_cast<size_t>(f->n_blocks);
  const size_t channel_parts = static_cast<size_t>(f->n_segments) * parts_stride;
  for (int64_t k0 = 0; k0 < f->n_segments; k0 += kBinBatch) {
    const int32_t nb = static_cast<int32_t>(std::min<int64_t>(kBinBatch, f->n_segments - k0));
    for (int32_t c = 0; c < nchan_; ++c) {
      for (int32_t k = 0; k < nb; ++k) {
        const double *part = f->room.parts + c * channel_parts + static_cast<size_t>(k0 + k) * parts_stride;
        double re = 0.0, im = 0.0;
        for (int32_t b = 0; b < f->n_blocks; ++b) {
          re += part[2 * b];
          im += part[2 * b + 1];
        }
        double *bin = s.bins.data() + 2 * (static_cast<size_t>(c) * nb + k);
        bin[0] = re;
        bin[1] = im;
      }
      if (req_.segment_detrend != LPSD_DETREND_NONE)
        remove_trends(s, c, k0, nb, f->length, f->shift, trend, s.bins.data());
    }
    accumulate(s.bins.data(), nb, sums);
  }
  double ws = f->w.ws, ws2 = f->w.ws2;
  if (f->kind != WindowForm::kWhole) {
    taperkit_sampling::WindowSums window_sums;
    const int32_t sum_blocks = static_cast<int32_t>(ceil_div(f->length, kWindowSumBlock));
    for (int32_t b = 0; b < sum_blocks; ++b)
      window_sums.add_block(f->window_blocks[2 * b], f->window_blocks[2 * b + 1]);
    ws = window_sums.ws();
    ws2 = window_sums.ws2();
  }
  double dof = 0.0;
  if (out_.dof != nullptr)
    dof = overlap_dof(
        [this, f](int64_t first, int64_t count, double *out) {
          return piece_window(*f, static_cast<int32_t>(first), static_cast<int32_t>(count), out);
        },
        f->length, f->shift, f->n_segments, s.read_a.data(), s.read_b.data());
  store(f->j, sums, ws, ws2, dof);
  release_window(f);
}

}  // namespace

extern "C" int32_t lpsd_threads_available(void) {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

extern "C" int64_t lpsd_first_not_finite(const double *x, int64_t n, int32_t nthreads) {
  // Pieces of 2^18 samples (2 MB) a task: long series go over the threads.
  const int64_t piece = int64_t{1} << 18;
  const int64_t pieces = ceil_div(std::max<int64_t>(n, 0), piece);
  auto first_in = [x, n, piece](int64_t p) -> int64_t {
    const int64_t end = std::min(n, (p + 1) * piece);
    for (int64_t i = p * piece; i < end; ++i)
      if (!std::isfinite(x[i])) return i;
    return -1;
  };
  if (pieces <= 1) return pieces == 1 ? first_in(0) : -1;
  const int32_t available = nthreads > 0 ? nthreads : lpsd_threads_available();
  const int32_t threads = static_cast<int32_t>(std::min<int64_t>(available, pieces));
  try {
    std::vector<int64_t> found(static_cast<size_t>(pieces), -1);
    {
      lpsd_workers::Workers workers(threads > 1 ? threads : 0, nullptr, nullptr);
      workers.start(static_cast<size_t>(pieces), [&](size_t p, int32_t) {
        found[p] = first_in(static_cast<int64_t>(p));
      });
      workers.wait();
    }
    for (int64_t at : found)
      if (at >= 0) return at;
    return -1;
  } catch (const std::exception &) {
    // No room for the bookkeeping: the samples are looked through on this thread.
    for (int64_t p = 0; p < pieces; ++p) {
      const int64_t at = first_in(p);
      if (at >= 0) return at;
    }
    return -1;
  }
}

namespace lpsd_engine {

int32_t run(const Request &request, const Outputs &out) {
  if (request.nf <= 0) return LPSD_OK;
  int32_t chunk = request.chunk <= 0 ? kDefaultChunk : request.chunk;
  chunk = std::max(lpsd_sums::kSumBlock, chunk - chunk % lpsd_sums::kSumBlock);
  // No C++ exception may leave the library: a failed bookkeeping allocation
  // (or a scratch size beyond what a vector can hold) happens before any
  // worker starts and is reported as a result.
  try {
    Core core(request, out, chunk);
    const int32_t fit = core.plan(std::min(request.nthreads, request.nf), request.table_a,
                                  request.table_b, request.table_size);
    if (request.progress == nullptr) {
      core.run(fit, request.cancel, request.cancel_user);
    } else {
      // The progress is told from the calling thread's poll, which asks
      // the cancellation callback in the same breath.
      struct Watch {
        const Core *core;
        const Request *request;
        std::chrono::steady_clock::time_point last;
        static int ask(void *user) {
          Watch *w = static_cast<Watch *>(user);
          const auto now = std::chrono::steady_clock::now();
          if (now - w->last >= std::chrono::milliseconds(100)) {
            w->last = now;
            w->request->progress(w->request->progress_user, w->core->fraction_done());
          }
          return w->request->cancel != nullptr ? w->request->cancel(w->request->cancel_user) : 0;
        }
      } watch{&core, &request, std::chrono::steady_clock::now()};
      request.progress(request.progress_user, 0.0);
      core.run(fit, Watch::ask, &watch);
      if (!core.cancelled() && !core.failed()) request.progress(request.progress_user, 1.0);
    }
    if (core.cancelled()) return LPSD_INTERRUPTED;
    return core.failed() ? LPSD_WINDOW_FAILED : LPSD_OK;
  } catch (const std::exception &) {
    return LPSD_NO_MEMORY;
  }
}

}  // namespace lpsd_engine

namespace lpsd_long_paths {

int32_t compute(double *enbw, double *P, double *Pxx, const double *x, const double *m,
                const double *L, double fs, int64_t nx, int64_t nf, const taperkit *window,
                int32_t win_no, double *table_a, double *table_b, int32_t nthreads,
                int32_t chunk, lpsd_cancel_fn cancel, void *cancel_user, Path path) {
  if (nf <= 0) return LPSD_OK;
  if (nf > lpsd_layout::kMaxFrequencies) return LPSD_BAD_ARGUMENT;
  lpsd_engine::Request request(x, nx, 1, m, L, static_cast<int32_t>(nf), fs, window, win_no,
                              nthreads, chunk, cancel, cancel_user);
  request.table_a = table_a;
  request.table_b = table_b;
  request.table_size = nx > 0 ? static_cast<size_t>(nx) : 1;
  request.path = path;
  lpsd_engine::Outputs out;
  out.enbw = enbw;
  out.ps = P;
  out.psd = Pxx;
  return lpsd_engine::run(request, out);
}

}  // namespace lpsd_long_paths

extern "C" int32_t lpsd_compute_cancellable(double *enbw, double *P, double *Pxx,
                                            const double *x, const double *m, const double *L,
                                            double fs, int64_t nx, int64_t nf,
                                            const taperkit *window, int32_t win_no,
                                            double *table_a, double *table_b, int32_t nthreads,
                                            int32_t chunk, lpsd_cancel_fn cancel,
                                            void *cancel_user) {
  return lpsd_long_paths::compute(enbw, P, Pxx, x, m, L, fs, nx, nf, window, win_no, table_a,
                                  table_b, nthreads, chunk, cancel, cancel_user,
                                  lpsd_long_paths::Path::kChosen);
}

extern "C" int32_t lpsd_compute(double *enbw, double *P, double *Pxx, const double *x,
                                const double *m, const double *L, double fs, int64_t nx,
                                int64_t nf, const taperkit *window, int32_t win_no,
                                double *table_a, double *table_b, int32_t nthreads,
                                int32_t chunk) {
  return lpsd_compute_cancellable(enbw, P, Pxx, x, m, L, fs, nx, nf, window, win_no, table_a,
                                  table_b, nthreads, chunk, nullptr, nullptr);
}
