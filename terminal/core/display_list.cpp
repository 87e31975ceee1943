#include "core/display_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/bitmap_store.h"
#include "utf8.h"

namespace aqt {

namespace {

// Spare buffers kept for reuse: enough for the frame on screen, the one in
// flight and the one being added, and for a colour stream the gray buffer
// that each of its frames starts in.
constexpr std::size_t kMaxSpareBuffers = 4;
// A side longer than this is stored reduced: no screen a driver draws on
// shows more pixels than that (an 8K screen is 7680 x 4320), and the copy of
// a huge picture would otherwise exceed what the process may allocate.
constexpr int kMaxStoredSide = 8192;
// No bitmap of more pixels is taken (12 GiB as RGB): no caller lends one, and
// it guards the size arithmetic.
constexpr std::uint64_t kMaxBitmapPixels = (std::uint64_t{1} << 32) - 1;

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

// For each of `stored` samples along a side of `source` pixels, the source
// pixel under the sample's centre.
std::vector<std::size_t> sampleIndices(int source, int stored) {
  std::vector<std::size_t> at(static_cast<std::size_t>(stored));
  for (int i = 0; i < stored; ++i) {
    at[static_cast<std::size_t>(i)] =
        static_cast<std::size_t>((2 * std::int64_t{i} + 1) * source / (2 * std::int64_t{stored}));
  }
  return at;
}

// The nearest-neighbour reduction of a picture too large to store whole,
// gray when every sample is. Channels 0 when the memory cannot be had.
struct Reduced {
  common::PageBuffer pixels;
  int channels = 0;
};

Reduced storeReduced(BufferPool* pool, const unsigned char* rgb, int pixWide, int pixHigh,
                     int storedWide, int storedHigh) {
  const std::vector<std::size_t> cols = sampleIndices(pixWide, storedWide);
  const std::vector<std::size_t> rows = sampleIndices(pixHigh, storedHigh);
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(pixWide);
  const std::size_t count = cols.size() * rows.size();
  Reduced out;
  out.pixels = takeBuffer(pool, count);
  if (!out.pixels) return out;
  unsigned char* gray = out.pixels.data();
  for (std::size_t y = 0; y < rows.size(); ++y) {
    const unsigned char* row = rgb + rows[y] * rowBytes;
    for (std::size_t x = 0; x < cols.size(); ++x) {
      const unsigned char* p = row + 3 * cols[x];
      if (p[0] != p[1] || p[1] != p[2]) {
        giveBuffer(pool, std::move(out.pixels));
        out.pixels = takeBuffer(pool, 3 * count);
        if (!out.pixels) return out;
        unsigned char* to = out.pixels.data();
        for (std::size_t yy = 0; yy < rows.size(); ++yy) {
          const unsigned char* from = rgb + rows[yy] * rowBytes;
          for (std::size_t xx = 0; xx < cols.size(); ++xx, to += 3) {
            std::memcpy(to, from + 3 * cols[xx], 3);
          }
        }
        out.channels = 3;
        return out;
      }
      gray[y * cols.size() + x] = p[0];
    }
  }
  out.channels = 1;
  return out;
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

bool imageArgumentsValid(const void* bitmap, int pixWide, int pixHigh, double x, double y,
                         double width, double height) {
  return bitmap != nullptr && pixWide > 0 && pixHigh > 0 && std::isfinite(x) && std::isfinite(y) &&
         std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
}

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
  if (!imageArgumentsValid(bitmap, pixWide, pixHigh, x, y, width, height)) return nullptr;
  if (std::uint64_t{static_cast<unsigned>(pixWide)} * static_cast<unsigned>(pixHigh) >
      kMaxBitmapPixels) {
    return nullptr;
  }
  const auto* source = static_cast<const unsigned char*>(bitmap);
  const int storedWide = std::min(pixWide, kMaxStoredSide);
  const int storedHigh = std::min(pixHigh, kMaxStoredSide);
  const std::size_t pixels =
      static_cast<std::size_t>(storedWide) * static_cast<std::size_t>(storedHigh);

  common::PageBuffer stored;
  int channels = 0;
  if (storedWide < pixWide || storedHigh < pixHigh) {
    Reduced reduced = storeReduced(pool.get(), source, pixWide, pixHigh, storedWide, storedHigh);
    stored = std::move(reduced.pixels);
    channels = reduced.channels;
  } else {
    common::PageBuffer gray = takeBuffer(pool.get(), pixels);
    if (!gray) return nullptr;
    common::PageBuffer rgb;
    channels = storeBitmap(source, pixels, gray.data(), [&]() -> unsigned char* {
      rgb = takeBuffer(pool.get(), 3 * pixels);
      return rgb.data();
    });
    if (channels != 1) giveBuffer(pool.get(), std::move(gray));
    stored = channels == 1 ? std::move(gray) : std::move(rgb);
  }
  if (channels == 0) return nullptr;
  return imageItem(pool, std::move(stored), storedWide, storedHigh, channels,
                   {x, y, x + width, y + height});
}

ItemRef makeImage(const std::shared_ptr<BufferPool>& pool, const ImageView& view, double x,
                  double y, double width, double height) {
  if (view.planes[0] == nullptr || view.width <= 0 || view.height <= 0) return nullptr;
  if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height)) ||
      width <= 0 || height <= 0) {
    return nullptr;
  }
  const int channels = bytesPerPixel(view.format);
  const int storedWide = std::min(view.width, kMaxStoredSide);
  const int storedHigh = std::min(view.height, kMaxStoredSide);
  const std::size_t rowBytes = static_cast<std::size_t>(storedWide) * channels;
  const std::size_t rows = static_cast<std::size_t>(storedHigh);
  common::PageBuffer pixels = takeBuffer(pool.get(), rowBytes * rows);
  if (!pixels) return nullptr;
  if (storedWide < view.width || storedHigh < view.height) {
    const std::vector<std::size_t> cols = sampleIndices(view.width, storedWide);
    const std::vector<std::size_t> at = sampleIndices(view.height, storedHigh);
    unsigned char* to = pixels.data();
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint8_t* from =
          view.planes[0] + static_cast<std::ptrdiff_t>(at[r]) * view.strides[0];
      for (std::size_t c = 0; c < cols.size(); ++c, to += channels) {
        std::memcpy(to, from + cols[c] * channels, static_cast<std::size_t>(channels));
      }
    }
  } else if (view.strides[0] == static_cast<std::ptrdiff_t>(rowBytes)) {
    copyBitmap(pixels.data(), view.planes[0], rowBytes * rows);
  } else {
    for (std::size_t r = 0; r < rows; ++r) {
      std::memcpy(pixels.data() + r * rowBytes,
                  view.planes[0] + static_cast<std::ptrdiff_t>(r) * view.strides[0], rowBytes);
    }
  }
  return imageItem(pool, std::move(pixels), storedWide, storedHigh, channels,
                   {x, y, x + width, y + height});
}

common::PageBuffer takeSpareBuffer(const std::shared_ptr<BufferPool>& pool, std::size_t bytes) {
  return takeBuffer(pool.get(), bytes);
}

ItemRef makeImage(const std::shared_ptr<BufferPool>& pool, common::PageBuffer&& pixels,
                  ImageFormat format, int pixWide, int pixHigh, double x, double y, double width,
                  double height) {
  if (!imageArgumentsValid(pixels.data(), pixWide, pixHigh, x, y, width, height)) return nullptr;
  const int channels = bytesPerPixel(format);
  if (std::uint64_t{static_cast<unsigned>(pixWide)} * static_cast<unsigned>(pixHigh) * channels >
      pixels.size()) {
    return nullptr;
  }
  if (pixWide > kMaxStoredSide || pixHigh > kMaxStoredSide) {
    ItemRef reduced =
        makeImage(pool, packedImage(format, pixels.data(), pixWide, pixHigh), x, y, width, height);
    giveBuffer(pool.get(), std::move(pixels));
    return reduced;
  }
  return imageItem(pool, std::move(pixels), pixWide, pixHigh, channels,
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
