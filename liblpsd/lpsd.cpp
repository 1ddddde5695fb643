// lpsd.cpp: the LPSD core. For each frequency of the plan it samples the
// window at that frequency's segment length, builds the windowed sine and
// cosine kernels once, and sums the squared DFT bin over all segments. The
// frequencies are independent and are spread over worker threads; a long
// frequency is cut further into pieces of its kernel, so that no core waits
// at the end, or, where the series is beyond the caches, goes in a group of
// long frequencies that share passes over it, remaking their kernel samples
// at every step. Only the calling thread calls the cancellation callback.
#include "lpsd.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "lpsd_sums.h"
#include "taperkit.h"

namespace {

using lpsd_kernels::kTwoPi;
using lpsd_kernels::store_results;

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
// Short frequencies go in groups, their kernels side by side in a thread's
// kernel arrays, and share one pass over x, which goes in steps of kPassStep
// samples: x is read from memory once a group instead of once a frequency,
// and each step of it serves every frequency of the group from cache. A
// group holds from kMinGroup to kMaxGroup frequencies, as many as leave
// about kGroupsPerThread groups to each thread, so that the last groups still
// spread over all threads; the kernel arrays hold a piece for every
// kMinGroup of them. (Measured on 2^23 samples, Hanning, the short
// frequencies of a 500-frequency plan: one thread 0.53 to 0.57 s in groups
// of 16, 0.40 to 0.42 s in groups of up to 64; two threads 0.26 to 0.30 s,
// 0.20 to 0.24 s. On 15 threads groups of 64 left a third of the threads
// idle at the end and the whole plan took 0.24 to 0.26 s against 0.19 to
// 0.21 s.)
const int32_t kMinGroup = 16;
const int32_t kMaxGroup = 64;
const int32_t kGroupsPerThread = 2;
const int64_t kPassStep = 8192;
// Where the series is beyond the caches and many threads read it at once,
// long frequencies go in groups of up to kMaxLongGroup that share passes over
// x too, in steps of kLongStep samples (a step stays in a core's own cache
// while every member runs over it). Their kernels are too long to keep, so
// each member makes the kernel samples that a step meets afresh, from the
// compact form of its window: the memory traffic falls by the group's size
// at the cost of a window sample and a kernel sample per sample of x.
const int32_t kMaxLongGroup = 8;
const int64_t kLongStep = 16384;
// The shared passes are chosen for series of more than this many samples
// (beyond a last-level cache of 32 MB, 8 bytes a sample) on at least this
// many threads: measured, fewer threads or a series that the cache nearly
// holds read x fast enough that remaking the kernels costs more than it saves.
const int64_t kShareAboveSamples = int64_t{1} << 22;
const int32_t kShareFromThreads = 6;
// Window samples that the threads' whole windows of long frequencies may
// hold together and still mostly stay in the caches (16 MB); beyond them a
// cosine sum's long frequencies take their samples piece by piece from the
// window's compact form.
const int64_t kWholeWindowsInCache = int64_t{1} << 21;
// The first halves of whole windows go into their slot's room in the
// caller's tables where it has the room, without an allocation (and fresh
// pages) of their own. On up to this many threads a Kaiser window beyond
// those caches is sampled there too: one evaluation of its Bessel function
// then serves a sample and its mirror image, which costs less than the
// memory the window passes through beside one or two threads' reading of x
// (measured; the cosine sums, cheaper a sample, gain nothing from it).
const int32_t kBufferedKaiserUpTo = 2;
// Where the series is beyond the last-level cache (32 MB), long frequencies
// of up to a sixteenth of kRegionSamples go in groups that run region by
// region over x, kRegionSamples samples (16 MB) a region: every piece of
// every member runs over the member's segments that start in the region
// before the next region begins, so that x comes from memory about once a
// group instead of once a frequency. A piece's kernels are made again in
// every region, which costs little beside the sums while a region holds at
// least 16 of a member's segments (measured: longer frequencies lose more
// than they gain). A group takes up to kMaxRegionalGroup frequencies whose
// lengths add up to at most kRegionalGroupSamples, so that their windows
// and a region share the cache; the threads share out the pieces of a
// region, and at most kRegionalGroups groups are in flight, the next one
// being set up while the last pieces of the one before run.
const int64_t kRegionSamples = int64_t{1} << 21;
const int64_t kRegionalAbove = 2 * kRegionSamples;
const int64_t kRegionalDivisor = 16;
const int64_t kRegionalGroupSamples = int64_t{1} << 21;
const int32_t kMaxRegionalGroup = 32;
const int32_t kRegionalGroups = 2;
// How often the calling thread asks the cancellation callback while workers run.
const std::chrono::milliseconds kCancelPoll(20);

int32_t rounded_length(double L) { return static_cast<int32_t>(std::floor(L + 0.5)); }

// Blocks of size b that cover n samples, without overflow near 2^31.
int32_t ceil_div(int32_t n, int32_t b) { return n / b + (n % b != 0); }

using lpsd_layout::segment_count;
using lpsd_layout::segment_offset;

// A long frequency in flight: its window, and the block values of every
// segment until all pieces are done. The window is either sampled whole
// (w.win), or its first half is (in the slot's room: each piece takes the
// second half's samples as mirror images), or each piece takes its own
// samples (from the compact form of a cosine sum, or, for Kaiser, from the
// parameter alone). But for the whole window, the window sums come from the
// pieces' blocks, made with their kernels.
enum class WindowForm { kWhole, kHalf, kHanning, kCosineSum, kKaiser };

// The storage a slot keeps from one long frequency to the next.
struct SlotStorage {
  double *angle_storage = nullptr;  // lpsd_kernels::table_size(longest) doubles
  double *parts = nullptr;  // (re, im) of block b of segment k at 2*(k*n_blocks + b)
  // Room in the caller's tables (buffer_size doubles) for the first half of
  // a window sampled whole, and its working storage while it is sampled.
  double *buffer = nullptr;
  int64_t buffer_size = 0;
};

struct LongFrequency {
  SlotStorage room;
  int32_t j = 0;
  taperkit w;
  int32_t length = 0, n_blocks = 0, n_pieces = 0;
  int64_t n_segments = 0;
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

class Core {
 public:
  Core(double *enbw, double *P, double *Pxx, const double *x, const double *m, const double *L,
       double fs, int64_t nx, int32_t nf, const taperkit *window, int32_t win_no, int32_t chunk,
       lpsd_long_paths::Path path)
      : enbw_(enbw), P_(P), Pxx_(Pxx), x_(x), m_(m), L_(L), fs_(fs), nx_(nx), nf_(nf),
        window_(window), win_no_(win_no), chunk_(chunk), path_(path),
        sums_(lpsd_sums::best()) {}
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

