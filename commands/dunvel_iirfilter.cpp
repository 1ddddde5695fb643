// dunvel_iirfilter.cpp: the host command that filters one block of data with
// an IIR filter structure (mIIRfilter) and returns the block and the updated
// structure, so that the next block continues where this one ended.
#include "filter_gateway.h"

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  static const filter_command kIirFilter = {mIIRfilter, true};
  filter_gateway(kIirFilter, nlhs, plhs, nrhs, prhs);
}
