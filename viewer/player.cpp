#include "player.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "aquaterm.h"
#include "aquaterm_ext.h"
#include "compare.h"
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

// Plot units under the strip that hold a comparison's curve.
constexpr int kCurveHeight = 80;
constexpr float kViewLabelSize = 10;
constexpr std::int64_t kPageStep = 10;
// The difference view's amplification: |FILE - REF| x 2^this, at 8 bits.
constexpr int kLog2DifferenceFactor = 3;
// Up to this many frames the curve is computed before the window waits for
// Play (a few seconds at 1080p); beyond, on a thread of its own, drawn as far
// as it has come.
constexpr std::int64_t kCurveUpFront = 4000;
// The curve's margin inside its area, plot units: the lines' bounds stay
// inside the area's background, which then replaces them on the next draw.
constexpr float kCurveMargin = 2;

enum class View { kFile, kDifference, kReference };

// What the player does, from the options.
struct PlayerMode {
  bool controls = false;  // -i: keys, stepping, a playback that takes events
  bool compare = false;   // --compare: FILE, the difference, REF, and the curve
  // Neither: the plain viewer's plot, with any picture and pace.
  bool plain() const { return !controls && !compare; }
};

// The PSNR-Y of every common frame, filled in order, maybe from a thread.
struct Curve {
  std::vector<float> psnrY;  // NaN until computed
  std::atomic<std::int64_t> done{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
};

void computeCurve(const Comparison& comparison, std::int64_t from, std::int64_t to, Curve* curve,
                  unsigned char* a, unsigned char* b) {
  for (std::int64_t i = from; i < to && !curve->stop.load(); ++i) {
    frames::FramePsnr psnr;
    if (!comparedFrame(comparison, i, a, b, &psnr)) {
      curve->failed.store(true);
      return;
    }
    curve->psnrY[static_cast<std::size_t>(i)] = static_cast<float>(psnr.psnr[0]);
    curve->done.store(i + 1, std::memory_order_release);
  }
}

class Player {
 public:
  Player(const ViewerArguments& arguments, const PlayerHooks& hooks)
      : a_(arguments),
        pacer_(arguments.framerate, hooks.pause),
        width_(arguments.width),
        height_(arguments.height) {
    mode_.controls = arguments.interactive;
    mode_.compare = !arguments.comparePath.empty();
    strip_ = {width_, mode_.compare ? kCurveHeight : 0};
  }

  ~Player() { stopCurve(); }

