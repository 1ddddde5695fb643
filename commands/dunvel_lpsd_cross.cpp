// dunvel_lpsd_cross.cpp: the host command over the several-channel LPSD
// engine. It checks the channels (columns of x), the plan, the window
// structure, the overlap, the per-segment detrending, the channel pairs and
// the confidence level, runs the engine once, and returns one structure with
// the densities and their intervals, the cross-spectral densities, the
// coherence and the transfer function of every pair with its uncertainties.
#include <cmath>
#include <cstring>

#include "gateway_args.h"
#include "host_interrupt.h"
#include "lpsd.h"
#include "lpsd_cross.h"
#include "lpsd_gateway.h"
#include "lpsd_layout.h"
#include "lpsd_stats.h"
#include "mex.h"
#include "progress.h"
#include "window_record.h"

namespace {

const char *const kUsage =
    "### usage: R = dunvel_lpsd_cross(x, fs, m, L, window, overlap, detrend, pairs, level)";

// The order of these names is the field order of the result: mexFunction fills the structure by
// number, counting up from 0, so "Pxx" is field 0 and "coverage" field 23. A name added or moved
// here needs the same change in that run of mxSetFieldByNumber calls, or values land under the
// wrong names.
const char *const kFieldNames[] = {"Pxx",        "P",           "lower",        "upper",
                                   "Pxy",        "coherence",   "H",            "Hmag",
                                   "Hphase",     "Hmag_sigma",  "Hphase_sigma", "Hradius",
                                   "Hmag_lower", "Hmag_upper",  "Hphase_lower", "Hphase_upper",
                                   "pairs",      "enbw",        "dof",          "K",
                                   "shift",      "overlap",     "level",        "coverage"};
const int kFieldCount = sizeof kFieldNames / sizeof kFieldNames[0];

// A plan vector (m or L) of this command: a real double array of exactly nf
// finite values (the plan's count is m's own).
const double *exact_plan_values(const mxArray *a, size_t nf, const char *what) {
  require_double_class(a, what);
  if (!is_real_double(a)) gateway_fail("### %s must be a real double array.", what);
  // The count is compared before the values are scanned, because the scan here and the loops in
  // mexFunction go through nf elements without looking at the array's own size.
  if (mxGetNumberOfElements(a) != nf)
    gateway_fail("### %s must hold as many values as m (%d).", what, static_cast<int>(nf));
  const double *v = mxGetPr(a);
  require_finite_values(v, nf, what);
  return v;
}

double read_overlap(const mxArray *a) {
  // An empty double array yields the marker LPSD_OVERLAP_RECOMMENDED, not a usable fraction;
  // mexFunction compares against it later to find the number it reports. The mxIsDouble test keeps
  // an empty array of another class, such as '', from counting as [].
  if (mxIsEmpty(a) && mxIsDouble(a)) return LPSD_OVERLAP_RECOMMENDED;
  require_double_class(a, "overlap");
  // The range is written as a negated "inside" test so that NaN, for which both comparisons are
  // false, is refused too. 0 is accepted and 1 is not.
  if (!is_real_double(a) || mxGetNumberOfElements(a) != 1 ||
      !(mxGetPr(a)[0] >= 0.0 && mxGetPr(a)[0] < 1.0))
    gateway_fail("### overlap must be a number in [0, 1), or [] for the window's recommended overlap.");
  return mxGetPr(a)[0];
}

int32_t read_detrend(const mxArray *a) {
  char text[8] = "";
  // Eight characters hold the longest word, "linear", with its terminator. Texts of 8 or more
  // characters are refused before the copy; one of 7 still fits and then fails the comparisons
  // below.
  if (!mxIsChar(a) || text_row_fault(a) != nullptr || mxGetNumberOfElements(a) >= sizeof text ||
      mxGetString(a, text, sizeof text) != 0)
    gateway_fail("### detrend must be 'none', 'mean' or 'linear'.");
  if (std::strcmp(text, "none") == 0) return LPSD_DETREND_NONE;
  if (std::strcmp(text, "mean") == 0) return LPSD_DETREND_MEAN;
  if (std::strcmp(text, "linear") == 0) return LPSD_DETREND_LINEAR;
  // gateway_fail does not return, so this path needs no return value.
  gateway_fail("### detrend must be 'none', 'mean' or 'linear'.");
}

// The pairs as 0-based (a, b) in pairs (2 * npairs ints from the host
// allocator); npairs is the number of rows of a P-by-2 matrix, 0 for [].
int32_t *read_pairs(const mxArray *a, int32_t nchan, int32_t *npairs) {
  *npairs = 0;
  require_double_class(a, "pairs");
  if (!is_real_double(a)) gateway_fail("### pairs must be a real double matrix.");
  // Any empty double array, [] or 0-by-2 alike, means no pairs: the caller gets null together with
  // the count 0 set above.
  if (mxIsEmpty(a)) return nullptr;
  // The row limit is the largest int32_t, so the narrowing of rows into npairs at the end cannot
  // overflow.
  if (mxGetNumberOfDimensions(a) != 2 || mxGetN(a) != 2 || mxGetM(a) > 2147483647u)
    gateway_fail("### pairs must be a P-by-2 matrix of channel numbers (columns of x).");
  const size_t rows = mxGetM(a);
  const double *v = mxGetPr(a);
  int32_t *pairs = static_cast<int32_t *>(mxCalloc(2 * rows, sizeof(int32_t)));
  if (pairs == nullptr) mexErrMsgTxt("### error allocating the pairs.");
  for (size_t p = 0; p < rows; ++p) {
    for (size_t side = 0; side < 2; ++side) {
      // The host stores matrices by column, so column side begins at side * rows. For pairs = [1
      // 2; 1 3] the values lie as 1, 1, 2, 3; row p = 1, side = 1 reads v[3] = 3 and stores
      // channel 2 in pairs[3].
      const double channel = v[side * rows + p];
      // NaN fails the first comparison, 1.5 the floor test, and anything above nchan the second,
      // so the cast below only sees whole numbers from 1 to nchan.
      if (!(channel >= 1.0 && channel <= nchan && channel == std::floor(channel)))
        gateway_fail("### pairs(%d, %d) must be a channel number from 1 to %d.",
                     static_cast<int>(p + 1), static_cast<int>(side + 1), static_cast<int>(nchan));
      pairs[2 * p + side] = static_cast<int32_t>(channel) - 1;
    }
  }
  *npairs = static_cast<int32_t>(rows);
  // The block belongs to the caller; mexFunction frees it with the other arrays at its end.
  return pairs;
}

double read_level(const mxArray *a) {
  require_double_class(a, "level");
  // Both ends are excluded, and NaN is refused by the same negated test.
  if (!is_real_double(a) || mxGetNumberOfElements(a) != 1 ||
      !(mxGetPr(a)[0] > 0.0 && mxGetPr(a)[0] < 1.0))
    gateway_fail("### level must be a number in (0, 1), e.g. 0.68 or 0.95.");
  return mxGetPr(a)[0];
}

// Ends the command when memory runs out, so callers use the result without testing it.
void *host_block(size_t n, size_t size) {
  // One element at least: some hosts answer an empty request with null.
  void *a = mxCalloc(n > 0 ? n : 1, size);
  if (a == nullptr) mexErrMsgTxt("### error allocating the spectra.");
  return a;
}

double *host_doubles(size_t n) { return static_cast<double *>(host_block(n, sizeof(double))); }

// Copies values laid out by column, the host's own order, into a new matrix; the caller keeps its
// buffer and must free it. With no rows or no columns the copy is skipped and an empty matrix of
// that shape is returned.
mxArray *real_matrix(const double *values, size_t rows, size_t cols) {
  mxArray *a = mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), mxREAL);
  if (rows * cols > 0) std::memcpy(mxGetPr(a), values, rows * cols * sizeof(double));
  return a;
}

