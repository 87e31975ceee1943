// Rows behind the difference picture: the difference of two lines of 8-bit
// samples, amplified by 2^log2Factor and clamped to a byte, as magnitudes
// (|a - b|, black where equal) or signed about mid-gray (128 + a - b).
#ifndef FRAMES_ROWS_DIFFERENCE_ROW_H_
#define FRAMES_ROWS_DIFFERENCE_ROW_H_

#include <cstddef>

namespace frames {

enum class DifferenceKind { kMagnitude, kSigned };

// min(255, |a - b| << log2Factor), or clamp(128 + ((a - b) << log2Factor)),
// for width samples; log2Factor from 0 to 7.
using Difference8RowFn = void (*)(const unsigned char* a, const unsigned char* b,
                                  unsigned char* out, int log2Factor, std::ptrdiff_t width);

void magnitudeDifference8RowReference(const unsigned char* a, const unsigned char* b,
                                      unsigned char* out, int log2Factor, std::ptrdiff_t width);
void signedDifference8RowReference(const unsigned char* a, const unsigned char* b,
                                   unsigned char* out, int log2Factor, std::ptrdiff_t width);
#if defined(YUV_X86_ROWS)
// 32 samples a step; the reference does the rest.
void magnitudeDifference8RowAVX2(const unsigned char* a, const unsigned char* b, unsigned char* out,
                                 int log2Factor, std::ptrdiff_t width);
void signedDifference8RowAVX2(const unsigned char* a, const unsigned char* b, unsigned char* out,
                              int log2Factor, std::ptrdiff_t width);
#endif

// The fastest row of that kind a CPU with these features (detectCpuFeatures)
// can run.
Difference8RowFn selectDifference8Row(DifferenceKind kind, unsigned cpuFeatures);

}  // namespace frames

#endif  // FRAMES_ROWS_DIFFERENCE_ROW_H_
