#include "frame_picture.h"

#include <cstddef>
#include <future>
#include <system_error>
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
#include "video_source.h"

namespace viewer {
namespace {

// The default layout's luma, read alone. A stream's frames are read whole
// anyway: where they are yuv420p's (even sizes), each is made during the
// pause after the one before, as a format's are.
bool lumaOfDefaultLayout(const ViewerArguments& arguments, const frames::VideoSource& source) {
  if (!source.defaultLayout() || arguments.shown != Shown::kLuma) return false;
  return !source.streaming() || arguments.frameBytes != source.layout().frameBytes;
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

  ~DefaultLuma() override { settleReadAhead(); }

  bool load(const frames::VideoSource& source, std::int64_t index) override {
    if (!source.streaming()) {
      return frames::readFrameLuma(source.file(), index, lumaSize_, luma_.data());
    }
    settleReadAhead();
    return source.readFrameBytes(index, 0, lumaSize_, luma_.data());
  }

  // A stream is read on to the next frame during the pause: its bytes come
  // through one descriptor, in order, where a file's frame is read on the
  // pool.
  void prefetch(const frames::VideoSource& source, std::int64_t index) override {
    if (!source.streaming()) return;
    settleReadAhead();
    try {
      readAhead_ = std::async(std::launch::async, [&source, index] { source.readOn(index); });
    } catch (const std::system_error&) {
      // No thread: load reads the frame itself.
    }
  }

  void add(float x, float y) override {
    frames::expandGrayToRGB(luma_.data(), width_, height_, bitmap_.data());
    aqtAddImageWithBitmap(bitmap_.data(), width_, height_, x, y, static_cast<float>(width_),
                          static_cast<float>(height_));
  }

  const unsigned char* pixels() const override { return luma_.data(); }
  int channels() const override { return 1; }
  const unsigned char* frame() const override { return luma_.data(); }
  bool holdsWholeFrame() const override { return false; }

 private:
  void settleReadAhead() {
    if (readAhead_.valid()) readAhead_.get();
  }

  int width_;
  int height_;
  std::int64_t lumaSize_;
  common::PageBuffer luma_;
  common::PageBuffer bitmap_;
  std::future<void> readAhead_;
};

}  // namespace

const frames::ColorMatrix& pictureMatrix(const ViewerArguments& arguments) {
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

frames::ColorRange pictureRange(const ViewerArguments& arguments) {
  return arguments.range == ColorRange::kFull ? frames::ColorRange::kFull
                                              : frames::ColorRange::kLimited;
}

namespace {

// A whole frame in its format's layout, shown as one plane in gray or as
// the picture in colour.
class FormatPicture : public FramePicture {
 public:
  FormatPicture(const ViewerArguments& arguments, const frames::VideoSource& source,
                common::PageBuffer frame, common::PageBuffer shown)
      : format_(source.format()),
        layout_(source.layout()),
        width_(arguments.width),
        height_(arguments.height),
        colour_(arguments.shown == Shown::kColor || (format_.flags & frames::kRgb) != 0),
        component_(arguments.shown == Shown::kU   ? 1
                   : arguments.shown == Shown::kV ? 2
                                                  : 0),
        matrix_(pictureMatrix(arguments)),
        range_(pictureRange(arguments)),
        frame_(std::move(frame)),
        shown_(std::move(shown)) {}

  ~FormatPicture() override { settlePrefetch(); }

  bool load(const frames::VideoSource& source, std::int64_t index) override {
    settlePrefetch();
    return make(source, index, shown_.data());
  }

  void add(float x, float y) override {
    aqtAddImageView(aqt::packedImage(imageFormat(), shown_.data(), width_, height_), x, y,
                    static_cast<float>(width_), static_cast<float>(height_));
  }

  const unsigned char* pixels() const override { return shown_.data(); }
  int channels() const override { return colour_ ? 3 : 1; }
  const unsigned char* frame() const override { return frame_.data(); }
  bool holdsWholeFrame() const override { return true; }

  // The picture is made in one of the plot's own buffers and handed over
  // without a copy.
  bool show(const frames::VideoSource& source, std::int64_t index, float x, float y) override {
    common::PageBuffer picture;
    if (prefetched_.valid()) {
      const bool made = prefetched_.get();
      if (prefetchedIndex_ == index) {
        if (!made) return false;
        picture = std::move(prefetchedPicture_);
      }
      prefetchedPicture_ = common::PageBuffer();
    }
    if (!picture) {
      picture = aqtImageBuffer(shownBytes());
      if (!make(source, index, picture.data())) return false;
    }
    aqtAddImageBuffer(std::move(picture), imageFormat(), width_, height_, x, y,
                      static_cast<float>(width_), static_cast<float>(height_));
    return true;
  }

  void prefetch(const frames::VideoSource& source, std::int64_t index) override {
    settlePrefetch();
    prefetchedPicture_ = aqtImageBuffer(shownBytes());
    prefetchedIndex_ = index;
    unsigned char* to = prefetchedPicture_.data();
    // A thread of its own, made afresh: the kernel starts it on an idle core
    // rather than beside this thread, which is about to pause. Without one
    // (a limit on threads), show makes the frame itself.
    try {
      prefetched_ = std::async(std::launch::async,
                               [this, &source, index, to] { return make(source, index, to); });
    } catch (const std::system_error&) {
      prefetchedPicture_ = common::PageBuffer();
    }
  }

 private:
  aqt::ImageFormat imageFormat() const {
    return colour_ ? aqt::ImageFormat::kRgb24 : aqt::ImageFormat::kGray8;
  }
  std::size_t shownBytes() const {
    return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) *
           static_cast<std::size_t>(channels());
  }

  // Reads frame `index` into frame_ and makes its picture at `to`. Runs on
  // the prefetch's thread or on the caller's, never on both at once.
  bool make(const frames::VideoSource& source, std::int64_t index, unsigned char* to) {
    if (!source.readFrame(index, frame_.data())) return false;
    if (colour_) {
      frames::frameToRgb(format_, layout_, frame_.data(), matrix_, range_, to);
    } else {
      frames::planeToGray(format_, layout_, frame_.data(), component_, to);
    }
    return true;
  }

  // Waits for a prefetch still running and forgets what it made.
  void settlePrefetch() {
    if (!prefetched_.valid()) return;
    prefetched_.get();
    prefetchedPicture_ = common::PageBuffer();
  }

  const frames::PixelFormat& format_;
  frames::FrameLayout layout_;
  int width_;
  int height_;
  bool colour_;  // RGB formats show their picture whatever is asked
  int component_;
  const frames::ColorMatrix& matrix_;
  frames::ColorRange range_;
  common::PageBuffer frame_;
  common::PageBuffer shown_;
  // The frame prefetch is making, and the plot's buffer it makes it in.
  std::future<bool> prefetched_;
  common::PageBuffer prefetchedPicture_;
  std::int64_t prefetchedIndex_ = -1;
};

}  // namespace

std::string pictureProblem(const ViewerArguments& arguments) {
  if (arguments.format != nullptr || arguments.shown == Shown::kLuma) return {};
  const frames::LayoutResult result =
      frames::frameLayout(*frames::findPixelFormat("yuv420p"), arguments.width, arguments.height);
  if (result && result.layout.frameBytes == arguments.frameBytes) return {};
  return "yuv-viewer: at " + std::to_string(arguments.width) + "x" +
         std::to_string(arguments.height) +
         " the default layout holds no whole chroma planes; give -p yuv420p for FFmpeg's layout "
         "(chroma planes rounded up)";
}

std::unique_ptr<FramePicture> makeFramePicture(const ViewerArguments& arguments,
                                               const frames::VideoSource& source,
                                               bool keepsPicture) {
  const bool hasFrames = source.streaming() || source.frameCount() > 0;
  const std::size_t pixels = static_cast<std::size_t>(source.lumaSize());
  // No frame is ever read from a file without frames: no buffer then, so
  // that a huge size on a small file costs nothing.
  const auto buffer = [hasFrames](std::size_t bytes, bool faultInNow) {
    return hasFrames ? frames::frameBuffer(bytes, faultInNow) : common::PageBuffer();
  };
  if (lumaOfDefaultLayout(arguments, source)) {
    // The luma buffer, then the display bitmap.
    common::PageBuffer luma = buffer(pixels, true);
    if (hasFrames && !luma) return nullptr;
    common::PageBuffer bitmap = buffer(3 * pixels, true);
    if (hasFrames && !bitmap) return nullptr;
    return std::make_unique<DefaultLuma>(arguments, std::move(luma), std::move(bitmap));
  }
  common::PageBuffer frame = buffer(static_cast<std::size_t>(source.layout().frameBytes), true);
  if (hasFrames && !frame) return nullptr;
  const bool colour = arguments.shown == Shown::kColor || (source.format().flags & frames::kRgb);
  // Playback makes its pictures in the plot's buffers; only a stepping or
  // comparing player (load and add) draws from this one.
  common::PageBuffer shown =
      keepsPicture ? buffer(colour ? 3 * pixels : pixels, true) : common::PageBuffer();
  if (hasFrames && keepsPicture && !shown) return nullptr;
  return std::make_unique<FormatPicture>(arguments, source, std::move(frame), std::move(shown));
}

}  // namespace viewer
