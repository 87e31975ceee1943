/*
 * Detects the CPU's SIMD features as a bit mask, picks the gray-to-RGB row that suits them and the
 * output size, and holds the plain loop that also finishes the SIMD rows' leftover pixels.
 */
#include "gray_row.h"

#include <cstdint>

namespace frames {

unsigned detectCpuFeatures() {
  unsigned features = 0;
#if defined(YUV_X86_ROWS)
  // These also check that the OS saves the AVX registers.
  if (__builtin_cpu_supports("ssse3")) features |= kCpuSsse3;
  if (__builtin_cpu_supports("avx2")) features |= kCpuAvx2;
#endif
  return features;
}

void expandGrayRowReference(const unsigned char* luma, unsigned char* rgb, std::ptrdiff_t pixels) {
  for (std::ptrdiff_t i = 0; i < pixels; ++i) {
    const unsigned char gray = luma[i];
    rgb[3 * i] = gray;
    rgb[3 * i + 1] = gray;
    rgb[3 * i + 2] = gray;
  }
}

GrayRowFn selectGrayRow(unsigned cpuFeatures, std::int64_t outputBytes) {
  for (const GrayRowKernel& kernel : kGrayRowKernels) {
    // Below 16 MiB an AVX2 CPU passes over the streaming row and takes the next entry.
    if (kernel.streams && outputBytes < kStreamingBytes) continue;
    if (canRun(kernel, cpuFeatures)) return kernel.row;
  }
  return expandGrayRowReference;
}

}  // namespace frames
