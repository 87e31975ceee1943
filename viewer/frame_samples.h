// What -i shows of a frame's samples beyond its picture: the whole frame
// of the frame shown, for everything that reads its samples (the readout,
// the values in the cells, the analysis panel, the saves), and the samples
// written in the cells of a view zoomed far enough.
#ifndef VIEWER_FRAME_SAMPLES_H_
#define VIEWER_FRAME_SAMPLES_H_

#include <cstdint>

#include "frame_picture.h"
#include "interactive.h"
#include "page_buffer.h"
#include "video_source.h"

namespace viewer {

// The whole frame `index` of a source in its format's layout: the picture's
// own when it keeps one, else read from the file when first asked for and
// kept while the same frame is asked for.
class ShownFrame {
 public:
  // Null when the frame cannot be read whole or its memory cannot be had.
  const unsigned char* get(const FramePicture& picture, const frames::VideoSource& source,
                           std::int64_t index);

 private:
  common::PageBuffer frame_;
  std::int64_t index_ = -1;
};

// Writes each visible pixel's samples in its cell, one line a component
// ("Y 123"), black on light pixels and white on dark ones, when the zoom's
// cells are at least kCellValuesZoom units wide; a cell whose centre is off
// the picture gets none. `pixels` is the picture shown (channels 1 or 3 a
// pixel, width x height, rows top first), `frame` the frame whose samples
// are written; the picture's bottom edge is at plot y `bottom`.
void addCellValues(const frames::PixelFormat& format, const frames::FrameLayout& layout,
                   const unsigned char* frame, const unsigned char* pixels, int channels, int width,
                   int height, const Zoom& zoom, float bottom);

}  // namespace viewer

#endif  // VIEWER_FRAME_SAMPLES_H_
