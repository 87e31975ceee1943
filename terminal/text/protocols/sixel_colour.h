// The palette a sixel picture is drawn with: the canvas's pixels (32-bit
// 0xXXRRGGBB, what image_blit draws) mapped to at most 256 registers. A
// gray canvas keeps every gray that sixel can tell apart: sixel says a
// colour in whole percent, so the 256 levels show as 101 grays, and
// register k is the gray of k percent (sixelPercent). One register a
// level would draw the same picture with up to 2.5 times the registers in
// a band, each of which costs the terminal a pass along the band. Any
// other takes a fixed 6 x 7 x 6 RGB cube (green, to which the eye is most
// sensitive, gets the seventh level), each channel to its nearest level.
// A fixed cube needs no pass over the frame to build a palette and gives
// the same register to the same colour in every frame, so a playback does
// not flicker between palettes.
#ifndef TERMINAL_TEXT_PROTOCOLS_SIXEL_COLOUR_H_
#define TERMINAL_TEXT_PROTOCOLS_SIXEL_COLOUR_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace aqt {

// The gray registers: one a percentage sixel can say (sixelPercent).
constexpr int kSixelGrayRegisters = 101;

// Levels of the colour cube in each channel.
constexpr int kSixelCubeRed = 6;
constexpr int kSixelCubeGreen = 7;
constexpr int kSixelCubeBlue = 6;

struct SixelColours {
  // Every pixel had R = G = B: registers are the grays' percentages.
  bool gray = false;
  // Register -> 0xRRGGBB: 101 grays, one a percentage, or the cube's 252
  // colours, red slowest (register = (r x 7 + g) x 6 + b in level indices).
  std::vector<std::uint32_t> palette;
  // One register a pixel, in the canvas's order.
  std::vector<std::uint8_t> registers;
};

// Maps count pixels to registers, reusing out's storage (no allocation
// once it has held a frame of this size). The top byte of a pixel is
// ignored.
void quantiseSixelColours(const std::uint32_t* pixels, std::size_t count, SixelColours* out);

// The register the cube gives a colour (0xRRGGBB), nearest in each channel.
std::uint8_t sixelCubeRegister(std::uint32_t rgb);

}  // namespace aqt

#endif  // TERMINAL_TEXT_PROTOCOLS_SIXEL_COLOUR_H_
