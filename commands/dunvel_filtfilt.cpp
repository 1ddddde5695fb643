// dunvel_filtfilt.cpp: the host command that filters one block of data
// forward and then backward in time (mIIRfiltfilt) for zero phase, and returns
// the block and the updated filter structure.
#include "filter_gateway.h"

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  static const filter_command kFiltFilt = {mIIRfiltfilt, false};
  filter_gateway(kFiltFilt, nlhs, plhs, nrhs, prhs);
}
