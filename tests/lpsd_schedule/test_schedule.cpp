// The schedule of the in-memory engine, checked against tables, and the
// engine carrying it out: the route each frequency took is the scheduled one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "lpsd.h"
#include "lpsd_engine.h"
#include "lpsd_schedule.h"

namespace {

using lpsd_long_paths::Path;
using lpsd_schedule::Route;
using lpsd_schedule::WindowForm;
using lpsd_schedule::WindowKind;

// A machine with a 1 MB core cache and a 32 MB shared one: beyond the
// cache from 2^22 samples, regions of 2^21.
lpsd_schedule::Machine machine(int64_t shared_mb = 32) {
  lpsd_schedule::Machine m;
  m.core_cache = int64_t{1} << 20;
  m.shared_cache = shared_mb << 20;
  return m;
}

lpsd_schedule::Request request(int64_t nx, std::vector<int32_t> lengths, WindowKind window,
                               int32_t threads) {
  lpsd_schedule::Request r;
  r.nx = nx;
  r.lengths = lengths;
  r.shifts.assign(lengths.begin(), lengths.end());
  r.window = window;
  r.threads = threads;
  return r;
}

std::string routes(const lpsd_schedule::Schedule &s) {
  std::string out;
  for (Route r : s.routes) out += std::string(out.empty() ? "" : ",") + lpsd_schedule::route_name(r);
  return out;
}

struct RouteCase {
  const char *name;
  lpsd_schedule::Request request;
  int64_t shared_mb;
  const char *expected;
};

const std::vector<int32_t> kLengths = {1024, 16384, 16385, 131072, 131073, 1 << 19};

lpsd_schedule::Request with(lpsd_schedule::Request r, int32_t nchan, bool bins, bool trend,
                            Path path = Path::kChosen) {
  r.nchan = nchan;
  r.bins = bins;
  r.trend = trend;
  r.path = path;
  return r;
}

class Routes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Routes, EachFrequencyTakesItsPath) {
  const RouteCase &c = GetParam();
  EXPECT_EQ(c.expected, routes(lpsd_schedule::make(c.request, machine(c.shared_mb))));
}

const auto kaiser_in_cache = request(1 << 21, kLengths, WindowKind::kKaiser, 8);
const auto kaiser_beyond = request(1 << 23, kLengths, WindowKind::kKaiser, 8);
const auto hanning_beyond = request(1 << 23, kLengths, WindowKind::kHanning, 8);

INSTANTIATE_TEST_SUITE_P(
    Table, Routes,
    ::testing::Values(
        RouteCase{"in_cache_long_in_pieces", kaiser_in_cache, 32,
                  "short,short,pieces,pieces,pieces,pieces"},
        RouteCase{"beyond_cache_regional_up_to_a_sixteenth", kaiser_beyond, 32,
                  "short,short,regional,regional,pieces,pieces"},
        RouteCase{"channels_together_beyond_cache", with(kaiser_in_cache, 4, true, false), 32,
                  "short,short,regional,regional,pieces,pieces"},
        RouteCase{"smaller_cache_moves_the_threshold", kaiser_in_cache, 8,
                  "short,short,regional,pieces,pieces,pieces"},
        RouteCase{"hanning_shares_passes_only_when_asked", hanning_beyond, 32,
                  "short,short,regional,regional,pieces,pieces"},
        RouteCase{"shared_passes_asked_for", with(hanning_beyond, 1, false, false, Path::kSharedPasses),
                  32, "short,short,shared passes,shared passes,shared passes,shared passes"},
        RouteCase{"asked_for_channels_do_not_share",
                  with(hanning_beyond, 2, false, false, Path::kSharedPasses), 32,
                  "short,short,pieces,pieces,pieces,pieces"},
        RouteCase{"asked_for_bins_do_not_share",
                  with(hanning_beyond, 1, true, false, Path::kSharedPasses), 32,
                  "short,short,pieces,pieces,pieces,pieces"},
        RouteCase{"asked_for_a_trend_does_not_share",
                  with(hanning_beyond, 1, false, true, Path::kSharedPasses), 32,
                  "short,short,pieces,pieces,pieces,pieces"},
        RouteCase{"pieces_forced", with(hanning_beyond, 1, false, false, Path::kPieces), 32,
                  "short,short,pieces,pieces,pieces,pieces"},
        RouteCase{"regions_forced_at_64_pieces", with(kaiser_in_cache, 1, false, false, Path::kRegions),
                  32, "short,short,regional,pieces,pieces,pieces"},
        RouteCase{"shared_passes_forced_for_any_window",
                  with(kaiser_in_cache, 1, false, false, Path::kSharedPasses), 32,
                  "short,short,shared passes,shared passes,shared passes,shared passes"}),
    [](const ::testing::TestParamInfo<RouteCase> &info) { return std::string(info.param.name); });

