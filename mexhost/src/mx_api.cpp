// The embedded host's implementation of the plug-in array interface: console,
// warnings and errors, per-call host memory, and the host arrays (numeric,
// logical, char, structure, cell) with their queries and ownership rules.
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "host_state.h"
#include "mex.h"
#include "mexhost.h"

namespace mexhost {
namespace detail {

// Points to the context on the stack of the running Plugin::call and is null between calls. It is
// atomic because other threads may read it when they enter a host function.
std::atomic<CallContext*> current_call{nullptr};

namespace {

// Holds nested arrays as well as top-level ones, across calls. It answers whether a pointer is
// still valid without following it.
std::unordered_set<const mxArray*>& live_arrays() {
  static std::unordered_set<const mxArray*> live;
  return live;
}

// mxCalloc/mxMalloc blocks made between calls: released only by mxFree.
std::unordered_set<void*>& loose_blocks() {
  static std::unordered_set<void*> blocks;
  return blocks;
}

// True when the host may be used from this thread. A call from any other
// thread than the one running the command is counted and refused.
bool on_call_thread() {
  CallContext* call = current_call.load();
  // Between calls there is no owning thread, so the caller is accepted whichever thread it is.
  if (call == nullptr || call->thread == std::this_thread::get_id()) return true;
  // Nothing but this counter is touched from a foreign thread; the loader turns it into a fault
  // once the call is over.
  ++call->foreign_thread_calls;
  return false;
}

// Formats in two passes, first to measure and then to write. A null format, a formatting error and
// an empty result all give an empty string.
std::string vformat(const char* format, va_list args) {
  if (format == nullptr) return std::string();
  va_list copy;
  // The measuring pass uses up the list it is given, so it works on a copy and leaves args for the
  // second pass.
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return std::string();
  // One byte more than the text, for the terminator vsnprintf writes; the resize below drops it
  // again.
  std::string out(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(&out[0], out.size(), format, args);
  out.resize(static_cast<size_t>(length));
  return out;
}

// Allocation and copying both use these sizes, so they must match the types the data is read as. A
// char is two bytes because text is held as UTF-16 units. Classes with no known storage give 0.
size_t element_size(mxClassID cls) {
  switch (cls) {
    case mxDOUBLE_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS: return 8;
    case mxSINGLE_CLASS: case mxINT32_CLASS: case mxUINT32_CLASS: return 4;
    case mxINT16_CLASS: case mxUINT16_CLASS: case mxCHAR_CLASS: return 2;
    case mxINT8_CLASS: case mxUINT8_CLASS: case mxLOGICAL_CLASS: return 1;
    case mxCELL_CLASS: case mxSTRUCT_CLASS: return sizeof(mxArray*);
    default: return 0;
  }
}

bool is_numeric_class(mxClassID cls) {
  // Depends on the numeric classes being contiguous in the enumeration, from double up to uint64.
  return cls >= mxDOUBLE_CLASS && cls <= mxUINT64_CLASS;
}

// True for classes whose elements sit in the real and imag blocks. Cells and structures keep
// pointers in slots instead.
bool has_data_block(mxClassID cls) {
  return is_numeric_class(cls) || cls == mxLOGICAL_CLASS || cls == mxCHAR_CLASS;
}

// Element count of dims; false when the product overflows.
bool count_elements(const std::vector<mwSize>& dims, size_t* count) {
  size_t n = 1;
  for (mwSize d : dims) {
    // Dividing first detects the overflow before it happens. With a 64-bit size_t, 2^32 x 2^32 is
    // refused because max / 2^32 is 2^32 - 1. A zero dimension skips the division.
    if (d != 0 && n > std::numeric_limits<size_t>::max() / d) return false;
    n *= d;
  }
  *count = n;
  return true;
}

size_t numel(const mxArray* a) {
  size_t n = 0;
  // The outcome can be ignored because make_array has already refused dimensions whose product
  // overflows.
  count_elements(a->dims, &n);
  return n;
}

// Dimensions as the host keeps them: at least two, no trailing singleton
// beyond the second.
std::vector<mwSize> normal_dims(mwSize ndim, const mwSize* dims) {
  // For example {5} becomes 5x1 and {2, 3, 1, 1} becomes 2x3, while null or empty dimensions give
  // 0x0.
  std::vector<mwSize> out;
  if (dims != nullptr) out.assign(dims, dims + ndim);
  if (out.empty()) out = {0, 0};
  if (out.size() == 1) out.push_back(1);
  while (out.size() > 2 && out.back() == 1) out.pop_back();
  return out;
}

// Makes the array known to the liveness checks and, during a call, marks it as something the
// loader must hand over or reclaim.
void register_array(mxArray* a) {
  live_arrays().insert(a);
  CallContext* call = current_call.load();
  if (call != nullptr) call->temporaries.insert(a);
}

// A new array of class cls, registered; null when the sizes are unusable or
// the memory cannot be had (the creation entry points turn that into the end
// of the call, as the real hosts do).
mxArray* make_array(mxClassID cls, std::vector<mwSize> dims, bool complex,
                    std::vector<std::string> names = {}) {
  size_t count = 0;
  // Checked before anything is allocated, so later code can multiply the dimensions without
  // overflow.
  if (!count_elements(dims, &count)) return nullptr;
  auto* a = new (std::nothrow) mxArray_tag;
  if (a == nullptr) return nullptr;
  a->cls = cls;
  a->complex = complex;
  a->dims = std::move(dims);
  a->names = std::move(names);
  if (has_data_block(cls)) {
    // Exactly the elements' bytes: an empty array's block has no room, so a
    // command that reads element 0 of it trips the memory checkers.
    size_t size = element_size(cls);
    // The element count may fit while the byte count does not, so the product with the element
    // size is checked as well.
    if (count > std::numeric_limits<size_t>::max() / size) {
      delete a;
      return nullptr;
    }
    a->real = std::calloc(count, size);
    if (complex) a->imag = std::calloc(count, size);
    // calloc may return null for zero elements, so null counts as a failure only when there is
    // something to store. Deleting the array frees whichever of the two blocks was obtained.
    if (count > 0 && (a->real == nullptr || (complex && a->imag == nullptr))) {
      delete a;
      return nullptr;
    }
  } else if (cls == mxCELL_CLASS || cls == mxSTRUCT_CLASS) {
    // A structure's slots run element by element with all fields of one element together: a 2x1
    // structure with 3 fields has 6. Without fields it has none.
    size_t per_element = cls == mxCELL_CLASS ? 1 : a->names.size();
    if (per_element != 0 && count > a->slots.max_size() / per_element) {
      delete a;
      return nullptr;
    }
    try {
      a->slots.assign(count * per_element, nullptr);
    } catch (const std::bad_alloc&) {
      delete a;
      return nullptr;
    }
  }
  // Registered last, so an array abandoned on a failure path above never appears in the live set.
  register_array(a);
  return a;
}

// Climbs to the outermost container. The walk ends because store refuses to let an array contain
// itself.
const mxArray* top_of(const mxArray* a) {
  while (a->owner != nullptr) a = a->owner;
  return a;
}

// True when a is an argument of the current call or lies inside one.
bool is_argument_part(const mxArray* a) {
  CallContext* call = current_call.load();
  // Checking the outermost container covers values at every depth, though arguments lists
  // top-level arrays alone.
  return call != nullptr && call->arguments.count(top_of(a)) != 0;
}

// ---- UTF-8 <-> UTF-16 -------------------------------------------------------

void append_utf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf16_to_utf8(const mxChar* units, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t u = units[i];
    // A high surrogate is joined with the next unit only if that exists and is a low one. 0xD83D
    // followed by 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      uint32_t low = units[++i];
      append_utf8(&out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(&out, 0xFFFD);  // lone surrogate
    } else {
      append_utf8(&out, u);
    }
  }
  return out;
}

// Bytes that do not form valid UTF-8 are taken as Latin-1 characters, so
// that any byte string survives as some text.
std::vector<mxChar> utf8_to_utf16(const char* s) {
  std::vector<mxChar> out;
  if (s == nullptr) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p != 0) {
    uint32_t cp = *p;
    // The lead byte tells how many continuation bytes should follow. 0xC0, 0xC1 and stray
    // continuation bytes get 0 and so are taken as single characters.
    int extra = cp >= 0xF0 && cp < 0xF5 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC2 && cp < 0xE0 ? 1 : 0;
    // The chain above gives 2 to bytes from 0xF5 up, since they also pass the 0xE0 test. They
    // cannot start a sequence, so they are reset to a single character.
    if (cp >= 0xF5) extra = 0;
    bool valid = extra > 0;
    // The terminating NUL fails this test and ends the loop, so a sequence cut off at the end of
    // the string is not read past its end.
    for (int k = 1; valid && k <= extra; ++k) valid = (p[k] & 0xC0) == 0x80;
    if (valid) {
      // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
      // following bytes. For 0xC3 0xA9 that leaves 3, then (3 << 6) | 0x29 = 0xE9.
      cp &= 0xFF >> (extra + 2);
      for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (p[k] & 0x3F);
      p += extra + 1;
    } else {
      ++p;
    }
    // Code points beyond 16 bits are split into a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
    // giving 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<mxChar>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<mxChar>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<mxChar>(cp));
    }
  }
  return out;
}

// All characters of a char array, column by column, as UTF-8.
std::string char_data(const mxArray* a) {
  return utf16_to_utf8(static_cast<const mxChar*>(a->real), numel(a));
}

template <typename T>
double first_as_double(const void* data) {
  return static_cast<double>(*static_cast<const T*>(data));
}

// Stores value in slot of container c, with the checks shared by structures
// and cells. The slot takes ownership; a previous value is destroyed.
void store(mxArray* c, size_t slot, mxArray* value, const char* who) {
  if (is_argument_part(c)) {
    fault(std::string(who) + ": the container is an argument of the call");
    return;
  }
  mxArray*& place = c->slots[slot];
  // Storing the value a slot already holds does nothing. Without this it would be refused below as
  // already stored.
  if (value == place) return;
  if (value != nullptr) {
    // Must precede the checks that follow, because they read the value's owner.
    if (!is_live(value)) {
      fault(std::string(who) + ": the value is not a live array");
      return;
    }
    if (is_argument_part(value)) {
      fault(std::string(who) + ": the value is an argument of the call");
      return;
    }
    // An array has at most one container, which is what lets destroy_tree free each nested value
    // once.
    if (value->owner != nullptr) {
      fault(std::string(who) + ": the value is already stored in a structure or cell");
      return;
    }
    // Walks from the container up to its outermost owner. Storing a structure in a cell that
    // already lies inside that structure would make a cycle, and top_of and destroy_tree would not
    // end.
    for (const mxArray* up = c; up != nullptr; up = up->owner) {
      if (up == value) {
        fault(std::string(who) + ": the value would contain itself");
        return;
      }
    }
  }
  mxArray* previous = place;
  place = value;
  if (value != nullptr) {
    value->owner = c;
    CallContext* call = current_call.load();
    // The container now answers for the value. If it stayed a temporary, the loader would destroy
    // it a second time.
    if (call != nullptr) call->temporaries.erase(value);
  }
  // Done last, when the slot no longer points to the old value.
  if (previous != nullptr) destroy_tree(previous);
}


// Runs make, the work of one array-creating entry point. MATLAB and Octave
// never hand a command a null array: when the array cannot be had they end
// the command with an out-of-memory error, and so does this host during a
// call (the loader then reclaims everything the call made). Only the
// outermost entry point counts as a creation (mxCreateDoubleScalar uses
// mxCreateDoubleMatrix), and the creation a test has chosen fails. Between
// calls, and for requests that name no array at all (an unknown class, null
// names), the result stays null.
template <typename Make>
mxArray* create(Make make) {
  if (!on_call_thread()) return nullptr;
  // Kept per thread, so nesting in one thread does not affect the counting in another.
  static thread_local int depth = 0;
  CallContext* call = current_call.load();
  const bool outer = depth == 0;
  if (call != nullptr && outer) {
    ++call->create_calls;
    // The comparison is for equality, so one creation fails and later ones proceed. It is thrown
    // before depth is raised, so the nesting level needs no repair.
    if (call->create_calls == call->fail_create_at) throw CommandError{"", mexhost::kOutOfMemoryError};
  }
  struct Nested {
    // Raising and lowering depth through an object restores it even when make leaves by an
    // exception; otherwise later creations would go uncounted.
    Nested() { ++depth; }
    ~Nested() { --depth; }
  };
  bool memory_failed = false;
  mxArray* a;
  {
    Nested nested;
    a = make(&memory_failed);
  }
  // make sets memory_failed when an allocation was tried and failed. A null without it is an
  // unusable request and is returned as it is.
  if (a == nullptr && memory_failed && call != nullptr) throw CommandError{"", mexhost::kOutOfMemoryError};
  return a;
}

// Shared by mxCalloc and mxMalloc, so both count towards the same number for an injected failure.
// Unlike array creation, failure here is a null return that the command has to handle.
void* allocate_block(size_t n, size_t size, bool zero) {
  if (!on_call_thread()) return nullptr;
  CallContext* call = current_call.load();
  if (call != nullptr) {
    ++call->calloc_calls;
    if (call->calloc_calls == call->fail_calloc_at) return nullptr;
  }
  // Refuses a product that would wrap around and yield a block far smaller than requested.
  if (size != 0 && n > std::numeric_limits<size_t>::max() / size) return nullptr;
  // A request for zero bytes still gets a block of one, so null means failure and the pointer can
  // be released like the others.
  size_t bytes = n * size == 0 ? 1 : n * size;
  void* block = zero ? std::calloc(bytes, 1) : std::malloc(bytes);
  if (block == nullptr) return nullptr;
  if (call != nullptr) {
    // Recording the block in the context lets the loader free and count it if the command never
    // does.
    call->blocks[block] = bytes;
  } else {
    loose_blocks().insert(block);
  }
  return block;
}

}  // namespace

