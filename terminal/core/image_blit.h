// Drawing an RGB or gray image into 32-bit XRGB pixels with nearest-neighbour
// sampling. Pure, so that the exact pixel placement is unit-testable.
#ifndef TERMINAL_CORE_IMAGE_BLIT_H_
#define TERMINAL_CORE_IMAGE_BLIT_H_

#include <cstdint>

namespace aqt {

// Pixels [x, x + width) x [y, y + height) of the target.
struct PixelRect {
  int x;
  int y;
  int width;
  int height;
};

// Draws the pixWide x pixHigh image `pixels` (rows top first; `channels`
// bytes a pixel: 3 for RGB, 1 for gray, which shows as R = G = B; nothing is
// drawn for any other count) stretched over
// the target rectangle whose top-left corner is (left, top) and size
// width x height, in target pixels (fractions allowed). A target pixel shows
// the image pixel under its centre; only pixels inside `clip` are written.
// `target` is 32-bit 0x00RRGGBB words (top bit set), `pitch` bytes a row.
void blitImage(const std::uint8_t* pixels, int channels, int pixWide, int pixHigh, double left,
               double top, double width, double height, PixelRect clip, std::uint8_t* target,
               int pitch);

}  // namespace aqt

#endif  // TERMINAL_CORE_IMAGE_BLIT_H_
