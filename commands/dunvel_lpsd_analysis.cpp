// dunvel_lpsd_analysis.cpp: the host command behind dunvel_lpsd,
// dunvel_lpsd_plan, dunvel_lpsd_csd, dunvel_lpsd_coherence and
// dunvel_lpsd_transfer. It checks its arguments, copies them into the C++
// analysis's options record, runs dunvel::spectra, dunvel::cross_spectra
// (of series in memory, or of the channels of a file through
// dunvel::file_channels, read in blocks), dunvel::spectrum over
// dunvel::file_source or dunvel::spectrum_plan, and returns one structure
// of the results and the analysis's warnings.
//
// The host may end the call, without running destructors, in any of its own
// calls that fail (an error, memory or an array it cannot give, a console
// line that meets a pending Ctrl-C). So the C++ work runs in run_analysis,
// which makes no host call, catches every exception and leaves its results
// in blocks of the C allocator; only after it has returned and every C++
// object is gone does the command move them into host memory (whose
// blocks the host reclaims if it ends the call), print, create host arrays
// or fail.
//
// The one host call made while the analysis runs is the progress line of a
// file read in blocks, from the analysis's progress callback on the calling
// thread. When the host ends the call there, its exception is kept, the
// analysis is stopped by an exception of the command's own, and the host's
// is thrown again once nothing of the analysis is left.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>


#include "dunvel/dunvel.hpp"
#include "gateway_args.h"
#include "host_interrupt.h"
#include "lpsd_cross.h"
#include "mex.h"
#include "octave_messages.h"
#include "progress.h"

