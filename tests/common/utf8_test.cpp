#include "utf8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

TEST(Utf8CodePoints, Table) {
  const struct {
    std::string text;
    std::size_t expected;
  } rows[] = {
      {"", 0},
      {"Play", 4},
      {"Quit\n", 5},
      {"\xC3\xA9t\xC3\xA9", 3},      // été
      {"\xE2\x82\xAC", 1},           // the euro sign, 3 bytes
      {"\xF0\x9F\x8E\xA5 clip", 6},  // a 4-byte emoji and " clip"
      {"\x80\x80", 0},               // stray continuation bytes count for nothing
      {"\xC3", 1},                   // a truncated sequence counts its lead
      {std::string("a\0b", 3), 3},   // a NUL is a character
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(common::utf8CodePoints(row.text), row.expected);
  }
}

}  // namespace
