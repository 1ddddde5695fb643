// calloc_seam.cpp: the wrapped calloc and free behind calloc_seam.h.
#include "calloc_seam.h"

#include <cstddef>

// While armed, the __wrap_ functions count calloc calls, fail the chosen one and keep block
// addresses in slots until they are freed; the __real_ functions do the actual work.
extern "C" void *__real_calloc(size_t count, size_t size);
extern "C" void __real_free(void *block);
extern "C" void *__wrap_calloc(size_t count, size_t size);
extern "C" void __wrap_free(void *block);

namespace {

// With all 64 slots taken, a further block is still returned but not recorded, so outstanding()
// never exceeds 64.
constexpr int kTracked = 64;
bool armed = false;
int fail_at = 0;
int ncalls = 0;
void *tracked[kTracked];

}  // namespace

namespace calloc_seam {

void arm(int k) {
  armed = true;
  fail_at = k;
  ncalls = 0;
  for (void *&block : tracked) block = nullptr;
}

// Count and slots stay readable; a later free no longer clears its slot.
void disarm() { armed = false; }

int calls() { return ncalls; }

int outstanding() {
  int held = 0;
  for (void *block : tracked) held += block != nullptr;
  return held;
}

}  // namespace calloc_seam

extern "C" void *__wrap_calloc(size_t count, size_t size) {
  if (!armed) return __real_calloc(count, size);
  ++ncalls;
  if (ncalls == fail_at) return nullptr;
  void *block = __real_calloc(count, size);
  for (void *&slot : tracked) {
    if (slot == nullptr) {
      slot = block;
      break;
    }
  }
  return block;
}

extern "C" void __wrap_free(void *block) {
  if (armed && block != nullptr) {
    for (void *&slot : tracked) {
      if (slot == block) slot = nullptr;
    }
  }
  __real_free(block);
}
