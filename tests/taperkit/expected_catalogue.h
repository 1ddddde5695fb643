// expected_catalogue.h: the window catalogue as the tests expect it, typed in
// independently of the library's table, shared by the catalogue and the
// selection tests.
#ifndef TAPERKIT_TESTS_EXPECTED_CATALOGUE_H
#define TAPERKIT_TESTS_EXPECTED_CATALOGUE_H

#include "taperkit.h"

namespace taperkit_test {

// Holds one expected row per window, which tests compare by position with the library's table: row
// 3 must describe window 3. Rows therefore cannot be reordered or inserted on one side alone. The
// array is inline, so several test sources of one program can include this header and share a
// single definition.
struct ExpectedEntry {
  // Must be unique for the lookup by name to give back the row's own number, and short enough for
  // the library's 20-character field with its terminator.
  const char *name;
  // Compared with ==, so every digit counts. psll is written as a positive level, while flatness
  // can have either sign: -1.4236 for Hanning, 0.0082 for SFT3F.
  double psll, rov, nenbw, w3db, flatness;
  // Set for the seven HFT...D rows alone; other rows with a flatness near zero, such as HFT95,
  // keep 0.
  int isft;
  // Compared as a pointer, so the library's row must name this very function, not one that gives
  // equal values.
  taperkit_shape_fn shape;
};

// Index = window number.
inline const ExpectedEntry kCatalogue[31] = {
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

}  // namespace taperkit_test

#endif  // TAPERKIT_TESTS_EXPECTED_CATALOGUE_H
