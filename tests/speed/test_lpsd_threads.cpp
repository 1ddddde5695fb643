// Tests of the LPSD core on several threads: the results are the same bits
// for every number of threads and every piece length of a long frequency,
// and whether long frequencies take a pass over x each or share passes;
// every vector unit gives the same segment sums, window samples and kernels;
// the results agree with the single-thread core of before and lie no farther
// than it from the estimate with exact kernel angles; noise 240 dB below a
// sinusoid shows through HFT248D; the plug-in, on all cores, gives the same
// bits and calls the host from the calling thread only; and a window that
// cannot be sampled in a worker fails the call once all workers are done.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <quadmath.h>

#include "lpsd.h"
#include "lpsd_kernels.h"
#include "lpsd_long_paths.h"
#include "lpsd_baseline.h"
#include "lpsd_sums.h"
#include "mexhost.h"
#include "taperkit.h"
#include "taperkit_sampling.h"
#include "taperkit_trig.h"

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

// The core on x at 7 Hz, the long frequencies the way path takes them (as
// lpsd_compute chooses by default); tables: the caller's two tables, or none
// (the core's own scratch).
Spectrum compute(const std::vector<double> &x, const Plan &plan, const WindowCase &c,
                 int32_t nthreads, int32_t chunk,
                 lpsd_long_paths::Path path = lpsd_long_paths::Path::kChosen,
                 bool tables = true) {
  int32_t win_no = 0;
  const taperkit w = selected(c, &win_no);
  const size_t nf = plan.L.size();
  Spectrum s;
  s.enbw.assign(nf, -1);
  s.P.assign(nf, -1);
  s.Pxx.assign(nf, -1);
  std::vector<double> a(tables ? x.size() : 0), b(tables ? x.size() : 0);
  double *table_a = tables ? a.data() : nullptr, *table_b = tables ? b.data() : nullptr;
  const int64_t nx = static_cast<int64_t>(x.size());
  s.status = path == lpsd_long_paths::Path::kChosen
                 ? lpsd_compute(s.enbw.data(), s.P.data(), s.Pxx.data(), x.data(), plan.m.data(),
                                plan.L.data(), 7.0, nx, static_cast<int64_t>(nf), &w, win_no,
                                table_a, table_b, nthreads, chunk)
                 : lpsd_long_paths::compute(s.enbw.data(), s.P.data(), s.Pxx.data(), x.data(),
                                            plan.m.data(), plan.L.data(), 7.0, nx,
                                            static_cast<int64_t>(nf), &w, win_no, table_a,
                                            table_b, nthreads, chunk, nullptr, nullptr, path);
  return s;
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  // memcmp must not see the null data of an empty vector.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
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

// The core of before rounded each kernel angle i*phi to a double, sampled
// the window one shape evaluation at a time and summed in another order; the
// values agree to 1e-9 (the rounded angles cost up to about 1e-10 on long
// segments), the noise bandwidth, from the window sums alone, to 1e-12.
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
  for (size_t j = 0; j < nf; ++j) {
    EXPECT_NEAR(enbw[j], s.enbw[j], 1e-12 * std::fabs(enbw[j])) << "j=" << j;
    EXPECT_NEAR(P[j], s.P[j], 1e-9 * std::fabs(P[j])) << "j=" << j;
    EXPECT_NEAR(Pxx[j], s.Pxx[j], 1e-9 * std::fabs(Pxx[j])) << "j=" << j;
  }
}

// The estimate in extended precision: the library's window samples, kernel
// angles i*phi taken exactly (the product in quadruple precision, reduced by
// 2 pi there), sums in long double.
long double exact_angle_power(const std::vector<double> &x, double m, double L,
                              const WindowCase &c) {
  int32_t win_no = 0;
  taperkit w = selected(c, &win_no);
  w.nfft = static_cast<int32_t>(std::floor(L + 0.5));
  w.win = nullptr;
  if (makewin(&w, 0, win_no) != 0) return -1;
  const double phi = 6.283185307179586 * m / L;
  const __float128 two_pi =
      strtoflt128("6.283185307179586476925286766559005768394338798750211641949889", nullptr);
  std::vector<long double> kc(w.nfft), ks(w.nfft);
  long double ws = 0;
  for (int32_t i = 0; i < w.nfft; ++i) {
    const long double angle = static_cast<long double>(
        fmodq(static_cast<__float128>(i) * static_cast<__float128>(phi), two_pi));
    kc[i] = cosl(angle) * w.win[i];
    ks[i] = sinl(angle) * w.win[i];
    ws += w.win[i];
  }
  const size_t n_segments = x.size() / static_cast<size_t>(w.nfft);
  long double sum = 0;
  for (size_t k = 0; k < n_segments; ++k) {
    long double re = 0, im = 0;
    for (int32_t i = 0; i < w.nfft; ++i) {
      re += x[k * w.nfft + i] * kc[i];
      im += x[k * w.nfft + i] * ks[i];
    }
    sum += re * re + im * im;
  }
  std::free(w.win);
  return 2 * sum / n_segments / (ws * ws);
}

