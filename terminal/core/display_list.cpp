#include "core/display_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "bitmap_store.h"
#include "utf8.h"

namespace aqt {

namespace {

// Spare buffers kept for reuse: enough for the frame on screen, the one in
// flight and the one being added, and for a colour stream the gray buffer
// that each of its frames starts in.
constexpr std::size_t kMaxSpareBuffers = 4;
// No bitmap larger than this is taken (bytes); guards the size arithmetic.
constexpr std::size_t kMaxBitmapBytes = std::size_t{1} << 31;

// A spare buffer of at least `bytes` bytes, the smallest there is, else a
// fresh one (empty when the memory cannot be had). Not cleared: the copy
// writes every byte of it that is read.
common::PageBuffer takeBuffer(BufferPool* pool, std::size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    auto best = pool->spare.end();
    for (auto it = pool->spare.begin(); it != pool->spare.end(); ++it) {
      if (it->capacity() >= bytes &&
          (best == pool->spare.end() || it->capacity() < best->capacity())) {
        best = it;
      }
    }
    if (best != pool->spare.end()) {
      common::PageBuffer buffer = std::move(*best);
      pool->spare.erase(best);
      return buffer;
    }
  }
  return common::PageBuffer(bytes);
}

void giveBuffer(BufferPool* pool, common::PageBuffer&& buffer) {
  if (!buffer) return;
  std::lock_guard<std::mutex> lock(pool->mutex);
  if (pool->spare.size() >= kMaxSpareBuffers) pool->spare.erase(pool->spare.begin());
  pool->spare.push_back(std::move(buffer));
}

ItemRef imageItem(const std::shared_ptr<BufferPool>& pool, common::PageBuffer&& pixels, int pixWide,
                  int pixHigh, int channels, PlotRect bounds) {
  Item* raw = new Item();
  raw->kind = Item::Kind::kImage;
  raw->pixWide = pixWide;
  raw->pixHigh = pixHigh;
  raw->channels = channels;
  raw->bounds = bounds;
  raw->pixels = std::move(pixels);
  // The last holder (the caller's list or a driver's thread) hands the
  // buffer back for the next frame.
  return ItemRef(raw, [pool](const Item* item) {
    Item* owned = const_cast<Item*>(item);
    giveBuffer(pool.get(), std::move(owned->pixels));
    delete owned;
  });
}

bool covers(const PlotRect& outer, const PlotRect& inner) {
  return outer.left <= inner.left && outer.bottom <= inner.bottom && inner.right <= outer.right &&
         inner.top <= outer.top;
}

}  // namespace

ItemRef makeLabel(const std::string& text, const std::string& fontName, double fontSize,
                  Color color, double x, double y, double angle, int align) {
  auto item = std::make_shared<Item>();
  item->kind = Item::Kind::kLabel;
  item->text = text;
  item->fontName = fontName;
  item->fontSize = fontSize;
  item->color = color;
  item->x = x;
  item->y = y;
  item->angle = angle;
  item->align = align;
  // No glyph is wider than 1.5 em; the radius holds the text whichever way it
  // is aligned or turned.
  const double reach =
      (1.5 * static_cast<double>(common::utf8CodePoints(text)) + 1) * std::fabs(fontSize);
  item->bounds = {x - reach, y - reach, x + reach, y + reach};
  return item;
}

ItemRef makeImage(const std::shared_ptr<BufferPool>& pool, const void* bitmap, int pixWide,
                  int pixHigh, double x, double y, double width, double height) {
  if (bitmap == nullptr || pixWide <= 0 || pixHigh <= 0) return nullptr;
  if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height)) ||
      width <= 0 || height <= 0) {
    return nullptr;
  }
  const std::size_t pixels = static_cast<std::size_t>(pixWide) * static_cast<std::size_t>(pixHigh);
  if (pixels > kMaxBitmapBytes / 3) return nullptr;

  common::PageBuffer gray = takeBuffer(pool.get(), pixels);
  if (!gray) return nullptr;
  common::PageBuffer rgb;
  const int channels = frames::storeBitmap(static_cast<const unsigned char*>(bitmap), pixels,
                                           gray.data(), [&]() -> unsigned char* {
                                             rgb = takeBuffer(pool.get(), 3 * pixels);
                                             return rgb.data();
                                           });
  if (channels != 1) giveBuffer(pool.get(), std::move(gray));
  if (channels == 0) return nullptr;

  return imageItem(pool, channels == 1 ? std::move(gray) : std::move(rgb), pixWide, pixHigh,
                   channels, {x, y, x + width, y + height});
}

ItemRef makeImage(const std::shared_ptr<BufferPool>& pool, const ImageView& view, double x,
                  double y, double width, double height) {
  if (view.planes[0] == nullptr || view.width <= 0 || view.height <= 0) return nullptr;
  if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height)) ||
      width <= 0 || height <= 0) {
    return nullptr;
  }
  const int channels = bytesPerPixel(view.format);
  const std::size_t rowBytes = static_cast<std::size_t>(view.width) * channels;
  const std::size_t rows = static_cast<std::size_t>(view.height);
  if (rowBytes > kMaxBitmapBytes / rows) return nullptr;
  common::PageBuffer pixels = takeBuffer(pool.get(), rowBytes * rows);
  if (!pixels) return nullptr;
  if (view.strides[0] == static_cast<std::ptrdiff_t>(rowBytes)) {
    frames::copyBitmap(pixels.data(), view.planes[0], rowBytes * rows);
  } else {
    for (std::size_t r = 0; r < rows; ++r) {
      std::memcpy(pixels.data() + r * rowBytes,
                  view.planes[0] + static_cast<std::ptrdiff_t>(r) * view.strides[0], rowBytes);
    }
  }
  return imageItem(pool, std::move(pixels), view.width, view.height, channels,
                   {x, y, x + width, y + height});
}

ItemRef makePolyline(const float* x, const float* y, int count, Color color, double lineWidth) {
  if (x == nullptr || y == nullptr || count < 2 || !std::isfinite(lineWidth) || lineWidth <= 0) {
    return nullptr;
  }
  auto item = std::make_shared<Item>();
  item->kind = Item::Kind::kPolyline;
  item->color = color;
  item->lineWidth = lineWidth;
  for (int i = 0; i < count; ++i) {
    if (std::isfinite(x[i]) && std::isfinite(y[i])) item->points.push_back({x[i], y[i]});
  }
  if (item->points.size() < 2) return nullptr;
  PlotRect bounds = {item->points[0].x, item->points[0].y, item->points[0].x, item->points[0].y};
  for (const PlotPoint& p : item->points) {
    bounds = {std::min(bounds.left, p.x), std::min(bounds.bottom, p.y), std::max(bounds.right, p.x),
              std::max(bounds.top, p.y)};
  }
  const double half = lineWidth / 2;
  item->bounds = {bounds.left - half, bounds.bottom - half, bounds.right + half, bounds.top + half};
  return item;
}

void addItem(DisplayList* list, ItemRef item) {
  if (!item) return;
  if (item->kind == Item::Kind::kImage) {
    const PlotRect area = item->bounds;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (!covers(area, (*list)[i]->bounds)) (*list)[kept++] = std::move((*list)[i]);
    }
    list->resize(kept);
  }
  list->push_back(std::move(item));
}

}  // namespace aqt
