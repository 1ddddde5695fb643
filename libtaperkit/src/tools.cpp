// tools.cpp: the window catalogue, its accessors and the other names its
// windows go by, window selection by number or by side-lobe level, window
// sampling with its sums, and the text dumps of a sampled window.
#include "taperkit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "taperkit_sampling.h"

extern "C" {

const window_t winlist[TAPERKIT_NWINS] = {
    {"Rectangular", 13.3, 0.0, 1.0, 0.8845, -3.9224, 0, win_Rectangular},
    {"Welch", 21.3, 29.3, 1.2, 1.1535, -2.2248, 0, win_Welch},
    {"Bartlett", 26.5, 50.0, 1.3333, 1.2736, -1.8242, 0, win_Bartlett},
    {"Hanning", 31.5, 50.0, 1.5, 1.4382, -1.4236, 0, win_Hanning},
    {"Hamming", 42.7, 50.0, 1.3628, 1.3008, -1.7514, 0, win_Hamming},
    {"Nuttall3", 46.7, 64.7, 1.9444, 1.8496, -0.863, 0, win_Nuttall3},
    {"Nuttall4", 60.9, 70.5, 2.31, 2.1884, -0.6184, 0, win_Nuttall4},
    {"Nuttall3a", 64.2, 61.2, 1.7721, 1.6828, -1.0453, 0, win_Nuttall3a},
    {"Nuttall3b", 71.5, 59.8, 1.7037, 1.6162, -1.1352, 0, win_Nuttall3b},
    {"Nuttall4a", 82.6, 68.0, 2.1253, 2.0123, -0.7321, 0, win_Nuttall4a},
    {"BH92", 92.0, 66.1, 2.0044, 1.8962, -0.8256, 0, win_BH92},
    {"Nuttall4b", 93.3, 66.3, 2.0212, 1.9122, -0.8118, 0, win_Nuttall4b},
    {"Nuttall4c", 98.1, 65.6, 1.9761, 1.8687, -0.8506, 0, win_Nuttall4c},
    {"SFT3F", 31.7, 66.7, 3.1681, 3.1502, 0.0082, 0, win_SFT3F},
    {"SFT3M", 44.2, 65.5, 2.9452, 2.9183, -0.0115, 0, win_SFT3M},
    {"FTNI", 44.4, 65.6, 2.9656, 2.9355, 0.0169, 0, win_FTNI},
    {"SFT4F", 44.7, 75.0, 3.797, 3.7618, 0.0041, 0, win_SFT4F},
    {"SFT5F", 57.3, 78.5, 4.3412, 4.291, -0.0025, 0, win_SFT5F},
    {"SFT4M", 66.5, 72.1, 3.3868, 3.3451, -0.0067, 0, win_SFT4M},
    {"FTHP", 70.4, 72.3, 3.4279, 3.3846, 0.0096, 0, win_FTHP},
    {"HFT70", 70.4, 72.2, 3.4129, 3.372, -0.0065, 0, win_HFT70},
    {"FTSRS", 76.6, 75.4, 3.7702, 3.7274, -0.0156, 0, win_FTSRS},
    {"SFT5M", 89.9, 76.0, 3.8852, 3.834, 0.0039, 0, win_SFT5M},
    {"HFT90D", 90.2, 76.0, 3.8832, 3.832, -0.0039, 1, win_HFT90D},
    {"HFT95", 95.0, 75.6, 3.8112, 3.759, 0.0044, 0, win_HFT95},
    {"HFT116D", 116.8, 78.2, 4.2186, 4.1579, -0.0028, 1, win_HFT116D},
    {"HFT144D", 144.1, 79.9, 4.5386, 4.4697, 0.0021, 1, win_HFT144D},
    {"HFT169D", 169.5, 81.2, 4.8347, 4.7588, 0.0017, 1, win_HFT169D},
    {"HFT196D", 196.2, 82.3, 5.1134, 5.0308, 0.0013, 1, win_HFT196D},
    {"HFT223D", 223.0, 83.3, 5.3888, 5.3, -0.0011, 1, win_HFT223D},
    {"HFT248D", 248.4, 84.1, 5.6512, 5.5567, 0.0009, 1, win_HFT248D},
};

// The names under which SciPy (get_window), MATLAB and Octave's signal
// package know the same shapes, in the periodic form that sampling uses.
// Their flat-top and Blackman windows have other coefficients than any entry,
// and Octave's nuttallwin is Nuttall4b where MATLAB's is Nuttall4c, so
// "nuttallwin" follows MATLAB and "flattop" stays the level request.
const window_alias_t winaliases[TAPERKIT_NALIASES] = {
    {"rect", 0},       {"rectwin", 0},         {"boxcar", 0},    {"box", 0},
    {"ones", 0},       {"welchwin", 1},        {"bart", 2},      {"brt", 2},
    {"hann", 3},       {"han", 3},             {"hamm", 4},      {"ham", 4},
    {"blackmanharris", 10}, {"blackharr", 10}, {"bkh", 10},      {"nuttall", 12},
    {"nuttallwin", 12}, {"nutl", 12},          {"nut", 12},      {"blackmannuttall", 12},
};

}  // extern "C"

