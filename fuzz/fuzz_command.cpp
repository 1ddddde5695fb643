// fuzz_command.cpp: the libFuzzer harness of one command (FUZZ_COMMAND, its
// plug-in FUZZ_PLUGIN). Each input becomes one call through the embedded
// host (fuzz_input.h); the outcome must be a well-formed result or an error
// in the command's own style, with no misuse of the host, no argument
// changed and no array left behind. Any breach aborts, which the fuzzer
// reports; the sanitizers and LeakSanitizer report the rest.
//
// dunvel_lpsd_analysis's 'file' form reads only a scratch file of the
// harness: its file argument, unless a cell, a struct or an empty text (left
// to the command's refusals), is written as raw bytes to that file and
// replaced by the file's name.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "mexhost.h"

namespace {

using mexhost::Array;
using mexhost::CallResult;

const std::string kCommand = FUZZ_COMMAND;
const bool kIsWindowCommand = kCommand == "dunvel_taperkit";
const bool kIsLpsdCommand = kCommand == "dunvel_lpsd_core";
const bool kIsCrossCommand = kCommand == "dunvel_lpsd_cross";
const bool kIsFilterCommand = kCommand == "dunvel_iirfilter" || kCommand == "dunvel_filtfilt";
const bool kIsAnalysisCommand = kCommand == "dunvel_lpsd_analysis";
const bool kIsFilterFormsCommand = kCommand == "dunvel_filter";

// Longest window that the harness asks for: longer ones are valid but only
// slow, and would use the run's time and memory for nothing new.
constexpr double kLongestWindow = 65536;
// Most frequencies that the harness asks the spectrum analysis for, for the
// same reason; requests above the analysis's own limit are still refused there.
constexpr double kMostFrequencies = 256;
constexpr double kAnalysisJdesLimit = 1e7;

mexhost::Plugin& plugin() {
  static std::unique_ptr<mexhost::Plugin> loaded = [] {
    std::string why;
    std::unique_ptr<mexhost::Plugin> p = mexhost::Plugin::load(FUZZ_PLUGIN, &why);
    if (!p) {
      std::fprintf(stderr, "fuzz_%s: %s\n", kCommand.c_str(), why.c_str());
      std::abort();
    }
    return p;
  }();
  return *loaded;
}

[[noreturn]] void breach(const std::string& what, const CallResult& r) {
  std::fprintf(stderr, "\n*** %s: %s\n", kCommand.c_str(), what.c_str());
  std::fprintf(stderr, "failed=%d error='%s'\nconsole:\n%s\n", r.failed, r.error.c_str(),
               r.console.c_str());
  for (const std::string& f : r.host_faults) std::fprintf(stderr, "host fault: %s\n", f.c_str());
  std::fprintf(stderr, "calloc_calls=%d reclaimed_blocks=%d reclaimed_arrays=%d\n",
               r.calloc_calls, r.reclaimed_blocks, r.reclaimed_arrays);
  std::abort();
}

bool starts_with(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The text of a 1 x n char row, or "" for anything else.
std::string row_text(const mxArray* a) {
  if (a == nullptr || !mxIsChar(a) || mexhost::dims(a).size() != 2 || mxGetM(a) != 1) return "";
  return mexhost::text(a);
}

// The command's own errors, and the host's when an array cannot be created.
// dunvel_lpsd_analysis's analysis and dunvel_filter's filters speak in the
// caller's name: "<caller>: ...".
bool is_command_error(const std::string& text, const fuzz::Call& call) {
  if (starts_with(text, "### ") || text == mexhost::kOutOfMemoryError) return true;
  if (kIsAnalysisCommand || kIsFilterFormsCommand) {
    const std::string caller = call.args.size() >= 2 ? row_text(call.args[1].get()) : "";
    return !caller.empty() && starts_with(text, (caller + ": ").c_str()) &&
           text.size() > caller.size() + 2;
  }
  return kIsFilterCommand &&
         (text == "Above field is empty!" ||
          text == "the number of denominator coefficients must be greater than                 or "
                  "equal to the number of numerator coefficients.");
}


bool is_double_of(const mxArray* a, size_t m, size_t n) {
  return a != nullptr && mxIsDouble(a) && !mxIsComplex(a) && mexhost::dims(a) == std::vector<size_t>{m, n};
}

// A valid request for a very long window (skipped, see kLongestWindow).
bool long_window_request(const fuzz::Call& call) {
  if (!kIsWindowCommand || call.args.size() < 2 || !mxIsChar(call.args[0].get())) return false;
  const mxArray* nfft = call.args[1].get();
  if (!mxIsDouble(nfft) || mxIsComplex(nfft) || mxIsEmpty(nfft)) return false;
  const double v = mxGetPr(nfft)[0];
  return std::isfinite(v) && v > kLongestWindow && v < 2147483648.0;
}

// ---- dunvel_lpsd_analysis --------------------------------------------------------

const std::string& scratch_file() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                         "/fuzz_dunvel_lpsd_analysis.XXXXXX";
    if (mkdtemp(&folder[0]) == nullptr) {
      std::perror("fuzz_dunvel_lpsd_analysis: mkdtemp");
      std::abort();
    }
    static std::string file = folder + "/series";
    static std::string kept_folder = folder;
    std::atexit([] {
      std::remove(file.c_str());
      rmdir(kept_folder.c_str());
    });
    return file;
  }();
  return path;
}

