// Every command, every way its host can fail it: each array creation, each
// host allocation and each console line of a successful call is made to fail
// in turn. The call must end with a clear error (the host's error for a
// creation or a console line, the command's own "### " text for an
// allocation), never crash, misuse no host operation, and leave none of the
// command's own memory or open files held.
#include <gtest/gtest.h>

#include "calloc_seam_hook.h"

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include "mexhost.h"
#include "temp_folder.h"

namespace {

using mexhost::Array;
using mexhost::CallResult;
using mexhost::Injection;
using mexhost::Plugin;

// A Hanning window structure as dunvel_taperkit makes it.
Array hanning_record() {
  Array kind = mexhost::str("Hanning");
  Array length = mexhost::scalar(64);
  CallResult r = mexhost::loaded_plugin(mexhost::plugin_path("dunvel_taperkit"))
                     .call(1, {kind.get(), length.get()});
  if (r.failed) throw std::runtime_error(r.error);
  return std::move(r.outputs[0]);
}

Array filter_record(int ntaps) {
  std::vector<Array> v;
  v.push_back(mexhost::str("test"));
  v.push_back(mexhost::scalar(100));
  v.push_back(mexhost::scalar(ntaps));
  v.push_back(mexhost::row(std::vector<double>(static_cast<size_t>(ntaps), 0.25)));
  std::vector<double> b(static_cast<size_t>(ntaps), 0.0);
  b[0] = 1.0;
  if (ntaps > 1) b[1] = -0.5;
  v.push_back(mexhost::row(b));
  v.push_back(mexhost::scalar(1));
  v.push_back(mexhost::row(std::vector<double>(static_cast<size_t>(ntaps - 1), 0.1)));
  v.push_back(mexhost::row(std::vector<double>(static_cast<size_t>(ntaps - 1), 0.2)));
  return mexhost::structure({"name", "fs", "ntaps", "a", "b", "gain", "histin", "histout"},
                            std::move(v));
}

std::vector<double> ramp(size_t n) {
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = std::sin(0.1 * static_cast<double>(i)) + 0.001 * i;
  return x;
}

struct Call {
  std::string name;
  const char *seam;  // the test-only build of the command
  int nlhs;
  std::function<std::vector<Array>()> args;
  // The error of a failed host allocation: null for the command's own
  // "### " text, else the whole text (the C++ analysis's, in its caller's words).
  const char *allocation_error = nullptr;
};

void PrintTo(const Call &c, std::ostream *os) { *os << c.name; }

std::vector<Array> window_arguments(const std::string &kind, std::vector<double> numbers) {
  std::vector<Array> a;
  a.push_back(mexhost::str(kind));
  for (double v : numbers) a.push_back(mexhost::scalar(v));
  return a;
}

std::vector<Array> lpsd_arguments(size_t nx, std::vector<double> m, std::vector<double> L) {
  std::vector<Array> a;
  a.push_back(mexhost::col(ramp(nx)));
  a.push_back(mexhost::scalar(10));
  a.push_back(mexhost::col(std::vector<double>(m.size(), 1.0)));
  a.push_back(mexhost::col(std::vector<double>(m.size(), 0.1)));
  a.push_back(mexhost::col(m));
  a.push_back(mexhost::col(L));
  a.push_back(hanning_record());
  return a;
}

// Two channels, their cross-spectrum at two frequencies.
std::vector<Array> cross_arguments() {
  std::vector<double> x = ramp(1024);
  for (size_t i = 0; i < 1024; ++i) x.push_back(0.5 * x[i] + 0.1);
  std::vector<Array> a;
  a.push_back(mexhost::dbl(1024, 2, x));
  a.push_back(mexhost::scalar(10));
  a.push_back(mexhost::col({6.0, 9.5}));
  a.push_back(mexhost::col({128.0, 64.0}));
  a.push_back(hanning_record());
  a.push_back(mexhost::dbl(0, 0));
  a.push_back(mexhost::str("mean"));
  a.push_back(mexhost::row({1.0, 2.0}));
  a.push_back(mexhost::scalar(0.68));
  return a;
}

// A series of float64 samples in a file, written once for the whole run.
const std::string &series_file() {
  static TempFolder folder("dunvel-host-failures");
  static const std::string path = [] {
    const std::string p = folder.file("series.f64");
    const std::vector<double> x = ramp(2048);
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(x.data()),
              static_cast<std::streamsize>(x.size() * sizeof(double)));
    return p;
  }();
  return path;
}

