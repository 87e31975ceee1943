// Drawing a polyline item into 32-bit XRGB pixels, for the drivers that draw
// into a picture of their own (the text terminal). Pure, so that the pixels
// it marks are unit-testable.
#ifndef TERMINAL_CORE_LINE_RASTER_H_
#define TERMINAL_CORE_LINE_RASTER_H_

#include <cstdint>

#include "core/display_list.h"
#include "core/image_blit.h"

namespace aqt {

// Draws `line` (a kPolyline item) with plot point (x, y) at target pixel
// (originX + x * scale, originY + (plotHeight - y) * scale), each segment
// max(1, round(lineWidth * scale)) pixels thick, only inside `clip`.
// `target` is 0x00RRGGBB words (top bit set), `pitch` bytes a row.
void drawPolyline(const Item& line, double originX, double originY, double scale, double plotHeight,
                  PixelRect clip, std::uint8_t* target, int pitch);

}  // namespace aqt

#endif  // TERMINAL_CORE_LINE_RASTER_H_
