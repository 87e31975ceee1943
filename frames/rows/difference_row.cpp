/*
 * Turns two lines of 8-bit samples into one line of amplified differences, one sample at a time,
 * and picks between these plain loops and the AVX2 rows, which call the same loops for the last
 * width % 32 samples, so both must agree on every byte.
 */
#include "rows/difference_row.h"

#include <algorithm>

#include "rows/gray_row.h"

namespace frames {

void magnitudeDifference8RowReference(const unsigned char* a, const unsigned char* b,
                                      unsigned char* out, int log2Factor, std::ptrdiff_t width) {
  for (std::ptrdiff_t x = 0; x < width; ++x) {
    const int d = a[x] > b[x] ? a[x] - b[x] : b[x] - a[x];
    // Clamps before narrowing, as the cast alone would wrap: 40 << 3 is 320 and stores 255, not
    // 64.
    out[x] = static_cast<unsigned char>(std::min(d << log2Factor, 255));
  }
}

void signedDifference8RowReference(const unsigned char* a, const unsigned char* b,
                                   unsigned char* out, int log2Factor, std::ptrdiff_t width) {
  for (std::ptrdiff_t x = 0; x < width; ++x) {
    // Multiplies because d can be negative: 10 - 13 at log2Factor 2 gives -12 and stores 116.
    const int d = (static_cast<int>(a[x]) - static_cast<int>(b[x])) * (1 << log2Factor);
    out[x] = static_cast<unsigned char>(std::clamp(128 + d, 0, 255));
  }
}

Difference8RowFn selectDifference8Row(DifferenceKind kind, unsigned cpuFeatures) {
#if defined(YUV_X86_ROWS)
  if ((cpuFeatures & kCpuAvx2) != 0) {
    return kind == DifferenceKind::kMagnitude ? magnitudeDifference8RowAVX2
                                              : signedDifference8RowAVX2;
  }
#else
  (void)cpuFeatures;
#endif
  return kind == DifferenceKind::kMagnitude ? magnitudeDifference8RowReference
                                            : signedDifference8RowReference;
}

}  // namespace frames
