#include "matrix.h"

#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "decimal_scan.h"

namespace io_stuff::internal {
namespace {

// Bytes read or written per stream call: large enough that the system call
// cost vanishes, small enough to stay in cache.
constexpr std::size_t kChunkBytes = 1 << 20;

using common::isSpace;

// Wider products for the rounding of formatDouble; __extension__ keeps
// -pedantic quiet about the type.
__extension__ typedef unsigned __int128 Uint128;

constexpr std::uint64_t kPowersOfTen[] = {1,      10,      100,      1000,     10000,
                                          100000, 1000000, 10000000, 100000000};

// The value of the first n (1 to 8) decimal digits, as byte values 0 to 9, of
// the little-endian word d: three multiplications instead of eight steps.
std::uint64_t eightDigitsValue(std::uint64_t d, int n) {
  d <<= 8 * (8 - n);  // the missing digits become leading zeros
  d = d * 10 + (d >> 8);
  return (((d & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
          (((d >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
         32;
}

// Appends the run of digits at p to m; false when the digits would pass 19,
// the most a 64-bit m holds. Eight bytes at a time where eight can be read.
inline __attribute__((always_inline)) bool readDigits(const char*& p, const char* end,
                                                      std::uint64_t& m, int& digits) {
  for (;;) {
    int n = 0;
    std::uint64_t part = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      // Top bit of each byte that is not '0'..'9'; right for every byte up to
      // the first such one, which is all that is used.
      const std::uint64_t not_digit =
          ((word + 0x4646464646464646) | (word - 0x3030303030303030)) & 0x8080808080808080;
      n = not_digit == 0 ? 8 : __builtin_ctzll(not_digit) >> 3;
      if (n != 0) part = eightDigitsValue(word - 0x3030303030303030, n);
    } else
#endif
    {
      for (; n < 8 && p + n < end && p[n] >= '0' && p[n] <= '9'; ++n)
        part = part * 10 + (p[n] - '0');
    }
    if (n == 0) return true;
    if (digits + n > 19) return false;
    m = m * kPowersOfTen[n] + part;
    digits += n;
    p += n;
    if (n < 8) return true;
  }
}

// Reads "[-]digits[.digits]" with at most 19 digits whose value as an
// integer m is at most 2^53: then m and 10^decimals are exact doubles and one
// division rounds correctly (Clinger's fast path), which covers the files
// this module writes. Returns the end of the number,
// or null for every other form, which from_chars then takes.
const char* parseSimpleDecimal(const char* p, const char* end, double* value) {
#if FLT_EVAL_METHOD == 0
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                       1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
  const bool negative = p < end && *p == '-';
  p += negative;
  std::uint64_t m = 0;
  int digits = 0;
  if (!readDigits(p, end, m, digits)) return nullptr;
  int decimals = 0;
  if (p < end && *p == '.') {
    ++p;
    const int before = digits;
    if (!readDigits(p, end, m, digits)) return nullptr;
    decimals = digits - before;
  }
  if (digits == 0 || m > (std::uint64_t{1} << 53)) return nullptr;
  double v = static_cast<double>(m) / kPowers[decimals];
  // The sign set without a branch: signs in data are random, a branch on
  // them mispredicts half the time.
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits |= static_cast<std::uint64_t>(negative) << 63;
  std::memcpy(value, &bits, sizeof bits);
  return p;
#else
  (void)p, (void)end, (void)value;
  return nullptr;
#endif
}

// The C locale, created once and never changed, so that strtod_l reads a
// decimal point whatever setlocale did to the process.
locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return locale;
}

// A number ends its token at the end of the text or at white space.
bool endsToken(const char* p, const char* end) { return p == end || isSpace(*p); }

// The fast parsers, tried in turn on the number at p: the end of that
// number when one of them takes it and it ends its token there, else null.
inline __attribute__((always_inline)) const char* parseDoubleFast(const char* p, const char* end,
                                                                  double* value) {
  const char* simple = parseSimpleDecimal(p, end, value);
  if (simple != nullptr && endsToken(simple, end)) return simple;
  // from_chars refuses "+1" and "0x1p3" and values out of range; those go to
  // the reference.
  const std::from_chars_result r = std::from_chars(p, end, *value);
  if (r.ec == std::errc() && endsToken(r.ptr, end) &&
      static_cast<std::size_t>(r.ptr - p) <= kMaxNumberChars)
    return r.ptr;
  return nullptr;
}

// Two decimal digits of every value below 100.
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kDigitPairs;

// Writes value (below 10^8) as exactly eight digits.
char* writeEightDigits(std::uint32_t value, char* out) {
  for (int i = 6; i >= 0; i -= 2) {
    std::memcpy(out + i, kDigitPairs.text + 2 * (value % 100), 2);
    value /= 100;
  }
  return out + 8;
}

// Rounds |value| x 10^8 to the nearest integer, ties to even, as glibc's
// printf does in the default rounding mode; false when the result does not
// fit 64 bits (the caller then takes the general path).
bool scaledMagnitude(double value, std::uint64_t* scaled) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  // value = mantissa x 2^exponent exactly.
  const std::uint64_t mantissa = biased == 0 ? fraction : fraction | std::uint64_t{1} << 52;
  const int exponent = biased == 0 ? -1074 : biased - 1075;
  if (exponent >= 0) {
    // An integer; only those whose value x 10^8 fits 64 bits.
    if (exponent > 10) return false;
    Uint128 n = static_cast<Uint128>(mantissa << exponent) * 100000000u;
    if (n >> 64) return false;
    *scaled = static_cast<std::uint64_t>(n);
    return true;
  }
  if (exponent < -127) {
    // Below 2^53 x 2^-128, far under half of 10^-8.
    *scaled = 0;
    return true;
  }
  const int shift = -exponent;
  const Uint128 n = static_cast<Uint128>(mantissa) * 100000000u;
  Uint128 q = n >> shift;
  const Uint128 rest = n - (q << shift);
  const Uint128 half = static_cast<Uint128>(1) << (shift - 1);
  if (rest > half || (rest == half && (q & 1))) ++q;
  if (q >> 64) return false;
  *scaled = static_cast<std::uint64_t>(q);
  return true;
}

// "inf" and "nan" as glibc prints them: padded to the width 8, the sign of a
// NaN kept.
char* formatNonFinite(double value, char* out) {
  const bool negative = std::signbit(value);
  const char* text = std::isnan(value) ? "nan" : "inf";
  const int pad = 8 - 3 - (negative ? 1 : 0);
  std::memset(out, ' ', pad);
  out += pad;
  if (negative) *out++ = '-';
  std::memcpy(out, text, 3);
  out += 3;
  *out++ = ' ';
  return out;
}

template <class Element, class Format>
MatrixStatus writeMatrix(std::FILE* stream, int rows, int cols, const Element* array,
                         std::size_t max_chars, Format format) {
  std::vector<char> buffer(kChunkBytes + max_chars + 1);
  char* const start = buffer.data();
  char* const flush_at = start + kChunkBytes;
  char* out = start;
  const std::size_t width = cols > 0 ? static_cast<std::size_t>(cols) : 0;
  for (int r = 0; r < rows; ++r) {
    const Element* row = array + static_cast<std::size_t>(r) * width;
    for (std::size_t c = 0; c < width; ++c) {
      out = format(row[c], out);
      if (out >= flush_at) {
        std::size_t n = static_cast<std::size_t>(out - start);
        if (std::fwrite(start, 1, n, stream) != n) return MatrixStatus::kWriteError;
        out = start;
      }
    }
    *out++ = '\n';
  }
  std::size_t n = static_cast<std::size_t>(out - start);
  if (n != 0 && std::fwrite(start, 1, n, stream) != n) return MatrixStatus::kWriteError;
  return MatrixStatus::kOk;
}

}  // namespace

bool parseDoubleReference(const char* first, const char* last, double* value) {
  const std::size_t length = static_cast<std::size_t>(last - first);
  locale_t locale = cLocale();
  if (locale == locale_t{} || length == 0 || length > kMaxNumberChars) return false;
  char text[kMaxNumberChars + 1];
  std::memcpy(text, first, length);
  text[length] = '\0';
  char* end;
  *value = strtod_l(text, &end, locale);
  return end == text + length;
}

bool parseDouble(const char* first, const char* last, double* value) {
  if (static_cast<std::size_t>(last - first) > kMaxNumberChars) return false;
  if (parseDoubleFast(first, last, value) == last) return true;
  return parseDoubleReference(first, last, value);
}

NumberScan scanNumbers(const char* data, std::size_t size, bool last, double* out,
                       std::size_t capacity) {
  NumberScan scan;
  const char* p = data;
  const char* const end = data + size;
  while (scan.numbers < capacity) {
    while (p < end && isSpace(*p)) ++p;
    if (p == end) break;
    const char* token = p;
    // A number that touches the end of a chunk may go on in the next one.
    const char* fast = parseDoubleFast(token, end, &out[scan.numbers]);
    if (fast != nullptr && (fast < end || last)) {
      p = fast;
      ++scan.numbers;
      continue;
    }
    while (p < end && !isSpace(*p)) ++p;
    const std::size_t length = static_cast<std::size_t>(p - token);
    if (p == end && !last && length <= kMaxNumberChars) {
      scan.consumed = static_cast<std::size_t>(token - data);
      return scan;
    }
    if (!parseDoubleReference(token, p, &out[scan.numbers])) {
      scan.consumed = static_cast<std::size_t>(token - data);
      scan.badToken = true;
      return scan;
    }
    ++scan.numbers;
  }
  scan.consumed = static_cast<std::size_t>(p - data);
  return scan;
}

MatrixStatus parseMatrix(const char* data, std::size_t size, std::size_t count, double* out) {
  NumberScan scan = scanNumbers(data, size, true, out, count);
  if (scan.badToken) return MatrixStatus::kNotANumber;
  return scan.numbers == count ? MatrixStatus::kOk : MatrixStatus::kTooFew;
}

MatrixStatus readMatrix(std::FILE* stream, std::size_t count, std::vector<double>* out) {
  out->clear();
  if (count == 0) return MatrixStatus::kOk;
  struct stat st;
  const bool regular = fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode);
  // n numbers need n bytes and n - 1 separators.
  if (regular && count > (static_cast<std::uint64_t>(st.st_size) + 1) / 2)
    return MatrixStatus::kTooFew;
  std::vector<char> buffer;
  try {
    if (count > out->max_size()) return MatrixStatus::kNoMemory;
    if (regular) out->resize(count);
    buffer.resize(kChunkBytes + kMaxNumberChars);
  } catch (const std::bad_alloc&) {
    return MatrixStatus::kNoMemory;
  }

  std::size_t have = 0, filled = 0;
  bool eof = false;
  for (;;) {
    if (!eof) {
      const std::size_t want = buffer.size() - have;
      const std::size_t got = std::fread(buffer.data() + have, 1, want, stream);
      have += got;
      if (got < want) {
        if (std::ferror(stream)) return MatrixStatus::kReadError;
        eof = true;
      }
    }
    if (!regular) {
      // Room for every number this chunk can hold (one per two bytes), so
      // memory follows the input rather than the requested size.
      std::size_t room = std::min(count, filled + have / 2 + 1);
      try {
        if (out->size() < room) out->resize(room);
      } catch (const std::bad_alloc&) {
        return MatrixStatus::kNoMemory;
      }
    }
    NumberScan scan =
        scanNumbers(buffer.data(), have, eof, out->data() + filled, out->size() - filled);
    filled += scan.numbers;
    if (scan.badToken) return MatrixStatus::kNotANumber;
    if (filled == count) return MatrixStatus::kOk;
    if (eof) return MatrixStatus::kTooFew;
    have -= scan.consumed;
    std::memmove(buffer.data(), buffer.data() + scan.consumed, have);
  }
}

char* formatDoubleReference(double value, char* out) {
  if (!std::isfinite(value)) return formatNonFinite(value, out);
  out = std::to_chars(out, out + kMaxDoubleChars, value, std::chars_format::fixed, 8).ptr;
  *out++ = ' ';
  return out;
}

char* formatDouble(double value, char* out) {
  std::uint64_t scaled;
  if (!std::isfinite(value) || !scaledMagnitude(value, &scaled))
    return formatDoubleReference(value, out);
  if (std::signbit(value)) *out++ = '-';
  out = std::to_chars(out, out + 20, scaled / 100000000u).ptr;
  *out++ = '.';
  out = writeEightDigits(static_cast<std::uint32_t>(scaled % 100000000u), out);
  *out++ = ' ';
  return out;
}

char* formatByte(unsigned char value, char* out) {
  if (value >= 100) *out++ = static_cast<char>('0' + value / 100);
  if (value >= 10) *out++ = static_cast<char>('0' + value / 10 % 10);
  *out++ = static_cast<char>('0' + value % 10);
  *out++ = ' ';
  return out;
}

MatrixStatus writeDoubleMatrix(std::FILE* stream, int rows, int cols, const double* array) {
  return writeMatrix(stream, rows, cols, array, kMaxDoubleChars, formatDouble);
}

MatrixStatus writeByteMatrix(std::FILE* stream, int rows, int cols, const unsigned char* array) {
  return writeMatrix(stream, rows, cols, array, kMaxByteChars, formatByte);
}

}  // namespace io_stuff::internal