 private:
  // poll: the calling thread alone, asking the callback between pieces.
  void work(int32_t thread, bool poll);
  void watch(lpsd_cancel_fn cancel, void *cancel_user);
  void short_frequency(int32_t thread, int32_t j);
  // Whether short frequency j may share a pass over x with others.
  bool groupable(int32_t j) const;
  void short_group(int32_t thread, const int32_t *js, int32_t count);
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
  // Piece p over segments k0 ... k1-1; with window_sums, the piece's blocks
  // of the window sums too (where the window is formed piece by piece).
  void run_piece(int32_t thread, LongFrequency *f, int32_t piece, int64_t k0, int64_t k1,
                 bool window_sums);
  // Whether long frequency j goes in a regional group.
  bool regional(int32_t j) const;
  // With the lock held: forms a group of the regional frequencies that come
  // next in order_; false when no group is free.
  bool form_group();
  // With the lock held: the group with a task to hand out, or null.
  RegionalGroup *group_with_task();
  // One task of group g for its member m, taken with the lock held and run
  // without it: unit -1 sets the member up, else unit is one of its pieces.
  void regional_task(int32_t thread, RegionalGroup *g, int32_t m, int64_t unit);
  void finish_long(LongFrequency *f);
  bool sample_window(int32_t j, taperkit *w);

  double *enbw_, *P_, *Pxx_;
  const double *x_, *m_, *L_;
  double fs_;
  int64_t nx_;
  int32_t nf_;
  const taperkit *window_;
  int32_t win_no_, chunk_;
  lpsd_long_paths::Path path_;
  const lpsd_sums::Variant &sums_;
  // The shared passes over x for long frequencies: whether chosen, the group
  // size, and per thread kMaxLongGroup members' angle tables and windows.
  int32_t threads_ = 1;  // the threads that plan() found room for
  bool share_long_ = false;
  int32_t long_group_size_ = 1;
  int32_t group_size_ = kMinGroup;  // short frequencies a group holds at most
  double *long_storage_ = nullptr;       // in a table's free room, or in own_long_
  std::vector<double> own_long_;
  size_t long_angles_ = 0, long_window_ = 0;  // doubles of a member's tables
  lpsd_cancel_fn cancel_ = nullptr;
  void *cancel_user_ = nullptr;
  std::vector<double> own_a_, own_b_;  // the tables when the caller gives none

