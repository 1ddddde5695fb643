// Private state of the embedded host: the array record behind the opaque
// mxArray, the per-call context (console, warnings, memory blocks, arrays
// made during the call) and the error that ends a command.
#ifndef DUNVEL_MEXHOST_HOST_STATE_H
#define DUNVEL_MEXHOST_HOST_STATE_H

#include <atomic>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mex.h"

// One host array. Numeric, logical and char data live in one zero-filled
// block per part (never null, at least one element, so that a copy of zero
// elements is always safe); structures and cells hold their values in slots.
struct mxArray_tag {
  mxClassID cls = mxUNKNOWN_CLASS;
  bool complex = false;
  std::vector<mwSize> dims;             // at least two
  void* real = nullptr;
  void* imag = nullptr;
  std::vector<std::string> names;       // structure field names, in order
  std::vector<mxArray*> slots;          // cell: one per element; structure:
                                        // element i, field k at i*names.size()+k
  mxArray* owner = nullptr;             // the structure or cell holding it

  mxArray_tag() = default;
  mxArray_tag(const mxArray_tag&) = delete;
  mxArray_tag& operator=(const mxArray_tag&) = delete;
  ~mxArray_tag();
};

namespace mexhost {
namespace detail {

// Thrown by mexErrMsgTxt and mexErrMsgIdAndTxt and caught by the loader.
// Deliberately not a std::exception, so that a command's own handlers for
// standard exceptions do not swallow it.
struct CommandError {
  std::string id;
  std::string text;
};

struct CallContext {
  std::thread::id thread;
  int fail_calloc_at = 0;
  int calloc_calls = 0;
  int fail_create_at = 0;
  int create_calls = 0;
  int interrupt_at = 0;
  int interrupt_queries = 0;
  int end_at_print = 0;
  int print_calls = 0;
  std::string console;
  std::vector<std::string> warnings;
  std::vector<std::string> faults;
  std::atomic<int> foreign_thread_calls{0};
  std::unordered_set<const mxArray*> arguments;      // top-level arguments
  std::unordered_set<mxArray*> temporaries;          // top-level arrays made during the call
  std::unordered_map<void*, size_t> blocks;          // mxCalloc/mxMalloc blocks held
};

// The call in progress, null between calls.
extern std::atomic<CallContext*> current_call;

// Every live array, so that an invalid pointer handed to the host is refused
// instead of followed.
bool is_live(const mxArray* a);
// Destroys a and everything it holds, without any ownership check.
void destroy_tree(mxArray* a);
// Deep copy that belongs to nobody (not registered with the current call).
mxArray* copy_tree(const mxArray* a);
// Records a misuse of the host: in the current call, or on stderr between calls.
void fault(const std::string& what);

}  // namespace detail
}  // namespace mexhost

#endif  // DUNVEL_MEXHOST_HOST_STATE_H
