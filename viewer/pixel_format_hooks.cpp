#include "pixel_format_hooks.h"

#include <cstdint>
#include <limits>
#include <string_view>

namespace {

enum class Packing {
  kPlanar,     // Y plane, then the chroma samples (two planes, or one interleaved: nv12, p010le)
  kPacked422,  // Y U Y V in 4 bytes for 2 pixels, in some order
  kPackedRgb,  // 3 bytes a pixel
};

// One format's layout: enough for its frame size and whether it has chroma.
struct Layout {
  std::string_view name;
  Packing packing;
  bool hasChroma;
  int chromaShiftX;  // log2 of the horizontal subsampling
  int chromaShiftY;  // log2 of the vertical subsampling
  int sampleBytes;
};

constexpr Layout kLayouts[] = {
    {"yuv420p", Packing::kPlanar, true, 1, 1, 1},
    {"yuv422p", Packing::kPlanar, true, 1, 0, 1},
    {"yuv444p", Packing::kPlanar, true, 0, 0, 1},
    {"yuv440p", Packing::kPlanar, true, 0, 1, 1},
    {"yuv411p", Packing::kPlanar, true, 2, 0, 1},
    {"yuv410p", Packing::kPlanar, true, 2, 2, 1},
    {"nv12", Packing::kPlanar, true, 1, 1, 1},
    {"nv21", Packing::kPlanar, true, 1, 1, 1},
    {"nv16", Packing::kPlanar, true, 1, 0, 1},
    {"nv24", Packing::kPlanar, true, 0, 0, 1},
    {"p010le", Packing::kPlanar, true, 1, 1, 2},
    {"p010be", Packing::kPlanar, true, 1, 1, 2},
    {"p016le", Packing::kPlanar, true, 1, 1, 2},
    {"p016be", Packing::kPlanar, true, 1, 1, 2},
    {"gray", Packing::kPlanar, false, 0, 0, 1},
    {"gray9le", Packing::kPlanar, false, 0, 0, 2},
    {"gray9be", Packing::kPlanar, false, 0, 0, 2},
    {"gray10le", Packing::kPlanar, false, 0, 0, 2},
    {"gray10be", Packing::kPlanar, false, 0, 0, 2},
    {"gray12le", Packing::kPlanar, false, 0, 0, 2},
    {"gray12be", Packing::kPlanar, false, 0, 0, 2},
    {"gray14le", Packing::kPlanar, false, 0, 0, 2},
    {"gray14be", Packing::kPlanar, false, 0, 0, 2},
    {"gray16le", Packing::kPlanar, false, 0, 0, 2},
    {"gray16be", Packing::kPlanar, false, 0, 0, 2},
    {"yuyv422", Packing::kPacked422, true, 1, 0, 1},
    {"uyvy422", Packing::kPacked422, true, 1, 0, 1},
    {"yvyu422", Packing::kPacked422, true, 1, 0, 1},
    {"rgb24", Packing::kPackedRgb, false, 0, 0, 1},
    {"bgr24", Packing::kPackedRgb, false, 0, 0, 1},
    {"yuv420p9le", Packing::kPlanar, true, 1, 1, 2},
    {"yuv420p9be", Packing::kPlanar, true, 1, 1, 2},
    {"yuv420p10le", Packing::kPlanar, true, 1, 1, 2},
    {"yuv420p10be", Packing::kPlanar, true, 1, 1, 2},
    {"yuv420p12le", Packing::kPlanar, true, 1, 1, 2},
    {"yuv420p12be", Packing::kPlanar, true, 1, 1, 2},
    {"yuv420p14le", Packing::kPlanar, true, 1, 1, 2},
    {"yuv420p14be", Packing::kPlanar, true, 1, 1, 2},
    {"yuv420p16le", Packing::kPlanar, true, 1, 1, 2},
    {"yuv420p16be", Packing::kPlanar, true, 1, 1, 2},
    {"yuv422p9le", Packing::kPlanar, true, 1, 0, 2},
    {"yuv422p9be", Packing::kPlanar, true, 1, 0, 2},
    {"yuv422p10le", Packing::kPlanar, true, 1, 0, 2},
    {"yuv422p10be", Packing::kPlanar, true, 1, 0, 2},
    {"yuv422p12le", Packing::kPlanar, true, 1, 0, 2},
    {"yuv422p12be", Packing::kPlanar, true, 1, 0, 2},
    {"yuv422p14le", Packing::kPlanar, true, 1, 0, 2},
    {"yuv422p14be", Packing::kPlanar, true, 1, 0, 2},
    {"yuv422p16le", Packing::kPlanar, true, 1, 0, 2},
    {"yuv422p16be", Packing::kPlanar, true, 1, 0, 2},
    {"yuv444p9le", Packing::kPlanar, true, 0, 0, 2},
    {"yuv444p9be", Packing::kPlanar, true, 0, 0, 2},
    {"yuv444p10le", Packing::kPlanar, true, 0, 0, 2},
    {"yuv444p10be", Packing::kPlanar, true, 0, 0, 2},
    {"yuv444p12le", Packing::kPlanar, true, 0, 0, 2},
    {"yuv444p12be", Packing::kPlanar, true, 0, 0, 2},
    {"yuv444p14le", Packing::kPlanar, true, 0, 0, 2},
    {"yuv444p14be", Packing::kPlanar, true, 0, 0, 2},
    {"yuv444p16le", Packing::kPlanar, true, 0, 0, 2},
    {"yuv444p16be", Packing::kPlanar, true, 0, 0, 2},
    {"yuv440p10le", Packing::kPlanar, true, 0, 1, 2},
    {"yuv440p10be", Packing::kPlanar, true, 0, 1, 2},
    {"yuv440p12le", Packing::kPlanar, true, 0, 1, 2},
    {"yuv440p12be", Packing::kPlanar, true, 0, 1, 2},
};

const Layout* findLayout(std::string_view name) {
  for (const Layout& layout : kLayouts) {
    if (layout.name == name) return &layout;
  }
  return nullptr;
}

bool find(std::string_view name, PixelFormatFacts* facts) {
  const Layout* layout = findLayout(name);
  if (layout == nullptr) return false;
  facts->hasChroma = layout->hasChroma;
  return true;
}

// A chroma plane's side: the picture's, divided and rounded up, as FFmpeg lays it out.
std::uint64_t chromaSide(std::int32_t side, int shift) {
  return (static_cast<std::uint64_t>(side) + (1u << shift) - 1) >> shift;
}

bool frameBytes(std::string_view name, std::int32_t width, std::int32_t height,
                std::int64_t* bytes) {
  const Layout* layout = findLayout(name);
  if (layout == nullptr || width <= 0 || height <= 0) return false;
  // Sides below 2^31 and at most 3 samples of 2 bytes a pixel: 128 bits hold any product.
  using Wide = unsigned __int128;
  const Wide pixels = Wide{static_cast<std::uint64_t>(width)} * static_cast<std::uint64_t>(height);
  Wide total = 0;
  switch (layout->packing) {
    case Packing::kPlanar:
      total = pixels;
      if (layout->hasChroma) {
        total += Wide{2} * chromaSide(width, layout->chromaShiftX) *
                 chromaSide(height, layout->chromaShiftY);
      }
      total *= static_cast<unsigned>(layout->sampleBytes);
      break;
    case Packing::kPacked422:
      total = Wide{4} * chromaSide(width, 1) * static_cast<std::uint64_t>(height);
      break;
    case Packing::kPackedRgb:
      total = Wide{3} * pixels;
      break;
  }
  if (total > static_cast<Wide>(std::numeric_limits<std::int64_t>::max())) return false;
  *bytes = static_cast<std::int64_t>(total);
  return true;
}

constexpr PixelFormatHooks kHooks{&find, &frameBytes};

}  // namespace

const PixelFormatHooks& viewerPixelFormats() { return kHooks; }