  std::vector<int32_t> order_;  // long frequencies by falling length, then short ones by rising
  std::vector<double *> kernel_cos_, kernel_sin_;  // per thread, chunk_ doubles
  std::vector<double> angle_storage_;  // per thread and per slot: the kernels' angle tables
  size_t thread_angles_ = 0, slot_angles_ = 0;     // doubles of each
  int64_t kernel_room_ = 0;                         // kernel samples a thread can hold
  std::vector<LongFrequency> slots_;
  std::vector<LongFrequency *> free_slots_;
  // The regional groups: whether chosen, and their members' storage.
  bool regional_ = false;
  int64_t region_samples_ = kRegionSamples;
  RegionalGroup groups_[kRegionalGroups];
  std::vector<LongFrequency> regional_members_;
  std::vector<double> regional_storage_;
  int32_t groups_active_ = 0;
  int64_t groups_formed_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;
  size_t next_ = 0;                      // into order_
  std::vector<LongFrequency *> pending_;  // long frequencies with pieces to hand out
  int32_t in_flight_ = 0;                // long frequencies not yet finished
  bool failed_ = false;
  bool cancelled_ = false;
  // cancelled_ for the shared passes, which ask it at every step without the lock.
  std::atomic<bool> stopping_{false};
  int32_t workers_running_ = 0;          // workers started and not yet done
  std::condition_variable worker_done_;
};

// A call stopped early leaves the windows of long frequencies in flight.
Core::~Core() {
  for (LongFrequency &slot : slots_) release_window(&slot);
  for (LongFrequency &member : regional_members_) release_window(&member);
}

int32_t Core::plan(int32_t nthreads, double *table_a, double *table_b, size_t table_size) {
  int32_t longest = 1, n_short = 0;
  size_t slot_size = 0;
  // The short frequencies' lengths added up, as far as the largest group's room.
  const int64_t most_room = int64_t{chunk_} * (kMaxGroup / kMinGroup);
  int64_t short_total = 0;
  for (int32_t j = 0; j < nf_; ++j) {
    const int32_t length = rounded_length(L_[j]);
    longest = std::max(longest, length);
    if (length > chunk_) {
      slot_size = std::max(slot_size, static_cast<size_t>(lpsd_layout::long_parts_size(
                                          nx_, length, lpsd_sums::kSumBlock)));
    } else {
      ++n_short;
      short_total = std::min(short_total + length, most_room);
    }
  }
  const int32_t requested = std::max(nthreads, 1);
  group_size_ =
      std::min(kMaxGroup, std::max(kMinGroup, n_short / (kGroupsPerThread * requested)));
  // Each thread has its kernels at the front of the two tables: room for a
  // piece of a long frequency, and for a group of short ones side by side;
  // behind them lie the slots for the long frequencies in flight, one per
  // thread (a thread starts a long frequency only when no other waits for
  // helpers).
  const size_t piece_room = static_cast<size_t>(std::min(chunk_, longest));
  const int64_t group_room = std::min(short_total, int64_t{chunk_} * (group_size_ / kMinGroup));
  size_t kernel_size = std::max(piece_room, static_cast<size_t>(group_room));
  const bool own_tables = table_a == nullptr || table_b == nullptr;
  if (own_tables) {
    // Room for every thread's kernels and a slot for each, half the slots in each table.
    const size_t threads = static_cast<size_t>(requested);
    table_size = threads * kernel_size + (threads + 1) / 2 * slot_size;
    own_a_.resize(table_size);
    own_b_.resize(table_size);
    table_a = own_a_.data();
    table_b = own_b_.data();
  }
  // The threads whose kernels of kernel samples and slots fit the tables (0
  // for none), and the slots that table a then holds.
  auto threads_fitting = [&](size_t kernel, size_t *slots) {
    for (int32_t fit = requested; fit >= 1; --fit) {
      const size_t used = static_cast<size_t>(fit) * kernel;
      if (used > table_size) continue;
      *slots = slot_size == 0 ? static_cast<size_t>(fit) : (table_size - used) / slot_size;
      if (2 * *slots >= static_cast<size_t>(fit)) return fit;
    }
    return 0;
  };
  size_t slots_in_a = 0;
  int32_t fit = threads_fitting(kernel_size, &slots_in_a);
  if (!own_tables) {
    // The room of groups gives way where it would leave fewer threads room.
    size_t slots = 0;
    const int32_t most = threads_fitting(piece_room, &slots);
    while (fit < most && kernel_size > piece_room) {
      kernel_size = std::max(piece_room, kernel_size / 2);
      fit = threads_fitting(kernel_size, &slots_in_a);
    }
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
  threads_ = fit;
  const size_t n_threads = static_cast<size_t>(fit);
  const size_t base = n_threads * kernel_size;
  for (size_t t = 0; t < n_threads; ++t) {
    kernel_cos_.push_back(table_a + t * kernel_size);
    kernel_sin_.push_back(table_b + t * kernel_size);
  }
  thread_angles_ = lpsd_kernels::table_size(std::min(chunk_, longest));
  kernel_room_ = static_cast<int64_t>(kernel_size);
  slot_angles_ = lpsd_kernels::table_size(longest);
  angle_storage_.resize(n_threads * (thread_angles_ + slot_angles_));
  slots_.resize(n_threads);
  for (size_t s = 0; s < n_threads; ++s) {
    slots_[s].room.parts = s < slots_in_a ? table_a + base + s * slot_size
                                     : table_b + base + (s - slots_in_a) * slot_size;
    slots_[s].room.angle_storage =
        angle_storage_.data() + n_threads * thread_angles_ + s * slot_angles_;
    free_slots_.push_back(&slots_[s]);
  }
  // Workers queue at most one long frequency each; no allocation once they run.
  pending_.reserve(n_threads);

  int32_t n_long = 0;
  for (int32_t j = 0; j < nf_; ++j) n_long += rounded_length(L_[j]) > chunk_;
  switch (path_) {
    case lpsd_long_paths::Path::kChosen:
      share_long_ = lpsd_kernels::is_hanning(win_no_) && nx_ > kShareAboveSamples &&
                    fit >= kShareFromThreads;
      break;
    case lpsd_long_paths::Path::kPieces:
    case lpsd_long_paths::Path::kRegions: share_long_ = false; break;
    case lpsd_long_paths::Path::kSharedPasses: share_long_ = true; break;
  }
  if (n_long == 0) share_long_ = false;
  // Room of need doubles behind what the tables hold so far, where one of
  // them has it (the caller's tables, as long as the series, mostly do),
  // else in own.
  const size_t slots_a = std::min(slots_in_a, n_threads);
  size_t used_a = base + slots_a * slot_size;
  size_t used_b = base + (n_threads - slots_a) * slot_size;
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
  if (share_long_) {
    // Groups of about one size that come out at a whole number for every
    // thread (the long frequencies cost about alike: each runs over nearly
    // all of x), as few groups as kMaxLongGroup allows.
    const int32_t rounds = ceil_div(n_long, kMaxLongGroup * fit);
    long_group_size_ = std::min(kMaxLongGroup, ceil_div(n_long, rounds * fit));
    long_angles_ = slot_angles_;
    // The compact window's room does not grow with the length everywhere
    // (its blocks double at some lengths): the most that any member needs.
    long_window_ = 0;
    if (lpsd_kernels::is_hanning(win_no_)) {
      for (int32_t j = 0; j < nf_; ++j) {
        const int32_t length = rounded_length(L_[j]);
        if (length > chunk_)
          long_window_ = std::max(long_window_, lpsd_kernels::hanning_table_size(length));
      }
    }
    long_storage_ = room(n_threads * static_cast<size_t>(kMaxLongGroup) *
                             (long_angles_ + long_window_),
                         &own_long_);
  }

  // The regional groups: their members' block values (two doubles for every
  // block of x) and angle tables.
  switch (path_) {
    case lpsd_long_paths::Path::kChosen:
      regional_ = nx_ > kRegionalAbove;
      region_samples_ = kRegionSamples;
      break;
    case lpsd_long_paths::Path::kRegions:
      regional_ = true;
      region_samples_ = int64_t{64} * chunk_;
      break;
    default: regional_ = false; break;
  }
  if (regional_) {
    size_t member_parts = 0, member_angles = 0;
    for (int32_t j = 0; j < nf_; ++j) {
      if (!regional(j)) continue;
      const int32_t length = rounded_length(L_[j]);
      member_parts = std::max(member_parts, static_cast<size_t>(lpsd_layout::long_parts_size(
                                                nx_, length, lpsd_sums::kSumBlock)));
      member_angles = std::max(member_angles, lpsd_kernels::table_size(length));
    }
    if (member_parts == 0) {
      regional_ = false;
    } else {
      const size_t n_members = static_cast<size_t>(kRegionalGroups) * kMaxRegionalGroup;
      regional_members_.resize(n_members);
      double *storage = room(n_members * (member_parts + member_angles), &regional_storage_);
      for (size_t i = 0; i < n_members; ++i) {
        regional_members_[i].room.parts = storage + i * (member_parts + member_angles);
        regional_members_[i].room.angle_storage = regional_members_[i].room.parts + member_parts;
      }
      for (int32_t g = 0; g < kRegionalGroups; ++g)
        groups_[g].members = regional_members_.data() + static_cast<size_t>(g) * kMaxRegionalGroup;
    }
  }

  // What the tables have left goes to the slots as room for the first halves
  // of whole windows, which then need no allocation (and no fresh pages) of
  // their own.
  {
    const size_t free_a = used_a <= table_size ? table_size - used_a : 0;
    const size_t free_b = used_b <= table_size ? table_size - used_b : 0;
    const size_t per_slot = std::max(free_a, free_b) / n_threads;
    double *room_start = free_a >= free_b ? table_a + used_a : table_b + used_b;
    for (size_t t = 0; per_slot > 0 && t < n_threads; ++t) {
      slots_[t].room.buffer = room_start + t * per_slot;
      slots_[t].room.buffer_size = static_cast<int64_t>(per_slot);
    }
  }

  order_.resize(static_cast<size_t>(nf_));
  for (int32_t j = 0; j < nf_; ++j) order_[static_cast<size_t>(j)] = j;
  // Long frequencies first, the longest first, so that their pieces and
  // groups spread over all threads from the start; then the short ones, the
  // shortest first. Every short frequency is about nx multiply-add pairs and
  // a group holds the more of them the shorter they are, so the biggest jobs
  // go first and the single frequencies fill the end, when threads fall idle.
  std::stable_sort(order_.begin(), order_.end(), [this](int32_t a, int32_t b) {
    const int32_t length_a = rounded_length(L_[a]), length_b = rounded_length(L_[b]);
    const bool short_a = length_a <= chunk_, short_b = length_b <= chunk_;
    if (short_a != short_b) return short_b;
    return short_a ? length_a < length_b : length_a > length_b;
  });
  return fit;
}

void Core::run(int32_t nthreads, lpsd_cancel_fn cancel, void *cancel_user) {
  cancel_ = cancel;
  cancel_user_ = cancel_user;
  std::vector<std::thread> helpers;
  // Without a callback the calling thread is worker 0; with one it watches.
  for (int32_t t = cancel == nullptr ? 1 : 0; t < nthreads; ++t) {
    try {
      {
        std::lock_guard<std::mutex> guard(mutex_);
        ++workers_running_;
      }
      helpers.emplace_back([this, t] {
        work(t, false);
        std::lock_guard<std::mutex> guard(mutex_);
        --workers_running_;
        worker_done_.notify_all();
      });
    } catch (...) {
      std::lock_guard<std::mutex> guard(mutex_);
      --workers_running_;
      break;  // fewer threads give the same results
    }
  }
  if (cancel == nullptr)
    work(0, false);
  else if (helpers.empty())
    work(0, true);
  else
    watch(cancel, cancel_user);
  for (std::thread &h : helpers) h.join();
}

// Asks the callback at once and then every kCancelPoll until the workers are
// done; it runs without the lock, so that the workers go on meanwhile.
void Core::watch(lpsd_cancel_fn cancel, void *cancel_user) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (workers_running_ > 0) {
    if (!cancelled_) {
      lock.unlock();
      const bool stop = cancel(cancel_user) != 0;
      lock.lock();
      if (stop) {
        cancelled_ = true;
        stopping_.store(true, std::memory_order_relaxed);
        wake_.notify_all();
      }
    }
    worker_done_.wait_for(lock, kCancelPoll, [this] { return workers_running_ == 0; });
  }
}

bool Core::sample_window(int32_t j, taperkit *w) {
  return lpsd_kernels::sample_window(*window_, win_no_, rounded_length(L_[j]), w);
}

void Core::work(int32_t thread, bool poll) {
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
        finish_long(f);
        lock.lock();
        free_slots_.push_back(f);
        if (--in_flight_ == 0) wake_.notify_all();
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
        if (store) finish_long(f);
        lock.lock();
        if (--g->members_left == 0) {
          g->active = false;
          --groups_active_;
          wake_.notify_all();
        }
      }
      continue;
    }
    if (!failed_ && next_ < order_.size() && regional(order_[next_])) {
      // A free group takes the regional frequencies that follow; without
      // one, the thread waits for the groups in flight.
      if (form_group()) continue;
      wake_.wait(lock);
      continue;
    }
    if (!failed_ && next_ < order_.size()) {
      const int32_t j = order_[next_++];
      if (rounded_length(L_[j]) <= chunk_) {
        // The short frequencies that follow join it while their kernels fit.
        int32_t group[kMaxGroup];
        int32_t count = 1;
        group[0] = j;
        if (groupable(j)) {
          int64_t kernel_room = kernel_room_ - rounded_length(L_[j]);
          while (count < group_size_ && next_ < order_.size()) {
            const int32_t next = order_[next_];
            const int32_t length = rounded_length(L_[next]);
            if (!groupable(next) || length > kernel_room) break;
            kernel_room -= length;
            group[count++] = next;
            ++next_;
          }
        }
        lock.unlock();
        if (count == 1)
          short_frequency(thread, j);
        else
          short_group(thread, group, count);
        lock.lock();
        continue;
      }
      if (share_long_) {
        // The long frequencies that follow join it in shared passes over x.
        int32_t group[kMaxLongGroup];
        int32_t count = 1;
        group[0] = j;
        while (count < long_group_size_ && next_ < order_.size() &&
               rounded_length(L_[order_[next_]]) > chunk_)
          group[count++] = order_[next_++];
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
        if (--in_flight_ == 0) wake_.notify_all();
      }
      continue;
    }
    if (in_flight_ == 0 && groups_active_ == 0) break;
    wake_.wait(lock);
  }
  wake_.notify_all();
}

