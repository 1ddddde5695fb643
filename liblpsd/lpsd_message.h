// lpsd_message.h: the one line a block-wise LPSD routine leaves in its
// caller's message buffer when it fails, and the window selection that
// every such routine starts with.
#ifndef DUNVEL_LPSD_MESSAGE_H
#define DUNVEL_LPSD_MESSAGE_H

#include <stddef.h>

#include <cstdarg>
#include <cstdio>

#include "lpsd.h"
#include "taperkit.h"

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

// Selects the window of a call (lpsd_select_window), or says in message
// that routine's window request was refused.
inline int32_t select_window(int32_t wintype, double psll, taperkit *window, int32_t *win_no,
                             const char *routine, char *message, size_t size) {
  if (lpsd_select_window(wintype, psll, window, win_no) == LPSD_OK) return LPSD_OK;
  say(message, size, "### %s: the window request was refused", routine);
  return LPSD_WINDOW_REFUSED;
}

}  // namespace lpsd_message

#endif  // DUNVEL_LPSD_MESSAGE_H
