// kaiser.cpp: fitted cubics that give the Kaiser window's parameter alpha for
// a peak side-lobe level, and its figures of merit for an alpha.
#include "taperkit.h"

namespace {

// ((a3 x + a2) x + a1) x + a0: Horner's form fixes the rounding.
double cubic(double a3, double a2, double a1, double a0, double x) {
  return ((a3 * x + a2) * x + a1) * x + a0;
}

}  // namespace

extern "C" {

double kaiser_alpha(double psll) {
  return cubic(0.0889732, -0.493285, 4.71469, -0.0821377, psll / 100.0);
}

double kaiser_rov(double alpha) {
  return (-1.0 / cubic(0.0000442204, -0.000925946, 0.00912223, 0.0061076, alpha)) + 100.0;
}

double kaiser_nenbw(double alpha) {
  return cubic(0.000962211, -0.0264817, 0.411986, 0.768049, alpha);
}

double kaiser_w3db(double alpha) {
  return cubic(0.00086012, -0.0238342, 0.377847, 0.757185, alpha);
}

double kaiser_flatness(double alpha) {
  return -1.0 / cubic(-0.000405621, 0.00642551, 0.262425, 0.141273, alpha);
}

}  // extern "C"
