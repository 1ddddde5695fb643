// spectrum.cpp: dunvel::spectrum, the LPSD spectrum of a series in one call,
// and dunvel::cross_spectra, the estimates of a pair of series,
// step for step as dunvel_lpsd does it in Octave: the options checked in the
// same order with the same messages, the frequency plan, the detrended
// series, and the engine once over all frequencies. The engine's detrending
// sums in the order Octave's sum takes, so that both give the same bits.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"
#include "lpsd.h"
#include "lpsd_cross.h"
#include "lpsd_plan.h"
#include "lpsd_source.h"
#include "lpsd_stats.h"
#include "messages.h"
#include "taperkit.h"

namespace dunvel {
namespace {

// Computes spectra along three paths: one series in memory, a pair of series, and a series read in
// blocks. Each path checks the options, has make_plan lay out the frequencies, removes a trend if
// asked, runs the engine into arrays owned by the result, and ends in finish, which empties the
// plan. An exception from a caller's callback is held in Cancel or Reader while the engine winds
// down, then thrown again before the status code is looked at. The public functions at the end
// forward to these paths and turn std::bad_alloc into dunvel::error.
const double kLargestCount = 2147483647.0;

[[noreturn]] void fail(const std::string &text) { throw error("dunvel_lpsd: " + text); }

// The isfinite test is needed because an infinity equals its own truncation. 3.0 passes; 3.5, NaN
// and infinities do not.
bool whole(double v) { return std::isfinite(v) && v == std::trunc(v); }

std::string lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF, so a char above 127 has to pass
  // through unsigned char first.
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "Kaiser", "Flattop" or the catalogue name of a name in any case or of
// another library's name for the same window ("hann"); empty when none is.
std::string known_window(const std::string &name) {
  const std::string wanted = lower(name);
  if (wanted == "kaiser") return "Kaiser";
  if (wanted == "flattop") return "Flattop";
  // Catalogue names in any case and under SciPy's and MATLAB's names.
  const int32_t number = name.find('\0') == std::string::npos ? lookupWinNum(name.c_str()) : -1;
  // The number is also -1 for a name with an embedded NUL: the lookup takes a C string and would
  // see only the part before it, so "hann" followed by NUL and more text would pass as "hann".
  return number < 0 ? std::string() : std::string(winName(number));
}

// A band edge: 0 for the default, else above 0 and at most fs/2.
void check_band_edge(const char *name, double value, double fs) {
  // NaN is not equal to 0, so it goes on to the isfinite test and is refused. With fs = 1000, 500
  // is accepted and 500.1 is not.
  if (value == 0) return;
  if (!(std::isfinite(value) && value > 0 && value <= fs / 2))
    fail(detail::format("'%s' must lie above 0 and at most at fs/2 = %g ([] for the default)",
                        name, fs / 2));
}

// The plan options, checked as dunvel_lpsd checks them, in its order.
lpsd_plan_options plan_options(int64_t nx, double fs, const spectrum_options &o) {
  // fs comes first because the band edge checks further down compare against fs/2.
  if (!(std::isfinite(fs) && fs > 0)) fail("fs must be a finite real number above 0");
  if (fs < lpsd_plan_min_fs || fs > lpsd_plan_max_fs)
    fail(detail::format("fs = %g is outside the range %g to %g that the plan can handle", fs,
                        lpsd_plan_min_fs, lpsd_plan_max_fs));
  // The option is a floating-point number, so wholeness and range are tested here, before the cast
  // to int32_t below.
  if (!(whole(o.jdes) && o.jdes >= 2)) fail("'Jdes' must be a whole number of at least 2");
  if (o.jdes > lpsd_plan_max_jdes)
    fail(detail::format("'Jdes' = %.0f is above the largest number of frequencies, %d", o.jdes,
                        static_cast<int>(lpsd_plan_max_jdes)));
  if (!(std::isfinite(o.kdes) && o.kdes >= 1))
    fail("'Kdes' must be a finite real number of at least 1");
  if (!(whole(o.kmin) && o.kmin >= 1)) fail("'Kmin' must be a whole number of at least 1");
  // The bound is the largest int32_t, which keeps the later cast of Kmin in range.
  if (o.kmin > kLargestCount) fail("'Kmin' must not exceed 2147483647");
  // nx / Kmin, rounded down, is the longest segment that still fits Kmin times. 1000 samples with
  // Kmin = 100 give 10; with Kmin = 1001 they give 0 and are refused. make_plan divides by the
  // same quotient and relies on it being at least 1.
  if (std::floor(static_cast<double>(nx) / o.kmin) < 1)
    fail(detail::format("%lld samples are too few for Kmin = %.0f segments",
                        static_cast<long long>(nx), o.kmin));
  check_band_edge("fmin", o.fmin, fs);
  check_band_edge("fmax", o.fmax, fs);
  // From here on the canonical spelling counts; the caller's own spelling is kept only for the
  // error message.
  const std::string name = known_window(o.window);
  if (name.empty())
    fail(detail::format("unknown window '%s'; use Kaiser, Flattop or a name of dunvel_taperkit()",
                        o.window.c_str()));
  // Only Kaiser and Flattop have their level checked, each with its own range; for another window
  // make_plan hands the engine 0 instead.
  const bool level = whole(o.psll);
  if (name == "Kaiser" && !(level && o.psll >= 25 && o.psll <= 250))
    fail("'PSLL' of a Kaiser window must be a whole number of dB from 25 to 250");
  if (name == "Flattop" && !(level && o.psll >= 0 && o.psll <= 248))
    fail("'PSLL' of a flat-top window must be a whole number of dB from 0 to 248");

  // Both casts below fit because jdes and kmin were bounded above. The band edges keep 0 as the
  // mark for the default.
  lpsd_plan_options p;
  p.window = name;
  p.psll = o.psll;
  p.jdes = static_cast<int32_t>(o.jdes);
  p.kdes = o.kdes;
  p.kmin = static_cast<int32_t>(o.kmin);
  p.fmin = o.fmin;
  p.fmax = o.fmax;
  return p;
}

// The engine's cancellation callback over the caller's std::function. An
// exception of the callback stops the call and is thrown again afterwards.
struct Cancel {
  // Borrowed from the caller's options, which must outlive the engine call.
  const cancel_callback *ask;
  // Stays null unless the callback threw; the code after each engine call tests it.
  std::exception_ptr thrown;
};

// Given to the engine only when the caller set a callback, so the std::function called here is not
// empty. Returning 1 asks the engine to stop. The catch keeps exceptions from unwinding through
// the engine's own frames.
int ask_to_stop(void *user) {
  Cancel *c = static_cast<Cancel *>(user);
  try {
    return (*c->ask)() ? 1 : 0;
  } catch (...) {
    c->thrown = std::current_exception();
    return 1;
  }
}

// The engine's result codes as the command's messages; detail is the
// engine's own line, for what no command says.
void check_status(int32_t status, const char *detail = "") {
  // Codes without a case of their own, such as LPSD_SOURCE_FAILED and LPSD_BAD_ARGUMENT, reach the
  // default, which shows the engine's line if there is one and the segment length text if it is
  // empty.
  switch (status) {
    case LPSD_OK:
      return;
    case LPSD_INTERRUPTED:
      throw interrupted("dunvel_lpsd: interrupted");
    case LPSD_WINDOW_REFUSED:
      throw error("### Error creating window. Call to set_window failed.");
    case LPSD_WINDOW_FAILED:
      throw error("### error creating window: makewin failed.");
    case LPSD_NO_MEMORY:
      throw error("### error allocating the core's work lists.");
    default:
      throw error(*detail != '\0' ? detail
                                  : "### the plan holds a segment length the engine cannot take.");
  }
}

// The series in memory as the engine's block source.
int32_t read_memory(void *user, int64_t first, int64_t count, double *out, char *, size_t) {
  // No bounds are checked: first and count must stay within the series. A copy in memory cannot
  // fail, so the message buffer goes unused and the result is 0.
  const double *x = static_cast<const double *>(user);
  std::copy(x + first, x + first + count, out);
  return 0;
}

// x with its mean, or its mean and line, removed into out (nx doubles), by
// the engine's detrending, which every surface shares.
void detrend(const double *x, int64_t nx, int32_t mode, lpsd_cancel_fn ask, Cancel *cancel,
             double *out) {
  // The cast only fits the series into the source's untyped user pointer; read_memory turns it
  // back into a pointer to const, so the caller's samples are not written.
  const lpsd_source stored{nx, read_memory, const_cast<double *>(x)};
  lpsd_detrend d;
  char message[256];
  int32_t status = lpsd_detrend_prepare(&d, &stored, mode, 0, ask, cancel, message, sizeof message);
  if (status == LPSD_OK) {
    // The detrended source can be read only after a successful prepare. One read of all nx samples
    // then fills out.
    const lpsd_source detrended = lpsd_detrend_source(&d);
    status = detrended.read(detrended.user, 0, nx, out, message, sizeof message) == 0
                 ? LPSD_OK
                 : LPSD_SOURCE_FAILED;
  }
  // This comes before the status check, since the stop that the exception caused would otherwise
  // be reported in place of the caller's own exception.
  if (cancel->thrown) std::rethrow_exception(cancel->thrown);
  check_status(status, message);
}

// The options but the series checked as dunvel_lpsd checks them, in its
// order; the mode in lower case.
std::string checked_mode(const spectrum_options &o) {
  const std::string mode = lower(o.detrend);
  if (mode != "none" && mode != "mean" && mode != "linear" && mode != "segment-mean" &&
      mode != "segment-linear")
    fail("'Detrend' must be 'none', 'mean', 'linear', 'segment-mean' or 'segment-linear'");
  // Negative values pass on purpose of the test's form: averaging_options turns them into the
  // window's recommended overlap.
  if (!(o.overlap < 1)) // NaN too
    fail("'Overlap' must be a number from 0 to below 1, or [] for the window's recommended overlap");
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(o.confidence > 0 && o.confidence < 1))
    fail("'Confidence' must be a number above 0 and below 1, e.g. 0.68 or 0.95");
  if (o.threads < 0) fail("'threads' must be 0 (as the work is worth) or a number of threads");
  return mode;
}

// The plan for nx samples, its warnings in result, and the window as the
// engine receives it from the plan: a Kaiser request for the level, or the
// catalogue window the plan chose.
struct Planned {
  lpsd_plan_t plan;
  int32_t type = 0;
  // Stays 0 for catalogue windows; only a Kaiser request carries a level.
  double psll = 0.0;
};

Planned make_plan(int64_t nx, double fs, const spectrum_options &o, spectrum_result *result) {
  const lpsd_plan_options options = plan_options(nx, fs, o);
  Planned p;
  std::string why;
  // With both band edges at their defaults the caller chose no band, so a failed plan is put down
  // to too few samples. If either edge was given, the plan's own reason is passed on.
  if (lpsd_plan(nx, fs, options, &p.plan, &why) != 0) {
    if (o.fmin == 0 && o.fmax == 0)
      fail(detail::format("%lld samples are too few for this window and Kmin = %.0f: no frequency is left",
                          static_cast<long long>(nx), o.kmin));
    fail(why);
  }
  // The longest segment that leaves Kmin segments sets the finest resolution. For example, 1000000
  // samples and Kmin = 100 give 10000; with fs = 1000 and a half-width of 3, the limit is 3 * 1000
  // / 10000 = 0.3, so an fmin of 0.1 gets the warning while the default of 0 does not.
  const double longest = std::floor(static_cast<double>(nx) / o.kmin);
  if (o.fmin != 0 && o.fmin < p.plan.halfwidth * fs / longest)
    result->warnings.push_back(detail::format(
        "dunvel_lpsd: below f = %g the window's main lobe reaches zero frequency (fewer than Kmin segments would be needed)",
        p.plan.halfwidth * fs / longest));
  const bool kaiser = p.plan.window == "Kaiser";
  p.type = kaiser ? TAPERKIT_KAISER_REQUEST : getWinNum(p.plan.window.c_str());
  p.psll = kaiser ? o.psll : 0.0;
  return p;
}

// The intervals of the densities, and the plan's columns and figures.
void finish(Planned *p, const std::string &mode, double confidence, spectrum_result *result) {
  // The count is taken before f is moved out below. Pxx and dof must already hold nf values each,
  // as the interval is computed from them.
  const size_t nf = p->plan.f.size();
  result->lower.assign(nf, 0.0);
  result->upper.assign(nf, 0.0);
  lpsd_density_interval(result->Pxx.data(), result->dof.data(), static_cast<int64_t>(nf),
                        confidence, result->lower.data(), result->upper.data());
  result->confidence = confidence;
  // These moves leave the plan's vectors empty, so finish has to be the last step that uses the
  // plan.
  result->f = std::move(p->plan.f);
  result->r = std::move(p->plan.r);
  result->m = std::move(p->plan.m);
  result->L = std::move(p->plan.L);
  result->fmin = p->plan.fmin;
  result->fmax = p->plan.fmax;
  result->halfwidth = p->plan.halfwidth;
  result->window = p->plan.window;
  result->detrend = mode;
}

// The engine's averaging for the options: overlap, per-segment detrending,
// threads and the caller's cancellation.
lpsd_cross_options averaging_options(const spectrum_options &o, const std::string &mode,
                                     lpsd_cancel_fn ask, Cancel *cancel) {
  // The defaults go in first, so fields not set here, such as the pairs that compute_cross adds,
  // have defined values.
  lpsd_cross_options averaging;
  lpsd_cross_defaults(&averaging);
  averaging.overlap = o.overlap < 0 ? LPSD_OVERLAP_RECOMMENDED : o.overlap;
  // "mean" and "linear" map to no detrending here because prepared_series has already removed the
  // trend from the whole series.
  averaging.detrend = mode == "segment-mean"     ? LPSD_DETREND_MEAN
                      : mode == "segment-linear" ? LPSD_DETREND_LINEAR
                                                 : LPSD_DETREND_NONE;
  averaging.nthreads = o.threads;
  averaging.cancel = ask;
  averaging.cancel_user = cancel;
  return averaging;
}

// Runs the engine on nchan channels (nx samples each, one after the other)
// and gives its result code as the command's messages.
void run_engine(const double *channels, int64_t nx, int32_t nchan, double fs,
                const Planned &planned, const lpsd_cross_options &averaging, Cancel *cancel,
                lpsd_cross_result *out) {
  // The arrays behind out must be sized beforehand for the plan's frequencies, with a stretch of
  // that length per channel for the densities and spectra.
  const lpsd_plan_t &plan = planned.plan;
  const int32_t status =
      lpsd_cross_run(channels, nx, nchan, plan.m.data(), plan.L.data(),
                     static_cast<int64_t>(plan.f.size()), fs, planned.type, planned.psll,
                     &averaging, out);
  if (cancel->thrown) std::rethrow_exception(cancel->thrown);
  // The refusal text is fetched only for a bad argument; other codes pass an empty detail and get
  // the fixed messages.
  check_status(status, status == LPSD_BAD_ARGUMENT ? lpsd_cross_refusal() : "");
}

// The overlap the engine used: the requested one, or the window's own.
double used_overlap(const Planned &planned, const lpsd_cross_options &averaging) {
  if (averaging.overlap != LPSD_OVERLAP_RECOMMENDED) return averaging.overlap;
  // The recommended overlap belongs to the window, so the window is selected again from the same
  // type and level the engine was given.
  taperkit w;
  int32_t win_no = 0;
  check_status(lpsd_select_window(planned.type, planned.psll, &w, &win_no));
  return lpsd_recommended_overlap(&w);
}

void check_finite(const double *x, int64_t nx, const char *name) {
  for (int64_t i = 0; i < nx; ++i)
    if (!std::isfinite(x[i])) fail(detail::format("%s must hold finite numbers only", name));
}

// A series, for the whole-series detrend modes detrended into storage; the
// samples to analyse.
const double *prepared_series(const double *x, int64_t nx, const std::string &mode,
                              lpsd_cancel_fn ask, Cancel *cancel, double *storage) {
  // For the other modes the caller's own pointer comes back and storage is left untouched.
  // compute_cross compares the returned pointer with its storage to see which happened.
  if (mode != "mean" && mode != "linear") return x;
  detrend(x, nx, mode == "linear" ? LPSD_DETREND_LINEAR : LPSD_DETREND_MEAN, ask, cancel,
          storage);
  return storage;
}

spectrum_result compute(const double *x, int64_t nx, double fs, const spectrum_options &o) {
  // Must precede check_finite, which reads through x. An empty vector ends here as well, because
  // its size gives nx = 0.
  if (x == nullptr || nx < 1) fail("x must be a real vector, or a matrix with one channel per column");
  check_finite(x, nx, "x");
  const std::string mode = checked_mode(o);
  spectrum_result result;
  Planned planned = make_plan(nx, fs, o, &result);

  Cancel cancel{&o.cancel, nullptr};
  // An empty std::function becomes a null callback, since calling it would throw
  // std::bad_function_call.
  const lpsd_cancel_fn ask = o.cancel ? ask_to_stop : nullptr;
  // Memory for a second copy of the series is taken only when the whole series is detrended;
  // otherwise prepared_series does not touch it.
  std::vector<double> detrended(mode == "mean" || mode == "linear" ? static_cast<size_t>(nx) : 0);
  const double *series = prepared_series(x, nx, mode, ask, &cancel, detrended.data());

  const size_t nf = planned.plan.f.size();
  const lpsd_cross_options averaging = averaging_options(o, mode, ask, &cancel);
  result.Pxx.assign(nf, 0.0);
  result.P.assign(nf, 0.0);
  result.enbw.assign(nf, 0.0);
  result.dof.assign(nf, 0.0);
  std::vector<int64_t> segments(nf), shift(nf);
  // The engine writes straight into the result's vectors, so they are sized first and must not be
  // resized before it returns. The cross density is null because a single channel has no pair.
  lpsd_cross_result out = {result.Pxx.data(), result.P.data(), nullptr, nullptr,
                           result.enbw.data(), result.dof.data(), segments.data(), shift.data()};
  run_engine(series, nx, 1, fs, planned, averaging, &cancel, &out);
  result.overlap = used_overlap(planned, averaging);
  result.K.assign(segments.begin(), segments.end());
  result.shift.assign(shift.begin(), shift.end());
  finish(&planned, mode, o.confidence, &result);
  return result;
}

cross_result compute_cross(const double *x, const double *y, int64_t nx, double fs,
                           const spectrum_options &o) {
  if (x == nullptr || nx < 1) fail("x must be a real vector of at least one sample");
  if (y == nullptr) fail("y must be a real vector of at least one sample");
  check_finite(x, nx, "x");
  check_finite(y, nx, "y");
  const std::string mode = checked_mode(o);
  cross_result c;
  // An alias: x's figures and those shared by both series, such as enbw, dof and the plan's
  // columns, are stored in c.x.
  spectrum_result &result = c.x;
  Planned planned = make_plan(nx, fs, o, &result);

  // The engine takes the channels one after the other in one array.
  Cancel cancel{&o.cancel, nullptr};
  const lpsd_cancel_fn ask = o.cancel ? ask_to_stop : nullptr;
  const size_t n = static_cast<size_t>(nx);
  // x takes the first n places and y the next n. With n = 3, x is at 0 to 2 and y at 3 to 5.
  std::vector<double> channels(2 * n);
  const double *first = prepared_series(x, nx, mode, ask, &cancel, channels.data());
  const double *second = prepared_series(y, nx, mode, ask, &cancel, channels.data() + n);
  // Without whole-series detrending the returned pointers are the caller's, so the samples still
  // have to be copied into place; detrended ones are there already.
  if (first != channels.data()) std::copy(x, x + n, channels.begin());
  if (second != channels.data() + n) std::copy(y, y + n, channels.begin() + n);

  const size_t nf = planned.plan.f.size();
  const lpsd_cross_options averaging = averaging_options(o, mode, ask, &cancel);
  // Channel 0 is x and channel 1 is y. The options keep a pointer to this array, so it must live
  // until the engine is done; the estimates below use it again.
  const int32_t pair[2] = {0, 1};
  lpsd_cross_options with_pair = averaging;
  with_pair.npairs = 1;
  with_pair.pairs = pair;
  // Each holds nf values for x followed by nf values for y.
  std::vector<double> psd(2 * nf), ps(2 * nf);
  c.Pxy.assign(nf, 0.0);
  result.enbw.assign(nf, 0.0);
  result.dof.assign(nf, 0.0);
  std::vector<int64_t> segments(nf), shift(nf);
  lpsd_cross_result out = {psd.data(), ps.data(), reinterpret_cast<double *>(c.Pxy.data()),
                           nullptr, result.enbw.data(), result.dof.data(), segments.data(),
                           shift.data()};
  run_engine(channels.data(), nx, 2, fs, planned, with_pair, &cancel, &out);

  // Intervals are computed for both channels, but only y's half is kept; finish works out x's from
  // result.Pxx.
  std::vector<double> lower(2 * nf), upper(2 * nf);
  c.coherence.assign(nf, 0.0);
  c.H.assign(nf, 0.0);
  c.magnitude.assign(nf, 0.0);
  c.phase.assign(nf, 0.0);
  c.magnitude_sigma.assign(nf, 0.0);
  c.phase_sigma.assign(nf, 0.0);
  lpsd_cross_estimates e = {lower.data(), upper.data(), c.coherence.data(),
                            reinterpret_cast<double *>(c.H.data()), c.magnitude.data(),
                            c.phase.data(), c.magnitude_sigma.data(), c.phase_sigma.data()};
  // Works on what the engine left in out, so it must follow run_engine and come before those
  // arrays go out of scope.
  lpsd_cross_estimate(&out, static_cast<int64_t>(nf), 2, pair, 1, o.confidence, &e);
  c.coverage = lpsd_coverage_factor(o.confidence);

  // Splits the joint arrays at nf: with nf = 2, psd holds x0, x1, y0, y1. result.Pxx has to be
  // filled before finish, which reads it.
  result.Pxx.assign(psd.begin(), psd.begin() + nf);
  result.P.assign(ps.begin(), ps.begin() + nf);
  c.Pyy.assign(psd.begin() + nf, psd.end());
  c.Pyy_lower.assign(lower.begin() + nf, lower.end());
  c.Pyy_upper.assign(upper.begin() + nf, upper.end());
  result.overlap = used_overlap(planned, averaging);
  result.K.assign(segments.begin(), segments.end());
  result.shift.assign(shift.begin(), shift.end());
  finish(&planned, mode, o.confidence, &result);
  return c;
}

// ---- Series read in blocks ------------------------------------------------------

// The caller's reader as the engine's source; what it throws stops the
// call and is thrown again afterwards.
struct Reader {
  // Borrowed, so the caller's source must outlive the engine run.
  const series_source *source;
  std::exception_ptr thrown;
};

int32_t read_through(void *user, int64_t first, int64_t count, double *out, char *message,
                     size_t size) {
  Reader *r = static_cast<Reader *>(user);
  try {
    r->source->read(first, count, out);
    return 0;
  } catch (...) {
    // The exception is what the caller finally sees, as compute throws it again first. The text
    // serves the engine's message buffer: first = 100 and count = 50 read "100 ... 149".
    r->thrown = std::current_exception();
    std::snprintf(message, size, "dunvel_lpsd: reading samples %lld ... %lld failed",
                  static_cast<long long>(first), static_cast<long long>(first + count - 1));
    return 1;
  }
}

spectrum_result compute(const series_source &source, double fs, const spectrum_options &o,
                        const block_options &blocks) {
  // The second test catches a source whose read function was never set.
  if (source.length < 1 || !source.read)
    fail("x must be a source of at least one sample with a reader");
  const std::string mode = checked_mode(o);
  // A negative overlap is let through, but here it means 0 rather than the recommended overlap.
  if (o.overlap > 0)
    fail("a series read in blocks is analysed in consecutive segments: 'Overlap' must be 0 "
         "(or negative)");
  if (mode == "segment-mean" || mode == "segment-linear")
    fail("'Detrend' of a series read in blocks must be 'none', 'mean' or 'linear'");
  if (blocks.block_size < 0 || blocks.kernel_room < 0)
    fail("'block_size' and 'kernel_room' must be 0 (the default) or above");
  spectrum_result result;
  Planned planned = make_plan(source.length, fs, o, &result);
  const lpsd_plan_t &plan = planned.plan;
  const size_t nf = plan.f.size();

  Cancel cancel{&o.cancel, nullptr};
  const lpsd_cancel_fn ask = o.cancel ? ask_to_stop : nullptr;
  Reader reader{&source, nullptr};
  const lpsd_source stored{source.length, read_through, &reader};
  lpsd_detrend trend;
  char message[4096] = "";
  const int32_t mode_code = mode == "mean"     ? LPSD_DETREND_MEAN
                            : mode == "linear" ? LPSD_DETREND_LINEAR
                                               : LPSD_DETREND_NONE;
  result.Pxx.assign(nf, 0.0);
  result.P.assign(nf, 0.0);
  result.enbw.assign(nf, 0.0);
  // Prepare is called for mode "none" as well, so all modes take the same route. The engine reads
  // through trend, stored and reader in turn, which is why they are locals of the whole function.
  int32_t status = lpsd_detrend_prepare(&trend, &stored, mode_code, blocks.block_size, ask,
                                        &cancel, message, sizeof message);
  if (status == LPSD_OK) {
    const lpsd_source series = lpsd_detrend_source(&trend);
    const lpsd_source_options options{blocks.block_size, blocks.kernel_room, o.threads, ask,
                                      &cancel};
    // This call takes P before Pxx, the reverse of the order in lpsd_cross_result.
    status = lpsd_source_run(result.enbw.data(), result.P.data(), result.Pxx.data(), &series,
                             plan.m.data(), plan.L.data(), static_cast<int64_t>(nf), fs,
                             planned.type, planned.psll, &options, message, sizeof message);
  }
  // Exceptions of the caller's code go first, the reader's before the cancel callback's, since a
  // status code says less than they do.
  if (reader.thrown) std::rethrow_exception(reader.thrown);
  if (cancel.thrown) std::rethrow_exception(cancel.thrown);
  // For these two codes the engine's message is thrown just as it stands.
  if (status == LPSD_SOURCE_FAILED || status == LPSD_BAD_ARGUMENT) throw error(message);
  check_status(status, message);

  // Consecutive segments: K of them, independent, 2 K degrees of freedom.
  result.overlap = 0.0;
  // K and L are copied, not moved, because the loop below still reads K and finish still moves L.
  // The shift equals the length as segments adjoin: with L = 1000 they start at 0, 1000, 2000. K =
  // 10 gives 20 degrees of freedom.
  result.K = plan.K;
  result.shift = plan.L;
  result.dof.resize(nf);
  for (size_t j = 0; j < nf; ++j) result.dof[j] = 2.0 * plan.K[j];
  finish(&planned, mode, o.confidence, &result);
  return result;
}

// An open file of samples, closed with the last source that reads it.
struct OpenFile {
  lpsd_file *file = nullptr;
  // Runs when the last shared_ptr lets go, and also when file_source throws after a failed open.
  ~OpenFile() { lpsd_file_close(file); }
};

}  // namespace

