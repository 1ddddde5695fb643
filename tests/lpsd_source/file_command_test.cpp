// file_command_test.cpp: the command dunvel_lpsd_file through the embedded
// host: the length form, a spectrum of a file against dunvel_lpsd_core on
// the same samples, detrending as the library does it, and every refusal
// with its text, none of which returns a result.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lpsd_source.h"
#include "mexhost.h"
#include "temp_folder.h"

namespace {

using mexhost::Array;
using mexhost::CallResult;

// Calls the plugin dunvel_lpsd_file as a host would, with positional arrays in and a CallResult
// out, and holds its outputs against dunvel_lpsd_core and against direct library calls. SeriesFile
// puts the samples on disk, spectrum_args builds the argument list, and Args owns the arrays while
// the call borrows pointers to them. A test has to check failed before it touches outputs, because
// a refused call returns none.
mexhost::Plugin &command(const std::string &name) {
  return mexhost::loaded_plugin(mexhost::plugin_path(name));
}

// The library call in the detrending test gets only a window number and psll, yet gives equal
// results, so the command's spectrum does not depend on the -7.0 filler in the other fields. The
// indices 0 and 2 are the positions of name and psll in names, so reordering that list breaks
// them.
Array window(const std::string &name, double psll) {
  const std::vector<std::string> names = {"name", "alpha", "psll", "rov", "nenbw", "w3db",
                                          "flatness", "ws", "ws2", "nfft", "win"};
  std::vector<Array> values;
  for (size_t k = 0; k < names.size(); ++k)
    values.push_back(k == 0 ? mexhost::str(name) : mexhost::scalar(k == 2 ? psll : -7.0));
  return mexhost::structure(names, std::move(values));
}

// A float64 file of x behind a 6-byte header, in a folder of its own.
class SeriesFile {
 public:
  explicit SeriesFile(const std::vector<double> &x)
      : folder_("dunvel-file-command"), path_(folder_.file("series.f64")) {
    std::ofstream out(path_, std::ios::binary);
    // Six bytes put the float64 samples at offsets that are not multiples of 8. The stream closes
    // when the constructor ends, so the data is written out before a test opens the file.
    out.write("HEADER", 6);
    out.write(reinterpret_cast<const char *>(x.data()),
              static_cast<std::streamsize>(x.size() * sizeof(double)));
  }
  const std::string &path() const { return path_; }

