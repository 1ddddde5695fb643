// Tests of the LPSD core on several threads: the results are the same bits
// for every number of threads and every piece length of a long frequency;
// every vector unit gives the same segment sums; the results agree with the
// single-thread core of before; the plug-in, on all cores, gives the same
// bits and calls the host from the calling thread only; and a window that
// cannot be sampled in a worker fails the call once all workers are done.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "lpsd.h"
#include "lpsd_baseline.h"
#include "lpsd_sums.h"
#include "mexhost.h"
#include "taperkit.h"

// Every calloc of this binary (makewin's included) passes here; armed, the
// k-th one after arming fails.
namespace {
int calloc_fail_at = 0;
int calloc_calls = 0;
}  // namespace

extern "C" void *__real_calloc(size_t count, size_t size);
extern "C" void *__wrap_calloc(size_t count, size_t size) {
  if (calloc_fail_at != 0 && __atomic_add_fetch(&calloc_calls, 1, __ATOMIC_SEQ_CST) == calloc_fail_at)
    return nullptr;
  return __real_calloc(count, size);
}

namespace {

std::vector<double> noise(size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> x(n);
  for (double &v : x) v = g(rng) + 0.25;
  return x;
}

struct Plan {
  std::vector<double> m, L;
};

// Lengths from nx down to 2, geometric, with the edges of the sum blocks and
// of the pieces among them, and bin numbers that are not whole.
Plan plan_for(int32_t nx) {
  Plan p;
  const double lengths[] = {static_cast<double>(nx), nx / 2 + 1.0, 3 * 2048 + 1.0, 2 * 2048.0,
                            2048.4, 2047.6, 1000.5, 33, 16, 15, 2};
  for (double L : lengths) p.L.push_back(L);
  for (int k = 0; k < 12; ++k) p.L.push_back(nx / 3.0 * std::pow(0.7, k));
  for (size_t j = 0; j < p.L.size(); ++j) p.m.push_back(j == 2 ? 0.0 : 2.2 + 0.37 * j);
  return p;
}

struct WindowCase {
  const char *name;
  int32_t type;
  double psll;
};
std::ostream &operator<<(std::ostream &os, const WindowCase &c) { return os << c.name; }

taperkit selected(const WindowCase &c, int32_t *win_no) {
  taperkit w;
  std::memset(&w, 0, sizeof w);
  *win_no = set_window(&w.win_alpha, c.type, c.psll, w.name, &w.psll, &w.rov, &w.nenbw, &w.w3db,
                       &w.flatness);
  return w;
}

struct Spectrum {
  std::vector<double> enbw, P, Pxx;
  int32_t status = 0;
};

Spectrum compute(const std::vector<double> &x, const Plan &plan, const WindowCase &c,
                 int32_t nthreads, int32_t chunk) {
  int32_t win_no = 0;
  const taperkit w = selected(c, &win_no);
  const size_t nf = plan.L.size();
  Spectrum s;
  s.enbw.assign(nf, -1);
  s.P.assign(nf, -1);
  s.Pxx.assign(nf, -1);
  std::vector<double> a(x.size()), b(x.size());
  s.status = lpsd_compute(s.enbw.data(), s.P.data(), s.Pxx.data(), x.data(), plan.m.data(),
                          plan.L.data(), 7.0, static_cast<int32_t>(x.size()),
                          static_cast<int32_t>(nf), &w, win_no, a.data(), b.data(), nthreads,
                          chunk);
  return s;
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

const WindowCase kWindows[] = {{"Hanning", 3, 0},
                               {"HFT248D", 30, 0},
                               {"Kaiser_200", TAPERKIT_KAISER_REQUEST, 200},
                               {"Bartlett", 2, 0}};

class ThreadCount : public ::testing::TestWithParam<WindowCase> {};
INSTANTIATE_TEST_SUITE_P(core, ThreadCount, ::testing::ValuesIn(kWindows),
                         [](const auto &info) { return std::string(info.param.name); });

// The order of every sum is fixed by the data alone: one thread with whole
// frequencies, and any number of threads cutting long frequencies into
// pieces of any length, give the same bits.
TEST_P(ThreadCount, SameBitsForAnyThreadsAndPieces) {
  const int32_t nx = 40000;
  const std::vector<double> x = noise(nx, 3);
  const Plan plan = plan_for(nx);
  const Spectrum one = compute(x, plan, GetParam(), 1, nx);
  ASSERT_EQ(0, one.status);
  struct Run {
    int32_t threads, chunk;
  };
  for (const Run r : {Run{1, 2048}, Run{2, 0}, Run{3, 2048}, Run{4, 6144}, Run{7, 4096},
                      Run{16, 2048}, Run{64, 0}}) {
    const Spectrum s = compute(x, plan, GetParam(), r.threads, r.chunk);
    EXPECT_EQ(0, s.status);
    EXPECT_TRUE(same_bits(one.P, s.P)) << r.threads << " threads, pieces of " << r.chunk;
    EXPECT_TRUE(same_bits(one.Pxx, s.Pxx)) << r.threads << " threads, pieces of " << r.chunk;
    EXPECT_TRUE(same_bits(one.enbw, s.enbw)) << r.threads << " threads, pieces of " << r.chunk;
  }
}

// The core of before sums in another order; the values agree to rounding,
// and the noise bandwidth, which comes from makewin's sums alone, exactly.
TEST_P(ThreadCount, AgreesWithTheSingleThreadCoreOfBefore) {
  const int32_t nx = 40000;
  const std::vector<double> x = noise(nx, 4);
  const Plan plan = plan_for(nx);
  const Spectrum s = compute(x, plan, GetParam(), 5, 2048);
  const size_t nf = plan.L.size();
  std::vector<double> enbw(nf), P(nf), Pxx(nf);
  ASSERT_EQ(0, lpsd_baseline(enbw.data(), P.data(), Pxx.data(), x.data(), plan.m.data(),
                             plan.L.data(), 7.0, nx, static_cast<int32_t>(nf), GetParam().type,
                             GetParam().psll));
  EXPECT_TRUE(same_bits(enbw, s.enbw));
  for (size_t j = 0; j < nf; ++j) {
    EXPECT_NEAR(P[j], s.P[j], 1e-11 * std::fabs(P[j])) << "j=" << j;
    EXPECT_NEAR(Pxx[j], s.Pxx[j], 1e-11 * std::fabs(Pxx[j])) << "j=" << j;
  }
}

// Every vector unit the processor has runs the same lane arithmetic as the
// plain code, for every length and any alignment of the data.
TEST(SegmentSums, EveryVectorUnitGivesTheSameBits) {
  const std::vector<double> x = noise(3 * 5000 + 3, 5), c = noise(5003, 6), s = noise(5003, 7);
  int count = 0;
  const lpsd_sums::Variant *all = lpsd_sums::variants(&count);
  int ran = 0;
  for (int v = 1; v < count; ++v) {
    if (!lpsd_sums::runnable(all[v])) continue;
    ++ran;
    for (int32_t length : {1, 15, 16, 17, 31, 100, 2047, 2048, 2049, 4999}) {
      for (int offset : {0, 1, 3}) {
        const double *xs = x.data() + offset;
        EXPECT_EQ(all[0].segment_sums(xs, 3, length, c.data() + offset, s.data()),
                  all[v].segment_sums(xs, 3, length, c.data() + offset, s.data()))
            << all[v].name << " length " << length;
        const size_t stride = 2 * static_cast<size_t>(length / lpsd_sums::kSumBlock + 1);
        std::vector<double> plain(3 * stride), vector(3 * stride);
        all[0].block_parts(xs, static_cast<size_t>(length), 3, c.data(), s.data() + offset,
                           length, plain.data(), stride);
        all[v].block_parts(xs, static_cast<size_t>(length), 3, c.data(), s.data() + offset,
                           length, vector.data(), stride);
        EXPECT_TRUE(same_bits(plain, vector)) << all[v].name << " length " << length;
      }
    }
  }
  if (ran == 0) GTEST_SKIP() << "no vector unit beyond the plain code";
}

#if defined(__GLIBC__)
// The kernels take sine and cosine from one sincos call: it must give the
// bits of the separate calls, over the arguments the kernels meet.
TEST(Kernels, SincosGivesTheSeparateValues) {
  std::mt19937_64 rng(8);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int k = 0; k < 200000; ++k) {
    const double theta = k < 1000 ? k * 0.7853981633974483 : std::ldexp(u(rng), k % 40 - 8);
    double s, c;
    ::sincos(theta, &s, &c);
    ASSERT_EQ(std::sin(theta), s) << theta;
    ASSERT_EQ(std::cos(theta), c) << theta;
  }
}
#endif

// The production plug-in, on as many threads as the machine gives it, has
// the bits of one thread, and leaves the host to the calling thread.
TEST(Plugin, AllCoresGiveTheBitsOfOneThread) {
  const int32_t nx = 1 << 16;
  const std::vector<double> x = noise(nx, 9);
  const Plan plan = plan_for(nx);
  const Spectrum one = compute(x, plan, kWindows[1], 1, 0);
  std::string why;
  std::unique_ptr<mexhost::Plugin> p =
      mexhost::Plugin::load(mexhost::plugin_path("dunvel_lpsd_core"), &why);
  ASSERT_TRUE(p) << why;
  std::vector<double> f(plan.L.size()), r(plan.L.size());
  mexhost::Array window = mexhost::structure(
      {"name", "alpha", "psll", "rov", "nenbw", "w3db", "flatness", "ws", "ws2", "nfft", "win"},
      [] {
        std::vector<mexhost::Array> v;
        v.push_back(mexhost::str("HFT248D"));
        for (int k = 1; k < 11; ++k) v.push_back(mexhost::scalar(0));
        return v;
      }());
  mexhost::Array xa = mexhost::col(x), fs = mexhost::scalar(7), fa = mexhost::col(f),
                 ra = mexhost::col(r), ma = mexhost::col(plan.m), La = mexhost::col(plan.L);
  const mexhost::CallResult res =
      p->call(3, {xa.get(), fs.get(), fa.get(), ra.get(), ma.get(), La.get(), window.get()});
  ASSERT_FALSE(res.failed) << res.error;
  EXPECT_TRUE(res.host_faults.empty());
  EXPECT_EQ(0, res.reclaimed_blocks);
  ASSERT_EQ(3u, res.outputs.size());
  EXPECT_TRUE(same_bits(one.P, mexhost::values(res.outputs[0].get())));
  EXPECT_TRUE(same_bits(one.Pxx, mexhost::values(res.outputs[1].get())));
  EXPECT_TRUE(same_bits(one.enbw, mexhost::values(res.outputs[2].get())));
}

// A window that cannot be sampled, short or long frequency, first or late:
// the call reports it once every worker has stopped, and holds nothing.
TEST(Failure, WindowUnavailableInAWorker) {
  const int32_t nx = 40000;
  const std::vector<double> x = noise(nx, 10);
  const Plan plan = plan_for(nx);
  for (int k : {1, 2, 5, 11, static_cast<int>(plan.L.size())}) {
    calloc_calls = 0;
    calloc_fail_at = k;
    ::testing::internal::CaptureStderr();
    const Spectrum s = compute(x, plan, kWindows[2], 6, 2048);
    const std::string err = ::testing::internal::GetCapturedStderr();
    calloc_fail_at = 0;
    EXPECT_EQ(-1, s.status) << "k=" << k;
    EXPECT_EQ("### makewin: error allocating window vector.\n", err);
  }
}

}  // namespace