bool Core::regional(int32_t j) const {
  const int32_t length = rounded_length(L_[j]);
  return regional_ && length > chunk_ && length <= region_samples_ / kRegionalDivisor;
}

bool Core::form_group() {
  RegionalGroup *g = nullptr;
  for (RegionalGroup &candidate : groups_)
    if (!candidate.active) {
      g = &candidate;
      break;
    }
  if (g == nullptr) return false;
  LongFrequency *members = g->members;
  *g = RegionalGroup();
  g->members = members;
  int64_t total = 0;
  while (g->count < kMaxRegionalGroup && next_ < order_.size() && regional(order_[next_])) {
    const int32_t j = order_[next_];
    const int32_t length = rounded_length(L_[j]);
    if (g->count > 0 && total + length > kRegionalGroupSamples) break;
    total += length;
    ++next_;
    LongFrequency &f = g->members[g->count];
    f.j = j;
    f.n_pieces = ceil_div(length, chunk_);
    g->pieces_before[g->count + 1] = g->pieces_before[g->count] + f.n_pieces;
    ++g->count;
  }
  g->n_regions = (nx_ + region_samples_ - 1) / region_samples_;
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
  const int64_t from = r * region_samples_, to = from + region_samples_;
  const int64_t k0 = (from + f->length - 1) / f->length;
  const int64_t k1 = std::min(f->n_segments, (to + f->length - 1) / f->length);
  if (k0 < k1) run_piece(thread, f, piece, k0, k1, r == 0);
}

