#include "player.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "analysis_panel.h"
#include "aquaterm.h"
#include "aquaterm_ext.h"
#include "compare.h"
#include "compare_views.h"
#include "curve_panel.h"
#include "difference.h"
#include "exit_status.h"
#include "frame_picture.h"
#include "frame_samples.h"
#include "frame_save.h"
#include "interactive.h"
#include "pacer.h"
#include "plot_strip.h"
#include "trace.h"
#include "video_file.h"
#include "video_source.h"

namespace viewer {
namespace {

constexpr float kViewLabelSize = 10;
// A comparison's strip: two lines in its middle, the view above, the shown
// pair's figures under it.
constexpr float kFiguresLabelSize = 8;
constexpr float kViewLineY = 14;
constexpr float kFiguresLineY = 5;
constexpr std::int64_t kPageStep = 10;

// What the player does, from the options.
struct PlayerMode {
  bool controls = false;  // -i: keys, stepping, a playback that takes events
  bool compare = false;   // --compare: FILE, the difference, REF, and the curve
  // Neither: the plain viewer's plot, with any picture and pace.
  bool plain() const { return !controls && !compare; }
};

class Player {
 public:
  Player(const ViewerArguments& arguments, std::unique_ptr<frames::ByteStream> fileStream)
      : a_(arguments),
        fileStream_(std::move(fileStream)),
        pacer_(arguments.framerate),
        width_(arguments.width),
        height_(arguments.height) {
    mode_.controls = arguments.interactive;
    mode_.compare = !arguments.comparePath.empty();
    strip_ = {width_, panelsHeight()};
  }

  int run() {
    if (mode_.compare) {
      const ComparisonResult opened = openComparison(a_, &comparison_, std::move(fileStream_));
      if (opened.status == ComparisonResult::kUsageError) {
        std::fprintf(stderr, "%s\n%s", opened.problem.c_str(), kUsageLine);
        return kStatusUsage;
      }
      openPlot(width_, plotHeight(), a_.path.c_str());
      if (opened.status == ComparisonResult::kFileError) return fileError(opened.reason);
      file_ = comparison_.file.get();
      reference_ = comparison_.reference.get();
      reportLengths(comparison_);
    } else {
      openPlot(width_, plotHeight(), a_.path.c_str());
      frames::VideoSource::Opened opened =
          openFileSource(a_, sourceShapeOf(a_), std::move(fileStream_));
      if (opened.status == frames::VideoSource::OpenStatus::kNoMemory) return memoryError();
      if (opened.status != frames::VideoSource::OpenStatus::kOk) {
        return fileError(openProblem(opened));
      }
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
    analysisPanel_.colourPath(pictureMatrix(a_), pictureRange(a_), mode_.compare);
    if (mode_.compare) {
      referencePicture_ = makeFramePicture(a_, *reference_, keepsPicture);
      // Both have frames, or may: another offset may pair them.
      const bool pairs = streaming_ || (file_->frameCount() > 0 && reference_->frameCount() > 0);
      if (pairs) {
        difference_ = frames::frameBuffer(static_cast<std::size_t>(file_->lumaSize()), true);
      }
      if (!referencePicture_ || (pairs && !difference_)) return memoryError();
      if (!curve_.start(comparison_)) return memoryError();
      if (curve_.failed()) return readingError();
    }

    if (mode_.controls) {
      aqtSetSpecialKeys(1);
      aqtReportDrags(1);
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
      // Without -i only the buttons act (and a comparison's keys), as on the
      // plain plot.
      switch (e.control) {
        case Control::kPlay:
          return playWhole() ? -1 : readingError();
        case Control::kQuit:
          return quit();
        case Control::kPoint:
          return -1;
        default:
          return mode_.compare ? compareKey(e) : -1;
      }
    }
    if (e.control != Control::kDigit && e.control != Control::kGoTo) goTo_.cancel();
    if (e.control != Control::kDrag && e.control != Control::kDragMove &&
        e.control != Control::kDragEnd) {
      drag_.end();
    }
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
        rezoom(zoomAboutInArea(zoom_, factor, width_, height_, areaWidth(), areaX(e.x),
                               e.y - pictureBottom()));
        return -1;
      }
      case Control::kReadPixel:
        readPixel(areaX(e.x), e.y - pictureBottom());
        return -1;
      case Control::kPanLeft:
      case Control::kPanRight:
      case Control::kPanUp:
      case Control::kPanDown: {
        const int across = panStep(viewColumns(zoom_, width_));
        const int down = panStep(viewRows(zoom_, height_));
        const int dx = e.control == Control::kPanLeft    ? -across
                       : e.control == Control::kPanRight ? across
                                                         : 0;
        const int dy = e.control == Control::kPanUp     ? -down
                       : e.control == Control::kPanDown ? down
                                                        : 0;
        Zoom next = panBy(zoom_, width_, height_, dx, dy);
        if (areaWidth() < width_) {
          // Side by side the columns pan over a half's width.
          next.left = zoom_.left + dx;
          next = zoomInArea(next, width_, height_, areaWidth());
        }
        rezoom(next);
        return -1;
      }
      case Control::kDrag:
      case Control::kDragMove:
      case Control::kDragEnd: {
        Zoom next;
        const int x = e.x, y = e.y - pictureBottom();
        const bool moved = e.control == Control::kDrag
                               ? drag_.press(zoom_, width_, height_, x, y, &next)
                               : drag_.move(width_, height_, x, y, &next);
        // The release moves the picture a last time, to where it came.
        if (e.control == Control::kDragEnd) drag_.end();
        if (moved) rezoom(next);
        return -1;
      }
      case Control::kSave:
        savePicture();
        return -1;
      case Control::kSaveFrame:
        saveFrame();
        return -1;
      case Control::kAnalysis:
        nextPanel();
        return -1;
      case Control::kPoint:
        return mode_.compare ? point(e) : -1;
      default:
        return mode_.compare ? compareKey(e) : -1;
    }
    return -1;
  }