namespace {

const char *const kUsage =
    "### usage: R = dunvel_lpsd_analysis('spectra', caller, x, fs, options)\n"
    "           R = dunvel_lpsd_analysis('pair', caller, x, y, fs, options)\n"
    "           R = dunvel_lpsd_analysis('file', caller, file, format, header, block, fs, options)\n"
    "           R = dunvel_lpsd_analysis('file spectra', caller, file, layout, block, fs, options)\n"
    "           R = dunvel_lpsd_analysis('file pair', caller, file, layout, pair, block, fs, options)\n"
    "           R = dunvel_lpsd_analysis('plan', caller, N, fs, options)";

const int kCallerSize = 64;
const int kPathSize = 4096;
const int kNameSize = 100;
const int kMessageSize = 4096;
const int kProgressSize = 512;
const int kMaxFields = 40;

enum Form { kSpectra, kPair, kFile, kPlan, kFileSpectra, kFilePair };

// Everything the analysis is asked, in plain values: the arguments read.
struct Request {
  Form form = kSpectra;
  char caller[kCallerSize] = "";
  const double *x = nullptr, *y = nullptr;
  int64_t n = 0;  // samples per channel (the plan's N for 'plan')
  int32_t channels = 0;
  char path[kPathSize] = "";
  char format[kNameSize] = "";
  int64_t header = 0, block = 0;
  // The layout of a file of several channels, and the pair's channels (from 0).
  int32_t file_channels = 0, axis = -1;
  bool interleaved = true;
  int64_t count = -1;
  int32_t pair[2] = {0, 1};
  bool verbose = false;  // the file forms' summary lines after the call
  double fs = 0;
  char window[kNameSize] = "";
  char detrend[kNameSize] = "";
  double psll = 0, jdes = 0, kdes = 0, kmin = 0, fmin = 0, fmax = 0;
  double overlap = 0, confidence = 0;
};

// One field of the result structure, its values in blocks of the C
// allocator until they move into host memory.
enum Kind { kReal, kComplex, kText, kTexts };
struct Field {
  const char *name = nullptr;
  Kind kind = kReal;
  size_t dims[3] = {0, 0, 0};  // rows, columns, pages (pages 1 for a matrix)
  double *re = nullptr, *im = nullptr;
  char *text = nullptr;  // kText: one text; kTexts: `count` texts, each ended by NUL
  size_t count = 0;
};

// What run_analysis leaves: the fields, a progress text, or the failure.
enum Outcome { kDone, kRefused, kInterrupted, kNoMemory, kHostEnded };
struct Output {
  Field fields[kMaxFields];
  int nfields = 0;
  Outcome outcome = kDone;
  char message[kMessageSize] = "";
  char progress[kProgressSize] = "";
  int percent = -1;        // the last whole percent the progress line reached, -1 for none
  bool line_open = false;  // a progress line is on the console, not yet ended
};

// ---- Reading the arguments (before any C++ object exists) ------------------------

// A real double scalar, any value: the analysis checks what it means.
double read_number(const mxArray *a, const char *what) {
  require_double_class(a, what);
  if (!is_real_double(a) || mxGetNumberOfElements(a) != 1)
    gateway_fail("### %s must be a real double scalar.", what);
  return mxGetPr(a)[0];
}

// A whole number from 0 (or 1) to below 2^53.
int64_t read_whole(const mxArray *a, const char *what, double least) {
  const double v = read_number(a, what);
  if (!is_whole_from(v, least))
    gateway_fail("### %s must be a whole number from %.0f to below 2^53.", what, least);
  return static_cast<int64_t>(v);
}

// A real double scalar of 0 or 1 (the m-files pass a logical as a double).
bool read_flag(const mxArray *a, const char *what) {
  const double v = read_number(a, what);
  if (v != 0 && v != 1) gateway_fail("### %s must be 0 or 1.", what);
  return v == 1;
}

const mxArray *structure_field(const mxArray *s, const char *structure, const char *name) {
  const mxArray *field = mxGetField(s, 0, name);
  if (field == nullptr) gateway_fail("### %s must have the field %s.", structure, name);
  return field;
}

const mxArray *option_field(const mxArray *options, const char *name) {
  return structure_field(options, "options", name);
}

// The layout structure of a file of several channels: Format (a name),
// Header (bytes), Channels (0 for an .npy file's own), Interleaved (0 or
// 1), Axis (-1, 0 or 1) and Count (-1 for every sample), as
// dunvel::file_layout takes them; the reader checks what they mean for
// the file.
void read_layout(const mxArray *layout, Request *r) {
  if (layout == nullptr || !mxIsStruct(layout) || mxGetNumberOfElements(layout) != 1)
    gateway_fail("### layout must be a 1-by-1 structure.");
  read_text(structure_field(layout, "layout", "Format"), "layout.Format", r->format, kNameSize);
  r->header = read_whole(structure_field(layout, "layout", "Header"), "layout.Header", 0);
  const double channels = read_number(structure_field(layout, "layout", "Channels"), "layout.Channels");
  if (!is_whole_from(channels, 0) || channels > LPSD_MAX_CHANNELS)
    gateway_fail("### layout.Channels must be a whole number from 0 to %d.", LPSD_MAX_CHANNELS);
  r->file_channels = static_cast<int32_t>(channels);
  r->interleaved = read_flag(structure_field(layout, "layout", "Interleaved"), "layout.Interleaved");
  const double axis = read_number(structure_field(layout, "layout", "Axis"), "layout.Axis");
  if (axis != -1 && axis != 0 && axis != 1) gateway_fail("### layout.Axis must be -1, 0 or 1.");
  r->axis = static_cast<int32_t>(axis);
  const double count = read_number(structure_field(layout, "layout", "Count"), "layout.Count");
  if (count != -1 && !is_whole_from(count, 1))
    gateway_fail("### layout.Count must be -1 or a whole number from 1 to below 2^53.");
  r->count = static_cast<int64_t>(count);
}

// The two channels of a pair, numbered from 1 as the host counts them.
void read_pair(const mxArray *a, Request *r) {
  require_double_class(a, "the pair");
  if (!is_real_double(a) || mxGetNumberOfElements(a) != 2)
    gateway_fail("### the pair must be two channel numbers.");
  for (int k = 0; k < 2; ++k) {
    const double v = mxGetPr(a)[k];
    if (!is_whole_from(v, 1) || v > LPSD_MAX_CHANNELS)
      gateway_fail("### the pair must be two channel numbers, whole numbers from 1 to %d.",
                   LPSD_MAX_CHANNELS);
    r->pair[k] = static_cast<int32_t>(v) - 1;
  }
}

// The options structure: the plan's fields always, the averaging ones for
// the spectrum forms.
void read_options(const mxArray *options, Request *r) {
  if (options == nullptr || !mxIsStruct(options) || mxGetNumberOfElements(options) != 1)
    gateway_fail("### options must be a 1-by-1 structure.");
  read_text(option_field(options, "Window"), "options.Window", r->window, kNameSize);
  r->psll = read_number(option_field(options, "PSLL"), "options.PSLL");
  r->jdes = read_number(option_field(options, "Jdes"), "options.Jdes");
  r->kdes = read_number(option_field(options, "Kdes"), "options.Kdes");
  r->kmin = read_number(option_field(options, "Kmin"), "options.Kmin");
  r->fmin = read_number(option_field(options, "fmin"), "options.fmin");
  r->fmax = read_number(option_field(options, "fmax"), "options.fmax");
  if (r->form == kPlan) return;
  r->overlap = read_number(option_field(options, "Overlap"), "options.Overlap");
  read_text(option_field(options, "Detrend"), "options.Detrend", r->detrend, kNameSize);
  r->confidence = read_number(option_field(options, "Confidence"), "options.Confidence");
  if (r->form == kFileSpectra || r->form == kFilePair)
    r->verbose = read_flag(option_field(options, "Verbose"), "options.Verbose");
}

// A series argument: a real double array of finite samples, at least one.
const double *read_series(const mxArray *a, const char *what) {
  require_double_class(a, what);
  if (!is_real_double(a) || mxGetNumberOfDimensions(a) != 2)
    gateway_fail("### %s must be a real double matrix.", what);
  if (mxIsEmpty(a)) gateway_fail("### %s must hold at least one sample.", what);
  const double *v = mxGetPr(a);
  const size_t n = mxGetNumberOfElements(a);
  for (size_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) gateway_fail("### %s must hold finite numbers only.", what);
  return v;
}

Request read_request(int nlhs, int nrhs, const mxArray *prhs[]) {
  Request r;
  if (nrhs < 2 || nlhs > 1) gateway_fail("%s", kUsage);
  char form[16];
  read_text(prhs[0], "the form", form, sizeof form);
  const int wanted[] = {5, 6, 8, 5, 7, 8};
  if (std::strcmp(form, "spectra") == 0) r.form = kSpectra;
  else if (std::strcmp(form, "pair") == 0) r.form = kPair;
  else if (std::strcmp(form, "file") == 0) r.form = kFile;
  else if (std::strcmp(form, "plan") == 0) r.form = kPlan;
  else if (std::strcmp(form, "file spectra") == 0) r.form = kFileSpectra;
  else if (std::strcmp(form, "file pair") == 0) r.form = kFilePair;
  else
    gateway_fail("### the form must be 'spectra', 'pair', 'file', 'plan', 'file spectra' or "
                 "'file pair', not '%s'.", form);
  if (nrhs != wanted[r.form]) gateway_fail("%s", kUsage);
  read_caller(prhs[1], r.caller, kCallerSize);

  switch (r.form) {
    case kSpectra: {
      r.x = read_series(prhs[2], "x");
      const size_t cols = mxGetN(prhs[2]);
      if (cols > LPSD_MAX_CHANNELS)
        gateway_fail("### x has %llu columns: at most %d channels.",
                     static_cast<unsigned long long>(cols), LPSD_MAX_CHANNELS);
      r.n = static_cast<int64_t>(mxGetM(prhs[2]));
      r.channels = static_cast<int32_t>(cols);
      r.fs = read_number(prhs[3], "fs");
      read_options(prhs[4], &r);
      break;
    }
    case kPair: {
      r.x = read_series(prhs[2], "x");
      r.y = read_series(prhs[3], "y");
      if (mxGetM(prhs[2]) != 1 && mxGetN(prhs[2]) != 1) gateway_fail("### x must be a vector.");
      if (mxGetM(prhs[3]) != 1 && mxGetN(prhs[3]) != 1) gateway_fail("### y must be a vector.");
      if (mxGetNumberOfElements(prhs[2]) != mxGetNumberOfElements(prhs[3]))
        gateway_fail("### x and y must have the same number of samples.");
      r.n = static_cast<int64_t>(mxGetNumberOfElements(prhs[2]));
      r.channels = 2;
      r.fs = read_number(prhs[4], "fs");
      read_options(prhs[5], &r);
      break;
    }
    case kFile:
      read_text(prhs[2], "the file name", r.path, kPathSize);
      if (r.path[0] == '\0') gateway_fail("### the file name must not be empty.");
      read_text(prhs[3], "the format", r.format, kNameSize);
      r.header = read_whole(prhs[4], "the header", 0);
      r.block = read_whole(prhs[5], "block", 0);
      r.fs = read_number(prhs[6], "fs");
      read_options(prhs[7], &r);
      break;
    case kPlan:
      r.n = read_whole(prhs[2], "N", 1);
      r.fs = read_number(prhs[3], "fs");
      read_options(prhs[4], &r);
      break;
    case kFileSpectra:
    case kFilePair: {
      read_text(prhs[2], "the file name", r.path, kPathSize);
      if (r.path[0] == '\0') gateway_fail("### the file name must not be empty.");
      read_layout(prhs[3], &r);
      const int k = r.form == kFilePair ? 5 : 4;  // the block's argument
      if (r.form == kFilePair) read_pair(prhs[4], &r);
      r.block = read_whole(prhs[k], "block", 0);
      r.fs = read_number(prhs[k + 1], "fs");
      read_options(prhs[k + 2], &r);
      break;
    }
  }
  return r;
}

// ---- The C++ work -----------------------------------------------------------------

// A block of n values (one at least) of the C allocator, zeroed; none left
// is out of memory. The host's own allocator is not called here: while C++
// objects are alive, the host must not get the chance to end the call.
template <typename T>
T *host_block(size_t n) {
  T *block = static_cast<T *>(std::calloc(n > 0 ? n : 1, sizeof(T)));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

Field &new_field(Output *out, const char *name, Kind kind) {
  if (out->nfields == kMaxFields) throw std::length_error("more result fields than kMaxFields");
  Field &field = out->fields[out->nfields++];
  field.name = name;
  field.kind = kind;
  return field;
}

void add_real(Output *out, const char *name, const std::vector<double> &values, size_t rows,
              size_t cols = 1) {
  Field &field = new_field(out, name, kReal);
  field.dims[0] = rows, field.dims[1] = cols, field.dims[2] = 1;
  field.re = host_block<double>(rows * cols);
  std::copy(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rows * cols), field.re);
}

void add_column(Output *out, const char *name, const std::vector<double> &values) {
  add_real(out, name, values, values.size());
}

void add_scalar(Output *out, const char *name, double value) {
  add_real(out, name, std::vector<double>{value}, 1);
}

Field &add_complex(Output *out, const char *name, size_t rows, size_t cols, size_t pages) {
  Field &field = new_field(out, name, kComplex);
  field.dims[0] = rows, field.dims[1] = cols, field.dims[2] = pages;
  field.re = host_block<double>(rows * cols * pages);
  field.im = host_block<double>(rows * cols * pages);
  return field;
}

void add_complex_column(Output *out, const char *name, const std::vector<std::complex<double>> &v) {
  Field &field = add_complex(out, name, v.size(), 1, 1);
  for (size_t j = 0; j < v.size(); ++j) field.re[j] = v[j].real(), field.im[j] = v[j].imag();
}

void add_text(Output *out, const char *name, const std::string &text) {
  Field &field = new_field(out, name, kText);
  field.text = host_block<char>(text.size() + 1);
  std::memcpy(field.text, text.c_str(), text.size() + 1);
}

// The analysis's warnings (message patterns), each in the caller's words.
void add_warnings(Output *out, const char *caller, const std::vector<std::string> &warnings) {
  Field &field = new_field(out, "warnings", kTexts);
  field.text = host_block<char>(warnings.size() * kMessageSize);
  field.count = warnings.size();
  for (size_t k = 0; k < warnings.size(); ++k)
    octave_message_text(warnings[k].c_str(), caller, field.text + k * kMessageSize, kMessageSize);
}

dunvel::spectrum_options options_of(const Request &r) {
  dunvel::spectrum_options o;
  o.window = r.window;
  o.psll = r.psll;
  o.jdes = r.jdes;
  o.kdes = r.kdes;
  o.kmin = r.kmin;
  o.fmin = r.fmin;
  o.fmax = r.fmax;
  if (r.form != kPlan) {
    o.overlap = r.overlap;
    o.detrend = r.detrend;
    o.confidence = r.confidence;
  }
  // Ctrl-C: the analysis asks from the calling thread between pieces of
  // work, stops its workers, releases its scratch and throws.
  o.cancel = [] { return host_interrupt_pending(); };
  return o;
}

// The plan's columns and figures, and the averaging, that every channel shares.
void add_shared(Output *out, const dunvel::spectrum_result &s) {
  add_column(out, "f", s.f);
  add_column(out, "r", s.r);
  add_column(out, "L", s.L);
  add_column(out, "m", s.m);
  add_column(out, "K", s.K);
  add_column(out, "shift", s.shift);
  add_column(out, "enbw", s.enbw);
  add_column(out, "dof", s.dof);
  add_scalar(out, "overlap", s.overlap);
  add_scalar(out, "confidence", s.confidence);
  add_scalar(out, "fmin", s.fmin);
  add_scalar(out, "fmax", s.fmax);
  add_scalar(out, "halfwidth", s.halfwidth);
  add_text(out, "window", s.window);
  add_text(out, "detrend", s.detrend);
}

// Channel c's values of every channel's spectrum, as the columns of nf-by-C matrices.
void add_channels(Output *out, const std::vector<dunvel::spectrum_result> &channels) {
  const size_t nf = channels[0].f.size(), C = channels.size();
  const char *const names[] = {"Pxx", "P", "lower", "upper"};
  std::vector<double> dunvel::spectrum_result::*const members[] = {
      &dunvel::spectrum_result::Pxx, &dunvel::spectrum_result::P,
      &dunvel::spectrum_result::lower, &dunvel::spectrum_result::upper};
  for (size_t k = 0; k < 4; ++k) {
    std::vector<double> values(nf * C);
    for (size_t c = 0; c < C; ++c)
      std::copy(((channels[c]).*members[k]).begin(), ((channels[c]).*members[k]).end(),
                values.begin() + static_cast<std::ptrdiff_t>(c * nf));
    add_real(out, names[k], values, nf, C);
  }
}

// The fields of spectra of C channels: the channels' columns, the shared
// plan, and for C > 1 the cross-spectral and coherence matrices.
void add_spectra(Output *out, const Request &r, const dunvel::spectra_result &s) {
  const dunvel::spectrum_result &first = s.channels[0];
  const size_t nf = first.f.size(), C = s.channels.size();
  add_channels(out, s.channels);
  add_shared(out, first);
  if (C > 1) {
    // The analysis's C-by-C-by-nf (row-major) matrices as nf-by-C-by-C arrays.
    Field &pxy = add_complex(out, "Pxy", nf, C, C);
    Field &coherence = new_field(out, "coherence", kReal);
    coherence.dims[0] = nf, coherence.dims[1] = C, coherence.dims[2] = C;
    coherence.re = host_block<double>(nf * C * C);
    for (size_t a = 0; a < C; ++a)
      for (size_t b = 0; b < C; ++b)
        for (size_t j = 0; j < nf; ++j) {
          const size_t from = (a * C + b) * nf + j, to = j + a * nf + b * nf * C;
          pxy.re[to] = s.Pxy[from].real();
          pxy.im[to] = s.Pxy[from].imag();
          coherence.re[to] = s.coherence[from];
        }
  }
  add_warnings(out, r.caller, first.warning_patterns);
}

// The summary lines of spectra of C channels of n samples each; `how`
// ends the first line (", read in blocks" for a file).
void spectra_summary(char *text, size_t size, int64_t n, const dunvel::spectra_result &s,
                     const char *how) {
  const dunvel::spectrum_result &first = s.channels[0];
  const size_t C = s.channels.size();
  std::snprintf(text, size,
                "*** nx = %lld, channels = %d, nf = %d, pairs = %d%s\n"
                "*** window: %s, detrend: %s, overlap %g\n",
                static_cast<long long>(n), static_cast<int>(C), static_cast<int>(first.f.size()),
                static_cast<int>(C * (C - 1) / 2), how, first.window.c_str(),
                first.detrend.c_str(), first.overlap);
}

void spectra_fields(const Request &r, Output *out) {
  const dunvel::spectra_result s =
      dunvel::spectra(r.x, r.n, r.channels, r.fs, options_of(r));
  add_spectra(out, r, s);
  spectra_summary(out->progress, kProgressSize, r.n, s, "");
}

// The fields of a pair's estimates.
void add_pair(Output *out, const Request &r, const dunvel::cross_result &c) {
  add_column(out, "Pxx", c.x.Pxx);
  add_column(out, "Pyy", c.Pyy);
  add_column(out, "Pxx_lower", c.x.lower);
  add_column(out, "Pxx_upper", c.x.upper);
  add_column(out, "Pyy_lower", c.Pyy_lower);
  add_column(out, "Pyy_upper", c.Pyy_upper);
  add_complex_column(out, "Pxy", c.Pxy);
  add_column(out, "coherence", c.coherence);
  add_complex_column(out, "H", c.H);
  add_column(out, "mag", c.magnitude);
  add_column(out, "phase", c.phase);
  add_column(out, "mag_sigma", c.magnitude_sigma);
  add_column(out, "phase_sigma", c.phase_sigma);
  add_column(out, "radius", c.radius);
  add_column(out, "mag_lower", c.magnitude_lower);
  add_column(out, "mag_upper", c.magnitude_upper);
  add_column(out, "phase_lower", c.phase_lower);
  add_column(out, "phase_upper", c.phase_upper);
  add_scalar(out, "coverage", c.coverage);
  add_shared(out, c.x);
  add_warnings(out, r.caller, c.x.warning_patterns);
}

void pair_summary(char *text, size_t size, int64_t n, const dunvel::cross_result &c,
                  const char *how) {
  std::snprintf(text, size,
                "*** nx = %lld, channels = 2, nf = %d, pairs = 1%s\n"
                "*** window: %s, detrend: %s, overlap %g\n",
                static_cast<long long>(n), static_cast<int>(c.x.f.size()), how,
                c.x.window.c_str(), c.x.detrend.c_str(), c.x.overlap);
}

void pair_fields(const Request &r, Output *out) {
  const dunvel::cross_result c = dunvel::cross_spectra(r.x, r.y, r.n, r.fs, options_of(r));
  add_pair(out, r, c);
  pair_summary(out->progress, kProgressSize, r.n, c, "");
}

// ---- Files of several channels, read in blocks -------------------------------------

// Thrown by the progress line when the host has ended the call at it: it
// stops the analysis, which lets it pass, and the host's own exception
// follows once the analysis is gone.
struct HostEndedCall {};

const char kProgressLine[] = "*** read in blocks: %3d%%\r";
const char kProgressDone[] = "*** read in blocks: 100%\n";
// The summary lines' room after the final progress line.
const int kSummarySize = kProgressSize - static_cast<int>(sizeof kProgressDone) + 1;

// The progress line of a file read in blocks, written over itself at every
// new whole percent below 100; the line at 100% follows the call, so that
// it is there however the analysis reported its end.
dunvel::progress_callback progress_line(Output *out, std::exception_ptr *host_end) {
  return [out, host_end](double fraction) {
    if (!(fraction < 1.0)) return;
    const int percent = static_cast<int>(std::floor(std::max(0.0, fraction) * 100.0));
    if (percent <= out->percent) return;
    out->percent = percent;
    if (!progress_lines_on()) return;
    try {
      mexPrintf(kProgressLine, percent);
    } catch (...) {
      *host_end = std::current_exception();
      throw HostEndedCall();
    }
    out->line_open = true;
  };
}

dunvel::file_layout layout_of(const Request &r) {
  dunvel::file_layout layout;
  layout.format = r.format;
  layout.header = r.header;
  layout.channels = r.file_channels;
  layout.interleaved = r.interleaved;
  layout.axis = r.axis;
  layout.count = r.count;
  return layout;
}


// The file as a source of its channels (a file without a sample is refused
// by the reader, naming the file and the byte).
dunvel::channels_source open_channels(const Request &r) {
  return dunvel::file_channels(r.path, layout_of(r));
}

dunvel::block_options blocks_of(const Request &r) {
  dunvel::block_options blocks;
  blocks.block_size = r.block;
  return blocks;
}

// The final progress line, and the summary lines when they are asked for.
void file_summary(Output *out, const Request &r, const char *summary) {
  std::snprintf(out->progress, kProgressSize, "%s%s", kProgressDone, r.verbose ? summary : "");
}

void file_spectra_fields(const Request &r, Output *out, std::exception_ptr *host_end) {
  const dunvel::channels_source source = open_channels(r);
  dunvel::spectrum_options o = options_of(r);
  o.progress = progress_line(out, host_end);
  const dunvel::spectra_result s = dunvel::spectra(source, r.fs, o, blocks_of(r));
  add_spectra(out, r, s);
  char summary[kSummarySize];
  spectra_summary(summary, sizeof summary, source.length, s, ", read in blocks");
  file_summary(out, r, summary);
}

// Two channels of a file, x then y, as a source of two channels: a block
// of every channel is read and the pair's two are handed on.
dunvel::channels_source pair_source(const dunvel::channels_source &file, int32_t a, int32_t b) {
  if (file.channels == 2 && a == 0 && b == 1) return file;
  dunvel::channels_source two;
  two.length = file.length;
  two.channels = 2;
  const int64_t C = file.channels;
  auto scratch = std::make_shared<std::vector<double>>();
  two.read = [file, scratch, a, b, C](int64_t first, int64_t count, double *out) {
    scratch->resize(static_cast<size_t>(count * C));
    file.read(first, count, scratch->data());
    std::copy(scratch->begin() + a * count, scratch->begin() + (a + 1) * count, out);
    std::copy(scratch->begin() + b * count, scratch->begin() + (b + 1) * count, out + count);
  };
  return two;
}

void file_pair_fields(const Request &r, Output *out, std::exception_ptr *host_end) {
  const dunvel::channels_source file = open_channels(r);
  for (int32_t k = 0; k < 2; ++k)
    if (r.pair[k] >= file.channels) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "{prefix}'Pair' names channel %d, but the file holds %d channel%s",
                    static_cast<int>(r.pair[k] + 1), static_cast<int>(file.channels),
                    file.channels == 1 ? "" : "s");
      throw dunvel::error(text);
    }
  dunvel::spectrum_options o = options_of(r);
  o.progress = progress_line(out, host_end);
  const dunvel::cross_result c =
      dunvel::cross_spectra(pair_source(file, r.pair[0], r.pair[1]), r.fs, o, blocks_of(r));
  add_pair(out, r, c);
  char summary[kSummarySize];
  pair_summary(summary, sizeof summary, file.length, c, ", read in blocks");
  file_summary(out, r, summary);
}

