#include "player.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "aquaterm.h"
#include "aquaterm_ext.h"
#include "compare.h"
#include "curve_panel.h"
#include "difference.h"
#include "exit_status.h"
#include "frame_picture.h"
#include "interactive.h"
#include "pacer.h"
#include "plot_strip.h"
#include "trace.h"
#include "video_file.h"
#include "video_source.h"

namespace viewer {
namespace {

constexpr float kViewLabelSize = 10;
constexpr std::int64_t kPageStep = 10;
// The difference view's amplification: |FILE - REF| x 2^this, at 8 bits.
constexpr int kLog2DifferenceFactor = 3;

enum class View { kFile, kDifference, kReference };

// What the player does, from the options.
struct PlayerMode {
  bool controls = false;  // -i: keys, stepping, a playback that takes events
  bool compare = false;   // --compare: FILE, the difference, REF, and the curve
  // Neither: the plain viewer's plot, with any picture and pace.
  bool plain() const { return !controls && !compare; }
};

class Player {
 public:
  Player(const ViewerArguments& arguments, const PlayerHooks& hooks,
         std::unique_ptr<frames::ByteStream> fileStream)
      : a_(arguments),
        fileStream_(std::move(fileStream)),
        pacer_(arguments.framerate, hooks.pause),
        width_(arguments.width),
        height_(arguments.height) {
    mode_.controls = arguments.interactive;
    mode_.compare = !arguments.comparePath.empty();
    strip_ = {width_, mode_.compare ? kCurveHeight : 0};
  }

  int run() {
    if (mode_.compare) {
      const ComparisonResult opened = openComparison(a_, &comparison_, std::move(fileStream_));
      if (opened.status == ComparisonResult::kUsageError) {
        std::fprintf(stderr, "%s\n%s", opened.problem.c_str(), kUsageLine);
        return kStatusUsage;
      }
      openPlot(width_, std::int64_t{height_} + kStripHeight + kCurveHeight, a_.path.c_str());
      if (opened.status == ComparisonResult::kFileError) return fileError();
      file_ = comparison_.file.get();
      reference_ = comparison_.reference.get();
      reportLengths(comparison_);
    } else {
      openPlot(width_, std::int64_t{height_} + kStripHeight, a_.path.c_str());
      frames::VideoSource::Opened opened =
          openFileSource(a_, sourceSpecOf(a_), std::move(fileStream_));
      if (opened.status == frames::VideoSource::OpenStatus::kNoMemory) return memoryError();
      if (opened.status != frames::VideoSource::OpenStatus::kOk) return fileError();
      ownFile_ = std::move(opened.source);
      file_ = ownFile_.get();
    }
    streaming_ = file_->streaming() || (mode_.compare && reference_->streaming());
    // A stream's count is known only at its end.
    if (streaming_) {
      traceLine("streaming frames");
    } else {
      traceLine("%lld frames", static_cast<long long>(frameCount()));
    }

    const bool keepsPicture = !mode_.plain();
    picture_ = makeFramePicture(a_, *file_, keepsPicture);
    if (!picture_) return memoryError();
    const bool mayHaveFrames = streaming_ || frameCount() > 0;
    if (mode_.compare) {
      referencePicture_ = makeFramePicture(a_, *reference_, keepsPicture);
      if (mayHaveFrames) {
        difference_ = frames::frameBuffer(static_cast<std::size_t>(file_->lumaSize()), true);
      }
      if (!referencePicture_ || (mayHaveFrames && !difference_)) return memoryError();
      if (!curve_.start(comparison_)) return memoryError();
      if (curve_.failed()) return readingError();
    }

    if (mode_.controls) {
      aqtSetSpecialKeys(1);
      if (has(0) ? !load(0) : broken()) return readingError();
    }
    if (mode_.plain()) {
      addStripLabel("Play", kPlayX);
      addStripLabel("Quit", quitLabelX(width_));
      aqtRenderPlot();
    } else {
      present();
    }
    return loop();
  }