// A region of C channels holds a C-th of one channel's region of each; the
// members' lengths stay those of one channel.
TEST(Schedule, RegionsOfSeveralChannels) {
  for (int32_t nchan : {1, 4, 256}) {
    auto r = request(1 << 23, kLengths, WindowKind::kKaiser, 8);
    r.nchan = nchan;
    const lpsd_schedule::Schedule s = lpsd_schedule::make(r, machine());
    EXPECT_EQ(std::max<int64_t>(16384, (int64_t{1} << 21) / nchan), s.region_samples) << nchan;
    EXPECT_EQ(int64_t{1} << 21, s.regional_group_samples) << nchan;
  }
}

// Long frequencies first, longest first; then short ones, shortest first.
TEST(Schedule, OrdersLongFallingThenShortRising) {
  const auto r = request(1 << 20, {100, 40000, 5000, 70000, 16384, 20000}, WindowKind::kKaiser, 4);
  EXPECT_EQ((std::vector<int32_t>{3, 1, 5, 0, 2, 4}), lpsd_schedule::make(r, machine()).order);
}

// Groups of short frequencies: about two per thread, from 16 to 64.
TEST(Schedule, ShortGroupsLeaveTwoAThread) {
  struct Case {
    int32_t n_short, threads, group;
  };
  for (const Case &c : {Case{1000, 1, 64}, Case{1000, 15, 33}, Case{1000, 64, 16}, Case{10, 1, 16}}) {
    const auto r = request(1 << 20, std::vector<int32_t>(static_cast<size_t>(c.n_short), 512),
                           WindowKind::kKaiser, c.threads);
    EXPECT_EQ(c.group, lpsd_schedule::make(r, machine()).short_group)
        << c.n_short << " short frequencies on " << c.threads << " threads";
  }
}

// The block values held in flight stay within the budget: fewer regional
// members and long frequencies at once where a series or its channels are
// long, never fewer than one.
TEST(Schedule, LongFrequenciesInFlightWithinTheBudget) {
  struct Case {
    int64_t nx;
    int32_t nchan;
    int32_t regional_group, in_flight;
  };
  // nx = 2^30: a regional member of 2^17 holds 2^20 doubles a channel, a
  // frequency of 2^20 on the pieces path as many.
  // The groups take at most half of the 2^24 doubles, the pieces the rest.
  for (const Case &c : {Case{int64_t{1} << 24, 1, 32, 15}, Case{int64_t{1} << 30, 1, 4, 8},
                        Case{int64_t{1} << 30, 6, 0, 2}, Case{int64_t{1} << 30, 16, 0, 1}}) {
    auto r = request(c.nx, {1 << 17, 1 << 20}, WindowKind::kKaiser, 15);
    r.nchan = c.nchan;
    const lpsd_schedule::Schedule s = lpsd_schedule::make(r, machine());
    EXPECT_EQ(c.regional_group, s.regional_group) << c.nx << " samples, " << c.nchan << " channels";
    EXPECT_EQ(c.in_flight, s.long_in_flight) << c.nx << " samples, " << c.nchan << " channels";
    if (c.regional_group == 0) {
      EXPECT_EQ(Route::kPieces, s.routes[0]);
    }
  }
}

// Overlapping segments hold more block values than consecutive ones.
TEST(Schedule, OverlapCountsItsSegments) {
  auto r = request(int64_t{1} << 30, {1 << 17, 1 << 20}, WindowKind::kKaiser, 15);
  r.shifts = {1 << 15, 1 << 18};  // 75 % overlap: four times the segments
  const lpsd_schedule::Schedule s = lpsd_schedule::make(r, machine());
  EXPECT_EQ(1, s.regional_group);
  EXPECT_EQ(2, s.long_in_flight);
}

