// What one frame shows in the plot, as the command line asks: without
// options the luma of the default 4:2:0 layout, expanded to the RGB display
// bitmap and added as the C interface takes it; with -p, --show or --color,
// the whole frame read in its format's layout and shown as one plane in gray
// or as the picture in colour.
#ifndef VIEWER_FRAME_PICTURE_H_
#define VIEWER_FRAME_PICTURE_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "color.h"
#include "command_line.h"
#include "video_source.h"

namespace viewer {

class FramePicture {
 public:
  virtual ~FramePicture() = default;
  // Reads frame `index` and makes its picture. False when it cannot be read
  // whole.
  virtual bool load(const frames::VideoSource& source, std::int64_t index) = 0;
  // Adds the picture loaded last to the plot with its bottom-left corner at
  // (x, y), one plot unit a pixel.
  virtual void add(float x, float y) = 0;
  // The picture loaded last: width x height pixels, rows top first, of
  // channels() bytes each (1 gray, 3 RGB).
  virtual const unsigned char* pixels() const = 0;
  virtual int channels() const = 0;
  // The frame loaded last as the file holds it: the whole frame in its
  // format's layout, or the default layout's luma plane.
  virtual const unsigned char* frame() const = 0;
  // Whether frame() is the whole frame in its format's layout (else the
  // luma plane alone).
  virtual bool holdsWholeFrame() const = 0;

  // For playback: reads frame `index` and adds its picture as add does, in
  // one step that may take the frame prefetch made ready, so leaving
  // pixels() as it was. False when it cannot be read whole.
  virtual bool show(const frames::VideoSource& source, std::int64_t index, float x, float y) {
    if (!load(source, index)) return false;
    add(x, y);
    return true;
  }
  // Starts making frame `index` ready for the next show off this thread, so
  // that its reading and conversion fall in the pause after the frame shown
  // before it. Nothing by default: the default layout's playback reads each
  // frame when it is shown.
  virtual void prefetch(const frames::VideoSource& /*source*/, std::int64_t /*index*/) {}
};

// The matrix and range the arguments' colours are made with: --matrix (by
// the size without it) and --range.
const frames::ColorMatrix& pictureMatrix(const ViewerArguments& arguments);
frames::ColorRange pictureRange(const ViewerArguments& arguments);

// Why the arguments cannot be shown, or empty: the default layout's frames
// hold whole chroma planes only at even sizes.
std::string pictureProblem(const ViewerArguments& arguments);

// The picture of source's frames as the arguments ask, its buffers allocated
// and faulted in (none when the source has no frames); keepsPicture for a
// player that draws the picture loaded last again (stepping, comparing).
// Null when the memory cannot be had.
std::unique_ptr<FramePicture> makeFramePicture(const ViewerArguments& arguments,
                                               const frames::VideoSource& source,
                                               bool keepsPicture);

}  // namespace viewer

#endif  // VIEWER_FRAME_PICTURE_H_
