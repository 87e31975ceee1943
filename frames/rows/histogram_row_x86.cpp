// Fast rows for x86. The histogram rows are plain 64-bit code: the
// counting stays scalar (a vector scatter of increments would lose the
// counts of equal bins in one register), and what they save is the
// dependency between increments of one counter, by spreading neighbouring
// samples over the lanes, and the reading of samples one at a time. The
// waveform rows of 16-bit words carry their own target attributes.
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "rows/histogram_row.h"

namespace frames {
namespace {

constexpr int kLane = kHistogramLaneStride;

// Bytes are their own bins at 8 bits, and a waveform of fewer bins drops
// low bits; the two are separate loops so that the common one shifts
// nothing.
template <bool kFolds>
void count8Lanes(const unsigned char* line, std::ptrdiff_t samples, int fold,
                 std::uint32_t* counts) {
  std::uint32_t* lane0 = counts;
  std::uint32_t* lane1 = counts + kLane;
  std::uint32_t* lane2 = counts + 2 * kLane;
  std::uint32_t* lane3 = counts + 3 * kLane;
  const auto bin = [fold](std::uint64_t w, int at) -> std::size_t {
    const std::size_t b = (w >> at) & 0xff;
    return kFolds ? b >> fold : b;
  };
  for (std::ptrdiff_t i = 0; i + 16 <= samples; i += 16) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, line + i, sizeof a);
    std::memcpy(&b, line + i + 8, sizeof b);
    ++lane0[bin(a, 0)];
    ++lane1[bin(a, 8)];
    ++lane2[bin(a, 16)];
    ++lane3[bin(a, 24)];
    ++lane0[bin(a, 32)];
    ++lane1[bin(a, 40)];
    ++lane2[bin(a, 48)];
    ++lane3[bin(a, 56)];
    ++lane0[bin(b, 0)];
    ++lane1[bin(b, 8)];
    ++lane2[bin(b, 16)];
    ++lane3[bin(b, 24)];
    ++lane0[bin(b, 32)];
    ++lane1[bin(b, 40)];
    ++lane2[bin(b, 48)];
    ++lane3[bin(b, 56)];
  }
}

}  // namespace

void histogramRow8Lanes(const unsigned char* line, std::ptrdiff_t samples,
                        const SampleLayout& layout, std::uint32_t* counts) {
  if (layout.fold == 0) {
    count8Lanes<false>(line, samples, 0, counts);
  } else {
    count8Lanes<true>(line, samples, layout.fold, counts);
  }
  const std::ptrdiff_t done = samples / 16 * 16;
  histogramRowReference(line + done, samples - done, layout, counts);
}

namespace {

// Bin k of the four words in a 64-bit load (k from the low end) is
// (load >> (16 k + kShift)) & mask: the word's shift and the fold in one.
template <bool kSwap, int kShift>
void count16Lanes(const unsigned char* line, std::ptrdiff_t samples, unsigned mask,
                  std::uint32_t* counts) {
  std::uint32_t* lane0 = counts;
  std::uint32_t* lane1 = counts + kLane;
  std::uint32_t* lane2 = counts + 2 * kLane;
  std::uint32_t* lane3 = counts + 3 * kLane;
  const std::uint64_t m = mask;
  for (std::ptrdiff_t i = 0; i + 8 <= samples; i += 8) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, line + 2 * i, sizeof a);
    std::memcpy(&b, line + 2 * i + 8, sizeof b);
    if (kSwap) {
      a = __builtin_bswap64(a);
      b = __builtin_bswap64(b);
    }
    ++lane0[(a >> kShift) & m];
    ++lane1[(a >> (16 + kShift)) & m];
    ++lane2[(a >> (32 + kShift)) & m];
    ++lane3[(a >> (48 + kShift)) & m];
    ++lane0[(b >> kShift) & m];
    ++lane1[(b >> (16 + kShift)) & m];
    ++lane2[(b >> (32 + kShift)) & m];
    ++lane3[(b >> (48 + kShift)) & m];
  }
}

using Count16Fn = void (*)(const unsigned char* line, std::ptrdiff_t samples, unsigned mask,
                           std::uint32_t* counts);

