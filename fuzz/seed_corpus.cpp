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
  // The tag is 0 | 3 << 5 = 96, a real double matrix with the wave fill. Such a fill takes one
  // seed byte whatever the shape, so a row of 255 samples costs four bytes in the corpus. The
  // uint8_t count keeps a row at 255 samples or fewer, well below kMaxElements.
  return e.byte(fuzz::kDouble | (fuzz::kWave << 5)).byte(1).byte(n).byte(seed);
}

// Takes a value code, not the value itself: small_int(10) is the byte 42 and decodes to 10,
// whereas a bare 10 would decode to -22. Writes one whole argument, so it counts towards the nargs
// given to call().
Encoder& scalar(Encoder& e, uint8_t code) { return e.doubles(1, 1, {code}); }

// An index below 31, so it names a window of the catalogue rather than one of the extra names such
// as kKaiserName.
const uint8_t kHanning = 3;
// Codes from 209 up stand for (b - 209) * 16, so 215 gives 6 * 16 = 96. small_int ends at 95,
// which is why 96, 144 and 192 need codes of their own.
const uint8_t k96 = 215;   // value code of 96
const uint8_t k144 = 218;  // value code of 144
const uint8_t k192 = 221;  // value code of 192

// The start of a seed's name gives the outcome it is meant to have, but nothing here runs a
// command to confirm it. The name also becomes the file name, so it must be unique within its
// list. In each seed the arguments written after call() must match its nargs, because the decoder
// reads that many and takes the bytes in order.
Seeds window_seeds() {
  Seeds s;
  s.push_back({"valid_list", Encoder().call(1, 0, 0)});
  s.push_back({"valid_hanning_64", Encoder().call(1, 0, 2).window_name(kHanning).doubles(1, 1, {small_int(64)})});
  {
    Encoder e;
    // Three arguments: the name, the length 64 and a level. The level is written last, by scalar,
    // and k144 makes it 144.
    e.call(1, 0, 3).window_name(fuzz::kKaiserName).doubles(1, 1, {small_int(64)});
    scalar(e, k144);
    s.push_back({"valid_kaiser_64_144", e});
  }
  // Here k96 is the second argument, the length, and not a level: this call has no third argument.
  s.push_back({"valid_flattop_default", Encoder().call(1, 0, 2).window_name(fuzz::kFlattopName).doubles(1, 1, {k96})});
  // 64.9 is neither a small integer, a quarter nor a multiple of 16, so no one-byte code can hold
  // it and it goes in as a raw double.
  s.push_back({"valid_kaiser_64_9", Encoder().call(1, 0, 2).window_name(fuzz::kKaiserName).raw_double(64.9)});
  s.push_back({"refused_no_result", Encoder().call(0, 0, 0)});
  s.push_back({"refused_nan_nfft", Encoder().call(1, 0, 2).text("Hanning").doubles(1, 1, {fuzz::kNaN})});
  s.push_back({"refused_huge_nfft", Encoder().call(1, 0, 2).text("Hanning").doubles(1, 1, {fuzz::kTwo31})});
  // Puts an int32 scalar where the other seeds have the window's name; the length that follows is
  // an ordinary 8.
  s.push_back({"refused_int32_kind", Encoder().call(1, 0, 2).constant(fuzz::kInt32, 1, 1, small_int(3)).doubles(1, 1, {small_int(8)})});
  {
    Encoder e;
    e.call(1, 0, 3).text("Kaiser").doubles(1, 1, {small_int(64)});
    scalar(e, small_int(20));
    s.push_back({"refused_kaiser_level_20", e});
  }
  // The 3 makes the third mxCalloc of the call fail, which the grammar writes as the fail byte
  // 0xF2. With no arguments, the call is the same as valid_list apart from that byte.
  s.push_back({"refused_list_without_memory", Encoder().call(1, 3, 0)});
  // The fourth parameter of call() picks the array creation at which the host ends the call:
  // number 2 here, the fail byte 0xE1. The arguments are those of valid_hanning_64.
  s.push_back({"host_ends_hanning_at_its_second_array",
               Encoder().call(1, 0, 2, 2).window_name(kHanning).doubles(1, 1, {small_int(64)})});
  return s;
}

