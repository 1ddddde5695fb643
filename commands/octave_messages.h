// octave_messages.h: the C++ analysis's messages in the words of the
// Octave function that called it. Worded for Octave, a message of the
// analysis names dunvel_lpsd; the host-side functions (dunvel_lpsd_csd,
// dunvel_lpsd_plan, ...) name themselves, so that prefix is exchanged for
// the caller's name. Every error and warning of the C++ analysis that a
// command passes on goes through here.
#ifndef DUNVEL_OCTAVE_MESSAGES_H
#define DUNVEL_OCTAVE_MESSAGES_H

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "dunvel/dunvel.hpp"

// A message pattern of the analysis (dunvel::worded) as caller says it,
// into out (size characters, cut there): "dunvel_lpsd: <text>" becomes
// "<caller>: <text>"; any other text (a file reader's "### ...") is passed
// on as Octave words it.
inline void octave_message_text(const std::string &pattern, const char *caller, char *out,
                                size_t size) {
  const std::string text = dunvel::worded(pattern, dunvel::surface::octave);
  static const char kAnalysisPrefix[] = "dunvel_lpsd: ";
  const size_t prefix = sizeof kAnalysisPrefix - 1;
  if (text.compare(0, prefix, kAnalysisPrefix) == 0)
    std::snprintf(out, size, "%s: %s", caller, text.c_str() + prefix);
  else
    std::snprintf(out, size, "%s", text.c_str());
}

// The Octave message of an error of the C++ analysis.
inline void octave_error_text(const dunvel::error &e, const char *caller, char *out, size_t size) {
  octave_message_text(e.pattern(), caller, out, size);
}

#endif  // DUNVEL_OCTAVE_MESSAGES_H
