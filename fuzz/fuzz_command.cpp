// fuzz_command.cpp: the libFuzzer harness of one command (FUZZ_COMMAND, its
// plug-in FUZZ_PLUGIN). Each input becomes one call through the embedded
// host (fuzz_input.h); the outcome must be a well-formed result or an error
// in the command's own style, with no misuse of the host, no argument
// changed and no array left behind. Any breach aborts, which the fuzzer
// reports; the sanitizers and LeakSanitizer report the rest.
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

// Longest window that the harness asks for: longer ones are valid but only
// slow, and would use the run's time and memory for nothing new.
constexpr double kLongestWindow = 65536;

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

// The command's own errors, and the host's when an array cannot be created.
bool is_command_error(const std::string& text) {
  if (starts_with(text, "### ") || text == mexhost::kOutOfMemoryError) return true;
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

// What a successful call must have returned.
void check_results(const fuzz::Call& call, const CallResult& r) {
  const auto& out = r.outputs;
  const size_t nrhs = call.args.size();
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
  if (long_window_request(call)) return -1;

  std::vector<const mxArray*> args;
  std::vector<Array> before;
  for (const Array& a : call.args) {
    args.push_back(a.get());
    before.emplace_back(mxDuplicateArray(a.get()));
  }

  mexhost::Injection inject;
  inject.fail_calloc_at = call.fail_calloc_at;
  inject.fail_create_at = call.fail_create_at;
  const CallResult r = plugin().call(call.nlhs, args, inject);
  // A call the host ended for want of an array leaves it what the call made.
  const bool host_ended = r.failed && r.error == mexhost::kOutOfMemoryError;

  if (!r.host_faults.empty()) breach("the command misused the host", r);
  for (size_t k = 0; k < args.size(); ++k)
    if (!mexhost::same(args[k], before[k].get())) breach("argument " + std::to_string(k + 1) + " was changed", r);
  if (r.reclaimed_arrays != 0 && !host_ended) breach("arrays made by the command were left to the host", r);
  if (r.failed) {
    if (!is_command_error(r.error)) breach("error text not in the command's style", r);
    return 0;
  }
  check_results(call, r);
  return 0;
}