// Two channels of float64 samples in frames of two, written once.
const std::string &channels_file() {
  static TempFolder folder("dunvel-host-failures-channels");
  static const std::string path = [] {
    const std::string p = folder.file("channels.f64");
    const std::vector<double> x = ramp(4096);
    std::vector<double> frames;
    for (size_t i = 0; i < x.size(); ++i) frames.insert(frames.end(), {x[i], std::cos(0.7 * i * i)});
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(frames.data()),
              static_cast<std::streamsize>(frames.size() * sizeof(double)));
    return p;
  }();
  return path;
}

// The file's number of samples.
std::vector<Array> file_length_arguments() {
  std::vector<Array> a;
  a.push_back(mexhost::str(series_file()));
  a.push_back(mexhost::str("float64"));
  a.push_back(mexhost::scalar(0));
  return a;
}

// The spectrum of the file at three frequencies, detrended linearly (the
// detrending reads the file too).
std::vector<Array> file_arguments() {
  std::vector<Array> a;
  a.push_back(mexhost::str(series_file()));
  a.push_back(mexhost::str("float64"));
  a.push_back(mexhost::scalar(0));
  a.push_back(mexhost::scalar(10));
  a.push_back(mexhost::col({1.0, 1.0, 1.0}));
  a.push_back(mexhost::col({0.1, 0.1, 0.1}));
  a.push_back(mexhost::col({5.0, 8.0, 12.5}));
  a.push_back(mexhost::col({100.0, 40.0, 1000.0}));
  a.push_back(hanning_record());
  a.push_back(mexhost::str("linear"));
  a.push_back(mexhost::scalar(500));
  a.push_back(mexhost::scalar(0.68));
  return a;
}

// The options structure that the m-files give dunvel_lpsd_analysis.
Array analysis_options(bool averaging, double overlap, bool verbose_field = false) {
  std::vector<std::string> names = {"Window", "PSLL", "Jdes", "Kdes", "Kmin", "fmin", "fmax"};
  std::vector<Array> values;
  values.push_back(mexhost::str("Hanning"));
  for (double v : {0.0, 40.0, 10.0, 2.0, 0.0, 0.0}) values.push_back(mexhost::scalar(v));
  if (averaging) {
    names.insert(names.end(), {"Overlap", "Detrend", "Confidence"});
    values.push_back(mexhost::scalar(overlap));
    values.push_back(mexhost::str("linear"));
    values.push_back(mexhost::scalar(0.68));
  }
  if (verbose_field) {
    names.push_back("Verbose");
    values.push_back(mexhost::scalar(1));
  }
  return mexhost::structure(names, std::move(values));
}

// The forms of dunvel_lpsd_analysis: two channels with their pair, a pair
// with its transfer function, the file (detrended as it is read), the
// channels of a file and a pair of them (with their summary lines), the plan.
std::vector<Array> analysis_arguments(const std::string &form) {
  std::vector<Array> a;
  a.push_back(mexhost::str(form));
  a.push_back(mexhost::str("dunvel_lpsd"));
  if (form == "spectra") {
    std::vector<double> x = ramp(1024);
    for (size_t i = 0; i < 1024; ++i) x.push_back(std::cos(0.7 * i * i));
    a.push_back(mexhost::dbl(1024, 2, x));
  } else if (form == "pair") {
    a.push_back(mexhost::col(ramp(1024)));
    std::vector<double> y = ramp(1024);
    for (size_t i = 0; i < 1024; ++i) y[i] = 0.5 * y[i] + std::cos(0.7 * i * i);
    a.push_back(mexhost::col(y));
  } else if (form == "file") {
    a.push_back(mexhost::str(series_file()));
    a.push_back(mexhost::str("float64"));
    a.push_back(mexhost::scalar(0));
    a.push_back(mexhost::scalar(500));
  } else if (form == "file spectra" || form == "file pair") {
    a.push_back(mexhost::str(channels_file()));
    std::vector<Array> layout;
    layout.push_back(mexhost::str("float64"));
    for (double v : {0.0, 2.0, 1.0, -1.0, -1.0}) layout.push_back(mexhost::scalar(v));
    a.push_back(mexhost::structure({"Format", "Header", "Channels", "Interleaved", "Axis", "Count"},
                                   std::move(layout)));
    if (form == "file pair") a.push_back(mexhost::row({2, 1}));
    a.push_back(mexhost::scalar(1000));
  } else {
    a.push_back(mexhost::scalar(4096));
  }
  a.push_back(mexhost::scalar(10));
  a.push_back(analysis_options(form != "plan", form == "file" ? 0.0 : -1.0,
                               form.compare(0, 5, "file ") == 0));
  return a;
}

