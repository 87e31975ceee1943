// Rows behind the squared error of two frames: plain C++ references beside
// the SIMD rows of psnr_x86.cpp, and the choice between them.
#ifndef FRAMES_ROWS_PSNR_ROW_H_
#define FRAMES_ROWS_PSNR_ROW_H_

#include <cstddef>
#include <cstdint>

namespace frames {

// Sum of (a[i] - b[i])^2 over `samples` contiguous samples, each read as the
// row's word (one byte, or two little- or big-endian bytes) and masked with
// `mask` (the 8-bit rows ignore it: every bit of a byte counts).
using SquaredErrorRowFn = std::uint64_t (*)(const unsigned char* a, const unsigned char* b,
                                            std::ptrdiff_t samples, unsigned mask);

// Plain C++; the oracle for the SIMD rows and the tail of each.
std::uint64_t squaredErrorRow8Reference(const unsigned char* a, const unsigned char* b,
                                        std::ptrdiff_t samples, unsigned mask);
std::uint64_t squaredErrorRow16leReference(const unsigned char* a, const unsigned char* b,
                                           std::ptrdiff_t samples, unsigned mask);
std::uint64_t squaredErrorRow16beReference(const unsigned char* a, const unsigned char* b,
                                           std::ptrdiff_t samples, unsigned mask);
#if defined(YUV_X86_ROWS)
// 16 bytes a step; the reference does the rest.
std::uint64_t squaredErrorRow8SSE2(const unsigned char* a, const unsigned char* b,
                                   std::ptrdiff_t samples, unsigned mask);
std::uint64_t squaredErrorRow16leSSE2(const unsigned char* a, const unsigned char* b,
                                      std::ptrdiff_t samples, unsigned mask);
std::uint64_t squaredErrorRow16beSSE2(const unsigned char* a, const unsigned char* b,
                                      std::ptrdiff_t samples, unsigned mask);
// 32 bytes a step; the reference does the rest.
std::uint64_t squaredErrorRow8AVX2(const unsigned char* a, const unsigned char* b,
                                   std::ptrdiff_t samples, unsigned mask);
std::uint64_t squaredErrorRow16leAVX2(const unsigned char* a, const unsigned char* b,
                                      std::ptrdiff_t samples, unsigned mask);
std::uint64_t squaredErrorRow16beAVX2(const unsigned char* a, const unsigned char* b,
                                      std::ptrdiff_t samples, unsigned mask);
#endif

enum class SampleWord { k8, k16le, k16be };

struct SquaredErrorRowKernel {
  const char* name;
  SampleWord word;
  SquaredErrorRowFn row;
  unsigned needs;  // CpuFeature bits (gray_row.h); SSE2 is every x86-64's
};

// Every row built in, fastest first for each word; the references last.
inline constexpr SquaredErrorRowKernel kSquaredErrorRowKernels[] = {
#if defined(YUV_X86_ROWS)
    {"8-avx2", SampleWord::k8, squaredErrorRow8AVX2, 1u << 1},
    {"16le-avx2", SampleWord::k16le, squaredErrorRow16leAVX2, 1u << 1},
    {"16be-avx2", SampleWord::k16be, squaredErrorRow16beAVX2, 1u << 1},
    {"8-sse2", SampleWord::k8, squaredErrorRow8SSE2, 0},
    {"16le-sse2", SampleWord::k16le, squaredErrorRow16leSSE2, 0},
    {"16be-sse2", SampleWord::k16be, squaredErrorRow16beSSE2, 0},
#endif
    {"8-reference", SampleWord::k8, squaredErrorRow8Reference, 0},
    {"16le-reference", SampleWord::k16le, squaredErrorRow16leReference, 0},
    {"16be-reference", SampleWord::k16be, squaredErrorRow16beReference, 0},
};

// The fastest row for `word` that a CPU with these features runs.
SquaredErrorRowFn selectSquaredErrorRow(SampleWord word, unsigned cpuFeatures);

}  // namespace frames

#endif  // FRAMES_ROWS_PSNR_ROW_H_
