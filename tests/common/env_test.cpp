/*
 * Gives one variable each row's value in turn and checks that common::hasEnv is true for non-empty
 * text, even "0" or a blank, and false when the variable is unset or empty.
 */
#include "env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(HasEnv, SetAndNotEmpty) {
  const struct {
    const char* value;  // nullptr: unset
    bool expected;
  } rows[] = {{nullptr, false}, {"", false}, {"0", true}, {" ", true}, {":0", true}};
  constexpr char kName[] = "YUV_HAS_ENV_TEST";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value == nullptr ? "(unset)" : std::string("\"") + row.value + "\"");
    if (row.value == nullptr) {
      ASSERT_EQ(unsetenv(kName), 0);
    } else {
      ASSERT_EQ(setenv(kName, row.value, 1), 0);
    }
    EXPECT_EQ(common::hasEnv(kName), row.expected);
  }
  unsetenv(kName);
}

}  // namespace