void file_fields(const Request &r, Output *out) {
  dunvel::block_options blocks;
  blocks.block_size = r.block;
  const dunvel::series_source source = dunvel::file_source(r.path, r.format, r.header);
  const dunvel::spectrum_result s = dunvel::spectrum(source, r.fs, options_of(r), blocks);
  add_channels(out, {s});
  add_shared(out, s);
  add_warnings(out, r.caller, s.warning_patterns);
  std::snprintf(out->progress, kProgressSize,
                "*** nx = %lld, nf = %d, read in blocks\n*** window: %s, detrend: %s\n",
                static_cast<long long>(source.length), static_cast<int>(s.f.size()),
                s.window.c_str(), s.detrend.c_str());
}

void plan_fields(const Request &r, Output *out) {
  std::vector<std::string> warnings;
  const dunvel::lpsd_plan_t p = dunvel::spectrum_plan(r.n, r.fs, options_of(r), &warnings);
  add_column(out, "f", p.f);
  add_column(out, "r", p.r);
  add_column(out, "m", p.m);
  add_column(out, "L", p.L);
  add_column(out, "K", p.K);
  add_scalar(out, "fmin", p.fmin);
  add_scalar(out, "fmax", p.fmax);
  add_scalar(out, "halfwidth", p.halfwidth);
  add_text(out, "window", p.window);
  add_warnings(out, r.caller, warnings);
}