// The file descriptors the process holds open.
size_t open_descriptors() {
  DIR *dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  size_t n = 0;
  while (const dirent *entry = readdir(dir))
    if (entry->d_name[0] != '.') ++n;
  closedir(dir);
  return n;
}

std::vector<Array> filter_arguments(int ntaps, size_t ndata) {
  std::vector<Array> a;
  a.push_back(filter_record(ntaps));
  a.push_back(mexhost::col(ramp(ndata)));
  a.push_back(mexhost::scalar(static_cast<double>(ndata)));
  return a;
}

// dunvel_filter: four sections from a state, or (b, a) with zero phase.
std::vector<Array> sections_arguments(const char *form) {
  std::vector<Array> a;
  a.push_back(mexhost::str(form));
  a.push_back(mexhost::str("dunvel_sosblock"));
  if (std::string(form) == "sos") {
    a.push_back(mexhost::dbl(2, 6, {1, 1, 2, 0, 1, -1, 1, 1, -1.2, -0.5, 0.5, 0.06}));
    a.push_back(mexhost::scalar(0.1));
  } else {
    a.push_back(mexhost::row({0.2, 0.3, 0.2}));
    a.push_back(mexhost::row({1, -0.9, 0.2}));
  }
  a.push_back(mexhost::col(ramp(200)));
  if (std::string(form) == "sos") {
    a.push_back(mexhost::dbl(2, 2, {0.1, 0.2, 0.3, 0.4}));
  } else {
    a.push_back(mexhost::str("odd"));
    a.push_back(mexhost::scalar(-1));
  }
  a.push_back(mexhost::scalar(0));
  return a;
}

std::vector<Call> calls() {
  return {
      {"taperkit_list", TAPERKIT_SEAM, 1, [] { return std::vector<Array>(); }},
      {"taperkit_hanning", TAPERKIT_SEAM, 1, [] { return window_arguments("Hanning", {64}); }},
      {"taperkit_kaiser", TAPERKIT_SEAM, 1, [] { return window_arguments("Kaiser", {100, 150}); }},
      {"lpsd_core", LPSD_CORE_SEAM, 3,
       [] { return lpsd_arguments(4096, {5.0, 8.0, 12.5}, {100.0, 40.0, 1000.0}); }},
      {"lpsd_cross", LPSD_CROSS_SEAM, 1, cross_arguments},
      {"lpsd_file_length", LPSD_FILE_SEAM, 1, file_length_arguments},
      {"lpsd_file", LPSD_FILE_SEAM, 6, file_arguments},
      {"iirfilter", IIRFILTER_SEAM, 2, [] { return filter_arguments(3, 50); }},
      {"filtfilt", FILTFILT_SEAM, 2, [] { return filter_arguments(4, 50); }},
      {"analysis_spectra", ANALYSIS_SEAM, 1, [] { return analysis_arguments("spectra"); },
       "dunvel_lpsd: out of memory"},
      {"analysis_pair", ANALYSIS_SEAM, 1, [] { return analysis_arguments("pair"); },
       "dunvel_lpsd: out of memory"},
      {"analysis_file", ANALYSIS_SEAM, 1, [] { return analysis_arguments("file"); },
       "dunvel_lpsd: out of memory"},
      {"analysis_file_spectra", ANALYSIS_SEAM, 1, [] { return analysis_arguments("file spectra"); },
       "dunvel_lpsd: out of memory"},
      {"analysis_file_pair", ANALYSIS_SEAM, 1, [] { return analysis_arguments("file pair"); },
       "dunvel_lpsd: out of memory"},
      {"analysis_plan", ANALYSIS_SEAM, 1, [] { return analysis_arguments("plan"); },
       "dunvel_lpsd: out of memory"},
      {"filter_sections", FILTER_SEAM, 2, [] { return sections_arguments("sos"); }},
      {"filter_zero_phase", FILTER_SEAM, 1, [] { return sections_arguments("ba-zerophase"); }},
  };
}