  // A comparison's keys, with -i and without.
  int compareKey(const ControlEvent& e) {
    switch (e.control) {
      case Control::kView:
        view_ = nextCompareView(view_);
        zoom_ = zoomInArea(zoom_, width_, height_, areaWidth());
        break;
      case Control::kFactor:
        log2Factor_ = nextLog2Factor(log2Factor_);
        break;
      case Control::kOffsetDown:
      case Control::kOffsetUp:
        return moveOffset(e.control == Control::kOffsetUp ? 1 : -1);
      case Control::kWipeLeft:
      case Control::kWipeRight:
        wipeColumn_ =
            movedWipe(wipeColumn_, e.control == Control::kWipeRight ? 1 : -1, zoom_, width_);
        break;
      case Control::kMetric:
        if (!curve_.hasSsim()) return -1;
        showSsim_ = !showSsim_;
        worstRank_ = -1;
        break;
      case Control::kWorst:
      case Control::kNextWorst: {
        const std::vector<std::int64_t> order = curve_.worstFirst(showSsim_ && curve_.hasSsim());
        if (order.empty()) return -1;
        worstRank_ = e.control == Control::kWorst
                         ? 0
                         : std::min<std::int64_t>(worstRank_ + 1,
                                                  static_cast<std::int64_t>(order.size()) - 1);
        return goToPair(order[static_cast<std::size_t>(worstRank_)]);
      }
      default:
        return -1;
    }
    present();
    return -1;
  }

  // A left click off the strip, with -i: on the curve (at the plot's
  // bottom, under an analysis panel), its pair; on the wipe's picture, the
  // line there.
  int point(const ControlEvent& e) {
    if (e.y < kCurveHeight) return goToPair(curve_.pairAt(width_, e.x));
    if (e.y < strip_.bottom) return -1;  // the analysis panel
    if (view_ == CompareView::kWipe && e.y < pictureBottom() + height_) {
      wipeColumn_ = wipeColumnAt(zoom_, width_, e.x);
      present();
    }
    return -1;
  }

