// Row kernels of the SSIM of two planes, FFmpeg's ssim filter's arithmetic:
// the sums of a row of 4x4 blocks, and the SSIM of the 8x8 windows that two
// neighbouring block rows make (a window every 4 pixels), added up along the
// row. A portable reference beside SIMD rows on x86, and the choice between
// them for a CPU.
#ifndef FRAMES_ROWS_SSIM_ROW_H_
#define FRAMES_ROWS_SSIM_ROW_H_

#include <cstddef>
#include <cstdint>

namespace frames {

// The sums of a row of 4x4 blocks of planes a and b, one array a sum: s1 is
// the sum of a's samples, s2 of b's, ss of their squares (a's and b's
// together), s12 of their products. 8-bit samples fit 32 bits, deeper ones
// take 64.
template <typename T>
struct SsimBlockSums {
  T* s1;
  T* s2;
  T* ss;
  T* s12;
};
using SsimSums8 = SsimBlockSums<std::int32_t>;
using SsimSums16 = SsimBlockSums<std::int64_t>;

// The sums of `blocks` blocks: 4 lines of 4 x blocks samples from a and from
// b, a line `stride` bytes after the one above. The 8-bit rows take a byte a
// sample; the 16-bit rows a little-endian word, masked with `mask`.
using SsimBlocks8Fn = void (*)(const unsigned char* a, const unsigned char* b,
                               std::ptrdiff_t stride, std::ptrdiff_t blocks, const SsimSums8& sums);
using SsimBlocks16Fn = void (*)(const unsigned char* a, const unsigned char* b,
                                std::ptrdiff_t stride, std::ptrdiff_t blocks, unsigned mask,
                                const SsimSums16& sums);

// The SSIM of windows 0 .. windows - 1, window i being blocks i and i + 1 of
// the block rows top and bottom, added in order from 0: at 8 bits FFmpeg's
// integer formula with the constants of a 255 peak, each window a float and
// the sum a double; deeper, its 64-bit formula with peak `max`, the sum a
// float. The SIMD rows return the very same sum.
using SsimWindows8Fn = double (*)(const SsimSums8& top, const SsimSums8& bottom,
                                  std::ptrdiff_t windows);
using SsimWindows16Fn = float (*)(const SsimSums16& top, const SsimSums16& bottom,
                                  std::ptrdiff_t windows, int max);

// One window of each kind: the terms the rows add up.
float ssimWindow8(std::int32_t s1, std::int32_t s2, std::int32_t ss, std::int32_t s12);
float ssimWindow16(std::int64_t s1, std::int64_t s2, std::int64_t ss, std::int64_t s12, int max);

// Plain C++; the oracles of the SIMD rows, and their tails.
void ssimBlocks8Reference(const unsigned char* a, const unsigned char* b, std::ptrdiff_t stride,
                          std::ptrdiff_t blocks, const SsimSums8& sums);
void ssimBlocks16Reference(const unsigned char* a, const unsigned char* b, std::ptrdiff_t stride,
                           std::ptrdiff_t blocks, unsigned mask, const SsimSums16& sums);
double ssimWindows8Reference(const SsimSums8& top, const SsimSums8& bottom, std::ptrdiff_t windows);
float ssimWindows16Reference(const SsimSums16& top, const SsimSums16& bottom,
                             std::ptrdiff_t windows, int max);

#if defined(YUV_X86_ROWS)
// 4 blocks (16 samples) a step; the reference does the rest.
void ssimBlocks8SSE2(const unsigned char* a, const unsigned char* b, std::ptrdiff_t stride,
                     std::ptrdiff_t blocks, const SsimSums8& sums);
double ssimWindows8SSE2(const SsimSums8& top, const SsimSums8& bottom, std::ptrdiff_t windows);
// 8 blocks or 8 windows a step.
void ssimBlocks8AVX2(const unsigned char* a, const unsigned char* b, std::ptrdiff_t stride,
                     std::ptrdiff_t blocks, const SsimSums8& sums);
double ssimWindows8AVX2(const SsimSums8& top, const SsimSums8& bottom, std::ptrdiff_t windows);
// 4 blocks or 4 windows a step.
void ssimBlocks16AVX2(const unsigned char* a, const unsigned char* b, std::ptrdiff_t stride,
                      std::ptrdiff_t blocks, unsigned mask, const SsimSums16& sums);
float ssimWindows16AVX2(const SsimSums16& top, const SsimSums16& bottom, std::ptrdiff_t windows,
                        int max);
#endif

// The rows one plane is measured with.
struct SsimRows {
  SsimBlocks8Fn blocks8;
  SsimWindows8Fn windows8;
  SsimBlocks16Fn blocks16;
  SsimWindows16Fn windows16;
};

// Every set of rows built in, fastest first; the reference last.
struct SsimRowKernel {
  const char* name;
  SsimRows rows;
  unsigned needs;  // CpuFeature bits (gray_row.h)
};

inline constexpr SsimRowKernel kSsimRowKernels[] = {
#if defined(YUV_X86_ROWS)
    {"avx2", {ssimBlocks8AVX2, ssimWindows8AVX2, ssimBlocks16AVX2, ssimWindows16AVX2}, 1u << 1},
    // SSE2 is every x86-64's; its 16-bit rows are the reference's.
    {"sse2", {ssimBlocks8SSE2, ssimWindows8SSE2, ssimBlocks16Reference, ssimWindows16Reference}, 0},
#endif
    {"reference",
     {ssimBlocks8Reference, ssimWindows8Reference, ssimBlocks16Reference, ssimWindows16Reference},
     0},
};

// The fastest rows a CPU with these features runs.
SsimRows selectSsimRows(unsigned cpuFeatures);

}  // namespace frames

#endif  // FRAMES_ROWS_SSIM_ROW_H_
