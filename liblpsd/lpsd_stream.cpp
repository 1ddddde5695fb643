// lpsd_stream.cpp: LPSD spectra of a series read in blocks from a source.
// Each pass holds the kernels of some frequencies (lpsd_passes.h) and reads
// the samples they multiply, block after block; the block values of every
// segment are those of the in-memory core (the same 2048-sample sum blocks
// from each segment's start, the same kernels, the same segment sums) and
// are added in the same order, so the results are the in-memory ones. A
// block keeps the last 2047 samples of the one before it, so that every sum
// block lies whole in some block. While worker threads compute on one block
// the calling thread reads the next.
#include "lpsd_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "lpsd_kernels.h"
#include "lpsd_layout.h"
#include "lpsd_message.h"
#include "lpsd_passes.h"
#include "lpsd_sums.h"
#include "lpsd_workers.h"
#include "taperkit.h"

namespace {

using lpsd_message::say;

using lpsd_passes::Item;
using lpsd_passes::Pass;
using lpsd_workers::Workers;

constexpr int64_t kSumBlock = lpsd_sums::kSumBlock;
constexpr int64_t kCarry = kSumBlock - 1;
// Kernel samples per task while a pass makes its kernels.
constexpr int64_t kKernelTask = 16384;
// Sum blocks per task of a cut frequency: its blocks in one series block
// are shared out among the threads.
constexpr int64_t kPieceTaskBlocks = 32;
// Block values one thread holds at once for an uncut frequency.
constexpr int64_t kScratchBlocks = 4096;
// Multiply-adds below which a block is done on the calling thread.
constexpr int64_t kSmallWork = 32768;

int64_t ceil_div(int64_t n, int64_t b) { return n / b + (n % b != 0); }

// The segment length a plan length stands for: halves go upward.
int64_t rounded_length(double L) { return static_cast<int64_t>(std::floor(L + 0.5)); }

// A plan entry while its passes run.
struct Frequency {
  int64_t length = 0, n_segments = 0;
  double phase_step = 0.0;
  std::vector<double> angle_storage;  // the kernels' angle tables, made at first use
  lpsd_kernels::Tables angles;
  taperkit_sampling::WindowSums window_sums;  // of the window's samples so far
  std::vector<double> parts;   // cut: (re, im) of every segment so far
};

// An item of the running pass and how far it has come through the series.
struct Active {
  Item item;
  Frequency *f = nullptr;
  double *kernel_cos = nullptr, *kernel_sin = nullptr;  // item.count samples each
  int64_t k = 0;     // segment
  int64_t next = 0;  // series index of the next sum block not yet done
  double re = 0.0, im = 0.0;  // uncut: the segment in progress
  double sum = 0.0;           // uncut: squared bins of the finished segments
};

// Sum blocks of an item that lie whole in the samples before end: n_segments
// consecutive segments from k, kernel samples rel ... rel+n-1 of each.
struct Span {
  int64_t k = 0, rel = 0, n = 0;
  int32_t n_segments = 0;
  int64_t n_blocks() const { return ceil_div(n, kSumBlock); }
  int64_t first_sample(int64_t length) const { return k * length + rel; }
};

// The next span of item a that ends at or before end, of at most max_blocks
// sum blocks; advances a past it. False when no whole sum block is left
// before end.
bool next_span(Active *a, int64_t end, int64_t max_blocks, Span *span) {
  const int64_t length = a->f->length, first = a->item.first, count = a->item.count;
  const int64_t n_segments = a->f->n_segments;
  if (a->k >= n_segments) return false;
  const int64_t start = a->k * length + first;  // the item's samples of segment k
  const int64_t blocks_per_segment = ceil_div(count, kSumBlock);
  if (a->next == start && start + count <= end && blocks_per_segment <= max_blocks) {
    // Several whole segments at once: they share the kernel loads.
    int64_t c = 1 + (end - start - count) / length;
    c = std::min({c, n_segments - a->k, max_blocks / blocks_per_segment,
                  static_cast<int64_t>(1) << 30});
    *span = Span{a->k, first, count, static_cast<int32_t>(c)};
    a->k += c;
    a->next = a->k * length + first;
    return true;
  }
  const int64_t rel = a->next - a->k * length;
  int64_t rel_end = first + count;
  if (start + count > end) rel_end = rel + (end - a->next) / kSumBlock * kSumBlock;
  rel_end = std::min(rel_end, rel + max_blocks * kSumBlock);
  if (rel_end <= rel) return false;
  *span = Span{a->k, rel, rel_end - rel, 1};
  if (rel_end == first + count) {
    ++a->k;
    a->next = a->k * length + first;
  } else {
    a->next = a->k * length + rel_end;
  }
  return true;
}

// The block values of a span (2 per block and segment) into parts.
void span_parts(const Active &a, const Span &span, const double *block, int64_t block_first,
                double *parts) {
  const int64_t offset = span.rel - a.item.first;
  lpsd_sums::best().block_parts(block + (span.first_sample(a.f->length) - block_first),
                                static_cast<size_t>(a.f->length), span.n_segments,
                                a.kernel_cos + offset, a.kernel_sin + offset,
                                static_cast<int32_t>(span.n), parts,
                                static_cast<size_t>(2 * span.n_blocks()));
}

// Adds a span's block values to its segments in rising block order, as the
// in-memory core adds them: an uncut frequency into the segment in
// progress, closing it at its last sample; a cut one into its segments'
// stored values.
void fold(Active *a, const Span &span, const double *parts) {
  const int64_t n_blocks = span.n_blocks();
  for (int32_t g = 0; g < span.n_segments; ++g) {
    const double *p = parts + 2 * n_blocks * g;
    if (a->item.whole) {
      for (int64_t b = 0; b < n_blocks; ++b) a->re += p[2 * b], a->im += p[2 * b + 1];
      if (span.rel + span.n == a->f->length) {
        a->sum += lpsd_sums::squared_bin(a->re, a->im);
        a->re = a->im = 0.0;
      }
    } else {
      double *stored = &a->f->parts[static_cast<size_t>(2 * (span.k + g))];
      for (int64_t b = 0; b < n_blocks; ++b) stored[0] += p[2 * b], stored[1] += p[2 * b + 1];
    }
  }
}

// A series block: samples first ... first+size-1, the carry in front.
struct Block {
  std::vector<double> samples;
  int64_t first = 0, size = 0;
};

class Stream {
 public:
  Stream(const lpsd_source &source, const double *m, const double *L, int64_t nf, double fs,
         const taperkit &window, int32_t win_no, int64_t block_size, int64_t room,
         Workers *workers, char *message, size_t message_size)
      : source_(source), fs_(fs), window_(window), win_no_(win_no),
        block_size_(std::min(block_size, source.length)),
        room_(room), workers_(workers), message_(message), message_size_(message_size) {
    lengths_.resize(static_cast<size_t>(nf));
    frequencies_.resize(static_cast<size_t>(nf));
    for (int64_t j = 0; j < nf; ++j) {
      Frequency &f = frequencies_[static_cast<size_t>(j)];
      f.length = rounded_length(L[j]);
      f.n_segments = lpsd_layout::segment_count(source.length, f.length);
      f.phase_step = lpsd_kernels::kTwoPi * m[j] / L[j];
      lengths_[static_cast<size_t>(j)] = f.length;
    }
    enbw_.resize(static_cast<size_t>(nf));
    P_.resize(static_cast<size_t>(nf));
    Pxx_.resize(static_cast<size_t>(nf));
    scratch_.resize(static_cast<size_t>(workers->size()));
  }

