// progress.h: the commands' progress lines on the host console, which a
// session can turn off. They are on unless the environment variable
// DUNVEL_QUIET is set to a text other than "" or "0"; it is read at every
// line, so `setenv('DUNVEL_QUIET', '1')` in the host (or dunvel_quiet) takes
// effect at the next call. Error texts and the lines that explain an error
// are never held back.
#ifndef DUNVEL_PROGRESS_H
#define DUNVEL_PROGRESS_H

#include <cstdlib>
#include <cstring>

#include "mex.h"

inline bool progress_lines_on() {
  const char *quiet = std::getenv("DUNVEL_QUIET");
  return quiet == nullptr || quiet[0] == '\0' || std::strcmp(quiet, "0") == 0;
}

// mexPrintf of one progress line, unless the session asked for quiet.
template <typename... Args>
inline void progress_printf(const char *format, Args... args) {
  if (progress_lines_on()) mexPrintf(format, args...);
}

#endif  // DUNVEL_PROGRESS_H
