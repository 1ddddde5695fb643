// gateway_args.h: the argument tests that every gateway makes before it reads
// a host array. Plain inline functions with no objects to destroy, so that
// they are safe to use next to mexErrMsgTxt, which may never return.
#ifndef DUNVEL_GATEWAY_ARGS_H
#define DUNVEL_GATEWAY_ARGS_H

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "mex.h"

// A real, full double array (possibly empty): the only kind whose elements
// a gateway reads through mxGetPr.
inline bool is_real_double(const mxArray *a) {
  return a != nullptr && mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

// A real double array with at least one element whose first element is
// finite.
inline bool is_finite_real_scalar(const mxArray *a) {
  return is_real_double(a) && mxGetNumberOfElements(a) >= 1 && std::isfinite(mxGetPr(a)[0]);
}

// Ends the command when a holds numbers of another class than double
// (int8, single, logical, char, ...): "### <what> must be a double, not int8."
inline void require_double_class(const mxArray *a, const char *what);

// Why the char array a is no single row of plain text, or null when it is:
// a name of several rows would be read column by column, and one holding a
// NUL character would be cut there.
inline const char *text_row_fault(const mxArray *a) {
  if (mxGetNumberOfDimensions(a) > 2 || mxGetM(a) > 1) return "must be a single row of text";
  const mxChar *chars = mxGetChars(a);
  const size_t n = mxGetNumberOfElements(a);
  for (size_t i = 0; i < n; ++i)
    if (chars[i] == 0) return "must not hold a NUL character";
  return nullptr;
}

// Truncates v toward zero into *out when the result fits a 32-bit integer.
inline bool truncate_to_int32(double v, int32_t *out) {
  if (!std::isfinite(v)) return false;
  const double t = std::trunc(v);
  if (t < -2147483648.0 || t > 2147483647.0) return false;
  *out = static_cast<int32_t>(t);
  return true;
}

// Whether v is a whole number from least to below 2^53, where doubles still
// hold every whole number (so that it converts to int64_t exactly).
inline bool is_whole_from(double v, double least) {
  return v >= least && v < 9007199254740992.0 && v == std::floor(v);
}

// Ends the command through the host's error call with a formatted text. The
// host copies the text before it unwinds, so a stack buffer serves.
[[noreturn]] inline void gateway_fail(const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  mexErrMsgTxt(text);
  std::abort();  // not reached: the host's error call does not return
}

inline void require_double_class(const mxArray *a, const char *what) {
  if (a != nullptr && (mxIsNumeric(a) || mxIsLogical(a) || mxIsChar(a)) && !mxIsDouble(a))
    gateway_fail("### %s must be a double, not %s.", what, mxGetClassName(a));
}

// A single row of text, shorter than size characters, into buffer.
inline void read_text(const mxArray *a, const char *what, char *buffer, size_t size) {
  if (a == nullptr || !mxIsChar(a)) gateway_fail("### %s must be a text.", what);
  if (const char *fault = text_row_fault(a)) gateway_fail("### %s %s.", what, fault);
  if (mxGetNumberOfElements(a) >= size)
    gateway_fail("### %s must be shorter than %d characters.", what, static_cast<int>(size));
  if (mxGetString(a, buffer, size) != 0) gateway_fail("### %s could not be read.", what);
}

// The name of the host-side function that calls a command (its messages
// speak as that function), into caller (size characters): letters, digits
// and underscores only, so that it is safe in any message.
inline void read_caller(const mxArray *a, char *caller, size_t size) {
  read_text(a, "the caller", caller, size);
  bool name = caller[0] != '\0';
  for (const char *c = caller; *c != '\0'; ++c)
    name = name && ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                    (*c >= '0' && *c <= '9') || *c == '_');
  if (!name)
    gateway_fail("### the caller must be a function name: letters, digits and underscores.");
}

#endif  // DUNVEL_GATEWAY_ARGS_H
