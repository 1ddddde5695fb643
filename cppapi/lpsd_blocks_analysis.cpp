// lpsd_blocks_analysis.cpp: the analysis of C channels whose samples come in
// blocks: dunvel::spectra and dunvel::cross_spectra of a source read in one
// pass (and one or two more for a whole-series trend), the live stream that
// is pushed blocks as they arrive, and the chunk states a cluster computes
// apart and merges. All of them run the accumulators of lpsd_blocks.h and
// the one analysis of analysis.h, so that their options, messages and
// results are those of the same samples in memory.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "analysis.h"
#include "dunvel/dunvel.hpp"
#include "engine_callbacks.h"
#include "lpsd_blocks.h"
#include "messages.h"

namespace dunvel {
namespace {

using analysis::Analysis;
using analysis::fail;
using analysis::Planned;

using detail::check_finite;
using Reader = detail::Reader<channels_source>;

// The engine's result code of an accumulator as the analysis's error, after
// what a callback threw.
void check_blocks(int32_t status, const Reader &reader, const detail::Cancel &cancel,
                  const char *message) {
  // Exceptions kept from the callbacks come before the status, the reader's ahead of the cancel
  // callback's. Rethrowing the pointer preserves the caller's own exception type, which a status
  // code would lose.
  if (reader.thrown) std::rethrow_exception(reader.thrown);
  if (cancel.thrown) std::rethrow_exception(cancel.thrown);
  // With no exception kept, a failed source is reported as a file fault.
  if (status == LPSD_SOURCE_FAILED) throw error(analysis::file_message(message), fault::file);
  // The engine's text passes through literal so that an opening brace in it is not read as a token
  // of a message pattern.
  if (status == LPSD_BAD_ARGUMENT) throw error(detail::literal(message));
  analysis::check_status(status, message);
}

void check_block_options(const block_options &blocks) {
  if (blocks.block_size < 0 || blocks.kernel_room < 0)
    fail("{block_size} and {kernel_room} must be 0 (the default) or above");
}

// The analysis of a source read in blocks, the pairs given.
Analysis analyse_source(const channels_source &source, double fs, const spectrum_options &o,
                        const block_options &blocks, const std::vector<int32_t> &pairs,
                        bool transfer) {
  if (source.length < 1 || !source.read)
    fail("x must be a source of at least one sample with a reader");
  // A negative channel count is turned into 0 before the cast, because -1 as an unsigned size
  // would become an enormous count instead of an invalid one.
  analysis::check_shape(source.length, source.channels < 0 ? 0 : static_cast<size_t>(source.channels));
  check_block_options(blocks);
  // The reader lives in this frame for the whole analysis. The engine gets its address as the user
  // pointer of read_through, and check_blocks looks in it afterwards for an exception.
  Reader reader{&source, nullptr};
  // analyse makes the plan and the options and calls the lambda with both; the lambda lets the
  // engine read the source and fill out. The lambda captures by reference, so it must not outlive
  // this call.
  Analysis a = analysis::analyse(
      source.length, static_cast<size_t>(source.channels), fs, o, pairs, transfer,
      [&](const Planned &planned, const lpsd_cross_options &options, lpsd_cross_result *out) {
        const lpsd_channels_source src{source.length, source.channels,
                                       detail::read_through<channels_source>, &reader};
        const lpsd_plan_t &plan = planned.plan;
        const int32_t status = lpsd_blocks_run(
            &src, plan.m.data(), plan.L.data(), static_cast<int64_t>(plan.f.size()), planned.fs,
            planned.type, planned.psll, &options, blocks.block_size, out);
        // The cast dereferences cancel_user without a test, so analyse must have set it to a
        // detail::Cancel.
        check_blocks(status, reader, *static_cast<detail::Cancel *>(options.cancel_user),
                     options.message);
        return status;
      });
  return a;
}

// The whole-series trends of a chunk request as the accumulator takes them.
std::vector<lpsd_trend> chunk_trends(const chunk_request &r, const std::string &mode) {
  std::vector<lpsd_trend> trends;
  // For the other modes the list stays empty and the request's trends are not looked at.
  // open_chunk passes an empty list on as null.
  if (mode != "mean" && mode != "linear") return trends;
  if (r.trends.size() != static_cast<size_t>(r.channels))
    fail(detail::format("a chunk of a series with its {detrend_series} removed needs the trend "
                        "of each of its %d channels (got %llu)",
                        r.channels, static_cast<unsigned long long>(r.trends.size())));
  for (const series_trend &t : r.trends) {
    if (!std::isfinite(t.mean) || !std::isfinite(t.slope)) fail("a trend must be finite numbers");
    // The third field is the middle index of the whole series, computed in floating point: 1.5 for
    // 4 samples, 2 for 5. It comes from nx and not from the chunk, so chunks computed apart use
    // the same line. In mean mode the slope is set to 0 even if the request holds one.
    trends.push_back(lpsd_trend{mode == "linear" ? LPSD_DETREND_LINEAR : LPSD_DETREND_MEAN,
                                t.mean, static_cast<double>(r.nx - 1) / 2,
                                mode == "linear" ? t.slope : 0.0});
  }
  return trends;
}

// An open accumulator, closed with its owner.
struct Accumulator {
  // Null until lpsd_blocks_open fills it in. The destructor hands it to lpsd_blocks_close whatever
  // its value, also when set-up throws before the open.
  lpsd_blocks *acc = nullptr;
  // The options given to lpsd_blocks_open hold a pointer to this buffer, so it has to stay at one
  // address together with the handle.
  char message[4096] = "";
  Accumulator() = default;
  // A copy would close the same handle twice. Declaring these also suppresses the implicit moves,
  // which is why a ChunkSetup is filled in through a pointer and not returned.
  Accumulator(const Accumulator &) = delete;
  Accumulator &operator=(const Accumulator &) = delete;
  ~Accumulator() { lpsd_blocks_close(acc); }
};

// The plan and averaging of a chunk request, and an accumulator of the
// samples first ... first+count-1 for it (count 0: the whole series, for a
// state to be loaded into).
struct ChunkSetup {
  std::string mode;
  Planned planned;
  std::vector<int32_t> pairs;
  // Declared last and so destroyed first: the plan and the pairs still exist while the accumulator
  // is closed.
  Accumulator acc;
};

// Fills s step by step and throws at the first thing that is wrong. The same request must be used
// for the chunks, the merges and the final result, since a state is loaded into an accumulator
// opened from it.
void open_chunk(const chunk_request &r, int64_t first, int64_t count, ChunkSetup *s) {
  analysis::check_shape(r.nx, r.channels < 0 ? 0 : static_cast<size_t>(r.channels));
  s->mode = analysis::checked_mode(r.options);
  std::vector<std::string> warnings;
  s->planned = analysis::make_plan(r.nx, r.fs, r.options, &warnings);
  s->pairs = analysis::all_pairs(static_cast<size_t>(r.channels));
  const std::vector<lpsd_trend> trends = chunk_trends(r, s->mode);
  lpsd_cross_options o = analysis::averaging_options(r.options, s->mode, nullptr, nullptr);
  // The accumulator is not to find a trend itself, since a chunk does not see the whole series.
  // The trends of the request go to lpsd_blocks_open as an argument instead.
  o.series_detrend = LPSD_DETREND_NONE;
  // The pairs are a flat list with two channel numbers each, so {0, 1} is one pair.
  o.npairs = static_cast<int32_t>(s->pairs.size() / 2);
  o.pairs = s->pairs.empty() ? nullptr : s->pairs.data();
  o.message = s->acc.message;
  o.message_size = sizeof s->acc.message;
  // A count of 0 replaces first as well, whatever the caller gave.
  if (count == 0) count = r.nx, first = 0;
  // Comparing first with nx - count avoids the sum first + count, which could overflow. With nx =
  // 100 and count = 30 the last allowed first is 70; a count above nx makes the right side
  // negative, so that no first passes.
  if (first < 0 || count < 1 || first > r.nx - count)
    fail(detail::format("a chunk of samples %lld ... %lld does not lie in the %lld samples",
                        static_cast<long long>(first), static_cast<long long>(first + count - 1),
                        static_cast<long long>(r.nx)));
  const lpsd_plan_t &plan = s->planned.plan;
  const int32_t status =
      lpsd_blocks_open(&s->acc.acc, r.nx, first, count, r.channels, plan.m.data(), plan.L.data(),
                       static_cast<int64_t>(plan.f.size()), r.fs, s->planned.type,
                       s->planned.psll, &o, trends.empty() ? nullptr : trends.data());
  analysis::check_status(status, s->acc.message);
}

std::vector<double> save(Accumulator *a) {
  const int64_t size = lpsd_blocks_saved_size(a->acc);
  // A negative size must end here as an error, because the cast below would turn it into a huge
  // length.
  if (size < 0) analysis::check_status(LPSD_BAD_ARGUMENT, lpsd_blocks_message(a->acc));
  std::vector<double> state(static_cast<size_t>(size));
  analysis::check_status(lpsd_blocks_save(a->acc, state.data()), lpsd_blocks_message(a->acc));
  return state;
}

void load(Accumulator *a, const std::vector<double> &state) {
  // Whatever code the load returns other than LPSD_OK ends in this one message.
  if (lpsd_blocks_load(a->acc, state.data(), static_cast<int64_t>(state.size())) != LPSD_OK)
    fail("the chunk state is not one of this series, plan and options");
}

}  // namespace

// ---- Sources ------------------------------------------------------------------

spectra_result spectra(const channels_source &source, double fs, const spectrum_options &options,
                       const block_options &blocks) {
  try {
    const std::vector<int32_t> pairs =
        analysis::all_pairs(source.channels < 0 ? 0 : static_cast<size_t>(source.channels));
    // The pair list is built first and used twice: analyse_source computes these pairs, and
    // spectra_of needs the same list to place them in the result.
    Analysis a = analyse_source(source, fs, options, blocks, pairs, false);
    return analysis::spectra_of(&a, pairs, options.confidence);
  } catch (const std::bad_alloc &) {
    throw error("{prefix}out of memory", fault::memory);
  }
}

cross_result cross_spectra(const channels_source &source, double fs,
                           const spectrum_options &options, const block_options &blocks) {
  if (source.channels != 2)
    fail(detail::format("a source of x and y must hold two channels (it holds %d)",
                        source.channels));
  try {
    // The one pair {0, 1} makes channel 0 the x and channel 1 the y, with the transfer function
    // asked for.
    Analysis a = analyse_source(source, fs, options, blocks, {0, 1}, true);
    return analysis::cross_of(&a, options.confidence);
  } catch (const std::bad_alloc &) {
    throw error("{prefix}out of memory", fault::memory);
  }
}

spectrum_result spectrum(const series_source &source, double fs, const spectrum_options &options,
                         const block_options &blocks) {
  channels_source one;
  one.length = source.length;
  one.channels = 1;
  one.read = source.read;
  // A series without a reader gets length 0, so that the first check of analyse_source refuses it
  // whatever the copied reader looks like.
  if (!source.read) one.length = 0;
  // Indexing gives an lvalue even in a temporary result, so the move is needed to avoid copying
  // the channel's arrays.
  return std::move(spectra(one, fs, options, blocks).channels[0]);
}

// ---- The stream -----------------------------------------------------------------

struct stream::state {
  int64_t planned_length = 0;
  int32_t channels = 1;
  double fs = 1;
  spectrum_options options;
  std::vector<int32_t> pairs;
  lpsd_plan_t plan;
  Accumulator acc;
};

stream::stream(int64_t planned_length, int32_t channels, double fs,
               const spectrum_options &options) {
  analysis::check_shape(planned_length, channels < 0 ? 0 : static_cast<size_t>(channels));
  // Held by a unique_ptr until the end, because a constructor that throws does not run the
  // stream's own destructor.
  std::unique_ptr<state> s(new state);
  s->planned_length = planned_length;
  s->channels = channels;
  s->fs = fs;
  s->options = options;
  std::string mode = analysis::checked_mode(options);
  // The mean of the whole series is not known during a stream either, so each segment's mean is
  // removed instead. The word is changed in the stored options too, so that result() analyses with
  // the same mode as the accumulator was opened with.
  if (mode == "mean") mode = s->options.detrend = "segment-mean";
  if (mode == "linear")
    fail("{detrend} of a stream must be \"none\", \"segment-mean\" or \"segment-linear\": the "
         "line through the whole series is not known while its samples arrive");
  std::vector<std::string> warnings;
  Planned planned = analysis::make_plan(planned_length, fs, s->options, &warnings);
  s->pairs = analysis::all_pairs(static_cast<size_t>(channels));
  lpsd_cross_options o = analysis::averaging_options(s->options, mode, nullptr, nullptr);
  o.npairs = static_cast<int32_t>(s->pairs.size() / 2);
  o.pairs = s->pairs.empty() ? nullptr : s->pairs.data();
  o.message = s->acc.message;
  o.message_size = sizeof s->acc.message;
  // Opened for the whole planned length from sample 0, with no trends.
  const int32_t status = lpsd_blocks_open(
      &s->acc.acc, planned_length, 0, planned_length, channels, planned.plan.m.data(),
      planned.plan.L.data(), static_cast<int64_t>(planned.plan.f.size()), fs, planned.type,
      planned.psll, &o, nullptr);
  analysis::check_status(status, s->acc.message);
  // Moved only after the open, which takes pointers into the plan's arrays.
  s->plan = std::move(planned.plan);
  // The last step: from here on the stream's destructor owns the state.
  s_ = s.release();
}

stream::~stream() { delete s_; }
stream::stream(stream &&other) noexcept : s_(other.s_) { other.s_ = nullptr; }
stream &stream::operator=(stream &&other) noexcept {
  // The other stream receives this one's old state and frees it when it is destroyed itself;
  // assigning a stream to itself changes nothing.
  std::swap(s_, other.s_);
  return *this;
}

// The strides count doubles: from one channel to the next, and from one sample to the next.
// Channels one after another in blocks of n take n and 1.
void stream::push(const double *x, int64_t count, int64_t channel_stride, int64_t sample_stride) {
  if (s_ == nullptr) fail("the stream was moved from");
  if (count < 0 || (count > 0 && x == nullptr)) fail("a block must hold 0 or more samples");
  // A block that is too long is refused whole: with 1000 planned and 900 pushed, 150 samples throw
  // and none of them is taken.
  const int64_t left = s_->planned_length - pushed();
  if (count > left)
    fail(detail::format("the block's %lld samples are more than the %lld the plan has left",
                        static_cast<long long>(count), static_cast<long long>(left)));
  if (count == 0) return;
  // Checked before the push, so that a refused block does not reach the accumulator. pushed() is
  // the index in the series of the block's first sample.
  check_finite(x, pushed(), count, s_->channels, channel_stride, sample_stride);
  analysis::check_status(lpsd_blocks_push(s_->acc.acc, x, count, channel_stride, sample_stride),
                         lpsd_blocks_message(s_->acc.acc));
}

void stream::push(const std::vector<double> &x) {
  // A moved-from stream passes this test on purpose of the null check and is refused by the push
  // called below.
  if (s_ != nullptr && s_->channels != 1)
    fail(detail::format("a block of one vector is one channel's; the stream has %d",
                        s_->channels));
  push(x.data(), static_cast<int64_t>(x.size()), 0, 1);
}

void stream::push(const std::vector<std::vector<double>> &channels) {
  if (s_ == nullptr) fail("the stream was moved from");
  if (channels.size() != static_cast<size_t>(s_->channels))
    fail(detail::format("a block must hold the stream's %d channels (it holds %llu)",
                        s_->channels, static_cast<unsigned long long>(channels.size())));
  for (const std::vector<double> &c : channels)
    if (c.size() != channels[0].size()) fail("every channel of a block must be equally long");
  // One channel after another in one array, as the accumulator takes them.
  const size_t n = channels[0].size();
  // Channel c starts at c * n: two channels of three samples fill places 0 to 2 and 3 to 5, hence
  // the strides n and 1 below.
  std::vector<double> block(n * channels.size());
  for (size_t c = 0; c < channels.size(); ++c) std::copy(channels[c].begin(), channels[c].end(), block.begin() + c * n);
  push(block.data(), static_cast<int64_t>(n), static_cast<int64_t>(n), 1);
}

// The count is the accumulator's own, so there is no second counter to keep in step.
int64_t stream::pushed() const { return s_ == nullptr ? 0 : lpsd_blocks_taken(s_->acc.acc); }
int64_t stream::planned_length() const { return s_ == nullptr ? 0 : s_->planned_length; }
int32_t stream::channels() const { return s_ == nullptr ? 0 : s_->channels; }
// The reference points into the stream's state and is valid only as long as that state lives.
const lpsd_plan_t &stream::plan() const {
  if (s_ == nullptr) fail("the stream was moved from");
  return s_->plan;
}

spectra_result stream::result() {
  if (s_ == nullptr) fail("the stream was moved from");
  try {
    state &s = *s_;
    // The stored length, rate and options are those the accumulator was opened with, so analyse
    // arrives at a matching plan. The lambda ignores the plan and options it is given and only
    // takes the accumulator's result.
    Analysis a = analysis::analyse(
        s.planned_length, static_cast<size_t>(s.channels), s.fs, s.options, s.pairs, false,
        [&s](const Planned &, const lpsd_cross_options &, lpsd_cross_result *out) {
          const int32_t status = lpsd_blocks_result(s.acc.acc, out);
          analysis::check_status(status, lpsd_blocks_message(s.acc.acc));
          return status;
        });
    return analysis::spectra_of(&a, s.pairs, s.options.confidence);
  } catch (const std::bad_alloc &) {
    throw error("{prefix}out of memory", fault::memory);
  }
}

// ---- Chunks -------------------------------------------------------------------------

std::vector<double> chunk_state(const chunk_request &request, const double *x, int64_t first,
                                int64_t count) {
  // A count of 0 has to stop here, since open_chunk would take it as the whole series.
  if (x == nullptr || count < 1) fail("a chunk must hold at least one sample");
  try {
    ChunkSetup s;
    open_chunk(request, first, count, &s);
    // x holds the channels one after another, count samples each, so channel c starts at x[c *
    // count].
    check_finite(x, first, count, request.channels, count, 1);
    analysis::check_status(lpsd_blocks_push(s.acc.acc, x, count, count, 1),
                           lpsd_blocks_message(s.acc.acc));
    return save(&s.acc);
  } catch (const std::bad_alloc &) {
    throw error("{prefix}out of memory", fault::memory);
  }
}

std::vector<double> merge_chunk_states(const chunk_request &request, const std::vector<double> &a,
                                       const std::vector<double> &b) {
  try {
    ChunkSetup s;
    // Opened for the whole series, so that it can take a state of any part of it.
    open_chunk(request, 0, 0, &s);
    load(&s.acc, a);
    // The order matters: a is loaded first and b must be the part that follows it directly.
    if (lpsd_blocks_absorb(s.acc.acc, b.data(), static_cast<int64_t>(b.size())) != LPSD_OK)
      fail("the second chunk state is not the neighbour after the first, of this series, plan "
           "and options");
    return save(&s.acc);
  } catch (const std::bad_alloc &) {
    throw error("{prefix}out of memory", fault::memory);
  }
}

namespace {

// The analysis of the state of the whole series, with the transfer function
// of each pair when transfer is set.
Analysis analyse_state(const chunk_request &request, const std::vector<double> &state,
                       bool transfer, ChunkSetup *s) {
  open_chunk(request, 0, 0, s);
  load(&s->acc, state);
  // A state that loads may still cover only part of the series, so the number of samples taken is
  // compared with nx before any result is computed.
  if (lpsd_blocks_taken(s->acc.acc) != request.nx)
    fail("the chunk state does not cover the whole series: merge every chunk first");
  Accumulator *acc = &s->acc;
  return analysis::analyse(
      request.nx, static_cast<size_t>(request.channels), request.fs, request.options, s->pairs,
      transfer, [acc](const Planned &, const lpsd_cross_options &, lpsd_cross_result *out) {
        const int32_t status = lpsd_blocks_result(acc->acc, out);
        analysis::check_status(status, lpsd_blocks_message(acc->acc));
        return status;
      });
}

}  // namespace

cross_result cross_from_state(const chunk_request &request, const std::vector<double> &state) {
  if (request.channels != 2)
    fail(detail::format("a state of x and y must hold two channels (it holds %d)",
                        request.channels));
  try {
    ChunkSetup s;
    // s is declared outside the call because analyse_state fills it and its accumulator must stay
    // open while the lambda reads the result.
    Analysis a = analyse_state(request, state, true, &s);
    return analysis::cross_of(&a, request.options.confidence);
  } catch (const std::bad_alloc &) {
    throw error("{prefix}out of memory", fault::memory);
  }
}

spectra_result spectra_from_state(const chunk_request &request, const std::vector<double> &state) {
  try {
    ChunkSetup s;
    Analysis a = analyse_state(request, state, false, &s);
    // Uses the pair list that open_chunk left in s, the same one the analysis ran with.
    return analysis::spectra_of(&a, s.pairs, request.options.confidence);
  } catch (const std::bad_alloc &) {
    throw error("{prefix}out of memory", fault::memory);
  }
}

}  // namespace dunvel
