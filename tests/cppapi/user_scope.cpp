// A user's program may name its own things `window`: the C++ header brings
// no global name of the C headers along.
#include <gtest/gtest.h>

#include <vector>

#include "dunvel/dunvel.hpp"

std::vector<double> window(1024);

namespace {

TEST(UserScope, OwnGlobalWindowBesideTheHeader) {
  std::vector<double> window(16, 1.0);  // shadows the global one, as in any program
  const dunvel::window hann("Hanning", 16);
  EXPECT_EQ(1024u, ::window.size());
  EXPECT_EQ(window.size(), hann.samples().size());
}

}  // namespace