 private:
  int loop() {
    char text[kEventBufferSize] = {};
    for (;;) {
      aqtSelectPlot(kPlotNumber);
      if (playing_) {
        const auto left = deadline_ - Clock::now();
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        if (aqtWaitNextEventUntil(text, static_cast<int>(std::max<std::int64_t>(ms, 0))) == 0) {
          if (!advance()) return readingError();
          continue;
        }
      } else {
        aqtWaitNextEvent(text);
      }
      text[kEventBufferSize - 1] = '\0';
      traceLine("---> %s", text);
      const int status = act(decodeControl(text, strip_));
      if (status >= 0) return status;
    }
  }

  // -1 to go on, else the status to end with.
  int act(const ControlEvent& e) {
    if (!mode_.controls) {
      // Without -i only the buttons act (and d, comparing), as on the plain plot.
      switch (e.control) {
        case Control::kPlay:
          return playWhole() ? -1 : readingError();
        case Control::kQuit:
          return quit();
        case Control::kView:
          if (mode_.compare) nextView();
          return -1;
        default:
          return -1;
      }
    }
    if (e.control != Control::kDigit && e.control != Control::kGoTo) goTo_.cancel();
    switch (e.control) {
      case Control::kNone:
        return -1;
      case Control::kQuit:
        return quit();
      case Control::kPlay: {
        traceLine("Running video...");
        const std::int64_t first = firstKept();
        if (!has(first)) return broken() ? readingError() : -1;
        if (!show(first)) return readingError();
        startPlaying();
        return -1;
      }
      case Control::kPause:
        if (playing_) {
          playing_ = false;
        } else if (shown_ >= 0) {
          // At the end without a loop there is nothing to resume: from the start.
          const bool atEnd = countKnown() && shown_ == frameCount() - 1;
          if (atEnd && !loop_ && !show(firstKept())) return readingError();
          startPlaying();
        }
        return -1;
      case Control::kNext:
        return stepTo(shown_ + 1);
      case Control::kPrevious:
        return stepTo(shown_ - 1);
      case Control::kForward10:
        return stepTo(shown_ + kPageStep);
      case Control::kBack10:
        return stepTo(shown_ - kPageStep);
      case Control::kFirst:
        return stepTo(firstKept());
      case Control::kLast:
        return stepTo(frameCount() - 1);
      case Control::kDigit:
        if (!goTo_.addDigit(e.digit)) rezoom(Zoom());
        return -1;
      case Control::kGoTo: {
        // A stream's frames are counted as far as the entry goes.
        const std::int64_t target =
            goTo_.finish(countKnown() ? frameCount() : std::numeric_limits<std::int64_t>::max());
        return target < 0 ? -1 : stepTo(target);
      }
      case Control::kLoop:
        loop_ = !loop_;
        return -1;
      case Control::kZoomIn:
      case Control::kZoomOut: {
        const int factor =
            e.control == Control::kZoomIn ? zoom_.factor * 2 : std::max(1, zoom_.factor / 2);
        rezoom(zoomAbout(zoom_, factor, width_, height_, e.x, e.y - pictureBottom()));
        return -1;
      }
      case Control::kReadPixel:
        readPixel(e.x, e.y - pictureBottom());
        return -1;
      case Control::kView:
        if (mode_.compare) nextView();
        return -1;
    }
    return -1;
  }

  // A playback that takes no events until its last frame, each frame paced
  // as the plain viewer paces it.
  // A stream's frames are shown as they come, each as soon as it is in
  // after the pause, until the stream ends: a stream plays once, and Play
  // again shows only frames that came since.
  bool playWhole() {
    traceLine("Running video...");
    const std::int64_t first = streaming_ ? frameCount() : 0;
    for (std::int64_t i = first; has(i); ++i) {
      if (mode_.plain()) {
        if (!picture_->show(*file_, i, 0, kStripHeight)) return false;
        aqtRenderPlot();
        if (!countKnown() || i + 1 < frameCount()) picture_->prefetch(*file_, i + 1);
      } else if (!show(i)) {
        return false;
      }
      pacer_.pauseAfterFrame(i == first);
    }
    return !broken();
  }

  // Pauses on frame `target`, clamped to the frames kept (a stream read on
  // to it, waiting for it); reads it only when it is not the one shown.
  int stepTo(std::int64_t target) {
    playing_ = false;
    target = std::max(target, firstKept());
    const bool countWasKnown = countKnown();
    if (!has(target)) {
      if (broken()) return readingError();
      target = frameCount() - 1;
      if (target < firstKept()) return -1;
    }
    if (target != shown_) return show(target) ? -1 : readingError();
    // A stream's end, found by this step: the counter says the count.
    if (!countWasKnown && countKnown()) present();
    return -1;
  }