// The 'file' form: the file argument becomes the scratch file (see the top).
void use_scratch_file(fuzz::Call& call) {
  if (call.args.size() < 3 || row_text(call.args[0].get()) != "file") return;
  const mxArray* a = call.args[2].get();
  if (a == nullptr || mxIsCell(a) || mxIsStruct(a) || (mxIsChar(a) && mxIsEmpty(a))) return;
  const std::string& path = scratch_file();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::abort();
  }
  const size_t bytes = mxGetNumberOfElements(a) * mxGetElementSize(a);
  if (bytes > 0) std::fwrite(mxGetData(a), 1, bytes, f);
  if (mxIsComplex(a) && bytes > 0) std::fwrite(mxGetImagData(a), 1, bytes, f);
  std::fclose(f);
  call.args[2] = mexhost::str(path);
}

// The options struct asks for more frequencies than kMostFrequencies.
bool many_frequencies(const fuzz::Call& call) {
  if (!kIsAnalysisCommand || call.args.empty()) return false;
  const mxArray* options = call.args.back().get();
  if (options == nullptr || !mxIsStruct(options) || mxGetNumberOfElements(options) != 1) return false;
  const mxArray* jdes = mxGetField(options, 0, "Jdes");
  if (jdes == nullptr || !mxIsDouble(jdes) || mxIsComplex(jdes) || mxIsEmpty(jdes)) return false;
  const double v = mxGetPr(jdes)[0];
  return v > kMostFrequencies && v <= kAnalysisJdesLimit;
}

const mxArray* result_field(const mxArray* R, const char* name, const CallResult& r) {
  const mxArray* f = mxGetField(R, 0, name);
  if (f == nullptr) breach(std::string("the result has no field ") + name, r);
  return f;
}

void expect_double_of(const mxArray* R, const char* name, size_t m, size_t n, const CallResult& r) {
  if (!is_double_of(result_field(R, name, r), m, n))
    breach(std::string("the result's ") + name + " is not a " + std::to_string(m) + " x " +
               std::to_string(n) + " real double array",
           r);
}

void expect_complex_of(const mxArray* R, const char* name, const std::vector<size_t>& d,
                       const CallResult& r) {
  const mxArray* f = result_field(R, name, r);
  if (!mxIsDouble(f) || !mxIsComplex(f) || mexhost::dims(f) != d)
    breach(std::string("the result's ") + name + " is not a complex array of the expected size", r);
}

