// lpsd_message.h: the one line a block-wise LPSD routine leaves in its
// caller's message buffer when it fails.
#ifndef DUNVEL_LPSD_MESSAGE_H
#define DUNVEL_LPSD_MESSAGE_H

#include <stddef.h>

#include <cstdarg>
#include <cstdio>

namespace lpsd_message {

// Formats into message (size bytes, terminated); nothing without a buffer.
inline void say(char *message, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
inline void say(char *message, size_t size, const char *format, ...) {
  if (message == nullptr || size == 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, size, format, args);
  va_end(args);
}

}  // namespace lpsd_message

#endif  // DUNVEL_LPSD_MESSAGE_H