  int32_t run(double *enbw, double *P, double *Pxx) {
    const std::vector<Pass> passes = lpsd_passes::lay_out(lengths_, room_);
    int64_t most = 0;
    for (const Pass &pass : passes) {
      int64_t held = 0;
      for (const Item &item : pass.items) held += item.count;
      most = std::max(most, held);
    }
    kernels_.resize(static_cast<size_t>(2 * most));
    for (Block &b : blocks_) b.samples.resize(static_cast<size_t>(block_size_ + kCarry));
    for (std::vector<double> &s : scratch_) s.resize(static_cast<size_t>(2 * kScratchBlocks));
    for (const Pass &pass : passes) {
      const int32_t status = run_pass(pass);
      if (status != LPSD_OK) return status;
    }
    std::copy(enbw_.begin(), enbw_.end(), enbw);
    std::copy(P_.begin(), P_.end(), P);
    std::copy(Pxx_.begin(), Pxx_.end(), Pxx);
    return LPSD_OK;
  }

 private:
  int32_t run_pass(const Pass &pass);
  bool make_kernels();
  int32_t read_into(Block *block, int64_t first, int64_t carry_from, const Block *previous,
                    int64_t end);
  void finish(const Active &a);

  lpsd_source source_;
  double fs_;
  taperkit window_;
  int32_t win_no_;
  int64_t block_size_, room_;
  Workers *workers_;
  char *message_;
  size_t message_size_;

