// The one decimal integer scanner of the tree, header-only so that any
// library can compile it in. The callers differ only in the rules: whether
// white space and a sign may come first, the bounds, and what an overflow
// does to the rest of the digits.
#ifndef COMMON_DECIMAL_SCAN_H_
#define COMMON_DECIMAL_SCAN_H_

#include <cstdint>

namespace common {

// White space as isspace sees it in the C locale, whatever the process
// locale is.
constexpr bool isSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

enum class ScanOverflow {
  // The scan stops at the first digit that takes the value past a bound: a
  // "%d" that fails rather than being undefined.
  kFail,
  // Every digit is read, as atoi reads them; past a bound the value sticks
  // one beyond it, so the caller sees which way it overflowed. Bounds must
  // then lie strictly inside the 64-bit range.
  kSaturate,
};

struct ScanRules {
  bool skipSpace;  // leading C-locale white space is skipped
  bool sign;       // one optional '+' or '-' before the digits
  std::int64_t low;
  std::int64_t high;
  ScanOverflow overflow;
};

// "%d": white space, a sign, digits, within int.
inline constexpr ScanRules kScanfInt{true, true, INT32_MIN, INT32_MAX, ScanOverflow::kFail};
// atoi within int: the same grammar, an overflow read to its last digit.
inline constexpr ScanRules kAtoiInt{true, true, INT32_MIN, INT32_MAX, ScanOverflow::kSaturate};

enum class ScanStatus {
  kOk,
  kNoDigits,    // nothing was consumed but white space and a sign
  kOutOfRange,  // *value is low - 1 or high + 1 under kSaturate, unset under kFail
};

// Bytes of a NUL-terminated text; get() gives -1 at its end, like EOF.
struct TextSource {
  const char* p;
  int get() { return *p != '\0' ? static_cast<unsigned char>(*p++) : -1; }
  void unget(int c) {
    if (c != -1) --p;
  }
};

// Reads one integer from in, a source of bytes with int get() (negative at
// the end) and void unget(int) for the byte just read. On kOk the source is
// at the first byte after the digits.
template <class Source>
ScanStatus scanDecimal(Source& in, const ScanRules& rules, std::int64_t* value) {
  int c = in.get();
  if (rules.skipSpace) {
    while (isSpace(c)) c = in.get();
  }
  bool negative = false;
  if (rules.sign && (c == '+' || c == '-')) {
    negative = c == '-';
    c = in.get();
  }
  if (c < '0' || c > '9') {
    in.unget(c);
    return ScanStatus::kNoDigits;
  }
  // The largest magnitude the bound on this side allows.
  const std::uint64_t limit =
      negative ? (rules.low < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(rules.low) : 0)
               : (rules.high > 0 ? static_cast<std::uint64_t>(rules.high) : 0);
  std::uint64_t magnitude = 0;
  bool over = false;
  for (; c >= '0' && c <= '9'; c = in.get()) {
    const unsigned digit = static_cast<unsigned>(c - '0');
    if (over || limit < digit || magnitude > (limit - digit) / 10) {
      if (rules.overflow == ScanOverflow::kFail) return ScanStatus::kOutOfRange;
      over = true;
      continue;
    }
    magnitude = magnitude * 10 + digit;
  }
  in.unget(c);
  if (over) {
    *value = negative ? rules.low - 1 : rules.high + 1;
    return ScanStatus::kOutOfRange;
  }
  const std::int64_t v = negative ? static_cast<std::int64_t>(std::uint64_t{0} - magnitude)
                                  : static_cast<std::int64_t>(magnitude);
  if (v < rules.low || v > rules.high) {
    if (rules.overflow == ScanOverflow::kFail) return ScanStatus::kOutOfRange;
    *value = v < rules.low ? rules.low - 1 : rules.high + 1;
    return ScanStatus::kOutOfRange;
  }
  *value = v;
  return ScanStatus::kOk;
}

// A whole NUL-terminated text as one integer under rules: nothing may follow
// the digits. False otherwise.
template <class Int>
bool parseWholeDecimal(const char* text, const ScanRules& rules, Int* value) {
  TextSource in{text};
  std::int64_t v = 0;
  if (scanDecimal(in, rules, &v) != ScanStatus::kOk || in.get() != -1) return false;
  *value = static_cast<Int>(v);
  return true;
}

// Reads a decimal int at text as "%d" does (leading white space, a sign).
// Returns the text after it, or null when there are no digits or the value
// does not fit.
inline const char* scanInt(const char* text, int* value) {
  TextSource in{text};
  std::int64_t scanned = 0;
  if (scanDecimal(in, kScanfInt, &scanned) != ScanStatus::kOk) return nullptr;
  *value = static_cast<int>(scanned);
  return in.p;
}

}  // namespace common

#endif  // COMMON_DECIMAL_SCAN_H_
