// Test plug-in for the embedded host: the first argument names an operation
// that exercises one part of the plug-in array interface the way a command
// does. Builds unchanged against our mex.h and against Octave's.
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "mex.h"

namespace {

std::string op_name(int nrhs, const mxArray* prhs[]) {
  if (nrhs < 1 || !mxIsChar(prhs[0])) mexErrMsgTxt("### probe: first argument must name an operation");
  char buf[64];
  if (mxGetString(prhs[0], buf, sizeof buf) != 0) mexErrMsgTxt("### probe: operation name too long");
  return buf;
}

const mxArray* arg(int nrhs, const mxArray* prhs[], int k) {
  if (nrhs <= k) mexErrMsgTxt("### probe: missing argument");
  return prhs[k];
}

// One array of every kind, in the result slots 0..8.
void make_all(int nlhs, mxArray* plhs[]) {
  if (nlhs < 9) mexErrMsgTxt("### probe: make wants 9 results");
  mxArray* d = mxCreateDoubleMatrix(2, 3, mxREAL);
  double* pr = mxGetPr(d);
  for (int i = 0; i < 6; ++i) pr[i] = i + 1;
  plhs[0] = d;

  mxArray* z = mxCreateDoubleMatrix(1, 2, mxCOMPLEX);
  mxGetPr(z)[0] = 1.5;
  mxGetPi(z)[1] = -2.5;
  plhs[1] = z;

  mxArray* s = mxCreateNumericMatrix(1, 3, mxSINGLE_CLASS, mxREAL);
  float* ps = static_cast<float*>(mxGetData(s));
  ps[0] = 0.25f;
  ps[2] = -1.0f;
  plhs[2] = s;

  mxArray* i32 = mxCreateNumericMatrix(2, 1, mxINT32_CLASS, mxREAL);
  static_cast<int*>(mxGetData(i32))[1] = -7;
  plhs[3] = i32;

  mxArray* u8 = mxCreateNumericMatrix(1, 1, mxUINT8_CLASS, mxREAL);
  static_cast<unsigned char*>(mxGetData(u8))[0] = 200;
  plhs[4] = u8;

  mxArray* b = mxCreateLogicalMatrix(1, 2);
  static_cast<mxLogical*>(mxGetData(b))[1] = 1;
  plhs[5] = b;

  plhs[6] = mxCreateString("h\xc3\xa9llo");  // "héllo" in UTF-8

  // 1x2 structure: field b of element 1 stays unset.
  const char* names[] = {"a", "b"};
  mwSize sdims[2] = {1, 2};
  mxArray* st = mxCreateStructArray(2, sdims, 2, names);
  mxSetFieldByNumber(st, 0, 0, mxCreateDoubleScalar(10));
  mxSetFieldByNumber(st, 1, 0, mxCreateString("x"));
  mxSetFieldByNumber(st, 0, 1, mxCreateDoubleScalar(11));
  plhs[7] = st;

  mxArray* c = mxCreateCellMatrix(1, 2);
  mxSetCell(c, 0, mxCreateDoubleScalar(3));
  plhs[8] = c;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  std::string op = op_name(nrhs, prhs);

  if (op == "print") {
    mexPrintf("* line %d\n", 1);
    mexPrintf("* %s: %g\n", "psll", 31.5);
  } else if (op == "warn") {
    mexWarnMsgTxt("first warning");
    mexPrintf("went on\n");
    mexWarnMsgTxt("second warning");
  } else if (op == "error") {
    plhs[0] = mxCreateDoubleScalar(1);
    mexPrintf("before\n");
    mexErrMsgTxt("### probe failed");
    mexPrintf("after\n");
  } else if (op == "error_id") {
    mexErrMsgIdAndTxt("dunvel:probe", "### bad value %d", 7);
  } else if (op == "leak") {
    // Three blocks taken, one given back, one array never returned.
    void* kept1 = mxCalloc(4, sizeof(double));
    void* freed = mxCalloc(1, 1);
    void* kept2 = mxMalloc(16);
    mxFree(freed);
    mxCreateDoubleMatrix(3, 3, mxREAL);
    mexPrintf("%d\n", kept1 != nullptr && kept2 != nullptr);
  } else if (op == "alloc") {
    // n zero-filled blocks, each checked the way a command checks them.
    int n = static_cast<int>(mxGetScalar(arg(nrhs, prhs, 1)));
    for (int k = 1; k <= n; ++k) {
      double* block = static_cast<double*>(mxCalloc(8, sizeof(double)));
      if (block == nullptr) mexErrMsgIdAndTxt("dunvel:probe", "### allocation %d failed", k);
      for (int i = 0; i < 8; ++i) {
        if (block[i] != 0.0) mexErrMsgTxt("### block not zero-filled");
      }
    }
    plhs[0] = mxCreateDoubleScalar(n);
  } else if (op == "make") {
    make_all(nlhs, plhs);
  } else if (op == "huge") {
    // huge(m, n): an m x n matrix, too large for any memory: the host ends the call.
    const mwSize m = static_cast<mwSize>(mxGetScalar(arg(nrhs, prhs, 1)));
    const mwSize n = static_cast<mwSize>(mxGetScalar(arg(nrhs, prhs, 2)));
    mxArray* a = mxCreateDoubleMatrix(m, n, mxREAL);
    mexPrintf("created %d\n", a != nullptr);
  } else if (op == "getstring") {
    // getstring(text, buflen) -> [status, copied text, 1 if terminated inside buflen]
    const mxArray* a = arg(nrhs, prhs, 1);
    int buflen = static_cast<int>(mxGetScalar(arg(nrhs, prhs, 2)));
    if (buflen < 0 || buflen > 63) mexErrMsgTxt("### probe: buflen out of range");
    char buf[64];
    std::memset(buf, 'Z', sizeof buf);
    buf[63] = '\0';
    int status = mxGetString(a, buf, static_cast<mwSize>(buflen));
    if (buf[buflen] != 'Z' && buflen < 63) mexErrMsgTxt("### wrote past the buffer");
    bool terminated = std::memchr(buf, '\0', static_cast<size_t>(buflen)) != nullptr;
    buf[buflen] = '\0';
    plhs[0] = mxCreateDoubleScalar(status);
    if (nlhs > 1) plhs[1] = mxCreateString(buf);
    if (nlhs > 2) plhs[2] = mxCreateDoubleScalar(terminated);
  } else if (op == "tostring") {
    char* text = mxArrayToString(arg(nrhs, prhs, 1));
    plhs[0] = text != nullptr ? mxCreateString(text) : mxCreateDoubleMatrix(0, 0, mxREAL);
    mxFree(text);
  } else if (op == "charmat") {
    const char* texts[] = {"ab", "abcd", ""};
    plhs[0] = mxCreateCharMatrixFromStrings(3, texts);
  } else if (op == "fields") {
    // fields(struct) -> 1 x nfields: 1 where field k of element 0 is set
    const mxArray* s = arg(nrhs, prhs, 1);
    int nfields = mxGetNumberOfFields(s);
    mxArray* set = mxCreateDoubleMatrix(1, static_cast<mwSize>(nfields), mxREAL);
    for (int k = 0; k < nfields; ++k) mxGetPr(set)[k] = mxGetFieldByNumber(s, 0, k) != nullptr;
    plhs[0] = set;
  } else if (op == "replace") {
    // A field stored twice: the first value is destroyed by the structure.
    const char* names[] = {"v"};
    mxArray* s = mxCreateStructMatrix(1, 1, 1, names);
    mxSetFieldByNumber(s, 0, 0, mxCreateDoubleScalar(1));
    mxSetFieldByNumber(s, 0, 0, mxCreateDoubleScalar(2));
    plhs[0] = s;
  } else if (op == "scalar") {
    plhs[0] = mxCreateDoubleScalar(mxGetScalar(arg(nrhs, prhs, 1)));
  } else if (op == "echo") {
    plhs[0] = const_cast<mxArray*>(arg(nrhs, prhs, 1));
  } else if (op == "tamper") {
    // Tries to change and to destroy its argument.
    mxArray* target = const_cast<mxArray*>(arg(nrhs, prhs, 1));
    mxSetFieldByNumber(target, 0, 0, mxCreateDoubleScalar(99));
    mxDestroyArray(target);
#if defined(DUNVEL_MEX_H)
  } else if (op == "interrupt") {
    // interrupt(n) -> 1 x n: the answers of n interrupt queries in turn
    const int n = static_cast<int>(mxGetScalar(arg(nrhs, prhs, 1)));
    mxArray* seen = mxCreateDoubleMatrix(1, static_cast<mwSize>(n), mxREAL);
    for (int k = 0; k < n; ++k) mxGetPr(seen)[k] = mexhostInterruptPending() != 0;
    plhs[0] = seen;
#endif
  } else if (op == "thread") {
    std::thread([] { mexPrintf("from another thread\n"); }).join();
  } else if (op == "throw") {
    throw std::runtime_error("plain exception");
  } else if (op == "free_twice") {
    void* block = mxCalloc(1, 8);
    mxFree(block);
    mxFree(block);
  } else {
    mexErrMsgIdAndTxt("dunvel:probe", "### unknown operation %s", op.c_str());
  }
}