  std::vector<int64_t> lengths_;
  std::vector<Frequency> frequencies_;
  std::vector<double> enbw_, P_, Pxx_;
  std::vector<double> kernels_;
  std::vector<Active> active_;
  Block blocks_[2];
  std::vector<std::vector<double>> scratch_;  // per thread
  std::vector<double> piece_parts_;
  bool window_failed_ = false;
};

// Window samples, then the window sums with the samples' places (continued
// from the item's earlier pieces), then the kernels over the samples in place.
bool Stream::make_kernels() {
  struct Task {
    size_t a;
    int64_t offset, count;
  };
  std::vector<Task> tasks;
  for (size_t a = 0; a < active_.size(); ++a)
    for (int64_t offset = 0; offset < active_[a].item.count; offset += kKernelTask)
      tasks.push_back(Task{a, offset, std::min(kKernelTask, active_[a].item.count - offset)});

  for (Active &a : active_) {
    Frequency &f = *a.f;
    if (f.angle_storage.empty()) {
      f.angle_storage.resize(lpsd_kernels::table_size(f.length));
      f.angles = lpsd_kernels::make_tables(f.phase_step, f.length, f.angle_storage.data());
    }
  }

  // A whole frequency's window in one go, as makewin samples it; a piece's
  // samples in tasks of their own.
  std::vector<Task> window_tasks;
  for (const Task &t : tasks)
    if (!active_[t.a].item.whole || t.offset == 0)
      window_tasks.push_back(active_[t.a].item.whole ? Task{t.a, 0, active_[t.a].item.count} : t);
  std::mutex failure;
  workers_->start(window_tasks.size(), [&](size_t t, int32_t) {
    const Task &task = window_tasks[t];
    const Active &a = active_[task.a];
    if (a.item.whole) {
      lpsd_kernels::whole_window(window_, win_no_, a.f->length, a.kernel_cos);
      return;
    }
    if (!lpsd_kernels::window_piece(window_, win_no_, a.f->length, a.item.first + task.offset,
                                    task.count, a.kernel_cos + task.offset)) {
      std::lock_guard<std::mutex> lock(failure);
      window_failed_ = true;
    }
  });
  if (!workers_->wait() || window_failed_) return false;

  workers_->start(active_.size(), [&](size_t i, int32_t) {
    Active &a = active_[i];
    a.f->window_sums.add(a.kernel_cos, a.item.first, a.item.count);
  });
  if (!workers_->wait()) return false;

  workers_->start(tasks.size(), [&](size_t t, int32_t) {
    const Active &a = active_[tasks[t].a];
    double *kernel_cos = a.kernel_cos + tasks[t].offset;
    lpsd_kernels::fill(a.f->angles, kernel_cos, a.item.first + tasks[t].offset,
                       static_cast<int32_t>(tasks[t].count), kernel_cos,
                       a.kernel_sin + tasks[t].offset);
  });
  return workers_->wait();
}

// Reads samples first ... up to end (at most block_size of them) into
// block, behind the last samples of previous from carry_from on.
int32_t Stream::read_into(Block *block, int64_t first, int64_t carry_from,
                          const Block *previous, int64_t end) {
  int64_t carry = 0;
  if (previous != nullptr && carry_from < first) {
    carry = first - carry_from;
    std::memcpy(block->samples.data(),
                previous->samples.data() + (carry_from - previous->first),
                static_cast<size_t>(carry) * sizeof(double));
  }
  const int64_t count = std::min(block_size_, end - first);
  block->first = first - carry;
  block->size = carry + count;
  if (source_.read(source_.user, first, count, block->samples.data() + carry, message_,
                   message_size_) != 0) {
    if (message_ != nullptr && message_size_ > 0 && message_[0] == '\0')
      say(message_, message_size_, "### lpsd_source_run: reading samples %lld ... %lld failed",
          static_cast<long long>(first), static_cast<long long>(first + count - 1));
    return LPSD_SOURCE_FAILED;
  }
  return LPSD_OK;
}

void Stream::finish(const Active &a) {
  const Frequency &f = *a.f;
  double sum = a.sum;
  if (!a.item.whole) {
    sum = 0.0;
    for (int64_t k = 0; k < f.n_segments; ++k)
      sum += lpsd_sums::squared_bin(f.parts[static_cast<size_t>(2 * k)],
                                    f.parts[static_cast<size_t>(2 * k + 1)]);
  }
  lpsd_kernels::store_results(enbw_.data(), P_.data(), Pxx_.data(), a.item.j, fs_,
                              2.0 * sum / static_cast<double>(f.n_segments), f.window_sums.ws(),
                              f.window_sums.ws2());
}

int32_t Stream::run_pass(const Pass &pass) {
  active_.clear();
  double *kernels = kernels_.data();
  int64_t held = 0;
  for (const Item &item : pass.items) held += item.count;
  for (const Item &item : pass.items) {
    Active a;
    a.item = item;
    a.f = &frequencies_[static_cast<size_t>(item.j)];
    a.kernel_cos = kernels;
    a.kernel_sin = kernels + held;
    kernels += item.count;
    a.next = item.first;
    if (item.first == 0) {
      a.f->window_sums = taperkit_sampling::WindowSums();
      if (!item.whole) a.f->parts.assign(static_cast<size_t>(2 * a.f->n_segments), 0.0);
    }
    active_.push_back(a);
  }
  if (!make_kernels()) return window_failed_ ? LPSD_WINDOW_FAILED : LPSD_INTERRUPTED;

  // Short segments: one task per frequency and block, its state on one
  // thread. Long ones (and pieces): their sum blocks in a block are shared
  // out among the threads, and added to their segments afterwards.
  std::vector<size_t> whole, cut;
  for (size_t i = 0; i < active_.size(); ++i) {
    const bool shared = !active_[i].item.whole || active_[i].f->length > kPieceTaskBlocks * kSumBlock;
    (shared ? cut : whole).push_back(i);
  }
  struct PieceTask {
    size_t a;
    Span span;
    size_t parts;  // into piece_parts_
  };
  std::vector<PieceTask> piece_tasks;

  const std::vector<lpsd_passes::Interval> reads =
      lpsd_passes::reads(pass, lengths_, source_.length);
  for (const lpsd_passes::Interval &interval : reads) {
    int current = 0;
    int32_t status = read_into(&blocks_[current], interval.first, interval.first, nullptr,
                               interval.end);
    if (status != LPSD_OK) return status;
    for (;;) {
      const Block &block = blocks_[current];
      const int64_t block_end = block.first + block.size;
      // Long segments: their whole sum blocks in this block, shared out.
      piece_tasks.clear();
      size_t parts_used = 0;
      for (const size_t i : cut) {
        Span span;
        while (next_span(&active_[i], block_end, kPieceTaskBlocks, &span)) {
          piece_tasks.push_back(PieceTask{i, span, parts_used});
          parts_used += static_cast<size_t>(2 * span.n_blocks() * span.n_segments);
        }
      }
      if (piece_parts_.size() < parts_used) piece_parts_.resize(parts_used);
      const bool small = block.size * static_cast<int64_t>(active_.size()) < kSmallWork;
      workers_->start(whole.size() + piece_tasks.size(), [&](size_t t, int32_t thread) {
        if (t < whole.size()) {
          Active *a = &active_[whole[t]];
          double *parts = scratch_[static_cast<size_t>(thread)].data();
          Span span;
          while (next_span(a, block_end, kScratchBlocks, &span)) {
            span_parts(*a, span, block.samples.data(), block.first, parts);
            fold(a, span, parts);
          }
          return;
        }
        const PieceTask &p = piece_tasks[t - whole.size()];
        span_parts(active_[p.a], p.span, block.samples.data(), block.first,
                   piece_parts_.data() + p.parts);
      }, small);
      // The next block is read while the workers compute on this one.
      const bool more = block_end < interval.end;
      if (more) {
        const int64_t carry_from = std::max(block.first, block_end - kCarry);
        status = read_into(&blocks_[1 - current], block_end, carry_from, &block, interval.end);
      }
      if (!workers_->wait()) return LPSD_INTERRUPTED;
      for (const PieceTask &p : piece_tasks)
        fold(&active_[p.a], p.span, piece_parts_.data() + p.parts);
      if (status != LPSD_OK) return status;
      if (!workers_->go_on()) return LPSD_INTERRUPTED;
      if (!more) break;
      current = 1 - current;
    }
  }
  for (const Active &a : active_)
    if (a.item.whole || a.item.first + a.item.count == a.f->length) {
      finish(a);
      if (!a.item.whole) std::vector<double>().swap(a.f->parts);
    }
  return LPSD_OK;
}

struct Settings {
  int64_t block_size = LPSD_DEFAULT_BLOCK;
  int64_t room = 0;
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
    s->room = options->kernel_room;
    s->nthreads = options->nthreads;
    s->cancel = options->cancel;
    s->cancel_user = options->cancel_user;
  }
  // Buffers of this many samples must be addressable.
  const int64_t largest = static_cast<int64_t>(SIZE_MAX / 64);
  if (s->block_size > largest) s->block_size = largest;
  if (s->room == 0)
    s->room = std::max<int64_t>(LPSD_MIN_KERNEL_ROOM, 16 * std::min(s->block_size, largest / 16));
  if (s->room > largest) s->room = largest;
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
  const int32_t nthreads = settings.nthreads > 0
                               ? std::min(settings.nthreads, lpsd_threads_available())
                               : lpsd_threads_for(source->length, nf);
  try {
    Workers workers(nthreads, settings.cancel, settings.cancel_user);
    Stream stream(*source, m, L, nf, fs, window, win_no, settings.block_size, settings.room,
                  &workers, message, message_size);
    const int32_t status = stream.run(enbw, P, Pxx);
    if (status == LPSD_WINDOW_FAILED)
      say(message, message_size, "### lpsd_source_run: sampling the window failed");
    if (status == LPSD_INTERRUPTED) say(message, message_size, "### lpsd_source_run: interrupted");
    return status;
  } catch (const std::bad_alloc &) {
    say(message, message_size, "### lpsd_source_run: not enough memory for the blocks and kernels");
    return LPSD_NO_MEMORY;
  }
}

extern "C" int64_t lpsd_source_passes(const double *L, int64_t nf, int64_t nx,
                                      const lpsd_source_options *options) {
  Settings settings;
  if (nx < 1 || !settle(options, &settings, nullptr, 0) ||
      !plan_in_range(L, L, nf, nx, nullptr, 0))
    return -1;
  std::vector<int64_t> lengths;
  for (int64_t j = 0; j < nf; ++j) lengths.push_back(rounded_length(L[j]));
  return static_cast<int64_t>(lpsd_passes::lay_out(lengths, settings.room).size());
}
