// plan_fields.h: the frequency-plan fields of an options record set in one
// call, for the tables of tests whose cases differ in those fields. The plan's
// own options and the C++ API's spectrum options carry the same seven fields.
#ifndef DUNVEL_TEST_PLAN_FIELDS_H
#define DUNVEL_TEST_PLAN_FIELDS_H

template <class Options>
Options plan_fields(const char *window, double psll, decltype(Options::jdes) jdes, double kdes,
                    decltype(Options::kmin) kmin, double fmin = 0, double fmax = 0) {
  Options o;
  o.window = window;
  o.psll = psll;
  o.jdes = jdes;
  o.kdes = kdes;
  o.kmin = kmin;
  o.fmin = fmin;
  o.fmax = fmax;
  return o;
}

#endif  // DUNVEL_TEST_PLAN_FIELDS_H
