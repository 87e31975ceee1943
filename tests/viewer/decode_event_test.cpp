#include <gtest/gtest.h>

#include <string>

#include "Aqua_Quillet_testing.h"

namespace {

struct DecodeCase {
  const char* text;
  int width;
  int expected;
};

constexpr DecodeCase kDecodeCases[] = {
    {"1:{20, 10}:1", 176, kActionPlay},
    {"1:{131, 5}:1", 176, kActionQuit},  // first Quit column
    {"1:{130, 5}:1", 176, kActionNone},
    {"1:{20, 20}:1", 176, kActionNone},  // above the button strip
    {"1:{45, 19}:1", 176, kActionPlay},
    {"1:{46, 19}:1", 176, kActionNone},
    {"1::{20, 10}:1", 176, kActionPlay},  // empty field skipped
    {":1:{20, 10}", 176, kActionPlay},
    {"1:{20,10}", 176, kActionPlay},
    {"1:{ 20 , 10 }", 176, kActionPlay},
    {"1:{20, 10", 176, kActionPlay},  // closing brace optional
    {"1:{-5, -7}:1", 176, kActionPlay},
    {"10:{20, 10}:1", 176, kActionPlay},
    {"1x:{200, 0}:1", 176, kActionQuit},
    {"1:{40, 5}:1", 80, kActionPlay},  // both regions: Play wins
    {"2:{20, 10}:a", 176, kActionNone},
    {"0:{20, 10}:1", 176, kActionNone},
    {"41:{20, 10}", 176, kActionNone},
    {"4:{20, 10}", 176, kActionNone},
    {"42:{20, 10}:1", 176, kActionIgnored},
    {"420", 176, kActionIgnored},
    {"43", 176, kActionIgnored},
    {"5:{20, 10}", 176, kActionIgnored},
    {"9", 176, kActionIgnored},
    {"\xff", 176, kActionIgnored},  // bytes compare unsigned
    // No non-empty field, or no usable position: no action.
    {"", 176, kActionNone},
    {":::", 176, kActionNone},
    {"1", 176, kActionNone},
    {"1:", 176, kActionNone},
    {"1:20, 10", 176, kActionNone},
    {"1:{20}", 176, kActionNone},
    {"1:{20,}", 176, kActionNone},
    {"1:{x, 10}", 176, kActionNone},
    {"1:{ , 10}", 176, kActionNone},
    {"1:{99999999999, 5}", 176, kActionNone},  // does not fit an int
    {"1:{5, -99999999999}", 176, kActionNone},
    {"1:{-2147483648, 5}", 176, kActionPlay},
    {"1:{2147483647, 5}", -2147483647 - 1, kActionQuit},  // no overflow at width - 45
};

TEST(DecodeEvent, Table) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\" width " + std::to_string(c.width));
    std::string buffer = c.text;
    EXPECT_EQ(decodeEvent(buffer.data(), c.width), c.expected);
  }
}

TEST(DecodeEvent, SplitsInPlace) {
  char text[] = "1:{20, 10}:1";
  decodeEvent(text, 176);
  EXPECT_STREQ(text, "1");
  EXPECT_STREQ(text + 2, "{20, 10}");
}

TEST(DecodeEvent, StopsSplittingAfterTenFields) {
  char text[] = "1:{20, 10}:3:4:5:6:7:8:9:10:11:12";
  EXPECT_EQ(decodeEvent(text, 176), kActionPlay);
  EXPECT_STREQ(text + std::string("1:{20, 10}:3:4:5:6:7:8:9:").size(), "10");
  EXPECT_STREQ(text + std::string("1:{20, 10}:3:4:5:6:7:8:9:10:").size(), "11:12");
}

}  // namespace