namespace {

const double kKaiserMinPsll = 25.0;
const double kKaiserMaxPsll = 250.0;

void copy_entry(const window_t &entry, double *win_alpha, char *name, double *psll,
                double *rov, double *nenbw, double *w3db, double *flatness) {
  std::memcpy(name, entry.name, sizeof entry.name);
  *win_alpha = 0.0;
  *psll = entry.psll;
  *rov = entry.rov;
  *nenbw = entry.nenbw;
  *w3db = entry.w3db;
  *flatness = entry.flatness;
}

bool is_window_number(int32_t win_no) {
  return win_no == TAPERKIT_KAISER_WINDOW ||
         win_no == TAPERKIT_NOT_SELECTED ||
         (win_no >= 0 && win_no < TAPERKIT_NWINS);
}

// Equality of two terminated texts with the ASCII letters folded to lower
// case; no locale takes part, so the answer is the same in every host.
bool same_name_ignoring_case(const char *a, const char *b) {
  for (;; ++a, ++b) {
    const unsigned char ca = static_cast<unsigned char>(*a);
    const unsigned char cb = static_cast<unsigned char>(*b);
    const unsigned char la = (ca >= 'A' && ca <= 'Z') ? ca + ('a' - 'A') : ca;
    const unsigned char lb = (cb >= 'A' && cb <= 'Z') ? cb + ('a' - 'A') : cb;
    if (la != lb) return false;
    if (la == '\0') return true;
  }
}

}  // namespace

extern "C" {

const char *winName(int32_t winnum) {
  if (winnum < 0 || winnum >= TAPERKIT_NWINS) return nullptr;
  return winlist[winnum].name;
}

int32_t getNwins(void) { return TAPERKIT_NWINS; }

int32_t lookupWinNum(const char *name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < TAPERKIT_NWINS; ++i)
    if (same_name_ignoring_case(winlist[i].name, name)) return i;
  for (int32_t i = 0; i < TAPERKIT_NALIASES; ++i)
    if (same_name_ignoring_case(winaliases[i].name, name)) return winaliases[i].winnum;
  return -1;
}

int32_t getWinNum(const char *name) {
  int32_t found = -1;
  if (name == nullptr) return found;
  for (int32_t i = 0; i < TAPERKIT_NWINS; ++i)
    if (std::strcmp(winlist[i].name, name) == 0) found = i;
  return found;
}