// Compares the address without following it, so it can be asked about an array that is already
// destroyed. Null is never in the set.
bool is_live(const mxArray* a) { return live_arrays().count(a) != 0; }

// Destroys the array and everything stored in it without checks. Callers must already know that it
// is live and not held by a container.
void destroy_tree(mxArray* a) {
  for (mxArray* child : a->slots) {
    if (child != nullptr) destroy_tree(child);
  }
  a->slots.clear();
  live_arrays().erase(a);
  CallContext* call = current_call.load();
  // Keeps the context free of dangling pointers, so the loader does not reclaim an array the
  // command has already destroyed.
  if (call != nullptr) call->temporaries.erase(a);
  delete a;
}

// Makes a deep copy that shares nothing with the source. The copy is live but not a temporary of
// the call, so the caller decides who owns it: the loader hands it out as a result, while
// mxDuplicateArray registers it.
mxArray* copy_tree(const mxArray* a) {
  auto* copy = new mxArray_tag;
  copy->cls = a->cls;
  copy->complex = a->complex;
  copy->dims = a->dims;
  copy->names = a->names;
  if (a->real != nullptr) {
    const size_t bytes = numel(a) * element_size(a->cls);
    copy->real = std::calloc(numel(a), element_size(a->cls));
    if (bytes > 0) std::memcpy(copy->real, a->real, bytes);
    if (a->imag != nullptr) {
      copy->imag = std::calloc(numel(a), element_size(a->cls));
      if (bytes > 0) std::memcpy(copy->imag, a->imag, bytes);
    }
  }
  copy->slots.assign(a->slots.size(), nullptr);
  for (size_t i = 0; i < a->slots.size(); ++i) {
    if (a->slots[i] != nullptr) {
      copy->slots[i] = copy_tree(a->slots[i]);
      // Nested copies must point to the new container, or climbing from them would not reach the
      // copied tree's root.
      copy->slots[i]->owner = copy;
    }
  }
  live_arrays().insert(copy);
  return copy;
}

