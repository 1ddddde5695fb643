// lpsd.cpp: the LPSD core. For each frequency of the plan it samples the
// window at that frequency's segment length, builds the windowed sine and
// cosine kernels once, and sums the squared DFT bin over all segments. The
// frequencies are independent and are spread over worker threads; a long
// frequency is cut further into pieces of its kernel, so that no core waits
// at the end. Only the calling thread talks to the host.
#include "lpsd.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "lpsd_sums.h"
#include "mex.h"
#include "taperkit.h"

namespace {

const double kTwoPi = 6.283185307179586;
// A frequency no longer than this is done by one thread at once; a longer one
// is cut into pieces of this many kernel samples. Its kernel pieces stay in a
// core's second-level cache while every segment runs over them. Any multiple
// of the sum block gives the same results.
const int32_t kDefaultChunk = 8 * lpsd_sums::kSumBlock;
// Below about this many multiply-adds a call is not worth a second thread.
const double kWorkPerThread = 262144.0;

int32_t rounded_length(double L) { return static_cast<int32_t>(std::floor(L + 0.5)); }

// Blocks of size b that cover n samples, without overflow near 2^31.
int32_t ceil_div(int32_t n, int32_t b) { return n / b + (n % b != 0); }

// Kernel samples first ... first+count-1 of one frequency: sin and cos of
// i*phase_step times the window sample. One sincos gives the same two values
// as the separate calls of the C library it comes with.
void fill_kernels(const double *win, double phase_step, int32_t first, int32_t count,
                  double *kernel_cos, double *kernel_sin) {
  for (int32_t n = 0; n < count; ++n) {
    const int32_t i = first + n;
    const double theta = static_cast<double>(i) * phase_step;
    double s, c;
#if defined(__GLIBC__)
    ::sincos(theta, &s, &c);
#else
    s = std::sin(theta);
    c = std::cos(theta);
#endif
    kernel_sin[n] = s * win[i];
    kernel_cos[n] = c * win[i];
  }
}

void store_results(double *enbw, double *P, double *Pxx, int32_t j, double fs, double A,
                   const taperkit &w) {
  enbw[j] = fs * w.ws2 / (w.ws * w.ws);
  Pxx[j] = A / fs / w.ws2;
  P[j] = A / (w.ws * w.ws);
}

// A long frequency in flight: its window, and the block values of every
// segment until all pieces are done.
struct LongFrequency {
  int32_t j = 0;
  taperkit w;
  int32_t length = 0, n_segments = 0, n_blocks = 0, n_pieces = 0;
  double phase_step = 0.0;
  double *parts = nullptr;  // (re, im) of block b of segment k at 2*(k*n_blocks + b)
  int32_t next_piece = 0, pieces_left = 0;
};

class Core {
 public:
  Core(double *enbw, double *P, double *Pxx, const double *x, const double *m, const double *L,
       double fs, int32_t nx, int32_t nf, const taperkit *window, int32_t win_no, int32_t chunk)
      : enbw_(enbw), P_(P), Pxx_(Pxx), x_(x), m_(m), L_(L), fs_(fs), nx_(nx), nf_(nf),
        window_(window), win_no_(win_no), chunk_(chunk), sums_(lpsd_sums::best()) {}

  // Lays the per-thread kernels and the block values of long frequencies out
  // in the two tables; gives the number of threads that fit (at least 1).
  int32_t plan(int32_t nthreads, double *table_a, double *table_b, size_t table_size);
  void run(int32_t nthreads);
  bool failed() const { return failed_; }

 private:
  void work(int32_t thread);
  void short_frequency(int32_t thread, int32_t j);
  // Samples the window of long frequency j into slot; false when makewin failed.
  bool start_long(int32_t j, LongFrequency *slot);
  void run_piece(int32_t thread, LongFrequency *f, int32_t piece);
  void finish_long(LongFrequency *f);
  bool sample_window(int32_t j, taperkit *w);

  double *enbw_, *P_, *Pxx_;
  const double *x_, *m_, *L_;
  double fs_;
  int32_t nx_, nf_;
  const taperkit *window_;
  int32_t win_no_, chunk_;
  const lpsd_sums::Variant &sums_;

  std::vector<int32_t> order_;  // frequencies by falling segment length
  std::vector<double *> kernel_cos_, kernel_sin_;  // per thread, chunk_ doubles
  std::vector<LongFrequency> slots_;
  std::vector<LongFrequency *> free_slots_;

