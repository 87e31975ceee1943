/*
 * Looks up matrices and ranges by name and derives the fixed-point coefficients that turn YCbCr
 * samples into RGB. yuvToRgb folds the sample offsets and the rounding into one bias per channel,
 * so a row only has to multiply, add, shift and clamp; swapChroma then adapts the result to
 * V-first data. Nothing here keeps mutable state.
 */
#include "color.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace frames {
namespace {

constexpr const ColorMatrix* kMatrices[] = {&kBt601, &kBt709, &kBt2020};

// Bits below the binary point of a coefficient for 8-bit samples: the largest
// coefficient (BT.2020's blue from Cb in limited range, 2.14) times 2^13
// stays below 2^15.
constexpr int kShift8 = 13;

std::int16_t fixedPoint(double value, int shift) {
  return static_cast<std::int16_t>(std::lround(std::ldexp(value, shift)));
}

}  // namespace

const ColorMatrix* findColorMatrix(std::string_view name) {
  for (const ColorMatrix* matrix : kMatrices) {
    if (matrix->name == name) return matrix;
  }
  return nullptr;
}

const ColorMatrix& defaultColorMatrix(std::int64_t width, std::int64_t height) {
  return width >= 1280 || height > 576 ? kBt709 : kBt601;
}

bool findColorRange(std::string_view name, ColorRange* range) {
  if (name == "limited") {
    *range = ColorRange::kLimited;
  } else if (name == "full") {
    *range = ColorRange::kFull;
  } else {
    // *range keeps its old value.
    return false;
  }
  return true;
}

YuvToRgb yuvToRgb(const ColorMatrix& matrix, ColorRange range, int depth) {
  const int above8 = depth - 8;
  const bool limited = range == ColorRange::kLimited;
  const double lumaSpan = std::ldexp(limited ? 219.0 : 255.0, above8);
  const double chromaSpan = std::ldexp(limited ? 224.0 : 255.0, above8);
  const std::int32_t lumaOffset = limited ? 16 << above8 : 0;
  const std::int32_t chromaOffset = 128 << above8;
  const double kr = matrix.kr;
  const double kb = matrix.kb;
  const double kg = 1.0 - kr - kb;

  YuvToRgb c{};
  c.depth = depth;
  c.shift = kShift8 + above8;
  // The scale shrinks by 2^above8 while the shift grows by above8, so the stored factor is the
  // same at every depth: limited luma gives 255 / 219 x 8192 = 9539 at 8 bits and 255 / 876 x
  // 32768 = 9539 at 10.
  c.y = fixedPoint(255.0 / lumaSpan, c.shift);
  const double toOutput = 255.0 / chromaSpan;
  const double exact[3][2] = {
      {0.0, 2.0 * (1.0 - kr) * toOutput},
      {-2.0 * (1.0 - kb) * kb / kg * toOutput, -2.0 * (1.0 - kr) * kr / kg * toOutput},
      {2.0 * (1.0 - kb) * toOutput, 0.0},
  };
  const std::int32_t half = std::int32_t{1} << (c.shift - 1);
  for (int channel = 0; channel < 3; ++channel) {
    c.chroma[channel][0] = fixedPoint(exact[channel][0], c.shift);
    c.chroma[channel][1] = fixedPoint(exact[channel][1], c.shift);
    c.bias[channel] =
        half - c.y * lumaOffset - (c.chroma[channel][0] + c.chroma[channel][1]) * chromaOffset;
  }
  return c;
}

YuvToRgb swapChroma(const YuvToRgb& coefficients) {
  YuvToRgb swapped = coefficients;
  // The bias stays valid as it is: it depends only on the sum of the two factors, times one offset
  // common to U and V.
  for (auto& pair : swapped.chroma) std::swap(pair[0], pair[1]);
  return swapped;
}

}  // namespace frames