  // Pauses on pair k, with -i or without (a pair shown without Play).
  int goToPair(std::int64_t k) {
    if (k < 0) return -1;
    if (mode_.controls) return stepTo(k);
    playing_ = false;
    // A stream's pair may be gone from the frames kept.
    if (!has(k)) return broken() ? readingError() : -1;
    if (k != shown_ && !show(k)) return readingError();
    return -1;
  }

  // Plot units under the strip: the curve of a comparison, the analysis
  // panel while one is shown.
  int panelsHeight() const {
    return (mode_.compare ? kCurveHeight : 0) +
           (analysis_ != Analysis::kNone ? kAnalysisHeight : 0);
  }
  std::int64_t plotHeight() const { return std::int64_t{height_} + kStripHeight + panelsHeight(); }

  // The next analysis panel; the plot grows or shrinks by the panel's
  // height when one comes or goes, the picture staying at the top.
  void nextPanel() {
    const int before = panelsHeight();
    analysis_ = nextAnalysis(analysis_);
    if (panelsHeight() != before) {
      strip_.bottom = panelsHeight();
      aqtSetPlotSize(static_cast<float>(width_), static_cast<float>(plotHeight()));
    }
    present();
  }

  // The whole frame shown of the file (or of REF), null when it cannot be
  // read.
  const unsigned char* fileFrame() {
    return fileFrame_.get(*picture_, *file_, fileFrameOf(shown_));
  }
  const unsigned char* referenceFrame() {
    return referenceFrame_.get(*referencePicture_, *reference_, comparison_.referenceFrame(shown_));
  }

  std::string savesNamedAfter() const { return saveNameBase(a_.path, file_->streaming()); }

  // `s`: the picture shown, as the view shows it, beside the file; side by
  // side and the wipe as the view lays FILE's and REF's columns.
  void savePicture() {
    if (shown_ < 0) return;
    if (const std::optional<CombinedView> combined = combinedView()) {
      int columns = 0;
      const std::vector<unsigned char> pixels =
          combinedViewPixels(*combined, picture_->pixels(), referencePicture_->pixels(),
                             picture_->channels(), width_, height_, zoom_, &columns);
      const std::ptrdiff_t stride = std::ptrdiff_t{picture_->channels()} * columns;
      reportSave(saveShownPicture(
          savesNamedAfter(), shown_ + 1,
          {pixels.data(), columns, viewRows(zoom_, height_), stride, picture_->channels()}));
      return;
    }
    const unsigned char* pixels = nullptr;
    int channels = 0;
    shownPixels(&pixels, &channels);
    reportSave(saveShownPicture(savesNamedAfter(), shown_ + 1,
                                zoomedView(pixels, channels, width_, height_, zoom_)));
  }

  // `S`: the file's frame at its own depth beside the file.
  void saveFrame() {
    if (shown_ < 0) return;
    const unsigned char* frame = fileFrame();
    if (frame == nullptr) {
      std::fprintf(stderr, "yuv-viewer: cannot save frame %lld: it cannot be read whole\n",
                   static_cast<long long>(shown_ + 1));
      return;
    }
    reportSave(saveSourceFrame(savesNamedAfter(), shown_ + 1, file_->format(), file_->layout(),
                               frame, width_, height_));
  }

  // A save's line in the trace, or its reason on stderr: the viewer goes on.
  static void reportSave(const SaveResult& result) {
    if (result.saved) {
      traceLine("saved %s", result.path.c_str());
    } else {
      std::fprintf(stderr, "yuv-viewer: %s\n", result.reason.c_str());
    }
  }

