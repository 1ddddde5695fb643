// filters.cpp: dunvel::ba_filter and dunvel::sos_filter, a transfer function
// and a cascade of second-order sections with their state between blocks,
// and dunvel::filtfilt, zero phase as scipy.signal.filtfilt and sosfiltfilt
// do it, over the filter engine's routines; refusals name the C++ routine
// in the C++ interface's words only ({cpp:...}), so that another surface
// can pass them on as its own.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"
#include "messages.h"
#include "zero_phase.h"

namespace dunvel {
namespace {

// A refusal of the engine as the C++ interface's error, named for routine.
[[noreturn]] void fail(const char *routine, int32_t status, const char *message) {
  // The message is a pattern whose braces mark tokens, so the engine's own text goes through
  // detail::literal to stand as plain text. Only ZP_NO_MEMORY becomes a memory fault; any other
  // status counts as a bad value.
  throw error(std::string("{cpp:") + routine + ": }" + detail::literal(message),
              status == ZP_NO_MEMORY ? fault::memory : fault::value);
}

// The match is exact, so "Odd" is refused. The refusal names filtfilt outright because its two
// pointer overloads are the callers.
int32_t padding_kind(const std::string &padtype) {
  if (padtype == "odd") return ZP_PAD_ODD;
  if (padtype == "even") return ZP_PAD_EVEN;
  if (padtype == "constant") return ZP_PAD_CONSTANT;
  if (padtype == "none") return ZP_PAD_NONE;
  throw error("{cpp:dunvel::filtfilt: }padtype must be 'odd', 'even', 'constant' or 'none', not '" +
              detail::literal(padtype) + "'");
}

void check_block(const char *routine, const double *in, const double *out, int64_t n) {
  if (n < 0)
    throw error(detail::format("{cpp:%s: }n must be 0 or more, not %lld", routine,
                               static_cast<long long>(n)));
  // Null pointers pass when n is 0. The vector overloads need this, since data() of an empty
  // vector may be null.
  if (n > 0 && (in == nullptr || out == nullptr))
    throw error(std::string("{cpp:") + routine + ": }in and out must point to n samples each");
}

}  // namespace

// ---- Transfer functions -----------------------------------------------------------

ba_filter::ba_filter(const std::vector<double> &b, const std::vector<double> &a,
                     bool allow_unstable) {
  // Tested before the sizes are narrowed to 32 bits and before the engine writes into the fixed
  // arrays below. The order is the longer length less one: 3 values of b and 2 of a make order 2.
  // An empty b or a is left to zp_ba_normalise.
  if (b.size() > ZP_MAX_ORDER + 1 || a.size() > ZP_MAX_ORDER + 1)
    throw error(detail::format(
        "{cpp:dunvel::ba_filter: }the order %zu is above the largest, %d: use sos_filter",
        std::max(b.size(), a.size()) - 1, ZP_MAX_ORDER));
  double bn[ZP_MAX_ORDER + 1], an[ZP_MAX_ORDER + 1];
  char message[256] = "";
  const int32_t status = zp_ba_normalise(b.data(), static_cast<int32_t>(b.size()), a.data(),
                                         static_cast<int32_t>(a.size()), allow_unstable, bn, an,
                                         &order_, message, sizeof message);
  if (status != ZP_OK) fail("dunvel::ba_filter", status, message);
  // Both vectors keep order_ + 1 coefficients, however long the caller's were, and the state keeps
  // order_ values: order 2 gives three, three and two. Order 0 leaves the state empty.
  b_.assign(bn, bn + order_ + 1);
  a_.assign(an, an + order_ + 1);
  state_.assign(static_cast<size_t>(order_), 0.0);
}

// The engine is given state_ itself to update, so each call carries on where the last one ended.
// Call reset() before an unrelated series.
void ba_filter::process(const double *in, double *out, int64_t n) {
  check_block("dunvel::ba_filter::process", in, out, n);
  zp_ba_run(b_.data(), a_.data(), order_, state_.data(), in, out, n);
}

std::vector<double> ba_filter::process(const std::vector<double> &block) {
  std::vector<double> out(block.size());
  process(block.data(), out.data(), static_cast<int64_t>(block.size()));
  return out;
}

void ba_filter::reset() { std::fill(state_.begin(), state_.end(), 0.0); }

void ba_filter::set_steady_state(double x0) {
  // One value more than the state, so that data() points to storage even at order 0.
  std::vector<double> zi(state_.size() + 1, 0.0);
  char message[256] = "";
  const int32_t status =
      zp_ba_steady_state(b_.data(), a_.data(), order_, zi.data(), message, sizeof message);
  if (status != ZP_OK) fail("dunvel::ba_filter::set_steady_state", status, message);
  // The filter is linear, so the steady state for a constant input of 1, times x0, is the one for
  // a constant input of x0. A refusal above throws first and leaves the old state in place.
  for (size_t i = 0; i < state_.size(); ++i) state_[i] = zi[i] * x0;
}

void ba_filter::set_state(const std::vector<double> &state) {
  // The engine gets only a pointer to the state and takes its length from the order, so the size
  // must never change after construction.
  if (state.size() != state_.size())
    throw error(detail::format(
        "{cpp:dunvel::ba_filter::set_state: }the state holds %zu values, not %zu", state_.size(),
        state.size()));
  state_ = state;
}

// ---- Second-order sections -----------------------------------------------------------

sos_filter::sos_filter(const std::vector<double> &sos, double gain, bool allow_unstable) {
  if (sos.empty() || sos.size() % 6 != 0)
    throw error(detail::format(
        "{cpp:dunvel::sos_filter: }sos must hold 6 values a section (b0 b1 b2 a0 a1 a2), not %zu",
        sos.size()));
  // Checked before the count is narrowed to 32 bits.
  if (sos.size() / 6 > 1000000)
    throw error("{cpp:dunvel::sos_filter: }sos must hold at most 1000000 sections");
  const int32_t n = static_cast<int32_t>(sos.size() / 6);
  // Five values are kept per section, b0 b1 b2 a1 a2, as a0 is 1 after normalising. Two sections
  // thus take 12 values in and keep 10, with 4 state values. The gain is not stored apart:
  // zp_sos_run is never given one, so it has to be contained in these coefficients.
  sections_.assign(5 * static_cast<size_t>(n), 0.0);
  char message[256] = "";
  const int32_t status = zp_sos_normalise(sos.data(), n, gain, allow_unstable, sections_.data(),
                                          message, sizeof message);
  if (status != ZP_OK) fail("dunvel::sos_filter", status, message);
  state_.assign(2 * static_cast<size_t>(n), 0.0);
}

void sos_filter::process(const double *in, double *out, int64_t n) {
  check_block("dunvel::sos_filter::process", in, out, n);
  zp_sos_run(sections_.data(), sections(), state_.data(), in, out, n);
}

std::vector<double> sos_filter::process(const std::vector<double> &block) {
  std::vector<double> out(block.size());
  process(block.data(), out.data(), static_cast<int64_t>(block.size()));
  return out;
}

void sos_filter::reset() { std::fill(state_.begin(), state_.end(), 0.0); }

void sos_filter::set_steady_state(double x0) {
  std::vector<double> zi(state_.size());
  char message[256] = "";
  const int32_t status =
      zp_sos_steady_state(sections_.data(), sections(), zi.data(), message, sizeof message);
  if (status != ZP_OK) fail("dunvel::sos_filter::set_steady_state", status, message);
  // Scaling the input of a linear cascade scales the state of every section alike, so one factor
  // serves them all.
  for (size_t i = 0; i < state_.size(); ++i) state_[i] = zi[i] * x0;
}

void sos_filter::set_state(const std::vector<double> &state) {
  if (state.size() != state_.size())
    throw error(detail::format(
        "{cpp:dunvel::sos_filter::set_state: }the state holds %zu values (2 a section), not %zu",
        state_.size(), state.size()));
  state_ = state;
}

// Rebuilds rows of six from the five stored values by putting 1.0 back as a0. These are the
// normalised coefficients, so they can differ from the ones passed to the constructor.
std::vector<double> sos_filter::sos() const {
  std::vector<double> rows;
  for (int32_t s = 0; s < sections(); ++s) {
    const double *c = sections_.data() + 5 * s;
    rows.insert(rows.end(), {c[0], c[1], c[2], 1.0, c[3], c[4]});
  }
  return rows;
}

// ---- Zero phase -------------------------------------------------------------------------

void filtfilt(const ba_filter &filter, const double *x, double *y, int64_t n,
              const zero_phase_options &options) {
  check_block("dunvel::filtfilt", x, y, n);
  const int32_t kind = padding_kind(options.padtype);
  // A negative padlen asks for the default, which here depends on the order alone; 0 is passed on
  // as given. The filter's running state is not handed to the engine, so a stream in progress is
  // undisturbed.
  const int64_t padlen = options.padlen < 0 ? zp_ba_default_padlen(filter.order()) : options.padlen;
  char message[256] = "";
  const int32_t status = zp_ba_zero_phase(filter.b().data(), filter.a().data(), filter.order(), x,
                                          n, kind, padlen, y, message, sizeof message);
  if (status != ZP_OK) fail("dunvel::filtfilt", status, message);
}

void filtfilt(const sos_filter &filter, const double *x, double *y, int64_t n,
              const zero_phase_options &options) {
  check_block("dunvel::filtfilt", x, y, n);
  const int32_t kind = padding_kind(options.padtype);
  const std::vector<double> rows = filter.sos();
  std::vector<double> sections;
  for (size_t s = 0; s < rows.size() / 6; ++s) {
    const double *r = rows.data() + 6 * s;
    // Drops r[3], the a0 that sos() always sets to 1, to get back the engine's five values a
    // section; no division is needed.
    sections.insert(sections.end(), {r[0], r[1], r[2], r[4], r[5]});
  }
  // Unlike the transfer function's default, this one is worked out from the coefficients, so the
  // sections must be built first.
  const int64_t padlen = options.padlen < 0
                             ? zp_sos_default_padlen(sections.data(), filter.sections())
                             : options.padlen;
  char message[256] = "";
  const int32_t status = zp_sos_zero_phase(sections.data(), filter.sections(), x, n, kind, padlen,
                                           y, message, sizeof message);
  if (status != ZP_OK) fail("dunvel::filtfilt", status, message);
}

std::vector<double> filtfilt(const ba_filter &filter, const std::vector<double> &x,
                             const zero_phase_options &options) {
  std::vector<double> y(x.size());
  filtfilt(filter, x.data(), y.data(), static_cast<int64_t>(x.size()), options);
  return y;
}

std::vector<double> filtfilt(const sos_filter &filter, const std::vector<double> &x,
                             const zero_phase_options &options) {
  // The pointer overload writes exactly x.size() samples, so y is sized beforehand. An empty x
  // still has its padtype checked.
  std::vector<double> y(x.size());
  filtfilt(filter, x.data(), y.data(), static_cast<int64_t>(x.size()), options);
  return y;
}

}  // namespace dunvel
