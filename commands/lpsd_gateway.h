// lpsd_gateway.h: what the LPSD commands read from the host alike: counts of
// real double arrays, the values of a plan and its segment lengths; their
// result arrays and the columns they return (the window structure is read by
// window_record.h). Plain inline functions with no objects to destroy, so
// that they are safe to use next to mexErrMsgTxt, which may never return.
#ifndef DUNVEL_LPSD_GATEWAY_H
#define DUNVEL_LPSD_GATEWAY_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "gateway_args.h"
#include "lpsd_layout.h"
#include "mex.h"

// Element count of a real double array, refused unless it fits a 32-bit count.
inline int32_t real_double_count(const mxArray *a, const char *what) {
  if (!is_real_double(a)) gateway_fail("### %s must be a real double array.", what);
  const size_t n = mxGetNumberOfElements(a);
  if (n > 2147483647u) gateway_fail("### %s has more than 2147483647 elements.", what);
  return static_cast<int32_t>(n);
}

// Refuses the first of the n values v that is not finite, by its 1-based
// place in what.
inline void require_finite_values(const double *v, size_t n, const char *what) {
  for (size_t j = 0; j < n; ++j)
    if (!std::isfinite(v[j])) gateway_fail("### %s(%d) is not a finite number.", what, static_cast<int>(j + 1));
}

// A plan vector (m or L): a real double array of at least nf finite values.
inline const double *plan_values(const mxArray *a, int32_t nf, const char *what) {
  if (real_double_count(a, what) < nf)
    gateway_fail("### %s must hold at least as many values as f (%d).", what, static_cast<int>(nf));
  const double *v = mxGetPr(a);
  require_finite_values(v, static_cast<size_t>(nf), what);
  return v;
}

// The segment count divides by the rounded length, so every rounded length
// must lie in 1 ... nx (and fit a window's 32-bit length).
inline void check_segment_lengths(const double *L, int32_t nf, int64_t nx) {
  for (int32_t j = 0; j < nf; ++j) {
    if (!lpsd_layout::length_in_range(L[j], nx))
      gateway_fail("### L(%d) = %g gives a segment length outside 1 ... nx = %lld.",
                   static_cast<int>(j + 1), L[j], static_cast<long long>(nx));
  }
}

// The plan as the LPSD commands take it: fs, f (only its count is used), r
// (checked, not read), m and L, each checked before it is read.
struct PlanArgs {
  double fs = 0.0;
  int32_t nf = 0;
  const double *m = nullptr, *L = nullptr;
};

inline PlanArgs read_plan(const mxArray *fs, const mxArray *f, const mxArray *r,
                          const mxArray *m, const mxArray *L) {
  PlanArgs plan;
  require_double_class(fs, "fs");
  if (!is_finite_real_scalar(fs) || !(mxGetPr(fs)[0] > 0.0))
    gateway_fail("### fs must be a finite real number above 0.");
  plan.fs = mxGetScalar(fs);
  plan.nf = real_double_count(f, "f");
  real_double_count(r, "r");
  plan.m = plan_values(m, plan.nf, "m");
  plan.L = plan_values(L, plan.nf, "L");
  return plan;
}

// n doubles from the host allocator (one at least: some hosts answer an
// empty request with null), or the command ends with message.
inline double *host_array(int32_t n, const char *message) {
  double *a = static_cast<double *>(mxCalloc(n > 0 ? static_cast<size_t>(n) : 1, sizeof(double)));
  if (a == nullptr) mexErrMsgTxt(message);
  return a;
}

// A new column of the host holding n values.
inline mxArray *column(const double *values, int32_t n) {
  mxArray *result = mxCreateDoubleMatrix(static_cast<mwSize>(n), 1, mxREAL);
  if (n > 0) std::memcpy(mxGetPr(result), values, static_cast<size_t>(n) * sizeof(double));
  return result;
}

#endif  // DUNVEL_LPSD_GATEWAY_H
