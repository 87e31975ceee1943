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
//   each chroma sample over its whole block; the yuvj formats always in full
//   range; alpha is not blended (planeToGray shows it);
// - 8-bit planar gray unchanged in all three channels, as the default path
//   shows it; other gray (deeper, with alpha, float as 16 bits) through the
//   luma part of the range (the FFmpeg rule);
// - RGB put into R, G, B, each channel round(v x 255 / (2^depth - 1)),
//   floats from 0-1 rounded, clamped;
// - XYZ through the DCI gamma and sRGB's matrix and gamma, as FFmpeg does.
// The fast layouts are read by rows in place: 8-bit planar and semi-planar
// chroma halved across, two picture lines a call where they share a chroma
// line within a span (yuv420p); 8-bit 4-byte pixel pairs (yuyv422, uyvy422,
// yvyu422); little-endian planar up to 14 bits; 8-bit packed and planar
// RGB. Every other one is read line by line by the sample reader into words
// that `rows` reads (the reference's rows past rows.maxDepth). Each path
// gives the same bytes as the reference rows. False, with rgb untouched,
// when the layout is not that of format at its size or 3 x width x height
// does not fit in 64 bits.
bool frameToRgb(const PixelFormat& format, const FrameLayout& layout, const unsigned char* frame,
                const ColorMatrix& matrix, ColorRange range, unsigned char* rgb);
bool frameToRgb(const PixelFormat& format, const FrameLayout& layout, const unsigned char* frame,
                const ColorMatrix& matrix, ColorRange range, unsigned char* rgb,
                const FrameWork& work, const ColorRowKernel& rows);

// Fills gray (width x height bytes) with component `component` (0 Y, 1 U,
// 2 V; or R, G, B; alpha last: 3, or 1 for ya8) of one frame, each sample
// over its block, so a chroma plane shows at the picture's size. 8-bit
// samples are copied; others become round(v x 255 / (2^depth - 1)), floats
// 0-1 as 0-255. False, with gray untouched, when
// the layout is not that of format at its size or the format has no such
// component.
bool planeToGray(const PixelFormat& format, const FrameLayout& layout, const unsigned char* frame,
                 int component, unsigned char* gray);
bool planeToGray(const PixelFormat& format, const FrameLayout& layout, const unsigned char* frame,
                 int component, unsigned char* gray, const FrameWork& work);

}  // namespace frames

#endif  // FRAMES_COLOR_FRAME_H_