// One 1 x 1 structure whose plan columns agree with each other and with the
// series: nf frequencies above 0, rising, at most fs/2; segment lengths L
// whole, from 1 to the samples there are, and K segments, at least one.
void check_analysis(const fuzz::Call& call, const CallResult& r) {
  const mxArray* R = r.outputs.empty() ? nullptr : r.outputs[0].get();
  if (R == nullptr || !mxIsStruct(R) || mxGetNumberOfElements(R) != 1)
    breach("the result is not one 1 x 1 structure", r);
  const std::string form = row_text(call.args[0].get());
  const mxArray* f = result_field(R, "f", r);
  const size_t nf = mxGetNumberOfElements(f);
  if (nf == 0) breach("a successful call returned no frequency", r);
  for (const char* column : {"f", "r", "m", "L", "K"}) expect_double_of(R, column, nf, 1, r);
  const mxArray* warnings = result_field(R, "warnings", r);
  if (!mxIsCell(warnings) || mxGetN(warnings) != 1)
    breach("the warnings are not a column of texts", r);
  for (size_t k = 0; k < mxGetNumberOfElements(warnings); ++k)
    if (!mxIsChar(mxGetCell(warnings, k))) breach("a warning is not a text", r);

  const size_t fs_arg = form == "pair" ? 4 : form == "file" ? 6 : 3;
  const double fs = mxGetPr(call.args.at(fs_arg).get())[0];
  double samples = 0;  // 0: not known here (the file form)
  if (form == "plan") samples = mxGetPr(call.args.at(2).get())[0];
  if (form == "spectra") samples = static_cast<double>(mxGetM(call.args.at(2).get()));
  if (form == "pair") samples = static_cast<double>(mxGetNumberOfElements(call.args.at(2).get()));
  const double* fv = mxGetPr(f);
  const double* L = mxGetPr(result_field(R, "L", r));
  const double* K = mxGetPr(result_field(R, "K", r));
  for (size_t j = 0; j < nf; ++j) {
    if (!(fv[j] > 0 && fv[j] <= fs / 2) || (j > 0 && !(fv[j] > fv[j - 1])))
      breach("the frequencies are not rising within (0, fs/2]", r);
    if (!(L[j] >= 1 && L[j] == std::floor(L[j])) || (samples > 0 && L[j] > samples))
      breach("a segment length is not a whole number of the samples there are", r);
    if (!(K[j] >= 1)) breach("a frequency has no segment", r);
  }
  if (form == "plan") return;

  const size_t C = form == "spectra" ? mxGetN(call.args.at(2).get()) : 1;
  for (const char* name : {"Pxx", "P", "lower", "upper"})
    if (form != "pair" || std::strcmp(name, "Pxx") == 0) expect_double_of(R, name, nf, C, r);
  expect_double_of(R, "dof", nf, 1, r);
  const double* pxx = mxGetPr(result_field(R, "Pxx", r));
  for (size_t i = 0; i < nf * C; ++i)
    if (pxx[i] < 0) breach("a power spectral density is negative", r);
  if (form == "spectra" && C > 1) {
    expect_complex_of(R, "Pxy", {nf, C, C}, r);
    const mxArray* coherence = result_field(R, "coherence", r);
    if (!mxIsDouble(coherence) || mxIsComplex(coherence) ||
        mexhost::dims(coherence) != std::vector<size_t>{nf, C, C})
      breach("the coherence is not nf x C x C", r);
  }
  if (form == "pair") {
    for (const char* name : {"Pyy", "Pxx_lower", "Pxx_upper", "Pyy_lower", "Pyy_upper",
                             "coherence", "mag", "phase", "mag_sigma", "phase_sigma"})
      expect_double_of(R, name, nf, 1, r);
    expect_complex_of(R, "Pxy", {nf, 1}, r);
    expect_complex_of(R, "H", {nf, 1}, r);
  }
}

// ---- dunvel_filter ----------------------------------------------------------------