void Core::short_frequency(int32_t thread, int32_t j) {
  taperkit w;
  if (!sample_window(j, &w)) {
    std::lock_guard<std::mutex> guard(mutex_);
    failed_ = true;
    return;
  }
  const int32_t length = w.nfft;
  double *kernel_cos = kernel_cos_[static_cast<size_t>(thread)];
  double *kernel_sin = kernel_sin_[static_cast<size_t>(thread)];
  const lpsd_kernels::Tables angles = lpsd_kernels::make_tables(
      kTwoPi * m_[j] / L_[j], length, angle_storage_.data() + static_cast<size_t>(thread) * thread_angles_);
  lpsd_kernels::fill(angles, w.win, 0, length, kernel_cos, kernel_sin);
  const int64_t n_segments = segment_count(nx_, length);
  double sum = 0.0;
  for (int64_t run = 0; run * lpsd_layout::kMaxSegmentsPerRun < n_segments; ++run) {
    const double *first = x_ + segment_offset(run * lpsd_layout::kMaxSegmentsPerRun, length);
    sum += sums_.segment_sums(first, lpsd_layout::run_segments(n_segments, run), length,
                              kernel_cos, kernel_sin);
  }
  store_results(enbw_, P_, Pxx_, j, fs_, 2.0 * sum / static_cast<double>(n_segments), w.ws,
                w.ws2);
  std::free(w.win);
}

