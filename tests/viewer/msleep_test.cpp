#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Aqua_Quillet_testing.h"

namespace {

// Only the lower bound: a loaded machine may sleep much longer.
TEST(Msleep, SleepsAtLeastTheTimeAsked) {
  for (const int ms : {0, 3, 40, 1005}) {  // 1005 crosses a whole second
    SCOPED_TRACE(std::to_string(ms) + " ms");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(viewer::msleep(ms), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ms));
  }
}

}  // namespace