// No farther than the core of before from the estimate with exact angles,
// give or take the rounding of the sums; on long segments at high bins,
// where the core of before rounded angles of 10^5 radians, much nearer.
TEST_P(ThreadCount, NoFartherThanBeforeFromExactAngles) {
  const int32_t nx = 1 << 18;
  const std::vector<double> x = noise(nx, 12);
  const Plan plan = {{52000.3, 30000.7, 9000.1, 2047.5, 3.3, 100.2, 30, 1},
                     {131072, 65536, 20000, 4096, 1000, 333.3, 64.5, 3}};
  const size_t nf = plan.L.size();
  const Spectrum s = compute(x, plan, GetParam(), 4, 0);
  std::vector<double> enbw(nf), P(nf), Pxx(nf);
  ASSERT_EQ(0, lpsd_baseline(enbw.data(), P.data(), Pxx.data(), x.data(), plan.m.data(),
                             plan.L.data(), 7.0, nx, static_cast<int32_t>(nf), GetParam().type,
                             GetParam().psll));
  long double worst_now = 0, worst_before = 0;
  for (size_t j = 0; j < nf; ++j) {
    const long double exact = exact_angle_power(x, plan.m[j], plan.L[j], GetParam());
    const long double now = fabsl(s.P[j] - exact) / exact;
    const long double before = fabsl(P[j] - exact) / exact;
    EXPECT_LE(static_cast<double>(now), static_cast<double>(before) + 1e-13) << "j=" << j;
    worst_now = std::max(worst_now, now);
    worst_before = std::max(worst_before, before);
  }
  EXPECT_LT(static_cast<double>(worst_now), 1e-13);
  EXPECT_GT(static_cast<double>(worst_before), 10 * static_cast<double>(worst_now));
}