// Runs the analysis the request asks for into out; every exception ends
// here, as out's outcome and message in the caller's words.
// When the host ends the call at a progress line, its exception is left in
// *host_end and the outcome is kHostEnded.
void run_analysis(const Request &r, Output *out, std::exception_ptr *host_end) noexcept {
  try {
    switch (r.form) {
      case kSpectra: spectra_fields(r, out); break;
      case kPair: pair_fields(r, out); break;
      case kFile: file_fields(r, out); break;
      case kPlan: plan_fields(r, out); break;
      case kFileSpectra: file_spectra_fields(r, out, host_end); break;
      case kFilePair: file_pair_fields(r, out, host_end); break;
    }
    return;
  } catch (const HostEndedCall &) {
    out->outcome = kHostEnded;
  } catch (const dunvel::interrupted &e) {
    out->outcome = kInterrupted;
    octave_error_text(e, r.caller, out->message, kMessageSize);
  } catch (const dunvel::error &e) {
    out->outcome = kRefused;
    octave_error_text(e, r.caller, out->message, kMessageSize);
  } catch (const std::bad_alloc &) {
    out->outcome = kNoMemory;
    octave_error_text(dunvel::error("{prefix}out of memory", dunvel::fault::memory), r.caller,
                      out->message, kMessageSize);
  } catch (...) {
    out->outcome = kRefused;
    std::snprintf(out->message, kMessageSize, "%s: the analysis failed", r.caller);
  }
  out->progress[0] = '\0';
}