// x, fs, f, r, m, L for a plan of eight frequencies within 255 samples.
Encoder lpsd_call(int nlhs, int nargs) {
  // Writes six of the seven arguments. The caller must append exactly one more, the window struct,
  // or the decoder will read past the end, where each byte counts as 0.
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
  s.push_back({"refused_lower_case_kaiser", lpsd_call(3, 7).window_struct(fuzz::kLowerKaiserName, k96)});
  s.push_back({"refused_kaiser_level_20", lpsd_call(3, 7).window_struct(fuzz::kKaiserName, small_int(20))});
  s.push_back({"refused_nan_psll", lpsd_call(3, 7).window_struct(kHanning, fuzz::kNaN)});
  {
    Encoder e = lpsd_call(3, 7);
    // One element of ten fields, so ten field entries must follow. Each starts with an odd byte,
    // which says that an array comes next; an even byte would leave the field unset and take no
    // array bytes.
    e.struct_header(1, 1, 10, fuzz::kWindowNames);
    for (int k = 0; k < 10; ++k) e.byte(1).text("Hanning");
    s.push_back({"refused_ten_fields", e});
  }
  {
    Encoder e;
    e.call(3, 0, 7);
    wave_row(e, 16, 5);
    scalar(e, small_int(10));
    // The last column, L, starts from base 30 where lpsd_call uses 0, while x has only 16 samples
    // instead of 255. All four columns keep the same count of 4, so the lengths agree and L is
    // what stands out.
    e.plan_column(4, 3).plan_column(4, 3).plan_column(4, 5).plan_column(4, 30);
    s.push_back({"refused_L_beyond_x", e.window_struct(kHanning, small_int(31))});
  }
  return s;
}

// Two channels of 128 samples, fs, m and L of eight frequencies, a window,
// overlap, detrend mode, the pair (1, 2) and the level, each as given.
Encoder cross_call(int nlhs, uint8_t window, uint8_t overlap_code, const std::string& detrend,
                   double level) {
  // The nine arguments are x, fs, m, L, window struct, overlap, detrend, pair and level. x is 128
  // x 2, one column per channel, which makes 256 elements against the limit of 1024.
  Encoder e;
  e.call(nlhs, 0, 9);
  e.byte(fuzz::kDouble | (fuzz::kWave << 5)).byte(128).byte(2).byte(9);
  scalar(e, small_int(10));
  e.plan_column(8, 3).plan_column(8, 0).window_struct(window, small_int(31));
  scalar(e, overlap_code).text(detrend).doubles(1, 2, {small_int(1), small_int(2)});
  // Levels such as 0.9 and 0.68 have no one-byte code, since fractions there come in quarters, so
  // the level is a raw double.
  return e.raw_double(level);
}

Seeds cross_seeds() {
  Seeds s;
  s.push_back({"valid_hanning_half_overlap_linear", cross_call(1, kHanning, fuzz::kHalf, "linear", 0.9)});
  s.push_back({"valid_kaiser_no_overlap_none", cross_call(1, fuzz::kKaiserName, small_int(0), "none", 0.68)});
  s.push_back({"valid_flattop_mean", cross_call(1, fuzz::kFlattopName, fuzz::kHalf, "mean", 0.5)});
  // small_int(1) is an overlap of exactly 1, the first value past the fractions that the valid
  // seeds use. The level seed below does the same with 1.0.
  s.push_back({"refused_overlap_of_one", cross_call(1, kHanning, small_int(1), "mean", 0.9)});
  s.push_back({"refused_unknown_detrend", cross_call(1, kHanning, fuzz::kHalf, "cubic", 0.9)});
  s.push_back({"refused_level_of_one", cross_call(1, kHanning, fuzz::kHalf, "mean", 1.0)});
  s.push_back({"refused_two_results", cross_call(2, kHanning, fuzz::kHalf, "mean", 0.9)});
  return s;
}

