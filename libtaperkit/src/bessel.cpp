// bessel.cpp: the modified Bessel function of the first kind of order zero,
// I0(x), and its scaled form exp(-|x|) I0(x), by two-range rational minimax
// approximations. The Kaiser window is sampled from it.
//
// Every working value lives on the stack, so the routines are reentrant and
// may be called from several threads at once.
#include "taperkit.h"

#include <cmath>
#include <limits>

#include "bessel_ranges.h"

namespace {

using namespace bessel_ranges;

const double kOne = 1.0;
const double kMaxArgument = 713.986;    // largest x for which I0(x) is finite
const double kMaxUnsplit = 698.986;     // largest x for which exp(x) is used whole
const double kSplit = 40.0;
const double kExpSplit = 2.353852668370199854e17;  // e^40
const double kHuge = 1.79e308;

}  // namespace

extern "C" {

int calci0_(const double *arg, double *result, const int *jint) {
  const double x = std::fabs(*arg);
  if (x < kTiny) {
    *result = kOne;
  } else if (x < kRangeBoundary) {
    double value = first_range(x);
    if (*jint == 2) value = value * std::exp(-x);
    *result = value;
  } else if (x >= kRangeBoundary) {
    if (*jint == 1 && x > kMaxArgument) {
      *result = kHuge;
    } else {
      double value = second_range(x);
      if (*jint == 2) {
        value = (value - kPP[0]) / std::sqrt(x);
      } else {
        // Split the exponential so that it cannot overflow before the
        // division by sqrt(x) brings the value back into range.
        double a, b;
        if (x <= kMaxUnsplit) {
          a = std::exp(x);
          b = kOne;
        } else {
          a = std::exp(x - kSplit);
          b = kExpSplit;
        }
        value = ((value * a - kPP[0] * a) / std::sqrt(x)) * b;
      }
      *result = value;
    }
  } else {
    // Not a number: it passes none of the range tests.
    *result = std::numeric_limits<double>::quiet_NaN();
  }
  return 0;
}

double besi0_(const double *x) {
  const int jint = 1;
  double result;
  calci0_(x, &result, &jint);
  return result;
}

double besei0_(const double *x) {
  const int jint = 2;
  double result;
  calci0_(x, &result, &jint);
  return result;
}

double netlibi0(double x) {
  const double arg = x;
  return besi0_(&arg);
}

}  // extern "C"