  // The frames known so far: a file's all, a stream's read so far; with
  // --compare those both sides have.
  std::int64_t frameCount() const {
    const std::int64_t count = file_->frameCount();
    return mode_.compare ? std::min(count, reference_->frameCount()) : count;
  }
  // Whether frameCount() is all there will be.
  bool countKnown() const {
    if (!mode_.compare) return file_->countKnown();
    const frames::VideoSource& a = *file_;
    const frames::VideoSource& b = *reference_;
    return (a.countKnown() && b.frameCount() >= a.frameCount()) ||
           (b.countKnown() && a.frameCount() >= b.frameCount());
  }
  std::int64_t firstKept() const {
    const std::int64_t first = file_->firstKept();
    return mode_.compare ? std::max(first, reference_->firstKept()) : first;
  }
  // Whether frame i can be shown: read on to it, waiting on a stream.
  bool has(std::int64_t i) const {
    if (i < firstKept()) return false;
    const bool inFile = file_->readOn(i);
    return (!mode_.compare || reference_->readOn(i)) && inFile;
  }
  // A stream ended inside a frame, or could not be read on.
  bool broken() const { return file_->broken() || (mode_.compare && reference_->broken()); }

  void startPlaying() {
    playing_ = true;
    deadline_ = pacer_.started(Clock::now());
  }

  // The frame after the shown one is due.
  bool advance() {
    std::int64_t next = shown_ + 1;
    const bool countWasKnown = countKnown();
    if (!has(next)) {
      if (broken()) return false;
      if (!loop_) {
        playing_ = false;
        if (!countWasKnown) present();  // the counter says the count found
        return true;
      }
      next = firstKept();
    }
    if (!show(next)) return false;
    deadline_ = pacer_.shown(Clock::now());
    return true;
  }

  bool load(std::int64_t index) {
    if (!picture_->load(*file_, index)) return false;
    if (mode_.compare && !referencePicture_->load(*reference_, index)) return false;
    shown_ = index;
    if (mode_.compare && streaming_) {
      curve_.record(comparison_, index, picture_->frame(), referencePicture_->frame());
    }
    return true;
  }

  bool show(std::int64_t index) {
    if (!load(index)) return false;
    present();
    return true;
  }

  void rezoom(const Zoom& zoom) {
    if (zoom.factor == zoom_.factor && zoom.left == zoom_.left && zoom.top == zoom_.top) return;
    zoom_ = zoom;
    if (shown_ >= 0) present();
  }

  void nextView() {
    view_ = static_cast<View>((static_cast<int>(view_) + 1) % 3);
    present();
  }

  int pictureBottom() const { return strip_.bottom + kStripHeight; }

  std::string middleLabel() const {
    std::string label;
    if (mode_.controls) {
      label = std::to_string(shown_ + 1) + " / " +
              (countKnown() ? std::to_string(frameCount()) : std::string("?"));
    }
    if (mode_.compare) {
      static const std::string difference =
          "|FILE-REF| x" + std::to_string(1 << kLog2DifferenceFactor);
      const std::string name = view_ == View::kFile        ? "FILE"
                               : view_ == View::kReference ? "REF"
                                                           : difference;
      label += (label.empty() ? "" : "  ") + name;
    }
    return label;
  }

  // Empties the plot and draws it whole: the strip (Play, the counter and
  // the view's name, Quit), the shown frame in the current view at the zoom,
  // and the curve.
  void present() {
    aqtClearPlot();
    const float labelY = static_cast<float>(strip_.bottom) + kLabelY;
    addStripLabel("Play", kPlayX, labelY);
    addStripLabel(middleLabel().c_str(), static_cast<float>(width_ / 2.0), labelY,
                  mode_.compare ? kViewLabelSize : kLabelSize);
    addStripLabel("Quit", quitLabelX(width_), labelY);
    if (shown_ >= 0) addPicture();
    if (mode_.compare) curve_.add(width_, shown_);
    aqtRenderPlot();
  }