// Three arguments: the filter struct, a row of 200 samples and ndata. Valid seeds keep ndata at
// 200 or less, which is why k192 is used for nearly the whole row.
Encoder filter_call(int nlhs, uint8_t ntaps, uint8_t na, uint8_t ndata_code) {
  Encoder e;
  e.call(nlhs, 0, 3).filter_struct(ntaps, na, 7);
  wave_row(e, 200, 3);
  return scalar(e, ndata_code);
}

Seeds filter_seeds() {
  Seeds s;
  s.push_back({"valid_three_taps", filter_call(2, 3, 3, k192)});
  // Forty taps are accepted and 41 are refused further down, so the two seeds stand on either side
  // of the limit. Keep them together if that limit moves.
  s.push_back({"valid_forty_taps", filter_call(2, 40, 40, k192)});
  s.push_back({"valid_short_numerator", filter_call(2, 5, 1, small_int(7))});
  s.push_back({"valid_no_data", filter_call(2, 2, 2, small_int(0))});
  s.push_back({"refused_one_result", filter_call(1, 3, 3, k192)});
  {
    Encoder e;
    // Repeats the arguments of valid_three_taps, but ends the call at array creation number 4.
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
    for (int k = 0; k < 8; ++k) e.byte(k == 6 ? 0 : 1).doubles(1, 1, {small_int(1)});
    wave_row(e, 10, 3);
    scalar(e, small_int(10));
    s.push_back({"refused_unset_field_in_element_2", e});
  }
  {
    Encoder e;
    // A 0 x 0 struct has no elements, so no field bytes follow its header even though it names
    // eight fields. The next byte is already the tag of the data row.
    e.call(2, 0, 3).struct_header(0, 0, 8, fuzz::kFilterNames);
    wave_row(e, 10, 3);
    scalar(e, small_int(10));
    s.push_back({"refused_empty_struct_array", e});
  }
  return s;
}

// ---- dunvel_lpsd_analysis ----------------------------------------------------------

// An m x n double matrix of a wave in -1 ... 1.
Encoder& wave(Encoder& e, uint8_t m, uint8_t n, uint8_t seed) {
  // Samples run down the rows and channels across the columns. The shape must stay within
  // kMaxElements: the largest used here, 200 x 3, has 600 elements.
  return e.byte(fuzz::kDouble | (fuzz::kWave << 5)).byte(m).byte(n).byte(seed);
}

// The values of an options struct (PSLL Jdes Kdes Kmin fmin fmax Overlap
// Confidence): 24 frequencies, 10 segments wanted, 2 at least, the whole
// band, the given overlap code and confidence.
std::vector<uint8_t> option_values(uint8_t psll, uint8_t overlap, double confidence = 0.9,
                                   uint8_t jdes = small_int(24), uint8_t fmin = small_int(0)) {
  // The first seven values take one byte each and the confidence takes nine, kRawDouble and eight
  // data bytes, so the vector has 16 bytes for eight values. An index below 7 therefore picks a
  // value directly, which refused_plan_kmin_above_n relies on.
  std::vector<uint8_t> v{psll, jdes, small_int(10), small_int(2), fmin, small_int(0), overlap};
  const std::vector<uint8_t> c = fuzz::raw_code(confidence);
  v.insert(v.end(), c.begin(), c.end());
  return v;
}

const uint8_t kDefaultOverlap = 31;  // value code of -1: the window's recommended overlap
// These are the detrend%6 indices of the options template, so their order must follow the
// grammar's list. kCubic, 5, is the unknown mode.
enum Detrend : uint8_t { kNone = 0, kMean, kLinear, kSegmentMean, kSegmentLinear, kCubic };

// 'spectra': C channels of n samples at fs = 10.
Encoder analysis_spectra(uint8_t n, uint8_t channels, uint8_t window, uint8_t detrend,
                         const std::vector<uint8_t>& values, const char* caller = "dunvel_lpsd") {
  // Five arguments: form, caller, samples, fs and options. The caller is written as free text so
  // that a seed can give a name that kAnalysisTexts need not hold.
  Encoder e;
  e.call(1, 0, 5).analysis_text(fuzz::kFormSpectra).text(caller);
  wave(e, n, channels, 7);
  scalar(e, small_int(10));
  return e.analysis_options(fuzz::kAllOptions, window, detrend, 0, values);
}

