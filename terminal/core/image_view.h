// A caller's picture as it lies in memory, for the image call beside the C
// interface's RGB one (aquaterm_ext.h): gray frames reach the drivers as one
// byte a pixel, without being widened to RGB and checked back.
#ifndef TERMINAL_CORE_IMAGE_VIEW_H_
#define TERMINAL_CORE_IMAGE_VIEW_H_

#include <cstddef>
#include <cstdint>

namespace aqt {

enum class ImageFormat {
  kGray8,  // one byte a pixel; gray p shows as (p, p, p)
  kRgb24,  // red, green, blue bytes
};

constexpr int kMaxImagePlanes = 3;

// width x height pixels, rows top first; plane i's row r starts at
// planes[i] + r * strides[i]. Both formats have one plane.
struct ImageView {
  ImageFormat format = ImageFormat::kGray8;
  int width = 0;
  int height = 0;
  const std::uint8_t* planes[kMaxImagePlanes] = {};
  std::ptrdiff_t strides[kMaxImagePlanes] = {};
};

// Bytes a pixel in plane 0.
constexpr int bytesPerPixel(ImageFormat format) { return format == ImageFormat::kGray8 ? 1 : 3; }

// A view of a tightly packed one-plane picture.
inline ImageView packedImage(ImageFormat format, const void* pixels, int width, int height) {
  ImageView view;
  view.format = format;
  view.width = width;
  view.height = height;
  view.planes[0] = static_cast<const std::uint8_t*>(pixels);
  view.strides[0] = static_cast<std::ptrdiff_t>(width) * bytesPerPixel(format);
  return view;
}

}  // namespace aqt

#endif  // TERMINAL_CORE_IMAGE_VIEW_H_
