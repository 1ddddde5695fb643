// dunvel_filter.cpp: the host command behind dunvel_lfilter, dunvel_sosblock,
// dunvel_zerophase, dunvel_sosfiltfilt and dunvel_sosfilt(..., 'zerophase').
// It filters a block through second-order sections or a transfer function
// (b, a) from a state and returns the state left (dunvel::sos_filter,
// dunvel::ba_filter), or filters a record with zero phase (dunvel::filtfilt).
//
// The host may end the call, without running destructors, in any of its own
// calls that fail. So every argument is checked and every host array the
// call returns is created first; the C++ work then runs in run_filter,
// which makes no host call, writes straight into those arrays and catches
// every exception into a plain text; only after it has returned, and every
// C++ object is gone, does the command fail or hand the arrays back.
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"
#include "gateway_args.h"
#include "mex.h"

namespace {

const char *const kUsage =
    "### usage: [y, zf] = dunvel_filter('sos', caller, sos, g, x, zi, allow_unstable)\n"
    "           [y, zf] = dunvel_filter('ba', caller, b, a, x, zi, allow_unstable)\n"
    "           y = dunvel_filter('sos-zerophase', caller, sos, g, x, padtype, padlen, "
    "allow_unstable)\n"
    "           y = dunvel_filter('ba-zerophase', caller, b, a, x, padtype, padlen, "
    "allow_unstable)";

const int kCallerSize = 64;
const int kPadTypeSize = 16;
const int kMessageSize = 1024;
// The highest order of (b, a) that the transfer-function filter takes.
const size_t kMaxOrder = 64;

enum Form { kSos, kBa, kSosZeroPhase, kBaZeroPhase };

// Everything the filter is asked, in plain values: the arguments read. The
// pointers are the caller's arrays, read only.
struct Request {
  Form form = kSos;
  char caller[kCallerSize] = "";
  const double *first = nullptr;  // sos (column-major, K-by-6) or b
  size_t first_count = 0;         // K sections, or the length of b
  const double *second = nullptr;  // a (for 'ba' forms)
  size_t second_count = 0;
  double gain = 1;
  const double *x = nullptr;
  size_t n = 0;
  const double *zi = nullptr;  // null: from rest
  size_t state_count = 0;      // 2 K, or the order of (b, a)
  char padtype[kPadTypeSize] = "odd";
  int64_t padlen = -1;
  bool allow_unstable = false;
};

// What run_filter leaves: the outcome and, on failure, the message.
enum Outcome { kDone, kRefused, kUnstable, kNoMemory };
struct Output {
  Outcome outcome = kDone;
  char message[kMessageSize] = "";
};

bool is_sos_form(Form form) { return form == kSos || form == kSosZeroPhase; }
bool is_zero_phase(Form form) { return form == kSosZeroPhase || form == kBaZeroPhase; }

// ---- Reading the arguments (before any C++ object exists) ------------------------

// A real double 2-D array whose values are all finite.
const double *read_finite(const mxArray *a, const char *what) {
  require_double_class(a, what);
  if (!is_real_double(a) || mxGetNumberOfDimensions(a) != 2)
    gateway_fail("### %s must be a real double matrix.", what);
  const double *v = mxGetPr(a);
  const size_t n = mxGetNumberOfElements(a);
  for (size_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) gateway_fail("### %s must hold finite numbers only.", what);
  return v;
}

// Coefficients: a non-empty vector of finite real doubles.
const double *read_coefficients(const mxArray *a, const char *what, size_t *count) {
  const double *v = read_finite(a, what);
  if (mxIsEmpty(a) || (mxGetM(a) != 1 && mxGetN(a) != 1))
    gateway_fail("### %s must be a non-empty vector.", what);
  *count = mxGetNumberOfElements(a);
  return v;
}

// A finite real double scalar.
double read_scalar(const mxArray *a, const char *what) {
  require_double_class(a, what);
  if (!is_real_double(a) || mxGetNumberOfElements(a) != 1)
    gateway_fail("### %s must be a real double scalar.", what);
  const double v = mxGetPr(a)[0];
  if (!std::isfinite(v)) gateway_fail("### %s must be finite.", what);
  return v;
}

// true or false: a logical scalar, or a double scalar 0 or 1.
bool read_switch(const mxArray *a, const char *what) {
  if (a != nullptr && mxIsLogical(a) && mxGetNumberOfElements(a) == 1)
    return mxGetLogicals(a)[0];
  if (is_real_double(a) && mxGetNumberOfElements(a) == 1 &&
      (mxGetPr(a)[0] == 0 || mxGetPr(a)[0] == 1))
    return mxGetPr(a)[0] == 1;
  gateway_fail("### %s must be true or false.", what);
}

// The samples: a real double vector, or empty; any values.
const double *read_samples(const mxArray *a, size_t *n) {
  require_double_class(a, "x");
  if (!is_real_double(a) || mxGetNumberOfDimensions(a) != 2)
    gateway_fail("### x must be a real double vector.");
  if (!mxIsEmpty(a) && mxGetM(a) != 1 && mxGetN(a) != 1)
    gateway_fail("### x must be a vector.");
  *n = mxGetNumberOfElements(a);
  return mxGetPr(a);
}

void read_sections(const mxArray *sos, const mxArray *gain, Request *r) {
  r->first = read_finite(sos, "sos");
  if (mxGetN(sos) != 6 || mxGetM(sos) < 1)
    gateway_fail("### sos must be a K-by-6 matrix, one row [b0 b1 b2 a0 a1 a2] per section.");
  if (mxGetM(sos) > 1000000) gateway_fail("### sos must have at most 1000000 sections.");
  r->first_count = mxGetM(sos);
  r->state_count = 2 * r->first_count;
  r->gain = read_scalar(gain, "the gain g");
}

void read_transfer_function(const mxArray *b, const mxArray *a, Request *r) {
  r->first = read_coefficients(b, "b", &r->first_count);
  r->second = read_coefficients(a, "a", &r->second_count);
  const size_t length = r->first_count > r->second_count ? r->first_count : r->second_count;
  if (length - 1 > kMaxOrder)
    gateway_fail("### b and a must have at most %d coefficients each (an order of at most %d).",
                 static_cast<int>(kMaxOrder + 1), static_cast<int>(kMaxOrder));
  r->state_count = length - 1;
}

// The initial state: [] (from rest), a K-by-2 matrix for K sections (row k:
// section k's two values), or a vector of the order's values for (b, a).
void read_state(const mxArray *zi, Request *r) {
  const double *v = read_finite(zi, "zi");
  if (mxIsEmpty(zi)) return;
  if (is_sos_form(r->form)) {
    if (mxGetM(zi) != r->first_count || mxGetN(zi) != 2)
      gateway_fail("### zi must be [] or a %llu-by-2 matrix, one row per section.",
                   static_cast<unsigned long long>(r->first_count));
  } else if ((mxGetM(zi) != 1 && mxGetN(zi) != 1) || mxGetNumberOfElements(zi) != r->state_count) {
    gateway_fail("### zi must be [] or a vector of %llu values, the order of (b, a).",
                 static_cast<unsigned long long>(r->state_count));
  }
  r->zi = v;
}

void read_padding(const mxArray *padtype, const mxArray *padlen, Request *r) {
  read_text(padtype, "padtype", r->padtype, kPadTypeSize);
  if (std::strcmp(r->padtype, "odd") != 0 && std::strcmp(r->padtype, "even") != 0 &&
      std::strcmp(r->padtype, "constant") != 0 && std::strcmp(r->padtype, "none") != 0)
    gateway_fail("### padtype must be 'odd', 'even', 'constant' or 'none', not '%s'.", r->padtype);
  const double v = read_scalar(padlen, "padlen");
  if (!(v == -1 || is_whole_from(v, 0)))
    gateway_fail("### padlen must be -1 (the default) or a whole number from 0 to below 2^53.");
  r->padlen = static_cast<int64_t>(v);
}

Request read_request(int nlhs, int nrhs, const mxArray *prhs[]) {
  Request r;
  if (nrhs < 2) gateway_fail("%s", kUsage);
  char form[16];
  read_text(prhs[0], "the form", form, sizeof form);
  if (std::strcmp(form, "sos") == 0) r.form = kSos;
  else if (std::strcmp(form, "ba") == 0) r.form = kBa;
  else if (std::strcmp(form, "sos-zerophase") == 0) r.form = kSosZeroPhase;
  else if (std::strcmp(form, "ba-zerophase") == 0) r.form = kBaZeroPhase;
  else
    gateway_fail("### the form must be 'sos', 'ba', 'sos-zerophase' or 'ba-zerophase', not '%s'.",
                 form);
  const bool zero_phase = is_zero_phase(r.form);
  if (nrhs != (zero_phase ? 8 : 7) || nlhs > (zero_phase ? 1 : 2)) gateway_fail("%s", kUsage);
  read_caller(prhs[1], r.caller, kCallerSize);
  if (is_sos_form(r.form)) read_sections(prhs[2], prhs[3], &r);
  else read_transfer_function(prhs[2], prhs[3], &r);
  r.x = read_samples(prhs[4], &r.n);
  if (zero_phase) {
    read_padding(prhs[5], prhs[6], &r);
    r.allow_unstable = read_switch(prhs[7], "allow_unstable");
  } else {
    read_state(prhs[5], &r);
    r.allow_unstable = read_switch(prhs[6], "allow_unstable");
  }
  return r;
}

// ---- The C++ work -----------------------------------------------------------------

// The caller's rows of sections, row-major as the filter reads them.
std::vector<double> section_rows(const Request &r) {
  const size_t k = r.first_count;
  std::vector<double> rows(6 * k);
  for (size_t s = 0; s < k; ++s)
    for (size_t c = 0; c < 6; ++c) rows[6 * s + c] = r.first[s + c * k];
  return rows;
}

// The state as the filter holds it (two values a section, section by
// section) from the caller's K-by-2 matrix, or (b, a)'s values as they are.
std::vector<double> filter_state(const Request &r) {
  std::vector<double> state(r.state_count);
  const size_t k = r.first_count;
  for (size_t i = 0; i < r.state_count; ++i)
    state[i] = is_sos_form(r.form) ? r.zi[(i / 2) + (i % 2) * k] : r.zi[i];
  return state;
}

// The filter's state into the caller's layout (zf: K-by-2, or a column).
void store_state(const Request &r, const std::vector<double> &state, double *zf) {
  const size_t k = r.first_count;
  for (size_t i = 0; i < r.state_count; ++i)
    zf[is_sos_form(r.form) ? (i / 2) + (i % 2) * k : i] = state[i];
}

dunvel::zero_phase_options padding_of(const Request &r) {
  dunvel::zero_phase_options o;
  o.padtype = r.padtype;
  o.padlen = r.padlen;
  return o;
}

template <typename Filter>
void run_form(const Request &r, Filter &filter, double *y, double *zf) {
  if (is_zero_phase(r.form)) {
    dunvel::filtfilt(filter, r.x, y, static_cast<int64_t>(r.n), padding_of(r));
    return;
  }
  if (r.zi != nullptr) filter.set_state(filter_state(r));
  filter.process(r.x, y, static_cast<int64_t>(r.n));
  if (zf != nullptr) store_state(r, filter.state(), zf);
}

// The filter's message in the caller's words: after the caller's name, and
// without a C++ routine's name should the text begin with one (up to its
// first ": "); a section, which the library counts from 0, is named by its
// row of sos, counted from 1 as the host counts rows.
void caller_text(const char *caller, const std::string &text, char *out) {
  size_t start = 0;
  if (text.compare(0, 6, "dunvel") == 0) {
    const size_t colon = text.find(": ");
    if (colon != std::string::npos) start = colon + 2;
  }
  const char *reason = text.c_str() + start;
  static const char kSection[] = "section ";
  const size_t word = sizeof kSection - 1;
  if (std::strncmp(reason, kSection, word) == 0 &&
      std::isdigit(static_cast<unsigned char>(reason[word]))) {
    char *rest = nullptr;
    const long index = std::strtol(reason + word, &rest, 10);
    std::snprintf(out, kMessageSize, "%s: section %ld (row %ld of sos)%s", caller, index + 1,
                  index + 1, rest);
    return;
  }
  std::snprintf(out, kMessageSize, "%s: %s", caller, reason);
}

// Runs the filtering the request asks for into y (n values) and zf (the
// state's values, or null); every exception ends here, as out's outcome
// and message in the caller's words.
void run_filter(const Request &r, double *y, double *zf, Output *out) noexcept {
  try {
    if (is_sos_form(r.form)) {
      dunvel::sos_filter filter(section_rows(r), r.gain, r.allow_unstable);
      run_form(r, filter, y, zf);
    } else {
      dunvel::ba_filter filter(std::vector<double>(r.first, r.first + r.first_count),
                               std::vector<double>(r.second, r.second + r.second_count),
                               r.allow_unstable);
      run_form(r, filter, y, zf);
    }
    return;
  } catch (const dunvel::error &e) {
    if (e.kind() == dunvel::fault::memory) {
      out->outcome = kNoMemory;
      std::snprintf(out->message, kMessageSize, "%s: out of memory", r.caller);
      return;
    }
    const std::string text = e.text(dunvel::surface::octave);
    out->outcome = text.find("unit circle") != std::string::npos ? kUnstable : kRefused;
    caller_text(r.caller, text, out->message);
  } catch (const std::bad_alloc &) {
    out->outcome = kNoMemory;
    std::snprintf(out->message, kMessageSize, "%s: out of memory", r.caller);
  } catch (...) {
    out->outcome = kRefused;
    std::snprintf(out->message, kMessageSize, "%s: the filter failed", r.caller);
  }
}

const char *error_id(Outcome outcome) {
  switch (outcome) {
    case kUnstable: return "dunvel:filter:unstable";
    case kNoMemory: return "dunvel:filter:outOfMemory";
    default: return "dunvel:filter:badArgument";
  }
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  // Every argument is checked and read before any C++ object exists.
  const Request request = read_request(nlhs, nrhs, prhs);
  // The results, in the shape of x and (for the block forms) of zi, made
  // before the C++ work so that the host gets no call while it runs.
  mxArray *y = mxCreateDoubleMatrix(mxGetM(prhs[4]), mxGetN(prhs[4]), mxREAL);
  mxArray *zf = nullptr;
  if (nlhs == 2) {
    const size_t rows = is_sos_form(request.form) ? request.first_count : request.state_count;
    zf = mxCreateDoubleMatrix(rows, is_sos_form(request.form) ? 2 : 1, mxREAL);
  }
  Output out;
  run_filter(request, mxGetPr(y), zf != nullptr ? mxGetPr(zf) : nullptr, &out);
  if (out.outcome != kDone) {
    mxDestroyArray(y);
    if (zf != nullptr) mxDestroyArray(zf);
    mexErrMsgIdAndTxt(error_id(out.outcome), "%s", out.message);
  }
  plhs[0] = y;
  if (zf != nullptr) plhs[1] = zf;
}
