// test_out_of_memory.cpp: the C++ interface when the storage of a result
// cannot be had. This executable replaces the global operator new and is
// linked with --wrap=calloc, so that every request of one chosen size fails,
// whichever allocator the interface or the libraries under it use. The call
// must throw dunvel::error with the command's message and print nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"

namespace {
// 0: nothing fails; else every request of exactly this many bytes fails.
std::atomic<size_t> failing_size{0};
}  // namespace

extern "C" void *__real_calloc(size_t count, size_t size);
extern "C" void *__wrap_calloc(size_t count, size_t size) {
  if (failing_size != 0 && count * size == failing_size) return nullptr;
  return __real_calloc(count, size);
}

// The replacements pair malloc with free, which GCC cannot tell from a
// mismatch once it sees both sides.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t size) {
  if (failing_size != 0 && size == failing_size) throw std::bad_alloc();
  if (void *block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

// What f throws as dunvel::error, with what it printed on either stream.
template <typename F>
std::string thrown_by(F f, std::string *printed) {
  std::string what = "(nothing thrown)";
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  try {
    f();
  } catch (const dunvel::error &e) {
    what = e.what();
  } catch (const std::exception &e) {
    what = std::string("not a dunvel::error: ") + e.what();
  }
  failing_size = 0;
  *printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  return what;
}

const int32_t kLength = 777777;  // a size nothing else of a test asks for

TEST(OutOfMemory, WindowSamples) {
  for (const char *kind : {"Hanning", "Kaiser"}) {
    SCOPED_TRACE(kind);
    std::string printed;
    failing_size = sizeof(double) * kLength;
    EXPECT_EQ("dunvel::window: out of memory for the samples",
              thrown_by([&] { dunvel::window w(kind, kLength, 150); }, &printed));
    EXPECT_EQ("", printed);
    // With the memory there, the same window is made.
    EXPECT_EQ(kLength, dunvel::window(kind, kLength, 150).length());
  }
}

TEST(OutOfMemory, ZeroPhaseFilterScratch) {
  dunvel::iir_filter f({0.25, 0.25}, {1, -0.5});
  const std::vector<double> x(kLength, 1.0);
  std::string printed;
  failing_size = sizeof(double) * kLength;
  EXPECT_EQ("dunvel::iir_filter::filtfilt: out of memory for the scratch vectors",
            thrown_by([&] { f.filtfilt(x); }, &printed));
  EXPECT_EQ("", printed);
  EXPECT_EQ(std::vector<double>(1, 0.0), f.histin()) << "the state changed";
  EXPECT_EQ(static_cast<size_t>(kLength), f.filtfilt(x).size());
}

}  // namespace