// 'pair': two columns of n samples at fs = 10.
Encoder analysis_pair(uint8_t n, uint8_t window, uint8_t detrend, const std::vector<uint8_t>& values,
                      const char* caller = "dunvel_lpsd_csd") {
  Encoder e;
  e.call(1, 0, 6).analysis_text(fuzz::kFormPair).text(caller);
  // The two columns use different seeds, 5 and 9, so that the pair is not one series given twice.
  wave(e, n, 1, 5);
  wave(e, n, 1, 9);
  scalar(e, small_int(10));
  return e.analysis_options(fuzz::kAllOptions, window, detrend, 0, values);
}

// 'plan': N samples at fs = 10.
Encoder analysis_plan(double n, uint8_t window, const std::vector<uint8_t>& values) {
  Encoder e;
  // The sample count is a raw double because one-byte multiples of 16 stop at (255 - 209) * 16 =
  // 736, short of 4096 and far short of 2^40.
  e.call(1, 0, 5).analysis_text(fuzz::kFormPlan).text("dunvel_lpsd_plan").raw_double(n);
  scalar(e, small_int(10));
  return e.analysis_options(fuzz::kPlanOptions, window, 0, 0, values);
}

// 'file': the harness writes the series argument's bytes to its scratch file.
Encoder analysis_file(Encoder series, fuzz::AnalysisText format, uint8_t block,
                      const std::vector<uint8_t>& values) {
  // Eight arguments: form, caller, series, format, a zero, the block, fs and options.
  Encoder e;
  e.call(1, 0, 8).analysis_text(fuzz::kFormFile).text("dunvel_lpsd");
  // The series encoder holds a bare array with no call() header, so its bytes can be spliced in as
  // the third argument. An encoder that began with call() would shift everything after it.
  for (uint8_t b : series.bytes()) e.byte(b);
  e.analysis_text(format);
  scalar(e, small_int(0));
  scalar(e, block);
  scalar(e, small_int(10));
  return e.analysis_options(fuzz::kAllOptions, kHanning, kMean, 0, values);
}

