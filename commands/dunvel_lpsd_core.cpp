// dunvel_lpsd_core.cpp: the host command over the LPSD engine (liblpsd). It
// checks the time series, the frequency plan and the window structure made by
// dunvel_taperkit, reduces the structure to a window request, runs the engine
// once over all frequencies and returns P, Pxx and enbw as columns. The
// frequencies f and resolutions r are checked but not read.
#include <cmath>
#include <cstring>

#include "gateway_args.h"
#include "host_interrupt.h"
#include "lpsd.h"
#include "lpsd_gateway.h"
#include "lpsd_layout.h"
#include "mex.h"
#include "progress.h"
#include "taperkit.h"
#include "window_record.h"

namespace {

const char *const kVersion = "1.0";

[[noreturn]] void print_usage(const char *version) {
  mexPrintf("dunvel_lpsd_core version %s\n", version);
  mexPrintf("  usage:    function [P, Pxx, enbw] = dunvel_lpsd_core(x, f, r, m, L); \n");
  gateway_fail("### incorrect usage");
}

// The core for the host: its two tables from the host allocator, the window
// selected once, the engine on as many threads as the work is worth, every
// failure through the host's error call, and the closing newline.
void lpsd(double **enbw_out, double **P_out, double **Pxx_out, const double *x,
          const double *m, const double *L, double fs, int32_t nx, int32_t nf, int32_t wintype,
          double req_psll) {
  double *enbw = *enbw_out;
  double *P = *P_out;
  double *Pxx = *Pxx_out;

  // Some hosts return null for an empty request; one element is always asked.
  const size_t table_size = nx > 0 ? static_cast<size_t>(nx) : 1;
  double *sin_table = static_cast<double *>(mxCalloc(table_size, sizeof(double)));
  if (sin_table == nullptr) mexErrMsgTxt("### error allocating exponent memory");
  double *cos_table = static_cast<double *>(mxCalloc(table_size, sizeof(double)));
  if (cos_table == nullptr) mexErrMsgTxt("### error allocating exponent memory");

  taperkit w;
  int32_t win_no = 0;
  if (lpsd_select_window(wintype, req_psll, &w, &win_no) != LPSD_OK)
    mexErrMsgTxt("### Error creating window. Call to set_window failed.");

  // The engine asks between pieces of work, on this thread, whether the user
  // has interrupted; it then stops its workers and releases everything
  // before it returns, and only then does the command end.
  const lpsd_cancel_fn interrupted = [](void *) { return host_interrupt_pending() ? 1 : 0; };
  const int32_t status =
      lpsd_compute_cancellable(enbw, P, Pxx, x, m, L, fs, nx, nf, &w, win_no, cos_table,
                               sin_table, lpsd_threads_for(nx, nf), 0, interrupted, nullptr);
  if (status != LPSD_OK) {
    mxFree(sin_table);
    mxFree(cos_table);
    if (status == LPSD_INTERRUPTED) mexErrMsgTxt("### interrupted by the user.");
    mexErrMsgTxt(status == LPSD_WINDOW_FAILED ? "### error creating window: makewin failed."
                                              : "### error allocating the core's work lists.");
  }

  progress_printf("\n");
  mxFree(sin_table);
  mxFree(cos_table);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nrhs != 7 || nlhs != 3) print_usage(kVersion);

  // The series and the plan, checked before anything is read.
  const int32_t nx = real_double_count(prhs[0], "x");
  const PlanArgs plan = read_plan(prhs[1], prhs[2], prhs[3], prhs[4], prhs[5]);
  const double fs = plan.fs;
  const int32_t nf = plan.nf;
  const double *m = plan.m, *L = plan.L;
  check_segment_lengths(L, nf, nx);
  const double *x = mxGetPr(prhs[0]);

  progress_printf("*** nx = %d, nf = %d\n", static_cast<int>(nx), static_cast<int>(nf));

  const mxArray *record = prhs[6];
  check_window_record(record);
  char name[kWindowNameSize];
  read_window_name(record, name);
  const double psll = read_window_psll(record);
  progress_printf("*** window: %s with psll=%f\n", name, psll);

  const int32_t type = window_type(name);
  progress_printf("*** got window type: %d\n", static_cast<int>(type));

  double *S = host_array(nf, "### error allocating S memory");
  double *Sxx = host_array(nf, "### error allocating Sxx memory");
  double *enbw = host_array(nf, "### error allocating enbw memory");

  progress_printf("*** starting lpsd_core...\n");
  lpsd(&enbw, &S, &Sxx, x, m, L, fs, nx, nf, type, psll);

  plhs[0] = column(S, nf);
  plhs[1] = column(Sxx, nf);
  plhs[2] = column(enbw, nf);
  mxFree(enbw);
  mxFree(S);
  mxFree(Sxx);
}
