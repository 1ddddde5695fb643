// errors.cpp: the words in which each surface of the toolkit reports a
// fault. A message is written once, with tokens in braces where the
// surfaces differ (an option's name, how the default is asked for, where
// the window names are listed), and worded for a surface from the table
// below, so that a check and its message live in one place.
#include <cstring>
#include <string>

#include "dunvel/dunvel.hpp"

namespace dunvel {
namespace {

struct Words {
  const char *token;
  const char *cpp, *octave, *python;
};

const Words kWords[] = {
    // Who speaks: the C++ interface names itself, an Octave message names its
    // command (a gateway puts the calling m-file's name in its place), Python
    // raises without a prefix.
    {"prefix", "dunvel: ", "dunvel_lpsd: ", ""},
    {"file_open", "dunvel::file_source: ", "### lpsd_file_open: ", ""},
    {"file_read", "dunvel::file_source: ", "### lpsd_file: ", ""},
    {"channels_open", "dunvel::file_channels: ", "### lpsd_file_open: ", ""},
    {"channels_read", "dunvel::file_channels: ", "### lpsd_file: ", ""},
    {"plan", "dunvel::lpsd_plan: ", "### lpsd_plan: ", ""},
    {"halfwidth", "dunvel::lpsd_halfwidth: ", "### lpsd_halfwidth: ", ""},
    // Options, as each surface names them in a message.
    {"window", "window", "'Window'", "window"},
    {"jdes", "jdes", "'Jdes'", "jdes"},
    {"kdes", "kdes", "'Kdes'", "kdes"},
    {"kmin", "kmin", "'Kmin'", "kmin"},
    {"Kmin", "kmin", "Kmin", "kmin"},
    {"fmin", "fmin", "'fmin'", "fmin"},
    {"fmax", "fmax", "'fmax'", "fmax"},
    {"psll", "psll", "'PSLL'", "psll"},
    {"detrend", "detrend", "'Detrend'", "detrend"},
    {"overlap", "overlap", "'Overlap'", "overlap"},
    {"confidence", "confidence", "'Confidence'", "confidence"},
    {"threads", "threads", "'threads'", "threads"},
    {"block_size", "block_size", "'BlockSize'", "block_size"},
    {"kernel_room", "kernel_room", "'kernel_room'", "kernel_room"},
    // Values and lists, as each surface writes them.
    {"default", "0 for the default", "[] for the default", "None for the default"},
    {"recommended", "a negative value for the window's recommended overlap",
     "[] for the window's recommended overlap", "None for the window's recommended overlap"},
    {"consecutive", "0 (or negative)", "0 (or [])", "0 or None"},
    {"window_names", "a name of dunvel::window::names()", "a name of dunvel_taperkit()",
     "a name of dunvel.window_names()"},
    {"detrend_modes", "'none', 'mean', 'linear', 'segment-mean' or 'segment-linear'",
     "'none', 'mean', 'linear', 'segment-mean' or 'segment-linear'",
     "False, 'constant', 'linear', 'series-mean' or 'series-linear'"},
    {"series_modes", "'none', 'mean' or 'linear'", "'none', 'mean' or 'linear'",
     "False, 'series-mean' or 'series-linear'"},
};

const char *word(const Words &w, surface s) {
  switch (s) {
    case surface::octave: return w.octave;
    case surface::python: return w.python;
    case surface::cpp: break;
  }
  return w.cpp;
}

// The words of the token that starts at text[at] ("{name}"), or null when
// no known token starts there; *length is the token's length.
const Words *token_at(const std::string &text, size_t at, size_t *length) {
  for (const Words &w : kWords) {
    const size_t n = std::strlen(w.token);
    if (text.compare(at, 1, "{") == 0 && text.compare(at + 1, n, w.token) == 0 &&
        text.compare(at + 1 + n, 1, "}") == 0) {
      *length = n + 2;
      return &w;
    }
  }
  return nullptr;
}

}  // namespace

std::string worded(const std::string &pattern, surface s) {
  std::string out;
  out.reserve(pattern.size());
  size_t at = 0;
  if (s == surface::python && pattern.compare(0, 4, "### ") == 0) at = 4;
  while (at < pattern.size()) {
    if (pattern.compare(at, 2, "{{") == 0) {  // a brace of the caller's own text
      out += '{';
      at += 2;
      continue;
    }
    // {cpp:text}: text that the C++ interface says and the other surfaces
    // leave out (the name of a C++ routine).
    if (pattern.compare(at, 5, "{cpp:") == 0 && pattern.find('}', at) != std::string::npos) {
      const size_t end = pattern.find('}', at);
      if (s == surface::cpp) out += pattern.substr(at + 5, end - at - 5);
      at = end + 1;
      continue;
    }
    size_t length = 0;
    const Words *w = pattern[at] == '{' ? token_at(pattern, at, &length) : nullptr;
    if (w == nullptr) {
      out += pattern[at++];
    } else {
      out += word(*w, s);
      at += length;
    }
  }
  return out;
}

}  // namespace dunvel