struct FormCase {
  WindowKind window;
  int64_t length;
  int32_t threads;
  int64_t buffer_room;
  bool cosine_form;
  WindowForm expected;
};

TEST(Schedule, WindowFormOfALongFrequency) {
  // Whole windows of all threads stay in the caches up to 2^21 samples.
  const FormCase cases[] = {
      {WindowKind::kHanning, 1 << 20, 1, 0, true, WindowForm::kHanning},
      {WindowKind::kKaiser, 1 << 18, 8, 0, false, WindowForm::kWhole},
      {WindowKind::kKaiser, 1 << 19, 8, 0, false, WindowForm::kKaiser},
      {WindowKind::kKaiser, 1 << 19, 8, 1 << 20, false, WindowForm::kKaiser},
      {WindowKind::kKaiser, 1 << 19, 2, 1 << 20, false, WindowForm::kHalf},
      {WindowKind::kKaiser, 1 << 18, 8, 1 << 20, false, WindowForm::kHalf},
      {WindowKind::kOther, 1 << 19, 8, 0, true, WindowForm::kCosineSum},
      {WindowKind::kOther, 1 << 19, 2, 1 << 20, true, WindowForm::kHalf},
      {WindowKind::kOther, 1 << 19, 8, 1 << 20, true, WindowForm::kCosineSum},
      {WindowKind::kOther, 1 << 19, 8, 0, false, WindowForm::kWhole},
  };
  for (const FormCase &c : cases)
    EXPECT_EQ(c.expected, lpsd_schedule::window_form(c.window, c.length, c.threads, c.buffer_room,
                                                     c.cosine_form, machine()))
        << "length " << c.length << " on " << c.threads << " threads, room " << c.buffer_room;
}

TEST(Schedule, MachineCachesAreFound) {
  const lpsd_schedule::Machine m = lpsd_schedule::Machine::current();
  EXPECT_GT(m.core_cache, 0);
  EXPECT_GE(m.shared_cache, m.core_cache);
}

// The engine runs each frequency on its scheduled path, forced or chosen.
TEST(Engine, RunsTheScheduledRoutes) {
  const int64_t nx = (int64_t{1} << 20) + 77;
  std::vector<double> x(static_cast<size_t>(nx));
  std::mt19937_64 rng(3);
  std::normal_distribution<double> normal;
  for (double &v : x) v = normal(rng);
  const std::vector<double> L = {1000.0, 16384.0, 20000.4, 65536.0, 300000.0};
  const std::vector<double> m = {10.5, 20.0, 30.25, 40.0, 50.0};
  taperkit window;
  int32_t win_no = 0;
  ASSERT_EQ(LPSD_OK, lpsd_select_window(3, 0.0, &window, &win_no));  // Hanning
  for (Path path : {Path::kChosen, Path::kPieces, Path::kRegions, Path::kSharedPasses}) {
    std::vector<Route> ran(L.size(), static_cast<Route>(-1));
    std::vector<double> psd(L.size()), enbw(L.size());
    lpsd_engine::Request r;
    r.x = x.data();
    r.nx = nx;
    r.m = m.data();
    r.L = L.data();
    r.nf = static_cast<int32_t>(L.size());
    r.window = &window;
    r.win_no = win_no;
    r.nthreads = 4;
    r.path = path;
    r.ran = ran.data();
    lpsd_engine::Outputs out;
    out.psd = psd.data();
    out.enbw = enbw.data();
    ASSERT_EQ(LPSD_OK, lpsd_engine::run(r, out));
    auto s = request(nx, {1000, 16384, 20000, 65536, 300000}, WindowKind::kHanning, 4);
    s.path = path;
    const lpsd_schedule::Schedule expected = lpsd_schedule::make(s, lpsd_schedule::Machine::current());
    for (size_t j = 0; j < L.size(); ++j)
      EXPECT_EQ(expected.routes[j], ran[j]) << "frequency " << j << ", path " << static_cast<int>(path);
  }
}

}  // namespace
