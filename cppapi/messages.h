// messages.h: the C++ interface's error texts: printf-style formatting of a
// message pattern, and the caller's own text made safe to put in one.
#ifndef DUNVEL_CPPAPI_MESSAGES_H
#define DUNVEL_CPPAPI_MESSAGES_H

#include <cstdarg>
#include <cstdio>
#include <string>

#include "dunvel/dunvel.hpp"

namespace dunvel {
namespace detail {

// The text of a printf format and its arguments.
inline std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char *fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

// Text of the caller's (a name, a path, a library's message) as it stands
// in a message pattern: its braces doubled, so that none reads as a token.
inline std::string literal(const std::string &text) {
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '{') out += '{';
  }
  return out;
}

}  // namespace detail
}  // namespace dunvel

#endif  // DUNVEL_CPPAPI_MESSAGES_H
