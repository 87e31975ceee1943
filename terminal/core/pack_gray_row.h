// The rows under the terminal's copy of a bitmap (core/bitmap_store.h): a
// bitmap's leading gray pixels packed to one byte a pixel. A plain reference,
// an SSSE3 row on x86, and the choice between them for a given CPU.
#ifndef TERMINAL_CORE_PACK_GRAY_ROW_H_
#define TERMINAL_CORE_PACK_GRAY_ROW_H_

#include <cstddef>

namespace aqt {

// Stores one byte a pixel into gray for the leading pixels of rgb (3 x
// pixels bytes) that have R = G = B, and returns how many there are (pixels
// when all are gray). gray past that count is left untouched.
using PackGrayRowFn = std::ptrdiff_t (*)(const unsigned char* rgb, unsigned char* gray,
                                         std::ptrdiff_t pixels);

// CPU features a row may need, as bits of a mask.
enum PackCpuFeature : unsigned {
  kPackCpuSsse3 = 1u << 0,
};

// The features of the CPU this process runs on (0 where no SIMD row is built).
unsigned packCpuFeatures();

// Plain C++; the oracle for the other rows and the tail of every SIMD row.
std::ptrdiff_t packGrayRowReference(const unsigned char* rgb, unsigned char* gray,
                                    std::ptrdiff_t pixels);
#if defined(YUV_X86_ROWS)
// 16 pixels per step with pshufb; the reference does the rest and finds the
// first pixel that is not gray.
std::ptrdiff_t packGrayRowSSSE3(const unsigned char* rgb, unsigned char* gray,
                                std::ptrdiff_t pixels);
#endif

struct PackGrayRowKernel {
  const char* name;
  PackGrayRowFn row;
  unsigned needs;  // PackCpuFeature bits
};

// Every packing row built in, fastest first; the reference, which needs
// nothing, is last.
inline constexpr PackGrayRowKernel kPackGrayRowKernels[] = {
#if defined(YUV_X86_ROWS)
    {"ssse3", packGrayRowSSSE3, kPackCpuSsse3},
#endif
    {"reference", packGrayRowReference, 0},
};

// True when a CPU with these features can run the kernel.
constexpr bool canRun(const PackGrayRowKernel& kernel, unsigned cpuFeatures) {
  return (kernel.needs & ~cpuFeatures) == 0;
}

// The fastest packing row a CPU with these features can run.
PackGrayRowFn selectPackGrayRow(unsigned cpuFeatures);

}  // namespace aqt

#endif  // TERMINAL_CORE_PACK_GRAY_ROW_H_
