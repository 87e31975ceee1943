/*
 * Runs common::scanDecimal over a table of texts and rule sets, then checks parseWholeDecimal and
 * isSpace on their own. A table row is checked for its status, for the number stored and, where
 * the row gives it, for the text left in the source. Several rows sit on a bound or one past it,
 * such as 2147483647 and 2147483648, because that is where the status changes.
 */
#include "decimal_scan.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace {

using common::ScanOverflow;
using common::ScanRules;
using common::ScanStatus;

// Whole positive numbers with bounds, as make-clip's arguments take them.
constexpr ScanRules kBounded{false, false, 1, 1000, ScanOverflow::kFail};

struct ScanCase {
  const char* text;
  ScanRules rules;
  ScanStatus status;
  std::int64_t value;  // for kOk, and for kOutOfRange under kSaturate
  // nullptr skips the check of where the scan stopped.
  const char* rest;    // what the source holds after the scan
};

// A sign is consumed even when no digit follows: "- 1" leaves " 1" and "+-1" leaves "-1", while
// "x1" is left whole.
const ScanCase kCases[] = {
    {"42", common::kScanfInt, ScanStatus::kOk, 42, ""},
    {" \t\n\v\f\r-17x", common::kScanfInt, ScanStatus::kOk, -17, "x"},
    {"+0", common::kScanfInt, ScanStatus::kOk, 0, ""},
    {"-0", common::kScanfInt, ScanStatus::kOk, 0, ""},
    {"007 8", common::kScanfInt, ScanStatus::kOk, 7, " 8"},
    {"2147483647", common::kScanfInt, ScanStatus::kOk, INT32_MAX, ""},
    {"-2147483648", common::kScanfInt, ScanStatus::kOk, INT32_MIN, ""},
    {"", common::kScanfInt, ScanStatus::kNoDigits, 0, ""},
    {"   ", common::kScanfInt, ScanStatus::kNoDigits, 0, ""},
    {"-", common::kScanfInt, ScanStatus::kNoDigits, 0, ""},
    {"- 1", common::kScanfInt, ScanStatus::kNoDigits, 0, " 1"},
    {"+-1", common::kScanfInt, ScanStatus::kNoDigits, 0, "-1"},
    {"x1", common::kScanfInt, ScanStatus::kNoDigits, 0, "x1"},
    {"2147483648", common::kScanfInt, ScanStatus::kOutOfRange, 0, nullptr},
    {"-2147483649", common::kScanfInt, ScanStatus::kOutOfRange, 0, nullptr},
    // atoi's grammar: the digits are all read, the value sticks past the bound.
    {"2147483648px", common::kAtoiInt, ScanStatus::kOutOfRange, INT64_C(2147483648), "px"},
    {"-99999999999999999999999,", common::kAtoiInt, ScanStatus::kOutOfRange, INT64_C(-2147483649),
     ","},
    {"176px", common::kAtoiInt, ScanStatus::kOk, 176, "px"},
    // No white space and no sign where the rules allow neither.
    {"1000", kBounded, ScanStatus::kOk, 1000, ""},
    {"1001", kBounded, ScanStatus::kOutOfRange, 0, nullptr},
    {"0", kBounded, ScanStatus::kOutOfRange, 0, nullptr},
    {" 5", kBounded, ScanStatus::kNoDigits, 0, " 5"},
    {"+5", kBounded, ScanStatus::kNoDigits, 0, "+5"},
    {"99999999999999999999999", kBounded, ScanStatus::kOutOfRange, 0, nullptr},
    // The whole 64-bit range.
    {"9223372036854775807",
     {false, true, INT64_MIN, INT64_MAX, ScanOverflow::kFail},
     ScanStatus::kOk,
     INT64_MAX,
     ""},
    {"-9223372036854775808",
     {false, true, INT64_MIN, INT64_MAX, ScanOverflow::kFail},
     ScanStatus::kOk,
     INT64_MIN,
     ""},
    {"9223372036854775808",
     {false, true, INT64_MIN, INT64_MAX, ScanOverflow::kFail},
     ScanStatus::kOutOfRange,
     0,
     nullptr},
};

TEST(DecimalScanTest, Table) {
  for (const ScanCase& c : kCases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    common::TextSource in{c.text};
    // No row expects this number, so a scan that must store nothing is caught if it writes.
    std::int64_t value = -12345;
    ASSERT_EQ(common::scanDecimal(in, c.rules, &value), c.status);
    // Out of range stores a value only under kSaturate, one past the bound:
    // -99999999999999999999999 gives -2147483649, which is INT32_MIN - 1. Under kFail the -12345
    // must survive.
    const bool set = c.status == ScanStatus::kOk || (c.status == ScanStatus::kOutOfRange &&
                                                     c.rules.overflow == ScanOverflow::kSaturate);
    EXPECT_EQ(value, set ? c.value : -12345);
    if (c.rest != nullptr) {
      EXPECT_STREQ(in.p, c.rest);
    }
  }
}

TEST(DecimalScanTest, WholeTextOnly) {
  // A sign is allowed but no leading white space, so "-12" passes and " 12" fails.
  constexpr ScanRules kWholeInt{false, true, INT32_MIN, INT32_MAX, ScanOverflow::kFail};
  int value = 0;
  EXPECT_TRUE(common::parseWholeDecimal("-12", kWholeInt, &value));
  EXPECT_EQ(value, -12);
  // "12 ", "12x" and "1e3" start with a good number but have text after it; 2147483648 is
  // INT32_MAX + 1.
  for (const char* text : {"", "12 ", " 12", "12x", "1e3", "2147483648"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(common::parseWholeDecimal(text, kWholeInt, &value));
  }
}

TEST(DecimalScanTest, SpaceIsTheCLocales) {
  // From -1, the usual EOF, up to 255; just six of these values count as space: ' ' and 9 to 13.
  for (int c = -1; c < 256; ++c) {
    const bool expected = c == ' ' || (c >= '\t' && c <= '\r');
    EXPECT_EQ(common::isSpace(c), expected) << c;
  }
}

}  // namespace
