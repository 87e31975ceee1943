/*
 * Each hook looks the format up by name through frames::findPixelFormat on every call, so no state
 * is kept between calls.
 */
#include "pixel_format_hooks.h"

#include <cstdint>
#include <string_view>

#include "pixel_formats.h"

namespace viewer {
namespace {

// Chroma is there when the format has U and V, not for gray or RGB.
bool find(std::string_view name, PixelFormatFacts* facts) {
  const frames::PixelFormat* format = frames::findPixelFormat(name);
  if (format == nullptr) return false;
  // RGB has three components too, so the count alone would report chroma for it.
  facts->hasChroma = (format->flags & frames::kRgb) == 0 && format->components >= 3;
  return true;
}

// False for an unknown name or a size frameLayout rejects; *bytes is then left unwritten.
bool frameBytes(std::string_view name, std::int32_t width, std::int32_t height,
                std::int64_t* bytes) {
  const frames::PixelFormat* format = frames::findPixelFormat(name);
  if (format == nullptr) return false;
  const frames::LayoutResult result = frames::frameLayout(*format, width, height);
  if (!result) return false;
  *bytes = result.layout.frameBytes;
  return true;
}

constexpr PixelFormatHooks kHooks{&find, &frameBytes};

}  // namespace

const PixelFormatHooks& viewerPixelFormats() { return kHooks; }

}  // namespace viewer
