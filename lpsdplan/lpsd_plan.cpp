// lpsd_plan.cpp: the LPSD frequency plan (frequencies, resolutions, bin
// numbers, segment lengths and segment counts): the only one, which every
// surface reaches through the C++ analysis (dunvel_lpsd_plan in Octave
// through dunvel_lpsd_analysis); the plan is described in lpsd_plan.h.
#include "lpsd_plan.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

#include "taperkit.h"

namespace dunvel {
namespace {

// Covers the first zero of every catalogue window's transform (the widest
// relative to its 3 dB bandwidth, Nuttall4c, has its zero at 2.14 * w3db).
const double kCatalogueLobeFactor = 2.2;
const double kKaiserMaxPsll = 250;
const double kKaiserMinPsll = 25;
// The highest flat-top of the catalogue (HFT248D) has 248.4 dB.
const double kFlattopMaxPsll = 248;
const int64_t kLongestSegment = 2147483647;

// The reason of a failure: into *message when the caller asks for it, else
// one line on standard error.
void complain(const char *routine, const std::string &text, std::string *message) {
  if (message != nullptr)
    *message = text;
  else
    std::fprintf(stderr, "### %s: %s\n", routine, text.c_str());
}

bool same_name(const std::string &a, const char *b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && b[i] == '\0';
}

std::string format(const char *fmt, double a, double b = 0, double c = 0) {
  char text[200];
  std::snprintf(text, sizeof text, fmt, a, b, c);
  return text;
}

// Window request as set_window takes it, or TAPERKIT_FAILURE for an unknown name.
// Catalogue names and their other names (SciPy's, MATLAB's) in any case come
// from the window library's lookup; a name with a NUL in it is none of them.
int32_t window_type(const std::string &window) {
  if (same_name(window, "Kaiser")) return TAPERKIT_KAISER_REQUEST;
  if (same_name(window, "Flattop")) return TAPERKIT_FLATTOP_REQUEST;
  if (window.find('\0') != std::string::npos) return TAPERKIT_FAILURE;
  const int32_t number = lookupWinNum(window.c_str());
  return number < 0 ? TAPERKIT_FAILURE : number;
}

// The segment length that the resolution rules give at frequency f:
// logarithmic, traded for averages below r_avg, never finer than r_min.
double averaging_length(double f, double fs, double q, double r_avg, double r_min) {
  const double r1 = f * q;
  double r2 = r1 < r_avg ? std::sqrt(r1 * r_avg) : r1;
  if (r2 < r_min) r2 = r_min;
  return std::round(fs / r2);
}

// One step of the plan: the segment length at frequency f.
double segment_length(double f, double fs, double q, double r_avg, double r_min,
                      double halfwidth, double longest) {
  double L = averaging_length(f, fs, q, r_avg, r_min);
  // m = f*L/fs >= h keeps the main lobe clear of zero frequency; the Kmin
  // segments come first when both cannot be had.
  const double lobe_length = std::ceil(halfwidth * fs / f);
  if (L < lobe_length) L = lobe_length;
  if (L > longest) L = longest;
  return L;
}

}  // namespace

int lpsd_halfwidth(const std::string &window, double psll, double *halfwidth,
                   std::string *name, std::string *message) {
  const char *routine = "lpsd_halfwidth";
  const int32_t type = window_type(window);
  if (type == TAPERKIT_FAILURE) {
    complain(routine, "unknown window '" + window + "': use a catalogue name, Kaiser or Flattop", message);
    return -1;
  }
  if (type == TAPERKIT_KAISER_REQUEST &&
      !(psll >= kKaiserMinPsll && psll <= kKaiserMaxPsll && psll == std::floor(psll))) {
    complain(routine, format("psll = %g: a Kaiser window takes a whole number of dB from 25 to 250", psll), message);
    return -1;
  }
  if (type == TAPERKIT_FLATTOP_REQUEST &&
      !(psll >= 0 && psll <= kFlattopMaxPsll && psll == std::floor(psll))) {
    complain(routine, format("psll = %g: a flat-top window takes a whole number of dB from 0 to 248", psll), message);
    return -1;
  }
  double alpha = 0, psll_out = 0, rov = 0, nenbw = 0, w3db = 0, flatness = 0;
  char chosen[sizeof winlist[0].name] = {0};
  const int32_t selected = set_window(&alpha, type, psll, chosen, &psll_out, &rov, &nenbw,
                                      &w3db, &flatness);
  if (selected < -9) {
    std::fputc('\n', stderr);
    complain(routine, "window selection failed", message);
    return -1;
  }
  // A Kaiser window's transform has its first zero at sqrt(1 + alpha^2) bins.
  *halfwidth = selected == TAPERKIT_KAISER_WINDOW ? std::sqrt(1 + alpha * alpha)
                                                  : kCatalogueLobeFactor * w3db;
  if (name != nullptr) *name = chosen;
  return 0;
}

int lpsd_plan(int64_t n_samples, double fs, const lpsd_plan_options &options,
              lpsd_plan_t *plan, std::string *message) {
  const char *routine = "lpsd_plan";
  if (plan == nullptr) {
    complain(routine, "no plan record given", message);
    return -1;
  }
  if (n_samples < 1) {
    complain(routine, format("n_samples = %.0f: the series needs at least one sample",
                             static_cast<double>(n_samples)), message);
    return -1;
  }
  if (!(std::isfinite(fs) && fs > 0)) {
    complain(routine, format("fs = %g: the sampling frequency must be finite and above 0", fs), message);
    return -1;
  }
  if (fs < lpsd_plan_min_fs || fs > lpsd_plan_max_fs) {
    complain(routine, format("fs = %g is outside the range %g to %g that a plan can handle", fs,
                             lpsd_plan_min_fs, lpsd_plan_max_fs), message);
    return -1;
  }
  if (options.jdes < 2) {
    complain(routine, format("jdes = %.0f: at least 2 frequencies", options.jdes), message);
    return -1;
  }
  if (options.jdes > lpsd_plan_max_jdes) {
    complain(routine, format("jdes = %.0f is above the largest number of frequencies, %.0f",
                             options.jdes, lpsd_plan_max_jdes), message);
    return -1;
  }
  if (!(std::isfinite(options.kdes) && options.kdes >= 1)) {
    complain(routine, format("kdes = %g: at least 1 average", options.kdes), message);
    return -1;
  }
  if (options.kmin < 1) {
    complain(routine, format("kmin = %.0f: at least 1 average", options.kmin), message);
    return -1;
  }
  const double N = static_cast<double>(n_samples);
  // A window is sampled at 32-bit lengths: series above 2^31 samples get
  // no longer segment than that.
  const double longest =
      static_cast<double>(std::min<int64_t>(n_samples / options.kmin, kLongestSegment));
  if (longest < 1) {
    complain(routine, format("n_samples = %.0f is too short for kmin = %.0f segments", N, options.kmin), message);
    return -1;
  }
  if (options.fmin != 0 && !(std::isfinite(options.fmin) && options.fmin > 0)) {
    complain(routine, format("fmin = %g: must be finite and above 0 (0 for the default)", options.fmin), message);
    return -1;
  }
  if (options.fmax != 0 && !(std::isfinite(options.fmax) && options.fmax > 0 && options.fmax <= fs / 2)) {
    complain(routine, format("fmax = %g: must lie above 0 and at most at fs/2 = %g (0 for the default)",
                             options.fmax, fs / 2), message);
    return -1;
  }
  double halfwidth = 0;
  std::string name;
  if (lpsd_halfwidth(options.window, options.psll, &halfwidth, &name, message) != 0) return -1;

  const double r_avg = fs * options.kdes / N;
  const double r_min = fs * options.kmin / N;
  const double nyquist = fs / 2;
  const double fmin = options.fmin != 0 ? options.fmin : halfwidth * fs / longest;
  double fmax = options.fmax;
  if (fmax == 0) {
    // The resolution grows with f, so none below fs/2 is coarser than r_top;
    // a main lobe of h*r_top below fs/2 then ends below fs/2. Where the main
    // lobe rule (r <= f/h) holds the resolution down, fs/4 is clear.
    const double q_top = std::exp(std::log(nyquist / fmin) / (options.jdes - 1)) - 1;
    double top_length = averaging_length(nyquist, fs, q_top, r_avg, r_min);
    if (top_length > longest) top_length = longest;
    double r_top = fs / top_length;
    const double lobe_bound = fs / (4 * halfwidth);
    if (r_top > lobe_bound) r_top = lobe_bound;
    fmax = nyquist - halfwidth * r_top;
  }
  if (!(fmin < fmax)) {
    if (options.fmin == 0 && options.fmax == 0)
      complain(routine, format("n_samples = %.0f is too short for this window and kmin = %.0f: "
                               "no frequency is left", N, options.kmin), message);
    else
      complain(routine, format("fmin = %g must lie below fmax = %g", fmin, fmax), message);
    return -1;
  }

  const double q = std::exp(std::log(fmax / fmin) / (options.jdes - 1)) - 1;
  lpsd_plan_t result;
  // Every step advances f by fs/L >= fs/longest below fmax <= fs/2: no plan
  // holds more than longest/2 + 1 frequencies, whatever jdes asks.
  const size_t capacity = static_cast<size_t>(
      std::min(2.0 * options.jdes, std::floor(longest / 2) + 2));
  for (std::vector<double> *v : {&result.f, &result.r, &result.m, &result.L, &result.K})
    v->reserve(capacity);
  for (double f = fmin; f <= fmax;) {
    const double L = segment_length(f, fs, q, r_avg, r_min, halfwidth, longest);
    const double r = fs / L;
    result.f.push_back(f);
    result.r.push_back(r);
    result.m.push_back(f / r);
    result.L.push_back(L);
    result.K.push_back(std::floor(N / L));
    f = f + r;
  }
  result.fmin = fmin;
  result.fmax = fmax;
  result.halfwidth = halfwidth;
  result.window = name;
  *plan = std::move(result);
  return 0;
}

}  // namespace dunvel
