// surface_routines.cpp: the steps of a spectrum for surfaces that carry
// them out themselves: a plan of one's own run in memory or from a source,
// a spectrum's pieces chunk by chunk with the whole series' trend removed,
// the window figures behind them, and a filter's stability and state.
// Every request the libraries would refuse on the console is refused here
// first, in plain words that name no routine.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"
#include "engine_callbacks.h"
#include "filter.h"
#include "lpsd.h"
#include "lpsd_source.h"
#include "lpsd_stats.h"
#include "lpsd_message.h"
#include "messages.h"
#include "taperkit.h"

namespace dunvel {
namespace {

// Compares without regard to case by lowering name only, so word must be given in lower case:
// "KAISER" matches "kaiser", while a word of "Kaiser" could match nothing. The length test comes
// first and keeps the loop within word.
bool same_word(const std::string &name, const char *word) {
  if (name.size() != std::strlen(word)) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != word[i]) return false;
  return true;
}

// The library's request for a window, after window_refusal found none.
struct Request {
  int32_t type;
  double psll;
};

// Turns a window's name and level into what the engine takes. Because window_refusal runs first
// and throws on a bad request, the lookup at the end cannot give a negative number. A catalogue
// window has its own side-lobe level, so the caller's psll is dropped and 0 goes on in its place.
Request checked_request(const std::string &window, double psll) {
  const std::string why = window_refusal(window, psll);
  if (!why.empty()) throw error(detail::literal(why));
  if (same_word(window, "kaiser")) return {TAPERKIT_KAISER_REQUEST, psll};
  if (same_word(window, "flattop")) return {TAPERKIT_FLATTOP_REQUEST, psll};
  return {lookupWinNum(window.c_str()), 0.0};
}

// The engine's result codes in plain words; detail is the engine's own line.
void check_status(int32_t status, const char *detail = "") {
  switch (status) {
    case LPSD_OK:
      return;
    case LPSD_INTERRUPTED:
      throw interrupted("interrupted");
    // The window request has already passed checked_request by the time the engine runs, so a
    // window that fails there is reported as a lack of memory too, not as a bad argument.
    case LPSD_NO_MEMORY:
    case LPSD_WINDOW_FAILED:
      throw std::bad_alloc();
    case LPSD_BAD_ARGUMENT:
      throw error(*detail != '\0' ? detail::literal(detail)
                                  : "a segment length or bin number is out of range");
    default:
      throw error(*detail != '\0' ? detail::literal(detail) : "the engine failed");
  }
}

// An empty plan (nf of 0) passes even with null pointers, as nothing is read from them.
void check_plan(const double *m, const double *L, int64_t nf, int64_t nx) {
  if (nf < 0 || (nf > 0 && (m == nullptr || L == nullptr)))
    throw error("m and L must hold nf values each");
  for (int64_t j = 0; j < nf; ++j) {
    // Lengths are judged after rounding to the nearest whole sample. With nx = 100, an L of 0.5
    // rounds to 1 and 100.49 to 100, and both pass; 0.49 rounds to 0 and 100.5 to 101, and both
    // are refused.
    const double length = std::floor(L[j] + 0.5);
    if (!(std::isfinite(m[j]) && std::isfinite(L[j]) && length >= 1 && length <= nx))
      throw error(detail::format("L[%lld] = %g gives a segment length outside 1 ... %lld",
                                 static_cast<long long>(j), L[j], static_cast<long long>(nx)));
  }
}

void check_chunk(const double *x, int64_t first, int64_t count, int64_t nx) {
  if (x == nullptr || count < 1 || first < 0 || first + count > nx)
    throw error(detail::format("a chunk of %lld samples from sample %lld does not fit a series "
                               "of %lld", static_cast<long long>(count),
                               static_cast<long long>(first), static_cast<long long>(nx)));
}

}  // namespace

