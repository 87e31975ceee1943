/*
 * Chooses a routine that packs an RGB row to gray by CPU feature bits, falling back to a plain
 * loop.
 */
#include "core/pack_gray_row.h"

namespace aqt {

unsigned packCpuFeatures() {
  unsigned features = 0;
#if defined(YUV_X86_ROWS)
  if (__builtin_cpu_supports("ssse3")) features |= kPackCpuSsse3;
#endif
  return features;
}

std::ptrdiff_t packGrayRowReference(const unsigned char* rgb, unsigned char* gray,
                                    std::ptrdiff_t pixels) {
  for (std::ptrdiff_t i = 0; i < pixels; ++i, rgb += 3) {
    // Stops at the first pixel that is not gray: (5,5,5), (5,6,5) returns 1 with gray[0] = 5.
    if (rgb[0] != rgb[1] || rgb[0] != rgb[2]) return i;
    gray[i] = rgb[0];
  }
  return pixels;
}

PackGrayRowFn selectPackGrayRow(unsigned cpuFeatures) {
  // The first kernel that can run wins, so table order is the preference.
  for (const PackGrayRowKernel& kernel : kPackGrayRowKernels) {
    if (canRun(kernel, cpuFeatures)) return kernel.row;
  }
  return packGrayRowReference;
}

}  // namespace aqt
