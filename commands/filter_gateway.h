// filter_gateway.h: the one body of code behind the two filter commands,
// dunvel_iirfilter and dunvel_filtfilt. Each command unit only names its
// engine routine and whether it prints the input size line.
#ifndef DUNVEL_FILTER_GATEWAY_H
#define DUNVEL_FILTER_GATEWAY_H

#include <stdint.h>

#include "filter.h"
#include "mex.h"

// An engine routine with the signature of mIIRfilter and mIIRfiltfilt.
typedef int32_t (*filter_engine_fn)(iirfilter_t *filter, const double *datain,
                                    double *dataout, int32_t ndata);

// What distinguishes one filter command from the other.
struct filter_command {
  filter_engine_fn engine;  // the routine that filters the block
  bool print_input_size;    // print "*** input data size: <ndata>" before filtering
};

// The whole command: checks the arguments (filter structure, datain, ndata),
// fills a filter record, runs command.engine on the block and returns the new
// filter structure in plhs[0] and the filtered block in plhs[1]. Errors end
// the call through mexErrMsgTxt.
void filter_gateway(const filter_command &command, int nlhs, mxArray *plhs[],
                    int nrhs, const mxArray *prhs[]);

#endif  // DUNVEL_FILTER_GATEWAY_H
