// zero_phase.cpp: transfer functions (b, a) and second-order sections in
// transposed direct form II, their steady states and stability checks, and
// zero-phase filtering of a record extended at both ends. The recurrences
// take the operations in the order of scipy.signal's lfilter and sosfilt,
// one sample after the other, so that a record split into blocks gives the
// bits of one call.
#include "zero_phase.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

int32_t refuse(int32_t status, char *message, size_t size, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
int32_t refuse(int32_t status, char *message, size_t size, const char *format, ...) {
  if (message != nullptr && size > 0) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, size, format, args);
    va_end(args);
  }
  return status;
}

bool all_finite(const double *v, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Whether every root of 1 + a[1] z^-1 + ... + a[order] z^-order lies inside
// the unit circle: the step-down recursion of the Schur-Cohn test, every
// reflection coefficient of magnitude below 1.
bool denominator_stable(const double *a, int32_t order) {
  std::vector<double> poly(a, a + order + 1), lower(static_cast<size_t>(order) + 1);
  for (int32_t m = order; m >= 1; --m) {
    const double k = poly[m];
    if (!(std::fabs(k) < 1.0)) return false;
    const double scale = 1.0 - k * k;
    for (int32_t i = 0; i < m; ++i) lower[i] = (poly[i] - k * poly[m - i]) / scale;
    for (int32_t i = 0; i < m; ++i) poly[i] = lower[i];
  }
  return true;
}

// The steady state of one normalised filter of the given order (bn, an with
// an[0] = 1) after an input of 1: zi solves (I - A^T) zi = b[1:] - a[1:] b[0]
// for the companion matrix A of an; its rows sum to
// zi[0] (1 + a[1] + ... + a[order]) = sum(b[1:] - a[1:] b[0]), and row i
// gives zi[i + 1] from zi[i].
bool steady_state(const double *bn, const double *an, int32_t order, double *zi) {
  if (order == 0) return true;
  double sum_a = 0.0, sum_rhs = 0.0;
  for (int32_t i = 0; i <= order; ++i) sum_a += an[i];
  if (sum_a == 0.0) return false;
  for (int32_t i = 1; i <= order; ++i) sum_rhs += bn[i] - an[i] * bn[0];
  zi[0] = sum_rhs / sum_a;
  for (int32_t i = 0; i + 1 < order; ++i)
    zi[i + 1] = (an[i + 1] * zi[0] + zi[i]) - (bn[i + 1] - an[i + 1] * bn[0]);
  return true;
}

// The record x (n samples) extended by edge samples at each end into ext
// (n + 2 edge values), edge < n.
void extend(const double *x, int64_t n, int32_t padtype, int64_t edge, double *ext) {
  std::memcpy(ext + edge, x, static_cast<size_t>(n) * sizeof(double));
  const double first = x[0], last = x[n - 1];
  for (int64_t k = 1; k <= edge; ++k) {
    double left = first, right = last;
    if (padtype == ZP_PAD_ODD) {
      left = 2.0 * first - x[k];
      right = 2.0 * last - x[n - 1 - k];
    } else if (padtype == ZP_PAD_EVEN) {
      left = x[k];
      right = x[n - 1 - k];
    }
    ext[edge - k] = left;
    ext[edge + n - 1 + k] = right;
  }
}

// The extension's length for a padtype and padlen, or a refusal.
int32_t check_padding(int32_t padtype, int64_t padlen, int64_t n, int64_t *edge, char *message,
                      size_t size) {
  if (padtype != ZP_PAD_NONE && padtype != ZP_PAD_ODD && padtype != ZP_PAD_EVEN &&
      padtype != ZP_PAD_CONSTANT)
    return refuse(ZP_BAD_ARGUMENT, message, size, "padtype %d is not one of the padding kinds",
                  static_cast<int>(padtype));
  if (padlen < 0)
    return refuse(ZP_BAD_ARGUMENT, message, size, "padlen must be 0 or more, not %lld",
                  static_cast<long long>(padlen));
  *edge = padtype == ZP_PAD_NONE ? 0 : padlen;
  if (n < 1 || n <= *edge)
    return refuse(ZP_TOO_SHORT, message, size,
                  "the record of %lld sample%s must be longer than the padding of %lld",
                  static_cast<long long>(n), n == 1 ? "" : "s", static_cast<long long>(*edge));
  return ZP_OK;
}

// The two passes over the extended record ext (m samples) in place, through
// run(state, in, out, count), each from the steady state zi (width values)
// times the pass's first input.
template <typename Run>
void two_passes(Run run, const double *zi, int32_t width, double *ext, int64_t m) {
  std::vector<double> state(static_cast<size_t>(width));
  for (int32_t i = 0; i < width; ++i) state[i] = zi[i] * ext[0];
  run(state.data(), ext, ext, m);
  for (int64_t i = 0, j = m - 1; i < j; ++i, --j) std::swap(ext[i], ext[j]);
  for (int32_t i = 0; i < width; ++i) state[i] = zi[i] * ext[0];
  run(state.data(), ext, ext, m);
  for (int64_t i = 0, j = m - 1; i < j; ++i, --j) std::swap(ext[i], ext[j]);
}

// A transfer function of order O over n samples, its state in registers
// meanwhile: the arithmetic of zp_ba_run's general loop, sample by sample.
template <int O>
inline void transfer_function(const double *bn, const double *an, double *state, const double *x,
                              double *y, int64_t n) {
  double z[O], b[O + 1], a[O + 1];
  for (int i = 0; i < O; ++i) z[i] = state[i];
  for (int i = 0; i <= O; ++i) b[i] = bn[i], a[i] = an[i];
  for (int64_t t = 0; t < n; ++t) {
    const double xt = x[t];
    const double yt = z[0] + b[0] * xt;
#pragma GCC unroll 12
    for (int k = 0; k + 1 < O; ++k) z[k] = z[k + 1] + xt * b[k + 1] - yt * a[k + 1];
    z[O - 1] = xt * b[O] - yt * a[O];
    y[t] = yt;
  }
  for (int i = 0; i < O; ++i) state[i] = z[i];
}

// Samples a group of sections takes at a time before the next group, and
// the most sections of a group (16 state registers; orders up to 16 in one
// pass over the samples).
constexpr int64_t kSectionBlock = 1024;
constexpr int32_t kLargestGroup = 8;

// G sections (5 coefficients each, state z: 2 each) over count samples of in
// into out (which may be in), the states held in registers meanwhile. The
// sections go as a wavefront: in step t section g takes sample t - g, so
// that the steps' sections do not wait for each other; each section still
// meets its samples in order with the arithmetic of one at a time.
template <int G>
inline void section_group(const double *c, double *z, const double *in, double *out,
                          int64_t count) {
  double z0[G], z1[G], k[G][5], value[G];
  for (int g = 0; g < G; ++g) {
    z0[g] = z[2 * g];
    z1[g] = z[2 * g + 1];
    for (int i = 0; i < 5; ++i) k[g][i] = c[5 * g + i];
    value[g] = 0.0;
  }
  // Section g on its next sample, whose input is x.
  // The input's terms are summed before the result's is taken away, so that
  // a sample waits on the one before for a product and two additions only.
  auto advance = [&](int g, double x) {
    const double result = k[g][0] * x + z0[g];
    z0[g] = (k[g][1] * x + z1[g]) - k[g][3] * result;
    z1[g] = k[g][2] * x - k[g][4] * result;
    value[g] = result;
  };
  const int64_t lag = G - 1, steps = count + lag;
  // Sections from the highest down, so that section g reads value[g - 1]
  // of the step before.
  for (int64_t t = 0; t < steps; ++t) {
    if (t >= lag && t < count) {
#pragma GCC unroll 8
      for (int g = G - 1; g > 0; --g) advance(g, value[g - 1]);
      advance(0, in[t]);
      out[t - lag] = value[G - 1];
      continue;
    }
    for (int g = G - 1; g >= 0; --g) {
      const int64_t u = t - g;
      if (u < 0 || u >= count) continue;
      advance(g, g == 0 ? in[u] : value[g - 1]);
      if (g == G - 1) out[u] = value[g];
    }
  }
  for (int g = 0; g < G; ++g) {
    z[2 * g] = z0[g];
    z[2 * g + 1] = z1[g];
  }
}

// Zero phase of n samples x into y for a filter of width state values, its
// steady state from steady(zi) and its recurrence run(state, in, out, m).
template <typename Steady, typename Run>
int32_t zero_phase(int32_t width, Steady steady, Run run, const double *x, int64_t n,
                   int32_t padtype, int64_t padlen, double *y, char *message, size_t size) {
  int64_t edge = 0;
  const int32_t status = check_padding(padtype, padlen, n, &edge, message, size);
  if (status != ZP_OK) return status;
  try {
    std::vector<double> zi(static_cast<size_t>(width) + 1, 0.0);
    const int32_t found = steady(zi.data());
    if (found != ZP_OK) return found;
    std::vector<double> ext(static_cast<size_t>(n + 2 * edge));
    extend(x, n, padtype, edge, ext.data());
    two_passes(run, zi.data(), width, ext.data(), static_cast<int64_t>(ext.size()));
    std::memmove(y, ext.data() + edge, static_cast<size_t>(n) * sizeof(double));
  } catch (const std::bad_alloc &) {
    return refuse(ZP_NO_MEMORY, message, size, "out of memory for the extended record");
  }
  return ZP_OK;
}

}  // namespace

