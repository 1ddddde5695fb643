// The embedded host's loader: loads a plug-in by file name, calls it with
// argument arrays and hands back its results, console text, warnings, error
// and memory accounting. Also small helpers to build and read host arrays.
#ifndef DUNVEL_MEXHOST_H
#define DUNVEL_MEXHOST_H

#include <memory>
#include <string>
#include <vector>

#include "mex.h"

namespace mexhost {

// ---- owned arrays ----------------------------------------------------------

struct ArrayDeleter {
  void operator()(mxArray* a) const;  // mxDestroyArray
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

// ---- building arguments (all throw std::invalid_argument on bad input) ------

// m x n real double; column_major : m*n values, or empty for zeros
Array dbl(size_t m, size_t n, std::vector<double> column_major = {});
Array scalar(double v);                 // 1 x 1 double
Array row(std::vector<double> v);       // 1 x size double
Array col(std::vector<double> v);       // size x 1 double
Array str(const std::string& s);        // 1 x len char row of UTF-8 text s
// 1 x size char row with each byte of s as one character, NUL characters included
Array chars(const std::string& s);
// m x n zero-filled array of any class: numeric, logical, char, and also
// cell (all cells unset) and struct (no fields)
Array numeric(mxClassID cls, size_t m, size_t n);
Array complex_dbl(size_t m, size_t n);  // zero-filled complex double
Array logical(size_t m, size_t n);      // all false
Array cell(size_t m, size_t n);         // all cells unset
// 1 x 1 structure; names and values pair up; a null value leaves the field unset
Array structure(std::vector<std::string> names, std::vector<Array> values);
// m x n char matrix, one row per text, blank-padded to the longest
Array char_rows(const std::vector<std::string>& rows);

// ---- reading results (all throw std::invalid_argument on the wrong kind) ----

std::vector<double> values(const mxArray* a);  // the doubles of a double array (real parts)
// char array as UTF-8 text; rows of a multi-row matrix are joined with '\n'
std::string text(const mxArray* a);
std::vector<std::string> rows(const mxArray* a);  // each row of a char matrix, padding kept
std::vector<size_t> dims(const mxArray* a);
std::vector<std::string> field_names(const mxArray* a);  // of a structure, in order
// bitwise equality of two arrays: class, complexity, dimensions, field names
// and every element, through structures and cells (two nulls are equal)
bool same(const mxArray* x, const mxArray* y);
// value of field name of element i of a structure; null when unset or absent
const mxArray* field(const mxArray* a, const std::string& name, size_t i = 0);

// ---- calling plug-ins ----------------------------------------------------------

// The error with which the host ends a call whose array it cannot create (as
// MATLAB and Octave end it with their out-of-memory errors).
constexpr const char* kOutOfMemoryError = "out of memory: the host could not create the array";
// The error with which the host ends a call at a console line (as Octave
// ends a command whose output meets the user's pending Ctrl-C).
constexpr const char* kInterruptedAtPrintError = "interrupted: the host ended the call at a console line";


struct CallResult {
  bool failed = false;              // ended through mexErrMsgTxt / mexErrMsgIdAndTxt
  std::string error;                // that text
  std::string error_id;             // the identifier of mexErrMsgIdAndTxt, else empty
  std::string console;              // all mexPrintf text, in order
  std::vector<std::string> warnings;
  std::vector<Array> outputs;       // max(nlhs,1) slots as the command left them (null where unset); empty when failed
  int calloc_calls = 0;             // mxCalloc/mxMalloc calls made during the call (mxArrayToString included)
  int create_calls = 0;             // array creations (mxCreate*, mxDuplicateArray) made during the call
  int interrupt_queries = 0;        // calls of mexhostInterruptPending during the call
  int print_calls = 0;              // mexPrintf calls made during the call
  int reclaimed_blocks = 0;         // blocks still held at the end, released by the host
  int reclaimed_arrays = 0;         // arrays made during the call, neither returned nor stored, destroyed by the host
  // misuse of the host detected during the call (a foreign thread, an invalid
  // result slot, the destruction of an argument, a release of unknown memory, ...);
  // the host refused each such operation
  std::vector<std::string> host_faults;
};

// Faults a test makes the host show during one call; 0 leaves each off.
struct Injection {
  int fail_calloc_at = 0;  // k: the k-th mxCalloc/mxMalloc of the call returns null
  int fail_create_at = 0;  // k: the k-th array creation ends the call as out of memory
  int interrupt_at = 0;    // k: from the k-th interrupt query on, the user has interrupted
  int end_at_print = 0;    // k: the k-th mexPrintf ends the call (kInterruptedAtPrintError)
};

class Plugin {
 public:
  // dlopen; null (with why) unless mexFunction and mexVersion are exported
  static std::unique_ptr<Plugin> load(const std::string& path, std::string* why);
  std::string version() const;  // mexVersion()
  // nlhs : results requested; args : the arguments, never modified;
  // fail_calloc_at = k > 0: the k-th mxCalloc/mxMalloc of this call returns null
  CallResult call(int nlhs, const std::vector<const mxArray*>& args, int fail_calloc_at = 0);
  CallResult call(int nlhs, const std::vector<const mxArray*>& args, const Injection& inject);
  const std::string& path() const { return path_; }
  ~Plugin();

  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

 private:
  using Gateway = void (*)(int, mxArray**, int, const mxArray**);
  using VersionFn = const char* (*)();
  Plugin(void* handle, Gateway gateway, VersionFn version, std::string path);
  void* handle_;
  Gateway gateway_;
  VersionFn version_;
  std::string path_;
};

// The plug-in at path, loaded at the first call and kept for the process;
// throws std::runtime_error (with the reason) when it cannot be loaded
Plugin& loaded_plugin(const std::string& path);

// <build>/plugins/<command>.mexglx
std::string plugin_path(const std::string& command);
// <build>/plugins
std::string plugin_dir();

}  // namespace mexhost

#endif  // DUNVEL_MEXHOST_H
