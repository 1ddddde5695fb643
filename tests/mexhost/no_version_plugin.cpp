// A shared object that exports mexFunction but no mexVersion: the loader
// must refuse it.
#include "mex.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  (void)nrhs;
  (void)prhs;
  plhs[0] = mxCreateDoubleScalar(1);
}
