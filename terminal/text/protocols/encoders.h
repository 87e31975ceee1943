// The picture's bytes for a text terminal, in each protocol we speak: the
// kitty graphics protocol (exact 24-bit RGB), sixel (a gray palette) and
// Unicode half blocks with 24-bit colour. Pure functions over a canvas of
// 32-bit 0xXXRRGGBB pixels (what image_blit draws), appending to a string.
#ifndef TERMINAL_TEXT_PROTOCOLS_ENCODERS_H_
#define TERMINAL_TEXT_PROTOCOLS_ENCODERS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "text/escapes.h"

namespace aqt {

// A width x height canvas, rows top first, no padding.
struct Canvas {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// Base64 characters of image data in one kitty escape; the protocol's limit,
// and a multiple of 4 so every chunk decodes on its own.
constexpr int kKittyChunkChars = 4096;

// The kitty escapes that transmit the canvas as raw RGB (f=24) under
// imageId and show it at the cursor as placement 1, replacing an earlier
// image of that id in place; the cursor does not move and no reply comes.
void encodeKitty(const Canvas& canvas, int imageId, std::string* out);

// The same with the RGB as one zlib stream (o=z) at libdeflate's fastest
// level, for a terminal that cannot read this process's shared memory: its
// input is then the bound (kitty takes about 35 ms a MB of escapes), and a
// frame of video shrinks several times. The raw form of encodeKitty when the
// stream would not be shorter than the pixels.
void encodeKittyDeflated(const Canvas& canvas, int imageId, std::string* out);

// The nearest percentage the format can say gray p in, round(p * 100 /
// 255): the gray's register too (sixel_colour.h).
int sixelPercent(int gray);

// The gray level a pixel is drawn at in sixel: its luma, exact for gray.
std::uint8_t sixelGray(std::uint32_t pixel);

// The sixel image of the canvas (DCS ... ST), 1:1 pixel aspect, run-length
// coded: one palette register per gray percentage used when every pixel is
// gray, else the fixed colour cube of sixel_colour.h.
void encodeSixel(const Canvas& canvas, std::string* out);

// The canvas in upper half blocks: row pair 2r, 2r + 1 becomes text row
// firstRow + r (0-based), from column 0, each cell's foreground the upper
// pixel and its background the lower one (white below an odd last row).
void encodeBlocks(const Canvas& canvas, int firstRow, std::string* out);
// The same in the 256-colour palette (paletteIndex), for terminals without
// 24-bit colour.
void encodeBlocksIndexed(const Canvas& canvas, int firstRow, std::string* out);

}  // namespace aqt

#endif  // TERMINAL_TEXT_PROTOCOLS_ENCODERS_H_