// One loop a shift, so that every shift is a constant: a shift by a
// register costs a move to cl besides.
template <bool kSwap, std::size_t... kShift>
constexpr std::array<Count16Fn, sizeof...(kShift)> count16Loops(std::index_sequence<kShift...>) {
  return {count16Lanes<kSwap, static_cast<int>(kShift)>...};
}
constexpr auto kCount16Little = count16Loops<false>(std::make_index_sequence<16>());
constexpr auto kCount16Big = count16Loops<true>(std::make_index_sequence<16>());

}  // namespace

void histogramRow16Lanes(const unsigned char* line, std::ptrdiff_t samples,
                         const SampleLayout& layout, std::uint32_t* counts) {
  // ((word >> shift) & mask) >> fold is (word >> (shift + fold)) & (mask >>
  // fold) for a mask of low bits, and stays within the word while the mask
  // does.
  const unsigned mask = layout.mask >> layout.fold;
  const int shift = layout.shift + layout.fold;
  const bool lowBits = (layout.mask & (layout.mask + 1)) == 0;
  std::ptrdiff_t done = 0;
  if (lowBits && shift < 16 && (std::uint64_t{mask} << shift) <= 0xffff) {
    (layout.bigEndian ? kCount16Big : kCount16Little)[shift](line, samples, mask, counts);
    done = samples / 8 * 8;
  }
  histogramRowReference(line + 2 * done, samples - done, layout, counts);
}

void waveformRow8OneToOne(const unsigned char* line, const std::int64_t* columnStart,
                          std::ptrdiff_t columns, const SampleLayout& layout, int bins,
                          std::uint16_t* counts) {
  const unsigned char* p = line + columnStart[0];
  const int fold = layout.fold;
  for (std::ptrdiff_t c = 0; c < columns; ++c) ++counts[c * bins + (p[c] >> fold)];
}

__attribute__((target("sse2"))) void waveformRow16OneToOneSSE2(const unsigned char* line,
                                                               const std::int64_t* columnStart,
                                                               std::ptrdiff_t columns,
                                                               const SampleLayout& layout, int bins,
                                                               std::uint16_t* counts) {
  const unsigned char* p = line + 2 * columnStart[0];
  const __m128i shift = _mm_cvtsi32_si128(layout.shift);
  const __m128i fold = _mm_cvtsi32_si128(layout.fold);
  const __m128i mask = _mm_set1_epi16(static_cast<short>(layout.mask));
  alignas(16) std::uint16_t found[8];
  std::ptrdiff_t c = 0;
  for (; c + 8 <= columns; c += 8) {
    __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * c));
    if (layout.bigEndian) w = _mm_or_si128(_mm_slli_epi16(w, 8), _mm_srli_epi16(w, 8));
    w = _mm_srl_epi16(_mm_and_si128(_mm_srl_epi16(w, shift), mask), fold);
    _mm_store_si128(reinterpret_cast<__m128i*>(found), w);
    std::uint16_t* column = counts + c * bins;
    for (int k = 0; k < 8; ++k) ++column[k * bins + found[k]];
  }
  waveformRowReference(line, columnStart + c, columns - c, layout, bins, counts + c * bins);
}

__attribute__((target("avx2"))) void waveformRow16OneToOneAVX2(const unsigned char* line,
                                                               const std::int64_t* columnStart,
                                                               std::ptrdiff_t columns,
                                                               const SampleLayout& layout, int bins,
                                                               std::uint16_t* counts) {
  const unsigned char* p = line + 2 * columnStart[0];
  const __m128i shift = _mm_cvtsi32_si128(layout.shift);
  const __m128i fold = _mm_cvtsi32_si128(layout.fold);
  const __m256i mask = _mm256_set1_epi16(static_cast<short>(layout.mask));
  alignas(32) std::uint16_t found[16];
  std::ptrdiff_t c = 0;
  for (; c + 16 <= columns; c += 16) {
    __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * c));
    if (layout.bigEndian) w = _mm256_or_si256(_mm256_slli_epi16(w, 8), _mm256_srli_epi16(w, 8));
    w = _mm256_srl_epi16(_mm256_and_si256(_mm256_srl_epi16(w, shift), mask), fold);
    _mm256_store_si256(reinterpret_cast<__m256i*>(found), w);
    std::uint16_t* column = counts + c * bins;
    for (int k = 0; k < 16; ++k) ++column[k * bins + found[k]];
  }
  waveformRowReference(line, columnStart + c, columns - c, layout, bins, counts + c * bins);
}

}  // namespace frames