extern "C" {

int32_t zp_ba_normalise(const double *b, int32_t nb, const double *a, int32_t na,
                        int32_t allow_unstable, double *bn, double *an, int32_t *order,
                        char *message, size_t message_size) {
  if (b == nullptr || a == nullptr || nb < 1 || na < 1)
    return refuse(ZP_BAD_ARGUMENT, message, message_size,
                  "b and a must hold at least one coefficient each");
  const int32_t n = nb > na ? nb : na;
  if (n - 1 > ZP_MAX_ORDER)
    return refuse(ZP_BAD_ARGUMENT, message, message_size,
                  "the order %d is above the largest, %d: use second-order sections",
                  static_cast<int>(n - 1), ZP_MAX_ORDER);
  if (!all_finite(b, nb) || !all_finite(a, na))
    return refuse(ZP_BAD_ARGUMENT, message, message_size,
                  "b and a must hold finite numbers only");
  if (a[0] == 0.0)
    return refuse(ZP_BAD_ARGUMENT, message, message_size, "a[0] must not be 0");
  for (int32_t i = 0; i < n; ++i) {
    bn[i] = i < nb ? b[i] / a[0] : 0.0;
    an[i] = i < na ? a[i] / a[0] : 0.0;
  }
  *order = n - 1;
  if (!allow_unstable && !denominator_stable(an, n - 1))
    return refuse(ZP_UNSTABLE, message, message_size,
                  "the denominator a has a root on or outside the unit circle: the filter is "
                  "not stable");
  return ZP_OK;
}

void zp_ba_run(const double *bn, const double *an, int32_t order, double *state, const double *x,
               double *y, int64_t n) {
  switch (order) {
    case 0:
      for (int64_t t = 0; t < n; ++t) y[t] = bn[0] * x[t];
      return;
    case 1: transfer_function<1>(bn, an, state, x, y, n); return;
    case 2: transfer_function<2>(bn, an, state, x, y, n); return;
    case 3: transfer_function<3>(bn, an, state, x, y, n); return;
    case 4: transfer_function<4>(bn, an, state, x, y, n); return;
    case 5: transfer_function<5>(bn, an, state, x, y, n); return;
    case 6: transfer_function<6>(bn, an, state, x, y, n); return;
    case 7: transfer_function<7>(bn, an, state, x, y, n); return;
    case 8: transfer_function<8>(bn, an, state, x, y, n); return;
    case 9: transfer_function<9>(bn, an, state, x, y, n); return;
    case 10: transfer_function<10>(bn, an, state, x, y, n); return;
    case 11: transfer_function<11>(bn, an, state, x, y, n); return;
    case 12: transfer_function<12>(bn, an, state, x, y, n); return;
    default: break;
  }
  const double b0 = bn[0];
  for (int64_t t = 0; t < n; ++t) {
    const double xt = x[t];
    const double yt = state[0] + b0 * xt;
    for (int32_t k = 0; k + 1 < order; ++k)
      state[k] = state[k + 1] + xt * bn[k + 1] - yt * an[k + 1];
    state[order - 1] = xt * bn[order] - yt * an[order];
    y[t] = yt;
  }
}

int32_t zp_ba_steady_state(const double *bn, const double *an, int32_t order, double *zi,
                           char *message, size_t message_size) {
  if (!steady_state(bn, an, order, zi))
    return refuse(ZP_BAD_ARGUMENT, message, message_size,
                  "the filter has a pole at z = 1 and no steady state");
  return ZP_OK;
}

int32_t zp_sos_normalise(const double *rows, int32_t nsections, double gain,
                         int32_t allow_unstable, double *sections, char *message,
                         size_t message_size) {
  if (rows == nullptr || nsections < 1)
    return refuse(ZP_BAD_ARGUMENT, message, message_size, "sos must hold at least one section");
  if (!all_finite(rows, 6 * int64_t{nsections}) || !std::isfinite(gain))
    return refuse(ZP_BAD_ARGUMENT, message, message_size,
                  "sos and the gain must hold finite numbers only");
  for (int32_t s = 0; s < nsections; ++s) {
    const double *r = rows + 6 * s;
    if (r[3] == 0.0)
      return refuse(ZP_BAD_ARGUMENT, message, message_size,
                    "section %d has a0 = 0: a0 must not be 0", static_cast<int>(s));
    double *out = sections + 5 * s;
    const double scale = s == 0 ? gain : 1.0;
    out[0] = scale * (r[0] / r[3]);
    out[1] = scale * (r[1] / r[3]);
    out[2] = scale * (r[2] / r[3]);
    out[3] = r[4] / r[3];
    out[4] = r[5] / r[3];
    const double a[3] = {1.0, out[3], out[4]};
    if (!allow_unstable && !denominator_stable(a, 2))
      return refuse(ZP_UNSTABLE, message, message_size,
                    "section %d has a pole on or outside the unit circle: it is not stable",
                    static_cast<int>(s));
  }
  return ZP_OK;
}

void zp_sos_run(const double *sections, int32_t nsections, double *state, const double *x,
                double *y, int64_t n) {
  // Groups of up to eight sections go over a block at a time, their states
  // in registers; the next group takes the block from y. Each section's
  // arithmetic is the same in any order of the loops, so the bits are those
  // of one section after the other, sample by sample.
  if (nsections < 1) {
    if (y != x) std::memmove(y, x, static_cast<size_t>(n) * sizeof(double));
    return;
  }
  for (int64_t first = 0; first < n; first += kSectionBlock) {
    const int64_t count = n - first < kSectionBlock ? n - first : kSectionBlock;
    const double *in = x + first;
    for (int32_t s = 0; s < nsections; s += kLargestGroup) {
      const int32_t group = nsections - s < kLargestGroup ? nsections - s : kLargestGroup;
      const double *c = sections + 5 * s;
      double *z = state + 2 * s;
      switch (group) {
        case 1: section_group<1>(c, z, in, y + first, count); break;
        case 2: section_group<2>(c, z, in, y + first, count); break;
        case 3: section_group<3>(c, z, in, y + first, count); break;
        case 4: section_group<4>(c, z, in, y + first, count); break;
        case 5: section_group<5>(c, z, in, y + first, count); break;
        case 6: section_group<6>(c, z, in, y + first, count); break;
        case 7: section_group<7>(c, z, in, y + first, count); break;
        default: section_group<8>(c, z, in, y + first, count); break;
      }
      in = y + first;
    }
  }
}

int32_t zp_sos_steady_state(const double *sections, int32_t nsections, double *zi,
                            char *message, size_t message_size) {
  double scale = 1.0;
  for (int32_t s = 0; s < nsections; ++s) {
    const double *c = sections + 5 * s;
    const double b[3] = {c[0], c[1], c[2]}, a[3] = {1.0, c[3], c[4]};
    double section_zi[2];
    if (!steady_state(b, a, 2, section_zi))
      return refuse(ZP_BAD_ARGUMENT, message, message_size,
                    "section %d has a pole at z = 1 and no steady state", static_cast<int>(s));
    zi[2 * s] = scale * section_zi[0];
    zi[2 * s + 1] = scale * section_zi[1];
    scale *= (b[0] + b[1] + b[2]) / (a[0] + a[1] + a[2]);
  }
  return ZP_OK;
}

int64_t zp_ba_default_padlen(int32_t order) { return 3 * (int64_t{order} + 1); }

int64_t zp_sos_default_padlen(const double *sections, int32_t nsections) {
  int32_t zero_b2 = 0, zero_a2 = 0;
  for (int32_t s = 0; s < nsections; ++s) {
    if (sections[5 * s + 2] == 0.0) ++zero_b2;
    if (sections[5 * s + 4] == 0.0) ++zero_a2;
  }
  return 3 * (2 * int64_t{nsections} + 1 - (zero_b2 < zero_a2 ? zero_b2 : zero_a2));
}

int32_t zp_ba_zero_phase(const double *bn, const double *an, int32_t order, const double *x,
                         int64_t n, int32_t padtype, int64_t padlen, double *y, char *message,
                         size_t message_size) {
  return zero_phase(
      order,
      [&](double *zi) {
        return zp_ba_steady_state(bn, an, order, zi, message, message_size);
      },
      [&](double *state, const double *in, double *out, int64_t m) {
        zp_ba_run(bn, an, order, state, in, out, m);
      },
      x, n, padtype, padlen, y, message, message_size);
}

int32_t zp_sos_zero_phase(const double *sections, int32_t nsections, const double *x,
                          int64_t n, int32_t padtype, int64_t padlen, double *y, char *message,
                          size_t message_size) {
  return zero_phase(
      2 * nsections,
      [&](double *zi) {
        return zp_sos_steady_state(sections, nsections, zi, message, message_size);
      },
      [&](double *state, const double *in, double *out, int64_t m) {
        zp_sos_run(sections, nsections, state, in, out, m);
      },
      x, n, padtype, padlen, y, message, message_size);
}

}  // extern "C"
