// calloc_seam_hook.h: the test binary's side of the calloc seam of a test
// build of a command (see calloc_seam_plugin.cpp). Include it in exactly one
// source of a test executable that has ENABLE_EXPORTS set.
#ifndef DUNVEL_CALLOC_SEAM_HOOK_H
#define DUNVEL_CALLOC_SEAM_HOOK_H

#include <atomic>
#include <cstddef>
#include <mutex>
#include <unordered_set>

// Atomic: the seam's callocs may come from the command's worker threads.
namespace calloc_seam {
inline std::atomic<int> fail_at{0};  // 0: never fail; k: the k-th calloc after arm() fails
inline std::atomic<int> calls{0};

// Makes the k-th calloc of the seam build from now on fail (0 disarms).
inline void arm(int k) {
  fail_at = k;
  calls = 0;
}

// The blocks the seam build has obtained from calloc and not yet released.
inline std::mutex held_mutex;
inline std::unordered_set<void *> held_blocks;

inline size_t held() {
  std::lock_guard<std::mutex> lock(held_mutex);
  return held_blocks.size();
}
}  // namespace calloc_seam

extern "C" void dunvel_test_seam_note(void *block, int obtained) {
  std::lock_guard<std::mutex> lock(calloc_seam::held_mutex);
  if (obtained != 0)
    calloc_seam::held_blocks.insert(block);
  else
    calloc_seam::held_blocks.erase(block);
}

extern "C" int dunvel_test_calloc_fails(void) {
  if (calloc_seam::fail_at == 0) return 0;
  return ++calloc_seam::calls == calloc_seam::fail_at;
}

#endif  // DUNVEL_CALLOC_SEAM_HOOK_H
