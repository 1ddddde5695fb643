// lpsd_message.h: the one line a block-wise LPSD routine leaves in its
// caller's message buffer when it fails, outside text made safe to show in
// it, and the window selection that every such routine starts with.
#ifndef DUNVEL_LPSD_MESSAGE_H
#define DUNVEL_LPSD_MESSAGE_H

#include <stddef.h>

#include <cstdarg>
#include <cstdio>
#include <string>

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

// Outside text (a file's header, a caller's name) as a message shows it:
// bytes outside printable ASCII, and the backslash, as \xNN, so that no
// control character or invalid UTF-8 reaches a console or a Python string;
// at most 200 bytes of it, then "...".
inline std::string printable(const std::string &text) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  for (size_t i = 0; i < text.size() && shown.size() < 200; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    }
  }
  if (shown.size() >= 200) shown += "...";
  return shown;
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
