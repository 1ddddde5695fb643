// plan.cpp: the frequency plan and the window's half main-lobe width for
// the C++ interface: the plan library's routines, their reason thrown as
// dunvel::error instead of printed.
#include "dunvel/dunvel.hpp"
#include "messages.h"

namespace dunvel {

lpsd_plan_t lpsd_plan(int64_t n_samples, double fs, const lpsd_plan_options &options) {
  lpsd_plan_t plan;
  std::string reason;
  if (lpsd_plan(n_samples, fs, options, &plan, &reason) != 0)
    throw error("{plan}" + detail::literal(reason));
  return plan;
}

double lpsd_halfwidth(const std::string &window, double psll, std::string *name) {
  double halfwidth = 0;
  std::string reason;
  if (lpsd_halfwidth(window, psll, &halfwidth, name, &reason) != 0)
    throw error("{halfwidth}" + detail::literal(reason));
  return halfwidth;
}

}  // namespace dunvel