int32_t set_window(double *win_alpha, int32_t type, double req_psll, char *name,
                   double *psll, double *rov, double *nenbw, double *w3db,
                   double *flatness) {
  if (win_alpha == nullptr || name == nullptr || psll == nullptr || rov == nullptr ||
      nenbw == nullptr || w3db == nullptr || flatness == nullptr) {
    std::fputs("### set_window: no place given for a result.", stderr);
    return TAPERKIT_FAILURE;
  }
  if (type >= 0) {
    if (type >= TAPERKIT_NWINS) {
      std::fputs("### set_window: illegal window number requested.", stderr);
      return TAPERKIT_FAILURE;
    }
    copy_entry(winlist[type], win_alpha, name, psll, rov, nenbw, w3db, flatness);
    return type;
  }
  if (type == TAPERKIT_FLATTOP_REQUEST) {
    // The candidates stand in rising psll, so the first one above the
    // request is the least demanding window that meets it.
    for (int32_t i = 0; i < TAPERKIT_NWINS; ++i) {
      if (winlist[i].isft != 0 && winlist[i].psll > req_psll) {
        copy_entry(winlist[i], win_alpha, name, psll, rov, nenbw, w3db, flatness);
        return i;
      }
    }
    std::fputs("### set_window:  no matching flat-top window found.", stderr);
    return TAPERKIT_FAILURE;
  }
  if (type == TAPERKIT_KAISER_REQUEST) {
    // Written so that a level that is not a number fails too.
    if (!(req_psll >= kKaiserMinPsll && req_psll <= kKaiserMaxPsll)) {
      std::fputs("### set_window:  Kaiser window requested PSLL outside range 25..250",
                 stderr);
      return TAPERKIT_FAILURE;
    }
    const double alpha = kaiser_alpha(req_psll);
    *win_alpha = alpha;
    std::memset(name, 0, sizeof winlist[0].name);
    std::strcpy(name, "Kaiser");
    *psll = req_psll;
    *rov = kaiser_rov(alpha);
    *nenbw = kaiser_nenbw(alpha);
    *w3db = kaiser_w3db(alpha);
    *flatness = kaiser_flatness(alpha);
    return TAPERKIT_KAISER_WINDOW;
  }
  std::fputs("### set_window:  illegal window type", stderr);
  return TAPERKIT_FAILURE;
}

int32_t makewin(taperkit *w, int32_t half, int32_t win_no) {
  if (w == nullptr) {
    std::fputs("### makewin: no window record given.\n", stderr);
    return -1;
  }
  const int32_t n = w->nfft;
  if (n < 1) {
    std::fputs("### makewin: window length must be at least 1.\n", stderr);
    return -1;
  }
  if (!is_window_number(win_no)) {
    std::fputs("### makewin: illegal window number.\n", stderr);
    return -1;
  }
  const double alpha = w->win_alpha;

  if (w->win == nullptr) {
    w->win = static_cast<double *>(std::calloc(static_cast<size_t>(n), sizeof(double)));
    if (w->win == nullptr) {
      std::fputs(TAPERKIT_NO_SAMPLE_MEMORY "\n", stderr);
      return -1;
    }
  } else {
    std::fputs("* makewin: not allocating memory since it appears to be pre-allocated.\n",
               stdout);
  }
  if (win_no == TAPERKIT_NOT_SELECTED) {
    std::fputs("### makewin: set_window has not been called.", stderr);
    return -1;
  }
  if (half != 0 && n % 2 != 0) {
    std::fputs("### makewin: 'half=YES' can only be used for even NFFT..", stderr);
    return -1;
  }

  // The first half is evaluated; the second is its mirror image, which the
  // shapes are in exact arithmetic. In half mode the entries past the middle
  // keep what they held, so the first half is formed sample by sample, and
  // the sums take indices 0 ... H, then the mirror half 1 ... H-1 again.
  double *win = w->win;
  double ws = 0.0, ws2 = 0.0;
  if (half != 0) {
    const int32_t h = n / 2;
    if (!taperkit_sampling::sample_range(win_no, alpha, n, 0, h + 1, win)) {
      std::fputs(TAPERKIT_NO_SAMPLE_MEMORY "\n", stderr);
      return -1;
    }
    for (int32_t j = 0; j <= h; ++j) {
      ws += win[j];
      ws2 += win[j] * win[j];
    }
    for (int32_t j = 1; j < h; ++j) {
      ws += win[j];
      ws2 += win[j] * win[j];
    }
  } else {
    taperkit_sampling::sample_window(win_no, alpha, n, win, &ws, &ws2);
  }
  w->nenbw = (ws2 * n) / (ws * ws);
  w->ws = ws;
  w->ws2 = ws2;
  return 0;
}