Seeds analysis_seeds() {
  const uint8_t kKaiser = fuzz::kKaiserName, kFlattop = fuzz::kFlattopName;
  Seeds s;
  s.push_back({"valid_densities_one_channel",
               analysis_spectra(250, 1, kHanning, kLinear, option_values(small_int(0), kDefaultOverlap))});
  s.push_back({"valid_densities_three_channels_kaiser",
               analysis_spectra(200, 3, kKaiser, kMean, option_values(k144, fuzz::kHalf, 0.68))});
  s.push_back({"valid_densities_two_channels_segment_linear",
               analysis_spectra(160, 2, kFlattop, kSegmentLinear, option_values(small_int(0), small_int(0)),
                                "dunvel_lpsd_coherence")});
  s.push_back({"valid_pair_hanning",
               analysis_pair(250, kHanning, kLinear, option_values(small_int(0), kDefaultOverlap))});
  s.push_back({"valid_pair_kaiser_segment_mean",
               analysis_pair(180, kKaiser, kSegmentMean, option_values(k96, fuzz::kHalf, 0.5),
                             "dunvel_lpsd_transfer")});
  s.push_back({"valid_plan_4096", analysis_plan(4096, kHanning, option_values(small_int(0), 0))});
  s.push_back({"valid_plan_2_to_40_samples",
               analysis_plan(1099511627776.0, kKaiser, option_values(k144, 0))});
  {
    Encoder series;
    wave(series, 250, 1, 3);
    s.push_back({"valid_file_float64",
                 analysis_file(series, fuzz::kFloat64, small_int(64), option_values(small_int(0), small_int(0)))});
  }
  {
    Encoder series;
    // An int16 column filled as a ramp, whose two value codes are the start and the step: from -20
    // in steps of 3, the 200th sample is -20 + 199 * 3 = 577, well within int16.
    series.byte(fuzz::kInt16 | (fuzz::kRamp << 5)).byte(200).byte(1).byte(small_int(-20)).byte(small_int(3));
    s.push_back({"valid_file_int16",
                 analysis_file(series, fuzz::kInt16Format, small_int(0), option_values(small_int(0), small_int(0)))});
  }
  const std::vector<uint8_t> plain = option_values(small_int(0), kDefaultOverlap);
  {
    Encoder bad;
    bad.call(1, 0, 5).text("spectrum").text("dunvel_lpsd");
    wave(bad, 250, 1, 7);
    scalar(bad, small_int(10));
    s.push_back({"refused_unknown_form", bad.analysis_options(fuzz::kAllOptions, kHanning, kLinear, 0, plain)});
  }
  s.push_back({"refused_caller_with_a_space", analysis_spectra(250, 1, kHanning, kLinear, plain, "dunvel lpsd")});
  s.push_back({"refused_jdes_one", analysis_spectra(250, 1, kHanning, kLinear,
                                                    option_values(small_int(0), kDefaultOverlap, 0.9, small_int(1)))});
  s.push_back({"refused_fmin_nan", analysis_pair(250, kHanning, kLinear,
                                                 option_values(small_int(0), kDefaultOverlap, 0.9, small_int(24), fuzz::kNaN))});
  s.push_back({"refused_unknown_detrend", analysis_pair(250, kHanning, kCubic, plain, "dunvel_lpsd_transfer")});
  {
    std::vector<uint8_t> kmin_above_n = option_values(small_int(0), 0);
    // Index 3 is Kmin, after PSLL, Jdes and Kdes, so the plan asks for a billion segments at least
    // from 100 samples.
    kmin_above_n[3] = fuzz::kBillion;
    s.push_back({"refused_plan_kmin_above_n", analysis_plan(100, kHanning, kmin_above_n)});
  }
  s.push_back({"refused_two_results", [&] {
                 Encoder e = analysis_plan(4096, kHanning, option_values(small_int(0), 0));
                 Encoder two;
                 // Byte 0 of an input is nlhs. It is replaced by 2 and the copy starts at 1, which
                 // keeps the fail byte, nargs and all arguments of the valid plan.
                 two.byte(2);
                 for (size_t k = 1; k < e.bytes().size(); ++k) two.byte(e.bytes()[k]);
                 return two;
               }()});
  {
    Encoder e;
    e.call(1, 0, 5).analysis_text(fuzz::kFormSpectra).text("dunvel_lpsd");
    wave(e, 250, 1, 7);
    scalar(e, small_int(10));
    // With this layout drop%10 picks the field left out: 8 is the ninth of the option names. All
    // the values are still written, so the template's length does not depend on which field goes.
    s.push_back({"refused_options_without_detrend",
                 e.analysis_options(fuzz::kOneOptionLeftOut, kHanning, kLinear, 8, plain)});
  }
  {
    Encoder series;
    wave(series, 250, 1, 3);
    // Differs from valid_file_float64 only in its overlap of one half instead of 0.
    s.push_back({"refused_file_with_overlap",
                 analysis_file(series, fuzz::kFloat64, small_int(64), option_values(small_int(0), fuzz::kHalf))});
  }
  s.push_back({"interrupted_pair", analysis_pair(250, kHanning, kLinear, plain).interrupt_at(1)});
  {
    Encoder e = analysis_spectra(200, 3, kHanning, kMean, plain);
    Encoder ends;
    // Builds a new three-byte header (nlhs, fail, nargs) and then copies the arguments from byte 3
    // on. nargs must stay 5 to match them. The fail byte can hold only one failure, so the failed
    // mxCalloc below needs a seed of its own.
    ends.call(1, 0, 5, 3);
    for (size_t k = 3; k < e.bytes().size(); ++k) ends.byte(e.bytes()[k]);
    s.push_back({"host_ends_densities_at_its_third_array", ends});
    Encoder memory;
    memory.call(1, 2, 5);
    for (size_t k = 3; k < e.bytes().size(); ++k) memory.byte(e.bytes()[k]);
    s.push_back({"refused_densities_at_its_second_host_block", memory});
  }
  return s;
}

// ---- dunvel_filter ----------------------------------------------------------------

using fuzz::kFormBa;
using fuzz::kFormBaZeroPhase;
using fuzz::kFormSos;
using fuzz::kFormSosZeroPhase;

