/*
 * Scores the similarity of two planes in two stages. The block rows reduce each 4x4 block to four
 * sums: the samples of a, those of b, the squares of both, and the cross products. The window rows
 * then join two neighbouring rows of blocks into 8x8 windows that start one block apart, and
 * return the total of their scores, not the mean. Both block rows must therefore be summed before
 * a window row runs.
 */
#include "ssim_row.h"

#include <cstdint>

namespace frames {
namespace {

// FFmpeg's constants for 8-bit samples: (0.01 x 255)^2 and (0.03 x 255)^2,
// scaled by the 64 samples of a window (and 63 for the variance's n - 1),
// rounded as its integer arithmetic takes them.
constexpr int kC1Of8Bits = static_cast<int>(.01 * .01 * 255 * 255 * 64 + .5);
// Comes to 235963, from 0.0009 x 65025 x 4032 = 235962.72; the constant above comes to 416.
constexpr int kC2Of8Bits = static_cast<int>(.03 * .03 * 255 * 255 * 64 * 63 + .5);

inline unsigned word16le(const unsigned char* p) { return p[0] | (unsigned{p[1]} << 8); }

// The four sums of window i: blocks i and i + 1 of both rows.
template <typename T>
inline T windowSum(const T* top, const T* bottom, std::ptrdiff_t i) {
  return top[i] + top[i + 1] + bottom[i] + bottom[i + 1];
}

}  // namespace

// Identical windows score 1: vars equals 2 * covar, so numerator and denominator agree. The
// constants keep the denominator above zero even for black windows. 32 bits suffice for 8-bit
// samples: s1 is at most 64 x 255 = 16320, and ss * 64 at most 532684800.
float ssimWindow8(std::int32_t s1, std::int32_t s2, std::int32_t ss, std::int32_t s12) {
  const std::int32_t vars = ss * 64 - s1 * s1 - s2 * s2;
  const std::int32_t covar = s12 * 64 - s1 * s2;
  return static_cast<float>(2 * s1 * s2 + kC1Of8Bits) * static_cast<float>(2 * covar + kC2Of8Bits) /
         (static_cast<float>(s1 * s1 + s2 * s2 + kC1Of8Bits) *
          static_cast<float>(vars + kC2Of8Bits));
}

float ssimWindow16(std::int64_t s1, std::int64_t s2, std::int64_t ss, std::int64_t s12, int max) {
  // The constants as FFmpeg works them out in double, left to right.
  const std::int64_t c1 = static_cast<std::int64_t>(.01 * .01 * max * max * 64 + .5);
  // Starting with the double factors keeps max * max out of int, where 65535 squared would
  // overflow.
  const std::int64_t c2 = static_cast<std::int64_t>(.03 * .03 * max * max * 64 * 63 + .5);
  const std::int64_t vars = ss * 64 - s1 * s1 - s2 * s2;
  const std::int64_t covar = s12 * 64 - s1 * s2;
  return static_cast<float>(2 * s1 * s2 + c1) * static_cast<float>(2 * covar + c2) /
         (static_cast<float>(s1 * s1 + s2 * s2 + c1) * static_cast<float>(vars + c2));
}

// Blocks lie side by side, 4 samples apart, and each reads four lines. Both planes share one
// stride.
void ssimBlocks8Reference(const unsigned char* a, const unsigned char* b, std::ptrdiff_t stride,
                          std::ptrdiff_t blocks, const SsimSums8& sums) {
  for (std::ptrdiff_t z = 0; z < blocks; ++z) {
    std::int32_t s1 = 0;
    std::int32_t s2 = 0;
    std::int32_t ss = 0;
    std::int32_t s12 = 0;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        const std::int32_t p = a[4 * z + x + y * stride];
        const std::int32_t q = b[4 * z + x + y * stride];
        s1 += p;
        s2 += q;
        ss += p * p + q * q;
        s12 += p * q;
      }
    }
    sums.s1[z] = s1;
    sums.s2[z] = s2;
    sums.ss[z] = ss;
    sums.s12[z] = s12;
  }
}

void ssimBlocks16Reference(const unsigned char* a, const unsigned char* b, std::ptrdiff_t stride,
                           std::ptrdiff_t blocks, unsigned mask, const SsimSums16& sums) {
  for (std::ptrdiff_t z = 0; z < blocks; ++z) {
    std::uint64_t s1 = 0;
    std::uint64_t s2 = 0;
    std::uint64_t ss = 0;
    std::uint64_t s12 = 0;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        // Only the sample index is doubled, as stride already counts bytes.
        const std::ptrdiff_t at = 2 * (4 * z + x) + y * stride;
        const std::uint64_t p = word16le(a + at) & mask;
        const std::uint64_t q = word16le(b + at) & mask;
        s1 += p;
        s2 += q;
        // Needs 64 bits: a single square of 65535 nearly fills 32, and a block adds up to 32 of
        // them.
        ss += p * p + q * q;
        s12 += p * q;
      }
    }
    sums.s1[z] = static_cast<std::int64_t>(s1);
    sums.s2[z] = static_cast<std::int64_t>(s2);
    sums.ss[z] = static_cast<std::int64_t>(ss);
    sums.s12[z] = static_cast<std::int64_t>(s12);
  }
}

// Window i also reads block i + 1, so both sets of sums must hold windows + 1 entries.
double ssimWindows8Reference(const SsimSums8& top, const SsimSums8& bottom,
                             std::ptrdiff_t windows) {
  double sum = 0;
  for (std::ptrdiff_t i = 0; i < windows; ++i) {
    sum += ssimWindow8(windowSum(top.s1, bottom.s1, i), windowSum(top.s2, bottom.s2, i),
                       windowSum(top.ss, bottom.ss, i), windowSum(top.s12, bottom.s12, i));
  }
  return sum;
}

float ssimWindows16Reference(const SsimSums16& top, const SsimSums16& bottom,
                             std::ptrdiff_t windows, int max) {
  // Added up in float, unlike the double of the 8-bit version, so the rounding depends on the
  // order of the additions.
  float sum = 0;
  for (std::ptrdiff_t i = 0; i < windows; ++i) {
    sum += ssimWindow16(windowSum(top.s1, bottom.s1, i), windowSum(top.s2, bottom.s2, i),
                        windowSum(top.ss, bottom.ss, i), windowSum(top.s12, bottom.s12, i), max);
  }
  return sum;
}

SsimRows selectSsimRows(unsigned cpuFeatures) {
  for (const SsimRowKernel& kernel : kSsimRowKernels) {
    // Takes the first set whose needed bits are all present in cpuFeatures.
    if ((kernel.needs & ~cpuFeatures) == 0) return kernel.rows;
  }
  return kSsimRowKernels[sizeof kSsimRowKernels / sizeof kSsimRowKernels[0] - 1].rows;
}

}  // namespace frames
