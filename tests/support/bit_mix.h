// A 32-bit integer hash (two multiply-xorshift rounds) for test data that
// looks like noise yet is the same on every run: sample i of a frame is
// mixBits(seed + i).
#ifndef TESTS_SUPPORT_BIT_MIX_H_
#define TESTS_SUPPORT_BIT_MIX_H_

#include <cstdint>

inline std::uint32_t mixBits(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  return x ^ (x >> 16);
}

#endif  // TESTS_SUPPORT_BIT_MIX_H_