std::string catalogue_name(const std::string &name) {
  // The lookup takes a C string and would stop at the NUL, so a valid name followed by a NUL and
  // more text would be matched by its first part alone.
  if (name.find('\0') != std::string::npos) return std::string();
  const int32_t number = lookupWinNum(name.c_str());
  return number < 0 ? std::string() : std::string(winName(number));
}

// Returns the reason for refusing a window, or an empty string when it is acceptable; it does not
// throw for a bad request, which is left to checked_request. The two level requests are tried
// before the catalogue, and psll is ignored for a catalogue name.
std::string window_refusal(const std::string &kind, double psll) {
  if (same_word(kind, "kaiser")) {
    if (!(std::isfinite(psll) && psll >= 25 && psll <= 250))
      return detail::format("psll of a Kaiser window must lie from 25 to 250 dB, not %g", psll);
    return std::string();
  }
  if (same_word(kind, "flattop")) {
    double highest = -1;
    for (int32_t i = 0; i < getNwins(); ++i)
      if (winlist[i].isft != 0 && winlist[i].psll > highest) highest = winlist[i].psll;
    // The bound is strict: if the highest flat-top level in the catalogue were 200 dB, 199.9 would
    // pass and 200 would not, since some window has to exceed the level asked for.
    if (!(std::isfinite(psll) && psll < highest))
      return detail::format("psll of a Flattop window must lie below %g dB (the catalogue's "
                            "flat-top window with the lowest side lobes), not %g", highest, psll);
    return std::string();
  }
  if (catalogue_name(kind).empty())
    return "unknown window '" + lpsd_message::printable(kind) +
           "'; use Kaiser, Flattop or a catalogue name";
  return std::string();
}

namespace {

// A core result of nf frequencies, every value 0 until the engine writes it.
core_result zeroed_core_result(int64_t nf) {
  core_result r;
  r.P.assign(static_cast<size_t>(nf), 0.0);
  r.Pxx.assign(static_cast<size_t>(nf), 0.0);
  r.enbw.assign(static_cast<size_t>(nf), 0.0);
  return r;
}

}  // namespace

core_result lpsd_core(const double *x, int64_t nx, double fs, const double *m, const double *L,
                      int64_t nf, const std::string &window, double psll,
                      const cancel_callback &cancel) {
  if (x == nullptr || nx < 1) throw error("x must hold at least one sample");
  if (!(std::isfinite(fs) && fs > 0)) throw error("fs must be finite and above 0");
  check_plan(m, L, nf, nx);
  const Request request = checked_request(window, psll);
  core_result r = zeroed_core_result(nf);
  // Carries the caller's callback to the engine and brings back an exception thrown in it. It has
  // to outlive the run, which holds its address.
  detail::Cancel stop{&cancel, nullptr};
  const int32_t status =
      lpsd_run(r.enbw.data(), r.P.data(), r.Pxx.data(), x, nx, m, L, nf, fs, request.type,
               request.psll, 0, cancel ? detail::ask_to_stop : nullptr, &stop);
  // Comes before the status check, so that the caller gets its own exception back and not a
  // general error made from the engine's code.
  if (stop.thrown) std::rethrow_exception(stop.thrown);
  check_status(status);
  return r;
}

