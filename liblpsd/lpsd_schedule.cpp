// lpsd_schedule.cpp: the engine's choices for a request. See lpsd_schedule.h.
#include "lpsd_schedule.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "lpsd_layout.h"
#include "lpsd_sums.h"

namespace lpsd_schedule {

namespace {

using lpsd_layout::ceil_div;

// The size of the cache of a level that sysfs gives for processor 0, or 0.
int64_t sysfs_cache(int level) {
  for (int index = 0; index < 8; ++index) {
    char path[96];
    std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cache/index%d/level", index);
    FILE *f = std::fopen(path, "r");
    if (f == nullptr) break;
    int found = 0;
    const bool read = std::fscanf(f, "%d", &found) == 1;
    std::fclose(f);
    if (!read || found != level) continue;
    std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cache/index%d/size", index);
    f = std::fopen(path, "r");
    if (f == nullptr) continue;
    long long size = 0;
    char unit = 0;
    const int n = std::fscanf(f, "%lld%c", &size, &unit);
    std::fclose(f);
    if (n >= 1 && size > 0) return unit == 'M' ? size << 20 : unit == 'K' ? size << 10 : size;
  }
  return 0;
}

// sysfs gives the size of one cache instance; sysconf, where sysfs is
// missing, may give the sum over all instances (some virtual machines).
int64_t cache_bytes(int sysconf_name, int level, int64_t fallback) {
  const int64_t from_sysfs = sysfs_cache(level);
  if (from_sysfs > 0) return from_sysfs;
  const long size = sysconf(sysconf_name);
  return size > 0 ? size : fallback;
}

// Doubles the block values of every segment of a long frequency take, for
// all channels.
int64_t parts_doubles(int64_t nx, int32_t length, int64_t shift, int32_t nchan) {
  const int64_t segments = nx < length ? 0 : (nx - length) / shift + 1;
  return 2 * ceil_div(length, lpsd_sums::kSumBlock) * segments * nchan;
}

}  // namespace

Machine Machine::current() {
  static const Machine machine = [] {
    Machine m;
#if defined(_SC_LEVEL2_CACHE_SIZE) && defined(_SC_LEVEL3_CACHE_SIZE)
    m.core_cache = cache_bytes(_SC_LEVEL2_CACHE_SIZE, 2, m.core_cache);
    m.shared_cache = cache_bytes(_SC_LEVEL3_CACHE_SIZE, 3, m.shared_cache);
#else
    const int64_t l2 = sysfs_cache(2), l3 = sysfs_cache(3);
    if (l2 > 0) m.core_cache = l2;
    if (l3 > 0) m.shared_cache = l3;
#endif
    // A processor without a third level shares its second.
    m.shared_cache = std::max(m.shared_cache, m.core_cache);
    return m;
  }();
  return machine;
}

const char *route_name(Route route) {
  switch (route) {
    case Route::kShort: return "short";
    case Route::kPieces: return "pieces";
    case Route::kSharedPasses: return "shared passes";
    case Route::kRegional: return "regional";
  }
  return "?";
}

int64_t beyond_cache_samples(const Machine &machine) { return machine.shared_cache / 8; }

int64_t region_samples(const Machine &machine) { return machine.shared_cache / 16; }

int64_t whole_windows_in_cache(const Machine &machine) { return machine.shared_cache / 16; }

Schedule make(const Request &r, const Machine &machine) {
  Schedule s;
  const int32_t nf = static_cast<int32_t>(r.lengths.size());
  const int32_t threads = std::max(r.threads, 1);
  int32_t n_short = 0, n_long = 0;
  for (int32_t length : r.lengths) (length <= r.chunk ? n_short : n_long) += 1;
  s.short_group = std::min(kMaxGroup, std::max(kMinGroup, n_short / (kGroupsPerThread * threads)));

  // Shared passes remake the kernel samples of one channel from the compact
  // Hanning form and square each bin as it completes. They are taken only
  // when asked for: beside the regional groups and the pieces they lose
  // everywhere measured (bench_paths, Hanning, L = 2^19: 2.2 to 2.4
  // times the pieces' time on 2^20 to 2^24 samples and 1 to 15 threads; the
  // 2^24-sample plans of 500 and 2000 frequencies 1.3 times slower on 7 and
  // on 15 threads).
  const bool share = r.path == lpsd_long_paths::Path::kSharedPasses && r.nchan == 1 && !r.bins &&
                     !r.trend && n_long > 0;
  // Whether the channels together are beyond the last-level cache.
  const bool beyond = r.nx > beyond_cache_samples(machine) / r.nchan;
  if (share) {
    // Groups of about one size that come out at a whole number for every
    // thread (long frequencies cost about alike: each runs over nearly all
    // of x), as few groups as kMaxLongGroup allows.
    const int64_t rounds = ceil_div(n_long, int64_t{kMaxLongGroup} * threads);
    s.long_group = static_cast<int32_t>(
        std::min<int64_t>(kMaxLongGroup, ceil_div(n_long, rounds * threads)));
  }

  int64_t one_channel_region = 0;
  switch (r.path) {
    case lpsd_long_paths::Path::kChosen:
      if (beyond) one_channel_region = region_samples(machine);
      break;
    case lpsd_long_paths::Path::kRegions: one_channel_region = int64_t{64} * r.chunk; break;
    default: break;
  }
  const int64_t longest_member = one_channel_region / kRegionalDivisor;
  s.regional_group_samples = one_channel_region;
  if (one_channel_region > 0)
    s.region_samples = std::max<int64_t>(r.chunk, one_channel_region / r.nchan);
  int64_t slot_parts = 1, member_parts = 0;
  s.routes.assign(static_cast<size_t>(nf), Route::kShort);
  for (int32_t j = 0; j < nf; ++j) {
    const int32_t length = r.lengths[static_cast<size_t>(j)];
    if (length <= r.chunk) continue;
    const int64_t parts = parts_doubles(r.nx, length, r.shifts[static_cast<size_t>(j)], r.nchan);
    Route &route = s.routes[static_cast<size_t>(j)];
    if (length <= longest_member) {
      route = Route::kRegional;
      member_parts = std::max(member_parts, parts);
    } else if (share) {
      route = Route::kSharedPasses;
    } else {
      route = Route::kPieces;
      slot_parts = std::max(slot_parts, parts);
    }
  }
  // The regional groups' size and the long frequencies on the pieces path
  // in flight at once share the budget of block values: the groups take up
  // to half of it, the pieces what the groups leave (every thread may hold a
  // long frequency of its own while the others help), at least one.
  const int64_t budget = kPartsBudget / 8;
  int64_t regional_used = 0;
  if (member_parts > 0) {
    s.regional_group = static_cast<int32_t>(std::min<int64_t>(
        kMaxRegionalGroup, budget / 2 / (int64_t{kRegionalGroups} * member_parts)));
    if (s.regional_group < 1) {
      // Not even one member a group fits: the pieces path takes them.
      for (Route &route : s.routes)
        if (route == Route::kRegional) route = share ? Route::kSharedPasses : Route::kPieces;
      s.regional_group = 0;
      if (!share) slot_parts = std::max(slot_parts, member_parts);
    }
    regional_used = int64_t{kRegionalGroups} * s.regional_group * member_parts;
  }
  s.long_in_flight = static_cast<int32_t>(
      std::max<int64_t>(1, std::min<int64_t>(threads, (budget - regional_used) / slot_parts)));
  if (s.regional_group == 0) s.region_samples = s.regional_group_samples = 0;

  // Long frequencies first, the longest first, so that their pieces and
  // groups spread over all threads from the start; then the short ones, the
  // shortest first. Every short frequency is about nx multiply-add pairs and
  // a group holds the more of them the shorter they are, so the biggest jobs
  // go first and the single frequencies fill the end, when threads fall idle.
  s.order.resize(static_cast<size_t>(nf));
  std::iota(s.order.begin(), s.order.end(), 0);
  std::stable_sort(s.order.begin(), s.order.end(), [&r](int32_t a, int32_t b) {
    const int32_t length_a = r.lengths[static_cast<size_t>(a)];
    const int32_t length_b = r.lengths[static_cast<size_t>(b)];
    const bool short_a = length_a <= r.chunk, short_b = length_b <= r.chunk;
    if (short_a != short_b) return short_b;
    return short_a ? length_a < length_b : length_a > length_b;
  });
  return s;
}

WindowForm window_form(WindowKind window, int64_t length, int32_t threads, int64_t buffer_room,
                       bool cosine_form, const Machine &machine) {
  // Hanning pieces cost no more than its whole window; other cosine sums and
  // Kaiser evaluate each sample of a piece on its own (the whole window
  // shares one evaluation among two or four samples), which pays where whole
  // windows of all threads would go through memory.
  const bool beyond = length * threads > whole_windows_in_cache(machine);
  if (window == WindowKind::kHanning) return WindowForm::kHanning;
  if (length <= buffer_room &&
      (!beyond || (window == WindowKind::kKaiser && threads <= kBufferedKaiserUpTo)))
    return WindowForm::kHalf;
  if (beyond && window == WindowKind::kKaiser) return WindowForm::kKaiser;
  if (beyond && cosine_form) return WindowForm::kCosineSum;
  return WindowForm::kWhole;
}

}  // namespace lpsd_schedule