// Only std::bad_alloc is translated; other exceptions pass unchanged. One thrown by the caller's
// cancel callback is translated too, as it is thrown again inside this try block.
spectrum_result spectrum(const double *x, int64_t nx, double fs, const spectrum_options &options) {
  try {
    return compute(x, nx, fs, options);
  } catch (const std::bad_alloc &) {
    throw error("dunvel_lpsd: out of memory");
  }
}

spectrum_result spectrum(const std::vector<double> &x, double fs, const spectrum_options &options) {
  return spectrum(x.data(), static_cast<int64_t>(x.size()), fs, options);
}

cross_result cross_spectra(const double *x, const double *y, int64_t nx, double fs,
                           const spectrum_options &options) {
  try {
    return compute_cross(x, y, nx, fs, options);
  } catch (const std::bad_alloc &) {
    throw error("dunvel_lpsd: out of memory");
  }
}

cross_result cross_spectra(const std::vector<double> &x, const std::vector<double> &y, double fs,
                           const spectrum_options &options) {
  // The pointer overload takes a single length for both series, so a mismatch has to be caught
  // here, before y could be read past its end.
  if (x.size() != y.size())
    throw error(detail::format(
        "dunvel_lpsd: x and y must have the same number of samples (x has %lld, y has %lld)",
        static_cast<long long>(x.size()), static_cast<long long>(y.size())));
  return cross_spectra(x.data(), y.data(), static_cast<int64_t>(x.size()), fs, options);
}

