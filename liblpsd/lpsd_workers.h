// lpsd_workers.h: the LPSD routines' worker threads, in memory and block by
// block: the calling thread hands them a list of tasks and is free (to
// compute beside them, or to read the next block) until it waits for them;
// it alone calls the cancellation callback.
#ifndef DUNVEL_LPSD_WORKERS_H
#define DUNVEL_LPSD_WORKERS_H

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "lpsd.h"

namespace lpsd_workers {

const std::chrono::milliseconds kCancelPoll(20);

// Worker threads that run a list of tasks while the calling thread does
// other work. Without any thread the calling one runs the tasks in wait().
class Workers {
 public:
  Workers(int32_t n, lpsd_cancel_fn cancel, void *cancel_user)
      : cancel_(cancel), cancel_user_(cancel_user) {
    for (int32_t t = 0; t < n; ++t) {
      try {
        threads_.emplace_back(&Workers::loop, this, t);
      } catch (...) {
        break;  // fewer threads give the same results
      }
    }
  }
  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_) t.join();
  }
  int32_t size() const { return std::max<int32_t>(1, static_cast<int32_t>(threads_.size())); }
  // The threads started (0 when none could be).
  int32_t threads() const { return static_cast<int32_t>(threads_.size()); }

  // Runs the tasks; on_caller: in wait(), on the calling thread, when
  // waking the workers would cost more than the tasks.
  void start(size_t n_tasks, std::function<void(size_t, int32_t)> task, bool on_caller = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_caller_ = on_caller || threads_.empty();
    task_ = std::move(task);
    n_tasks_ = n_tasks;
    next_ = 0;
    running_ = 0;
    if (on_caller_) return;
    ++generation_;
    wake_.notify_all();
  }

  // Until every task has run or been skipped after a cancellation; false
  // when the call was cancelled. With threads the callback is asked every
  // kCancelPoll (at once first with ask_first), and no more once it has
  // said stop; on_cancel then tells the running tasks.
  bool wait(const std::function<void()> &on_cancel = nullptr, bool ask_first = false) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (on_caller_) {
      while (next_ < n_tasks_ && !cancelled_) {
        const size_t t = next_++;
        lock.unlock();
        task_(t, 0);
        const bool stop = cancel_ != nullptr && cancel_(cancel_user_) != 0;
        lock.lock();
        if (stop) cancelled_ = true;
      }
      return !cancelled_;
    }
    // With ask_first the callback is asked before anything else, even when
    // the tasks are done by then.
    bool ask = ask_first && cancel_ != nullptr;
    while (ask || next_ < n_tasks_ || running_ > 0) {
      if (cancel_ == nullptr || cancelled_) {
        done_.wait(lock);
        continue;
      }
      if (!ask) {
        done_.wait_for(lock, kCancelPoll);
        if (!(next_ < n_tasks_ || running_ > 0)) break;
      }
      ask = false;
      lock.unlock();
      const bool stop = cancel_(cancel_user_) != 0;
      lock.lock();
      if (stop) {
        cancelled_ = true;
        next_ = n_tasks_;  // tasks not yet started are skipped
        if (on_cancel) {
          lock.unlock();
          on_cancel();
          lock.lock();
        }
      }
    }
    return !cancelled_;
  }

  // Asks the cancellation callback once, between blocks; false: cancelled.
  bool go_on() {
    if (cancel_ == nullptr) return true;
    if (cancel_(cancel_user_) != 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
    }
    return !cancelled_;
  }

 private:
  void loop(int32_t thread) {
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t seen = 0;
    for (;;) {
      wake_.wait(lock, [&] {
        return quit_ || (generation_ != seen && !on_caller_ && next_ < n_tasks_);
      });
      if (quit_) return;
      while (!on_caller_ && next_ < n_tasks_) {
        const size_t t = next_++;
        ++running_;
        lock.unlock();
        task_(t, thread);
        lock.lock();
        --running_;
      }
      seen = generation_;
      if (running_ == 0) done_.notify_all();
    }
  }

  lpsd_cancel_fn cancel_;
  void *cancel_user_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::function<void(size_t, int32_t)> task_;
  size_t n_tasks_ = 0, next_ = 0;
  int32_t running_ = 0;
  uint64_t generation_ = 0;
  bool quit_ = false, cancelled_ = false, on_caller_ = false;
};

}  // namespace lpsd_workers

#endif  // DUNVEL_LPSD_WORKERS_H