bool Core::groupable(int32_t j) const {
  const int32_t length = rounded_length(L_[j]);
  return length <= chunk_ && segment_count(nx_, length) <= lpsd_layout::kMaxSegmentsPerRun;
}

// The frequencies js[0 ... count-1]: their kernels one after the other in the
// thread's arrays, then one pass over x. Each frequency's segments are summed
// in rising order, the running sum carried from step to step, so the bits
// are those of the frequency done alone.
void Core::short_group(int32_t thread, const int32_t *js, int32_t count) {
  struct Member {
    int32_t length = 0;
    int64_t n_segments = 0, done = 0;
    double sum = 0.0, ws = 0.0, ws2 = 0.0;
    const double *kernel_cos = nullptr, *kernel_sin = nullptr;
  };
  Member members[kMaxGroup];
  double *kernel_cos = kernel_cos_[static_cast<size_t>(thread)];
  double *kernel_sin = kernel_sin_[static_cast<size_t>(thread)];
  double *angle_storage = angle_storage_.data() + static_cast<size_t>(thread) * thread_angles_;
  size_t offset = 0;
  for (int32_t g = 0; g < count; ++g) {
    const int32_t j = js[g];
    taperkit w;
    if (!sample_window(j, &w)) {
      std::lock_guard<std::mutex> guard(mutex_);
      failed_ = true;
      return;
    }
    Member &m = members[g];
    m.length = w.nfft;
    m.n_segments = segment_count(nx_, m.length);
    m.ws = w.ws;
    m.ws2 = w.ws2;
    m.kernel_cos = kernel_cos + offset;
    m.kernel_sin = kernel_sin + offset;
    const lpsd_kernels::Tables angles =
        lpsd_kernels::make_tables(kTwoPi * m_[j] / L_[j], m.length, angle_storage);
    lpsd_kernels::fill(angles, w.win, 0, m.length, kernel_cos + offset, kernel_sin + offset);
    std::free(w.win);
    offset += static_cast<size_t>(m.length);
  }
  // Every segment that starts before the end of the step, frequency by
  // frequency, four at a time (they run side by side over one kernel load;
  // fewer wait on their additions) until the last step takes the rest.
  for (int64_t end = std::min(kPassStep, nx_);; end = std::min(end + kPassStep, nx_)) {
    for (int32_t g = 0; g < count; ++g) {
      Member &m = members[g];
      int64_t upto = std::min(m.n_segments, (end + m.length - 1) / m.length);
      if (end < nx_) upto = m.done + (upto - m.done) / lpsd_sums::kGroup * lpsd_sums::kGroup;
      if (upto <= m.done) continue;
      m.sum = sums_.segment_sums_from(x_ + segment_offset(m.done, m.length),
                                      static_cast<int32_t>(upto - m.done), m.length,
                                      m.kernel_cos, m.kernel_sin, m.sum);
      m.done = upto;
    }
    if (end >= nx_) break;
  }
  for (int32_t g = 0; g < count; ++g) {
    const Member &m = members[g];
    store_results(enbw_, P_, Pxx_, js[g], fs_, 2.0 * m.sum / static_cast<double>(m.n_segments),
                  m.ws, m.ws2);
  }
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
    int64_t n_segments = 0, segment = 0;
    double re = 0.0, im = 0.0, sum = 0.0;
    taperkit_sampling::WindowSums window_sums;
    lpsd_kernels::Tables angles;
    lpsd_kernels::HanningTable hanning;
    bool compact = false;
  };
  Member members[kMaxLongGroup];
  double *storage = long_storage_ + static_cast<size_t>(thread) * kMaxLongGroup *
                                               (long_angles_ + long_window_);
  for (int32_t g = 0; g < count; ++g) {
    const int32_t j = js[g];
    Member &m = members[g];
    m.length = rounded_length(L_[j]);
    m.n_blocks = ceil_div(m.length, lpsd_sums::kSumBlock);
    m.n_segments = segment_count(nx_, m.length);
    double *own = storage + static_cast<size_t>(g) * (long_angles_ + long_window_);
    m.angles = lpsd_kernels::make_tables(kTwoPi * m_[j] / L_[j], m.length, own);
    if (long_window_ > 0) {
      m.hanning = lpsd_kernels::make_hanning_table(m.length, own + long_angles_);
      m.compact = true;
    }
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
             segment_offset(m.segment, m.length) + m.block * lpsd_sums::kSumBlock < end) {
        // The next blocks of the member's segment that start in the step, of
        // one length (the segment's last block may be shorter).
        const int32_t first = m.block * lpsd_sums::kSumBlock;
        const int64_t at = segment_offset(m.segment, m.length) + first;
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
  for (int32_t g = 0; g < count; ++g) {
    const Member &m = members[g];
    store_results(enbw_, P_, Pxx_, js[g], fs_, 2.0 * m.sum / static_cast<double>(m.n_segments),
                  m.window_sums.ws(), m.window_sums.ws2());
  }
  return true;
}

