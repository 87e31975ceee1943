#include "decimal_scan.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace {

using decimal_scan::Overflow;
using decimal_scan::Rules;
using decimal_scan::Status;

// Whole positive numbers with bounds, as make-clip's arguments take them.
constexpr Rules kBounded{false, false, 1, 1000, Overflow::kFail};

struct ScanCase {
  const char* text;
  Rules rules;
  Status status;
  std::int64_t value;  // for kOk, and for kOutOfRange under kSaturate
  const char* rest;    // what the source holds after the scan
};

const ScanCase kCases[] = {
    {"42", decimal_scan::kScanfInt, Status::kOk, 42, ""},
    {" \t\n\v\f\r-17x", decimal_scan::kScanfInt, Status::kOk, -17, "x"},
    {"+0", decimal_scan::kScanfInt, Status::kOk, 0, ""},
    {"-0", decimal_scan::kScanfInt, Status::kOk, 0, ""},
    {"007 8", decimal_scan::kScanfInt, Status::kOk, 7, " 8"},
    {"2147483647", decimal_scan::kScanfInt, Status::kOk, INT32_MAX, ""},
    {"-2147483648", decimal_scan::kScanfInt, Status::kOk, INT32_MIN, ""},
    {"", decimal_scan::kScanfInt, Status::kNoDigits, 0, ""},
    {"   ", decimal_scan::kScanfInt, Status::kNoDigits, 0, ""},
    {"-", decimal_scan::kScanfInt, Status::kNoDigits, 0, ""},
    {"- 1", decimal_scan::kScanfInt, Status::kNoDigits, 0, " 1"},
    {"+-1", decimal_scan::kScanfInt, Status::kNoDigits, 0, "-1"},
    {"x1", decimal_scan::kScanfInt, Status::kNoDigits, 0, "x1"},
    {"2147483648", decimal_scan::kScanfInt, Status::kOutOfRange, 0, nullptr},
    {"-2147483649", decimal_scan::kScanfInt, Status::kOutOfRange, 0, nullptr},
    // atoi's grammar: the digits are all read, the value sticks past the bound.
    {"2147483648px", decimal_scan::kAtoiInt, Status::kOutOfRange, INT64_C(2147483648), "px"},
    {"-99999999999999999999999,", decimal_scan::kAtoiInt, Status::kOutOfRange, INT64_C(-2147483649),
     ","},
    {"176px", decimal_scan::kAtoiInt, Status::kOk, 176, "px"},
    // No white space and no sign where the rules allow neither.
    {"1000", kBounded, Status::kOk, 1000, ""},
    {"1001", kBounded, Status::kOutOfRange, 0, nullptr},
    {"0", kBounded, Status::kOutOfRange, 0, nullptr},
    {" 5", kBounded, Status::kNoDigits, 0, " 5"},
    {"+5", kBounded, Status::kNoDigits, 0, "+5"},
    {"99999999999999999999999", kBounded, Status::kOutOfRange, 0, nullptr},
    // The whole 64-bit range.
    {"9223372036854775807",
     {false, true, INT64_MIN, INT64_MAX, Overflow::kFail},
     Status::kOk,
     INT64_MAX,
     ""},
    {"-9223372036854775808",
     {false, true, INT64_MIN, INT64_MAX, Overflow::kFail},
     Status::kOk,
     INT64_MIN,
     ""},
    {"9223372036854775808",
     {false, true, INT64_MIN, INT64_MAX, Overflow::kFail},
     Status::kOutOfRange,
     0,
     nullptr},
};

TEST(DecimalScanTest, Table) {
  for (const ScanCase& c : kCases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    decimal_scan::TextSource in{c.text};
    std::int64_t value = -12345;
    ASSERT_EQ(decimal_scan::scan(in, c.rules, &value), c.status);
    const bool set = c.status == Status::kOk ||
                     (c.status == Status::kOutOfRange && c.rules.overflow == Overflow::kSaturate);
    EXPECT_EQ(value, set ? c.value : -12345);
    if (c.rest != nullptr) {
      EXPECT_STREQ(in.p, c.rest);
    }
  }
}

TEST(DecimalScanTest, WholeTextOnly) {
  constexpr Rules kWholeInt{false, true, INT32_MIN, INT32_MAX, Overflow::kFail};
  int value = 0;
  EXPECT_TRUE(decimal_scan::parseWhole("-12", kWholeInt, &value));
  EXPECT_EQ(value, -12);
  for (const char* text : {"", "12 ", " 12", "12x", "1e3", "2147483648"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decimal_scan::parseWhole(text, kWholeInt, &value));
  }
}

TEST(DecimalScanTest, SpaceIsTheCLocales) {
  for (int c = -1; c < 256; ++c) {
    const bool expected = c == ' ' || (c >= '\t' && c <= '\r');
    EXPECT_EQ(decimal_scan::isSpace(c), expected) << c;
  }
}

}  // namespace
