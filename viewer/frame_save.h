// Saving what -i shows beside the video file: `s` the shown picture of the
// current view as a PNG, `S` the file's frame at its own depth. Files are
// named by frames::framePictureName after the video (saveNameBase) and the
// frame's 1-based number, as the counter shows it.
#ifndef VIEWER_FRAME_SAVE_H_
#define VIEWER_FRAME_SAVE_H_

#include <cstdint>
#include <string>

#include "interactive.h"
#include "picture_file.h"
#include "pixel_formats.h"

namespace viewer {

struct SaveResult {
  bool saved = false;
  std::string path;    // the file written, or that could not be
  std::string reason;  // why not, when not saved
};

// What the saves of the video at videoPath are named after: the video, or
// for a stream its name alone, in the current folder ("-", standard input,
// as "stdin"): a device's folder is no place for pictures, and standard
// input has none.
std::string saveNameBase(const std::string& videoPath, bool stream);

// The part of a packed picture (channels 1 or 3 bytes a pixel, width x
// height, rows top first) that the zoom's view shows, one pixel a picture
// pixel.
frames::Picture8 zoomedView(const unsigned char* pixels, int channels, int width, int height,
                            const Zoom& zoom);

// The picture shown (8-bit gray or RGB) as a PNG.
SaveResult saveShownPicture(const std::string& videoPath, std::int64_t frameNumber,
                            const frames::Picture8& shown);

// The frame's samples as the file holds them: formats of 8 bits or fewer
// (and floats) as the raw frame's bytes (.yuv); deeper integer formats as a
// 16-bit netpbm at the picture's size, the samples unchanged: PGM for one
// colour component, PPM with Y U V (or R G B, X Y Z) as its three channels
// otherwise, chroma repeated over its block; alpha is left out.
SaveResult saveSourceFrame(const std::string& videoPath, std::int64_t frameNumber,
                           const frames::PixelFormat& format, const frames::FrameLayout& layout,
                           const unsigned char* frame, int width, int height);

}  // namespace viewer

#endif  // VIEWER_FRAME_SAVE_H_