bool Core::start_long(int32_t j, LongFrequency *f) {
  const SlotStorage room = f->room;
  *f = LongFrequency();
  f->room = room;
  f->j = j;
  const int32_t length = rounded_length(L_[j]);
  // Hanning pieces cost no more than its whole window; other cosine sums and
  // Kaiser evaluate each sample of a piece on its own (the whole window
  // shares one evaluation among two or four samples), which pays where whole
  // windows of all threads would go through memory.
  const bool beyond_cache = int64_t{length} * threads_ > kWholeWindowsInCache;
  const size_t cosine_size = taperkit_sampling::cosine_sum_form_size(win_no_, length);
  size_t form_size = 0;
  f->kind = WindowForm::kWhole;
  if (lpsd_kernels::is_hanning(win_no_)) {
    f->kind = WindowForm::kHanning;
    form_size = lpsd_kernels::hanning_table_size(length);
  } else if (length <= f->room.buffer_size &&
             (!beyond_cache ||
              (win_no_ == TAPERKIT_KAISER_WINDOW && threads_ <= kBufferedKaiserUpTo))) {
    // The first half of the window in the slot's room, as makewin samples
    // it (the rest of the room its working storage meanwhile): no mirror
    // image written, and no pass of its own for the window sums.
    f->kind = WindowForm::kHalf;
    taperkit_sampling::sample_first_half(win_no_, window_->win_alpha, length, f->room.buffer);
  } else if (beyond_cache && win_no_ == TAPERKIT_KAISER_WINDOW) {
    f->kind = WindowForm::kKaiser;
  } else if (beyond_cache && cosine_size > 0) {
    f->kind = WindowForm::kCosineSum;
    form_size = cosine_size;
  }
  if (f->kind != WindowForm::kWhole) {
    // The compact window, and two sums for every window-sum block.
    const size_t sum_blocks = static_cast<size_t>(ceil_div(length, kWindowSumBlock));
    f->form = static_cast<double *>(std::calloc(form_size + 2 * sum_blocks, sizeof(double)));
    if (f->form == nullptr) {
      // As makewin reports the samples it cannot hold.
      std::fputs(TAPERKIT_NO_SAMPLE_MEMORY "\n", stderr);
      f->kind = WindowForm::kWhole;
      return false;
    }
    if (f->kind == WindowForm::kHanning)
      f->hanning = lpsd_kernels::make_hanning_table(length, f->form);
    else if (f->kind == WindowForm::kCosineSum)
      f->cosine = taperkit_sampling::make_cosine_sum_form(win_no_, length, f->form);
    f->window_blocks = f->form + form_size;
    f->w = *window_;
    f->w.win = nullptr;
    f->w.nfft = length;
  } else if (!sample_window(j, &f->w)) {
    return false;
  }
  f->length = f->w.nfft;
  f->n_segments = segment_count(nx_, f->length);
  f->n_blocks = ceil_div(f->length, lpsd_sums::kSumBlock);
  f->n_pieces = ceil_div(f->length, chunk_);
  f->pieces_left = f->n_pieces;
  f->angles = lpsd_kernels::make_tables(kTwoPi * m_[j] / L_[j], f->length, f->room.angle_storage);
  return true;
}

