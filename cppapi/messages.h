// messages.h: the C++ interface's error texts: printf-style formatting into
// a dunvel::error, so that each message reads as the command's own.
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

}  // namespace detail
}  // namespace dunvel

#endif  // DUNVEL_CPPAPI_MESSAGES_H
