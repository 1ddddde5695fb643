// seed_corpus.cpp: writes the seed corpus of the fuzz harnesses, a few valid
// and a few refused calls per command, into <dir>/<command>/<seed name>.
//   fuzz_seed_corpus fuzz/corpus
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_input.h"

namespace {

using fuzz::Encoder;
using fuzz::small_int;

using Seeds = std::vector<std::pair<std::string, Encoder>>;

// A 1 x n double row of a wave in -1 ... 1.
Encoder& wave_row(Encoder& e, uint8_t n, uint8_t seed) {
  // The kind sits in the low bits of the first byte and the fill from bit 5 up; rows, columns and
  // the wave's seed follow in that order. As n is one byte, a row has at most 255 samples.
  return e.byte(fuzz::kDouble | (fuzz::kWave << 5)).byte(1).byte(n).byte(seed);
}

// Takes a value code, not the number itself: 144 is passed as k144, which is 218. The encoder
// comes back by reference, so a caller can go on chaining.
Encoder& scalar(Encoder& e, uint8_t code) { return e.doubles(1, 1, {code}); }

const uint8_t kHanning = 3;
const uint8_t k96 = 215;   // value code of 96
const uint8_t k144 = 218;  // value code of 144
const uint8_t k192 = 221;  // value code of 192

// The third number of call() counts the arguments encoded after it, so the two must change
// together: valid_hanning_64 gives 2, for the window name and the length.
Seeds window_seeds() {
  Seeds s;
  s.push_back({"valid_list", Encoder().call(1, 0, 0)});
  s.push_back({"valid_hanning_64", Encoder().call(1, 0, 2).window_name(kHanning).doubles(1, 1, {small_int(64)})});
  {
    Encoder e;
    e.call(1, 0, 3).window_name(fuzz::kKaiserName).doubles(1, 1, {small_int(64)});
    scalar(e, k144);
    s.push_back({"valid_kaiser_64_144", e});
  }
  s.push_back({"valid_flattop_default", Encoder().call(1, 0, 2).window_name(fuzz::kFlattopName).doubles(1, 1, {k96})});
  // raw_double takes the number itself instead of a value code, which lets a seed carry a fraction
  // such as 64.9.
  s.push_back({"valid_kaiser_64_9", Encoder().call(1, 0, 2).window_name(fuzz::kKaiserName).raw_double(64.9)});
  s.push_back({"refused_no_result", Encoder().call(0, 0, 0)});
  s.push_back({"refused_nan_nfft", Encoder().call(1, 0, 2).text("Hanning").doubles(1, 1, {fuzz::kNaN})});
  s.push_back({"refused_huge_nfft", Encoder().call(1, 0, 2).text("Hanning").doubles(1, 1, {fuzz::kTwo31})});
  // The length of 8 is harmless; the int32 array standing where the window name belongs is what
  // gets this call refused.
  s.push_back({"refused_int32_kind", Encoder().call(1, 0, 2).constant(fuzz::kInt32, 1, 1, small_int(3)).doubles(1, 1, {small_int(8)})});
  {
    Encoder e;
    e.call(1, 0, 3).text("Kaiser").doubles(1, 1, {small_int(64)});
    // Kaiser levels run from 25 to 250 dB, so 20 lies just under the range.
    scalar(e, small_int(20));
    s.push_back({"refused_kaiser_level_20", e});
  }
  // Differs from valid_list only in the second number of call(), which the other seeds leave at 0.
  s.push_back({"refused_list_without_memory", Encoder().call(1, 3, 0)});
  s.push_back({"host_ends_hanning_at_its_second_array",
               Encoder().call(1, 0, 2, 2).window_name(kHanning).doubles(1, 1, {small_int(64)})});
  return s;
}

// x, fs, f, r, m, L for a plan of eight frequencies within 255 samples.
Encoder lpsd_call(int nlhs, int nargs) {
  // Encodes six arguments, x, fs and four plan columns, so a caller passing nargs = 7 must append
  // exactly one more, the window struct.
  Encoder e;
  e.call(nlhs, 0, nargs);
  wave_row(e, 255, 11);
  scalar(e, small_int(10));
  e.plan_column(8, 3).plan_column(8, 3).plan_column(8, 5).plan_column(8, 0);
  return e;
}

Seeds lpsd_seeds() {
  Seeds s;
  s.push_back({"valid_hanning", lpsd_call(3, 7).window_struct(kHanning, small_int(31))});
  s.push_back({"valid_kaiser_144", lpsd_call(3, 7).window_struct(fuzz::kKaiserName, k144)});
  s.push_back({"valid_flattop_96", lpsd_call(3, 7).window_struct(fuzz::kFlattopName, k96)});
  s.push_back({"refused_two_results", lpsd_call(2, 7).window_struct(kHanning, small_int(31))});
  // The C++ interface takes window names in any case, but this command is expected to refuse the
  // lower-case one.
  s.push_back({"refused_lower_case_kaiser", lpsd_call(3, 7).window_struct(fuzz::kLowerKaiserName, k96)});
  s.push_back({"refused_kaiser_level_20", lpsd_call(3, 7).window_struct(fuzz::kKaiserName, small_int(20))});
  s.push_back({"refused_nan_psll", lpsd_call(3, 7).window_struct(kHanning, fuzz::kNaN)});
  {
    Encoder e = lpsd_call(3, 7);
    e.struct_header(1, 1, 10, fuzz::kWindowNames);
    // Each field is a presence byte, 1 for set, followed by its value.
    for (int k = 0; k < 10; ++k) e.byte(1).text("Hanning");
    s.push_back({"refused_ten_fields", e});
  }
  {
    Encoder e;
    e.call(3, 0, 7);
    wave_row(e, 16, 5);
    scalar(e, small_int(10));
    // The series is cut to 16 samples here so that the last column, L, asks for segments longer
    // than x.
    e.plan_column(4, 3).plan_column(4, 3).plan_column(4, 5).plan_column(4, 30);
    s.push_back({"refused_L_beyond_x", e.window_struct(kHanning, small_int(31))});
  }
  return s;
}

// Two channels of 128 samples, fs, m and L of eight frequencies, a window,
// overlap, detrend mode, the pair (1, 2) and the level, each as given.
Encoder cross_call(int nlhs, uint8_t window, uint8_t overlap_code, const std::string& detrend,
                   double level) {
  // The count of 9 covers x, fs, m, L, window, overlap, detrend, pair and level; adding or
  // dropping one means changing it too.
  Encoder e;
  e.call(nlhs, 0, 9);
  // Written out because wave_row fixes the row count at 1, while here each of the two columns is a
  // channel.
  e.byte(fuzz::kDouble | (fuzz::kWave << 5)).byte(128).byte(2).byte(9);
  scalar(e, small_int(10));
  e.plan_column(8, 3).plan_column(8, 0).window_struct(window, small_int(31));
  scalar(e, overlap_code).text(detrend).doubles(1, 2, {small_int(1), small_int(2)});
  // The level goes in as a plain double, so callers write 0.68 directly, whereas the overlap is a
  // value code.
  return e.raw_double(level);
}

Seeds cross_seeds() {
  Seeds s;
  s.push_back({"valid_hanning_half_overlap_linear", cross_call(1, kHanning, fuzz::kHalf, "linear", 0.9)});
  s.push_back({"valid_kaiser_no_overlap_none", cross_call(1, fuzz::kKaiserName, small_int(0), "none", 0.68)});
  s.push_back({"valid_flattop_mean", cross_call(1, fuzz::kFlattopName, fuzz::kHalf, "mean", 0.5)});
  // An overlap must stay below 1: at 1 the shift between segments, round((1 - overlap) L), would
  // be 0.
  s.push_back({"refused_overlap_of_one", cross_call(1, kHanning, small_int(1), "mean", 0.9)});
  s.push_back({"refused_unknown_detrend", cross_call(1, kHanning, fuzz::kHalf, "cubic", 0.9)});
  // The level must lie strictly between 0 and 1, so this is the excluded upper edge.
  s.push_back({"refused_level_of_one", cross_call(1, kHanning, fuzz::kHalf, "mean", 1.0)});
  s.push_back({"refused_two_results", cross_call(2, kHanning, fuzz::kHalf, "mean", 0.9)});
  return s;
}

Encoder filter_call(int nlhs, uint8_t ntaps, uint8_t na, uint8_t ndata_code) {
  Encoder e;
  e.call(nlhs, 0, 3).filter_struct(ntaps, na, 7);
  wave_row(e, 200, 3);
  // Returns a copy of the encoder, made before the local one that scalar() refers to goes away.
  return scalar(e, ndata_code);
}

Seeds filter_seeds() {
  Seeds s;
  s.push_back({"valid_three_taps", filter_call(2, 3, 3, k192)});
  // Forty coefficients are the most a filter may have; refused_41_taps below is one past that
  // limit.
  s.push_back({"valid_forty_taps", filter_call(2, 40, 40, k192)});
  s.push_back({"valid_short_numerator", filter_call(2, 5, 1, small_int(7))});
  s.push_back({"valid_no_data", filter_call(2, 2, 2, small_int(0))});
  s.push_back({"refused_one_result", filter_call(1, 3, 3, k192)});
  {
    Encoder e;
    e.call(2, 0, 3, 4).filter_struct(3, 3, 7);
    wave_row(e, 200, 3);
    s.push_back({"host_ends_the_call_at_its_fourth_array", scalar(e, k192)});
  }
  s.push_back({"refused_41_taps", filter_call(2, 41, 3, k192)});
  s.push_back({"refused_nan_ndata", filter_call(2, 3, 3, fuzz::kNaN)});
  s.push_back({"refused_ndata_beyond_data", filter_call(2, 3, 3, fuzz::kTwo31)});
  {
    Encoder e;
    e.call(2, 0, 3).struct_header(1, 2, 8, fuzz::kFilterNames);
    for (int k = 0; k < 8; ++k) e.byte(1).doubles(1, 1, {small_int(1)});
    // Elements follow one another, eight fields each. The first is complete and only the seventh
    // field of the second is flagged unset, so a check of element 1 alone would miss it.
    for (int k = 0; k < 8; ++k) e.byte(k == 6 ? 0 : 1).doubles(1, 1, {small_int(1)});
    wave_row(e, 10, 3);
    scalar(e, small_int(10));
    s.push_back({"refused_unset_field_in_element_2", e});
  }
  {
    Encoder e;
    // A 0 x 0 struct array has field names but no values, so the data row comes straight after the
    // header.
    e.call(2, 0, 3).struct_header(0, 0, 8, fuzz::kFilterNames);
    wave_row(e, 10, 3);
    scalar(e, small_int(10));
    s.push_back({"refused_empty_struct_array", e});
  }
  return s;
}

bool write(const std::string& dir, const Seeds& seeds) {
  // The result is ignored because the directory may exist from an earlier run; if it could not be
  // made, the fopen below fails and reports the path.
  mkdir(dir.c_str(), 0755);
  for (const auto& seed : seeds) {
    const std::string path = dir + "/" + seed.first;
    // An existing seed of the same name is overwritten, but files of seeds since renamed or
    // removed stay in the directory.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
      std::perror(path.c_str());
      return false;
    }
    const std::vector<uint8_t>& b = seed.second.bytes();
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  // mkdir makes one level only, so the root must come before the command directories, and its own
  // parent must already exist.
  mkdir(root.c_str(), 0755);
  // The && chain stops at the first directory that fails, leaving the later ones unwritten. Both
  // filter commands get the same seeds.
  const bool ok = write(root + "/dunvel_taperkit", window_seeds()) &&
                  write(root + "/dunvel_lpsd_core", lpsd_seeds()) &&
                  write(root + "/dunvel_lpsd_cross", cross_seeds()) &&
                  write(root + "/dunvel_iirfilter", filter_seeds()) &&
                  write(root + "/dunvel_filtfilt", filter_seeds());
  return ok ? 0 : 1;
}