// A 0 x 0 double, used as the state argument to start from rest and as x when there are no
// samples.
Encoder& empty(Encoder& e) { return e.doubles(0, 0, {}); }
Encoder& no(Encoder& e) { return e.constant(fuzz::kLogical, 1, 1, small_int(0)); }
Encoder& yes(Encoder& e) { return e.constant(fuzz::kLogical, 1, 1, small_int(1)); }

// 'sos': K stable sections (of the given shape), gain 1/2, 200 samples, then
// the state and allow_unstable as the caller writes them.
Encoder sos_block(int nlhs, fuzz::CoefficientShape shape, uint8_t sections) {
  // Writes five of the seven arguments: form, caller, sections, gain and x. The caller appends the
  // state first and then the switch, as in no(empty(e)), where the inner call writes first.
  Encoder e;
  e.call(nlhs, 0, 7).filter_text(kFormSos).filter_text(fuzz::kCallerSosblock);
  e.filter_coefficients(shape, sections, 5);
  scalar(e, fuzz::kHalf);
  return wave_row(e, 200, 3);
}

// 'ba': nb numerator and na denominator coefficients (poles inside the unit
// circle), x of n samples; the state and allow_unstable follow.
Encoder ba_block(int nlhs, uint8_t nb, uint8_t na, uint8_t n) {
  // Also leaves the state and the switch to the caller. The state has max(nb, na) - 1 values: 4
  // for five and five coefficients, 3 for two and four.
  Encoder e;
  e.call(nlhs, 0, 7).filter_text(kFormBa).filter_text(fuzz::kCallerLfilter);
  e.filter_coefficients(fuzz::kNumerator, nb, 9).filter_coefficients(fuzz::kStableDenominator, na, 4);
  // Without samples x becomes a 0 x 0 matrix. It must still be written, or the state would be read
  // in its place.
  if (n == 0) return empty(e);
  return e.byte(fuzz::kDouble | (fuzz::kWave << 5)).byte(n).byte(1).byte(2);
}

// A zero-phase form over 200 samples with the given padding.
Encoder zero_phase(fuzz::FilterText form, fuzz::FilterText padtype, uint8_t padlen_code, int nlhs = 1) {
  Encoder e;
  e.call(nlhs, 0, 8).filter_text(form).filter_text(fuzz::kCallerZerophase);
  // Either branch writes two arguments, sections and a gain or a numerator and a denominator, so
  // the total is eight for both forms.
  if (form == kFormSosZeroPhase) {
    e.filter_coefficients(fuzz::kStableSections, 4, 11);
    scalar(e, small_int(2));
  } else {
    e.filter_coefficients(fuzz::kNumerator, 7, 3).filter_coefficients(fuzz::kStableDenominator, 7, 6);
  }
  wave_row(e, 200, 8);
  e.filter_text(padtype);
  scalar(e, padlen_code);
  return no(e);
}