// Interleaved (re, im) values into a complex host matrix.
mxArray *complex_matrix(const double *values, size_t rows, size_t cols) {
  mxArray *a =
      mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), mxCOMPLEX);
  // The host matrix keeps real and imaginary parts in two separate arrays, so the pairs are split:
  // 1, 2, 3, 4 becomes re = 1, 3 and im = 2, 4.
  double *re = mxGetPr(a), *im = mxGetPi(a);
  for (size_t k = 0; k < rows * cols; ++k) re[k] = values[2 * k], im[k] = values[2 * k + 1];
  return a;
}

// Counts become doubles, the host's usual number class; whole numbers up to 2^53 convert exactly.
mxArray *count_column(const int64_t *values, size_t n) {
  mxArray *a = mxCreateDoubleMatrix(static_cast<mwSize>(n), 1, mxREAL);
  for (size_t j = 0; j < n; ++j) mxGetPr(a)[j] = static_cast<double>(values[j]);
  return a;
}

const char *status_text(int32_t status) {
  switch (status) {
    case LPSD_WINDOW_REFUSED: return "### Error creating window. Call to set_window failed.";
    case LPSD_WINDOW_FAILED: return "### error creating window: makewin failed.";
    case LPSD_NO_MEMORY: return "### error allocating the engine's scratch.";
    case LPSD_INTERRUPTED: return "### interrupted by the user.";
    default: return "### the engine refused its arguments.";
  }
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  // nlhs of 0 is accepted as well, since the host still takes plhs[0] as the answer of a call
  // without an output variable.
  if (nrhs != 9 || nlhs > 1) gateway_fail("%s", kUsage);

  // Every argument checked before any is read.
  const mxArray *xa = prhs[0];
  require_double_class(xa, "x");
  if (!is_real_double(xa) || mxGetNumberOfDimensions(xa) != 2)
    gateway_fail("### x must be a real double matrix, one channel per column.");
  const size_t rows = mxGetM(xa), cols = mxGetN(xa);
  if (rows < 1 || cols < 1) gateway_fail("### x must hold at least one sample of one channel.");
  // Tested before cols is narrowed to int32_t below.
  if (cols > LPSD_MAX_CHANNELS)
    gateway_fail("### x has %llu columns: at most %d channels.",
                 static_cast<unsigned long long>(cols), LPSD_MAX_CHANNELS);
  const int64_t nx = static_cast<int64_t>(rows);
  const int32_t nchan = static_cast<int32_t>(cols);
  require_double_class(prhs[1], "fs");
  if (!is_finite_real_scalar(prhs[1]) || mxGetNumberOfElements(prhs[1]) != 1 ||
      !(mxGetPr(prhs[1])[0] > 0.0))
    gateway_fail("### fs must be a finite real number above 0.");
  const double fs = mxGetPr(prhs[1])[0];
  require_double_class(prhs[2], "m");
  if (!is_real_double(prhs[2])) gateway_fail("### m must be a real double array.");
  // m alone fixes the number of frequencies; L is then held to the same count.
  const size_t nf = mxGetNumberOfElements(prhs[2]);
  if (nf > 2147483647u) gateway_fail("### m has more than 2147483647 elements.");
  const double *m = exact_plan_values(prhs[2], nf, "m");
  const double *L = exact_plan_values(prhs[3], nf, "L");
  for (size_t j = 0; j < nf; ++j)
    if (!lpsd_layout::length_in_range(L[j], nx))
      gateway_fail("### L(%d) = %g gives a segment length outside 1 ... %lld (the rows of x).",
                   static_cast<int>(j + 1), L[j], static_cast<long long>(nx));
  check_window_record(prhs[4]);
  char name[kWindowNameSize];
  read_window_name(prhs[4], name);
  const double psll = read_window_psll(prhs[4]);
  const int32_t wintype = window_type(name);
  const double overlap = read_overlap(prhs[5]);
  const int32_t detrend = read_detrend(prhs[6]);
  int32_t npairs = 0;
  const int32_t *pairs = read_pairs(prhs[7], nchan, &npairs);
  const double level = read_level(prhs[8]);

  progress_printf("*** nx = %lld, channels = %d, nf = %d, pairs = %d\n", static_cast<long long>(nx),
                  static_cast<int>(nchan), static_cast<int>(nf), static_cast<int>(npairs));
  progress_printf("*** window: %s with psll=%f, detrend per segment: %s\n", name, psll,
                  detrend == LPSD_DETREND_NONE   ? "none"
                  : detrend == LPSD_DETREND_MEAN ? "mean"
                                                 : "linear");

  // The engine's arrays, from the host allocator.
  const size_t C = static_cast<size_t>(nchan), P = static_cast<size_t>(npairs);
  // Densities take one double per frequency and channel, cross densities two (re, im) per
  // frequency and pair: nf = 100, C = 3, P = 2 gives 300 and 400 doubles.
  double *psd = host_doubles(nf * C), *ps = host_doubles(nf * C);
  double *csd = host_doubles(2 * nf * P), *cps = host_doubles(2 * nf * P);
  double *enbw = host_doubles(nf), *dof = host_doubles(nf);
  int64_t *segments = static_cast<int64_t *>(host_block(nf, sizeof(int64_t)));
  int64_t *shift = static_cast<int64_t *>(host_block(nf, sizeof(int64_t)));
  lpsd_cross_options options;
  // Defaults go in first; called after the assignments below, this would overwrite them.
  lpsd_cross_defaults(&options);
  options.overlap = overlap;
  options.detrend = detrend;
  options.npairs = npairs;
  options.pairs = pairs;
  // Ctrl-C: the engine asks the host from the calling thread between pieces
  // of work, stops its workers and releases its scratch.
  options.cancel = [](void *) { return host_interrupt_pending() ? 1 : 0; };
  // Positional initialisation: the order must follow the members of lpsd_cross_result. The
  // structure only points at the arrays, so what the engine writes through it is what the code
  // below reads.
  lpsd_cross_result result = {psd, ps, csd, cps, enbw, dof, segments, shift};
  double used_overlap = overlap;
  // The engine receives the marker itself through options.overlap. The window is selected here
  // only to learn the number behind it, for the progress line and the overlap field.
  if (overlap == LPSD_OVERLAP_RECOMMENDED) {
    taperkit window;
    int32_t win_no = 0;
    if (lpsd_select_window(wintype, psll, &window, &win_no) != LPSD_OK)
      mexErrMsgTxt(status_text(LPSD_WINDOW_REFUSED));
    used_overlap = lpsd_recommended_overlap(&window);
  }
  progress_printf("*** starting lpsd_cross with overlap %g...\n", used_overlap);
  const int32_t status = lpsd_cross_run(mxGetPr(xa), nx, nchan, m, L, static_cast<int64_t>(nf),
                                        fs, wintype, psll, &options, &result);
  // mexErrMsgTxt does not return, and the host reclaims its mxCalloc blocks when a command ends in
  // an error, so nothing is freed on this path.
  if (status != LPSD_OK) mexErrMsgTxt(status_text(status));

  // Intervals of every density; coherence and transfer function of every pair.
  double *lower = host_doubles(nf * C), *upper = host_doubles(nf * C);
  double *coherence = host_doubles(nf * P), *H = host_doubles(2 * nf * P);
  double *Hmag = host_doubles(nf * P), *Hphase = host_doubles(nf * P);
  double *Hmag_sigma = host_doubles(nf * P), *Hphase_sigma = host_doubles(nf * P);
  double *Hradius = host_doubles(nf * P);
  double *Hmag_lower = host_doubles(nf * P), *Hmag_upper = host_doubles(nf * P);
  double *Hphase_lower = host_doubles(nf * P), *Hphase_upper = host_doubles(nf * P);
  lpsd_cross_estimates estimates = {lower,   upper,      coherence,  H,
                                    Hmag,    Hphase,     Hmag_sigma, Hphase_sigma,
                                    Hradius, Hmag_lower, Hmag_upper, Hphase_lower,
                                    Hphase_upper};
  // Works from the engine's finished arrays, so it must follow a successful run and come before
  // they are freed.
  lpsd_cross_estimate(&result, static_cast<int64_t>(nf), nchan, pairs, npairs, level, &estimates);
  double *pair_numbers = host_doubles(2 * P);
  for (size_t p = 0; p < P; ++p) {
    // Back to the user's numbering from 1 and to column order: 0, 1, 0, 2 with P = 2 becomes 1, 1,
    // 2, 3, the matrix [1 2; 1 3] again.
    pair_numbers[p] = pairs[2 * p] + 1;
    pair_numbers[P + p] = pairs[2 * p + 1] + 1;
  }

  mxArray *out = mxCreateStructMatrix(1, 1, kFieldCount, const_cast<const char **>(kFieldNames));
  int field = 0;
  mxSetFieldByNumber(out, 0, field++, real_matrix(psd, nf, C));
  mxSetFieldByNumber(out, 0, field++, real_matrix(ps, nf, C));
  mxSetFieldByNumber(out, 0, field++, real_matrix(lower, nf, C));
  mxSetFieldByNumber(out, 0, field++, real_matrix(upper, nf, C));
  mxSetFieldByNumber(out, 0, field++, complex_matrix(csd, nf, P));
  mxSetFieldByNumber(out, 0, field++, real_matrix(coherence, nf, P));
  mxSetFieldByNumber(out, 0, field++, complex_matrix(H, nf, P));
  mxSetFieldByNumber(out, 0, field++, real_matrix(Hmag, nf, P));
  mxSetFieldByNumber(out, 0, field++, real_matrix(Hphase, nf, P));
  mxSetFieldByNumber(out, 0, field++, real_matrix(Hmag_sigma, nf, P));
  mxSetFieldByNumber(out, 0, field++, real_matrix(Hphase_sigma, nf, P));
  // The list must keep the order of the names from "Hradius" to "Hphase_upper", as field advances
  // once per entry.
  for (double *region : {Hradius, Hmag_lower, Hmag_upper, Hphase_lower, Hphase_upper})
    mxSetFieldByNumber(out, 0, field++, real_matrix(region, nf, P));
  mxSetFieldByNumber(out, 0, field++, real_matrix(pair_numbers, P, 2));
  mxSetFieldByNumber(out, 0, field++, real_matrix(enbw, nf, 1));
  mxSetFieldByNumber(out, 0, field++, real_matrix(dof, nf, 1));
  mxSetFieldByNumber(out, 0, field++, count_column(segments, nf));
  mxSetFieldByNumber(out, 0, field++, count_column(shift, nf));
  // Reports the fraction in use, never the marker for [].
  mxSetFieldByNumber(out, 0, field++, mxCreateDoubleScalar(used_overlap));
  mxSetFieldByNumber(out, 0, field++, mxCreateDoubleScalar(level));
  mxSetFieldByNumber(out, 0, field++, mxCreateDoubleScalar(lpsd_coverage_factor(level)));
  plhs[0] = out;
  // The structure holds copies of the numbers, so every working block can go now.
  void *blocks[] = {psd, ps, csd, cps, enbw, dof, segments, shift, lower, upper, coherence, H,
                    Hmag, Hphase, Hmag_sigma, Hphase_sigma, Hradius, Hmag_lower, Hmag_upper,
                    Hphase_lower, Hphase_upper, pair_numbers,
                    const_cast<int32_t *>(pairs)};
  for (void *block : blocks) mxFree(block);
}