class EveryFailure : public ::testing::TestWithParam<Call> {
 protected:
  // The progress lines are on, so that every console line can be made to fail.
  void SetUp() override { unsetenv("DUNVEL_QUIET"); }

  // One call; descriptors_left : out, how many more files are open after it.
  CallResult run(const Injection &inject, long *descriptors_left = nullptr) {
    const std::vector<Array> args = GetParam().args();
    std::vector<const mxArray *> raw;
    for (const Array &a : args) raw.push_back(a.get());
    ::testing::internal::CaptureStderr();
    const size_t before = open_descriptors();
    CallResult r = mexhost::loaded_plugin(GetParam().seam).call(GetParam().nlhs, raw, inject);
    const size_t after = open_descriptors();
    ::testing::internal::GetCapturedStderr();
    if (descriptors_left != nullptr)
      *descriptors_left = static_cast<long>(after) - static_cast<long>(before);
    return r;
  }
};

INSTANTIATE_TEST_SUITE_P(Commands, EveryFailure, ::testing::ValuesIn(calls()),
                         [](const auto &info) { return info.param.name; });

// Each creation of a successful call in turn: the host ends the call with
// its out-of-memory error, and the command holds nothing of its own.
TEST_P(EveryFailure, EachArrayCreation) {
  const CallResult ok = run(Injection());
  ASSERT_FALSE(ok.failed) << ok.error;
  ASSERT_GT(ok.create_calls, 0);
  EXPECT_EQ(0u, calloc_seam::held());
  for (int k = 1; k <= ok.create_calls; ++k) {
    Injection inject;
    inject.fail_create_at = k;
    long descriptors_left = 0;
    const CallResult r = run(inject, &descriptors_left);
    EXPECT_TRUE(r.failed) << "creation " << k;
    EXPECT_EQ(mexhost::kOutOfMemoryError, r.error) << "creation " << k;
    EXPECT_EQ(k, r.create_calls) << "the call went on after creation " << k;
    EXPECT_TRUE(r.outputs.empty());
    EXPECT_TRUE(r.host_faults.empty()) << "creation " << k;
    EXPECT_EQ(0u, calloc_seam::held()) << "memory of the command held after creation " << k;
    EXPECT_EQ(0, descriptors_left) << "a file left open after creation " << k;
  }
}

// Each host allocation of a successful call in turn: the command's own
// error, and again nothing of its own held.
TEST_P(EveryFailure, EachHostAllocation) {
  const CallResult ok = run(Injection());
  ASSERT_FALSE(ok.failed) << ok.error;
  for (int k = 1; k <= ok.calloc_calls; ++k) {
    Injection inject;
    inject.fail_calloc_at = k;
    long descriptors_left = 0;
    const CallResult r = run(inject, &descriptors_left);
    EXPECT_TRUE(r.failed) << "allocation " << k;
    if (GetParam().allocation_error == nullptr)
      EXPECT_EQ(0, r.error.compare(0, 4, "### ")) << r.error;
    else
      EXPECT_EQ(GetParam().allocation_error, r.error);
    EXPECT_TRUE(r.outputs.empty());
    EXPECT_TRUE(r.host_faults.empty()) << "allocation " << k;
    EXPECT_EQ(0u, calloc_seam::held()) << "memory of the command held after allocation " << k;
    EXPECT_EQ(0, descriptors_left) << "a file left open after allocation " << k;
  }
}

