// lpsd_schedule.h: what the in-memory LPSD engine will run for a request,
// decided in one place and nowhere else. A pure function of the request
// (segment lengths and shifts, channels, series length, window, threads,
// what the results need) and of the machine's cache sizes gives each
// frequency's path, how the frequencies group, how many long frequencies
// may be in flight and which form a long frequency's window takes. The
// engine carries the schedule out; every path gives the same bits, so a
// schedule changes the time and the memory of a call, never its results.
#ifndef DUNVEL_LPSD_SCHEDULE_H
#define DUNVEL_LPSD_SCHEDULE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "lpsd_long_paths.h"

namespace lpsd_schedule {

// The caches the thresholds scale with, in bytes.
struct Machine {
  int64_t core_cache = int64_t{1} << 20;       // a core's own (second-level) cache
  int64_t shared_cache = int64_t{32} << 20;    // the last-level cache
  // This machine's, from sysconf or sysfs; the defaults where neither tells.
  static Machine current();
};

// How a frequency is computed.
enum class Route : int8_t {
  kShort,         // kernels whole in a thread's cache; in a group sharing passes over x
  kPieces,        // kernel in pieces spread over the threads, each run over every segment
  kSharedPasses,  // in a group of long frequencies that remake kernel samples step by
                  // step (only when asked for: it loses beside the others)
  kRegional,      // in a group whose pieces run region by region over x
};
const char *route_name(Route route);

// The form a long frequency's window takes while its pieces run.
enum class WindowForm : int8_t {
  kWhole,      // sampled whole
  kHalf,       // its first half sampled, in room the caller's tables give
  kHanning,    // each piece from the compact Hanning form
  kCosineSum,  // each piece from the compact form of a cosine sum
  kKaiser,     // each piece evaluated from the Kaiser parameter
};

// The window kinds the choices depend on (whether another window has a
// compact cosine-sum form is asked per length, window_form's cosine_form).
enum class WindowKind : int8_t { kHanning, kKaiser, kOther };

struct Request {
  int64_t nx = 0;                 // samples per channel
  int32_t nchan = 1;
  std::vector<int32_t> lengths;   // rounded segment length of each frequency
  std::vector<int64_t> shifts;    // samples between segment starts of each frequency
  WindowKind window = WindowKind::kOther;
  int32_t threads = 1;            // threads the engine will run
  int32_t chunk = 16384;          // kernel samples of a piece
  bool bins = false;              // the results need each segment's complex bin
  bool trend = false;             // a whole-series trend is removed as samples are read
  lpsd_long_paths::Path path = lpsd_long_paths::Path::kChosen;
};

struct Schedule {
  std::vector<Route> routes;       // of each frequency
  std::vector<int32_t> order;      // the order frequencies are taken in
  int32_t short_group = 16;        // short frequencies a group holds at most
  int32_t long_group = 1;          // long frequencies a group of shared passes holds
  int64_t region_samples = 0;      // samples of a channel a region holds (regional groups)
  int64_t regional_group_samples = 0;  // the lengths of a regional group's members add up to at most this
  int32_t regional_group = 0;      // frequencies a regional group holds at most
  int32_t long_in_flight = 1;      // long frequencies on the pieces path at once
};

// Short frequencies: at most this many kernel samples, the piece length.
// Groups of short frequencies hold from kMinGroup to kMaxGroup of them, as
// many as leave about kGroupsPerThread groups to each thread. (Measured on
// 2^23 samples, Hanning, the short frequencies of a 500-frequency plan: one
// thread 0.53 to 0.57 s in groups of 16, 0.40 to 0.42 s in groups of up to
// 64; on 15 threads groups of 64 left a third of the threads idle at the end:
// 0.24 to 0.26 s against 0.19 to 0.21 s.)
constexpr int32_t kMinGroup = 16;
constexpr int32_t kMaxGroup = 64;
constexpr int32_t kGroupsPerThread = 2;
// Groups of shared passes hold at most this many long frequencies; two
// regional groups are in flight at most, of at most kMaxRegionalGroup.
constexpr int32_t kMaxLongGroup = 8;
constexpr int32_t kMaxRegionalGroup = 32;
constexpr int32_t kRegionalGroups = 2;
// A regional group's members are at most a kRegionalDivisor-th of a region
// long: a piece's kernels are made again in every region, which costs little
// beside the sums while a region holds at least 16 of a member's segments
// (measured: longer frequencies lose more than they gain).
constexpr int64_t kRegionalDivisor = 16;
// On up to this many threads a Kaiser window beyond the caches is sampled
// whole as its first half where the caller's tables give room: one Bessel
// evaluation then serves a sample and its mirror image, which costs less
// than the memory the window passes through beside one or two threads'
// reading of x (measured; the cosine sums, cheaper a sample, gain nothing).
constexpr int32_t kBufferedKaiserUpTo = 2;
// The block values that the engine's own storage of long frequencies may
// take, in bytes: room for the pieces and regional groups in flight beside
// the caller's series, of the order of the caches. Beyond it fewer long
// frequencies are in flight at once (the results stay the same).
constexpr int64_t kPartsBudget = int64_t{128} << 20;

// Samples of x beyond which the series is out of the last-level cache (a
// sample is 8 bytes): shared passes and regional groups pay from here on.
int64_t beyond_cache_samples(const Machine &machine);
// Samples of a region of one channel: half the last-level cache, so that a
// region and the windows of its group share it. A region of C channels
// holds a C-th of it of each; its members' kernels, made again in every
// region, then serve C channels' segments, so the members may be as long
// as for one channel.
int64_t region_samples(const Machine &machine);
// Window samples that the threads' whole windows of long frequencies may
// hold together and still mostly stay in the caches (half the last-level cache).
int64_t whole_windows_in_cache(const Machine &machine);

// The schedule of a request.
Schedule make(const Request &request, const Machine &machine);

// The window form of a long frequency of length samples on threads threads,
// where buffer_room window samples of the caller's tables are free for it
// and cosine_form tells whether the window has a compact cosine-sum form.
WindowForm window_form(WindowKind window, int64_t length, int32_t threads, int64_t buffer_room,
                       bool cosine_form, const Machine &machine);

}  // namespace lpsd_schedule

#endif  // DUNVEL_LPSD_SCHEDULE_H