// Piece p: kernel samples p*chunk ... of the frequency, and the values of
// their blocks in every segment, each segment run over the piece in turn.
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
    const double *win_piece = kernel_cos;
    if (f->kind == WindowForm::kHanning)
      lpsd_kernels::hanning_range(f->hanning, first, count, kernel_cos);
    else if (f->kind == WindowForm::kCosineSum)
      taperkit_sampling::cosine_sum_form_range(f->cosine, first, count, kernel_cos);
    else if (f->kind == WindowForm::kKaiser)
      taperkit_sampling::kaiser_range(window_->win_alpha, f->length, first, count, kernel_cos);
    else if (first + count - 1 <= f->length / 2)
      win_piece = f->room.buffer + first;
    else
      taperkit_sampling::mirrored_range(f->room.buffer, f->length, first, count, kernel_cos);
    if (window_sums)
      lpsd_kernels::fill_and_sum(f->angles, win_piece, first, count, kernel_cos, kernel_sin,
                                 &f->window_blocks[2 * (first / kWindowSumBlock)]);
    else
      lpsd_kernels::fill(f->angles, win_piece, first, count, kernel_cos, kernel_sin);
  } else {
    lpsd_kernels::fill(f->angles, f->w.win + first, first, count, kernel_cos, kernel_sin);
  }
  // The piece's kernels stay in cache while every segment runs over them.
  // Segments are independent here, so runs of them give the same values.
  const size_t parts_stride = 2 * static_cast<size_t>(f->n_blocks);
  for (int64_t run = 0; run * lpsd_layout::kMaxSegmentsPerRun < k1 - k0; ++run) {
    const int64_t k = k0 + run * lpsd_layout::kMaxSegmentsPerRun;
    sums_.block_parts(x_ + segment_offset(k, f->length) + first,
                      static_cast<size_t>(f->length), lpsd_layout::run_segments(k1 - k0, run),
                      kernel_cos, kernel_sin, count,
                      f->room.parts + static_cast<size_t>(k) * parts_stride +
                          2 * static_cast<size_t>(first / lpsd_sums::kSumBlock),
                      parts_stride);
  }
}

// The block values of each segment added in rising block order, as a
// frequency done at once adds them.
void Core::finish_long(LongFrequency *f) {
  double sum = 0.0;
  for (int64_t k = 0; k < f->n_segments; ++k) {
    const double *part = f->room.parts + 2 * static_cast<size_t>(k) * f->n_blocks;
    double re = 0.0, im = 0.0;
    for (int32_t b = 0; b < f->n_blocks; ++b) {
      re += part[2 * b];
      im += part[2 * b + 1];
    }
    sum += lpsd_sums::squared_bin(re, im);
  }
  double ws = f->w.ws, ws2 = f->w.ws2;
  if (f->kind != WindowForm::kWhole) {
    taperkit_sampling::WindowSums sums;
    const int32_t sum_blocks = ceil_div(f->length, kWindowSumBlock);
    for (int32_t b = 0; b < sum_blocks; ++b)
      sums.add_block(f->window_blocks[2 * b], f->window_blocks[2 * b + 1]);
    ws = sums.ws();
    ws2 = sums.ws2();
  }
  store_results(enbw_, P_, Pxx_, f->j, fs_, 2.0 * sum / static_cast<double>(f->n_segments), ws,
                ws2);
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

namespace lpsd_long_paths {

int32_t compute(double *enbw, double *P, double *Pxx, const double *x, const double *m,
                const double *L, double fs, int64_t nx, int64_t nf, const taperkit *window,
                int32_t win_no, double *table_a, double *table_b, int32_t nthreads,
                int32_t chunk, lpsd_cancel_fn cancel, void *cancel_user, Path path) {
  if (nf <= 0) return LPSD_OK;
  if (nf > lpsd_layout::kMaxFrequencies) return LPSD_BAD_ARGUMENT;
  if (chunk <= 0) chunk = kDefaultChunk;
  chunk = std::max(lpsd_sums::kSumBlock, chunk - chunk % lpsd_sums::kSumBlock);
  const size_t table_size = nx > 0 ? static_cast<size_t>(nx) : 1;
  // No C++ exception may leave the library: a failed bookkeeping allocation
  // (or a scratch size beyond what a vector can hold) happens before any
  // worker starts and is reported as a result.
  try {
    Core core(enbw, P, Pxx, x, m, L, fs, nx, static_cast<int32_t>(nf), window, win_no, chunk,
              path);
    const int32_t fit = core.plan(static_cast<int32_t>(std::min<int64_t>(nthreads, nf)),
                                  table_a, table_b, table_size);
    core.run(fit, cancel, cancel_user);
    if (core.cancelled()) return LPSD_INTERRUPTED;
    return core.failed() ? LPSD_WINDOW_FAILED : LPSD_OK;
  } catch (const std::exception &) {
    return LPSD_NO_MEMORY;
  }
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
