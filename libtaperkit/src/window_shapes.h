// window_shapes.h: what kind of formula each catalogue shape is, so that the
// window sampling can evaluate whole windows from one table of cosines
// instead of calling the shape function sample by sample.
#ifndef TAPERKIT_WINDOW_SHAPES_H
#define TAPERKIT_WINDOW_SHAPES_H

#include "taperkit.h"

namespace taperkit_shapes {

// kOther: not known here; sampled through the shape function.
enum class Kind { kRectangular, kWelch, kBartlett, kHanning, kCosineSum, kOther };

// A cosine sum c[0] + c[1] cos(theta) + ... + c[n-1] cos((n-1) theta), theta
// = 2 pi z, terms added in rising order. FTHP is given here in this form, with
// the signs that its shift by pi brings.
struct Shape {
  Kind kind;
  const double *c;  // kCosineSum only
  int n;            // number of coefficients, kCosineSum only
};

// The formula of a catalogue entry's shape function.
Shape shape_of(taperkit_shape_fn winfun);

}  // namespace taperkit_shapes

#endif  // TAPERKIT_WINDOW_SHAPES_H
