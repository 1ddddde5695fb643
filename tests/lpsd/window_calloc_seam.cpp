// window_calloc_seam.cpp: linked only into the test build of dunvel_lpsd_core,
// whose objects (the window library's sampling included) are linked with
// --wrap=calloc. Each calloc asks the hook dunvel_test_lpsd_calloc_fails,
// exported by the test binary that loaded the plug-in, whether to fail;
// without the hook it never fails.
#include <dlfcn.h>

#include <cstddef>

extern "C" void *__real_calloc(size_t count, size_t size);

extern "C" void *__wrap_calloc(size_t count, size_t size) {
  using Hook = int (*)(void);
  static const Hook hook =
      reinterpret_cast<Hook>(dlsym(RTLD_DEFAULT, "dunvel_test_lpsd_calloc_fails"));
  if (hook != nullptr && hook() != 0) return nullptr;
  return __real_calloc(count, size);
}
