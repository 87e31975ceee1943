/*
 * Sums a byte test in one pass: C3 A9 gives 1.
 */
#include "utf8.h"

namespace common {

std::size_t utf8CodePoints(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

}  // namespace common
