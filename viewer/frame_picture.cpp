#include "frame_picture.h"

#include <cstddef>
#include <utility>

#include "aquaterm.h"
#include "aquaterm_ext.h"
#include "color.h"
#include "color_frame.h"
#include "frame_work.h"
#include "gray_plane.h"
#include "page_buffer.h"
#include "pixel_formats.h"
#include "video_file.h"

namespace viewer {
namespace {

// The format the default layout's planes are read as when one of them or
// the colour is asked for.
constexpr char kDefaultFormat[] = "yuv420p";

bool defaultPath(const ViewerArguments& arguments) {
  return arguments.pixelFormat.empty() && arguments.shown == Shown::kLuma;
}

const frames::PixelFormat& formatOf(const ViewerArguments& arguments) {
  return *frames::findPixelFormat(arguments.pixelFormat.empty() ? kDefaultFormat
                                                                : arguments.pixelFormat);
}

// The luma plane of the default layout, widened into the display bitmap and
// handed over as the C interface takes it.
class DefaultLuma : public FramePicture {
 public:
  DefaultLuma(const ViewerArguments& arguments, common::PageBuffer luma, common::PageBuffer bitmap)
      : width_(arguments.width),
        height_(arguments.height),
        lumaSize_(arguments.lumaSize),
        luma_(std::move(luma)),
        bitmap_(std::move(bitmap)) {}

  bool load(std::FILE* video, std::int64_t index) override {
    return frames::readFrameLuma(video, index, lumaSize_, luma_.data());
  }

  void add(float x, float y) override {
    frames::expandGrayToRGB(luma_.data(), width_, height_, bitmap_.data());
    aqtAddImageWithBitmap(bitmap_.data(), width_, height_, x, y, static_cast<float>(width_),
                          static_cast<float>(height_));
  }

  const unsigned char* pixels() const override { return luma_.data(); }
  int channels() const override { return 1; }

 private:
  int width_;
  int height_;
  std::int64_t lumaSize_;
  common::PageBuffer luma_;
  common::PageBuffer bitmap_;
};

const frames::ColorMatrix& matrixOf(const ViewerArguments& arguments) {
  switch (effectiveMatrix(arguments.matrix, arguments.width, arguments.height)) {
    case ColorMatrix::kBt709:
      return frames::kBt709;
    case ColorMatrix::kBt2020:
      return frames::kBt2020;
    case ColorMatrix::kBt601:
    case ColorMatrix::kAuto:
      break;
  }
  return frames::kBt601;
}

// A whole frame in its format's layout, shown as one plane in gray or as
// the picture in colour.
class FormatPicture : public FramePicture {
 public:
  FormatPicture(const ViewerArguments& arguments, const frames::FrameLayout& layout,
                common::PageBuffer frame, common::PageBuffer shown)
      : format_(formatOf(arguments)),
        layout_(layout),
        frameStep_(arguments.frameBytes),
        width_(arguments.width),
        height_(arguments.height),
        colour_(arguments.shown == Shown::kColor || (format_.flags & frames::kRgb) != 0),
        component_(arguments.shown == Shown::kU   ? 1
                   : arguments.shown == Shown::kV ? 2
                                                  : 0),
        matrix_(matrixOf(arguments)),
        range_(arguments.range == ColorRange::kFull ? frames::ColorRange::kFull
                                                    : frames::ColorRange::kLimited),
        frame_(std::move(frame)),
        shown_(std::move(shown)) {}

  bool load(std::FILE* video, std::int64_t index) override {
    const std::int64_t offset = frames::frameOffset(index, frameStep_);
    if (offset < 0 || !frames::readFileBytes(video, offset, layout_.frameBytes, frame_.data(),
                                             frames::defaultFrameWork())) {
      return false;
    }
    if (colour_) {
      frames::frameToRgb(format_, layout_, frame_.data(), matrix_, range_, shown_.data());
    } else {
      frames::planeToGray(format_, layout_, frame_.data(), component_, shown_.data());
    }
    return true;
  }

  void add(float x, float y) override {
    const aqt::ImageView view =
        aqt::packedImage(colour_ ? aqt::ImageFormat::kRgb24 : aqt::ImageFormat::kGray8,
                         shown_.data(), width_, height_);
    aqtAddImageView(view, x, y, static_cast<float>(width_), static_cast<float>(height_));
  }

  const unsigned char* pixels() const override { return shown_.data(); }
  int channels() const override { return colour_ ? 3 : 1; }

 private:
  const frames::PixelFormat& format_;
  frames::FrameLayout layout_;
  std::int64_t frameStep_;  // bytes from one frame to the next in the file
  int width_;
  int height_;
  bool colour_;  // RGB formats show their picture whatever is asked
  int component_;
  const frames::ColorMatrix& matrix_;
  frames::ColorRange range_;
  common::PageBuffer frame_;
  common::PageBuffer shown_;
};

}  // namespace

std::string pictureProblem(const ViewerArguments& arguments) {
  if (defaultPath(arguments) || !arguments.pixelFormat.empty()) return {};
  const frames::LayoutResult result =
      frames::frameLayout(formatOf(arguments), arguments.width, arguments.height);
  if (result && result.layout.frameBytes == arguments.frameBytes) return {};
  return "yuv-viewer: at " + std::to_string(arguments.width) + "x" +
         std::to_string(arguments.height) +
         " the default layout holds no whole chroma planes; give -p yuv420p for FFmpeg's layout "
         "(chroma planes rounded up)";
}

std::int64_t countShownFrames(const ViewerArguments& arguments, std::int64_t fileSize) {
  if (arguments.pixelFormat.empty()) return frames::countFrames(fileSize, arguments.lumaSize);
  return fileSize > 0 && arguments.frameBytes > 0 ? fileSize / arguments.frameBytes : 0;
}

std::unique_ptr<FramePicture> makeFramePicture(const ViewerArguments& arguments, bool hasFrames) {
  const std::size_t pixels = static_cast<std::size_t>(arguments.lumaSize);
  if (defaultPath(arguments)) {
    // The luma buffer, then the display bitmap.
    common::PageBuffer luma = frames::frameBuffer(pixels, hasFrames);
    if (!luma) return nullptr;
    common::PageBuffer bitmap = frames::frameBuffer(3 * pixels, hasFrames);
    if (!bitmap) return nullptr;
    return std::make_unique<DefaultLuma>(arguments, std::move(luma), std::move(bitmap));
  }
  const frames::LayoutResult result =
      frames::frameLayout(formatOf(arguments), arguments.width, arguments.height);
  if (!result) return nullptr;
  common::PageBuffer frame =
      frames::frameBuffer(static_cast<std::size_t>(result.layout.frameBytes), hasFrames);
  if (!frame) return nullptr;
  const bool colour =
      arguments.shown == Shown::kColor || (formatOf(arguments).flags & frames::kRgb);
  common::PageBuffer shown = frames::frameBuffer(colour ? 3 * pixels : pixels, hasFrames);
  if (!shown) return nullptr;
  return std::make_unique<FormatPicture>(arguments, result.layout, std::move(frame),
                                         std::move(shown));
}

}  // namespace viewer
