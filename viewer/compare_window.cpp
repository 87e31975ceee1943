/*
 * Opens the pair, fills a PSNR curve and then runs the event loop of the comparison window.
 * computeCurve fills CurveFrames, first on the window's thread and, for a long pair, on a second
 * thread with frame buffers of its own; the two threads share the opened Comparison and
 * CurveFrames. decodeCompareEvent turns event text into an action or a view switch, showFrame
 * reads one frame of both files, and drawPlot rebuilds the whole plot from what was read. Once the
 * loop runs, the way out is quit, which joins the thread before the process ends.
 */
#include "compare_window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Aqua_Quillet_testing.h"
#include "aquaterm.h"
#include "aquaterm_ext.h"
#include "compare.h"
#include "plot_strip.h"
#include "trace.h"
#include "video_file.h"

namespace viewer {
namespace {

constexpr float kViewLabelSize = 10;
// Up to this many frames the curve is computed before the window waits for
// Play (a few seconds at 1080p); beyond, on a thread of its own, drawn as far
// as it has come.
constexpr std::int64_t kCurveUpFront = 4000;
// The curve's margin inside its area, plot units: the lines' bounds stay
// inside the area's background, which then replaces them on the next draw.
constexpr float kCurveMargin = 2;

// The order is the order d steps through: runCompareWindow adds 1 modulo 3, so a new view needs
// that 3 changed as well as a case in viewName and drawPlot.
enum class View { kFile, kDifference, kReference };

// What the curve's thread and the window share. psnrY gets its full size before the thread starts
// and is not resized after, so the reader may index it while later elements are still being
// written.
struct CurveFrames {
  std::vector<float> psnrY;  // NaN until computed
  // Frames computed so far, counted from frame 0 without gaps; a reader may touch psnrY below this
  // index and no further.
  std::atomic<std::int64_t> done{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
};

// Frames [from, to) of the curve.
void computeCurve(const Comparison& comparison, std::int64_t from, std::int64_t to,
                  CurveFrames* curve, unsigned char* a, unsigned char* b) {
  // stop is looked at before each frame, so a join in quit waits for one frame's work at most.
  for (std::int64_t i = from; i < to && !curve->stop.load(); ++i) {
    frames::FramePsnr psnr;
    if (!comparedFrame(comparison, i, a, b, &psnr)) {
      curve->failed.store(true);
      return;
    }
    curve->psnrY[static_cast<std::size_t>(i)] = static_cast<float>(psnr.psnr[0]);
    // Stored after the value, with release order: a thread that loads i + 1 here also sees
    // psnrY[i]. Swapping the two lines would let addCurve read an element still being written.
    curve->done.store(i + 1, std::memory_order_release);
  }
}

// The window's state. The curve's thread holds a reference to comparison and a pointer to curve,
// so the object must stay in place until that thread is joined.
struct CompareWindow {
  Comparison comparison;
  int width = 0;
  int height = 0;
  View view = View::kFile;
  std::int64_t shown = -1;  // the frame on screen, -1 before the first
  // The shown frame of both files as read, kept so that a change of view redraws without reading
  // again.
  common::PageBuffer fileFrame;
  common::PageBuffer referenceFrame;
  common::PageBuffer gray;
  CurveFrames curve;
};

const char* viewName(View view) {
  // Static, so that the pointer returned from c_str() stays valid after the call; with a factor of
  // 8 the text is "|FILE-REF| x8".
  static const std::string difference = "|FILE-REF| x" + std::to_string(kDifferenceFactor);
  switch (view) {
    case View::kFile:
      return "FILE";
    case View::kDifference:
      return difference.c_str();
    case View::kReference:
      return "REF";
  }
  return "";
}

// The curve over the computed frames, the shown one marked; inf (no error)
// at the top.
void addCurve(const CompareWindow& w) {
  const unsigned char background[3] = {32, 32, 32};
  // One gray pixel stretched over the full width and the curve's 80 units of height. It is added
  // before the polylines, so they lie over it.
  aqtAddImageWithBitmap(background, 1, 1, 0, 0, static_cast<float>(w.width), kCurveHeight);
  const std::int64_t frames = w.comparison.commonFrames;
  // One snapshot of the count serves both loops below, even if the thread gets further in the
  // meantime. The load pairs with the release store in computeCurve.
  const std::int64_t done = std::min<std::int64_t>(frames, w.curve.done.load());
  if (frames <= 0 || done <= 0) return;
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (std::int64_t i = 0; i < done; ++i) {
    const double v = w.curve.psnrY[static_cast<std::size_t>(i)];
    // Infinite values, from frames without error, are left out of the scale; they would make the
    // range useless.
    if (std::isfinite(v)) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  // Without one finite value the scale becomes 0 to 1, and each point is then drawn at its top.
  if (!std::isfinite(lo)) lo = hi = 0;
  lo = std::floor(lo);
  // The scale ends on whole numbers: values from 38.2 to 41.7 give 38 to 42. A flat 40 gives 40 to
  // 41, which keeps hi - lo from being 0 in the division below.
  hi = std::max(std::ceil(hi), lo + 1);
  const double bottom = kCurveMargin;
  const double top = kCurveHeight - kCurveMargin;
  const double left = kCurveMargin / 2;
  const double span = std::max(1.0, static_cast<double>(w.width) - kCurveMargin);
  // Centre of frame i's share of the width. The divisor is the total, not done, so points keep
  // their place as the curve grows: at width 352 with 100 frames, span is 350 and frame 0 lies at
  // 1 + 0.5 * 3.5 = 2.75.
  const auto xOf = [&](std::int64_t i) {
    return static_cast<float>(left +
                              (static_cast<double>(i) + 0.5) * span / static_cast<double>(frames));
  };
  std::vector<float> xs;
  std::vector<float> ys;
  for (std::int64_t i = 0; i < done; ++i) {
    const double v = w.curve.psnrY[static_cast<std::size_t>(i)];
    const double at = std::isfinite(v) ? v : hi;
    xs.push_back(xOf(i));
    // Maps lo to 2 and hi to 78: with a scale of 38 to 42, a value of 40 lands at 2 + 0.5 * 76 =
    // 40.
    ys.push_back(static_cast<float>(bottom + (at - lo) / (hi - lo) * (top - bottom)));
  }
  if (xs.size() == 1) {  // one frame: a level line across
    xs = {static_cast<float>(left), static_cast<float>(left + span)};
    ys = {ys[0], ys[0]};
  }
  aqtSetColor(0.3f, 1.0f, 0.3f);
  aqtAddPolyline(xs.data(), ys.data(), static_cast<int>(xs.size()), 1);
  if (w.shown >= 0) {
    // The marker uses the curve's own xOf, so it stands exactly on the shown frame's point, even
    // where the curve has not come that far.
    const float mx[2] = {xOf(w.shown), xOf(w.shown)};
    const float my[2] = {kCurveMargin / 2, kCurveHeight - kCurveMargin / 2};
    aqtSetColor(1.0f, 0.2f, 0.2f);
    aqtAddPolyline(mx, my, 2, 1);
  }
}

// Everything on the plot, the shown frame's picture in the current view.
void drawPlot(CompareWindow* w) {
  aqtClearPlot();
  const float stripMiddle = kCurveHeight + kStripHeight / 2.0f;
  // Before the first Play no frame has been read, so the plot holds just the strip and the curve.
  if (w->shown >= 0) {
    // Points at the buffer that one of the two branches below fills before the picture is added.
    const unsigned char* picture = w->gray.data();
    if (w->view == View::kDifference) {
      differenceGray(w->comparison, w->fileFrame.data(), w->referenceFrame.data(), w->gray.data());
    } else {
      firstComponentGray(w->comparison,
                         w->view == View::kFile ? w->fileFrame.data() : w->referenceFrame.data(),
                         w->gray.data());
    }
    aqtAddImageView(aqt::packedImage(aqt::ImageFormat::kGray8, picture, w->width, w->height), 0,
                    kCurveHeight + kStripHeight, static_cast<float>(w->width),
                    static_cast<float>(w->height));
  }
  addStripLabel("Play", kPlayX, stripMiddle, kLabelSize);
  addStripLabel("Quit", static_cast<float>(static_cast<double>(w->width) - kQuitInset), stripMiddle,
                kLabelSize);
  addStripLabel(viewName(w->view), static_cast<float>(w->width / 2.0), stripMiddle, kViewLabelSize);
  addCurve(*w);
  aqtRenderPlot();
}

// The action of a click or key: clicks on the strip as the one-file viewer
// maps them, with the strip kCurveHeight higher; the curve takes no click.
int decodeCompareEvent(const char* text, int width, bool* switchView) {
  *switchView = false;
  int x = 0;
  int y = 0;
  int button = 0;
  char key = 0;
  // The key must be d alone: %c takes just one character, so the text from the last colon must
  // also be two long. "2:{10, 20}:d" passes, while a longer key name beginning with d does not.
  if (std::sscanf(text, "2:{%d ,%d}:%c", &x, &y, &key) == 3 && key == 'd' &&
      std::strlen(std::strrchr(text, ':')) == 2) {
    *switchView = true;
    return kActionNone;
  }
  if (std::sscanf(text, "1:{%d ,%d}:%d", &x, &y, &button) == 3) {
    if (y < kCurveHeight) return kActionNone;
    char shifted[96];
    // Moves the click down into the coordinates decodeEvent expects: a click at y 100 becomes y
    // 20. Three ints of at most 11 characters each fit easily in 96.
    std::snprintf(shifted, sizeof shifted, "1:{%d, %d}:%d", x, y - kCurveHeight, button);
    return decodeEvent(shifted, width);
  }
  char copy[kEventBufferSize];
  std::snprintf(copy, sizeof copy, "%s", text);
  const int action = decodeEvent(copy, width);
  // For anything but a click, decodeEvent serves just to tell ignored events from the rest; an
  // action it finds is dropped.
  return action == kActionIgnored ? kActionIgnored : kActionNone;
}

// Reads frame i of both files, then draws it. shown is set first because drawPlot takes the
// marker's place from it; on a failed read it keeps its old value. The PSNR figures are discarded,
// since the curve has its own.
bool showFrame(CompareWindow* w, std::int64_t i) {
  frames::FramePsnr psnr;
  if (!comparedFrame(w->comparison, i, w->fileFrame.data(), w->referenceFrame.data(), &psnr)) {
    return false;
  }
  w->shown = i;
  drawPlot(w);
  return true;
}

}  // namespace

// A usage problem is returned before the plot is opened; a file error is reported after that and
// ends the process, as do the later failures and Quit.
int runCompareWindow(const ViewerArguments& arguments) {
  CompareWindow w;
  const ComparisonResult opened = openComparison(arguments, &w.comparison);
  if (opened.status == ComparisonResult::kUsageError) {
    std::fprintf(stderr, "%s\n%s", opened.problem.c_str(), kUsageLine);
    return kStatusUsage;
  }
  w.width = arguments.width;
  w.height = arguments.height;

  aqtInit();
  aqtSetAcceptingEvents(1);
  aqtOpenPlot(kPlotNumber);
  aqtSetPlotSize(static_cast<float>(w.width),
                 static_cast<float>(std::int64_t{w.height} + kStripHeight + kCurveHeight));
  aqtSetPlotTitle(arguments.path.c_str());
  if (opened.status == ComparisonResult::kFileError) {
    std::fputs("File error", stderr);
    std::exit(kStatusFileError);
  }
  const Comparison& c = w.comparison;
  if (c.fileFrames != c.referenceFrames) {
    std::fprintf(stderr,
                 "yuv-viewer: FILE has %lld frames and the reference %lld: comparing the first "
                 "%lld\n",
                 static_cast<long long>(c.fileFrames), static_cast<long long>(c.referenceFrames),
                 static_cast<long long>(c.commonFrames));
  }
  traceLine("%lld frames", static_cast<long long>(c.commonFrames));

  const std::size_t frameBytes = static_cast<std::size_t>(c.layout.frameBytes);
  const bool any = c.commonFrames > 0;
  w.fileFrame = frames::frameBuffer(frameBytes, any);
  w.referenceFrame = frames::frameBuffer(frameBytes, any);
  w.gray = frames::frameBuffer(static_cast<std::size_t>(arguments.lumaSize), any);
  // Separate from the window's buffers, so the curve's thread does not overwrite the frame on
  // screen.
  common::PageBuffer curveFile = frames::frameBuffer(frameBytes, false);
  common::PageBuffer curveReference = frames::frameBuffer(frameBytes, false);
  if (!w.fileFrame || !w.referenceFrame || !w.gray || !curveFile || !curveReference) {
    std::fputs("Memory error\n", stderr);
    std::exit(kStatusMemoryError);
  }
  // max keeps a negative count from turning into a huge size_t.
  w.curve.psnrY.assign(static_cast<std::size_t>(std::max<std::int64_t>(c.commonFrames, 0)),
                       std::numeric_limits<float>::quiet_NaN());
  const std::int64_t upFront = std::min(c.commonFrames, kCurveUpFront);
  computeCurve(c, 0, upFront, &w.curve, curveFile.data(), curveReference.data());
  std::thread rest;
  if (upFront < c.commonFrames && !w.curve.failed.load()) {
    try {
      // The comparison goes by reference, since its unique_ptr members cannot be copied. The
      // curve's buffers are free again here, because the call for the first part has returned.
      rest = std::thread(computeCurve, std::cref(c), upFront, c.commonFrames, &w.curve,
                         curveFile.data(), curveReference.data());
    } catch (const std::system_error&) {
      // No thread to be had: the whole curve before the window takes events.
      computeCurve(c, upFront, c.commonFrames, &w.curve, curveFile.data(), curveReference.data());
    }
  }
  // Stop comes before join, or the join would wait for the rest of the sequence. The thread must
  // be joined before std::exit, while the files and buffers it uses still exist. If no thread was
  // started, rest is not joinable and the join is skipped.
  const auto quit = [&](int status) {
    w.curve.stop.store(true);
    if (rest.joinable()) rest.join();
    aqtClosePlot();
    aqtTerminate();
    std::exit(status);
  };
  if (w.curve.failed.load()) {
    std::fputs("Reading error\n", stderr);
    quit(kStatusReadingError);
  }
  drawPlot(&w);

  char eventText[kEventBufferSize] = {};
  for (;;) {
    aqtSelectPlot(kPlotNumber);
    aqtWaitNextEvent(eventText);
    eventText[kEventBufferSize - 1] = '\0';
    traceLine("---> %s", eventText);
    bool switchView = false;
    const int action = decodeCompareEvent(eventText, w.width, &switchView);
    if (switchView) {
      // FILE, difference, REF, then FILE again; drawPlot works from the frames already in memory.
      w.view = static_cast<View>((static_cast<int>(w.view) + 1) % 3);
      drawPlot(&w);
    } else if (action == kActionPlay) {
      traceLine("Running video...");
      // Plays from frame 0 to the end without taking events. Each frame redraws the plot, so the
      // curve shows what its thread has added since the frame before.
      for (std::int64_t i = 0; i < c.commonFrames; ++i) {
        if (!showFrame(&w, i)) {
          std::fputs("Reading error\n", stderr);
          quit(kStatusReadingError);
        }
        msleep(kFramePauseMs);
      }
    } else if (action == kActionQuit) {
      traceLine("Exiting");
      quit(kStatusQuit);
    }
  }
}

}  // namespace viewer
