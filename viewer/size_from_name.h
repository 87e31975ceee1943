// The picture's size, and maybe its pixel format, read from a video's file
// name (then its folder's), as video files are commonly named:
// foreman_352x288_30.yuv, clip_1920x1080_nv12.yuv, a_1080p.yuv.
#ifndef VIEWER_SIZE_FROM_NAME_H_
#define VIEWER_SIZE_FROM_NAME_H_

#include <cstdint>
#include <string_view>

#include "pixel_formats.h"

namespace viewer {

struct NameGuess {
  enum Status {
    kFound,        // width, height, format, frameBytes set
    kNoSize,       // the name holds no size
    kNoFit,        // sizes, but the file holds no frame of any: the first is in width, height
    kFileUnknown,  // sizes, but fileSize was -1
  } status = kNoSize;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // givenFormat, else the one the name gives; null: the default layout.
  const frames::PixelFormat* format = nullptr;
  std::int64_t frameBytes = 0;
};

// One frame's bytes: the default layout's (1.5 x width x height rounded down)
// when format is null, else the format's. False when it does not fit in a
// signed 64-bit size, or when the picture's RGB bitmap would not.
bool frameBytesOf(const frames::PixelFormat* format, std::int32_t width, std::int32_t height,
                  std::int64_t* bytes);

// Whether a width x height picture's RGB bitmap (3 bytes a pixel) fits in a
// buffer's size.
bool bitmapFits(std::int64_t lumaSize);

// Reads W x H (x, X or *, delimited), else 1080p, 720p, 2160p, cif, qcif or
// 4cif, and, when givenFormat is null, a pix_fmt name or an Nbit token from
// the path's last component, then from the folder's name. Takes the first
// size whose frames divide fileSize whole, else the first that fits one
// frame. Pure: the file's size comes in fileSize (-1: unknown).
NameGuess guessFromFileName(std::string_view path, std::int64_t fileSize,
                            const frames::PixelFormat* givenFormat);

}  // namespace viewer

#endif  // VIEWER_SIZE_FROM_NAME_H_
