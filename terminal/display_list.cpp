#include "display_list.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "huge_pages.h"

namespace aqt {

namespace {

// Spare buffers kept for reuse: enough for the frame on screen, the one in
// flight and the one being added.
constexpr std::size_t kMaxSpareBuffers = 3;
// No bitmap larger than this is taken (bytes); guards the size arithmetic.
constexpr std::size_t kMaxBitmapBytes = std::size_t{1} << 31;

std::size_t utf8CodePoints(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// Bitmaps from this size on are copied with streaming stores: the copy is
// read next by the window thread, on another core, long after the cache has
// lost it, so reading its lines in first would only double the traffic.
constexpr std::size_t kStreamingCopyBytes = std::size_t{4} << 20;

void copyBitmap(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
#if defined(__SSE2__)
  if (bytes >= kStreamingCopyBytes) {
    const std::size_t head = (16 - (reinterpret_cast<std::uintptr_t>(to) & 15)) & 15;
    std::memcpy(to, from, head);
    std::size_t i = head;
    for (; i + 64 <= bytes; i += 64) {
      const __m128i* in = reinterpret_cast<const __m128i*>(from + i);
      __m128i* out = reinterpret_cast<__m128i*>(to + i);
      const __m128i a = _mm_loadu_si128(in);
      const __m128i b = _mm_loadu_si128(in + 1);
      const __m128i c = _mm_loadu_si128(in + 2);
      const __m128i d = _mm_loadu_si128(in + 3);
      _mm_stream_si128(out, a);
      _mm_stream_si128(out + 1, b);
      _mm_stream_si128(out + 2, c);
      _mm_stream_si128(out + 3, d);
    }
    // The window thread reads the buffer once the item is handed over; the
    // fence makes the streamed bytes visible before that hand-over.
    _mm_sfence();
    std::memcpy(to + i, from + i, bytes - i);
    return;
  }
#endif
  std::memcpy(to, from, bytes);
}

std::vector<std::uint8_t> takeBuffer(BufferPool* pool, std::size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    for (auto it = pool->spare.begin(); it != pool->spare.end(); ++it) {
      if (it->capacity() >= bytes) {
        std::vector<std::uint8_t> buffer = std::move(*it);
        pool->spare.erase(it);
        buffer.resize(bytes);
        return buffer;
      }
    }
  }
  std::vector<std::uint8_t> buffer;
  buffer.reserve(bytes);
  adviseHugePages(buffer.data(), bytes);
  buffer.resize(bytes);
  return buffer;
}

void giveBuffer(BufferPool* pool, std::vector<std::uint8_t>&& buffer) {
  std::lock_guard<std::mutex> lock(pool->mutex);
  if (pool->spare.size() >= kMaxSpareBuffers) pool->spare.erase(pool->spare.begin());
  pool->spare.push_back(std::move(buffer));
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
  const double reach = (1.5 * static_cast<double>(utf8CodePoints(text)) + 1) * std::fabs(fontSize);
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
  const std::size_t bytes = pixels * 3;

  Item* raw = new Item();
  raw->kind = Item::Kind::kImage;
  raw->pixWide = pixWide;
  raw->pixHigh = pixHigh;
  raw->bounds = {x, y, x + width, y + height};
  raw->pixels = takeBuffer(pool.get(), bytes);
  copyBitmap(raw->pixels.data(), static_cast<const std::uint8_t*>(bitmap), bytes);
  // The last holder (the caller's list or the window thread) hands the
  // buffer back for the next frame.
  return ItemRef(raw, [pool](const Item* item) {
    Item* owned = const_cast<Item*>(item);
    giveBuffer(pool.get(), std::move(owned->pixels));
    delete owned;
  });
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