Seeds filter_forms_seeds() {
  Seeds s;
  {
    Encoder e = sos_block(2, fuzz::kStableSections, 3);
    s.push_back({"valid_sos_three_sections_from_rest", no(empty(e))});
  }
  {
    Encoder e = sos_block(2, fuzz::kStableSections, 3);
    // A state of 3 x 2, one row per section. The codes 129, 130 and 131 are 0.25, 0.5 and 0.75.
    // The refused seed further down gives the same six places as 2 x 3.
    e.doubles(3, 2, {small_int(1), 129, small_int(-1), 130, small_int(0), 131});
    s.push_back({"valid_sos_from_a_state", no(e)});
  }
  {
    Encoder e = sos_block(1, fuzz::kStableSections, 8);
    s.push_back({"valid_sos_eight_sections_one_result", no(empty(e))});
  }
  {
    Encoder e = ba_block(2, 5, 5, 150);
    e.doubles(4, 1, {small_int(1), 130, small_int(-2), small_int(0)});
    s.push_back({"valid_ba_order_four_from_a_state", no(e)});
  }
  {
    // 65 coefficients make order 64; refused_ba_order_65 goes one beyond with 66.
    Encoder e = ba_block(2, 65, 65, 255);
    s.push_back({"valid_ba_order_64", no(empty(e))});
  }
  {
    Encoder e = ba_block(2, 3, 1, 40);
    s.push_back({"valid_ba_numerator_only", no(empty(e))});
  }
  {
    Encoder e = ba_block(2, 2, 4, 0);
    e.doubles(1, 3, {small_int(3), small_int(-1), 129});
    s.push_back({"valid_ba_no_samples_keeps_the_state", no(e)});
  }
  {
    Encoder e = sos_block(2, fuzz::kUnstableSections, 2);
    // The same two sections appear under refused_unstable_sections, where only the switch differs.
    s.push_back({"valid_unstable_sections_allowed", yes(empty(e))});
  }
  s.push_back({"valid_sos_zerophase_odd_default", zero_phase(kFormSosZeroPhase, fuzz::kPadOdd, small_int(-1))});
  s.push_back({"valid_sos_zerophase_constant_30", zero_phase(kFormSosZeroPhase, fuzz::kPadConstant, small_int(30))});
  s.push_back({"valid_ba_zerophase_even_10", zero_phase(kFormBaZeroPhase, fuzz::kPadEven, small_int(10))});
  s.push_back({"valid_ba_zerophase_none", zero_phase(kFormBaZeroPhase, fuzz::kPadNone, small_int(0))});

  {
    Encoder e = sos_block(2, fuzz::kUnstableSections, 2);
    s.push_back({"refused_unstable_sections", no(empty(e))});
  }
  {
    Encoder e;
    e.call(2, 0, 7).text("sos2").filter_text(fuzz::kCallerSosblock);
    e.filter_coefficients(fuzz::kStableSections, 2, 5);
    scalar(e, small_int(1));
    wave_row(e, 20, 3);
    s.push_back({"refused_unknown_form", no(empty(e))});
  }
  {
    Encoder e;
    e.call(2, 0, 7).filter_text(kFormSos).text("dunvel sosblock");
    e.filter_coefficients(fuzz::kStableSections, 2, 5);
    scalar(e, small_int(1));
    wave_row(e, 20, 3);
    s.push_back({"refused_caller_with_a_space", no(empty(e))});
  }
  {
    Encoder e = sos_block(2, fuzz::kStableSections, 3);
    e.doubles(2, 3, {small_int(1), small_int(1), small_int(1), small_int(1), small_int(1), small_int(1)});
    s.push_back({"refused_sos_state_of_the_wrong_shape", no(e)});
  }
  {
    Encoder e = ba_block(2, 5, 3, 50);
    // Five numerator coefficients call for four state values although the denominator has only
    // three, so these three are one short.
    e.doubles(1, 3, {small_int(1), small_int(1), small_int(1)});
    s.push_back({"refused_ba_state_of_the_wrong_length", no(e)});
  }
  {
    Encoder e = ba_block(2, 1, 66, 50);
    s.push_back({"refused_ba_order_65", no(empty(e))});
  }
  {
    Encoder e;
    e.call(2, 0, 7).filter_text(kFormBa).filter_text(fuzz::kCallerLfilter);
    e.doubles(1, 2, {small_int(1), small_int(1)}).doubles(1, 2, {small_int(0), 130});
    wave_row(e, 20, 3);
    s.push_back({"refused_ba_leading_zero_denominator", no(empty(e))});
  }
  {
    Encoder e;
    e.call(2, 0, 7).filter_text(kFormSos).filter_text(fuzz::kCallerSosfilt);
    // One section in the order b0 b1 b2 a0 a1 a2, with NaN as a1.
    e.doubles(1, 6, {small_int(1), small_int(0), small_int(0), small_int(1), fuzz::kNaN, small_int(0)});
    scalar(e, small_int(1));
    wave_row(e, 20, 3);
    s.push_back({"refused_nan_in_sos", no(empty(e))});
  }
  {
    Encoder e;
    e.call(2, 0, 7).filter_text(kFormSos).filter_text(fuzz::kCallerSosfilt);
    e.filter_coefficients(fuzz::kStableSections, 1, 5);
    scalar(e, small_int(1));
    // After the shape come two bytes, 3 and 4, where a real wave has a single seed.
    e.byte(fuzz::kComplex | (fuzz::kWave << 5)).byte(1).byte(20).byte(3).byte(4);
    s.push_back({"refused_complex_x", no(empty(e))});
  }
  s.push_back({"refused_padlen_beyond_x", zero_phase(kFormSosZeroPhase, fuzz::kPadOdd, 227)});  // 288
  s.push_back({"refused_padtype_reflect", [] {
                 Encoder e = zero_phase(kFormBaZeroPhase, fuzz::kPadOdd, small_int(-1));
                 Encoder r;
                 const std::vector<uint8_t>& b = e.bytes();
                 // the padtype template is 3 bytes before padlen's 4 and the switch's 4
                 for (size_t k = 0; k + 11 < b.size(); ++k) r.byte(b[k]);
                 r.text("reflect");
                 // The last 8 bytes, padlen and the switch, follow the new text unchanged, so the
                 // call still has eight arguments.
                 for (size_t k = b.size() - 8; k < b.size(); ++k) r.byte(b[k]);
                 return r;
               }()});
  {
    Encoder e;
    e.call(1, 0, 8).filter_text(kFormBaZeroPhase).filter_text(fuzz::kCallerZerophase);
    // The denominator [1 -1] puts a pole at exactly 1, on the unit circle. The switch is on, yet
    // the seed is meant to be refused all the same.
    e.doubles(1, 1, {small_int(1)}).doubles(1, 2, {small_int(1), small_int(-1)});
    wave_row(e, 20, 3).filter_text(fuzz::kPadOdd);
    scalar(e, small_int(-1));
    s.push_back({"refused_zerophase_pole_at_one_allowed", yes(e)});
  }
  {
    Encoder e;
    e.call(1, 0, 8).filter_text(kFormSosZeroPhase).filter_text(fuzz::kCallerSosfiltfilt);
    // The fourth value of the row, a0, is 0, while a1 is 1.
    e.doubles(1, 6, {small_int(1), small_int(0), small_int(0), small_int(0), small_int(1), small_int(0)});
    scalar(e, small_int(1));
    wave_row(e, 20, 3).filter_text(fuzz::kPadEven);
    scalar(e, small_int(3));
    s.push_back({"refused_section_a0_zero", yes(e)});
  }
  s.push_back({"refused_zerophase_two_results", zero_phase(kFormSosZeroPhase, fuzz::kPadOdd, small_int(-1), 2)});
  {
    Encoder e = sos_block(2, fuzz::kStableSections, 3);
    // The state and the switch must be in place before the copy below, since the new header
    // promises all seven arguments.
    no(empty(e));
    Encoder ends;
    ends.call(2, 0, 7, 2);
    for (size_t k = 3; k < e.bytes().size(); ++k) ends.byte(e.bytes()[k]);
    s.push_back({"host_ends_sos_at_its_second_array", ends});
  }
  return s;
}

// The result of mkdir is not looked at, so a directory that already exists is no obstacle; one
// that could not be made shows up when fopen fails. Files of the same name are overwritten, and
// others in the directory stay.
bool write(const std::string& dir, const Seeds& seeds) {
  mkdir(dir.c_str(), 0755);
  for (const auto& seed : seeds) {
    const std::string path = dir + "/" + seed.first;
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
  // Must come before the command directories, because mkdir makes one level only; the parent of
  // the root has to exist already.
  mkdir(root.c_str(), 0755);
  // The chain stops at the first list that fails, leaving later commands unwritten and the exit
  // status 1. Two commands share filter_seeds, so a change there alters both corpora.
  const bool ok = write(root + "/dunvel_taperkit", window_seeds()) &&
                  write(root + "/dunvel_lpsd_core", lpsd_seeds()) &&
                  write(root + "/dunvel_lpsd_cross", cross_seeds()) &&
                  write(root + "/dunvel_iirfilter", filter_seeds()) &&
                  write(root + "/dunvel_filtfilt", filter_seeds()) &&
                  write(root + "/dunvel_lpsd_analysis", analysis_seeds()) &&
                  write(root + "/dunvel_filter", filter_forms_seeds());
  return ok ? 0 : 1;
}
