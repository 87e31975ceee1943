// YCbCr to RGB as constants picked by name: the matrices (BT.601, BT.709,
// BT.2020), the ranges (limited, full), and the fixed-point coefficients every
// colour row computes with, for a given sample depth.
#ifndef FRAMES_COLOR_H_
#define FRAMES_COLOR_H_

#include <cstdint>
#include <string_view>

namespace frames {

// A YCbCr matrix by its luma weights of red and blue (green's is the rest).
struct ColorMatrix {
  std::string_view name;  // as the command line names it: bt601, bt709, bt2020
  double kr;
  double kb;
};

inline constexpr ColorMatrix kBt601{"bt601", 0.299, 0.114};
inline constexpr ColorMatrix kBt709{"bt709", 0.2126, 0.0722};
inline constexpr ColorMatrix kBt2020{"bt2020", 0.2627, 0.0593};

// The matrix named `name` (exact, lower case), or null.
const ColorMatrix* findColorMatrix(std::string_view name);

// The matrix a picture of this size is shown with when none is asked for:
// BT.709 from 1280 wide or above 576 lines (HD), else BT.601 (SD).
const ColorMatrix& defaultColorMatrix(std::int64_t width, std::int64_t height);

enum class ColorRange {
  kLimited,  // Y from 16 to 235, Cb and Cr from 16 to 240 (x 2^(depth-8)); "tv"
  kFull,     // Y from 0 to 255, Cb and Cr around 128 (x 2^(depth-8)); "pc"
};

// The range named `name` (limited, full); false when it is neither.
bool findColorRange(std::string_view name, ColorRange* range);

// The conversion of depth-bit samples, in fixed point:
//   channel = clamp((y * Y + chroma[channel][0] * U + chroma[channel][1] * V
//                    + bias[channel]) >> shift, 0, 255)
// for channel R, G, B, with >> the floor. The coefficients are the exact
// formula's, each rounded to 1 / 2^shift, and the bias holds the offsets of Y
// and the chroma and the half that rounds to nearest. The scales are
// FFmpeg's: a depth-bit sample is the 8-bit one times 2^(depth-8), so full
// range divides by 255 x 2^(depth-8), not 2^depth - 1.
//
// shift is 13 + depth - 8, which keeps every coefficient within 16 signed
// bits (the SIMD rows multiply 16-bit pairs) and every sum within 32 bits up
// to 16-bit samples; the coefficients' rounding moves a channel by at most
// 0.05 from the exact value.
struct YuvToRgb {
  int depth;  // significant bits of a sample
  int shift;
  std::int16_t y;
  std::int16_t chroma[3][2];  // R, G, B: the factors of (U, V)
  std::int32_t bias[3];
};

// The coefficients for matrix and range at depth bits (8 to 16).
YuvToRgb yuvToRgb(const ColorMatrix& matrix, ColorRange range, int depth);

// The same conversion for samples stored V before U (nv21): the chroma pairs
// swapped, so a row reading (first, second) pairs computes the same colour.
YuvToRgb swapChroma(const YuvToRgb& coefficients);

}  // namespace frames

#endif  // FRAMES_COLOR_H_
