// lpsd_plan.h: the frequency plan of the LPSD method (a spectrum on a
// logarithmic frequency axis, one DFT bin per frequency, each frequency with
// its own segment length): the plan that dunvel_lpsd_plan gives in Octave.
//
// The plan, for N samples at fs in segments that do not overlap:
//   h      the window's half main-lobe width in bins: sqrt(1 + alpha^2) for a
//          Kaiser window, 2.2 * w3db for a catalogue window
//   Lmax   floor(N / Kmin), the longest segment that still gives Kmin segments,
//          at most 2147483647 (the longest window)
//   fmin   default h * fs / Lmax (the main lobe just clear of zero frequency
//          at the longest segment)
//   fmax   default fs/2 - h * r_top, r_top = min(fs/Ltop, fs/(4h)), Ltop the
//          segment length the resolution rules below give at fs/2 (before the
//          main-lobe rule, at most Lmax): the resolution grows with f, so the
//          main lobe of the highest frequency ends at or below fs/2
//   g = ln(fmax/fmin), q = exp(g/(Jdes-1)) - 1, r_avg = fs*Kdes/N, r_min = fs*Kmin/N
//   from f = fmin, while f <= fmax:
//     r1 = f*q;  r2 = r1 < r_avg ? sqrt(r1*r_avg) : r1;  r2 = max(r2, r_min)
//     L = round(fs/r2), at least ceil(h*fs/f) (so m >= h), at most Lmax
//     r = fs/L;  m = f/r;  K = floor(N/L);  next f = f + r
#ifndef DUNVEL_LPSD_PLAN_H
#define DUNVEL_LPSD_PLAN_H

#include <cstdint>
#include <string>
#include <vector>

namespace dunvel {

// ---- Records ---------------------------------------------------------------

// What a plan is made from. A zero fmin or fmax asks for the default.
struct lpsd_plan_options {
  std::string window = "Kaiser";  // catalogue name, "Kaiser" or "Flattop" (any case)
  double psll = 150;              // peak side-lobe level, whole dB (Kaiser, Flattop only)
  int32_t jdes = 1000;            // desired number of frequencies, 2 ... lpsd_plan_max_jdes
  double kdes = 100;              // desired number of averages, >= 1
  int32_t kmin = 2;               // least number of averages, >= 1
  double fmin = 0;                // lowest frequency, units of fs; 0: default
  double fmax = 0;                // highest frequency, at most fs/2; 0: default
};

// A frequency plan: entry j analyses frequency f[j] with segments of L[j]
// samples, as bin m[j] of such a segment, averaging K[j] segments.
struct lpsd_plan_t {
  std::vector<double> f;  // frequencies, units of fs, strictly increasing
  std::vector<double> r;  // resolutions fs/L, units of fs
  std::vector<double> m;  // bin numbers f/r
  std::vector<double> L;  // segment lengths, whole numbers
  std::vector<double> K;  // numbers of segments floor(N/L), whole numbers
  double fmin = 0;        // the band actually used (defaults filled in)
  double fmax = 0;
  double halfwidth = 0;   // the window's half main-lobe width h, bins
  std::string window;     // the window's name: "Kaiser" or a catalogue name
};

// ---- Constants -------------------------------------------------------------

// The largest jdes a plan is made for: more frequencies would take days of
// the core's time on any series, and no plan holds more than about
// n_samples/2 frequencies anyway (every step advances f by at least
// fs/n_samples, and f stays below fs/2).
constexpr int32_t lpsd_plan_max_jdes = 10000000;
// The range of fs a plan is made for: within it none of the plan's products
// (fs*kdes, h*fs, fs/L) overflows or underflows.
constexpr double lpsd_plan_min_fs = 1e-100;
constexpr double lpsd_plan_max_fs = 1e100;

// ---- Routines --------------------------------------------------------------

// Half main-lobe width of a window, in bins.
// window    : catalogue name, "Kaiser" or "Flattop", any case
// psll      : peak side-lobe level, dB (Kaiser and Flattop only)
// halfwidth : out, h in bins
// name      : out (may be null), "Kaiser" or the catalogue name chosen
// message   : out (may be null): on failure the reason, and nothing printed
// Returns 0, or -1 with one line on standard error (unless message is given).
int lpsd_halfwidth(const std::string &window, double psll, double *halfwidth,
                   std::string *name, std::string *message = nullptr);

// Makes the frequency plan for a series.
// n_samples : N, number of samples of the series, >= 1
// fs        : sampling frequency, lpsd_plan_min_fs ... lpsd_plan_max_fs
// options   : window, levels and band; see lpsd_plan_options
// plan      : out, the plan; untouched on failure
// message   : out (may be null): on failure the reason, and nothing printed
// Returns 0, or -1 with one line on standard error naming the bad value
// (unless message is given).
int lpsd_plan(int64_t n_samples, double fs, const lpsd_plan_options &options,
              lpsd_plan_t *plan, std::string *message = nullptr);

}  // namespace dunvel

#endif  // DUNVEL_LPSD_PLAN_H