 private:
  // Has to be declared before path_: members are initialised in declaration order, and path_ is
  // made from folder_.
  TempFolder folder_;
  std::string path_;
};

struct Args {
  std::vector<Array> owned;
  // The pointers are borrowed from owned, so the Args must outlive the call. A temporary Args
  // inside the call expression is enough, since it lives until the full expression ends.
  std::vector<const mxArray *> list() const {
    std::vector<const mxArray *> out;
    for (const Array &a : owned) out.push_back(a.get());
    return out;
  }
};

// The spectrum form for a plan and a window.
Args spectrum_args(const std::string &path, const std::string &format, double header,
                   const std::vector<double> &m, const std::vector<double> &L,
                   const std::string &detrend, double block) {
  // The order is the command's interface. After path, format and header, the next six arguments
  // are those dunvel_lpsd_core takes after its samples. The two columns of ones follow m's size,
  // and L needs as many entries as m.
  Args a;
  a.owned.push_back(mexhost::str(path));
  a.owned.push_back(mexhost::str(format));
  a.owned.push_back(mexhost::scalar(header));
  a.owned.push_back(mexhost::scalar(10.0));
  a.owned.push_back(mexhost::col(std::vector<double>(m.size(), 1.0)));
  a.owned.push_back(mexhost::col(std::vector<double>(m.size(), 1.0)));
  a.owned.push_back(mexhost::col(m));
  a.owned.push_back(mexhost::col(L));
  a.owned.push_back(window("Kaiser", 150));
  a.owned.push_back(mexhost::str(detrend));
  a.owned.push_back(mexhost::scalar(block));
  a.owned.push_back(mexhost::scalar(0.9));
  return a;
}

// Unit noise on a ramp of 1e-3 per sample. Over 5000 samples the ramp climbs by about 5, five
// times the noise's deviation, so a detrend that did nothing would show in the spectrum.
std::vector<double> noise(size_t n) {
  std::mt19937_64 gen(9);
  std::normal_distribution<double> normal;
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = normal(gen) + 1e-3 * static_cast<double>(i);
  return x;
}

// The file has 6 + 1234 * 8 = 9878 bytes, so a header that was not subtracted would leave a
// partial sample at the end.
TEST(LpsdFileCommand, TheLengthFormGivesTheSampleCount) {
  const SeriesFile file(noise(1234));
  Args a;
  a.owned.push_back(mexhost::str(file.path()));
  a.owned.push_back(mexhost::str("float64"));
  a.owned.push_back(mexhost::scalar(6));
  const CallResult r = command("dunvel_lpsd_file").call(1, a.list());
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(mexhost::values(r.outputs[0].get()), std::vector<double>{1234});
}

TEST(LpsdFileCommand, AFileGivesTheCoresSpectrumOfItsSamples) {
  const std::vector<double> x = noise(20011);
  const SeriesFile file(x);
  const std::vector<double> m = {3.5, 40.25, 100};
  const std::vector<double> L = {20011, 2000, 257};
  // A block of 999 divides none of the segment lengths, so segments straddle block borders; the
  // one of 20011 samples needs 21 blocks.
  const CallResult got =
      command("dunvel_lpsd_file").call(6, spectrum_args(file.path(), "float64", 6, m, L, "none", 999).list());
  ASSERT_FALSE(got.failed) << got.error;
  Args core;
  core.owned.push_back(mexhost::col(x));
  core.owned.push_back(mexhost::scalar(10.0));
  core.owned.push_back(mexhost::col({1, 1, 1}));
  core.owned.push_back(mexhost::col({1, 1, 1}));
  core.owned.push_back(mexhost::col(m));
  core.owned.push_back(mexhost::col(L));
  core.owned.push_back(window("Kaiser", 150));
  const CallResult want = command("dunvel_lpsd_core").call(3, core.list());
  ASSERT_FALSE(want.failed) << want.error;
  // Only the first three outputs are compared, the ones the core was asked for. The tolerance is
  // relative, so it fits values of very different size.
  for (int k = 0; k < 3; ++k) {
    const std::vector<double> g = mexhost::values(got.outputs[k].get());
    const std::vector<double> w = mexhost::values(want.outputs[k].get());
    ASSERT_EQ(g.size(), 3u);
    for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(g[j], w[j], 1e-13 * std::fabs(w[j])) << k << " " << j;
  }
}

TEST(LpsdFileCommand, DetrendingIsTheLibrarys) {
  const std::vector<double> x = noise(5000);
  const SeriesFile file(x);
  const std::vector<double> m = {2.5, 30};
  // On 5000 samples these lengths give K = 1 and K = 10 segments, hence the 2 and 20 degrees of
  // freedom expected below.
  const std::vector<double> L = {5000, 500};
  const CallResult got = command("dunvel_lpsd_file")
                             .call(6, spectrum_args(file.path(), "float64", 6, m, L, "linear", 0).list());
  ASSERT_FALSE(got.failed) << got.error;
  // The same through the library: the detrended source of the file.
  lpsd_file *f = nullptr;
  ASSERT_EQ(lpsd_file_open(file.path().c_str(), LPSD_FORMAT_FLOAT64, 6, -1, &f, nullptr, 0), 0);
  const lpsd_source stored = lpsd_file_source(f);
  lpsd_detrend trend;
  ASSERT_EQ(lpsd_detrend_prepare(&trend, &stored, LPSD_DETREND_LINEAR, 0, nullptr, nullptr,
                                 nullptr, 0),
            0);
  const lpsd_source series = lpsd_detrend_source(&trend);
  std::vector<double> enbw(2), P(2), Pxx(2);
  // The run reads the samples through trend and f, so the file is closed only afterwards. The
  // library fills enbw, P, Pxx in this order while the command returns P, Pxx, enbw, which is why
  // the comparisons below cross over.
  ASSERT_EQ(lpsd_source_run(enbw.data(), P.data(), Pxx.data(), &series, m.data(), L.data(), 2,
                            10.0, -2, 150, nullptr, nullptr, 0),
            0);
  lpsd_file_close(f);
  EXPECT_EQ(mexhost::values(got.outputs[0].get()), P);
  EXPECT_EQ(mexhost::values(got.outputs[1].get()), Pxx);
  EXPECT_EQ(mexhost::values(got.outputs[2].get()), enbw);
  // Consecutive segments: 2 K degrees of freedom, and the interval around Pxx.
  EXPECT_EQ(mexhost::values(got.outputs[5].get()), (std::vector<double>{2, 20}));
  const std::vector<double> lower = mexhost::values(got.outputs[3].get());
  const std::vector<double> upper = mexhost::values(got.outputs[4].get());
  for (size_t j = 0; j < 2; ++j) EXPECT_TRUE(lower[j] < Pxx[j] && Pxx[j] < upper[j]) << j;
}

TEST(LpsdFileCommand, RefusalsSayWhyAndReturnNothing) {
  const SeriesFile file(noise(3000));
  // Taken from the existing file, so that in the missing-file case the folder exists and only the
  // file is absent.
  const std::string dir = file.path().substr(0, file.path().rfind('/'));
  const std::vector<double> m = {2.5}, L = {3000};
  struct Case {
    const char *what;
    Args args;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({"missing file", spectrum_args(dir + "/none.npy", "npy", 0, m, L, "mean", 0),
                   "### lpsd_file_open: cannot open '" + dir +
                       "/none.npy': No such file or directory"});
  cases.push_back({"unknown format", spectrum_args(file.path(), "double", 6, m, L, "mean", 0),
                   "### unknown format 'double': use 'float64', 'float32', 'int16', 'int32' or "
                   "'npy'."});
  // The file has 6 + 3000 * 8 = 24006 bytes. Behind a header of 7 that leaves 23999, which is 5999
  // float32 samples and 3 bytes of the next; samples are counted from 0.
  cases.push_back({"truncated raw file", spectrum_args(file.path(), "float32", 7, m, L, "mean", 0),
                   "### lpsd_file_open: '" + file.path() +
                       "' ends at byte 24006, inside sample 5999 (a truncated file, or the "
                       "wrong format or header)"});
  cases.push_back({"negative header", spectrum_args(file.path(), "float64", -6, m, L, "mean", 0),
                   "### the header must be a whole number of at least 0."});
  // One sample more than the file holds. The text counts entries from 1, as MATLAB does, so the
  // first length is L(1).
  cases.push_back({"segment longer than the file",
                   spectrum_args(file.path(), "float64", 6, m, {3001}, "mean", 0),
                   "### L(1) = 3001 gives a segment length outside 1 ... nx = 3000."});
  // Only the capital letter is wrong: the names are matched by case.
  cases.push_back({"unknown detrend", spectrum_args(file.path(), "float64", 6, m, L, "Mean", 0),
                   "### detrend must be 'none', 'mean' or 'linear', not 'Mean'."});
  cases.push_back({"fractional block", spectrum_args(file.path(), "float64", 6, m, L, "mean", 0.5),
                   "### block must be a whole number of at least 0."});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The pointers are made here and not when the case is built, so moving the cases while the
    // vector grows cannot leave stale ones.
    const CallResult r = command("dunvel_lpsd_file").call(6, c.args.list());
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, c.error);
    EXPECT_TRUE(r.outputs.empty());
    EXPECT_TRUE(r.host_faults.empty());
  }
  Args none;
  const CallResult usage = command("dunvel_lpsd_file").call(1, none.list());
  EXPECT_EQ(usage.error, "### incorrect usage");
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the usage text free to change.
  EXPECT_EQ(usage.console.rfind("dunvel_lpsd_file version 1.0\n", 0), 0u);
}

}  // namespace
