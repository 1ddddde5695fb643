// The embedded host's loader (dlopen a plug-in, call its gateway inside a
// call context, hand back results and accounting) and the helpers that build
// argument arrays and read results.
#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "host_state.h"
#include "mexhost.h"

#ifndef DUNVEL_PLUGIN_DIR
// Used when the build does not set the macro. A relative name like this one is resolved by dlopen
// against the working directory of the process.
#define DUNVEL_PLUGIN_DIR "plugins"
#endif

namespace mexhost {

using detail::CallContext;

// Goes through mxDestroyArray rather than plain delete, so an owned array also leaves the live set
// and takes its nested values with it.
void ArrayDeleter::operator()(mxArray* a) const { mxDestroyArray(a); }

// ---- building arguments ----------------------------------------------------------

namespace {

// Between calls the creation functions report failure as null, and this turns that into an
// exception carrying the helper's name. On success ownership moves to the returned Array.
Array checked(mxArray* a, const char* who) {
  if (a == nullptr) throw std::invalid_argument(std::string(who) + ": the host could not create the array");
  return Array(a);
}

}  // namespace

// An empty vector is accepted for any size and leaves the matrix zeroed. Otherwise the count must
// match: five values for a 2x3 matrix throw, while {1, 2, 3, 4} for 2x2 puts 1 and 2 in the first
// column.
Array dbl(size_t m, size_t n, std::vector<double> column_major) {
  if (!column_major.empty() && column_major.size() != m * n) {
    throw std::invalid_argument("mexhost::dbl: " + std::to_string(column_major.size()) +
                                " values for a " + std::to_string(m) + "x" + std::to_string(n) +
                                " matrix");
  }
  Array a = checked(mxCreateDoubleMatrix(m, n, mxREAL), "mexhost::dbl");
  if (!column_major.empty()) {
    std::memcpy(mxGetPr(a.get()), column_major.data(), column_major.size() * sizeof(double));
  }
  return a;
}

Array scalar(double v) { return checked(mxCreateDoubleScalar(v), "mexhost::scalar"); }

Array row(std::vector<double> v) {
  // The size is taken first because v is moved from in the next statement, where the order of
  // evaluating the arguments is not fixed.
  size_t n = v.size();
  return dbl(1, n, std::move(v));
}

Array col(std::vector<double> v) {
  size_t n = v.size();
  return dbl(n, 1, std::move(v));
}

Array str(const std::string& s) {
  // mxCreateString stops at the first NUL, so such text would be cut silently. chars() accepts it.
  if (s.find('\0') != std::string::npos) {
    throw std::invalid_argument("mexhost::str: text with a NUL character");
  }
  return checked(mxCreateString(s.c_str()), "mexhost::str");
}

// Makes one character per byte with no UTF-8 decoding, so NULs and bytes that are not valid text
// reach the command unchanged.
Array chars(const std::string& s) {
  Array a = numeric(mxCHAR_CLASS, 1, s.size());
  // The cast to unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  for (size_t i = 0; i < s.size(); ++i) mxGetChars(a.get())[i] = static_cast<unsigned char>(s[i]);
  return a;
}

// Cells and structures have no numeric data block and mxCreateNumericMatrix returns null for them,
// so they go to their own creation functions. A structure made here has no fields.
Array numeric(mxClassID cls, size_t m, size_t n) {
  if (cls == mxCELL_CLASS) return cell(m, n);
  if (cls == mxSTRUCT_CLASS) return checked(mxCreateStructMatrix(m, n, 0, nullptr), "mexhost::numeric");
  return checked(mxCreateNumericMatrix(m, n, cls, mxREAL), "mexhost::numeric");
}

Array complex_dbl(size_t m, size_t n) {
  return checked(mxCreateDoubleMatrix(m, n, mxCOMPLEX), "mexhost::complex_dbl");
}

Array logical(size_t m, size_t n) {
  return checked(mxCreateLogicalMatrix(m, n), "mexhost::logical");
}

Array cell(size_t m, size_t n) { return checked(mxCreateCellMatrix(m, n), "mexhost::cell"); }

// Builds a 1x1 structure, pairing names and values by position. A null value leaves its field
// unset, which later reads back as null.
Array structure(std::vector<std::string> names, std::vector<Array> values) {
  if (names.size() != values.size()) {
    throw std::invalid_argument("mexhost::structure: " + std::to_string(names.size()) +
                                " names for " + std::to_string(values.size()) + " values");
  }
  // These pointers borrow from names. That is enough because the structure keeps its own copies of
  // the field names.
  std::vector<const char*> name_texts;
  for (const std::string& name : names) name_texts.push_back(name.c_str());
  Array s = checked(mxCreateStructMatrix(1, 1, static_cast<int>(names.size()), name_texts.data()),
                    "mexhost::structure");
  for (size_t k = 0; k < values.size(); ++k) {
    // The structure becomes the owner of the value, so the Array must let go of it. If it kept the
    // pointer, its deleter would try to destroy an array that is stored elsewhere.
    if (values[k]) mxSetFieldByNumber(s.get(), 0, static_cast<int>(k), values[k].release());
  }
  return s;
}

// Shorter rows are padded with blanks to the longest one, and an empty list gives a 0x0 array.
Array char_rows(const std::vector<std::string>& rows) {
  std::vector<const char*> texts;
  for (const std::string& r : rows) texts.push_back(r.c_str());
  return checked(mxCreateCharMatrixFromStrings(texts.size(), texts.data()), "mexhost::char_rows");
}

// ---- reading results ---------------------------------------------------------------

std::vector<double> values(const mxArray* a) {
  if (!mxIsDouble(a)) {
    throw std::invalid_argument(std::string("mexhost::values: expected a double array, got ") +
                                (a == nullptr ? "null" : mxGetClassName(a)));
  }
  const double* data = mxGetPr(a);
  return std::vector<double>(data, data + mxGetNumberOfElements(a));
}

// Splits a char matrix into one UTF-8 string per row, padding blanks included. Dimensions beyond
// the second are folded into the columns, as mxGetN does.
std::vector<std::string> rows(const mxArray* a) {
  if (!mxIsChar(a)) {
    throw std::invalid_argument(std::string("mexhost::rows: expected a char array, got ") +
                                (a == nullptr ? "null" : mxGetClassName(a)));
  }
  size_t m = mxGetM(a);
  size_t n = mxGetN(a);
  const mxChar* data = mxGetChars(a);
  std::vector<std::string> out;
  for (size_t r = 0; r < m; ++r) {
    // The extra unit keeps the buffer non-empty when the array has no columns.
    std::vector<mxChar> units(n + 1, 0);
    // Storage runs down the columns, so the units of a row lie m apart: row 1 of a 2x3 array is at
    // 1, 3 and 5.
    for (size_t c = 0; c < n; ++c) units[c] = data[r + c * m];
    // Through a one-row array, so that the conversion is the host's own.
    const mwSize row_dims[2] = {1, n};
    Array line(mxCreateNumericArray(2, row_dims, mxCHAR_CLASS, mxREAL));
    std::memcpy(mxGetChars(line.get()), units.data(), n * sizeof(mxChar));
    char* converted = mxArrayToString(line.get());
    out.emplace_back(converted);
    // The text is a host block recorded by the allocator, so it must go back through mxFree. A
    // plain free would leave a stale record.
    mxFree(converted);
  }
  return out;
}

std::string text(const mxArray* a) {
  std::vector<std::string> lines = rows(a);
  std::string out;
  for (size_t r = 0; r < lines.size(); ++r) {
    if (r > 0) out += '\n';
    out += lines[r];
  }
  return out;
}

std::vector<size_t> dims(const mxArray* a) {
  if (a == nullptr) throw std::invalid_argument("mexhost::dims: null array");
  const mwSize* d = mxGetDimensions(a);
  return std::vector<size_t>(d, d + mxGetNumberOfDimensions(a));
}

std::vector<std::string> field_names(const mxArray* a) {
  if (!mxIsStruct(a)) throw std::invalid_argument("mexhost::field_names: not a structure");
  std::vector<std::string> out;
  for (int k = 0; k < mxGetNumberOfFields(a); ++k) out.emplace_back(mxGetFieldNameByNumber(a, k));
  return out;
}

// The result is borrowed from the structure. It is null for an unknown name, an index past the end
// or a field that was never set.
const mxArray* field(const mxArray* a, const std::string& name, size_t i) {
  if (!mxIsStruct(a)) throw std::invalid_argument("mexhost::field: not a structure");
  return mxGetField(a, i, name.c_str());
}

// Deep comparison in which class, complexity, dimensions and field order must agree. Data is
// compared byte by byte, so NaNs with equal bits match while 0.0 and -0.0 differ. Null equals null
// alone.
bool same(const mxArray* x, const mxArray* y) {
  if (x == nullptr || y == nullptr) return x == y;
  if (mxGetClassID(x) != mxGetClassID(y) || mxIsComplex(x) != mxIsComplex(y) || dims(x) != dims(y))
    return false;
  const size_t n = mxGetNumberOfElements(x);
  if (mxIsStruct(x)) {
    if (field_names(x) != field_names(y)) return false;
    const int nf = mxGetNumberOfFields(x);
    for (size_t e = 0; e < n; ++e)
      for (int k = 0; k < nf; ++k)
        if (!same(mxGetFieldByNumber(x, e, k), mxGetFieldByNumber(y, e, k))) return false;
    return true;
  }
  if (mxIsCell(x)) {
    for (size_t e = 0; e < n; ++e)
      if (!same(mxGetCell(x, e), mxGetCell(y, e))) return false;
    return true;
  }
  const size_t bytes = n * mxGetElementSize(x);
  // Leaves before memcmp, since an empty array may have a null data pointer.
  if (bytes == 0) return true;
  if (std::memcmp(mxGetData(x), mxGetData(y), bytes) != 0) return false;
  return !mxIsComplex(x) || std::memcmp(mxGetImagData(x), mxGetImagData(y), bytes) == 0;
}

// ---- calling plug-ins ----------------------------------------------------------------

std::unique_ptr<Plugin> Plugin::load(const std::string& path, std::string* why) {
  // Shared exit for failures: stores the reason if the caller asked for one and returns an empty
  // pointer.
  auto refuse = [why](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return std::unique_ptr<Plugin>();
  };
  // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a call. RTLD_LOCAL
  // keeps the equally named entry points of different plug-ins apart.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    return refuse("cannot load " + path + ": " + (error != nullptr ? error : "unknown error"));
  }
  void* gateway = dlsym(handle, "mexFunction");
  void* version = dlsym(handle, "mexVersion");
  if (gateway == nullptr || version == nullptr) {
    dlclose(handle);
    return refuse(path + " does not export " +
                  (gateway == nullptr ? "mexFunction" : "mexVersion"));
  }
  return std::unique_ptr<Plugin>(new Plugin(handle, reinterpret_cast<Gateway>(gateway),
                                            reinterpret_cast<VersionFn>(version), path));
}

