// dunvel_taperkit.cpp: the window generator command. Without arguments it
// lists the catalogue's window names; with a window kind and a length it
// selects and samples that window and returns it as an 11-field structure,
// the window description that the LPSD command takes.
#include <cstdlib>
#include <cstring>

#include "gateway_args.h"
#include "mex.h"
#include "progress.h"
#include "taperkit.h"

namespace {

const char *const kVersion = "1.0";
const double kDefaultPsll = 120.0;
const int kWindowFields = 11;
const char *kWindowFieldNames[kWindowFields] = {
    "name", "alpha", "psll", "rov", "nenbw", "w3db",
    "flatness", "ws", "ws2", "nfft", "win"};

[[noreturn]] void print_usage() {
  mexPrintf("dunvel_taperkit version %s\n", kVersion);
  mexPrintf("function types = dunvel_taperkit();\n");
  mexPrintf("           win = dunvel_taperkit(type, nfft);\n");
  mexPrintf("           win = dunvel_taperkit('Kaiser', nfft, psll);\n");
  mexPrintf("           win = dunvel_taperkit('Flattop', nfft, psll);\n");
  mexPrintf("\n\n");
  mexPrintf("Standard windows:\n");
  for (int32_t i = 0; i < getNwins(); ++i) mexPrintf("   %s\n", winName(i));
  mexPrintf("\n\n");
  gateway_fail("### incorrect usage");
}

void list_windows(mxArray *plhs[]) {
  const int32_t n = getNwins();
  const char **names = static_cast<const char **>(mxCalloc(n, sizeof(char *)));
  if (names == nullptr) mexErrMsgTxt("### unable to allocate string array.");
  for (int32_t i = 0; i < n; ++i) {
    const char *name = winName(i);
    char *copy = static_cast<char *>(mxCalloc(std::strlen(name) + 1, sizeof(char)));
    if (copy == nullptr) mexErrMsgTxt("### unable to allocate string memory.");
    std::strcpy(copy, name);
    names[i] = copy;
  }
  plhs[0] = mxCreateCharMatrixFromStrings(n, names);
  for (int32_t i = 0; i < n; ++i) mxFree(const_cast<char *>(names[i]));
  mxFree(names);
}

bool is_level_kind(const char *kind) {
  return std::strcmp(kind, "Kaiser") == 0 || std::strcmp(kind, "Flattop") == 0;
}

// Copies the kind argument into host memory; the host reclaims it.
char *read_kind(const mxArray *arg) {
  if (!mxIsChar(arg)) mexErrMsgTxt("### the window type must be a character array.");
  if (const char *fault = text_row_fault(arg)) gateway_fail("### the window type %s.", fault);
  const size_t size = mxGetM(arg) * mxGetN(arg) + 1;
  char *kind = static_cast<char *>(mxCalloc(size, sizeof(char)));
  if (kind == nullptr) mexErrMsgTxt("### unable to allocate string memory.");
  if (mxGetString(arg, kind, size) != 0) mexWarnMsgTxt("Not enough space. String is truncated.");
  return kind;
}

int32_t read_length(const mxArray *arg) {
  int32_t nfft = 0;
  require_double_class(arg, "nfft");
  if (!is_finite_real_scalar(arg) || !truncate_to_int32(mxGetScalar(arg), &nfft) || nfft < 1)
    mexErrMsgTxt("### nfft must be a real number from 1 to 2147483647.");
  return nfft;
}

double read_level(const mxArray *arg) {
  require_double_class(arg, "psll");
  if (!is_finite_real_scalar(arg)) mexErrMsgTxt("### psll must be a finite real number.");
  return mxGetScalar(arg);
}

void make_window(mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  // Every argument is checked before anything is printed or computed.
  const char *kind = read_kind(prhs[0]);
  const int32_t nfft = read_length(prhs[1]);
  const bool level_kind = is_level_kind(kind);
  const bool level_given = level_kind && nrhs == 3;
  const double level = level_given ? read_level(prhs[2]) : kDefaultPsll;
  const int32_t catalogue_number = level_kind ? -1 : lookupWinNum(kind);
  if (!level_kind && catalogue_number < 0)
    gateway_fail("### unknown window type '%.100s': use a name of the list, 'Kaiser' or 'Flattop'.",
                 kind);

  progress_printf("* window type: %s\n", kind);
  progress_printf("* nfft: %d\n", static_cast<int>(nfft));

  taperkit w;
  std::memset(&w, 0, sizeof w);
  int32_t win_no;
  if (level_kind) {
    if (level_given)
      progress_printf("* psll: %g\n", level);
    else
      progress_printf("* psll: %g [DEFAULT]\n", level);
    const int32_t request = std::strcmp(kind, "Kaiser") == 0 ? TAPERKIT_KAISER_REQUEST
                                                              : TAPERKIT_FLATTOP_REQUEST;
    win_no = set_window(&w.win_alpha, request, level, w.name, &w.psll, &w.rov, &w.nenbw,
                        &w.w3db, &w.flatness);
  } else {
    win_no = set_window(&w.win_alpha, catalogue_number, 0.0, w.name, &w.psll, &w.rov,
                        &w.nenbw, &w.w3db, &w.flatness);
  }
  if (win_no < -9) mexErrMsgTxt("### Error creating window. Call to set_window failed.");

  // The host may end the command at any array it cannot create, and then no
  // memory of ours may be held: the structure and the sample matrix are
  // created first, the samples are made, copied and released, and only then
  // is the host called again.
  const mwSize dims[2] = {1, 1};
  mxArray *result = mxCreateStructArray(2, dims, kWindowFields, kWindowFieldNames);
  mxArray *samples = mxCreateDoubleMatrix(1, static_cast<mwSize>(nfft), mxREAL);
  mxSetFieldByNumber(result, 0, 10, samples);

  w.nfft = nfft;
  w.win = nullptr;
  const int32_t made = makewin(&w, 0, win_no);
  if (made == 0) std::memcpy(mxGetPr(samples), w.win, static_cast<size_t>(nfft) * sizeof(double));
  std::free(w.win);
  w.win = nullptr;

  progress_printf("* got %d from makewin()\n", static_cast<int>(made));
  // A failure must not look like an empty success. With a selected window
  // and a length of at least 1, makewin fails only for want of memory.
  if (made != 0) mexErrMsgTxt(TAPERKIT_NO_SAMPLE_MEMORY);

  mxSetFieldByNumber(result, 0, 0, mxCreateString(w.name));
  const double scalars[9] = {w.win_alpha, w.psll, w.rov, w.nenbw, w.w3db,
                             w.flatness, w.ws, w.ws2, static_cast<double>(nfft)};
  for (int k = 0; k < 9; ++k) mxSetFieldByNumber(result, 0, k + 1, mxCreateDoubleScalar(scalars[k]));
  plhs[0] = result;
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nlhs != 1 || nrhs == 1) print_usage();
  if (nrhs == 0)
    list_windows(plhs);
  else
    make_window(plhs, nrhs, prhs);
}