// y in the shape of x; for a block form asked for two results, zf K x 2 for
// K sections, or a column of max(numel(b), numel(a)) - 1 values for (b, a).
void check_filter_forms(const fuzz::Call& call, const CallResult& r) {
  const std::string form = row_text(call.args.at(0).get());
  const mxArray* x = call.args.at(4).get();
  const mxArray* y = r.outputs.empty() ? nullptr : r.outputs[0].get();
  if (y == nullptr || !mxIsDouble(y) || mxIsComplex(y) || mexhost::dims(y) != mexhost::dims(x))
    breach("y is not a real double array in the shape of x", r);
  const bool block = form == "sos" || form == "ba";
  if (!block && form != "sos-zerophase" && form != "ba-zerophase")
    breach("a call of an unknown form succeeded", r);
  if (!block && mxIsEmpty(x)) breach("a zero-phase call of no samples succeeded", r);
  if (call.nlhs < 2) {
    if (r.outputs.size() > 1 && r.outputs[1].get() != nullptr)
      breach("a second result was returned although not asked for", r);
    return;
  }
  if (!block) breach("a zero-phase call gave two results", r);
  const mxArray* zf = r.outputs.size() > 1 ? r.outputs[1].get() : nullptr;
  const mxArray* first = call.args.at(2).get();
  if (form == "sos") {
    if (!is_double_of(zf, mxGetM(first), 2)) breach("zf is not K x 2 for K sections", r);
  } else {
    const size_t nb = mxGetNumberOfElements(first);
    const size_t na = mxGetNumberOfElements(call.args.at(3).get());
    if (!is_double_of(zf, (nb > na ? nb : na) - 1, 1))
      breach("zf is not a column of the order of (b, a)", r);
  }
}

