// The panel `h` puts under the strip with -i: the histogram of each
// component of the frame shown (a comparison's REF overlaid on FILE's in a
// second colour), with the legal range marked; or the waveform of its luma
// as a gray density, bright where a column has many samples of a value; or
// the vectorscope, the frame's (Cb, Cr) pairs as a gray density with the
// centre and the 75 % bars' targets of the colour path's matrix and range.
// Counted on the frame pool when the frame shown changes.
#ifndef VIEWER_ANALYSIS_PANEL_H_
#define VIEWER_ANALYSIS_PANEL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "color.h"
#include "histogram.h"
#include "pixel_formats.h"
#include "vectorscope.h"

namespace viewer {

// Plot units under the strip that hold the panel while one is shown.
inline constexpr int kAnalysisHeight = 100;
// Inside the panel: the curves' and the picture's margin at the bottom and
// top, plot units. Bin b's count n lies at bottom + kAnalysisMargin +
// n / largest x (kAnalysisHeight - 2 x kAnalysisMargin), largest the
// largest count of that component's bins, FILE's and REF's alike.
inline constexpr float kAnalysisMargin = 4;

enum class Analysis { kNone, kHistogram, kWaveform, kVectorscope };

// The one after `shown`, as `h` cycles them.
Analysis nextAnalysis(Analysis shown);

class AnalysisPanel {
 public:
  // The matrix and range the picture's colours are made with, which the
  // vectorscope's targets (and an RGB frame's Cb, Cr) are computed with;
  // `compared` when the frame measured is a comparison's FILE.
  void colourPath(const frames::ColorMatrix& matrix, frames::ColorRange range, bool compared) {
    matrix_ = &matrix;
    range_ = range;
    ofFile_ = compared;
    forget();
  }
  // Counts what `kind` shows of the frame at `frame` (and of `reference`
  // when not null: the histograms only), a frame of `format` laid out as
  // `layout`, unless the same frame (`index`) was counted for it last. False
  // when it cannot be counted (a layout not of the format), and then add
  // draws the panel empty.
  bool measure(Analysis kind, const frames::PixelFormat& format, const frames::FrameLayout& layout,
               const unsigned char* frame, const unsigned char* reference, std::int64_t index);
  // Forgets what was counted, so that the next measure counts afresh.
  void forget() { index_ = -1; }
  // Adds the panel to a plot `width` units wide with its bottom edge at plot
  // y `bottom`.
  void add(int width, float bottom) const;

 private:
  void addHistograms(int width, float bottom) const;
  void addWaveform(int width, float bottom) const;
  void addVectorscope(int width, float bottom) const;

  Analysis kind_ = Analysis::kNone;
  std::int64_t index_ = -1;
  bool counted_ = false;
  bool compared_ = false;
  std::string letters_;
  frames::FrameHistogram file_;
  frames::FrameHistogram reference_;
  frames::Waveform waveform_;
  frames::LegalRange waveLegal_;
  std::vector<unsigned char> wavePicture_;
  const frames::ColorMatrix* matrix_ = &frames::kBt601;
  frames::ColorRange range_ = frames::ColorRange::kLimited;
  bool ofFile_ = false;
  // Why there is no vectorscope (a gray frame), or empty.
  std::string noScope_;
  // The chroma's subsampling, as the panel says it: "4:2:0" and the like.
  std::string subsampling_;
  frames::Vectorscope scope_;
  frames::Vectorscope shownScope_;  // scope_ in the cells the panel shows
  std::vector<unsigned char> scopePicture_;
  // The frames without their lines' padding, for a file that has some.
  std::vector<unsigned char> packedFile_;
  std::vector<unsigned char> packedReference_;
};

}  // namespace viewer

#endif  // VIEWER_ANALYSIS_PANEL_H_
