// Writes the CSV files of the spectra of a .npy file of two channels (shape
// (2, n), the channels as rows) with the default options and the plan of
// jdes frequencies: DIR/spectrum.csv (the first channel alone, with the unit
// V), DIR/spectra.csv (both), DIR/pair.csv (x the first, y the second, units
// V and m). The Python suite loads them and compares them with its own
// estimates of the same samples.
//   write_result_files FILE.npy FS JDES DIR
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "dunvel/dunvel.hpp"

namespace {

template <class Result>
void write(const std::string &path, const Result &result, const dunvel::result_units &units) {
  std::ofstream out(path);
  if (!out) throw std::runtime_error("cannot open " + path);
  dunvel::write_csv(out, result, units);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: write_result_files FILE.npy FS JDES DIR\n");
    return 2;
  }
  try {
    const std::string path = argv[1], dir = argv[4];
    const double fs = std::strtod(argv[2], nullptr);
    dunvel::spectrum_options options;
    options.jdes = std::strtod(argv[3], nullptr);
    dunvel::file_layout layout;
    layout.axis = 1;
    dunvel::result_units volts;
    volts.unit = "V";
    const dunvel::spectra_result both = dunvel::spectra(dunvel::file_channels(path, layout), fs, options);
    write(dir + "/spectrum.csv", both.channels[0], volts);
    write(dir + "/spectra.csv", both, dunvel::result_units());
    dunvel::result_units pair = volts;
    pair.y_unit = "m";
    write(dir + "/pair.csv", dunvel::cross_spectra(dunvel::file_channels(path, layout), fs, options),
          pair);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "write_result_files: %s\n", e.what());
    return 1;
  }
  return 0;
}