// Dynamic range: a unit sinusoid between bins and white noise 240 dB below
// it, through HFT248D. Well away from the line (hundreds of bins and more,
// where the window's own side lobes have fallen below the noise too) the
// density is the noise's, 2 sigma^2/fs, not a floor of kernel or window
// errors. The sinusoid is made from exact angles 2 pi (i*num mod den)/den, so
// that the series itself has no phase error above the noise. Long segments
// at high bins are the test: at 2^20 samples a kernel angle rounded to a
// double is off by up to 1e-10 radians, a floor several times the noise.
TEST(DynamicRange, HFT248DShowsNoise240dBBelowASinusoid) {
  const int32_t nx = 1 << 22;
  const double sigma = 1e-12, fs = 1.0;
  const int64_t num = 2999, den = 10007;  // about 0.2997 cycles per sample
  std::vector<double> sine(den);
  for (int64_t n = 0; n < den; ++n) {
    taperkit_trig::DoubleDouble s, c;
    taperkit_trig::sincos_turns(n, den, &s, &c);
    sine[n] = s.hi;
  }
  std::vector<double> x = noise(nx, 13);
  for (int32_t i = 0; i < nx; ++i) x[i] = sine[i * num % den] + sigma * (x[i] - 0.25);
  Plan plan;
  for (double L : {1048576.0, 65536.0, 2000.0}) {
    const double line = static_cast<double>(num) / static_cast<double>(den) * L;
    for (double m : {20.3, 0.1 * L + 0.4, 0.2 * L, line - 0.05 * L, line + 0.07 * L, 0.45 * L}) {
      plan.L.push_back(L);
      plan.m.push_back(m);
    }
  }
  const WindowCase hft248d = {"HFT248D", 30, 0};
  int32_t win_no = 0;
  const taperkit w = selected(hft248d, &win_no);
  const size_t nf = plan.L.size();
  std::vector<double> enbw(nf), P(nf), Pxx(nf), a(nx), b(nx);
  ASSERT_EQ(0, lpsd_compute(enbw.data(), P.data(), Pxx.data(), x.data(), plan.m.data(),
                            plan.L.data(), fs, nx, static_cast<int64_t>(nf), &w, win_no,
                            a.data(), b.data(), 4, 0));
  const double noise_density = 2 * sigma * sigma / fs;
  for (size_t j = 0; j < nf; ++j) {
    // Four averages and more: the estimate lies within a factor 5 below and
    // 3 above its mean with a probability near 99 %; the noise is fixed.
    EXPECT_GT(Pxx[j], noise_density / 5) << "L=" << plan.L[j] << " m=" << plan.m[j];
    EXPECT_LT(Pxx[j], noise_density * 3) << "L=" << plan.L[j] << " m=" << plan.m[j];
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

// Long frequencies of a cosine sum or a Kaiser window take their window
// piece by piece (from the compact form of a cosine sum) where the threads'
// whole windows would not stay in cache, and whole windows elsewhere: one
// thread and many give the same bits, for lengths odd and even, around the
// pair points and the middle of the pieces.
TEST(CompactWindows, PiecesGiveTheBitsOfWholeWindows) {
  const int32_t nx = 1 << 20;
  const std::vector<double> x = noise(nx, 21);
  const Plan plan = {{3.3, 7.25, 40.5, 100.1, 8.9, 5.5, 12.2, 20.7, 3.1, 60.6, 2.2, 9.9},
                     {nx / 2 + 0.4, 400001.0, 262144.2, 70000.6, 1000.3, 300000.5, 200000.3,
                      150000.1, 100000.9, 90000.2, 50000.5, 30000.1}};
  for (const WindowCase &c : {WindowCase{"HFT248D", 30, 0}, WindowCase{"Hamming", 4, 0},
                              WindowCase{"FTHP", 19, 0},
                              WindowCase{"Kaiser_200", TAPERKIT_KAISER_REQUEST, 200},
                              WindowCase{"Kaiser_30", TAPERKIT_KAISER_REQUEST, 30}}) {
    const Spectrum whole = compute(x, plan, c, 1, 0);
    ASSERT_EQ(0, whole.status);
    for (int32_t threads : {5, 16}) {
      const Spectrum pieces = compute(x, plan, c, threads, 0);
      EXPECT_EQ(0, pieces.status);
      EXPECT_TRUE(same_bits(whole.P, pieces.P)) << c.name << " " << threads;
      EXPECT_TRUE(same_bits(whole.Pxx, pieces.Pxx)) << c.name << " " << threads;
      EXPECT_TRUE(same_bits(whole.enbw, pieces.enbw)) << c.name << " " << threads;
    }
    // The same in a regional group, whose members up to 163840 samples
    // take their windows piece by piece from 131073 samples on.
    const Spectrum regions =
        compute(x, plan, c, 16, 40960, lpsd_long_paths::Path::kRegions, false);
    EXPECT_EQ(0, regions.status);
    EXPECT_TRUE(same_bits(whole.P, regions.P)) << c.name << " in regions";
    EXPECT_TRUE(same_bits(whole.Pxx, regions.Pxx)) << c.name << " in regions";
    EXPECT_TRUE(same_bits(whole.enbw, regions.enbw)) << c.name << " in regions";
  }
}

// Whole windows in the room the caller's tables leave give the bits of
// windows allocated on their own or taken piece by piece: Kaiser windows
// beyond the caches on two threads, sampled whole in that room, against the
// same call without tables (Kaiser pieces) and against one thread.
TEST(CompactWindows, WholeWindowsInTheTablesGiveTheBitsOfPieces) {
  const int32_t nx = (1 << 21) + 1000;
  const std::vector<double> x = noise(nx, 26);
  const Plan plan = {{3.3, 17.25, 40.5, 5.1}, {nx / 2 + 0.4, 1100001.0, 262144.2, 1000.3}};
  const WindowCase kaiser = {"Kaiser_200", TAPERKIT_KAISER_REQUEST, 200};
  const Spectrum pieces = compute(x, plan, kaiser, 2, 0, lpsd_long_paths::Path::kChosen, false);
  ASSERT_EQ(0, pieces.status);
  for (int32_t threads : {1, 2}) {
    const Spectrum whole = compute(x, plan, kaiser, threads, 0);
    EXPECT_EQ(0, whole.status);
    EXPECT_TRUE(same_bits(pieces.P, whole.P)) << threads;
    EXPECT_TRUE(same_bits(pieces.Pxx, whole.Pxx)) << threads;
    EXPECT_TRUE(same_bits(pieces.enbw, whole.enbw)) << threads;
  }
}

// Every vector unit samples every window with the bits of the plain code:
// the catalogue, and Kaiser windows wholly in I0's first range (alpha*pi
// below 15) and reaching into the second.
TEST(WindowSampling, EveryVectorUnitGivesTheSameBits) {
  int count = 0;
  const taperkit_sampling::Variant *all = taperkit_sampling::variants(&count);
  int ran = 0;
  const int32_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 255, 256, 257, 1000, 4097, 65537,
                             262144};
  for (int v = 1; v < count; ++v) {
    if (!taperkit_sampling::runnable(all[v])) continue;
    ++ran;
    for (int32_t win_no = -1; win_no < TAPERKIT_NWINS; ++win_no) {
      for (double alpha : {2.5, 8.08589}) {
        if (win_no != TAPERKIT_KAISER_WINDOW && alpha != 2.5) continue;
        for (int32_t n : lengths) {
          std::vector<double> plain(n, -1.0), vector(n, -1.0);
          all[0].sample_first_half(win_no, alpha, n, plain.data());
          all[v].sample_first_half(win_no, alpha, n, vector.data());
          plain.resize(n / 2 + 1);
          vector.resize(n / 2 + 1);
          EXPECT_TRUE(same_bits(plain, vector))
              << all[v].name << " window " << win_no << " alpha " << alpha << " length " << n;
        }
      }
    }
  }
  if (ran == 0) GTEST_SKIP() << "no vector unit beyond the plain code";
}

// The harmonics of four angles at once, which the cosine sums' tables are
// made from, have the bits of each angle's harmonics alone: numerators of
// either sign, beyond the denominator and near 2^50, denominators from 1 to
// beyond 2^31, one harmonic and the catalogue's most.
TEST(ExactTrig, FourAnglesAtOnceGiveTheBitsOfEachAlone) {
  const int64_t dens[] = {1, 2, 3, 7, 4096, 1000003, (int64_t{1} << 31) + 11};
  const int64_t nums[][4] = {{0, 1, 2, 3},
                             {-5, 17, 4095, 4097},
                             {999999, -1000004, 123456789, 7},
                             {(int64_t{1} << 50) + 3, -(int64_t{1} << 49), 2147483658, -2}};
  for (int64_t den : dens) {
    for (const auto &num : nums) {
      for (int32_t count : {1, 2, 10}) {
        taperkit_trig::DoubleDouble s4[40], c4[40], s1[10], c1[10];
        taperkit_trig::sincos_turns_harmonics4(num, den, count, s4, c4);
        for (int l = 0; l < 4; ++l) {
          taperkit_trig::sincos_turns_harmonics(num[l], den, count, s1, c1);
          for (int32_t k = 0; k < count; ++k) {
            const auto &s = s4[4 * k + l], &c = c4[4 * k + l];
            EXPECT_TRUE(std::memcmp(&s, &s1[k], sizeof s) == 0 &&
                        std::memcmp(&c, &c1[k], sizeof c) == 0)
                << num[l] << "/" << den << " harmonic " << k + 1;
          }
        }
      }
    }
  }
}

// A window of n samples formed in pieces of growing, uneven lengths by
// piece(first, count, out).
template <typename Piece>
std::vector<double> in_pieces(int32_t n, Piece piece) {
  std::vector<double> out(static_cast<size_t>(n), -1.0);
  for (int32_t first = 0, size = 3; first < n; first += size, size = 2 * size + 5)
    piece(first, std::min(size, n - first), out.data() + first);
  return out;
}

// Every vector unit forms pieces with the bits of the plain code: cosine sums
// from their compact forms, and Kaiser windows wholly in I0's first range
// (alpha*pi below 15) and reaching into the second.
TEST(WindowSampling, PiecesGiveTheSameBitsOnEveryVectorUnit) {
  int count = 0;
  const taperkit_sampling::Variant *all = taperkit_sampling::variants(&count);
  int ran = 0;
  const int32_t lengths[] = {1, 2, 5, 1000, 65537, 262144};
  for (int v = 1; v < count; ++v) {
    if (!taperkit_sampling::runnable(all[v])) continue;
    ++ran;
    for (int32_t n : lengths) {
      for (int32_t win_no = 0; win_no < TAPERKIT_NWINS; ++win_no) {
        const size_t size = taperkit_sampling::cosine_sum_form_size(win_no, n);
        if (size == 0) continue;
        std::vector<double> storage(size);
        const taperkit_sampling::CosineSumForm form =
            taperkit_sampling::make_cosine_sum_form(win_no, n, storage.data());
        const auto plain = in_pieces(n, [&](int32_t first, int32_t c, double *out) {
          all[0].cosine_sum_form_range(form, first, c, out);
        });
        const auto vector = in_pieces(n, [&](int32_t first, int32_t c, double *out) {
          all[v].cosine_sum_form_range(form, first, c, out);
        });
        EXPECT_TRUE(same_bits(plain, vector)) << all[v].name << " window " << win_no << " length " << n;
      }
      for (double alpha : {0.0, 2.5, 8.08589, 40.0}) {
        const auto plain = in_pieces(n, [&](int32_t first, int32_t c, double *out) {
          all[0].kaiser_range(alpha, n, first, c, out);
        });
        const auto vector = in_pieces(n, [&](int32_t first, int32_t c, double *out) {
          all[v].kaiser_range(alpha, n, first, c, out);
        });
        EXPECT_TRUE(same_bits(plain, vector)) << all[v].name << " alpha " << alpha << " length " << n;
      }
    }
  }
  if (ran == 0) GTEST_SKIP() << "no vector unit beyond the plain code";
}

// Every vector unit fills kernels with the bits of the plain code, for
// pieces that start and end anywhere within the angle tables' blocks.
TEST(Kernels, EveryVectorUnitGivesTheSameBits) {
  int count = 0;
  const lpsd_kernels::Variant *all = lpsd_kernels::variants(&count);
  int ran = 0;
  const std::vector<double> win = noise(70000, 14);
  for (int v = 1; v < count; ++v) {
    if (!lpsd_kernels::runnable(all[v])) continue;
    ++ran;
    for (int32_t length : {1, 3, 17, 1000, 65537}) {
      std::vector<double> storage(lpsd_kernels::table_size(length));
      const lpsd_kernels::Tables t =
          lpsd_kernels::make_tables(6.283185307179586 * (length * 0.37 + 0.5) / length, length,
                                    storage.data());
      for (int32_t first : {0, 1, length / 3}) {
        const int32_t n = length - first;
        if (n < 1) continue;
        std::vector<double> pc(n), ps(n), vc(n), vs(n);
        all[0].fill(t, win.data() + first, first, n, pc.data(), ps.data());
        all[v].fill(t, win.data() + first, first, n, vc.data(), vs.data());
        EXPECT_TRUE(same_bits(pc, vc) && same_bits(ps, vs))
            << all[v].name << " length " << length << " from " << first;
      }
    }
  }
  if (ran == 0) GTEST_SKIP() << "no vector unit beyond the plain code";
}

// Kernels and window sums in one pass give the bits of fill and of the
// window sums' block values, on every vector unit, for pieces that start at
// window-sum blocks and end anywhere, with angle-table blocks of 1 to 1024
// samples.
TEST(Kernels, FillAndSumGiveTheBitsOfFillAndWindowSums) {
  constexpr int32_t kBlock = static_cast<int32_t>(taperkit_sampling::kWindowSumBlock);
  int count = 0;
  const lpsd_kernels::Variant *all = lpsd_kernels::variants(&count);
  const std::vector<double> win = noise(3 * kBlock + 5, 22);
  for (int32_t length : {1, 2, 3, 5, 7, 16, 17, 2047, 2049, 3 * kBlock + 5, 1000003}) {
    std::vector<double> storage(lpsd_kernels::table_size(length));
    const lpsd_kernels::Tables t = lpsd_kernels::make_tables(
        6.283185307179586 * (length * 0.29 + 0.5) / length, length, storage.data());
    for (int32_t first : {0, kBlock, length / kBlock * kBlock}) {
      const int32_t n = std::min(length - first, static_cast<int32_t>(win.size()));
      if (n < 1) continue;
      const int32_t n_blocks = (n + kBlock - 1) / kBlock;
      std::vector<double> kc(n), ks(n), sums(2 * n_blocks);
      all[0].fill(t, win.data(), first, n, kc.data(), ks.data());
      for (int32_t b = 0; b < n_blocks; ++b)
        taperkit_sampling::WindowSums::block_value(win.data() + b * kBlock, first + b * kBlock,
                                                   std::min(kBlock, n - b * kBlock), &sums[2 * b],
                                                   &sums[2 * b + 1]);
      for (int v = 0; v < count; ++v) {
        if (!lpsd_kernels::runnable(all[v])) continue;
        std::vector<double> vc(win.begin(), win.begin() + n), vs(n), vsums(2 * n_blocks);
        // In place, as the core calls it.
        all[v].fill_and_sum(t, vc.data(), first, n, vc.data(), vs.data(), vsums.data());
        EXPECT_TRUE(same_bits(kc, vc) && same_bits(ks, vs) && same_bits(sums, vsums))
            << all[v].name << " length " << length << " from " << first;
      }
    }
  }
}

// One run of the core: threads, piece length (0 for the default) and
// whether the caller gives its tables.
struct Run {
  int32_t threads, chunk;
  bool tables;
};

// The core on x, the long frequencies the way path takes them, in every run
// gives the bits of one thread with a pass over x for each long frequency.
void expect_bits_of_pieces(const std::vector<double> &x, const Plan &plan, const WindowCase &c,
                           lpsd_long_paths::Path path, std::initializer_list<Run> runs) {
  const Spectrum pieces = compute(x, plan, c, 1, 0, lpsd_long_paths::Path::kPieces);
  ASSERT_EQ(0, pieces.status);
  for (const Run r : runs) {
    const Spectrum s = compute(x, plan, c, r.threads, r.chunk, path, r.tables);
    EXPECT_EQ(0, s.status);
    const std::string run_name =
        std::to_string(r.threads) + " threads, pieces of " + std::to_string(r.chunk);
    EXPECT_TRUE(same_bits(pieces.P, s.P)) << run_name;
    EXPECT_TRUE(same_bits(pieces.Pxx, s.Pxx)) << run_name;
    EXPECT_TRUE(same_bits(pieces.enbw, s.enbw)) << run_name;
  }
}

// The two ways of the long frequencies give the same bits: each a pass over
// x of its own, or groups of them sharing passes with their kernel samples
// made afresh (from the compact Hanning form, or window piece by window
// piece for the other windows), on any number of threads and with pieces of
// any length, for lengths at and around the block and piece edges, the
// whole series, odd and even.
TEST_P(ThreadCount, SharedPassesGiveTheBitsOfPieces) {
  const int32_t nx = 300000;
  const std::vector<double> x = noise(nx, 15);
  Plan plan;
  for (double L : {300000.0, 150001.0, 99999.4, 65536.0, 49153.0, 40960.0, 20481.0, 16385.0,
                   16384.0, 12288.0, 6145.0, 4097.0, 2049.0, 1000.0, 31.0})
    plan.L.push_back(L);
  for (int k = 0; k < 30; ++k) plan.L.push_back(nx / 4.0 * std::pow(0.85, k));
  for (size_t j = 0; j < plan.L.size(); ++j) plan.m.push_back(j == 3 ? 0.0 : 3.3 + 0.71 * j);
  expect_bits_of_pieces(x, plan, GetParam(), lpsd_long_paths::Path::kSharedPasses,
                        {{1, 0, true}, {3, 2048, true}, {4, 6144, false}, {8, 0, true},
                         {15, 4096, false}});
}

// Long frequencies in groups that go region by region over x give the bits
// of pieces, each frequency a pass of its own: regions of 64 pieces, so
// that the series has several and the last is short; lengths at and around
// the pieces, the largest a region takes and beyond it; more frequencies
// than a group holds, so that groups follow one another and overlap; any
// number of threads.
TEST_P(ThreadCount, RegionsGiveTheBitsOfPieces) {
  const int32_t nx = 300000;
  const std::vector<double> x = noise(nx, 25);
  Plan plan;
  for (double L : {300000.0, 150001.0, 40960.0, 16385.0, 16384.0, 12288.0, 8193.0, 8192.0,
                   8191.6, 6145.0, 4097.0, 4096.0, 3000.4, 2049.0, 2048.0, 1000.0, 31.0})
    plan.L.push_back(L);
  for (int k = 0; k < 45; ++k) plan.L.push_back(8000.0 * std::pow(0.98, k));
  for (size_t j = 0; j < plan.L.size(); ++j) plan.m.push_back(j == 4 ? 0.0 : 2.7 + 0.53 * j);
  expect_bits_of_pieces(x, plan, GetParam(), lpsd_long_paths::Path::kRegions,
                        {{1, 2048, true}, {3, 2048, false}, {8, 4096, true}, {15, 2048, true},
                         {4, 0, false}});
}

// Each short frequency has the bits of a call of its own, whatever group it
// shares passes over x with: a call of short frequencies alone (groups as
// large as the frequencies add up to, or as the caller's tables leave room
// for on every thread: here the tables' share of 15 threads is about half
// what a group would take), and many short ones beside a long one, in groups
// of up to 64 on one thread and fewer on more, their kernels as long as
// several pieces together; on one thread and many, with tables and without.
TEST_P(ThreadCount, ShortFrequenciesInGroupsGiveTheBitsOfEachAlone) {
  const int32_t nx = 50000;
  const std::vector<double> x = noise(nx, 27);
  Plan alone_short, beside_long;
  for (int k = 0; k < 40; ++k) alone_short.L.push_back(600.0 * std::pow(0.9, k));
  alone_short.L.push_back(2.0);
  beside_long.L.push_back(30000.4);
  for (int k = 0; k < 150; ++k) beside_long.L.push_back(1800.0 * std::pow(0.97, k));
  for (Plan *plan : {&alone_short, &beside_long})
    for (size_t j = 0; j < plan->L.size(); ++j)
      plan->m.push_back(j == 5 ? 0.0 : 1.3 + 0.41 * static_cast<double>(j % 50));
  for (const Plan &plan : {alone_short, beside_long}) {
    std::vector<Spectrum> alone;
    for (size_t j = 0; j < plan.L.size(); ++j) {
      alone.push_back(compute(x, {{plan.m[j]}, {plan.L[j]}}, GetParam(), 1, 0));
      ASSERT_EQ(0, alone.back().status);
    }
    for (int32_t threads : {1, 4, 15}) {
      for (bool tables : {true, false}) {
        for (int32_t chunk : {0, 2048}) {
          const Spectrum s = compute(x, plan, GetParam(), threads, chunk,
                                     lpsd_long_paths::Path::kChosen, tables);
          ASSERT_EQ(0, s.status);
          for (size_t j = 0; j < plan.L.size(); ++j) {
            const std::string where = std::to_string(threads) + " threads, tables " +
                                      std::to_string(tables) + ", pieces of " +
                                      std::to_string(chunk) + ", L " + std::to_string(plan.L[j]);
            EXPECT_TRUE(same_bits(alone[j].P, {s.P[j]})) << where;
            EXPECT_TRUE(same_bits(alone[j].Pxx, {s.Pxx[j]})) << where;
            EXPECT_TRUE(same_bits(alone[j].enbw, {s.enbw[j]})) << where;
          }
        }
      }
    }
  }
}

// Lengths just below a doubling of the Hanning table's blocks take more
// room than the longest, just above one: every member of a group has the
// room of its own length.
TEST(SharedPasses, LengthsBelowTheLongestMayNeedMoreRoom) {
  const int32_t nx = 40000;
  const std::vector<double> x = noise(nx, 23);
  const Plan plan = {{3.5, 7.25, 9.0, 11.5, 1.0, 2.0}, {3217, 3216, 3215, 3214, 3213, 3212}};
  const WindowCase hanning = {"Hanning", 3, 0};
  auto run = [&](int32_t threads, lpsd_long_paths::Path path) {
    return compute(x, plan, hanning, threads, 2048, path, false);
  };
  const Spectrum pieces = run(1, lpsd_long_paths::Path::kPieces);
  ASSERT_EQ(0, pieces.status);
  for (int32_t threads : {1, 2}) {
    const Spectrum shared = run(threads, lpsd_long_paths::Path::kSharedPasses);
    EXPECT_EQ(0, shared.status);
    EXPECT_TRUE(same_bits(pieces.P, shared.P)) << threads << " threads";
    EXPECT_TRUE(same_bits(pieces.enbw, shared.enbw)) << threads << " threads";
  }
}

// A series beyond the caches on several threads, where lpsd_compute takes
// regional groups and pieces for a Hanning window: the bits of one thread
// in pieces.
TEST(LongSeries, ChosenPathsWithTheBitsOfPieces) {
  const int32_t nx = (1 << 22) + 4097;
  const std::vector<double> x = noise(nx, 16);
  const Plan plan = {{1000.5, 8.2, 123.4, 700.1, 3000.7, 20.3, 9.9, 1.5},
                     {2097152.0, 1398101.3, 300001.0, 65537.0, 20000.2, 16385.0, 4096.0, 64.0}};
  const WindowCase hanning = {"Hanning", 3, 0};
  const Spectrum one = compute(x, plan, hanning, 1, 0, lpsd_long_paths::Path::kPieces);
  ASSERT_EQ(0, one.status);
  for (int32_t threads : {6, 8}) {
    const Spectrum all = compute(x, plan, hanning, threads, 0);
    EXPECT_EQ(0, all.status);
    EXPECT_TRUE(same_bits(one.P, all.P)) << threads << " threads";
    EXPECT_TRUE(same_bits(one.Pxx, all.Pxx)) << threads << " threads";
    EXPECT_TRUE(same_bits(one.enbw, all.enbw)) << threads << " threads";
  }
}

// A call in shared passes or in regional groups that is cancelled at the
// first question stops with LPSD_INTERRUPTED, the callback asked from the
// calling thread alone.
TEST(LongFrequencies, CancelledCallStopsInSharedPassesAndRegions) {
  const int32_t nx = 1 << 20;
  const std::vector<double> x = noise(nx, 22);
  Plan plan;
  for (int k = 0; k < 64; ++k) {
    plan.L.push_back(nx / 2.0 * std::pow(0.95, k));
    plan.m.push_back(5.5 + k);
  }
  const WindowCase hanning = {"Hanning", 3, 0};
  int32_t win_no = 0;
  const taperkit w = selected(hanning, &win_no);
  struct Asked {
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> calls{0}, foreign{0};
  } asked;
  auto stop = [](void *user) -> int {
    Asked *a = static_cast<Asked *>(user);
    if (std::this_thread::get_id() != a->caller) ++a->foreign;
    ++a->calls;
    return 1;
  };
  const size_t nf = plan.L.size();
  std::vector<double> enbw(nf), P(nf), Pxx(nf), a(nx), b(nx);
  for (const lpsd_long_paths::Path path :
       {lpsd_long_paths::Path::kSharedPasses, lpsd_long_paths::Path::kRegions}) {
    for (int32_t threads : {1, 8}) {
      asked.calls = 0;
      EXPECT_EQ(LPSD_INTERRUPTED,
                lpsd_long_paths::compute(enbw.data(), P.data(), Pxx.data(), x.data(),
                                         plan.m.data(), plan.L.data(), 7.0, nx,
                                         static_cast<int64_t>(nf), &w, win_no, a.data(),
                                         b.data(), threads, 2048, stop, &asked, path))
          << threads << " threads";
      EXPECT_EQ(1, asked.calls.load()) << threads << " threads";
      EXPECT_EQ(0, asked.foreign.load()) << threads << " threads";
    }
  }
}

// The compact Hanning form gives every sample of the whole window, for
// short and long lengths, odd and even, over ranges that begin anywhere and
// cross the middle, with every vector unit.
TEST(Kernels, CompactHanningGivesTheWholeWindowsBits) {
  int count = 0;
  const lpsd_kernels::Variant *all = lpsd_kernels::variants(&count);
  taperkit w;
  std::memset(&w, 0, sizeof w);
  const int32_t win_no = set_window(&w.win_alpha, 3, 0, w.name, &w.psll, &w.rov, &w.nenbw,
                                    &w.w3db, &w.flatness);
  ASSERT_TRUE(lpsd_kernels::is_hanning(win_no));
  for (int32_t length : {1, 2, 3, 4, 7, 100, 255, 4096, 25735, 25736, 65537, 1048576, 1048577}) {
    std::vector<double> whole(length);
    lpsd_kernels::whole_window(w, win_no, length, whole.data());
    std::vector<double> storage(lpsd_kernels::hanning_table_size(length));
    const lpsd_kernels::HanningTable t = lpsd_kernels::make_hanning_table(length, storage.data());
    for (int v = 0; v < count; ++v) {
      if (!lpsd_kernels::runnable(all[v])) continue;
      std::vector<double> range(length, -1.0);
      all[v].hanning_range(t, 0, length, range.data());
      EXPECT_TRUE(same_bits(whole, range)) << all[v].name << " length " << length;
      for (int32_t first : {1, length / 2 - 3, length / 2 + 1, length - 5}) {
        if (first < 0 || first >= length) continue;
        const int32_t n = std::min(length - first, 2051);
        std::vector<double> piece(n, -1.0);
        all[v].hanning_range(t, first, n, piece.data());
        EXPECT_TRUE(same_bits(std::vector<double>(whole.begin() + first, whole.begin() + first + n),
                              piece))
            << all[v].name << " length " << length << " from " << first;
      }
    }
  }
}

// Blocks summed side by side, each against its own kernels, have the bits
// of each block's value alone, for whole and partial lane rows, with every
// vector unit.
TEST(SegmentSums, SeparateBlocksGiveEachBlocksBits) {
  const std::vector<double> x = noise(4 * 2048 + 8, 17), c = noise(4 * 2048, 18),
                            s = noise(4 * 2048, 19);
  const lpsd_sums::Variant &sums = lpsd_sums::best();
  int count = 0;
  const lpsd_kernels::Variant *all = lpsd_kernels::variants(&count);
  for (int v = 0; v < count; ++v) {
    if (!lpsd_kernels::runnable(all[v])) continue;
    for (int blocks = 1; blocks <= lpsd_kernels::kMaxSeparateBlocks; ++blocks) {
      for (int32_t n : {1, 3, 4, 5, 1023, 2046, 2047, 2048}) {
        const double *xs[lpsd_kernels::kMaxSeparateBlocks], *kc[lpsd_kernels::kMaxSeparateBlocks],
            *ks[lpsd_kernels::kMaxSeparateBlocks];
        for (int b = 0; b < blocks; ++b) {
          xs[b] = x.data() + b * 2048 + (b % 3);
          kc[b] = c.data() + b * 2048;
          ks[b] = s.data() + (blocks - 1 - b) * 2048;
        }
        double re[lpsd_kernels::kMaxSeparateBlocks], im[lpsd_kernels::kMaxSeparateBlocks];
        all[v].separate_blocks(blocks, xs, kc, ks, n, re, im);
        for (int b = 0; b < blocks; ++b) {
          double alone[2];
          sums.block_parts(xs[b], 2048, 1, kc[b], ks[b], n, alone, 2);
          EXPECT_EQ(alone[0], re[b]) << all[v].name << " " << blocks << " blocks of " << n;
          EXPECT_EQ(alone[1], im[b]) << all[v].name << " " << blocks << " blocks of " << n;
        }
      }
    }
  }
}

// Kernel samples made on the way from window samples and the angle tables
// give the sums of the kernels that fill makes, for angle-table blocks
// shorter and longer than a sum block, whole and partial lane rows, with
// every vector unit.
TEST(Kernels, WindowedBlocksGiveTheBitsOfFilledKernels) {
  const std::vector<double> x = noise(4 * 2048, 20), win = noise(4 * 2048, 21);
  int count = 0;
  const lpsd_kernels::Variant *all = lpsd_kernels::variants(&count);
  for (int64_t length : {int64_t{20000}, int64_t{1} << 20, int64_t{9000001}}) {
    std::vector<double> storage(lpsd_kernels::table_size(length));
    const lpsd_kernels::Tables t = lpsd_kernels::make_tables(
        6.283185307179586 * (0.31 * length + 0.7) / length, length, storage.data());
    for (int v = 0; v < count; ++v) {
      if (!lpsd_kernels::runnable(all[v])) continue;
      for (int blocks = 1; blocks <= lpsd_kernels::kMaxSeparateBlocks; ++blocks) {
        for (int32_t n : {1, 6, 2047, 2048}) {
          int64_t first[lpsd_kernels::kMaxSeparateBlocks];
          const double *ws[lpsd_kernels::kMaxSeparateBlocks], *xs[lpsd_kernels::kMaxSeparateBlocks];
          for (int b = 0; b < blocks; ++b) {
            first[b] = (length / 2048 - 1 - 2 * b) * 2048;
            ws[b] = win.data() + b * 2048;
            xs[b] = x.data() + (blocks - 1 - b) * 2048;
          }
          double re[lpsd_kernels::kMaxSeparateBlocks], im[lpsd_kernels::kMaxSeparateBlocks];
          all[v].windowed_blocks(t, blocks, first, ws, xs, n, re, im);
          for (int b = 0; b < blocks; ++b) {
            std::vector<double> kc(n), ks(n);
            all[0].fill(t, ws[b], first[b], n, kc.data(), ks.data());
            const double *kcs = kc.data(), *kss = ks.data();
            double alone_re, alone_im;
            all[0].separate_blocks(1, &xs[b], &kcs, &kss, n, &alone_re, &alone_im);
            EXPECT_EQ(alone_re, re[b]) << all[v].name << " length " << length << " block " << b;
            EXPECT_EQ(alone_im, im[b]) << all[v].name << " length " << length << " block " << b;
          }
        }
      }
    }
  }
}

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

// A window that cannot be sampled, short or long frequency, first or late,
// in a regional group or not: the call reports it once every worker has
// stopped, and holds nothing. (Without the caller's tables, so that long
// frequencies too allocate their windows.)
TEST(Failure, WindowUnavailableInAWorker) {
  const int32_t nx = 40000;
  const std::vector<double> x = noise(nx, 10);
  const Plan plan = plan_for(nx);
  for (const lpsd_long_paths::Path path :
       {lpsd_long_paths::Path::kChosen, lpsd_long_paths::Path::kRegions}) {
    for (int k : {1, 2, 5, 11, static_cast<int>(plan.L.size())}) {
      calloc_calls = 0;
      calloc_fail_at = k;
      ::testing::internal::CaptureStderr();
      const Spectrum s = compute(x, plan, kWindows[2], 6, 2048, path, false);
      const std::string err = ::testing::internal::GetCapturedStderr();
      calloc_fail_at = 0;
      EXPECT_EQ(-1, s.status) << "k=" << k;
      EXPECT_EQ("### makewin: error allocating window vector.\n", err);
    }
  }
}

}  // namespace