spectrum_result spectrum(const series_source &source, double fs, const spectrum_options &options,
                         const block_options &blocks) {
  try {
    return compute(source, fs, options, blocks);
  } catch (const std::bad_alloc &) {
    throw error("dunvel_lpsd: out of memory");
  }
}

series_source file_source(const std::string &path, const std::string &format, int64_t header) {
  const int32_t code = lpsd_format_from_name(format.c_str());
  if (code == 0)
    throw error("dunvel_lpsd: unknown format '" + format +
                "': use 'float64', 'float32', 'int16', 'int32' or 'npy'");
  // The reading function below captures this pointer, so copies of the returned source share one
  // open file, which stays open as long as one of them exists.
  auto open = std::make_shared<OpenFile>();
  char message[4096] = "";
  if (lpsd_file_open(path.c_str(), code, header, -1, &open->file, message, sizeof message) != 0)
    throw error(message);
  const lpsd_source reader = lpsd_file_source(open->file);
  series_source source;
  source.length = reader.length;
  // A failed read is thrown as an error; when the engine is the caller, read_through catches it
  // and compute throws it again.
  source.read = [open, reader](int64_t first, int64_t count, double *out) {
    char text[4096] = "";
    if (reader.read(reader.user, first, count, out, text, sizeof text) != 0) throw error(text);
  };
  return source;
}

}  // namespace dunvel
