// The plot's display list: the labels and images added since the plot was
// opened, in drawing order. Items are immutable once made and shared with the
// window thread by reference counting, so a frame being drawn never blocks the
// caller adding the next one.
#ifndef TERMINAL_CORE_DISPLAY_LIST_H_
#define TERMINAL_CORE_DISPLAY_LIST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/image_view.h"
#include "page_buffer.h"

namespace aqt {

struct Color {
  std::uint8_t r;
  std::uint8_t g;
  std::uint8_t b;
};

// A rectangle in plot units, y upward.
struct PlotRect {
  double left;
  double bottom;
  double right;
  double top;
};

// A point in plot units.
struct PlotPoint {
  double x;
  double y;
};

struct Item {
  enum class Kind { kLabel, kImage, kPolyline };
  Kind kind;
  // Plot area the item may mark (exact for images, a safe overestimate for
  // labels, whose ink depends on the font).
  PlotRect bounds;
  // Label
  std::string text;
  std::string fontName;
  double fontSize;
  Color color;
  double x;
  double y;
  double angle;
  int align;
  // Image: rows top first, shown in `bounds`; `channels` bytes a pixel, 1 for
  // a gray image (R = G = B, stored once), 3 for RGB.
  int pixWide;
  int pixHigh;
  int channels;
  common::PageBuffer pixels;
  // Polyline: segments joining the points in order, in `color`, lineWidth
  // plot units wide.
  std::vector<PlotPoint> points;
  double lineWidth;
};

using ItemRef = std::shared_ptr<const Item>;
using DisplayList = std::vector<ItemRef>;

// Recycles image buffers so that a stream of full-size frames reuses the same
// few allocations instead of faulting in fresh pages for every frame.
struct BufferPool {
  std::mutex mutex;
  std::vector<common::PageBuffer> spare;
};

// The label's item; its bounds cover every alignment and angle.
ItemRef makeLabel(const std::string& text, const std::string& fontName, double fontSize,
                  Color color, double x, double y, double angle, int align);

// Whether an image call's arguments describe a picture: a bitmap, positive
// pixel sizes, a finite shown rectangle of positive size.
bool imageArgumentsValid(const void* bitmap, int pixWide, int pixHigh, double x, double y,
                         double width, double height);

// The image's item, holding a copy of bitmap's pixWide x pixHigh RGB pixels,
// as gray when every pixel is. A side longer than any screen a driver draws
// on (8192 pixels) is stored reduced to that many pixels, each the source
// pixel under its centre; pixWide and pixHigh of the item are then the stored
// sizes. Null when the arguments are not valid, the bitmap has 2^32 pixels or
// more, or the memory cannot be had.
ItemRef makeImage(const std::shared_ptr<BufferPool>& pool, const void* bitmap, int pixWide,
                  int pixHigh, double x, double y, double width, double height);

// The image's item, holding a copy of the view's pixels as they are (gray
// stays gray, RGB is not checked for gray); null as for the RGB one.
ItemRef makeImage(const std::shared_ptr<BufferPool>& pool, const ImageView& view, double x,
                  double y, double width, double height);

// A buffer of at least `bytes` bytes: the smallest spare one that is big
// enough, else a fresh one (empty when the memory cannot be had).
common::PageBuffer takeSpareBuffer(const std::shared_ptr<BufferPool>& pool, std::size_t bytes);

// The image's item over `pixels` as they are, without a copy: the packed
// pixWide x pixHigh picture of `format` at their start, which goes back to
// the pool when the item is gone. A side longer than makeImage stores is
// reduced as it reduces it, into another buffer. Null when the arguments do
// not describe a picture or the buffer is too small for it.
ItemRef makeImage(const std::shared_ptr<BufferPool>& pool, common::PageBuffer&& pixels,
                  ImageFormat format, int pixWide, int pixHigh, double x, double y, double width,
                  double height);

// The polyline's item through the count points (x[i], y[i]), those not
// finite left out; null when fewer than two remain or the width is not
// positive and finite.
ItemRef makePolyline(const float* x, const float* y, int count, Color color, double lineWidth);

// Appends item; an image first removes every earlier item it wholly covers.
void addItem(DisplayList* list, ItemRef item);

}  // namespace aqt

#endif  // TERMINAL_CORE_DISPLAY_LIST_H_