core_result lpsd_core(const series_source &source, double fs, const double *m, const double *L,
                      int64_t nf, const std::string &window, double psll,
                      const block_options &blocks, const cancel_callback &cancel) {
  if (source.length < 1 || !source.read)
    throw error("x must be a source of at least one sample with a reader");
  if (!(std::isfinite(fs) && fs > 0)) throw error("fs must be finite and above 0");
  if (blocks.block_size < 0 || blocks.kernel_room < 0)
    throw error("block_size and kernel_room must be 0 (the default) or above");
  check_plan(m, L, nf, source.length);
  const Request request = checked_request(window, psll);
  core_result r = zeroed_core_result(nf);
  detail::Cancel stop{&cancel, nullptr};
  detail::Reader<series_source> reader{&source, nullptr};
  const lpsd_source stored{source.length, detail::read_through<series_source>, &reader};
  const lpsd_source_options options{blocks.block_size, blocks.kernel_room, 0,
                                    cancel ? detail::ask_to_stop : nullptr, &stop};
  // Starts empty so that check_status can tell whether the engine left a line of its own, and
  // otherwise falls back on its fixed wording.
  char message[4096] = "";
  const int32_t status =
      lpsd_source_run(r.enbw.data(), r.P.data(), r.Pxx.data(), &stored, m, L, nf, fs,
                      request.type, request.psll, &options, message, sizeof message);
  // A failure in the caller's reader takes precedence over one in the cancel callback, and both
  // over the status.
  if (reader.thrown) std::rethrow_exception(reader.thrown);
  if (stop.thrown) std::rethrow_exception(stop.thrown);
  check_status(status, message);
  return r;
}

// The sums of one chunk, to be added up over all chunks of the series. The line terms need the
// mean of the whole series, so sum has to be gathered in an earlier pass, where line can be false;
// tx and tt then stay unchanged.
trend_sums chunk_trend_sums(const double *x, int64_t first, int64_t count, int64_t nx,
                            double mean, bool line) {
  check_chunk(x, first, count, nx);
  detail::check_finite(x, first, count, 1, count, 1);
  trend_sums s;
  // Time is counted from the middle of the whole series, not of the chunk, so that sums of
  // different chunks can be added. For nx = 5 the centre is 2 and t runs from -2 to 2: chunks of 2
  // and 3 samples give tt = 4 + 1 and 0 + 1 + 4, together 10. The slope of the least-squares line
  // is then total tx over total tt.
  const double centre = (static_cast<double>(nx) - 1) / 2;
  for (int64_t i = 0; i < count; ++i) {
    s.sum += x[i];
    if (line) {
      const double t = static_cast<double>(first + i) - centre;
      s.tx += t * (x[i] - mean);
      s.tt += t * t;
    }
  }
  return s;
}

void density_interval(const double *S, const double *dof, int64_t n, double level,
                      std::vector<double> *lower, std::vector<double> *upper) {
  // Written as a negated range so that a NaN level is refused as well.
  if (!(level > 0 && level < 1))
    throw error(detail::format("confidence must lie in (0, 1), not %g", level));
  lower->assign(static_cast<size_t>(n), 0.0);
  upper->assign(static_cast<size_t>(n), 0.0);
  if (lpsd_density_interval(S, dof, n, level, lower->data(), upper->data()) != 0)
    throw error(detail::format("confidence must lie in (0, 1), not %g", level));
}

bool iir_stable(const iir_filter &filter) {
  iirfilter_t record;
  // Clears the whole record, so that coefficient slots beyond the filter's own hold 0.
  std::memset(&record, 0, sizeof record);
  record.ntaps = filter.ntaps();
  const std::vector<double> &a = filter.a(), &b = filter.b();
  for (size_t i = 0; i < a.size(); ++i) record.a[i] = a[i];
  for (size_t i = 0; i < b.size(); ++i) record.b[i] = b[i];
  record.gain = filter.gain();
  return mIIRstable(&record) == 1;
}

void iir_set_state(iir_filter *filter, const std::vector<double> &histin,
                   const std::vector<double> &histout) {
  // The state is one value shorter than the taps on each side: a filter of 5 taps takes 4 past
  // inputs and 4 past outputs. Both sizes are checked before either copy, so a refused call leaves
  // the filter's state as it was.
  const size_t nhist = static_cast<size_t>(filter->ntaps() - 1);
  if (histin.size() != nhist || histout.size() != nhist)
    throw error(detail::format("the state of a filter of %d taps holds %zu inputs and %zu "
                               "outputs", filter->ntaps(), nhist, nhist));
  std::copy(histin.begin(), histin.end(), filter->histin_.begin());
  std::copy(histout.begin(), histout.end(), filter->histout_.begin());
}

}  // namespace dunvel