// ---- Host arrays (after the C++ work) -----------------------------------------------

mxArray *host_array(const Field &field) {
  switch (field.kind) {
    case kText: return mxCreateString(field.text);
    case kTexts: {
      mxArray *cell = mxCreateCellMatrix(static_cast<mwSize>(field.count), 1);
      for (size_t k = 0; k < field.count; ++k)
        mxSetCell(cell, static_cast<mwSize>(k), mxCreateString(field.text + k * kMessageSize));
      return cell;
    }
    default: break;
  }
  const bool complex = field.kind == kComplex;
  const size_t n = field.dims[0] * field.dims[1] * field.dims[2];
  mxArray *a;
  if (field.dims[2] == 1) {
    a = mxCreateDoubleMatrix(static_cast<mwSize>(field.dims[0]), static_cast<mwSize>(field.dims[1]),
                             complex ? mxCOMPLEX : mxREAL);
  } else {
    const mwSize dims[3] = {static_cast<mwSize>(field.dims[0]), static_cast<mwSize>(field.dims[1]),
                            static_cast<mwSize>(field.dims[2])};
    a = mxCreateNumericArray(3, dims, mxDOUBLE_CLASS, complex ? mxCOMPLEX : mxREAL);
  }
  if (n > 0) {
    std::memcpy(mxGetPr(a), field.re, n * sizeof(double));
    if (complex) std::memcpy(mxGetPi(a), field.im, n * sizeof(double));
  }
  return a;
}