// What a successful call must have returned.
void check_results(const fuzz::Call& call, const CallResult& r) {
  const auto& out = r.outputs;
  const size_t nrhs = call.args.size();
  if (kIsFilterFormsCommand) {
    if (r.reclaimed_blocks != 0) breach("a successful call left host memory behind", r);
    check_filter_forms(call, r);
    return;
  }
  if (kIsAnalysisCommand) {
    if (r.reclaimed_blocks != 0) breach("a successful call left host memory behind", r);
    check_analysis(call, r);
    return;
  }
  if (kIsWindowCommand) {
    if (nrhs == 0) {
      const mxArray* names = out.at(0).get();
      if (names == nullptr || !mxIsChar(names) || mexhost::dims(names) != std::vector<size_t>{31, 11})
        breach("the window list is not a 31 x 11 char matrix", r);
      if (r.reclaimed_blocks != 0) breach("the window list left host memory behind", r);
      return;
    }
    // The kind text is the one block the command leaves to the host.
    if (r.reclaimed_blocks > 1) breach("more than the kind text left in host memory", r);
    const mxArray* w = out.at(0).get();
    if (w == nullptr) {
      if (r.console.find("* got 0 from makewin()") != std::string::npos || r.console.find("* got ") == std::string::npos)
        breach("no window returned although makewin succeeded", r);
      return;
    }
    if (!mxIsStruct(w) || mxGetNumberOfElements(w) != 1 || mxGetNumberOfFields(w) != 11)
      breach("the window is not a 1 x 1 structure of 11 fields", r);
    const mxArray* nfft = mxGetFieldByNumber(w, 0, 9);
    const mxArray* samples = mxGetFieldByNumber(w, 0, 10);
    if (!is_double_of(nfft, 1, 1) || !mxIsChar(mxGetFieldByNumber(w, 0, 0)))
      breach("the window's name or nfft field is malformed", r);
    const double n = mxGetPr(nfft)[0];
    if (!(n >= 1) || !is_double_of(samples, 1, static_cast<size_t>(n)))
      breach("the window's samples are not 1 x nfft", r);
    return;
  }
  if (r.reclaimed_blocks != 0) breach("a successful call left host memory behind", r);
  if (kIsCrossCommand) {
    // One structure whose densities are nf x C, C the columns of x.
    const mxArray* R = out.at(0).get();
    if (R == nullptr || !mxIsStruct(R) || mxGetNumberOfElements(R) != 1)
      breach("the result is not a 1 x 1 structure", r);
    const size_t nf = mxGetNumberOfElements(call.args.at(2).get());
    const size_t C = mxGetN(call.args.at(0).get());
    if (!is_double_of(mxGetField(R, 0, "Pxx"), nf, C) || !is_double_of(mxGetField(R, 0, "dof"), nf, 1))
      breach("the densities are not nf x C, or the degrees of freedom not nf x 1", r);
    return;
  }
  if (kIsLpsdCommand) {
    const size_t nf = mxGetNumberOfElements(call.args.at(2).get());
    for (int k = 0; k < 3; ++k)
      if (!is_double_of(out.at(k).get(), nf, 1)) breach("a result is not an nf x 1 column", r);
    return;
  }
  const mxArray* f = out.at(0).get();
  if (f == nullptr || !mxIsStruct(f) || mxGetNumberOfElements(f) != 1 || mxGetNumberOfFields(f) != 8)
    breach("the returned filter is not a 1 x 1 structure of 8 fields", r);
  const mxArray* ntaps = mxGetFieldByNumber(f, 0, 2);
  const mxArray* a = mxGetFieldByNumber(f, 0, 3);
  if (!is_double_of(ntaps, 1, 1) || a == nullptr) breach("the returned filter lacks ntaps or a", r);
  const size_t n = static_cast<size_t>(mxGetPr(ntaps)[0]);
  const size_t na = mxGetNumberOfElements(a);
  if (n < 1 || n > 40 || na < 1 || na > n || !is_double_of(a, 1, na) ||
      !is_double_of(mxGetFieldByNumber(f, 0, 4), 1, n) ||
      !is_double_of(mxGetFieldByNumber(f, 0, 6), 1, na - 1) ||
      !is_double_of(mxGetFieldByNumber(f, 0, 7), 1, n - 1))
    breach("the returned filter's arrays have the wrong sizes", r);
  if (mxGetPr(mxGetFieldByNumber(f, 0, 4))[0] != 1.0) breach("b(1) is not 1 after filtering", r);
  const double ndata = std::trunc(mxGetScalar(call.args.at(2).get()));
  if (!is_double_of(out.at(1).get(), static_cast<size_t>(ndata), 1))
    breach("dataout is not an ndata x 1 column", r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Call call = fuzz::decode(data, size);
  if (long_window_request(call) || many_frequencies(call)) return -1;
  if (kIsAnalysisCommand) use_scratch_file(call);

  std::vector<const mxArray*> args;
  std::vector<Array> before;
  for (const Array& a : call.args) {
    args.push_back(a.get());
    before.emplace_back(mxDuplicateArray(a.get()));
  }

  mexhost::Injection inject;
  inject.fail_calloc_at = call.fail_calloc_at;
  inject.fail_create_at = call.fail_create_at;
  // Ctrl-C is injected for the spectrum analysis only: the other harnesses'
  // inputs keep the meaning their corpora were found with.
  if (kIsAnalysisCommand) inject.interrupt_at = call.interrupt_at;
  const CallResult r = plugin().call(call.nlhs, args, inject);
  // A call the host ended for want of an array leaves it what the call made.
  const bool host_ended = r.failed && r.error == mexhost::kOutOfMemoryError;

  // FUZZ_SHOW=1 prints each call's outcome, to see where seeds and inputs end.
  static const bool show = std::getenv("FUZZ_SHOW") != nullptr;
  if (show)
    std::fprintf(stderr, "fuzz_%s: %s%s\n", kCommand.c_str(), r.failed ? "failed: " : "succeeded",
                 r.error.c_str());
  if (!r.host_faults.empty()) breach("the command misused the host", r);
  for (size_t k = 0; k < args.size(); ++k)
    if (!mexhost::same(args[k], before[k].get())) breach("argument " + std::to_string(k + 1) + " was changed", r);
  if (r.reclaimed_arrays != 0 && !host_ended) breach("arrays made by the command were left to the host", r);
  if (r.failed) {
    if (!is_command_error(r.error, call)) breach("error text not in the command's style", r);
    return 0;
  }
  check_results(call, r);
  return 0;
}
