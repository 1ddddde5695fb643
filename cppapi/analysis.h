// analysis.h: the one analysis of C channels behind every spectrum of the
// C++ interface, whatever gives the engine's results (the engine over a
// series in memory, an accumulator over blocks, a stream, a chunk state):
// the options checked in dunvel_lpsd's order with its messages, the plan,
// the engine's averaging options, and the estimates and results made from
// the engine's arrays.
#ifndef DUNVEL_CPPAPI_ANALYSIS_H
#define DUNVEL_CPPAPI_ANALYSIS_H

#include <complex>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"
#include "engine_callbacks.h"
#include "lpsd_cross.h"

namespace dunvel {
namespace analysis {

// A refusal of the analysis: a message pattern (see worded()) behind the
// surface's prefix.
[[noreturn]] void fail(const std::string &pattern);

// The engine's result codes as the command's messages; detail is the
// engine's own line, for what no command says.
void check_status(int32_t status, const char *detail = "");

// The options but the series checked; the detrend mode in lower case.
std::string checked_mode(const spectrum_options &o);

// The plan for nx samples and the window as the engine receives it.
struct Planned {
  lpsd_plan_t plan;
  int32_t type = 0;
  double psll = 0.0;
  double fs = 1.0;
};
Planned make_plan(int64_t nx, double fs, const spectrum_options &o,
                  std::vector<std::string> *warnings);

// The engine's averaging for the options: overlap, per-segment or
// whole-series detrending, threads and the caller's cancellation.
lpsd_cross_options averaging_options(const spectrum_options &o, const std::string &mode,
                                     lpsd_cancel_fn ask, detail::Cancel *cancel);

// The engine's results and the estimates for nchan channels and the pairs
// (two 0-based channels each), with the plan they follow. Per-channel
// arrays hold channel c at [c*nf + j], per-pair arrays pair p at [p*nf + j].
struct Analysis {
  Planned planned;
  std::string mode;
  std::vector<std::string> warnings;
  size_t nf = 0, nchan = 0;
  double overlap = 0;
  std::vector<double> psd, ps, lower, upper;
  std::vector<double> enbw, dof;
  std::vector<int64_t> segments, shift;
  std::vector<std::complex<double>> csd, H;
  std::vector<double> coherence, magnitude, phase, magnitude_sigma, phase_sigma;
  std::vector<double> radius, magnitude_lower, magnitude_upper, phase_lower, phase_upper;
};

// Fills the engine's arrays (out) for the plan and the averaging (whose
// message buffer is set); returns the engine's result code.
using Runner = std::function<int32_t(const Planned &planned, const lpsd_cross_options &averaging,
                                     lpsd_cross_result *out)>;

// Checks the options, makes the plan, runs run and makes the estimates.
Analysis analyse(int64_t nx, size_t nchan, double fs, const spectrum_options &o,
                 const std::vector<int32_t> &pairs, bool transfer, const Runner &run);

// Every pair (a, b) with a < b, in the order dunvel_lpsd takes them.
std::vector<int32_t> all_pairs(size_t nchan);
// The results of an analysis of every pair (all_pairs), and of one pair
// with its transfer function; the plan's columns move into them.
spectra_result spectra_of(Analysis *a, const std::vector<int32_t> &pairs, double confidence);
cross_result cross_of(Analysis *a, double confidence);

// A series of nchan channels of n samples each, as the engine takes it.
void check_shape(int64_t n, size_t nchan);

// A file reader's message as a pattern: the reader's name where a surface names it.
std::string file_message(const std::string &message);

}  // namespace analysis
}  // namespace dunvel

#endif  // DUNVEL_CPPAPI_ANALYSIS_H
