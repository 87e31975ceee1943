/*
 * Sums squared sample differences one sample at a time, for bytes and for 16-bit words of either
 * byte order, and picks a row from the table in psnr_row.h for a given word and CPU. The 16-bit
 * loops build each word from its two bytes, so neither the host's byte order nor the buffers'
 * alignment matters. The SIMD rows call these loops for the samples left after their last full
 * step, so a change of result here changes theirs too.
 */
#include "rows/psnr_row.h"

namespace frames {
namespace {

inline unsigned word16le(const unsigned char* p) { return p[0] | (unsigned{p[1]} << 8); }
inline unsigned word16be(const unsigned char* p) { return (unsigned{p[0]} << 8) | p[1]; }

// Multiplied in 64 bits because a 16-bit difference can reach 65535, whose square, 4294836225,
// does not fit an int.
inline std::uint64_t squared(int d) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(d) * d);
}

}  // namespace

std::uint64_t squaredErrorRow8Reference(const unsigned char* a, const unsigned char* b,
                                        std::ptrdiff_t samples, unsigned /*mask*/) {
  std::uint64_t sum = 0;
  for (std::ptrdiff_t i = 0; i < samples; ++i) sum += squared(int{a[i]} - int{b[i]});
  return sum;
}

std::uint64_t squaredErrorRow16leReference(const unsigned char* a, const unsigned char* b,
                                           std::ptrdiff_t samples, unsigned mask) {
  std::uint64_t sum = 0;
  for (std::ptrdiff_t i = 0; i < samples; ++i) {
    sum += squared(static_cast<int>(word16le(a + 2 * i) & mask) -
                   static_cast<int>(word16le(b + 2 * i) & mask));
  }
  return sum;
}

std::uint64_t squaredErrorRow16beReference(const unsigned char* a, const unsigned char* b,
                                           std::ptrdiff_t samples, unsigned mask) {
  std::uint64_t sum = 0;
  for (std::ptrdiff_t i = 0; i < samples; ++i) {
    sum += squared(static_cast<int>(word16be(a + 2 * i) & mask) -
                   static_cast<int>(word16be(b + 2 * i) & mask));
  }
  return sum;
}

SquaredErrorRowFn selectSquaredErrorRow(SampleWord word, unsigned cpuFeatures) {
  for (const SquaredErrorRowKernel& kernel : kSquaredErrorRowKernels) {
    // A row qualifies when no bit it needs is absent from cpuFeatures. The first match wins, so
    // the table's order decides which row runs.
    if (kernel.word == word && (kernel.needs & ~cpuFeatures) == 0) return kernel.row;
  }
  return word == SampleWord::k8 ? squaredErrorRow8Reference
                                : (word == SampleWord::k16le ? squaredErrorRow16leReference
                                                             : squaredErrorRow16beReference);
}

}  // namespace frames
