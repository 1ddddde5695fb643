// window.cpp: dunvel::window, a window of the catalogue or designed for a
// side-lobe level, selected and sampled once by the window library. Every
// request the library would refuse is refused here first, in the C++
// interface's words, and the samples go into the value's own storage, so
// that the library never writes to the console.
#include <cmath>
#include <cstring>
#include <new>

#include "dunvel/dunvel.hpp"
#include "lpsd_message.h"
#include "messages.h"
#include "taperkit.h"
#include "taperkit_sampling.h"

namespace dunvel {
namespace {

// The level a "Kaiser" or "Flattop" request gets when none is given: the
// default of every spectrum.
const double kDefaultPsll = 150.0;
const double kKaiserMinPsll = 25;
const double kKaiserMaxPsll = 250;

// Whether a flat-top candidate of the catalogue exceeds psll (set_window's rule).
bool flattop_exists(double psll) {
  for (int32_t i = 0; i < getNwins(); ++i)
    if (winlist[i].isft != 0 && winlist[i].psll > psll) return true;
  return false;
}

// Whether kind is the level request lower_name ("kaiser", "flattop") in any
// ASCII case.
bool is_request(const std::string &kind, const char *lower_name) {
  if (kind.size() != std::strlen(lower_name)) return false;
  for (size_t i = 0; i < kind.size(); ++i) {
    const char c = kind[i] >= 'A' && kind[i] <= 'Z' ? static_cast<char>(kind[i] - 'A' + 'a') : kind[i];
    if (c != lower_name[i]) return false;
  }
  return true;
}

}  // namespace

window::window(const std::string &kind, int32_t length) : window(kind, length, kDefaultPsll) {}

window::window(const std::string &kind, int32_t length, double psll) {
  const bool kaiser = is_request(kind, "kaiser");
  const bool flattop = is_request(kind, "flattop");
  // Catalogue names in any case and under SciPy's and MATLAB's names.
  const int32_t number = kaiser || flattop ? -1 : lookupWinNum(kind.c_str());
  if (!kaiser && !flattop && (number < 0 || kind.size() != std::strlen(kind.c_str())))
    throw error(detail::format(
        "dunvel::window: unknown window '%.100s': use Kaiser, Flattop or {window_names}",
        detail::literal(lpsd_message::printable(kind)).c_str()));
  if (length < 1) throw error("dunvel::window: length must be from 1 to 2147483647 samples");
  if ((kaiser || flattop) && !std::isfinite(psll))
    throw error("dunvel::window: psll must be a finite number of dB");
  if (kaiser && !(psll >= kKaiserMinPsll && psll <= kKaiserMaxPsll))
    throw error(detail::format(
        "dunvel::window: psll of a Kaiser window must be from 25 to 250 dB, not %g", psll));
  if (flattop && !flattop_exists(psll))
    throw error(detail::format(
        "dunvel::window: no flat-top window of the catalogue exceeds %g dB", psll));

  taperkit w;
  std::memset(&w, 0, sizeof w);
  const int32_t type = kaiser ? TAPERKIT_KAISER_REQUEST
                              : flattop ? TAPERKIT_FLATTOP_REQUEST : number;
  const int32_t win_no = set_window(&w.win_alpha, type, kaiser || flattop ? psll : 0.0, w.name,
                                    &w.psll, &w.rov, &w.nenbw, &w.w3db, &w.flatness);
  if (win_no < -9) throw error("dunvel::window: the window library refused the request");

  // Sampled and summed as makewin samples and sums a whole window (the same
  // bits), into the value's own storage: makewin would say on the console
  // that it could not allocate the samples.
  try {
    samples_.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc &) {
    throw error("dunvel::window: out of memory for the samples", fault::memory);
  }
  taperkit_sampling::sample_window(win_no, w.win_alpha, length, samples_.data(), &ws_, &ws2_);

  name_ = w.name;
  alpha_ = w.win_alpha;
  psll_ = w.psll;
  rov_ = w.rov;
  nenbw_ = (ws2_ * length) / (ws_ * ws_);
  w3db_ = w.w3db;
  flatness_ = w.flatness;
}

std::vector<std::string> window::names() {
  std::vector<std::string> all;
  for (int32_t i = 0; i < getNwins(); ++i) all.emplace_back(winName(i));
  return all;
}

}  // namespace dunvel
