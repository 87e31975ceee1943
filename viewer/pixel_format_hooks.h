// The pixel formats the command line accepts, as PixelFormatHooks: each
// format's name, whether it has chroma, and its frame size in FFmpeg's layout.
#ifndef VIEWER_PIXEL_FORMAT_HOOKS_H_
#define VIEWER_PIXEL_FORMAT_HOOKS_H_

#include "command_line.h"

namespace viewer {

// Hooks over the formats the viewer reads, by FFmpeg's pix_fmt names.
const PixelFormatHooks& viewerPixelFormats();

}  // namespace viewer

#endif  // VIEWER_PIXEL_FORMAT_HOOKS_H_
