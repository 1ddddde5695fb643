// fuzz_input.h: how a fuzzer's input bytes become one command call: the
// number of results, an injected host failure and an argument list of
// host arrays of any class, shape and content. The Encoder writes bytes in
// the same grammar, for the seed corpus.
//
// Grammar (a byte past the end reads as 0):
//   call    := nlhs%5  fail  nargs%10  array{nargs}
//   fail    := byte; 0xF0..0xFF make mxCalloc number 1..16 of the call fail,
//              0xE0..0xEF array creation number 1..16 (the host ends the call),
//              0xD0..0xDF interrupt query number 1..16 on report Ctrl-C
//   array   := tag body; kind = tag&15, 3-D when tag&16, fill = (tag>>5)&3
//     kinds 0..12 (double, complex double, single, int8 ... uint64, logical,
//     char): m n [p%4] then the elements (fill 0: one value each; 1: one
//     value for all; 2: start and step; 3: a seed for a wave in -1..1);
//     at most kMaxElements elements
//     kind 13 cell:   m%4 n%4, then per element: odd byte = an array, else unset
//     kind 14 struct: m%3 n%3 nfields%13 naming%4, then per element and field:
//                     odd byte = an array, else unset (containers nest two deep)
//     kind 15 a well-formed value to start from: template%8 then its bytes
//       (0 window struct, 1 filter struct, 2 window name, 3 plan column,
//       4 a text of the spectrum analysis: index%count into kAnalysisTexts,
//       5 an options struct of the spectrum analysis: layout%3 window detrend
//         drop, then the values of PSLL Jdes Kdes Kmin fmin fmax Overlap
//         Confidence; layout 0 all ten fields, 1 the seven of a plan, 2 all
//         but field drop%10; detrend%6: none, mean, linear, segment-mean,
//         segment-linear, or the unknown 'cubic')
//       6 a text of dunvel_filter: index%count into kFilterTexts
//       7 coefficients of dunvel_filter: shape%4 count seed; shape 0 sections
//         (count%9 rows of [b0 b1 b2 1 a1 a2], poles of radius below 1), 1 a
//         denominator row of count%67 values with real poles within 0.6 of
//         the origin, 2 a numerator row of count%67 values, 3 sections whose
//         poles reach or pass the unit circle)
//   value := byte: 0..127 the integer b-32; 128..191 (b-128)/4; 192.. special
//            values (NaN, Inf, -Inf, 2^31, ...); 208 an 8-byte raw double;
//            209..255 (b-209)*16
#ifndef DUNVEL_FUZZ_INPUT_H
#define DUNVEL_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mexhost.h"

namespace fuzz {

constexpr size_t kMaxElements = 1024;

enum Kind : uint8_t {
  kDouble = 0, kComplex, kSingle, kInt8, kUint8, kInt16, kUint16, kInt32, kUint32,
  kInt64, kUint64, kLogical, kChar, kCell, kStruct, kTemplate
};
enum Fill : uint8_t { kEach = 0, kConstant = 1, kRamp = 2, kWave = 3 };
enum Template : uint8_t {
  kWindowStruct = 0, kFilterStruct = 1, kWindowName = 2, kPlanColumn = 3, kAnalysisText = 4,
  kAnalysisOptions = 5, kFilterText = 6, kFilterCoefficients = 7
};
enum Naming : uint8_t { kFilterNames = 0, kWindowNames = 1, kPlainNames = 2, kAnalysisNames = 3 };
enum OptionsLayout : uint8_t { kAllOptions = 0, kPlanOptions = 1, kOneOptionLeftOut = 2 };

// The texts that dunvel_lpsd_analysis reads: forms, callers, file formats,
// detrend modes, and windows.
extern const char* const kAnalysisTexts[];
extern const size_t kAnalysisTextCount;
enum AnalysisText : uint8_t {
  kFormSpectra = 0, kFormPair, kFormFile, kFormPlan, kCallerLpsd, kCallerCsd, kCallerCoherence,
  kCallerTransfer, kCallerPlan, kFloat64, kFloat32, kInt16Format, kInt32Format, kNpy
};
// The field names of the options struct, in the order the m-files give them.
extern const char* const kAnalysisOptionNames[10];

// The texts that dunvel_filter reads: forms, callers and padding types.
extern const char* const kFilterTexts[];
extern const size_t kFilterTextCount;
enum FilterText : uint8_t {
  kFormSos = 0, kFormBa, kFormSosZeroPhase, kFormBaZeroPhase, kCallerSosblock, kCallerLfilter,
  kCallerSosfiltfilt, kCallerZerophase, kCallerSosfilt, kPadOdd, kPadEven, kPadConstant, kPadNone
};
enum CoefficientShape : uint8_t {
  kStableSections = 0, kStableDenominator, kNumerator, kUnstableSections
};

// Value codes with a meaning of their own.
enum Special : uint8_t {
  kNaN = 192, kInf, kMinusInf, kTwo31, kInt32Max, kInt32Min, kBelowInt32Min, kHuge,
  kMinusHuge, kDenormal, kTwo53, kTwo63, kMinusZero, kHalf, kBillion, kTwo17, kRawDouble
};

// Index names for the window name templates: 0..30 the catalogue, then these.
constexpr uint8_t kKaiserName = 31, kFlattopName = 32, kLowerKaiserName = 33;

struct Call {
  int nlhs = 0;
  int fail_calloc_at = 0;
  int fail_create_at = 0;
  int interrupt_at = 0;
  std::vector<mexhost::Array> args;
};

Call decode(const uint8_t* data, size_t size);

// Writes inputs in the grammar above.
class Encoder {
 public:
  // fail_create_at 1..16: that array creation of the call fails
  Encoder& call(int nlhs, int fail_calloc_at, int nargs, int fail_create_at = 0);
  Encoder& byte(uint8_t b);
  Encoder& doubles(size_t m, size_t n, const std::vector<uint8_t>& value_codes);  // fill kEach
  Encoder& constant(Kind kind, size_t m, size_t n, uint8_t value_code);
  Encoder& text(const std::string& s);        // 1 x len char row
  Encoder& window_struct(uint8_t name_index, uint8_t psll_code);
  Encoder& filter_struct(uint8_t ntaps, uint8_t na, uint8_t seed);
  Encoder& window_name(uint8_t name_index);
  Encoder& plan_column(uint8_t count, uint8_t base);
  Encoder& analysis_text(AnalysisText index);
  // values: the value codes (raw_code for a raw double) of PSLL, Jdes, Kdes,
  // Kmin, fmin, fmax, Overlap and Confidence, in that order
  Encoder& analysis_options(OptionsLayout layout, uint8_t window_index, uint8_t detrend_index,
                            uint8_t drop, const std::vector<uint8_t>& values);
  Encoder& filter_text(FilterText index);
  Encoder& filter_coefficients(CoefficientShape shape, uint8_t count, uint8_t seed);
  Encoder& interrupt_at(int k);  // after call(): the k-th interrupt query (1..16) reports Ctrl-C
  // a struct whose every field of every element is an array written by fill
  Encoder& struct_header(uint8_t m, uint8_t n, uint8_t nfields, Naming naming);
  Encoder& raw_double(double v);
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Value code of a small integer (-32 ... 95).
inline uint8_t small_int(int v) { return static_cast<uint8_t>(v + 32); }

// The value code of any double: kRawDouble and its eight bytes.
std::vector<uint8_t> raw_code(double v);

}  // namespace fuzz

#endif  // DUNVEL_FUZZ_INPUT_H
