// calloc_seam_plugin.cpp: linked only into test builds of a command whose
// objects are linked with --wrap=calloc. Each calloc asks the hook
// dunvel_test_calloc_fails, exported by the test binary that loaded the
// plug-in, whether to fail; without the hook it never fails. The production
// sources stay as they are.
#include <dlfcn.h>

#include <cstddef>

extern "C" void *__real_calloc(size_t count, size_t size);

extern "C" void *__wrap_calloc(size_t count, size_t size) {
  using Hook = int (*)(void);
  static const Hook hook =
      reinterpret_cast<Hook>(dlsym(RTLD_DEFAULT, "dunvel_test_calloc_fails"));
  if (hook != nullptr && hook() != 0) return nullptr;
  return __real_calloc(count, size);
}
