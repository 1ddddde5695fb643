// spectrum.cpp: dunvel::spectrum, the LPSD spectrum of a series in one call,
// step for step as dunvel_lpsd does it in Octave: the options checked in the
// same order with the same messages, the frequency plan, the detrended
// series, and the engine once over all frequencies. The engine's detrending
// sums in the order Octave's sum takes, so that both give the same bits.
#include <algorithm>
#include <cctype>
#include <cmath>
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

const double kLargestCount = 2147483647.0;

[[noreturn]] void fail(const std::string &text) { throw error("dunvel_lpsd: " + text); }

bool whole(double v) { return std::isfinite(v) && v == std::trunc(v); }

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "Kaiser", "Flattop" or the catalogue name that matches without regard to
// case; empty when none does.
std::string known_window(const std::string &name) {
  const std::string wanted = lower(name);
  if (wanted == "kaiser") return "Kaiser";
  if (wanted == "flattop") return "Flattop";
  for (int32_t i = 0; i < getNwins(); ++i)
    if (wanted == lower(winName(i))) return winName(i);
  return std::string();
}

// A band edge: 0 for the default, else above 0 and at most fs/2.
void check_band_edge(const char *name, double value, double fs) {
  if (value == 0) return;
  if (!(std::isfinite(value) && value > 0 && value <= fs / 2))
    fail(detail::format("'%s' must lie above 0 and at most at fs/2 = %g ([] for the default)",
                        name, fs / 2));
}

// The plan options, checked as dunvel_lpsd checks them, in its order.
lpsd_plan_options plan_options(int64_t nx, double fs, const spectrum_options &o) {
  if (!(std::isfinite(fs) && fs > 0)) fail("fs must be a finite real number above 0");
  if (fs < lpsd_plan_min_fs || fs > lpsd_plan_max_fs)
    fail(detail::format("fs = %g is outside the range %g to %g that the plan can handle", fs,
                        lpsd_plan_min_fs, lpsd_plan_max_fs));
  if (!(whole(o.jdes) && o.jdes >= 2)) fail("'Jdes' must be a whole number of at least 2");
  if (o.jdes > lpsd_plan_max_jdes)
    fail(detail::format("'Jdes' = %.0f is above the largest number of frequencies, %d", o.jdes,
                        static_cast<int>(lpsd_plan_max_jdes)));
  if (!(std::isfinite(o.kdes) && o.kdes >= 1))
    fail("'Kdes' must be a finite real number of at least 1");
  if (!(whole(o.kmin) && o.kmin >= 1)) fail("'Kmin' must be a whole number of at least 1");
  if (o.kmin > kLargestCount) fail("'Kmin' must not exceed 2147483647");
  if (std::floor(static_cast<double>(nx) / o.kmin) < 1)
    fail(detail::format("%lld samples are too few for Kmin = %.0f segments",
                        static_cast<long long>(nx), o.kmin));
  check_band_edge("fmin", o.fmin, fs);
  check_band_edge("fmax", o.fmax, fs);
  const std::string name = known_window(o.window);
  if (name.empty())
    fail(detail::format("unknown window '%s'; use Kaiser, Flattop or a name of dunvel_taperkit()",
                        o.window.c_str()));
  const bool level = whole(o.psll);
  if (name == "Kaiser" && !(level && o.psll >= 25 && o.psll <= 250))
    fail("'PSLL' of a Kaiser window must be a whole number of dB from 25 to 250");
  if (name == "Flattop" && !(level && o.psll >= 0 && o.psll <= 248))
    fail("'PSLL' of a flat-top window must be a whole number of dB from 0 to 248");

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
  const cancel_callback *ask;
  std::exception_ptr thrown;
};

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
  const double *x = static_cast<const double *>(user);
  std::copy(x + first, x + first + count, out);
  return 0;
}

// x with its mean, or its mean and line, removed into out (nx doubles), by
// the engine's detrending, which every surface shares.
void detrend(const double *x, int64_t nx, int32_t mode, lpsd_cancel_fn ask, Cancel *cancel,
             double *out) {
  const lpsd_source stored{nx, read_memory, const_cast<double *>(x)};
  lpsd_detrend d;
  char message[256];
  int32_t status = lpsd_detrend_prepare(&d, &stored, mode, 0, ask, cancel, message, sizeof message);
  if (status == LPSD_OK) {
    const lpsd_source detrended = lpsd_detrend_source(&d);
    status = detrended.read(detrended.user, 0, nx, out, message, sizeof message) == 0
                 ? LPSD_OK
                 : LPSD_SOURCE_FAILED;
  }
  if (cancel->thrown) std::rethrow_exception(cancel->thrown);
  check_status(status, message);
}