// Each console line of a successful call in turn ends the call, as Octave
// may end a command at its output: again nothing of the command's own held.
TEST_P(EveryFailure, EachConsoleLine) {
  long descriptors_left = 0;
  const CallResult ok = run(Injection(), &descriptors_left);
  ASSERT_FALSE(ok.failed) << ok.error;
  EXPECT_EQ(0, descriptors_left);
  for (int k = 1; k <= ok.print_calls; ++k) {
    Injection inject;
    inject.end_at_print = k;
    const CallResult r = run(inject, &descriptors_left);
    EXPECT_TRUE(r.failed) << "line " << k;
    EXPECT_EQ(mexhost::kInterruptedAtPrintError, r.error) << "line " << k;
    EXPECT_EQ(k, r.print_calls) << "the call went on after line " << k;
    EXPECT_TRUE(r.outputs.empty());
    EXPECT_TRUE(r.host_faults.empty()) << "line " << k;
    EXPECT_EQ(0u, calloc_seam::held()) << "memory of the command held after line " << k;
    EXPECT_EQ(0, descriptors_left) << "a file left open after line " << k;
  }
}

}  // namespace

namespace {

CallResult run_lpsd(const std::vector<Array> &args, const Injection &inject) {
  std::vector<const mxArray *> raw;
  for (const Array &a : args) raw.push_back(a.get());
  return mexhost::loaded_plugin(LPSD_CORE_SEAM).call(3, raw, inject);
}

// An interrupt ends the call: the workers stop, the engine releases what it
// holds, and the command ends with its own message and no result; only the
// command's three result arrays are left to the host. The engine asks at
// once when its workers start, so the first query is certain on a call that
// runs for a while (long frequencies cut into pieces, on several workers).
TEST(Interrupt, WorkersInFlightStop) {
  const std::vector<Array> args = lpsd_arguments(
      1 << 20, {10, 20, 30, 40, 50, 60, 5, 7}, {900000, 800000, 700000, 600000, 500000, 400000, 100, 30});
  Injection inject;
  inject.interrupt_at = 1;
  const CallResult r = run_lpsd(args, inject);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ("### interrupted by the user.", r.error);
  EXPECT_EQ(1, r.interrupt_queries) << "the call went on after the interrupt";
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_EQ(3, r.reclaimed_blocks);
  EXPECT_TRUE(r.host_faults.empty());
  EXPECT_EQ(0u, calloc_seam::held()) << "window samples held after the interrupt";

  // Without an interrupt the same call runs to its end.
  const CallResult ok = run_lpsd(args, Injection());
  ASSERT_FALSE(ok.failed) << ok.error;
  EXPECT_GE(ok.interrupt_queries, 1);
}

}  // namespace

namespace {

// The several-channel command stops the same way: the engine asks at once,
// its workers stop and release their scratch, and only the command's own
// blocks (its eight result arrays and the pairs) are left to the host.
TEST(Interrupt, SeveralChannelsStop) {
  const size_t nx = 1 << 19;
  std::vector<double> x = ramp(nx);
  for (size_t i = 0; i < nx; ++i) x.push_back(std::sin(0.001 * i));
  std::vector<Array> args;
  args.push_back(mexhost::dbl(nx, 2, x));
  args.push_back(mexhost::scalar(10));
  args.push_back(mexhost::col({10, 20, 30, 40, 50, 60, 70, 80}));
  args.push_back(mexhost::col({400000, 350000, 300000, 250000, 200000, 150000, 100000, 50000}));
  args.push_back(hanning_record());
  args.push_back(mexhost::scalar(0.5));
  args.push_back(mexhost::str("linear"));
  args.push_back(mexhost::row({1.0, 2.0}));
  args.push_back(mexhost::scalar(0.68));
  std::vector<const mxArray *> raw;
  for (const Array &a : args) raw.push_back(a.get());
  Injection inject;
  inject.interrupt_at = 1;
  const CallResult r = mexhost::loaded_plugin(LPSD_CROSS_SEAM).call(1, raw, inject);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ("### interrupted by the user.", r.error);
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_EQ(9, r.reclaimed_blocks);
  EXPECT_TRUE(r.host_faults.empty());
  EXPECT_EQ(0u, calloc_seam::held()) << "window samples held after the interrupt";

  const CallResult ok = mexhost::loaded_plugin(LPSD_CROSS_SEAM).call(1, raw, Injection());
  ASSERT_FALSE(ok.failed) << ok.error;
  EXPECT_GE(ok.interrupt_queries, 1);
  EXPECT_EQ(0, ok.reclaimed_blocks);
}

}  // namespace
