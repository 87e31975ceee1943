// Row kernels behind expandGrayToRGB: a portable reference row, SIMD rows on x86, and the
// choice between them for a given CPU.
#ifndef FRAMES_ROWS_GRAY_ROW_H_
#define FRAMES_ROWS_GRAY_ROW_H_

#include <cstddef>
#include <cstdint>

namespace frames {

// Writes each of the pixels luma bytes three times into rgb (3 x pixels bytes).
using GrayRowFn = void (*)(const unsigned char* luma, unsigned char* rgb, std::ptrdiff_t pixels);

// CPU features a row may need, as bits of a mask.
enum CpuFeature : unsigned {
  kCpuSsse3 = 1u << 0,
  kCpuAvx2 = 1u << 1,
};

// The features of the CPU this process runs on (0 where no SIMD row is built).
unsigned detectCpuFeatures();

// Plain C++; the oracle for the other rows and the tail of every SIMD row.
void expandGrayRowReference(const unsigned char* luma, unsigned char* rgb, std::ptrdiff_t pixels);

#if defined(YUV_X86_ROWS)
// 16 pixels per step with pshufb; the reference does the rest.
void expandGrayRowSSSE3(const unsigned char* luma, unsigned char* rgb, std::ptrdiff_t pixels);
// 32 pixels per step with vpshufb; the reference does the rest.
void expandGrayRowAVX2(const unsigned char* luma, unsigned char* rgb, std::ptrdiff_t pixels);
// The AVX2 row with non-temporal stores (streamingCopy): the output goes to
// memory without first being read into the cache, which saves a third of the
// memory traffic when the output is too large to stay cached anyway.
void expandGrayRowAVX2Stream(const unsigned char* luma, unsigned char* rgb, std::ptrdiff_t pixels);
#endif

struct GrayRowKernel {
  const char* name;
  GrayRowFn row;
  unsigned needs;  // CpuFeature bits
  bool streams;    // non-temporal stores: only for outputs of kStreamingBytes or more
};

// Outputs from this size on go through a streaming row where there is one.
// Smaller ones (a 1080p bitmap is 6 MB) can stay in the last-level cache for
// the reader that comes right after; from about half of it up, the output
// and the planes around it cannot, and streaming saves the reads.
inline constexpr std::int64_t kStreamingBytes = std::int64_t{16} << 20;

// Every row built into this program, fastest first; the reference, which needs
// nothing, is last.
inline constexpr GrayRowKernel kGrayRowKernels[] = {
#if defined(YUV_X86_ROWS)
    {"avx2-stream", expandGrayRowAVX2Stream, kCpuAvx2, true},
    {"avx2", expandGrayRowAVX2, kCpuAvx2, false},
    {"ssse3", expandGrayRowSSSE3, kCpuSsse3, false},
#endif
    {"reference", expandGrayRowReference, 0, false},
};

// True when a CPU with these features can run the kernel.
constexpr bool canRun(const GrayRowKernel& kernel, unsigned cpuFeatures) {
  return (kernel.needs & ~cpuFeatures) == 0;
}

// The fastest row a CPU with these features can run for an output of
// outputBytes bytes.
GrayRowFn selectGrayRow(unsigned cpuFeatures, std::int64_t outputBytes);

}  // namespace frames

#endif  // FRAMES_ROWS_GRAY_ROW_H_