spectrum_result compute(const double *x, int64_t nx, double fs, const spectrum_options &o) {
  if (x == nullptr || nx < 1) fail("x must be a real vector, or a matrix with one channel per column");
  for (int64_t i = 0; i < nx; ++i)
    if (!std::isfinite(x[i])) fail("x must hold finite numbers only");
  const std::string mode = lower(o.detrend);
  if (mode != "none" && mode != "mean" && mode != "linear" && mode != "segment-mean" &&
      mode != "segment-linear")
    fail("'Detrend' must be 'none', 'mean', 'linear', 'segment-mean' or 'segment-linear'");
  if (!(o.overlap < 1)) // NaN too
    fail("'Overlap' must be a number from 0 to below 1, or [] for the window's recommended overlap");
  if (!(o.confidence > 0 && o.confidence < 1))
    fail("'Confidence' must be a number above 0 and below 1, e.g. 0.68 or 0.95");
  if (o.threads < 0) fail("'threads' must be 0 (as the work is worth) or a number of threads");

  const lpsd_plan_options options = plan_options(nx, fs, o);
  lpsd_plan_t plan;
  std::string why;
  if (lpsd_plan(nx, fs, options, &plan, &why) != 0) {
    if (o.fmin == 0 && o.fmax == 0)
      fail(detail::format("%lld samples are too few for this window and Kmin = %.0f: no frequency is left",
                          static_cast<long long>(nx), o.kmin));
    fail(why);
  }

  spectrum_result result;
  const double longest = std::floor(static_cast<double>(nx) / o.kmin);
  if (o.fmin != 0 && o.fmin < plan.halfwidth * fs / longest)
    result.warnings.push_back(detail::format(
        "dunvel_lpsd: below f = %g the window's main lobe reaches zero frequency (fewer than Kmin segments would be needed)",
        plan.halfwidth * fs / longest));

  Cancel cancel{&o.cancel, nullptr};
  const lpsd_cancel_fn ask = o.cancel ? ask_to_stop : nullptr;
  std::vector<double> detrended;
  const double *series = x;
  if (mode == "mean" || mode == "linear") {
    detrended.resize(static_cast<size_t>(nx));
    detrend(x, nx, mode == "linear" ? LPSD_DETREND_LINEAR : LPSD_DETREND_MEAN, ask, &cancel,
            detrended.data());
    series = detrended.data();
  }

  // The window as the engine receives it from the plan: a Kaiser request
  // for the level, or the catalogue window the plan chose.
  const bool kaiser = plan.window == "Kaiser";
  const int32_t type = kaiser ? TAPERKIT_KAISER_REQUEST : getWinNum(plan.window.c_str());
  const double psll = kaiser ? o.psll : 0.0;
  const size_t nf = plan.f.size();
  lpsd_cross_options averaging;
  lpsd_cross_defaults(&averaging);
  averaging.overlap = o.overlap < 0 ? LPSD_OVERLAP_RECOMMENDED : o.overlap;
  averaging.detrend = mode == "segment-mean"     ? LPSD_DETREND_MEAN
                      : mode == "segment-linear" ? LPSD_DETREND_LINEAR
                                                 : LPSD_DETREND_NONE;
  averaging.nthreads = o.threads;
  averaging.cancel = ask;
  averaging.cancel_user = &cancel;
  result.Pxx.assign(nf, 0.0);
  result.P.assign(nf, 0.0);
  result.enbw.assign(nf, 0.0);
  result.dof.assign(nf, 0.0);
  std::vector<int64_t> segments(nf), shift(nf);
  lpsd_cross_result out = {result.Pxx.data(), result.P.data(), nullptr, nullptr,
                           result.enbw.data(), result.dof.data(), segments.data(), shift.data()};
  const int32_t status = lpsd_cross_run(series, nx, 1, plan.m.data(), plan.L.data(),
                                        static_cast<int64_t>(nf), fs, type, psll, &averaging, &out);
  if (cancel.thrown) std::rethrow_exception(cancel.thrown);
  check_status(status, status == LPSD_BAD_ARGUMENT ? lpsd_cross_refusal() : "");

  result.overlap = averaging.overlap;
  if (averaging.overlap == LPSD_OVERLAP_RECOMMENDED) {
    taperkit w;
    int32_t win_no = 0;
    check_status(lpsd_select_window(type, psll, &w, &win_no));
    result.overlap = lpsd_recommended_overlap(&w);
  }
  result.lower.assign(nf, 0.0);
  result.upper.assign(nf, 0.0);
  lpsd_density_interval(result.Pxx.data(), result.dof.data(), static_cast<int64_t>(nf),
                        o.confidence, result.lower.data(), result.upper.data());
  result.confidence = o.confidence;
  result.K.assign(segments.begin(), segments.end());
  result.shift.assign(shift.begin(), shift.end());
  result.f = std::move(plan.f);
  result.r = std::move(plan.r);
  result.m = std::move(plan.m);
  result.L = std::move(plan.L);
  result.fmin = plan.fmin;
  result.fmax = plan.fmax;
  result.halfwidth = plan.halfwidth;
  result.window = plan.window;
  result.detrend = mode;
  return result;
}

}  // namespace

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

}  // namespace dunvel