  void addPicture() {
    const unsigned char* pixels = picture_->pixels();
    int channels = picture_->channels();
    if (view_ == View::kReference) {
      pixels = referencePicture_->pixels();
      channels = referencePicture_->channels();
    } else if (view_ == View::kDifference) {
      frames::differencePicture(file_->format(), file_->layout(), picture_->frame(),
                                referencePicture_->frame(), frames::DifferenceKind::kMagnitude,
                                kLog2DifferenceFactor, difference_.data());
      pixels = difference_.data();
      channels = 1;
    }
    addZoomedPicture(pixels, channels, width_, height_, zoom_, static_cast<float>(pictureBottom()));
  }

  // Prints the file's samples of the picture pixel under (x, y).
  void readPixel(int x, int y) {
    int px = 0, py = 0;
    if (shown_ < 0 || !pixelUnder(zoom_, width_, height_, x, y, &px, &py)) return;
    const frames::PixelFormat& format = file_->format();
    int values[frames::kMaxComponents] = {};
    for (int c = 0; c < format.components && c < 3; ++c) {
      const SampleSpot spot = sampleSpot(format, file_->layout(), c, px, py);
      std::uint8_t bytes[2] = {};
      if (!file_->readFrameBytes(shown_, spot.offset, spot.bytes, bytes)) {
        traceLine("%s", ("pixel " + std::to_string(px) + " " + std::to_string(py) + " frame " +
                         std::to_string(shown_ + 1) + ": cannot be read")
                            .c_str());
        return;
      }
      values[c] = sampleValue(format, c, bytes);
    }
    traceLine("%s", readoutText(format, px, py, shown_ + 1, values).c_str());
  }

  int quit() {
    traceLine("Exiting");
    curve_.stop();
    picture_.reset();
    referencePicture_.reset();
    closePlot();
    return kStatusQuit;
  }

  int fileError() {
    std::fputs("File error", stderr);
    return kStatusFileError;
  }

  int memoryError() {
    std::fputs("Memory error\n", stderr);
    return kStatusMemoryError;
  }

  int readingError() {
    curve_.stop();
    std::fputs("Reading error\n", stderr);
    return kStatusReadingError;
  }

  const ViewerArguments& a_;
  std::unique_ptr<frames::ByteStream> fileStream_;  // FILE, when the command line opened it
  PlayerMode mode_;
  Pacer pacer_;
  const int width_;
  const int height_;
  StripPlace strip_;

  Comparison comparison_;
  std::unique_ptr<frames::VideoSource> ownFile_;
  const frames::VideoSource* file_ = nullptr;
  const frames::VideoSource* reference_ = nullptr;
  bool streaming_ = false;  // FILE or REF is a stream
  std::unique_ptr<FramePicture> picture_;
  std::unique_ptr<FramePicture> referencePicture_;
  common::PageBuffer difference_;

  std::int64_t shown_ = -1;  // the frame on screen, -1 before the first
  View view_ = View::kFile;
  bool playing_ = false;
  bool loop_ = false;
  Clock::time_point deadline_;
  Zoom zoom_;
  GoToEntry goTo_;

  CurvePanel curve_;
};

}  // namespace

void addZoomedPicture(const unsigned char* pixels, int channels, int width, int height,
                      const Zoom& zoom, float bottom) {
  // The view's rows keep the frame's stride, so a zoomed part needs no copy.
  const int columns = viewColumns(zoom, width);
  const int rows = viewRows(zoom, height);
  const std::ptrdiff_t stride = std::ptrdiff_t{channels} * width;
  aqt::ImageView view;
  view.format = channels == 1 ? aqt::ImageFormat::kGray8 : aqt::ImageFormat::kRgb24;
  view.width = columns;
  view.height = rows;
  view.planes[0] = pixels + zoom.top * stride + std::ptrdiff_t{channels} * zoom.left;
  view.strides[0] = stride;
  aqtAddImageView(view, 0, bottom, static_cast<float>(columns * zoom.factor),
                  static_cast<float>(rows * zoom.factor));
}

int runPlayer(const ViewerArguments& arguments, const PlayerHooks& hooks,
              std::unique_ptr<frames::ByteStream> fileStream) {
  return Player(arguments, hooks, std::move(fileStream)).run();
}

}  // namespace viewer
