// dunvel_lpsd_file.cpp: the host command for LPSD spectra of a series in a
// file, read in blocks and never held whole: raw little-endian float64,
// float32, int16 or int32 samples after a header, or a NumPy .npy file. One
// form gives the file's number of samples (for the plan), the other the
// spectrum of a plan over consecutive segments, detrended as dunvel_lpsd
// detrends a series in memory, with the densities' confidence intervals.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gateway_args.h"
#include "host_interrupt.h"
#include "lpsd.h"
#include "lpsd_gateway.h"
#include "lpsd_source.h"
#include "lpsd_stats.h"
#include "mex.h"
#include "progress.h"
#include "window_record.h"

namespace {

const char *const kVersion = "1.0";
const int kTextSize = 4096;

[[noreturn]] void print_usage(const char *version) {
  mexPrintf("dunvel_lpsd_file version %s\n", version);
  mexPrintf("  usage:    n = dunvel_lpsd_file(file, format, header)\n");
  mexPrintf("            [P, Pxx, enbw, lower, upper, dof] = dunvel_lpsd_file(file, format, "
            "header, fs, f, r, m, L, w, detrend, block, level)\n");
  gateway_fail("### incorrect usage");
}

// A single row of text into buffer (kTextSize characters).
void read_text(const mxArray *a, const char *what, char *buffer) {
  if (a == nullptr || !mxIsChar(a) || mxIsEmpty(a)) gateway_fail("### %s must be a non-empty text.", what);
  if (const char *fault = text_row_fault(a)) gateway_fail("### %s %s.", what, fault);
  if (mxGetNumberOfElements(a) >= static_cast<size_t>(kTextSize))
    gateway_fail("### %s must be shorter than %d characters.", what, kTextSize);
  if (mxGetString(a, buffer, kTextSize) != 0) gateway_fail("### %s could not be read.", what);
}

// A whole number of at least 0 below 2^53 (bytes, samples).
int64_t read_count(const mxArray *a, const char *what) {
  require_double_class(a, what);
  if (!is_finite_real_scalar(a) || mxGetNumberOfElements(a) != 1)
    gateway_fail("### %s must be a finite real number.", what);
  const double v = mxGetPr(a)[0];
  if (!is_whole_from(v, 0))
    gateway_fail("### %s must be a whole number of at least 0.", what);
  return static_cast<int64_t>(v);
}

int32_t read_format(const mxArray *a) {
  char text[kTextSize];
  read_text(a, "the format", text);
  const int32_t format = lpsd_format_from_name(text);
  if (format == 0)
    gateway_fail("### unknown format '%s': use 'float64', 'float32', 'int16', 'int32' or 'npy'.", text);
  return format;
}

int32_t read_detrend(const mxArray *a) {
  char text[kTextSize];
  read_text(a, "detrend", text);
  if (std::strcmp(text, "none") == 0) return LPSD_DETREND_NONE;
  if (std::strcmp(text, "mean") == 0) return LPSD_DETREND_MEAN;
  if (std::strcmp(text, "linear") == 0) return LPSD_DETREND_LINEAR;
  gateway_fail("### detrend must be 'none', 'mean' or 'linear', not '%s'.", text);
}

// Opens the file or ends the command with the reader's message.
lpsd_file *open_file(const mxArray *name, const mxArray *format, const mxArray *header) {
  char path[kTextSize];
  read_text(name, "the file name", path);
  const int32_t type = read_format(format);
  const int64_t header_bytes = read_count(header, "the header");
  char message[kTextSize + 512];
  lpsd_file *file = nullptr;
  if (lpsd_file_open(path, type, header_bytes, -1, &file, message, sizeof message) != LPSD_OK)
    gateway_fail("%s", message);
  return file;
}

// The number of samples of the file, which is closed again.
int64_t file_length(const mxArray *name, const mxArray *format, const mxArray *header) {
  lpsd_file *file = open_file(name, format, header);
  const int64_t n = lpsd_file_source(file).length;
  lpsd_file_close(file);
  return n;
}

int cancel_on_interrupt(void *) { return host_interrupt_pending() ? 1 : 0; }


}  // namespace

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  const bool length_form = nrhs == 3 && nlhs <= 1;
  if (!length_form && !(nrhs == 12 && nlhs == 6)) print_usage(kVersion);

  // The file is open only while no host call is made: the host may end the
  // command in any of them (printing, creating an array, failing), and an
  // open file would then stay open.
  if (length_form) {
    const double n = static_cast<double>(file_length(prhs[0], prhs[1], prhs[2]));
    plhs[0] = mxCreateDoubleScalar(n);
    return;
  }

  // Everything but the file is checked before the file is opened.
  read_format(prhs[1]);
  read_count(prhs[2], "the header");
  const PlanArgs plan = read_plan(prhs[3], prhs[4], prhs[5], prhs[6], prhs[7]);
  const double fs = plan.fs;
  const int32_t nf = plan.nf;
  const double *m = plan.m, *L = plan.L;
  char name[kWindowNameSize];
  double psll = 0.0;
  const int32_t type = read_window_request(prhs[8], name, &psll);
  const int32_t detrend = read_detrend(prhs[9]);
  const int64_t block = read_count(prhs[10], "block");
  require_double_class(prhs[11], "level");
  if (!is_finite_real_scalar(prhs[11]) || !(mxGetPr(prhs[11])[0] > 0.0 && mxGetPr(prhs[11])[0] < 1.0))
    gateway_fail("### level must be a number above 0 and below 1.");
  const double level = mxGetPr(prhs[11])[0];

  double *S = host_array(nf, "### error allocating S memory");
  double *Sxx = host_array(nf, "### error allocating Sxx memory");
  double *enbw = host_array(nf, "### error allocating enbw memory");
  double *dof = host_array(nf, "### error allocating dof memory");
  double *lower = host_array(nf, "### error allocating lower memory");
  double *upper = host_array(nf, "### error allocating upper memory");

  // The length first, with the file closed again for the checks and the
  // progress line; then the file is opened for the work alone.
  const int64_t nx = file_length(prhs[0], prhs[1], prhs[2]);
  check_segment_lengths(L, nf, nx);
  progress_printf("*** nx = %lld, nf = %d, read in blocks\n", static_cast<long long>(nx),
                  static_cast<int>(nf));
  lpsd_file *file = open_file(prhs[0], prhs[1], prhs[2]);
  const lpsd_source stored = lpsd_file_source(file);
  if (stored.length != nx) {
    lpsd_file_close(file);
    gateway_fail("### the file changed from %lld to %lld samples while it was read.",
                 static_cast<long long>(nx), static_cast<long long>(stored.length));
  }
  char message[kTextSize + 512] = "";
  lpsd_detrend trend;
  int32_t status = lpsd_detrend_prepare(&trend, &stored, detrend, block, cancel_on_interrupt,
                                        nullptr, message, sizeof message);
  if (status == LPSD_OK) {
    const lpsd_source series = lpsd_detrend_source(&trend);
    lpsd_source_options options{block, 0, 0, cancel_on_interrupt, nullptr};
    status = lpsd_source_run(enbw, S, Sxx, &series, m, L, nf, fs, type, psll, &options, message,
                             sizeof message);
  }
  lpsd_file_close(file);
  if (status == LPSD_INTERRUPTED) mexErrMsgTxt("### interrupted by the user.");
  if (status == LPSD_WINDOW_REFUSED)
    mexErrMsgTxt("### Error creating window. Call to set_window failed.");
  if (status != LPSD_OK) gateway_fail("%s", message);
  progress_printf("\n");
  // Consecutive segments are independent: 2 K degrees of freedom.
  for (int32_t j = 0; j < nf; ++j)
    dof[j] = 2.0 * static_cast<double>(stored.length / static_cast<int64_t>(std::floor(L[j] + 0.5)));
  lpsd_density_interval(Sxx, dof, nf, level, lower, upper);

  plhs[0] = column(S, nf);
  plhs[1] = column(Sxx, nf);
  plhs[2] = column(enbw, nf);
  plhs[3] = column(lower, nf);
  plhs[4] = column(upper, nf);
  plhs[5] = column(dof, nf);
  for (double *a : {enbw, S, Sxx, dof, lower, upper}) mxFree(a);
}
