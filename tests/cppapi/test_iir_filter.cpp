// dunvel::iir_filter: a stream filtered block by block equals one pass and
// the results of dunvel_iirfilter fed the same blocks, bit for bit; filtfilt
// equals dunvel_filtfilt; every refusal throws, in the C++ interface's words.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"
#include "gaussian_noise.h"
#include "mexhost.h"

namespace {

// The size test comes first so that memcmp reads no further than either vector holds. Comparing
// bytes, unlike ==, tells 0.0 from -0.0 and lets two NaNs of the same pattern match.
bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// A stable fourth-order low-pass with a numerator shorter than its taps.
const std::vector<double> kA = {0.0048, 0.0193, 0.0289};
// Five coefficients against the three of kA, so the command's histories hold 5 - 1 = 4 outputs and
// 3 - 1 = 2 inputs.
const std::vector<double> kB = {1.0, -2.3695, 2.3140, -1.0547, 0.1874};

// The filter structure dunvel_iirfilter takes, with the given histories.
mexhost::Array structure(const std::vector<double> &histin, const std::vector<double> &histout) {
  // The values are pushed in the order of the field names given at the end; a change to one list
  // must be made in the other.
  std::vector<mexhost::Array> v;
  v.push_back(mexhost::str("lp"));
  v.push_back(mexhost::scalar(100));
  v.push_back(mexhost::scalar(static_cast<double>(kB.size())));
  v.push_back(mexhost::row(kA));
  v.push_back(mexhost::row(kB));
  v.push_back(mexhost::scalar(0.8));
  v.push_back(mexhost::row(histin));
  v.push_back(mexhost::row(histout));
  return mexhost::structure({"name", "fs", "ntaps", "a", "b", "gain", "histin", "histout"},
                            std::move(v));
}

TEST(IirFilter, BlocksContinueAsTheCommandsDo) {
  const std::vector<double> x = gaussian_noise(1000, 1);
  // Both filters start alike: whole sees the series in one call, while blocks has to carry its
  // history from call to call.
  dunvel::iir_filter whole(kA, kB, 0.8), blocks(kA, kB, 0.8);
  const std::vector<double> once = whole.process(x);

  mexhost::Plugin &p = mexhost::loaded_plugin(mexhost::plugin_path("dunvel_iirfilter"));
  // Zero histories put the command at rest, as a newly made iir_filter is.
  mexhost::Array filter = structure({0, 0}, {0, 0, 0, 0});
  std::vector<double> from_blocks, from_command;
  size_t first = 0;
  // The sizes add up to 1000, the whole series. After 1, 0 and 2 samples only three outputs exist,
  // fewer than the four of the history, so old and new values must be joined correctly; the empty
  // block must change nothing.
  for (size_t n : {1u, 0u, 2u, 300u, 697u}) {
    const std::vector<double> block(x.begin() + first, x.begin() + first + n);
    first += n;
    const std::vector<double> y = blocks.process(block);
    from_blocks.insert(from_blocks.end(), y.begin(), y.end());
    mexhost::Array data = mexhost::col(block), count = mexhost::scalar(static_cast<double>(n));
    mexhost::CallResult r = p.call(2, {filter.get(), data.get(), count.get()});
    ASSERT_FALSE(r.failed) << r.error;
    const std::vector<double> yc = mexhost::values(r.outputs[1].get());
    from_command.insert(from_command.end(), yc.begin(), yc.end());
    // The first output is the filter with its new histories. Passing it to the next call is what
    // continues the stream on the command's side.
    filter = std::move(r.outputs[0]);
  }
  EXPECT_TRUE(same_bits(once, from_blocks));
  EXPECT_TRUE(same_bits(once, from_command));
  EXPECT_TRUE(same_bits(mexhost::values(mexhost::field(filter.get(), "histout")), blocks.histout()));
}

TEST(IirFilter, FiltfiltAsTheCommandAfterABlock) {
  const std::vector<double> x = gaussian_noise(500, 2), head = gaussian_noise(40, 3);
  dunvel::iir_filter f(kA, kB, 0.8);
  f.process(head);
  const std::vector<double> y = f.filtfilt(x);

  // g is a twin of f that never runs filtfilt, so it still holds the histories f had after the
  // head, which is where the command has to start.
  dunvel::iir_filter g(kA, kB, 0.8);
  g.process(head);
  mexhost::Plugin &p = mexhost::loaded_plugin(mexhost::plugin_path("dunvel_filtfilt"));
  // The command carries the na-1 newest inputs; the rest of the history
  // cannot reach an output.
  const std::vector<double> in = g.histin();
  // With three numerator coefficients, na-1 is 2, hence the last two inputs.
  mexhost::Array filter = structure({in.end() - 2, in.end()}, g.histout());
  mexhost::Array data = mexhost::col(x), count = mexhost::scalar(500);
  const mexhost::CallResult r = p.call(2, {filter.get(), data.get(), count.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_TRUE(same_bits(mexhost::values(r.outputs[1].get()), y));
  // f is read after its filtfilt, so this compares the state the call leaves behind as well as its
  // output.
  EXPECT_TRUE(same_bits(mexhost::values(mexhost::field(r.outputs[0].get(), "histout")), f.histout()));
}

TEST(IirFilter, ResetStartsFromRest) {
  const std::vector<double> x = gaussian_noise(64, 4);
  dunvel::iir_filter f(kA, kB);
  const std::vector<double> first = f.process(x);
  // The second pass starts from the history of the first and must differ; without this check, a
  // reset that did nothing could go unnoticed.
  EXPECT_FALSE(same_bits(first, f.process(x)));
  f.reset();
  EXPECT_TRUE(same_bits(first, f.process(x)));
  // A new filter reports its output history at full length, four zeros for five denominator
  // coefficients, and not as an empty vector.
  EXPECT_EQ(std::vector<double>(4, 0.0), dunvel::iir_filter(kA, kB).histout());
}

struct RefusalCase {
  const char *label;
  std::vector<double> a, b;
  // The whole text is compared, so the numbers in it count too, such as "3 against 2" for the
  // sizes of a and b.
  const char *message;
};
// GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
// bytes of the struct.
void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.label; }

class FilterRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FilterRefused, ThrowsItsMessage) {
  // Stays in place if the constructor accepts the coefficients, so the comparison then fails with
  // a readable text.
  std::string what = "(nothing thrown)";
  try {
    dunvel::iir_filter f(GetParam().a, GetParam().b);
  } catch (const dunvel::error &e) {
    what = e.what();
  }
  EXPECT_EQ(GetParam().message, what);
}

INSTANTIATE_TEST_SUITE_P(
    IirFilter, FilterRefused,
    ::testing::Values(
        RefusalCase{"no_numerator", {}, {1, 0.5},
                    "dunvel::iir_filter: a (the numerator) must hold a coefficient"},
        RefusalCase{"no_denominator", {1}, {},
                    "dunvel::iir_filter: a (the numerator) must not hold more coefficients than "
                    "b (the denominator): 1 against 0"},
        RefusalCase{"numerator_longer", {1, 2, 3}, {1, 0.5},
                    "dunvel::iir_filter: a (the numerator) must not hold more coefficients than "
                    "b (the denominator): 3 against 2"},
        RefusalCase{"41_taps", {1}, std::vector<double>(41, 0.01),
                    "dunvel::iir_filter: b (the denominator) must hold at most 40 coefficients, "
                    "not 41"}),
    [](const auto &info) { return std::string(info.param.label); });

// A bad count or missing storage throws and leaves the state as it was.
TEST(IirFilter, ProcessRefusesABadCountOrNoStorage) {
  dunvel::iir_filter f(kA, kB);
  // Gives the filter a history from noise, so that a refusal that cleared the state would show.
  f.process(gaussian_noise(10, 5));
  const std::vector<double> histout = f.histout();
  double in[4] = {1, 2, 3, 4}, out[4] = {};
  const struct {
    const double *in;
    double *out;
    int64_t n;
    const char *message;
  } cases[] = {
      {in, out, -1, "dunvel::iir_filter::process: n must be 0 or more, not -1"},
      {in, out, INT64_MIN, "dunvel::iir_filter::process: n must be 0 or more, not "
                           "-9223372036854775808"},
      {nullptr, out, 4, "dunvel::iir_filter::process: in and out must point to n samples each"},
      {in, nullptr, 4, "dunvel::iir_filter::process: in and out must point to n samples each"},
  };
  // One filter serves all the cases, and its history is compared after each, so a change is
  // reported at the refusal that caused it.
  for (const auto &c : cases) {
    std::string what = "(nothing thrown)";
    try {
      f.process(c.in, c.out, c.n);
    } catch (const dunvel::error &e) {
      what = e.what();
    }
    EXPECT_EQ(c.message, what);
    EXPECT_TRUE(same_bits(histout, f.histout()));
  }
}

}  // namespace
