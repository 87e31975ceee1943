// The matrix parser on any text: the first byte picks how many numbers to
// ask for. Its verdict must be strtod's: every accepted number equal to what
// strtod makes of its token, a rejection exactly at the first token strtod
// refuses; and formatting any parsed value must stay within its bound.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "matrix.h"

using namespace io_stuff::internal;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  constexpr std::size_t kMaxInput = 1 << 14;
  if (size < 1 || size > kMaxInput) return 0;
  const std::size_t count = data[0];
  const char* text = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;

  std::vector<double> values(count + 1);
  const MatrixStatus status = parseMatrix(text, length, count, values.data());
  if (status != MatrixStatus::kOk && status != MatrixStatus::kTooFew &&
      status != MatrixStatus::kNotANumber) {
    __builtin_trap();
  }

  // Token by token, as strtod in the C locale sees them. Each token before
  // the parser stopped must be a whole strtod number, stored as strtod
  // makes it; kNotANumber must stop at the first token strtod refuses (or
  // one too long to take), kTooFew only where the tokens ran out.
  const auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  const char* p = text;
  const char* end = text + length;
  std::size_t i = 0;
  bool refused = false;
  for (; i < count; ++i) {
    while (p < end && isBlank(*p)) ++p;
    if (p == end) break;
    const char* tokenEnd = p;
    while (tokenEnd < end && !isBlank(*tokenEnd)) ++tokenEnd;
    const std::string token(p, tokenEnd);
    char* parsedEnd = nullptr;
    const double expected = std::strtod(token.c_str(), &parsedEnd);
    if (parsedEnd != token.c_str() + token.size() || token.size() > kMaxNumberChars) {
      refused = true;
      break;
    }
    if (std::memcmp(&expected, &values[i], sizeof expected) != 0 &&
        !(expected != expected && values[i] != values[i])) {
      __builtin_trap();
    }
    char formatted[kMaxDoubleChars];
    if (formatDouble(values[i], formatted) - formatted > static_cast<long>(kMaxDoubleChars))
      __builtin_trap();
    p = tokenEnd;
  }
  const MatrixStatus expectedStatus = refused      ? MatrixStatus::kNotANumber
                                      : i == count ? MatrixStatus::kOk
                                                   : MatrixStatus::kTooFew;
  if (status != expectedStatus) __builtin_trap();
  return 0;
}