// Bytes of a field's value block (re, im) and of its text block.
size_t value_bytes(const Field &field) {
  return std::max<size_t>(1, field.dims[0] * field.dims[1] * field.dims[2]) * sizeof(double);
}
size_t text_bytes(const Field &field) {
  return field.kind == kTexts ? std::max<size_t>(1, field.count * kMessageSize)
                              : std::strlen(field.text) + 1;
}

// Calls visit(block, bytes) for every block of every field that holds one,
// in one fixed order; block is the field's own pointer, by reference.
template <typename Visit>
void for_each_block(Output *out, Visit visit) {
  for (int k = 0; k < out->nfields; ++k) {
    Field &field = out->fields[k];
    if (field.re != nullptr) visit(field.re, value_bytes(field));
    if (field.im != nullptr) visit(field.im, value_bytes(field));
    if (field.text != nullptr) visit(field.text, text_bytes(field));
  }
}

// Frees the C allocator's blocks of the fields.
void release(Output *out) {
  for_each_block(out, [](auto *&block, size_t) {
    std::free(block);
    block = nullptr;
  });
}

// Moves every block into host memory, each freed from the C allocator once
// copied. false (every block of either allocator released) when the host
// has no memory left.
bool move_to_host(Output *out) {
  void *host[3 * kMaxFields];
  int made = 0;
  bool enough = true;
  for_each_block(out, [&](auto *&, size_t bytes) {
    if (enough && (host[made] = mxCalloc(bytes, 1)) != nullptr)
      ++made;
    else
      enough = false;
  });
  if (!enough) {
    for (int b = 0; b < made; ++b) mxFree(host[b]);
    release(out);
    return false;
  }
  int next = 0;
  for_each_block(out, [&](auto *&block, size_t bytes) {
    std::memcpy(host[next], block, bytes);
    std::free(block);
    block = static_cast<std::remove_reference_t<decltype(block)>>(host[next++]);
  });
  return true;
}