int32_t makewin_range(const taperkit *w, int32_t win_no, int32_t first, int32_t count,
                      double *out) {
  if (w == nullptr || out == nullptr) {
    std::fputs("### makewin_range: no window record or no output given.\n", stderr);
    return -1;
  }
  const int32_t n = w->nfft;
  if (n < 1) {
    std::fputs("### makewin_range: window length must be at least 1.\n", stderr);
    return -1;
  }
  if (win_no != TAPERKIT_KAISER_WINDOW && !(win_no >= 0 && win_no < TAPERKIT_NWINS)) {
    std::fputs("### makewin_range: illegal window number.\n", stderr);
    return -1;
  }
  if (first < 0 || count < 0 || count > n - first) {
    std::fputs("### makewin_range: samples outside the window.\n", stderr);
    return -1;
  }
  if (!taperkit_sampling::sample_range(win_no, w->win_alpha, n, first, count, out)) {
    std::fputs("### makewin_range: error allocating working storage.\n", stderr);
    return -1;
  }
  return 0;
}

void dump_window(taperkit w) {
  std::printf("*----- dump of %.20s ------------------*\n", w.name);
  std::printf("    alpha = %g\n", w.win_alpha);
  std::printf("     psll = %g\n", w.psll);
  std::printf("      rov = %g\n", w.rov);
  std::printf("    nenbw = %g\n", w.nenbw);
  std::printf("     w3db = %g\n", w.w3db);
  std::printf(" flatness = %g\n", w.flatness);
  std::printf("     nfft = %d\n", static_cast<int>(w.nfft));
  std::printf("*----- dump of %.20s ------------------*\n", w.name);
  for (int32_t i = 0; i < w.nfft && w.win != nullptr; ++i)
    std::printf("%04d:  %2.20f\n", static_cast<int>(i), w.win[i]);
}

int32_t fdump_window(taperkit w, const char *dir) {
  char fileout[1000];
  // Without a directory the file goes to the current one, never to "/".
  const int len = dir != nullptr
                      ? std::snprintf(fileout, sizeof fileout, "%s/%.20s.txt", dir, w.name)
                      : std::snprintf(fileout, sizeof fileout, "%.20s.txt", w.name);
  // A name that does not fit the buffer is refused like a file that cannot
  // be opened: opening a shortened name would write somewhere else.
  FILE *out = nullptr;
  if (len >= 0 && static_cast<size_t>(len) < sizeof fileout) out = std::fopen(fileout, "w+");
  if (out == nullptr) {
    std::fprintf(stderr, "### main: error opening output file %s\n", fileout);
    return -1;
  }
  std::fprintf(out, "#     name = %.20s\n", w.name);
  std::fprintf(out, "#    alpha = %g\n", w.win_alpha);
  std::fprintf(out, "#     psll = %g\n", w.psll);
  std::fprintf(out, "#      rov = %g\n", w.rov);
  std::fprintf(out, "#    nenbw = %g\n", w.nenbw);
  std::fprintf(out, "#     w3db = %g\n", w.w3db);
  std::fprintf(out, "# flatness = %g\n", w.flatness);
  std::fprintf(out, "#     nfft = %d\n", static_cast<int>(w.nfft));
  for (int32_t i = 0; i < w.nfft && w.win != nullptr; ++i)
    std::fprintf(out, "%2.20f\n", w.win[i]);
  std::fclose(out);
  return 0;
}

}  // extern "C"