Plugin::Plugin(void* handle, Gateway gateway, VersionFn version, std::string path)
    : handle_(handle), gateway_(gateway), version_(version), path_(std::move(path)) {}

// Unloading may unmap the code that gateway_ and version_ point to, so neither can be used after
// this.
Plugin::~Plugin() { dlclose(handle_); }

std::string Plugin::version() const {
  const char* v = version_();
  return v != nullptr ? v : "";
}

// Shorthand for a call that may fail one chosen host allocation; the other injections keep their
// defaults.
CallResult Plugin::call(int nlhs, const std::vector<const mxArray*>& args, int fail_calloc_at) {
  Injection inject;
  inject.fail_calloc_at = fail_calloc_at;
  return call(nlhs, args, inject);
}

CallResult Plugin::call(int nlhs, const std::vector<const mxArray*>& args, const Injection& inject) {
  CallResult result;
  CallContext context;
  context.thread = std::this_thread::get_id();
  context.fail_calloc_at = inject.fail_calloc_at;
  context.fail_create_at = inject.fail_create_at;
  context.interrupt_at = inject.interrupt_at;
  context.end_at_print = inject.end_at_print;
  for (const mxArray* a : args) {
    // Top-level arguments are enough here, because the ownership checks climb from a nested value
    // to its outermost container before looking it up.
    if (a != nullptr) context.arguments.insert(a);
  }

  // The gateway always gets valid arrays of slots, even for no argument.
  std::vector<mxArray*> plhs(static_cast<size_t>(std::max(nlhs, 1)), nullptr);
  std::vector<const mxArray*> prhs(args);
  // The added null gives prhs an element even without arguments. It is not counted in the number
  // passed to the gateway.
  prhs.push_back(nullptr);

  // The previous context is kept and put back at the end, so a call made from within another call
  // does not disturb it.
  CallContext* outer = detail::current_call.exchange(&context);
  try {
    gateway_(nlhs, plhs.data(), static_cast<int>(args.size()), prhs.data());
  } catch (const detail::CommandError& e) {
    // A CommandError is the normal way for a command to report an error, so no host fault is
    // recorded, unlike for the exceptions caught below.
    result.failed = true;
    result.error = e.text;
    result.error_id = e.id;
  } catch (const std::exception& e) {
    result.failed = true;
    result.error = std::string("the command threw an exception: ") + e.what();
    context.faults.push_back(result.error);
  } catch (...) {
    result.failed = true;
    result.error = "the command threw an unknown exception";
    context.faults.push_back(result.error);
  }

  if (!result.failed) {
    for (size_t slot = 0; slot < plhs.size(); ++slot) {
      mxArray* out = plhs[slot];
      if (out == nullptr) {
        // Empty entries are kept so that the index in outputs equals the slot number.
        result.outputs.emplace_back();
      } else if (!detail::is_live(out)) {
        context.faults.push_back("result slot " + std::to_string(slot) +
                                 " holds no live array");
        result.outputs.emplace_back();
      } else if (context.temporaries.erase(out) != 0) {
        result.outputs.emplace_back(out);
      } else {
        // An argument, a value inside another array or a result already
        // handed over in another slot: the caller gets its own copy.
        result.outputs.emplace_back(detail::copy_tree(out));
      }
    }
  }

  // Whatever the call made and did not hand over goes, and with a failed
  // call that includes the results it had created.
  std::vector<mxArray*> leftovers(context.temporaries.begin(), context.temporaries.end());
  for (mxArray* a : leftovers) detail::destroy_tree(a);
  result.reclaimed_arrays = static_cast<int>(leftovers.size());
  for (auto& block : context.blocks) std::free(block.first);
  result.reclaimed_blocks = static_cast<int>(context.blocks.size());
  // Restored after the clean-up, which updates this context through current_call, and before the
  // context goes out of scope.
  detail::current_call.store(outer);

  // Other threads just raise a counter, which becomes a single fault entry here on the calling
  // thread.
  int foreign = context.foreign_thread_calls.load();
  if (foreign > 0) {
    context.faults.push_back(std::to_string(foreign) +
                             " host operation(s) called from another thread than the calling one");
  }
  result.console = std::move(context.console);
  result.warnings = std::move(context.warnings);
  result.calloc_calls = context.calloc_calls;
  result.create_calls = context.create_calls;
  result.print_calls = context.print_calls;
  result.interrupt_queries = context.interrupt_queries;
  result.host_faults = std::move(context.faults);
  return result;
}

std::string plugin_dir() { return DUNVEL_PLUGIN_DIR; }

Plugin& loaded_plugin(const std::string& path) {
  // Plug-ins stay loaded until the process ends, so the returned references remain usable across
  // calls. The key is the path as written.
  static std::map<std::string, std::unique_ptr<Plugin>> plugins;
  std::unique_ptr<Plugin>& p = plugins[path];
  if (!p) {
    std::string why;
    p = Plugin::load(path, &why);
    // The empty entry stays in the map, so the next request for this path tries to load it again.
    if (!p) throw std::runtime_error("cannot load " + path + ": " + why);
  }
  return *p;
}

std::string plugin_path(const std::string& command) {
  // With the default directory, command "foo" gives "plugins/foo.mexglx".
  return plugin_dir() + "/" + command + ".mexglx";
}

}  // namespace mexhost