// Frees the host blocks of the fields, once moved there.
void release_host(Output *out) {
  for_each_block(out, [](auto *&block, size_t) {
    mxFree(block);
    block = nullptr;
  });
}

const char *error_id(Outcome outcome) {
  switch (outcome) {
    case kInterrupted: return "dunvel:lpsd:interrupted";
    case kNoMemory: return "dunvel:lpsd:outOfMemory";
    default: return "dunvel:lpsd:badArgument";
  }
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  // Every argument is checked and copied before any C++ object exists.
  const Request request = read_request(nlhs, nrhs, prhs);
  // Plain records only, from here to the end: the Output holds plain blocks.
  Output out;
  std::exception_ptr host_end;
  run_analysis(request, &out, &host_end);
  if (out.outcome != kDone) {
    release(&out);
    if (host_end) std::rethrow_exception(host_end);
    // A progress line cut short is ended before the message.
    if (out.line_open) progress_printf("\n");
    mexErrMsgIdAndTxt(error_id(out.outcome), "%s", out.message);
  }
  if (!move_to_host(&out))
    mexErrMsgIdAndTxt(error_id(kNoMemory), "%s: out of memory", request.caller);

  const char *names[kMaxFields];
  for (int k = 0; k < out.nfields; ++k) names[k] = out.fields[k].name;
  mxArray *result = mxCreateStructMatrix(1, 1, out.nfields, names);
  for (int k = 0; k < out.nfields; ++k) mxSetFieldByNumber(result, 0, k, host_array(out.fields[k]));
  release_host(&out);
  plhs[0] = result;
  if (out.progress[0] != '\0') progress_printf("%s", out.progress);
}