// Records misuse of the interface and returns; the operation is skipped and the command goes on.
// Outside a call there is no context to hold it, so it goes to stderr.
void fault(const std::string& what) {
  CallContext* call = current_call.load();
  if (call != nullptr) {
    call->faults.push_back(what);
  } else {
    std::fprintf(stderr, "mexhost: %s\n", what.c_str());
  }
}

}  // namespace detail
}  // namespace mexhost

mxArray_tag::~mxArray_tag() {
  // Frees the data blocks alone. Nested arrays are the business of destroy_tree, which must run
  // first if any slot is filled.
  std::free(real);
  std::free(imag);
}

using namespace mexhost::detail;

extern "C" {

// ---- console, warnings and errors -------------------------------------------

int mexPrintf(const char* format, ...) {
  if (!on_call_thread()) return 0;
  CallContext* call = current_call.load();
  // Every print in a call is counted. The chosen one throws before its text is formatted, so the
  // console keeps what came before and nothing of this print.
  if (call != nullptr && ++call->print_calls == call->end_at_print)
    throw CommandError{"", mexhost::kInterruptedAtPrintError};
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  if (call != nullptr) {
    call->console += text;
  } else {
    std::fputs(text.c_str(), stdout);
  }
  // Counts bytes of the formatted text, not characters.
  return static_cast<int>(text.size());
}

void mexErrMsgTxt(const char* text) {
  // Called for its count alone: the error is thrown whatever it returns. The exception unwinds the
  // command up to Plugin::call, which records it as a failed call with an empty identifier.
  on_call_thread();
  throw CommandError{std::string(), text != nullptr ? text : ""};
}

void mexErrMsgIdAndTxt(const char* id, const char* format, ...) {
  on_call_thread();
  va_list args;
  va_start(args, format);
  // The text is complete and the argument list closed before the throw, so the error holds its own
  // copy.
  std::string text = vformat(format, args);
  va_end(args);
  throw CommandError{id != nullptr ? id : "", text};
}

// Shared by both warning entry points. During a call warnings are collected for the result instead
// of printed.
static void warn(const std::string& text) {
  if (!on_call_thread()) return;
  CallContext* call = current_call.load();
  if (call != nullptr) {
    call->warnings.push_back(text);
  } else {
    std::fprintf(stderr, "Warning: %s\n", text.c_str());
  }
}

void mexWarnMsgTxt(const char* text) { warn(text != nullptr ? text : ""); }

void mexWarnMsgIdAndTxt(const char* id, const char* format, ...) {
  (void)id;
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  // The identifier is dropped, so the collected warning is the formatted text alone.
  warn(text);
}

int mexhostInterruptPending(void) {
  if (!on_call_thread()) return 0;
  CallContext* call = current_call.load();
  if (call == nullptr) return 0;
  ++call->interrupt_queries;
  // Once reached, the interrupt stays pending: with interrupt_at 3 the first two queries give 0
  // and the later ones 1. Zero or less never interrupts, though queries are still counted.
  return call->interrupt_at > 0 && call->interrupt_queries >= call->interrupt_at;
}

// ---- host memory ------------------------------------------------------------------

void* mxCalloc(size_t n, size_t size) { return allocate_block(n, size, true); }

// The contents are uninitialised, unlike those from mxCalloc.
void* mxMalloc(size_t size) { return allocate_block(size, 1, false); }

void mxFree(void* ptr) {
  if (ptr == nullptr || !on_call_thread()) return;
  CallContext* call = current_call.load();
  // Blocks of the running call are tried first, then those made between calls, so a command may
  // release either kind. Erasing the record first means a second release ends in the fault below
  // instead of another free.
  if (call != nullptr && call->blocks.erase(ptr) != 0) {
    std::free(ptr);
  } else if (loose_blocks().erase(ptr) != 0) {
    std::free(ptr);
  } else {
    fault("mxFree: the block was not obtained from mxCalloc/mxMalloc or is already released");
  }
}

// ---- shape and class queries ---------------------------------------------------------

size_t mxGetM(const mxArray* a) { return a != nullptr ? a->dims[0] : 0; }

// Folds the dimensions beyond the first into one, so M times N is still the element count: a 2x3x4
// array has N = 12.
size_t mxGetN(const mxArray* a) {
  if (a == nullptr) return 0;
  size_t n = 1;
  for (size_t d = 1; d < a->dims.size(); ++d) n *= a->dims[d];
  return n;
}

size_t mxGetNumberOfElements(const mxArray* a) { return a != nullptr ? numel(a) : 0; }

mwSize mxGetNumberOfDimensions_700(const mxArray* a) {
  return a != nullptr ? a->dims.size() : 0;
}

const mwSize* mxGetDimensions_700(const mxArray* a) {
  // Points into the array itself, so it is good only while the array lives.
  return a != nullptr ? a->dims.data() : nullptr;
}

size_t mxGetElementSize(const mxArray* a) {
  // For cells and structures this is the size of one slot pointer, not of the contents.
  return a != nullptr ? element_size(a->cls) : 0;
}

mxClassID mxGetClassID(const mxArray* a) { return a != nullptr ? a->cls : mxUNKNOWN_CLASS; }

// Null is reported as "unknown", because mxGetClassID gives it the unknown class. The strings are
// literals and need no release.
const char* mxGetClassName(const mxArray* a) {
  switch (mxGetClassID(a)) {
    case mxCELL_CLASS: return "cell";
    case mxSTRUCT_CLASS: return "struct";
    case mxLOGICAL_CLASS: return "logical";
    case mxCHAR_CLASS: return "char";
    case mxDOUBLE_CLASS: return "double";
    case mxSINGLE_CLASS: return "single";
    case mxINT8_CLASS: return "int8";
    case mxUINT8_CLASS: return "uint8";
    case mxINT16_CLASS: return "int16";
    case mxUINT16_CLASS: return "uint16";
    case mxINT32_CLASS: return "int32";
    case mxUINT32_CLASS: return "uint32";
    case mxINT64_CLASS: return "int64";
    case mxUINT64_CLASS: return "uint64";
    case mxFUNCTION_CLASS: return "function_handle";
    default: return "unknown";
  }
}

int mxIsDouble(const mxArray* a) { return mxGetClassID(a) == mxDOUBLE_CLASS; }
int mxIsSingle(const mxArray* a) { return mxGetClassID(a) == mxSINGLE_CLASS; }
int mxIsChar(const mxArray* a) { return mxGetClassID(a) == mxCHAR_CLASS; }
int mxIsStruct(const mxArray* a) { return mxGetClassID(a) == mxSTRUCT_CLASS; }
int mxIsCell(const mxArray* a) { return mxGetClassID(a) == mxCELL_CLASS; }
int mxIsLogical(const mxArray* a) { return mxGetClassID(a) == mxLOGICAL_CLASS; }
int mxIsNumeric(const mxArray* a) { return is_numeric_class(mxGetClassID(a)); }
int mxIsComplex(const mxArray* a) { return a != nullptr && a->complex; }
// Storage is dense throughout, so the answer is the same for every array, null included.
int mxIsSparse(const mxArray* a) {
  (void)a;
  return 0;
}
// Null is neither empty nor scalar here, so callers that need an array must test for null
// separately.
int mxIsEmpty(const mxArray* a) { return a != nullptr && numel(a) == 0; }
int mxIsScalar(const mxArray* a) { return a != nullptr && numel(a) == 1; }

// ---- numbers -------------------------------------------------------------------------------

int mxIsFinite(double x) { return std::isfinite(x); }
int mxIsNaN(double x) { return std::isnan(x); }
int mxIsInf(double x) { return std::isinf(x); }
double mxGetInf(void) { return std::numeric_limits<double>::infinity(); }
double mxGetNaN(void) { return std::numeric_limits<double>::quiet_NaN(); }
double mxGetEps(void) { return std::numeric_limits<double>::epsilon(); }

// ---- element data -----------------------------------------------------------------------

double mxGetScalar(const mxArray* a) {
  if (a == nullptr || a->real == nullptr || numel(a) == 0) return 0.0;
  switch (a->cls) {
    case mxDOUBLE_CLASS: return first_as_double<double>(a->real);
    case mxSINGLE_CLASS: return first_as_double<float>(a->real);
    case mxINT8_CLASS: return first_as_double<int8_t>(a->real);
    case mxUINT8_CLASS: return first_as_double<uint8_t>(a->real);
    case mxINT16_CLASS: return first_as_double<int16_t>(a->real);
    case mxUINT16_CLASS: return first_as_double<uint16_t>(a->real);
    case mxINT32_CLASS: return first_as_double<int32_t>(a->real);
    case mxUINT32_CLASS: return first_as_double<uint32_t>(a->real);
    case mxINT64_CLASS: return first_as_double<int64_t>(a->real);
    case mxUINT64_CLASS: return first_as_double<uint64_t>(a->real);
    case mxLOGICAL_CLASS: return first_as_double<mxLogical>(a->real);
    case mxCHAR_CLASS: return first_as_double<mxChar>(a->real);
    default: return 0.0;
  }
}

// Null for classes other than double, so single or integer data cannot be read as doubles by
// mistake; mxGetData has no such check.
double* mxGetPr(const mxArray* a) {
  return mxIsDouble(a) ? static_cast<double*>(a->real) : nullptr;
}

double* mxGetPi(const mxArray* a) {
  // Also null for a real double array, which has no imaginary block.
  return mxIsDouble(a) ? static_cast<double*>(a->imag) : nullptr;
}

void* mxGetData(const mxArray* a) { return a != nullptr ? a->real : nullptr; }

void* mxGetImagData(const mxArray* a) { return a != nullptr ? a->imag : nullptr; }

mxLogical* mxGetLogicals(const mxArray* a) {
  return mxIsLogical(a) ? static_cast<mxLogical*>(a->real) : nullptr;
}

mxChar* mxGetChars(const mxArray* a) {
  return mxIsChar(a) ? static_cast<mxChar*>(a->real) : nullptr;
}

// ---- text ---------------------------------------------------------------------------------

int mxGetString_700(const mxArray* a, char* buf, mwSize buflen) {
  // Without room for even the terminator nothing is written, and the failure code is the only
  // sign.
  if (buf == nullptr || buflen == 0) return 1;
  if (!mxIsChar(a)) {
    buf[0] = '\0';
    return 1;
  }
  std::string text = char_data(a);
  // One byte is kept for the terminator. With buflen 5, the five bytes of "abcé" allow fits = 4,
  // which would split the last character; the loop steps back to 3 and "abc" is stored with return
  // value 1.
  size_t fits = text.size() < buflen ? text.size() : buflen - 1;
  // Cut only between characters, never inside a multi-byte sequence.
  if (fits < text.size()) {
    while (fits > 0 && (static_cast<unsigned char>(text[fits]) & 0xC0) == 0x80) --fits;
  }
  std::memcpy(buf, text.data(), fits);
  buf[fits] = '\0';
  return fits < text.size() ? 1 : 0;
}

char* mxArrayToString(const mxArray* a) {
  if (!mxIsChar(a)) return nullptr;
  std::string text = char_data(a);
  // The text is a host block, so the caller releases it with mxFree or the loader reclaims it
  // after the call. It also counts as an allocation and can be the one chosen to fail.
  char* out = static_cast<char*>(mxMalloc(text.size() + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

mxArray* mxCreateString(const char* s) {
  return create([s](bool* memory_failed) {
    // The width is counted in UTF-16 units, not bytes: "é" takes two bytes but makes a 1x1 array.
    // Null and empty text both give 1x0.
    std::vector<mxChar> units = utf8_to_utf16(s);
    mxArray* a = make_array(mxCHAR_CLASS, {1, units.size()}, false);
    *memory_failed = a == nullptr;
    if (a != nullptr && !units.empty()) {
      std::memcpy(a->real, units.data(), units.size() * sizeof(mxChar));
    }
    return a;
  });
}

mxArray* mxCreateCharMatrixFromStrings_700(mwSize m, const char** str) {
  return create([m, str](bool* memory_failed) -> mxArray* {
    // memory_failed is left unset, so this unusable request returns null instead of ending the
    // call.
    if (m != 0 && str == nullptr) return nullptr;
    // Rows are converted first because the width of the matrix is that of the longest one in
    // UTF-16 units.
    std::vector<std::vector<mxChar>> rows(m);
    size_t width = 0;
    for (mwSize r = 0; r < m; ++r) {
      rows[r] = utf8_to_utf16(str[r]);
      if (rows[r].size() > width) width = rows[r].size();
    }
    mxArray* a = make_array(mxCHAR_CLASS, {m, m == 0 ? 0 : width}, false);
    *memory_failed = a == nullptr;
    if (a == nullptr) return nullptr;
    auto* data = static_cast<mxChar*>(a->real);
    for (mwSize r = 0; r < m; ++r) {
      for (size_t c = 0; c < width; ++c) {
        // Rows are interleaved because storage runs by column: "ab" and "c" are laid out as a, c,
        // b, blank.
        data[r + c * m] = c < rows[r].size() ? rows[r][c] : mxChar(' ');
      }
    }
    return a;
  });
}

// ---- numeric and logical arrays ------------------------------------------------------------

namespace {

// Common to the numeric, double and logical creators. Requests for a class without a data block,
// or for complex logical or char, return before memory_failed is set and so yield a plain null.
mxArray* new_numeric(mwSize ndim, const mwSize* dims, mxClassID cls, mxComplexity flag,
                     bool* memory_failed) {
  bool complex = flag == mxCOMPLEX;
  if (!has_data_block(cls)) return nullptr;
  if (complex && !is_numeric_class(cls)) return nullptr;
  mxArray* a = make_array(cls, normal_dims(ndim, dims), complex);
  *memory_failed = a == nullptr;
  return a;
}

// Takes no part in counting, so entry points can build on it within their own create.
mxArray* new_matrix(mwSize m, mwSize n, mxClassID cls, mxComplexity flag, bool* memory_failed) {
  const mwSize dims[2] = {m, n};
  return new_numeric(2, dims, cls, flag, memory_failed);
}

}  // namespace

mxArray* mxCreateNumericArray_700(mwSize ndim, const mwSize* dims, mxClassID cls,
                                  mxComplexity flag) {
  return create([=](bool* memory_failed) {
    return new_numeric(ndim, dims, cls, flag, memory_failed);
  });
}

mxArray* mxCreateNumericMatrix_700(mwSize m, mwSize n, mxClassID cls, mxComplexity flag) {
  return create([=](bool* memory_failed) { return new_matrix(m, n, cls, flag, memory_failed); });
}

mxArray* mxCreateDoubleMatrix_700(mwSize m, mwSize n, mxComplexity flag) {
  return create([=](bool* memory_failed) {
    return new_matrix(m, n, mxDOUBLE_CLASS, flag, memory_failed);
  });
}

mxArray* mxCreateDoubleScalar(double value) {
  return create([value](bool* memory_failed) {
    mxArray* a = new_matrix(1, 1, mxDOUBLE_CLASS, mxREAL, memory_failed);
    // The block comes zeroed, so the value is written only if the array exists; a failure is
    // reported through memory_failed.
    if (a != nullptr) *static_cast<double*>(a->real) = value;
    return a;
  });
}

mxArray* mxCreateLogicalMatrix_700(mwSize m, mwSize n) {
  return create([=](bool* memory_failed) {
    return new_matrix(m, n, mxLOGICAL_CLASS, mxREAL, memory_failed);
  });
}

mxArray* mxCreateLogicalScalar(mxLogical value) {
  return create([value](bool* memory_failed) {
    mxArray* a = new_matrix(1, 1, mxLOGICAL_CLASS, mxREAL, memory_failed);
    // Any nonzero value is stored as 1, so equal truth values also have equal bytes.
    if (a != nullptr) *static_cast<mxLogical*>(a->real) = value != 0;
    return a;
  });
}

// ---- structures ------------------------------------------------------------------------------

namespace {

// The field names are copied, so the caller's strings may go once this returns. A negative count
// or a null name is an unusable request and gives null without the out-of-memory error.
mxArray* new_struct(mwSize ndim, const mwSize* dims, int nfields, const char** names,
                    bool* memory_failed) {
  if (nfields < 0 || (nfields > 0 && names == nullptr)) return nullptr;
  std::vector<std::string> fields;
  for (int k = 0; k < nfields; ++k) {
    if (names[k] == nullptr) return nullptr;
    fields.emplace_back(names[k]);
  }
  mxArray* a = make_array(mxSTRUCT_CLASS, normal_dims(ndim, dims), false, std::move(fields));
  *memory_failed = a == nullptr;
  return a;
}

}  // namespace

mxArray* mxCreateStructArray_700(mwSize ndim, const mwSize* dims, int nfields,
                                 const char** names) {
  return create([=](bool* memory_failed) {
    return new_struct(ndim, dims, nfields, names, memory_failed);
  });
}

mxArray* mxCreateStructMatrix_700(mwSize m, mwSize n, int nfields, const char** names) {
  return create([=](bool* memory_failed) {
    const mwSize dims[2] = {m, n};
    return new_struct(2, dims, nfields, names, memory_failed);
  });
}

int mxGetNumberOfFields(const mxArray* a) {
  return mxIsStruct(a) ? static_cast<int>(a->names.size()) : 0;
}

const char* mxGetFieldNameByNumber(const mxArray* a, int k) {
  if (!mxIsStruct(a) || k < 0 || static_cast<size_t>(k) >= a->names.size()) return nullptr;
  // Points into the structure's own copy of the name and must not be used after the structure is
  // destroyed.
  return a->names[static_cast<size_t>(k)].c_str();
}

// Field numbers start at 0, and -1 stands for an unknown name, a null name or an array that is not
// a structure. If a name occurs twice, the first one is found.
int mxGetFieldNumber(const mxArray* a, const char* name) {
  if (!mxIsStruct(a) || name == nullptr) return -1;
  for (size_t k = 0; k < a->names.size(); ++k) {
    if (a->names[k] == name) return static_cast<int>(k);
  }
  return -1;
}

mxArray* mxGetFieldByNumber_700(const mxArray* a, mwIndex i, int k) {
  if (!mxIsStruct(a) || k < 0 || static_cast<size_t>(k) >= a->names.size() || i >= numel(a)) {
    return nullptr;
  }
  // With 2 fields, field 1 of element 3 is slot 3 * 2 + 1 = 7. The structure still owns the array
  // returned, which is null if the field was never set.
  return a->slots[i * a->names.size() + static_cast<size_t>(k)];
}

mxArray* mxGetField_700(const mxArray* a, mwIndex i, const char* name) {
  // An unknown name becomes -1, which the lookup by number rejects, so it needs no test here.
  return mxGetFieldByNumber_700(a, i, mxGetFieldNumber(a, name));
}

void mxSetFieldByNumber_700(mxArray* a, mwIndex i, int k, mxArray* value) {
  if (!on_call_thread()) return;
  if (!mxIsStruct(a) || k < 0 || static_cast<size_t>(k) >= a->names.size() || i >= numel(a)) {
    // The value is not taken over on this path: during a call a fresh one stays a temporary, which
    // the loader reclaims.
    fault("mxSetFieldByNumber: no such structure element or field");
    return;
  }
  store(a, i * a->names.size() + static_cast<size_t>(k), value, "mxSetFieldByNumber");
}

void mxSetField_700(mxArray* a, mwIndex i, const char* name, mxArray* value) {
  int k = mxGetFieldNumber(a, name);
  if (k < 0) {
    // The thread is checked here only on the failing path, because mxSetFieldByNumber_700 checks
    // it on the other. A foreign call is thus counted once.
    if (on_call_thread()) fault("mxSetField: no such field");
    return;
  }
  mxSetFieldByNumber_700(a, i, k, value);
}

// ---- cells -----------------------------------------------------------------------------------

mxArray* mxCreateCellArray_700(mwSize ndim, const mwSize* dims) {
  return create([=](bool* memory_failed) {
    mxArray* a = make_array(mxCELL_CLASS, normal_dims(ndim, dims), false);
    *memory_failed = a == nullptr;
    return a;
  });
}

mxArray* mxCreateCellMatrix_700(mwSize m, mwSize n) {
  return create([=](bool* memory_failed) {
    // These two dimensions are already in the host's form, so normal_dims is not needed.
    mxArray* a = make_array(mxCELL_CLASS, {m, n}, false);
    *memory_failed = a == nullptr;
    return a;
  });
}

mxArray* mxGetCell_700(const mxArray* a, mwIndex i) {
  // A cell has one slot per element, so the number of slots is the index limit. The array returned
  // remains owned by the cell.
  if (!mxIsCell(a) || i >= a->slots.size()) return nullptr;
  return a->slots[i];
}

// On success the cell owns the value and destroys what the slot held before, so earlier pointers
// to that content become invalid.
void mxSetCell_700(mxArray* a, mwIndex i, mxArray* value) {
  if (!on_call_thread()) return;
  if (!mxIsCell(a) || i >= a->slots.size()) {
    fault("mxSetCell: no such cell");
    return;
  }
  store(a, i, value, "mxSetCell");
}

// ---- lifetime -----------------------------------------------------------------------------------

void mxDestroyArray(mxArray* a) {
  if (a == nullptr || !on_call_thread()) return;
  // Comes first because the next two checks read the array's owner, which is impossible once it
  // has been destroyed.
  if (!is_live(a)) {
    fault("mxDestroyArray: not a live array (destroyed twice?)");
    return;
  }
  // Tested before the owner check, so a value inside an argument is reported as part of the
  // argument.
  if (is_argument_part(a)) {
    fault("mxDestroyArray: the array is an argument of the call");
    return;
  }
  // A stored array goes when its container does. Destroying it alone would leave the slot pointing
  // to freed memory.
  if (a->owner != nullptr) {
    fault("mxDestroyArray: the array is stored in a structure or cell");
    return;
  }
  destroy_tree(a);
}

// Gives a command an independent copy of something it may not store directly, such as an argument
// or a value inside one.
mxArray* mxDuplicateArray(const mxArray* a) {
  if (a == nullptr) return nullptr;
  return create([a](bool*) {
    mxArray* copy = copy_tree(a);
    CallContext* call = current_call.load();
    // copy_tree adds the copy to the live set alone. As a temporary it can be handed over as a
    // result and is reclaimed if the command drops it.
    if (call != nullptr) call->temporaries.insert(copy);
    return copy;
  });
}

}  // extern "C"
