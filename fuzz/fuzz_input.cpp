// fuzz_input.cpp: the decoder of fuzz_input.h (bytes -> one command call)
// and its encoder for the seed corpus.
#include "fuzz_input.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "taperkit.h"

namespace fuzz {

namespace {

using mexhost::Array;

// A cursor over the fuzzer's bytes, which it does not own. Past the end it yields zeros instead of
// failing, so an empty or cut-off input still decodes to a complete call.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  double raw_double() {
    uint64_t bits = 0;
    // The lowest byte comes first, whatever the machine's byte order; raw_code() and
    // Encoder::raw_double() write the same layout.
    for (int k = 0; k < 8; ++k) bits |= static_cast<uint64_t>(u8()) << (8 * k);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The order is fixed by make_template(), which pushes its values by position, and by the harness,
// which reads fields by number (2 is ntaps, 3 is a, 4 is b).
const char* const kFilterFieldNames[] = {"name", "fs", "ntaps", "a", "b", "gain", "histin", "histout"};
const char* const kWindowFieldNames[] = {"name", "alpha", "psll", "rov", "nenbw", "w3db",
                                         "flatness", "ws", "ws2", "nfft", "win"};

const char* const kDetrends[] = {"none", "mean", "linear", "segment-mean", "segment-linear", "cubic"};

// Turns one code byte into a number: 0 to 127 give the whole numbers -32 to 95 (33 is 1), and 128
// to 191 give 0 to 15.75 in quarters (130 is 0.5). Higher codes are the named extremes, of which
// kRawDouble takes eight more bytes.
double value(Reader& in) {
  const uint8_t c = in.u8();
  if (c < 128) return static_cast<double>(c) - 32.0;
  if (c < 192) return (c - 128) * 0.25;
  switch (c) {
    case kNaN: return std::numeric_limits<double>::quiet_NaN();
    case kInf: return std::numeric_limits<double>::infinity();
    case kMinusInf: return -std::numeric_limits<double>::infinity();
    case kTwo31: return 2147483648.0;
    case kInt32Max: return 2147483647.0;
    case kInt32Min: return -2147483648.0;
    case kBelowInt32Min: return -2147483649.0;
    case kHuge: return 1e300;
    case kMinusHuge: return -1e300;
    case kDenormal: return 4.9e-324;
    case kTwo53: return 9007199254740992.0;
    case kTwo63: return 9223372036854775808.0;
    case kMinusZero: return -0.0;
    case kHalf: return 0.5;
    case kBillion: return 1e9;
    case kTwo17: return 131072.0;
    case kRawDouble: return in.raw_double();
    // Codes without a name give multiples of 16, negative below 209.
    default: return (c - 209) * 16.0;
  }
}

// v clamped into the range of an integer type T (NaN becomes 0).
template <typename T>
T clamp_to(double v) {
  // NaN must go first: it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(v)) return 0;
  const double lo = static_cast<double>(std::numeric_limits<T>::min());
  // For the 64-bit types the maximum is not a double and rounds up, to 2^63 for int64_t. Testing
  // with >= therefore keeps 2^63 itself away from the cast.
  const double hi = static_cast<double>(std::numeric_limits<T>::max());
  if (v <= lo) return std::numeric_limits<T>::min();
  if (v >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// Makes count values. The fill decides how much input they use: a code for each element, one code
// for a constant, two for a ramp (start, then step), and a single seed byte for a wave.
std::vector<double> numbers(Reader& in, Fill fill, size_t count) {
  std::vector<double> out(count);
  switch (fill) {
    case kEach:
      for (double& v : out) v = value(in);
      break;
    case kConstant: {
      const double v = value(in);
      for (double& x : out) x = v;
      break;
    }
    case kRamp: {
      const double start = value(in), step = value(in);
      for (size_t i = 0; i < count; ++i) out[i] = start + static_cast<double>(i) * step;
      break;
    }
    case kWave: {
      // Adding 1 keeps the seed from being 0, which would flatten the sine to zeros.
      const double seed = in.u8() + 1.0;
      for (size_t i = 0; i < count; ++i) out[i] = std::sin(static_cast<double>(i + 1) * seed * 0.37);
      break;
    }
  }
  return out;
}

// The text counterpart of numbers(). A ramp or a wave has no meaning here, so both give the
// repeated alphabet and read no input.
std::vector<mxChar> characters(Reader& in, Fill fill, size_t count) {
  std::vector<mxChar> out(count);
  auto one = [&in]() -> mxChar {
    const uint8_t c = in.u8();
    // 0xFF is an escape for a full 16-bit code unit, the way to characters beyond one byte.
    return c == 0xFF ? in.u16() : c;
  };
  switch (fill) {
    case kEach:
      for (mxChar& c : out) c = one();
      break;
    case kConstant: {
      const mxChar c = one();
      for (mxChar& x : out) x = c;
      break;
    }
    default:
      for (size_t i = 0; i < count; ++i) out[i] = static_cast<mxChar>('a' + i % 26);
      break;
  }
  return out;
}

// Indexed by kind, with double listed twice for real and complex. The table has 13 entries while a
// tag's four bits allow 16 values, so array() must deal with templates, cells and structs before
// calling this.
mxClassID class_of(Kind kind) {
  static const mxClassID classes[] = {
      mxDOUBLE_CLASS, mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,   mxUINT8_CLASS,
      mxINT16_CLASS,  mxUINT16_CLASS, mxINT32_CLASS,  mxUINT32_CLASS, mxINT64_CLASS,
      mxUINT64_CLASS, mxLOGICAL_CLASS, mxCHAR_CLASS};
  return classes[kind];
}

template <typename T>
void store_as(void* data, const std::vector<double>& v) {
  T* out = static_cast<T*>(data);
  for (size_t i = 0; i < v.size(); ++i) out[i] = clamp_to<T>(v[i]);
}

void store_numbers(mxClassID cls, void* data, const std::vector<double>& v) {
  switch (cls) {
    // Copied as bits, so a NaN's payload and the sign of -0.0 survive.
    case mxDOUBLE_CLASS: std::memcpy(data, v.data(), v.size() * sizeof(double)); break;
    case mxSINGLE_CLASS: {
      float* out = static_cast<float*>(data);
      for (size_t i = 0; i < v.size(); ++i) {
        // out-of-range doubles become infinities, as a conversion in the host would
        const double x = v[i];
        // Casting a finite double beyond float's range is undefined, hence the tests before the
        // cast: 1e300 becomes infinity here.
        out[i] = std::isnan(x) ? std::numeric_limits<float>::quiet_NaN()
                 : x > std::numeric_limits<float>::max() ? std::numeric_limits<float>::infinity()
                 : x < -std::numeric_limits<float>::max() ? -std::numeric_limits<float>::infinity()
                                                          : static_cast<float>(x);
      }
      break;
    }
    case mxINT8_CLASS: store_as<int8_t>(data, v); break;
    case mxUINT8_CLASS: store_as<uint8_t>(data, v); break;
    case mxINT16_CLASS: store_as<int16_t>(data, v); break;
    case mxUINT16_CLASS: store_as<uint16_t>(data, v); break;
    case mxINT32_CLASS: store_as<int32_t>(data, v); break;
    case mxUINT32_CLASS: store_as<uint32_t>(data, v); break;
    case mxINT64_CLASS: store_as<int64_t>(data, v); break;
    case mxUINT64_CLASS: store_as<uint64_t>(data, v); break;
    case mxLOGICAL_CLASS: {
      mxLogical* out = static_cast<mxLogical*>(data);
      // NaN differs from 0 and so becomes true; -0.0 equals 0 and becomes false.
      for (size_t i = 0; i < v.size(); ++i) out[i] = v[i] != 0.0;
      break;
    }
    default: break;
  }
}

Array make_text(const std::string& s) { return mexhost::str(s); }

Array make_row(const std::vector<double>& v) { return mexhost::row(v); }

// The byte wraps over the library's n names plus three more spellings at n, n + 1 and n + 2. A
// change in the number of windows changes the modulus, and stored inputs may then name other
// windows.
std::string window_name(uint8_t index) {
  const int n = getNwins();
  const int i = index % (n + 3);
  if (i < n) return winName(i);
  if (i == n) return "Kaiser";
  if (i == n + 1) return "Flattop";
  return "kaiser";
}

Array structure(const char* const* names, int nfields, std::vector<Array> values) {
  std::vector<std::string> field_names(names, names + nfields);
  return mexhost::structure(field_names, std::move(values));
}

// The options struct of dunvel_lpsd_analysis (see the grammar).
Array analysis_options(Reader& in) {
  // The bytes are read in the order Encoder::analysis_options() writes them: layout, window,
  // detrend, the drop index for one layout only, then eight values. All eight are read even when
  // the plan layout uses six, so what follows starts at the same place.
  const OptionsLayout layout = static_cast<OptionsLayout>(in.u8() % 3);
  const std::string window = window_name(in.u8());
  const char* const detrend = kDetrends[in.u8() % 6];
  // -1 matches no k below, so nothing is dropped in the other layouts.
  const int drop = layout == kOneOptionLeftOut ? in.u8() % 10 : -1;
  double numbers[8];
  for (double& v : numbers) v = value(in);
  // PSLL Jdes Kdes Kmin fmin fmax of numbers[0..5], Overlap numbers[6], Confidence numbers[7]
  std::vector<std::string> names;
  std::vector<Array> values;
  // The plan layout stops after fmax, the seventh name.
  const int count = layout == kPlanOptions ? 7 : 10;
  for (int k = 0; k < count; ++k) {
    if (k == drop) continue;
    // The name's position decides its value: k = 2 is Jdes and takes numbers[1], while k = 9,
    // Confidence, takes numbers[7] because the text Detrend lies between.
    names.push_back(kAnalysisOptionNames[k]);
    if (k == 0) values.push_back(make_text(window));
    else if (k <= 7) values.push_back(mexhost::scalar(numbers[k - 1]));
    else if (k == 8) values.push_back(make_text(detrend));
    else values.push_back(mexhost::scalar(numbers[7]));
  }
  return mexhost::structure(names, std::move(values));
}

// Coefficients of dunvel_filter (see the grammar): pole pairs at radius r
// and angle t give the section denominator [1, -2 r cos t, r^2].
Array filter_coefficients(Reader& in) {
  // Shape, count and seed are the whole input; every coefficient follows from them by sines and
  // cosines, so three bytes give up to 66 coefficients.
  const CoefficientShape shape = static_cast<CoefficientShape>(in.u8() % 4);
  const uint8_t count = in.u8();
  const double seed = in.u8() + 1.0;
  // Stable radii lie from 0.5 to 0.99. The unstable shape alternates between exactly 1 and about
  // 1.125 to 1.25, so its first section already has its poles on the unit circle.
  auto radius = [&](size_t k) {
    const double r = 0.5 + 0.49 * std::fabs(std::sin((k + 1) * seed * 0.61));
    return shape == kUnstableSections ? (k % 2 == 0 ? 1.0 : 1.0 + r / 4) : r;
  };
  auto angle = [&](size_t k) { return 3.1 * std::fabs(std::cos((k + 1) * seed * 0.43)); };
  if (shape == kStableSections || shape == kUnstableSections) {
    // 0 to 8 sections; 0 gives an empty 0 x 6 matrix.
    const size_t k_count = count % 9;
    mxArray* sos = mxCreateDoubleMatrix(k_count, 6, mxREAL);
    double* v = mxGetPr(sos);
    for (size_t k = 0; k < k_count; ++k) {
      const double r = radius(k), t = angle(k);
      const double row[6] = {0.2 + 0.1 * std::sin(seed * (k + 2)), 0.4 * std::cos(seed * (k + 3)),
                             0.2, 1.0, -2 * r * std::cos(t), r * r};
      // Host matrices are stored by columns: with 3 sections, row 1 and column 2 go to v[1 + 2 *
      // 3] = v[7].
      for (size_t c = 0; c < 6; ++c) v[k + c * k_count] = row[c];
    }
    return Array(sos);
  }
  // At most 66 coefficients, which is order 65, one above ZP_MAX_ORDER in zero_phase.h, so the
  // refusal of a too high order is within reach.
  const size_t n = count % 67;
  // The product starts as the constant 1 and grows by one coefficient a factor, ending with n. For
  // n = 0 it stays empty; the loop tests k + 1 < n because n - 1 would wrap around.
  std::vector<double> p(n == 0 ? 0 : 1, 1.0);
  if (shape == kNumerator) {
    p.assign(n, 0.0);
    for (size_t i = 0; i < n; ++i) p[i] = 0.3 * std::sin((i + 1) * seed * 0.29) / (1.0 + 0.1 * i);
    return make_row(p);
  }
  // The product of n - 1 first-order factors (1 - r z^-1), r in (-0.6, 0.6).
  for (size_t k = 0; k + 1 < n; ++k) {
    const double r = 0.6 * std::sin((k + 1) * seed * 0.53);
    p.push_back(0.0);
    // Multiplies in place from the top down, so that p[i - 1] still holds its old value. With r =
    // 0.3 and then 0.5, [1] becomes [1, -0.3] and then [1, -0.8, 0.15].
    for (size_t i = p.size() - 1; i > 0; --i) p[i] -= r * p[i - 1];
  }
  return make_row(p);
}

// Builds a whole argument in a form the commands expect from a few bytes. The next byte picks the
// template, and the matching Encoder methods must write exactly the bytes each case reads.
Array make_template(Reader& in) {
  switch (in.u8() % 8) {
    case kWindowStruct: {
      const std::string name = window_name(in.u8());
      const double psll = value(in);
      std::vector<Array> v;
      v.push_back(make_text(name));
      v.push_back(mexhost::scalar(0.0));
      v.push_back(mexhost::scalar(psll));
      for (double x : {50.0, 1.5, 1.44, 0.0, 4.0, 3.0}) v.push_back(mexhost::scalar(x));
      // nfft has to agree with the eight samples pushed after it.
      v.push_back(mexhost::scalar(8.0));
      v.push_back(make_row(std::vector<double>(8, 0.5)));
      return structure(kWindowFieldNames, 11, std::move(v));
    }
    case kFilterStruct: {
      const int ntaps = in.u8() % 42;  // 0 and 41 lie just outside the capacity
      // na runs from 0 to ntaps, so 5 taps allow 0 to 5. With no taps the remainder is 0 and 1 is
      // added, the one case where a is longer than b.
      const int na = in.u8() % (ntaps + 1) + (ntaps == 0 ? 1 : 0);
      const double seed = in.u8() + 1.0;
      std::vector<double> a(static_cast<size_t>(na)), b(static_cast<size_t>(ntaps));
      for (int i = 0; i < na; ++i) a[i] = 0.5 * std::sin((i + 1) * seed);
      for (int i = 0; i < ntaps; ++i) b[i] = i == 0 ? 1.0 : 0.2 * std::cos((i + 1) * seed) / (i + 1);
      std::vector<Array> v;
      v.push_back(make_text("fuzz"));
      v.push_back(mexhost::scalar(16384));
      v.push_back(mexhost::scalar(ntaps));
      v.push_back(make_row(a));
      v.push_back(make_row(b));
      v.push_back(mexhost::scalar(1.0));
      // The histories hold one value fewer than a and b. The tests for 0 stop -1 from turning into
      // a huge size_t.
      v.push_back(make_row(std::vector<double>(static_cast<size_t>(na > 0 ? na - 1 : 0), 0.1)));
      v.push_back(make_row(std::vector<double>(static_cast<size_t>(ntaps > 0 ? ntaps - 1 : 0), -0.1)));
      return structure(kFilterFieldNames, 8, std::move(v));
    }
    case kWindowName:
      return make_text(window_name(in.u8()));
    case kAnalysisText:
      return make_text(kAnalysisTexts[in.u8() % kAnalysisTextCount]);
    case kAnalysisOptions:
      return analysis_options(in);
    case kFilterText:
      return make_text(kFilterTexts[in.u8() % kFilterTextCount]);
    case kFilterCoefficients:
      return filter_coefficients(in);
    default: {
      const size_t count = in.u8() % 64;
      const uint8_t base = in.u8();
      std::vector<double> v(count);
      // Whole numbers from 1 to 32 in steps of 7 that wrap: base 0 gives 1, 8, 15, 22, 29, 4. As 7
      // and 32 share no factor, 32 values pass before one repeats.
      for (size_t i = 0; i < count; ++i) v[i] = 1.0 + static_cast<double>((base + 7 * i) % 32);
      return mexhost::col(v);
    }
  }
}

// Indices beyond the chosen list fall back to plain names: with the filter names, fields 8 and 9
// are f8 and f9.
std::string field_name(Naming naming, int k) {
  if (naming == kFilterNames && k < 8) return kFilterFieldNames[k];
  if (naming == kWindowNames && k < 11) return kWindowFieldNames[k];
  if (naming == kAnalysisNames && k < 10) return kAnalysisOptionNames[k];
  return "f" + std::to_string(k);
}

// Decodes one argument, calling itself for the contents of cells and structs. In the tag, bits 0
// to 3 are the kind, bit 4 asks for a third dimension, bits 5 and 6 are the fill, and bit 7 is
// ignored.
Array array(Reader& in, int depth) {
  const uint8_t tag = in.u8();
  const Kind kind = static_cast<Kind>(tag & 15);
  const bool three_d = (tag & 16) != 0;
  const Fill fill = static_cast<Fill>((tag >> 5) & 3);

  if (kind == kTemplate) return make_template(in);

  if (kind == kCell || kind == kStruct) {
    const size_t m = in.u8() % (kind == kCell ? 4 : 3);
    const size_t n = in.u8() % (kind == kCell ? 4 : 3);
    mxArray* made;
    int nfields = 1;
    if (kind == kCell) {
      made = mxCreateCellMatrix(m, n);
    } else {
      nfields = in.u8() % 13;
      const Naming naming = static_cast<Naming>(in.u8() % 4);
      std::vector<std::string> names;
      for (int k = 0; k < nfields; ++k) names.push_back(field_name(naming, k));
      // The pointers are taken once names is complete, since a growing vector may move its strings
      // and leave them dangling.
      std::vector<const char*> texts;
      for (const std::string& s : names) texts.push_back(s.c_str());
      made = mxCreateStructMatrix(m, n, nfields, texts.data());
    }
    Array container(made);
    for (size_t e = 0; e < m * n; ++e) {
      for (int k = 0; k < nfields; ++k) {
        // Each slot costs one byte, whose low bit says whether a value follows. The byte is read
        // at the depth limit too, but containers at depth 2 stay unfilled, which bounds the
        // recursion.
        if ((in.u8() & 1) == 0 || depth >= 2) continue;
        Array v = array(in, depth + 1);
        if (kind == kCell)
          mxSetCell(container.get(), e, v.release());
        else
          mxSetFieldByNumber(container.get(), e, k, v.release());
      }
    }
    return container;
  }

  // A braced list is evaluated from left to right, so the rows are read before the columns.
  size_t dims[3] = {in.u8(), in.u8(), 1};
  if (three_d) dims[2] = in.u8() % 4;
  const size_t plane = dims[0] * dims[2];
  // Only the columns shrink to meet the limit; rows and pages stay. The test of plane avoids a
  // division by 0, and the rounding down keeps the product within kMaxElements.
  if (plane > 0 && dims[0] * dims[1] * dims[2] > kMaxElements) dims[1] = kMaxElements / plane;
  const size_t count = dims[0] * dims[1] * dims[2];
  const mxClassID cls = class_of(kind);
  const bool complex = kind == kComplex;
  Array a(mxCreateNumericArray(three_d ? 3 : 2, dims, cls, complex ? mxCOMPLEX : mxREAL));
  // An empty array reads no fill bytes, so the next argument starts right after the dimensions.
  if (count == 0) return a;
  if (cls == mxCHAR_CLASS) {
    const std::vector<mxChar> chars = characters(in, fill, count);
    std::memcpy(mxGetChars(a.get()), chars.data(), count * sizeof(mxChar));
    return a;
  }
  store_numbers(cls, mxGetData(a.get()), numbers(in, fill, count));
  // The imaginary part repeats the fill with its own bytes, after those of the real part.
  if (complex) store_numbers(cls, mxGetImagData(a.get()), numbers(in, fill, count));
  return a;
}

}  // namespace

// Inputs refer to these texts by index modulo their count, so inserting, removing or reordering
// one changes what stored inputs mean.
const char* const kAnalysisTexts[] = {
    "spectra", "pair", "file", "plan", "dunvel_lpsd", "dunvel_lpsd_csd", "dunvel_lpsd_coherence",
    "dunvel_lpsd_transfer", "dunvel_lpsd_plan", "float64", "float32", "int16", "int32", "npy",
    "none", "mean", "linear", "segment-mean", "segment-linear", "Hanning", "Kaiser", "Flattop"};
const size_t kAnalysisTextCount = sizeof kAnalysisTexts / sizeof kAnalysisTexts[0];
// analysis_options() relies on this order: texts at 0 and 8, numbers elsewhere, and the plan
// options as the first seven.
const char* const kAnalysisOptionNames[10] = {"Window", "PSLL", "Jdes",    "Kdes",    "Kmin",
                                              "fmin",   "fmax", "Overlap", "Detrend", "Confidence"};

// Picked by index modulo the count, like the analysis texts, so the order is part of the input
// format.
const char* const kFilterTexts[] = {
    "sos", "ba", "sos-zerophase", "ba-zerophase", "dunvel_sosblock", "dunvel_lfilter",
    "dunvel_sosfiltfilt", "dunvel_zerophase", "dunvel_sosfilt", "odd", "even", "constant", "none"};
const size_t kFilterTextCount = sizeof kFilterTexts / sizeof kFilterTexts[0];

// Nine bytes that value() reads as exactly v. They stand for one value in the code lists of
// doubles() and analysis_options(), whose byte counts then exceed their value counts.
std::vector<uint8_t> raw_code(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  std::vector<uint8_t> code{kRawDouble};
  for (int k = 0; k < 8; ++k) code.push_back(static_cast<uint8_t>(bits >> (8 * k)));
  return code;
}

// The head is three bytes: the number of results (0 to 4), the fault byte and the number of
// arguments (0 to 9). The arguments follow, and bytes left over are ignored.
Call decode(const uint8_t* data, size_t size) {
  Reader in(data, size);
  Call call;
  call.nlhs = in.u8() % 5;
  const uint8_t fail = in.u8();
  // One byte holds at most one fault, its top four bits naming the sort and the rest the position
  // from 1 to 16: 0xF2 fails the third calloc, 0xE0 the first array creation, 0xD1 interrupts at
  // 2. Below 0xD0 nothing is injected.
  call.fail_calloc_at = fail >= 0xF0 ? fail - 0xEF : 0;
  call.fail_create_at = fail >= 0xE0 && fail < 0xF0 ? fail - 0xDF : 0;
  call.interrupt_at = fail >= 0xD0 && fail < 0xE0 ? fail - 0xCF : 0;
  const int nargs = in.u8() % 10;
  for (int k = 0; k < nargs; ++k) call.args.push_back(array(in, 0));
  return call;
}

// ---- encoder ------------------------------------------------------------------

Encoder& Encoder::call(int nlhs, int fail_calloc_at, int nargs, int fail_create_at) {
  // The inverse of the head in decode(), which takes remainders: nlhs must be at most 4 and nargs
  // at most 9 to come back unchanged, and nargs arguments must follow.
  byte(static_cast<uint8_t>(nlhs));
  // The fault byte has room for one fault, so a creation fault wins over a calloc fault. Positions
  // run from 1 to 16; a larger one would spill out of its range.
  if (fail_create_at > 0)
    byte(static_cast<uint8_t>(0xDF + fail_create_at));
  else
    byte(static_cast<uint8_t>(fail_calloc_at > 0 ? 0xEF + fail_calloc_at : 0));
  return byte(static_cast<uint8_t>(nargs));
}

Encoder& Encoder::byte(uint8_t b) {
  bytes_.push_back(b);
  return *this;
}

// The codes are in column order, as the decoder fills the array. There must be one for each of the
// m * n elements, or the bytes after them are taken as values.
Encoder& Encoder::doubles(size_t m, size_t n, const std::vector<uint8_t>& value_codes) {
  byte(kDouble).byte(static_cast<uint8_t>(m)).byte(static_cast<uint8_t>(n));
  for (uint8_t c : value_codes) byte(c);
  return *this;
}

Encoder& Encoder::constant(Kind kind, size_t m, size_t n, uint8_t value_code) {
  byte(static_cast<uint8_t>(kind | (kConstant << 5)));
  byte(static_cast<uint8_t>(m)).byte(static_cast<uint8_t>(n));
  return byte(value_code);
}

// The length is a single byte, so s may have at most 255 characters, and none may be 0xFF, which
// characters() takes as its escape.
Encoder& Encoder::text(const std::string& s) {
  byte(kChar).byte(1).byte(static_cast<uint8_t>(s.size()));
  for (char c : s) byte(static_cast<uint8_t>(c));
  return *this;
}

Encoder& Encoder::window_struct(uint8_t name_index, uint8_t psll_code) {
  return byte(kTemplate).byte(kWindowStruct).byte(name_index).byte(psll_code);
}

// The decoder reduces ntaps modulo 42 and na modulo ntaps + 1, so na up to ntaps comes back as
// given.
Encoder& Encoder::filter_struct(uint8_t ntaps, uint8_t na, uint8_t seed) {
  return byte(kTemplate).byte(kFilterStruct).byte(ntaps).byte(na).byte(seed);
}

Encoder& Encoder::window_name(uint8_t name_index) {
  return byte(kTemplate).byte(kWindowName).byte(name_index);
}

Encoder& Encoder::plan_column(uint8_t count, uint8_t base) {
  return byte(kTemplate).byte(kPlanColumn).byte(count).byte(base);
}

Encoder& Encoder::analysis_text(AnalysisText index) {
  return byte(kTemplate).byte(kAnalysisText).byte(index);
}

// values must encode eight numbers in the order PSLL, Jdes, Kdes, Kmin, fmin, fmax, Overlap,
// Confidence, for the plan layout too.
Encoder& Encoder::analysis_options(OptionsLayout layout, uint8_t window_index, uint8_t detrend_index,
                                   uint8_t drop, const std::vector<uint8_t>& values) {
  byte(kTemplate).byte(kAnalysisOptions).byte(layout).byte(window_index).byte(detrend_index);
  // Written only where the decoder reads it; a stray byte would shift all that follows.
  if (layout == kOneOptionLeftOut) byte(drop);
  for (uint8_t c : values) byte(c);
  return *this;
}

Encoder& Encoder::filter_text(FilterText index) {
  return byte(kTemplate).byte(kFilterText).byte(index);
}

Encoder& Encoder::filter_coefficients(CoefficientShape shape, uint8_t count, uint8_t seed) {
  return byte(kTemplate).byte(kFilterCoefficients).byte(shape).byte(count).byte(seed);
}

// Overwrites the fault byte that call() wrote, so call() must come first and any other fault it
// set is lost. On an empty buffer at() throws. k runs from 1 to 16.
Encoder& Encoder::interrupt_at(int k) {
  bytes_.at(1) = static_cast<uint8_t>(0xCF + k);
  return *this;
}

// Writes the header alone. For each element, and each field in it, the caller then adds an odd
// byte and an encoded value, or an even byte to leave the field unset.
Encoder& Encoder::struct_header(uint8_t m, uint8_t n, uint8_t nfields, Naming naming) {
  return byte(kStruct).byte(m).byte(n).byte(nfields).byte(naming);
}

// A complete 1 x 1 argument holding v bit for bit, for numbers that have no short code.
Encoder& Encoder::raw_double(double v) {
  byte(kDouble).byte(1).byte(1).byte(kRawDouble);
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int k = 0; k < 8; ++k) byte(static_cast<uint8_t>(bits >> (8 * k)));
  return *this;
}

}  // namespace fuzz