  int run() {
    if (mode_.compare) {
      const ComparisonResult opened = openComparison(a_, &comparison_);
      if (opened.status == ComparisonResult::kUsageError) {
        std::fprintf(stderr, "%s\n%s", opened.problem.c_str(), kUsageLine);
        return kStatusUsage;
      }
      openPlot(width_, std::int64_t{height_} + kStripHeight + kCurveHeight, a_.path.c_str());
      if (opened.status == ComparisonResult::kFileError) return fileError();
      file_ = comparison_.file.get();
      reference_ = comparison_.reference.get();
      frameCount_ = comparison_.commonFrames;
      reportLengths(comparison_);
    } else {
      openPlot(width_, std::int64_t{height_} + kStripHeight, a_.path.c_str());
      frames::SourceSpec spec;
      spec.format = a_.format;
      spec.width = width_;
      spec.height = height_;
      frames::VideoSource::Opened opened = frames::VideoSource::open(a_.path, spec);
      if (opened.status != frames::VideoSource::OpenStatus::kOk) return fileError();
      ownFile_ = std::move(opened.source);
      file_ = ownFile_.get();
      frameCount_ = file_->frameCount();
    }
    traceLine("%lld frames", static_cast<long long>(frameCount_));

    const bool keepsPicture = !mode_.plain();
    picture_ = makeFramePicture(a_, *file_, keepsPicture);
    if (!picture_) return memoryError();
    if (mode_.compare) {
      referencePicture_ = makeFramePicture(a_, *reference_, keepsPicture);
      if (frameCount_ > 0) {
        difference_ = frames::frameBuffer(static_cast<std::size_t>(file_->lumaSize()), true);
      }
      if (!referencePicture_ || (frameCount_ > 0 && !difference_)) return memoryError();
      if (!startCurve()) return memoryError();
      if (curve_.failed.load()) return readingError();
    }

    if (mode_.controls) {
      aqtSetSpecialKeys(1);
      if (frameCount_ > 0 && !load(0)) return readingError();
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
    const std::int64_t last = frameCount_ - 1;
    switch (e.control) {
      case Control::kNone:
        return -1;
      case Control::kQuit:
        return quit();
      case Control::kPlay:
        traceLine("Running video...");
        if (frameCount_ <= 0) return -1;
        if (!show(0)) return readingError();
        startPlaying();
        return -1;
      case Control::kPause:
        if (playing_) {
          playing_ = false;
        } else if (frameCount_ > 0) {
          // At the end without a loop there is nothing to resume: from the start.
          if (shown_ == last && !loop_ && !show(0)) return readingError();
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
        return stepTo(0);
      case Control::kLast:
        return stepTo(last);
      case Control::kDigit:
        if (!goTo_.addDigit(e.digit)) rezoom(Zoom());
        return -1;
      case Control::kGoTo: {
        const std::int64_t target = goTo_.finish(frameCount_);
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
  bool playWhole() {
    traceLine("Running video...");
    for (std::int64_t i = 0; i < frameCount_; ++i) {
      if (mode_.plain()) {
        if (!picture_->show(*file_, i, 0, kStripHeight)) return false;
        aqtRenderPlot();
        if (i + 1 < frameCount_) picture_->prefetch(*file_, i + 1);
      } else if (!show(i)) {
        return false;
      }
      pacer_.pauseAfterFrame(i == 0);
    }
    return true;
  }

  // Pauses on frame `target` (clamped to the file's frames); reads it only
  // when it is not the one shown.
  int stepTo(std::int64_t target) {
    playing_ = false;
    if (frameCount_ <= 0) return -1;
    target = std::clamp<std::int64_t>(target, 0, frameCount_ - 1);
    if (target != shown_ && !show(target)) return readingError();
    return -1;
  }

  void startPlaying() {
    playing_ = true;
    deadline_ = pacer_.started(Clock::now());
  }

  // The frame after the shown one is due.
  bool advance() {
    std::int64_t next = shown_ + 1;
    if (next >= frameCount_) {
      if (!loop_) {
        playing_ = false;
        return true;
      }
      next = 0;
    }
    if (!show(next)) return false;
    deadline_ = pacer_.shown(Clock::now());
    return true;
  }

  bool load(std::int64_t index) {
    if (!picture_->load(*file_, index)) return false;
    if (mode_.compare && !referencePicture_->load(*reference_, index)) return false;
    shown_ = index;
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
    if (frameCount_ > 0) present();
  }

  void nextView() {
    view_ = static_cast<View>((static_cast<int>(view_) + 1) % 3);
    present();
  }

  int pictureBottom() const { return strip_.bottom + kStripHeight; }

  std::string middleLabel() const {
    std::string label;
    if (mode_.controls) {
      label =
          std::to_string(frameCount_ > 0 ? shown_ + 1 : 0) + " / " + std::to_string(frameCount_);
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
    if (frameCount_ > 0 && shown_ >= 0) addPicture();
    if (mode_.compare) addCurve();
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

  // The curve over the computed frames, the shown one marked; inf (no error)
  // at the top.
  void addCurve() {
    const unsigned char background[3] = {32, 32, 32};
    aqtAddImageWithBitmap(background, 1, 1, 0, 0, static_cast<float>(width_), kCurveHeight);
    const std::int64_t frames = frameCount_;
    const std::int64_t done = std::min<std::int64_t>(frames, curve_.done.load());
    if (frames <= 0 || done <= 0) return;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (std::int64_t i = 0; i < done; ++i) {
      const double v = curve_.psnrY[static_cast<std::size_t>(i)];
      if (std::isfinite(v)) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
    if (!std::isfinite(lo)) lo = hi = 0;
    lo = std::floor(lo);
    hi = std::max(std::ceil(hi), lo + 1);
    const double bottom = kCurveMargin;
    const double top = kCurveHeight - kCurveMargin;
    const double left = kCurveMargin / 2;
    const double span = std::max(1.0, static_cast<double>(width_) - kCurveMargin);
    const auto xOf = [&](std::int64_t i) {
      return static_cast<float>(left + (static_cast<double>(i) + 0.5) * span /
                                           static_cast<double>(frames));
    };
    std::vector<float> xs;
    std::vector<float> ys;
    for (std::int64_t i = 0; i < done; ++i) {
      const double v = curve_.psnrY[static_cast<std::size_t>(i)];
      const double at = std::isfinite(v) ? v : hi;
      xs.push_back(xOf(i));
      ys.push_back(static_cast<float>(bottom + (at - lo) / (hi - lo) * (top - bottom)));
    }
    if (xs.size() == 1) {  // one frame: a level line across
      xs = {static_cast<float>(left), static_cast<float>(left + span)};
      ys = {ys[0], ys[0]};
    }
    aqtSetColor(0.3f, 1.0f, 0.3f);
    aqtAddPolyline(xs.data(), ys.data(), static_cast<int>(xs.size()), 1);
    if (shown_ >= 0) {
      const float mx[2] = {xOf(shown_), xOf(shown_)};
      const float my[2] = {kCurveMargin / 2, kCurveHeight - kCurveMargin / 2};
      aqtSetColor(1.0f, 0.2f, 0.2f);
      aqtAddPolyline(mx, my, 2, 1);
    }
  }

  // The curve's first frames now, the rest on a thread of its own. False when
  // its buffers cannot be had.
  bool startCurve() {
    const std::size_t frameBytes = static_cast<std::size_t>(file_->layout().frameBytes);
    const bool any = frameCount_ > 0;
    curveFile_ = any ? frames::frameBuffer(frameBytes, false) : common::PageBuffer();
    curveReference_ = any ? frames::frameBuffer(frameBytes, false) : common::PageBuffer();
    if (any && (!curveFile_ || !curveReference_)) return false;
    curve_.psnrY.assign(static_cast<std::size_t>(std::max<std::int64_t>(frameCount_, 0)),
                        std::numeric_limits<float>::quiet_NaN());
    const std::int64_t upFront = std::min(frameCount_, kCurveUpFront);
    computeCurve(comparison_, 0, upFront, &curve_, curveFile_.data(), curveReference_.data());
    if (upFront < frameCount_ && !curve_.failed.load()) {
      try {
        curveThread_ = std::thread(computeCurve, std::cref(comparison_), upFront, frameCount_,
                                   &curve_, curveFile_.data(), curveReference_.data());
      } catch (const std::system_error&) {
        // No thread to be had: the whole curve before the window takes events.
        computeCurve(comparison_, upFront, frameCount_, &curve_, curveFile_.data(),
                     curveReference_.data());
      }
    }
    return true;
  }

  void stopCurve() {
    curve_.stop.store(true);
    if (curveThread_.joinable()) curveThread_.join();
  }

  // Prints the file's samples of the picture pixel under (x, y).
  void readPixel(int x, int y) {
    int px = 0, py = 0;
    if (frameCount_ <= 0 || !pixelUnder(zoom_, width_, height_, x, y, &px, &py)) return;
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
    stopCurve();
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
    stopCurve();
    std::fputs("Reading error\n", stderr);
    return kStatusReadingError;
  }

  const ViewerArguments& a_;
  PlayerMode mode_;
  Pacer pacer_;
  const int width_;
  const int height_;
  StripPlace strip_;

  Comparison comparison_;
  std::unique_ptr<frames::VideoSource> ownFile_;
  const frames::VideoSource* file_ = nullptr;
  const frames::VideoSource* reference_ = nullptr;
  std::int64_t frameCount_ = 0;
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

  Curve curve_;
  common::PageBuffer curveFile_;
  common::PageBuffer curveReference_;
  std::thread curveThread_;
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

int runPlayer(const ViewerArguments& arguments, const PlayerHooks& hooks) {
  return Player(arguments, hooks).run();
}

}  // namespace viewer
