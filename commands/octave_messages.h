// octave_messages.h: the C++ analysis's messages in the words of the
// Octave function that called it. The analysis names itself dunvel_lpsd;
// the host-side functions (dunvel_lpsd_csd, dunvel_lpsd_plan, ...) name
// themselves, so the prefix is exchanged for the caller's name. Every error
// and warning of the C++ analysis that a command passes on goes through
// here, so that this is the one place that knows how their text reads.
#ifndef DUNVEL_OCTAVE_MESSAGES_H
#define DUNVEL_OCTAVE_MESSAGES_H

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "dunvel/dunvel.hpp"

// The text of a message of the analysis, as caller says it, into out (size
// characters, cut there): "dunvel_lpsd: <text>" becomes "<caller>: <text>";
// any other text (a file reader's "### ...") is passed on unchanged.
inline void octave_message_text(const char *text, const char *caller, char *out, size_t size) {
  static const char kAnalysisPrefix[] = "dunvel_lpsd: ";
  const size_t prefix = sizeof kAnalysisPrefix - 1;
  if (std::strncmp(text, kAnalysisPrefix, prefix) == 0)
    std::snprintf(out, size, "%s: %s", caller, text + prefix);
  else
    std::snprintf(out, size, "%s", text);
}

// The Octave message of an error of the C++ analysis.
inline void octave_error_text(const dunvel::error &e, const char *caller, char *out, size_t size) {
  octave_message_text(e.what(), caller, out, size);
}

#endif  // DUNVEL_OCTAVE_MESSAGES_H
