// calloc_seam_plugin.cpp: linked only into test builds of a command whose
// objects are linked with --wrap=calloc and --wrap=free. Each calloc asks the
// hook dunvel_test_calloc_fails, exported by the test binary that loaded the
// plug-in, whether to fail; each block obtained and each block released is
// told to the hook dunvel_test_seam_note, so that a test can see what the
// command still holds. Without the hooks the seam changes nothing. The
// production sources stay as they are.
#include <dlfcn.h>

#include <cstddef>

extern "C" void *__real_calloc(size_t count, size_t size);
extern "C" void __real_free(void *block);

namespace {

using NoteHook = void (*)(void *block, int obtained);

NoteHook note_hook() {
  static const NoteHook hook = reinterpret_cast<NoteHook>(dlsym(RTLD_DEFAULT, "dunvel_test_seam_note"));
  return hook;
}

}  // namespace

extern "C" void *__wrap_calloc(size_t count, size_t size) {
  using Hook = int (*)(void);
  static const Hook hook =
      reinterpret_cast<Hook>(dlsym(RTLD_DEFAULT, "dunvel_test_calloc_fails"));
  if (hook != nullptr && hook() != 0) return nullptr;
  void *block = __real_calloc(count, size);
  if (block != nullptr && note_hook() != nullptr) note_hook()(block, 1);
  return block;
}

extern "C" void __wrap_free(void *block) {
  if (block != nullptr && note_hook() != nullptr) note_hook()(block, 0);
  __real_free(block);
}