  std::mutex mutex_;
  std::condition_variable wake_;
  size_t next_ = 0;                      // into order_
  std::vector<LongFrequency *> pending_;  // long frequencies with pieces to hand out
  int32_t in_flight_ = 0;                // long frequencies not yet finished
  bool failed_ = false;
};

int32_t Core::plan(int32_t nthreads, double *table_a, double *table_b, size_t table_size) {
  int32_t longest = 1;
  size_t slot_size = 0;
  for (int32_t j = 0; j < nf_; ++j) {
    const int32_t length = rounded_length(L_[j]);
    longest = std::max(longest, length);
    if (length > chunk_) {
      const size_t n_blocks = static_cast<size_t>(ceil_div(length, lpsd_sums::kSumBlock));
      slot_size = std::max(slot_size, 2 * n_blocks * static_cast<size_t>(nx_ / length));
    }
  }
  // Each thread has its kernels at the front of the two tables; behind them
  // lie the slots for the long frequencies in flight, one per thread (a
  // thread starts a long frequency only when no other waits for helpers).
  size_t kernel_size = static_cast<size_t>(std::min(chunk_, longest));
  size_t slots_in_a = 0;
  int32_t fit = std::max(nthreads, 1);
  for (; fit >= 1; --fit) {
    const size_t used = static_cast<size_t>(fit) * kernel_size;
    if (used > table_size) continue;
    slots_in_a = slot_size == 0 ? static_cast<size_t>(fit) : (table_size - used) / slot_size;
    if (2 * slots_in_a >= static_cast<size_t>(fit)) break;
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
  const size_t n_threads = static_cast<size_t>(fit);
  const size_t base = n_threads * kernel_size;
  for (size_t t = 0; t < n_threads; ++t) {
    kernel_cos_.push_back(table_a + t * kernel_size);
    kernel_sin_.push_back(table_b + t * kernel_size);
  }
  slots_.resize(n_threads);
  for (size_t s = 0; s < n_threads; ++s) {
    slots_[s].parts = s < slots_in_a ? table_a + base + s * slot_size
                                     : table_b + base + (s - slots_in_a) * slot_size;
    free_slots_.push_back(&slots_[s]);
  }
  // Workers queue at most one long frequency each; no allocation once they run.
  pending_.reserve(n_threads);

  order_.resize(static_cast<size_t>(nf_));
  for (int32_t j = 0; j < nf_; ++j) order_[static_cast<size_t>(j)] = j;
  std::stable_sort(order_.begin(), order_.end(), [this](int32_t a, int32_t b) {
    return rounded_length(L_[a]) > rounded_length(L_[b]);
  });
  return fit;
}

void Core::run(int32_t nthreads) {
  std::vector<std::thread> helpers;
  for (int32_t t = 1; t < nthreads; ++t) {
    try {
      helpers.emplace_back(&Core::work, this, t);
    } catch (...) {
      break;  // fewer threads give the same results
    }
  }
  work(0);
  for (std::thread &h : helpers) h.join();
}

bool Core::sample_window(int32_t j, taperkit *w) {
  *w = *window_;
  w->nfft = rounded_length(L_[j]);
  w->win = nullptr;
  if (makewin(w, 0, win_no_) != 0) {
    std::free(w->win);
    w->win = nullptr;
    return false;
  }
  return true;
}

void Core::work(int32_t thread) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!pending_.empty()) {
      // Pieces of a long frequency come first: they free its window soonest.
      LongFrequency *f = pending_.front();
      const int32_t piece = f->next_piece++;
      if (f->next_piece == f->n_pieces) pending_.erase(pending_.begin());
      lock.unlock();
      run_piece(thread, f, piece);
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
    if (!failed_ && next_ < order_.size()) {
      const int32_t j = order_[next_++];
      if (rounded_length(L_[j]) <= chunk_) {
        lock.unlock();
        short_frequency(thread, j);
        lock.lock();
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
    if (in_flight_ == 0) break;
    wake_.wait(lock);
  }
  wake_.notify_all();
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
  fill_kernels(w.win, kTwoPi * m_[j] / L_[j], 0, length, kernel_cos, kernel_sin);
  const int32_t n_segments = nx_ / length;
  const double sum = sums_.segment_sums(x_, n_segments, length, kernel_cos, kernel_sin);
  store_results(enbw_, P_, Pxx_, j, fs_, 2.0 * sum / n_segments, w);
  std::free(w.win);
}

bool Core::start_long(int32_t j, LongFrequency *f) {
  double *parts = f->parts;
  *f = LongFrequency();
  f->parts = parts;
  f->j = j;
  if (!sample_window(j, &f->w)) return false;
  f->length = f->w.nfft;
  f->n_segments = nx_ / f->length;
  f->n_blocks = ceil_div(f->length, lpsd_sums::kSumBlock);
  f->n_pieces = ceil_div(f->length, chunk_);
  f->pieces_left = f->n_pieces;
  f->phase_step = kTwoPi * m_[j] / L_[j];
  return true;
}

// Piece p: kernel samples p*chunk ... of the frequency, and the values of
// their blocks in every segment, each segment run over the piece in turn.
void Core::run_piece(int32_t thread, LongFrequency *f, int32_t piece) {
  const int32_t first = piece * chunk_;
  const int32_t count = std::min(chunk_, f->length - first);
  double *kernel_cos = kernel_cos_[static_cast<size_t>(thread)];
  double *kernel_sin = kernel_sin_[static_cast<size_t>(thread)];
  fill_kernels(f->w.win, f->phase_step, first, count, kernel_cos, kernel_sin);
  // The piece's kernels stay in cache while every segment runs over them.
  sums_.block_parts(x_ + first, static_cast<size_t>(f->length), f->n_segments, kernel_cos,
                    kernel_sin, count, f->parts + 2 * (first / lpsd_sums::kSumBlock),
                    2 * static_cast<size_t>(f->n_blocks));
}

// The block values of each segment added in rising block order, as a
// frequency done at once adds them.
void Core::finish_long(LongFrequency *f) {
  double sum = 0.0;
  for (int32_t k = 0; k < f->n_segments; ++k) {
    const double *part = f->parts + 2 * static_cast<size_t>(k) * f->n_blocks;
    double re = 0.0, im = 0.0;
    for (int32_t b = 0; b < f->n_blocks; ++b) {
      re += part[2 * b];
      im += part[2 * b + 1];
    }
    sum += lpsd_sums::squared_bin(re, im);
  }
  store_results(enbw_, P_, Pxx_, f->j, fs_, 2.0 * sum / f->n_segments, f->w);
  std::free(f->w.win);
  f->w.win = nullptr;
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

extern "C" int32_t lpsd_compute(double *enbw, double *P, double *Pxx, const double *x,
                                const double *m, const double *L, double fs, int32_t nx,
                                int32_t nf, const taperkit *window, int32_t win_no,
                                double *table_a, double *table_b, int32_t nthreads,
                                int32_t chunk) {
  if (nf <= 0) return 0;
  if (chunk <= 0) chunk = kDefaultChunk;
  chunk = std::max(lpsd_sums::kSumBlock, chunk - chunk % lpsd_sums::kSumBlock);
  const size_t table_size = nx > 0 ? static_cast<size_t>(nx) : 1;
  // The host must never see a C++ exception: a failed bookkeeping allocation
  // happens before any worker starts and is reported as a result.
  try {
    Core core(enbw, P, Pxx, x, m, L, fs, nx, nf, window, win_no, chunk);
    const int32_t fit = core.plan(std::min(nthreads, nf), table_a, table_b, table_size);
    core.run(fit);
    return core.failed() ? -1 : 0;
  } catch (const std::bad_alloc &) {
    return -2;
  }
}

extern "C" void lpsd(double **enbw_out, double **P_out, double **Pxx_out, const double *x,
                     const double *, const double *, const double *m, const double *L,
                     double fs, int32_t nx, int32_t nf, int32_t wintype, double req_psll) {
  double *enbw = *enbw_out;
  double *P = *P_out;
  double *Pxx = *Pxx_out;

  // Some hosts return null for an empty request; one element is always asked.
  const size_t table_size = nx > 0 ? static_cast<size_t>(nx) : 1;
  double *sin_table = static_cast<double *>(mxCalloc(table_size, sizeof(double)));
  if (sin_table == nullptr) mexErrMsgTxt("### error allocating exponent memory");
  double *cos_table = static_cast<double *>(mxCalloc(table_size, sizeof(double)));
  if (cos_table == nullptr) mexErrMsgTxt("### error allocating exponent memory");

  taperkit w;
  std::memset(&w, 0, sizeof w);
  const int32_t win_no = set_window(&w.win_alpha, wintype, req_psll, w.name, &w.psll, &w.rov,
                                    &w.nenbw, &w.w3db, &w.flatness);
  if (win_no < -9) mexErrMsgTxt("### Error creating window. Call to set_window failed.");

  // Small calls stay on the calling thread; the results do not depend on it.
  const double work = static_cast<double>(std::max(nx, 1)) * std::max(nf, 0);
  const int32_t by_work = static_cast<int32_t>(std::min(1.0 + work / kWorkPerThread, 4096.0));
  const int32_t nthreads = std::max(1, std::min(lpsd_threads_available(), by_work));
  const int32_t status = lpsd_compute(enbw, P, Pxx, x, m, L, fs, nx, nf, &w, win_no, cos_table,
                                      sin_table, nthreads, 0);
  if (status != 0) {
    mxFree(sin_table);
    mxFree(cos_table);
    mexErrMsgTxt(status == -1 ? "### error creating window: makewin failed."
                              : "### error allocating the core's work lists.");
  }

  mexPrintf("\n");
  mxFree(sin_table);
  mxFree(cos_table);
}