  // A playback that takes no events until its last frame, each frame
  // followed by the pacer's pause: the fixed one counted from the frame's
  // render call (see Pacer::pauseAfterFrame).
  // A stream's frames are shown as they come, each as soon as it is in
  // after the pause, until the stream ends: a stream plays once, and Play
  // again shows only frames that came since.
  bool playWhole() {
    traceLine("Running video...");
    const std::int64_t first = streaming_ ? frameCount() : 0;
    for (std::int64_t i = first; has(i); ++i) {
      Clock::time_point handedOver;
      if (mode_.plain()) {
        if (!picture_->show(*file_, i, 0, kStripHeight)) return false;
        handedOver = Clock::now();
        aqtRenderPlot();
        if (!countKnown() || i + 1 < frameCount()) picture_->prefetch(*file_, i + 1);
      } else if (!show(i)) {
        return false;
      } else {
        // show() renders among its other drawing: from its end.
        handedOver = Clock::now();
      }
      pacer_.pauseAfterFrame(i == first, handedOver);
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

  // The frames known so far, a comparison's pairs: a file's all, a
  // stream's read so far.
  std::int64_t frameCount() const {
    return mode_.compare ? comparison_.pairsRead() : file_->frameCount();
  }
  // Whether frameCount() is all there will be.
  bool countKnown() const { return mode_.compare ? comparison_.pairsKnown() : file_->countKnown(); }
  std::int64_t firstKept() const {
    return mode_.compare ? comparison_.firstPairKept() : file_->firstKept();
  }
  // Whether frame (or pair) i can be shown: read on to it, waiting on a
  // stream.
  bool has(std::int64_t i) const {
    if (i < firstKept()) return false;
    return mode_.compare ? comparison_.readOn(i) : file_->readOn(i);
  }
  // A stream ended inside a frame, or could not be read on.
  bool broken() const { return mode_.compare ? comparison_.broken() : file_->broken(); }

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

  // FILE's frame of the player's frame `index`: a comparison steps over its
  // pairs.
  std::int64_t fileFrameOf(std::int64_t index) const {
    return mode_.compare ? comparison_.fileFrame(index) : index;
  }

  bool load(std::int64_t index) {
    if (!picture_->load(*file_, fileFrameOf(index))) return false;
    if (mode_.compare && !referencePicture_->load(*reference_, comparison_.referenceFrame(index))) {
      return false;
    }
    shown_ = index;
    if (mode_.compare && streaming_) {
      curve_.record(comparison_, index, picture_->frame(), referencePicture_->frame());
    }
    return true;
  }

  // Pairs the frames at the reference offset moved by `by`, FILE's frame on
  // screen kept where it still has a partner. A move that would leave no
  // pair is not taken, unless there is none already (an offset given beyond
  // the files is walked back a frame at a time).
  int moveOffset(int by) {
    if (streaming_) return moveStreamOffset(by);
    const std::int64_t before = comparison_.refOffset;
    const std::int64_t pairsBefore = comparison_.commonFrames;
    const std::int64_t shownFile = shown_ >= 0 ? fileFrameOf(shown_) : 0;
    curve_.stop();
    setReferenceOffset(&comparison_, before + by);
    if (comparison_.commonFrames <= 0 && pairsBefore > 0) setReferenceOffset(&comparison_, before);
    const std::int64_t pairs = comparison_.commonFrames;
    worstRank_ = -1;
    if (!curve_.start(comparison_)) return memoryError();
    if (curve_.failed()) return readingError();
    if (pairs <= 0) {
      shown_ = -1;
      playing_ = false;
    } else if (shown_ >= 0 || mode_.controls) {
      const std::int64_t index =
          std::clamp<std::int64_t>(shownFile - comparison_.firstFileFrame, 0, pairs - 1);
      if (!load(index)) return readingError();
    }
    present();
    return -1;
  }

  // The same with a stream on either side, whose pairs are read in order:
  // the move is not taken when the frame shown's new partner is no longer
  // kept, or never comes. The curve starts afresh, measured as pairs are
  // shown.
  int moveStreamOffset(int by) {
    const std::int64_t before = comparison_.refOffset;
    const std::int64_t shownFile = shown_ >= 0 ? fileFrameOf(shown_) : 0;
    setReferenceOffset(&comparison_, before + by);
    const std::int64_t index = std::max(shownFile - comparison_.firstFileFrame, firstKept());
    if (shown_ >= 0 && !has(index)) {
      setReferenceOffset(&comparison_, before);
      return broken() ? readingError() : -1;
    }
    worstRank_ = -1;
    if (!curve_.start(comparison_)) return memoryError();
    if (shown_ >= 0 && !load(index)) return readingError();
    present();
    return -1;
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

  int pictureBottom() const { return strip_.bottom + kStripHeight; }

  // The width the zoom works over: a half of the plot side by side.
  int areaWidth() const {
    return mode_.compare && view_ == CompareView::kSideBySide ? sideBySideHalf(width_) : width_;
  }
  // A plot x in the zoom's area: side by side, the right half's points as
  // the left's.
  int areaX(int x) const {
    const int half = sideBySideHalf(width_);
    return areaWidth() < width_ && x >= half ? x - half : x;
  }

  std::string middleLabel() {
    std::string label;
    if (mode_.controls) {
      label = std::to_string(shown_ + 1) + " / " +
              (countKnown() ? std::to_string(frameCount()) : std::string("?"));
      if (zoom_.factor > 1) label += "  x" + std::to_string(zoom_.factor);
    }
    if (mode_.compare) {
      label += (label.empty() ? "" : "  ") + compareViewName(view_, log2Factor_, wipeColumn_);
      if (comparison_.refOffset != 0) {
        label += "  offset " + std::string(comparison_.refOffset > 0 ? "+" : "") +
                 std::to_string(comparison_.refOffset);
      }
    }
    const std::string readout = stripReadout();
    if (!readout.empty()) label += "   " + readout;
    return label;
  }

  // The last middle click's pixel and its samples in the frame shown, or
  // empty.
  std::string stripReadout() {
    if (!readout_ || shown_ < 0) return {};
    const unsigned char* frame = fileFrame();
    if (frame == nullptr) return {};
    std::uint32_t values[frames::kMaxComponents] = {};
    pixelSamples(file_->format(), file_->layout(), frame, readoutX_, readoutY_, values);
    return stripReadoutText(file_->format(), readoutX_, readoutY_, values);
  }

  // Empties the plot and draws it whole: the strip (Play, the counter and
  // the view's name, Quit), the shown frame in the current view at the zoom,
  // and the curve.
  void present() {
    aqtClearPlot();
    const float labelY = static_cast<float>(strip_.bottom) + kLabelY;
    addStripLabel("Play", kPlayX, labelY);
    const float middle = static_cast<float>(width_ / 2.0);
    if (mode_.compare) {
      const float bottom = static_cast<float>(strip_.bottom);
      addStripLabel(middleLabel().c_str(), middle, bottom + kViewLineY, kViewLabelSize);
      if (shown_ >= 0) {
        addStripLabel(
            curve_.valueText(shown_, showSsim_, stripMiddleRoom(width_), kFiguresLabelSize).c_str(),
            middle, bottom + kFiguresLineY, kFiguresLabelSize);
      }
    } else {
      addStripLabel(middleLabel().c_str(), middle, labelY, readout_ ? kViewLabelSize : kLabelSize);
    }
    addStripLabel("Quit", quitLabelX(width_), labelY);
    if (shown_ >= 0) addPicture();
    if (mode_.compare) curve_.add(width_, shown_, showSsim_);
    if (analysis_ != Analysis::kNone) addAnalysis();
    aqtRenderPlot();
  }

  // Side by side's and the wipe's pieces; none for a view of one picture.
  std::optional<CombinedView> combinedView() const {
    if (!mode_.compare) return std::nullopt;
    if (view_ == CompareView::kSideBySide) return sideBySideView(zoom_, width_);
    if (view_ == CompareView::kWipe) return wipeView(zoom_, width_, wipeColumn_);
    return std::nullopt;
  }

  // The picture of a view that shows one: FILE's, REF's or a difference.
  void shownPixels(const unsigned char** pixels, int* channels) {
    *pixels = picture_->pixels();
    *channels = picture_->channels();
    if (!mode_.compare) return;
    switch (view_) {
      case CompareView::kReference:
        *pixels = referencePicture_->pixels();
        *channels = referencePicture_->channels();
        break;
      case CompareView::kDifference:
      case CompareView::kSignedDifference:
        frames::differencePicture(
            file_->format(), file_->layout(), picture_->frame(), referencePicture_->frame(),
            view_ == CompareView::kDifference ? frames::DifferenceKind::kMagnitude
                                              : frames::DifferenceKind::kSigned,
            log2Factor_, difference_.data());
        *pixels = difference_.data();
        *channels = 1;
        break;
      default:
        break;
    }
  }

  void addPicture() {
    const float bottom = static_cast<float>(pictureBottom());
    if (const std::optional<CombinedView> combined = combinedView()) {
      addCombinedView(*combined, picture_->pixels(), referencePicture_->pixels(),
                      picture_->channels(), width_, height_, zoom_, bottom,
                      view_ == CompareView::kWipe ? wipeColumn_ : -1);
      return;
    }
    const unsigned char* pixels = nullptr;
    int channels = 0;
    shownPixels(&pixels, &channels);
    addZoomedPicture(pixels, channels, width_, height_, zoom_, bottom);
    if (mode_.controls && zoom_.factor >= kCellValuesZoom) {
      // REF's samples on REF's picture; FILE's on FILE's and on the differences.
      const bool reference = mode_.compare && view_ == CompareView::kReference;
      const unsigned char* frame = reference ? referenceFrame() : fileFrame();
      addCellValues(file_->format(), file_->layout(), frame, pixels, channels, width_, height_,
                    zoom_, bottom);
    }
  }

  // The analysis panel of the frame shown, under the strip and over the
  // curve.
  void addAnalysis() {
    if (shown_ >= 0) {
      const unsigned char* frame = fileFrame();
      const unsigned char* reference =
          mode_.compare && analysis_ == Analysis::kHistogram ? referenceFrame() : nullptr;
      analysisPanel_.measure(analysis_, file_->format(), file_->layout(), frame, reference, shown_);
    }
    analysisPanel_.add(width_, static_cast<float>(mode_.compare ? kCurveHeight : 0));
  }

  // Prints the file's samples of the picture pixel under (x, y), and puts
  // them in the strip.
  void readPixel(int x, int y) {
    int px = 0, py = 0;
    if (shown_ < 0 || x >= areaWidth() || !pixelUnder(zoom_, width_, height_, x, y, &px, &py)) {
      return;
    }
    const unsigned char* frame = fileFrame();
    if (frame == nullptr) {
      traceLine("pixel %d %d frame %lld: cannot be read", px, py,
                static_cast<long long>(shown_ + 1));
      return;
    }
    std::uint32_t values[frames::kMaxComponents] = {};
    pixelSamples(file_->format(), file_->layout(), frame, px, py, values);
    // Interlaced frames are shown whole: the readout says so.
    const std::string fields = a_.fieldOrder.empty() ? "" : " (interlaced, " + a_.fieldOrder + ")";
    traceLine("%s%s", readoutText(file_->format(), px, py, shown_ + 1, values).c_str(),
              fields.c_str());
    readout_ = true;
    readoutX_ = px;
    readoutY_ = py;
    present();
  }

  int quit() {
    traceLine("Exiting");
    curve_.stop();
    picture_.reset();
    referencePicture_.reset();
    closePlot();
    return kStatusQuit;
  }

  int fileError(const std::string& reason) {
    reportFileError(a_.path, reason);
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
  CompareView view_ = CompareView::kFile;
  int log2Factor_ = kFirstLog2Factor;
  int wipeColumn_ = width_ / 2;
  bool showSsim_ = false;
  std::int64_t worstRank_ = -1;  // w's and W's place among the worst pairs
  bool playing_ = false;
  bool loop_ = false;
  Clock::time_point deadline_;
  Zoom zoom_;
  GoToEntry goTo_;
  DragPan drag_;
  bool readout_ = false;  // a middle click's pixel is in the strip
  int readoutX_ = 0;
  int readoutY_ = 0;
  ShownFrame fileFrame_;
  ShownFrame referenceFrame_;
  Analysis analysis_ = Analysis::kNone;
  AnalysisPanel analysisPanel_;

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

int runPlayer(const ViewerArguments& arguments, std::unique_ptr<frames::ByteStream> fileStream) {
  return Player(arguments, std::move(fileStream)).run();
}

}  // namespace viewer
