// lpsd_analysis.cpp: dunvel::spectrum, the LPSD spectrum of a series in one call,
// dunvel::cross_spectra, the estimates of a pair of series, and
// dunvel::spectra, several channels with every pair, all three through one
// analysis of C channels: the options checked in dunvel_lpsd's order with
// its messages, the frequency plan, the detrended series, and the engine
// once over all frequencies and channels; dunvel::spectrum_plan, the plan
// alone. The Octave functions (dunvel_lpsd, dunvel_lpsd_plan,
// dunvel_lpsd_csd, ...) reach the numbers through these routines, by the
// command dunvel_lpsd_analysis.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"
#include "analysis.h"
#include "engine_callbacks.h"
#include "lpsd.h"
#include "lpsd_cross.h"
#include "lpsd_plan.h"
#include "lpsd_source.h"
#include "lpsd_stats.h"
#include "messages.h"
#include "taperkit.h"

namespace dunvel {
namespace analysis {

const double kLargestCount = 2147483647.0;

// A refusal of the analysis: a message pattern (see worded()) behind the
// surface's prefix.
void fail(const std::string &pattern) { throw error("{prefix}" + pattern); }

bool whole(double v) { return std::isfinite(v) && v == std::trunc(v); }

std::string lower(std::string s) {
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
  return number < 0 ? std::string() : std::string(winName(number));
}

// A band edge: 0 for the default, else above 0 and at most fs/2.
void check_band_edge(const char *name, double value, double fs) {
  if (value == 0) return;
  if (!(std::isfinite(value) && value > 0 && value <= fs / 2))
    fail(detail::format("{%s} must lie above 0 and at most at fs/2 = %g ({default})", name,
                        fs / 2));
}

// The plan options, checked as dunvel_lpsd checks them, in its order.
lpsd_plan_options plan_options(int64_t nx, double fs, const spectrum_options &o) {
  if (!(std::isfinite(fs) && fs > 0)) fail("fs must be a finite real number above 0");
  if (fs < lpsd_plan_min_fs || fs > lpsd_plan_max_fs)
    fail(detail::format("fs = %g is outside the range %g to %g that the plan can handle", fs,
                        lpsd_plan_min_fs, lpsd_plan_max_fs));
  if (!(whole(o.jdes) && o.jdes >= 2)) fail("{jdes} must be a whole number of at least 2");
  if (o.jdes > lpsd_plan_max_jdes)
    fail(detail::format("{jdes} = %.0f is above the largest number of frequencies, %d", o.jdes,
                        static_cast<int>(lpsd_plan_max_jdes)));
  if (!(std::isfinite(o.kdes) && o.kdes >= 1))
    fail("{kdes} must be a finite real number of at least 1");
  if (!(whole(o.kmin) && o.kmin >= 1)) fail("{kmin} must be a whole number of at least 1");
  // Too few samples first: for any series that fits in memory, a kmin
  // beyond 32 bits is always more segments than there are samples.
  if (std::floor(static_cast<double>(nx) / o.kmin) < 1)
    fail(detail::format("%lld samples are too few for {Kmin} = %.0f segments",
                        static_cast<long long>(nx), o.kmin));
  if (o.kmin > kLargestCount) fail("{kmin} must not exceed 2147483647");
  check_band_edge("fmin", o.fmin, fs);
  check_band_edge("fmax", o.fmax, fs);
  // No name at all (what the Octave functions pass for a window option that
  // is not text) is refused where dunvel_lpsd refuses it, before any name is
  // looked up.
  if (o.window.empty())
    fail("{window} must be a window name: Kaiser, Flattop or {window_names}");
  const std::string name = known_window(o.window);
  if (name.empty())
    fail(detail::format("unknown window '%s'; use Kaiser, Flattop or {window_names}",
                        detail::literal(o.window).c_str()));
  const bool level = whole(o.psll);
  if (name == "Kaiser" && !(level && o.psll >= 25 && o.psll <= 250))
    fail("{psll} of a Kaiser window must be a whole number of dB from 25 to 250");
  if (name == "Flattop" && !(level && o.psll >= 0 && o.psll <= 248))
    fail("{psll} of a flat-top window must be a whole number of dB from 0 to 248");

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

// The engine's result codes as the command's messages; detail is the
// engine's own line, for what no command says.
void check_status(int32_t status, const char *detail) {
  switch (status) {
    case LPSD_OK:
      return;
    case LPSD_INTERRUPTED:
      throw interrupted("{prefix}interrupted");
    case LPSD_WINDOW_REFUSED:
      throw error("### Error creating window. Call to set_window failed.");
    case LPSD_WINDOW_FAILED:
      throw error("### error creating window: makewin failed.");
    case LPSD_NO_MEMORY:
      throw error("### error allocating the core's work lists.", fault::memory);
    default:
      throw error(*detail != '\0' ? detail::literal(detail)
                                  : "### the plan holds a segment length the engine cannot take.");
  }
}

// The options but the series checked as dunvel_lpsd checks them, in its
// order; the mode in lower case.
std::string checked_mode(const spectrum_options &o) {
  const std::string mode = lower(o.detrend);
  if (mode != "none" && mode != "mean" && mode != "linear" && mode != "segment-mean" &&
      mode != "segment-linear")
    fail("{detrend} must be {detrend_modes}");
  if (!(o.overlap < 1))  // NaN too
    fail("{overlap} must be a number from 0 to below 1, or {recommended}");
  if (!(o.confidence > 0 && o.confidence < 1))
    fail("{confidence} must be a number above 0 and below 1, e.g. 0.68 or 0.95");
  if (o.threads < 0) fail("{threads} must be 0 (as the work is worth) or a number of threads");
  return mode;
}

// The plan for nx samples (its warnings' patterns added to warnings), and the window
// as the engine receives it from the plan: a Kaiser request for the level, or the
// catalogue window the plan chose.

Planned make_plan(int64_t nx, double fs, const spectrum_options &o,
                  std::vector<std::string> *warnings) {
  const lpsd_plan_options options = plan_options(nx, fs, o);
  Planned p;
  std::string why;
  if (lpsd_plan(nx, fs, options, &p.plan, &why) != 0) {
    if (o.fmin == 0 && o.fmax == 0)
      fail(detail::format(
          "%lld samples are too few for this window and {Kmin} = %.0f: no frequency is left",
          static_cast<long long>(nx), o.kmin));
    fail(detail::literal(why));
  }
  const double longest = std::floor(static_cast<double>(nx) / o.kmin);
  if (o.fmin != 0 && o.fmin < p.plan.halfwidth * fs / longest)
    warnings->push_back(detail::format(
        "{prefix}below f = %g the window's main lobe reaches zero frequency (fewer than {Kmin} "
        "segments would be needed)",
        p.plan.halfwidth * fs / longest));
  p.fs = fs;
  const bool kaiser = p.plan.window == "Kaiser";
  p.type = kaiser ? TAPERKIT_KAISER_REQUEST : getWinNum(p.plan.window.c_str());
  p.psll = kaiser ? o.psll : 0.0;
  return p;
}

// The warnings of a result, in the C++ interface's words and as patterns.
void set_warnings(const std::vector<std::string> &patterns, spectrum_result *result) {
  result->warning_patterns = patterns;
  result->warnings.clear();
  for (const std::string &pattern : patterns) result->warnings.push_back(worded(pattern, surface::cpp));
}

// What every channel's spectrum shares: the plan's columns and figures, the
// averaging and the options used.
void finish(Planned *p, const std::string &mode, double confidence, spectrum_result *result) {
  result->confidence = confidence;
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

// The engine's averaging for the options: overlap, per-segment or
// whole-series detrending, threads and the caller's cancellation.
lpsd_cross_options averaging_options(const spectrum_options &o, const std::string &mode,
                                     lpsd_cancel_fn ask, detail::Cancel *cancel) {
  lpsd_cross_options averaging;
  lpsd_cross_defaults(&averaging);
  averaging.overlap = o.overlap < 0 ? LPSD_OVERLAP_RECOMMENDED : o.overlap;
  averaging.detrend = mode == "segment-mean"     ? LPSD_DETREND_MEAN
                      : mode == "segment-linear" ? LPSD_DETREND_LINEAR
                                                 : LPSD_DETREND_NONE;
  averaging.series_detrend = mode == "mean"     ? LPSD_DETREND_MEAN
                             : mode == "linear" ? LPSD_DETREND_LINEAR
                                                : LPSD_DETREND_NONE;
  averaging.nthreads = o.threads;
  averaging.cancel = ask;
  averaging.cancel_user = cancel;
  if (o.progress && cancel != nullptr) {
    averaging.progress = detail::tell_progress;
    averaging.progress_user = cancel;
  }
  return averaging;
}

// The overlap the engine used: the requested one, or the window's own.
double used_overlap(const Planned &planned, const lpsd_cross_options &averaging) {
  if (averaging.overlap != LPSD_OVERLAP_RECOMMENDED) return averaging.overlap;
  taperkit w;
  int32_t win_no = 0;
  check_status(lpsd_select_window(planned.type, planned.psll, &w, &win_no));
  return lpsd_recommended_overlap(&w);
}

void check_finite(const double *x, int64_t nx, const char *name) {
  if (lpsd_first_not_finite(x, nx, 0) >= 0)
    fail(detail::format("%s must hold finite numbers only", name));
}

// Checks the options, makes the plan for nchan channels of nx samples and
// has run fill the engine's results for every channel and pair (with the
// averaging options as the mode asks); then the estimates, with transfer
// also the transfer function of each pair.
Analysis analyse(int64_t nx, size_t nchan, double fs, const spectrum_options &o,
                 const std::vector<int32_t> &pairs, bool transfer, const Runner &run) {
  Analysis a;
  a.mode = checked_mode(o);
  a.planned = make_plan(nx, fs, o, &a.warnings);
  a.nf = a.planned.plan.f.size();
  a.nchan = nchan;

  detail::Cancel cancel{&o.cancel, nullptr, &o.progress};
  const lpsd_cancel_fn ask = o.cancel || o.progress ? detail::ask_to_stop : nullptr;
  const size_t nf = a.nf, npairs = pairs.size() / 2;
  lpsd_cross_options averaging = averaging_options(o, a.mode, ask, &cancel);
  averaging.npairs = static_cast<int32_t>(npairs);
  averaging.pairs = npairs > 0 ? pairs.data() : nullptr;
  a.psd.assign(nchan * nf, 0.0);
  a.ps.assign(nchan * nf, 0.0);
  a.enbw.assign(nf, 0.0);
  a.dof.assign(nf, 0.0);
  a.segments.assign(nf, 0);
  a.shift.assign(nf, 0);
  a.csd.assign(npairs * nf, 0.0);
  lpsd_cross_result out = {a.psd.data(), a.ps.data(),
                           npairs > 0 ? reinterpret_cast<double *>(a.csd.data()) : nullptr,
                           nullptr, a.enbw.data(), a.dof.data(), a.segments.data(),
                           a.shift.data()};
  char refusal[4096] = "";
  averaging.message = refusal;
  averaging.message_size = sizeof refusal;
  const int32_t status = run(a.planned, averaging, &out);
  if (cancel.thrown) std::rethrow_exception(cancel.thrown);
  check_status(status, status == LPSD_BAD_ARGUMENT ? refusal : "");

  const size_t nt = transfer ? npairs * nf : 0;
  a.lower.assign(nchan * nf, 0.0);
  a.upper.assign(nchan * nf, 0.0);
  a.coherence.assign(npairs * nf, 0.0);
  a.H.assign(nt, 0.0);
  a.magnitude.assign(nt, 0.0);
  a.phase.assign(nt, 0.0);
  a.magnitude_sigma.assign(nt, 0.0);
  a.phase_sigma.assign(nt, 0.0);
  for (std::vector<double> *v : {&a.radius, &a.magnitude_lower, &a.magnitude_upper,
                                 &a.phase_lower, &a.phase_upper})
    v->assign(nt, 0.0);
  auto wanted = [transfer](std::vector<double> &v) { return transfer ? v.data() : nullptr; };
  lpsd_cross_estimates e = {a.lower.data(), a.upper.data(), a.coherence.data(),
                            transfer ? reinterpret_cast<double *>(a.H.data()) : nullptr,
                            wanted(a.magnitude), wanted(a.phase), wanted(a.magnitude_sigma),
                            wanted(a.phase_sigma),
                            wanted(a.radius),
                            wanted(a.magnitude_lower),
                            wanted(a.magnitude_upper),
                            wanted(a.phase_lower),
                            wanted(a.phase_upper)};
  lpsd_cross_estimate(&out, static_cast<int64_t>(nf), static_cast<int32_t>(nchan),
                      averaging.pairs, averaging.npairs, o.confidence, &e);
  a.overlap = used_overlap(a.planned, averaging);
  return a;
}

// The engine in memory over the channels (columns, nx samples each): the
// caller's own array where the columns lie one after the other, else a copy.
// It removes a whole-series trend as it reads the samples.
Runner in_memory(const std::vector<const double *> &columns, int64_t nx) {
  return [columns, nx](const Planned &planned, const lpsd_cross_options &averaging,
                       lpsd_cross_result *out) {
    const size_t n = static_cast<size_t>(nx), nchan = columns.size();
    bool in_place = true;
    for (size_t c = 0; c < nchan; ++c) in_place = in_place && columns[c] == columns[0] + c * n;
    std::vector<double> storage(in_place ? 0 : nchan * n);
    for (size_t c = 0; c < nchan && !in_place; ++c)
      std::copy(columns[c], columns[c] + n, storage.data() + c * n);
    const double *channels = in_place ? columns[0] : storage.data();
    const lpsd_plan_t &plan = planned.plan;
    return lpsd_cross_run(channels, nx, static_cast<int32_t>(nchan), plan.m.data(), plan.L.data(),
                          static_cast<int64_t>(plan.f.size()), planned.fs, planned.type,
                          planned.psll, &averaging, out);
  };
}

// Channel c's part of a per-channel array of an analysis.
std::vector<double> part(const std::vector<double> &values, size_t c, size_t nf) {
  return std::vector<double>(values.begin() + c * nf, values.begin() + (c + 1) * nf);
}

// Fills in channel c's own values of a spectrum whose shared ones are set.
void fill_channel(const Analysis &a, size_t c, spectrum_result *result) {
  result->Pxx = part(a.psd, c, a.nf);
  result->P = part(a.ps, c, a.nf);
  result->lower = part(a.lower, c, a.nf);
  result->upper = part(a.upper, c, a.nf);
}

// What every channel's spectrum of an analysis shares; the plan's columns
// move into it.
spectrum_result shared_spectrum(Analysis *a, double confidence) {
  spectrum_result result;
  result.enbw = a->enbw;
  result.dof = a->dof;
  result.K.assign(a->segments.begin(), a->segments.end());
  result.shift.assign(a->shift.begin(), a->shift.end());
  result.overlap = a->overlap;
  set_warnings(a->warnings, &result);
  finish(&a->planned, a->mode, confidence, &result);
  return result;
}

// A series of nchan channels of n samples each, as the engine takes it.
void check_shape(int64_t n, size_t nchan) {
  if (nchan < 1) fail("x must hold at least one channel");
  if (n < 1) fail("x must hold at least one sample");
  if (nchan > LPSD_MAX_CHANNELS)
    fail(detail::format("x has %llu channels: at most %d are taken",
                        static_cast<unsigned long long>(nchan), LPSD_MAX_CHANNELS));
}

// The spectra of the channels (columns, n samples each) and the matrices
// of every pair, as dunvel_lpsd gives them for an N-by-C matrix.
spectra_result compute_spectra(const std::vector<const double *> &columns, int64_t n, double fs,
                               const spectrum_options &o) {
  const size_t nchan = columns.size();
  check_shape(n, nchan);
  for (const double *column : columns) check_finite(column, n, "x");
  const std::vector<int32_t> pairs = all_pairs(nchan);
  Analysis a = analyse(n, nchan, fs, o, pairs, false, in_memory(columns, n));
  return spectra_of(&a, pairs, o.confidence);
}

std::vector<int32_t> all_pairs(size_t nchan) {
  // Every pair (a, b) with a < b, in the order dunvel_lpsd takes them.
  std::vector<int32_t> pairs;
  for (int32_t a = 0; a < static_cast<int32_t>(nchan); ++a)
    for (int32_t b = a + 1; b < static_cast<int32_t>(nchan); ++b) pairs.insert(pairs.end(), {a, b});
  return pairs;
}

spectra_result spectra_of(Analysis *analysis, const std::vector<int32_t> &pairs, double confidence) {
  Analysis &a = *analysis;
  const size_t nf = a.nf, nchan = a.nchan;
  spectra_result result;
  result.Pxy.assign(nchan * nchan * nf, 0.0);
  result.coherence.assign(nchan * nchan * nf, 0.0);
  auto at = [nchan, nf](size_t first, size_t second) { return (first * nchan + second) * nf; };
  for (size_t c = 0; c < nchan; ++c)
    for (size_t j = 0; j < nf; ++j) {
      result.Pxy[at(c, c) + j] = a.psd[c * nf + j];
      result.coherence[at(c, c) + j] = 1.0;
    }
  for (size_t p = 0; p < pairs.size() / 2; ++p) {
    const size_t first = static_cast<size_t>(pairs[2 * p]);
    const size_t second = static_cast<size_t>(pairs[2 * p + 1]);
    for (size_t j = 0; j < nf; ++j) {
      result.Pxy[at(first, second) + j] = a.csd[p * nf + j];
      result.Pxy[at(second, first) + j] = std::conj(a.csd[p * nf + j]);
      result.coherence[at(first, second) + j] = a.coherence[p * nf + j];
      result.coherence[at(second, first) + j] = a.coherence[p * nf + j];
    }
  }
  spectrum_result shared = shared_spectrum(&a, confidence);
  result.channels.resize(nchan);
  for (size_t c = 0; c < nchan; ++c) {
    result.channels[c] = c + 1 < nchan ? shared : std::move(shared);
    fill_channel(a, c, &result.channels[c]);
  }
  return result;
}

cross_result compute_cross(const double *x, const double *y, int64_t nx, double fs,
                           const spectrum_options &o) {
  if (x == nullptr || nx < 1) fail("x must be a real vector of at least one sample");
  if (y == nullptr) fail("y must be a real vector of at least one sample");
  check_finite(x, nx, "x");
  check_finite(y, nx, "y");
  Analysis a = analyse(nx, 2, fs, o, {0, 1}, true, in_memory({x, y}, nx));
  return cross_of(&a, o.confidence);
}

cross_result cross_of(Analysis *analysis, double confidence) {
  Analysis &a = *analysis;
  const size_t nf = a.nf;
  cross_result c;
  c.x = shared_spectrum(&a, confidence);
  fill_channel(a, 0, &c.x);
  c.Pyy = part(a.psd, 1, nf);
  c.Pyy_lower = part(a.lower, 1, nf);
  c.Pyy_upper = part(a.upper, 1, nf);
  c.Pxy = std::move(a.csd);
  c.coherence = std::move(a.coherence);
  c.H = std::move(a.H);
  c.magnitude = std::move(a.magnitude);
  c.phase = std::move(a.phase);
  c.magnitude_sigma = std::move(a.magnitude_sigma);
  c.phase_sigma = std::move(a.phase_sigma);
  c.radius = std::move(a.radius);
  c.magnitude_lower = std::move(a.magnitude_lower);
  c.magnitude_upper = std::move(a.magnitude_upper);
  c.phase_lower = std::move(a.phase_lower);
  c.phase_upper = std::move(a.phase_upper);
  c.coverage = lpsd_coverage_factor(confidence);
  return c;
}

// A file reader's message ("### lpsd_file_open: ..." or "### lpsd_file:
// ...") as a pattern: the reader's name where a surface names it.
std::string file_message(const std::string &message) {
  static const struct {
    const char *name, *token;
  } kReaders[] = {{"### lpsd_file_open: ", "{file_open}"}, {"### lpsd_file: ", "{file_read}"}};
  for (const auto &reader : kReaders) {
    const size_t n = std::strlen(reader.name);
    if (message.compare(0, n, reader.name) == 0)
      return reader.token + detail::literal(message.substr(n));
  }
  return detail::literal(message);
}

// An open file of samples, closed with the last source that reads it.
struct OpenFile {
  lpsd_file *file = nullptr;
  ~OpenFile() { lpsd_file_close(file); }
};

}  // namespace analysis

using namespace analysis;

lpsd_plan_t spectrum_plan(int64_t n_samples, double fs, const spectrum_options &options,
                          std::vector<std::string> *warnings) {
  if (n_samples < 1) fail("the number of samples must be a whole number of at least 1");
  try {
    std::vector<std::string> said;
    Planned planned = make_plan(n_samples, fs, options, &said);
    if (warnings != nullptr) warnings->insert(warnings->end(), said.begin(), said.end());
    return std::move(planned.plan);
  } catch (const std::bad_alloc &) {
    throw error("{prefix}out of memory", fault::memory);
  }
}

spectrum_result spectrum(const double *x, int64_t nx, double fs, const spectrum_options &options) {
  return std::move(spectra(x, nx, 1, fs, options).channels[0]);
}

spectrum_result spectrum(const std::vector<double> &x, double fs, const spectrum_options &options) {
  return spectrum(x.data(), static_cast<int64_t>(x.size()), fs, options);
}

cross_result cross_spectra(const double *x, const double *y, int64_t nx, double fs,
                           const spectrum_options &options) {
  try {
    return compute_cross(x, y, nx, fs, options);
  } catch (const std::bad_alloc &) {
    throw error("{prefix}out of memory", fault::memory);
  }
}

cross_result cross_spectra(const std::vector<double> &x, const std::vector<double> &y, double fs,
                           const spectrum_options &options) {
  if (x.size() != y.size())
    throw error(detail::format(
        "{prefix}x and y must have the same number of samples (x has %lld, y has %lld)",
        static_cast<long long>(x.size()), static_cast<long long>(y.size())));
  return cross_spectra(x.data(), y.data(), static_cast<int64_t>(x.size()), fs, options);
}

spectra_result spectra(const double *x, int64_t n, int32_t channels, double fs,
                       const spectrum_options &options) {
  check_shape(x == nullptr ? 0 : n, channels < 0 ? 0 : static_cast<size_t>(channels));
  try {
    std::vector<const double *> columns;
    for (int32_t c = 0; c < channels; ++c)
      columns.push_back(x + static_cast<size_t>(c) * static_cast<size_t>(n));
    return compute_spectra(columns, n, fs, options);
  } catch (const std::bad_alloc &) {
    throw error("{prefix}out of memory", fault::memory);
  }
}

spectra_result spectra(const std::vector<std::vector<double>> &x, double fs,
                       const spectrum_options &options) {
  for (size_t c = 1; c < x.size(); ++c)
    if (x[c].size() != x[0].size())
      fail(detail::format(
          "every channel must have the same number of samples "
          "(channel 1 has %lld, channel %llu has %lld)",
          static_cast<long long>(x[0].size()), static_cast<unsigned long long>(c + 1),
          static_cast<long long>(x[c].size())));
  try {
    std::vector<const double *> columns;
    for (const std::vector<double> &channel : x) columns.push_back(channel.data());
    return compute_spectra(columns, x.empty() ? 0 : static_cast<int64_t>(x[0].size()), fs,
                           options);
  } catch (const std::bad_alloc &) {
    throw error("{prefix}out of memory", fault::memory);
  }
}

series_source file_source(const std::string &path, const std::string &format, int64_t header,
                          int64_t count) {
  const int32_t code = lpsd_format_from_name(format.c_str());
  if (code == 0)
    throw error("{prefix}unknown format '" + detail::literal(format) +
                "': use 'float64', 'float32', 'int16', 'int32' or 'npy'");
  auto open = std::make_shared<OpenFile>();
  char message[4096] = "";
  const int32_t status =
      lpsd_file_open(path.c_str(), code, header, count, &open->file, message, sizeof message);
  const int system = status == LPSD_SOURCE_FAILED ? errno : 0;
  if (status == LPSD_NO_MEMORY) throw error("{prefix}out of memory", fault::memory);
  if (status != LPSD_OK)
    throw error(file_message(message), status == LPSD_SOURCE_FAILED ? fault::file : fault::value,
                system);
  const lpsd_source reader = lpsd_file_source(open->file);
  series_source source;
  source.length = reader.length;
  source.read = [open, reader](int64_t first, int64_t count, double *out) {
    char text[4096] = "";
    if (reader.read(reader.user, first, count, out, text, sizeof text) != 0) {
      const int system = errno;
      throw error(file_message(text), fault::file, system);
    }
  };
  return source;
}

}  // namespace dunvel
