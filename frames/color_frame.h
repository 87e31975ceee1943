// A whole frame of any format in the table as the picture's colour (RGB24)
// or one of its planes as gray: the plane functions that check their
// arguments, pick the rows, and cut the frame's lines into spans for the
// frame pool.
#ifndef FRAMES_COLOR_FRAME_H_
#define FRAMES_COLOR_FRAME_H_

#include "color.h"
#include "frame_work.h"
#include "pixel_formats.h"
#include "rows/color_row.h"

namespace frames {

// Fills rgb (3 x width x height bytes: R, G, B a pixel, lines top first, no
// padding) with the picture of one frame of `format` laid out as `layout`
// (frameLayout(format, width, height)) at `frame`:
// - YUV formats through matrix and range (yuvToRgb at the format's depth),
//   each chroma sample over its whole block;
// - 8-bit gray unchanged in all three channels, as the default path shows
//   it; deeper gray through the luma part of the range (the FFmpeg rule);
// - rgb24 copied, other RGB orders put into R, G, B.
// The fast layouts (8-bit planar and semi-planar chroma halved across, 8-bit
// 4-byte pixel pairs, and little-endian planar up to 14 bits) are read by
// `rows` in place, two lines at a time where they share chroma; every
// other one is unpacked line by line from its descriptor into words that
// `rows` reads (the reference's rows past rows.maxDepth). False,
// with rgb untouched, when the layout is not that of format at its size or
// 3 x width x height does not fit in 64 bits.
bool frameToRgb(const PixelFormat& format, const FrameLayout& layout, const unsigned char* frame,
                const ColorMatrix& matrix, ColorRange range, unsigned char* rgb);
bool frameToRgb(const PixelFormat& format, const FrameLayout& layout, const unsigned char* frame,
                const ColorMatrix& matrix, ColorRange range, unsigned char* rgb,
                const FrameWork& work, const ColorRowKernel& rows);

// Fills gray (width x height bytes) with component `component` (0 Y, 1 U,
// 2 V; or R, G, B) of one frame, each sample over its block, so a chroma
// plane shows at the picture's size. 8-bit samples are copied; deeper ones
// become round(v x 255 / (2^depth - 1)). False, with gray untouched, when
// the layout is not that of format at its size or the format has no such
// component.
bool planeToGray(const PixelFormat& format, const FrameLayout& layout, const unsigned char* frame,
                 int component, unsigned char* gray);
bool planeToGray(const PixelFormat& format, const FrameLayout& layout, const unsigned char* frame,
                 int component, unsigned char* gray, const FrameWork& work);

}  // namespace frames

#endif  // FRAMES_COLOR_FRAME_H_
