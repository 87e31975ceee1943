/*
 * Counts the samples of one frame into a histogram, waveform or vectorscope and draws the result
 * as a strip of an AquaTerm plot. Measuring comes first: it brings the frame to its format's
 * unpadded layout, counts it, and leaves the counts and the rendered gray pictures in the panel's
 * members. Adding only reads those members, and the kind last measured decides which drawing runs.
 * The flag counted_ ties the two together: while it is false only the dark background is drawn.
 * All drawing shares one vertical scale, the panel's height less a margin at the bottom and the
 * top.
 */
#include "analysis_panel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "aquaterm.h"
#include "aquaterm_ext.h"
#include "interactive.h"
#include "plot_strip.h"

namespace viewer {
namespace {

// The density pictures' cells a side along the panel's height: no more
// than its plot units, since a picture scaled down to fewer lines than it
// has drops whole lines, and a value alone in its cell would vanish.
constexpr int kShownCells = 64;
// The panel leaves 100 - 2 x 4 = 92 units for a picture, so 64 cells get about 1.44 units each.
// Raising the cells above 92 or shrinking the panel below 72 units stops the build here.
static_assert(kShownCells <= kAnalysisHeight - 2 * kAnalysisMargin, "a cell a plot unit at least");
constexpr float kLetterSize = 9;
// Bytes from 0 to 255, since this is the pixel of a bitmap; the colours below are fractions for
// aqtSetColor.
constexpr unsigned char kBackground[3] = {24, 24, 24};

struct Colour {
  float r, g, b;
};
constexpr Colour kFileColour = {0.9f, 0.9f, 0.9f};
constexpr Colour kReferenceColour = {1.0f, 0.55f, 0.1f};
constexpr Colour kLegalColour = {0.8f, 0.25f, 0.25f};
constexpr Colour kLetterColour = {0.6f, 0.6f, 0.6f};
constexpr Colour kCrossColour = {0.35f, 0.35f, 0.35f};
constexpr Colour kTargetColour = {0.85f, 0.7f, 0.2f};

// The colour stays set for the lines and labels added afterwards, so each drawing step sets its
// own before it adds anything.
void setColour(const Colour& c) { aqtSetColor(c.r, c.g, c.b); }

// The luma's component: Y of YUV, gray and XYZ's second; RGB has none, and
// G carries most of it.
int lumaComponent(const frames::PixelFormat& format) {
  if ((format.flags & frames::kXyz) != 0) return 1;
  return (format.flags & frames::kRgb) != 0 ? 1 : 0;
}

void addLine(float x0, float y0, float x1, float y1) {
  const float xs[2] = {x0, x1};
  const float ys[2] = {y0, y1};
  aqtAddPolyline(xs, ys, 2, 1);
}

// The frame in its format's own layout: as it is when the layout is that,
// else its planes' lines copied without their padding into `packed` (a
// file given --stride), since the counters take the format's layout. Null
// when the layout is not of the format at any size.
const unsigned char* unpadded(const frames::PixelFormat& format, const frames::FrameLayout& layout,
                              const unsigned char* frame, std::vector<unsigned char>* packed) {
  // The first plane's size stands for the frame's; the other planes' sizes follow from the format.
  const frames::LayoutResult own = frames::frameLayout(format, layout.width[0], layout.height[0]);
  if (!own || own.layout.planes != layout.planes) return nullptr;
  // Both the line lengths and the plane offsets must agree: equal lines with a gap between planes
  // still need the copy. On this path `packed` is left untouched.
  if (own.layout.lineBytes == layout.lineBytes && own.layout.offset == layout.offset) return frame;
  packed->resize(static_cast<std::size_t>(own.layout.frameBytes));
  for (int p = 0; p < layout.planes; ++p) {
    const std::int64_t line = own.layout.lineBytes[p];
    // A source line shorter than the packed one would make the copy below read past it, and a
    // differing line count means the planes are not this format's.
    if (layout.lineBytes[p] < line || layout.height[p] != own.layout.height[p]) return nullptr;
    for (std::int64_t y = 0; y < layout.height[p]; ++y) {
      // Source and target advance by different strides, so the bytes after the first `line` of
      // each source line are left behind.
      std::memcpy(packed->data() + own.layout.offset[p] + y * line,
                  frame + layout.offset[p] + y * layout.lineBytes[p],
                  static_cast<std::size_t>(line));
    }
  }
  return packed->data();
}

// How a YUV format's chroma is sampled, as J:a:b: 4:2:0, 4:2:2, 4:4:4,
// 4:1:1, 4:1:0; empty for RGB, whose every pixel is counted.
std::string subsamplingName(const frames::PixelFormat& format) {
  if (!frames::hasChroma(format)) return "";
  // With both logarithms 1 this gives 4 >> 1 = 2 and then 0, so 4:2:0; with 2 across and 0 down it
  // gives 4:1:1.
  const int across = 4 >> format.log2ChromaWidth;
  const int second = format.log2ChromaHeight == 0 ? across : 0;
  return "4:" + std::to_string(across) + ":" + std::to_string(second);
}

}  // namespace

// The vectorscope leaves the switch and falls to the last return, which closes the cycle at no
// panel.
Analysis nextAnalysis(Analysis shown) {
  switch (shown) {
    case Analysis::kNone:
      return Analysis::kHistogram;
    case Analysis::kHistogram:
      return Analysis::kWaveform;
    case Analysis::kWaveform:
      return Analysis::kVectorscope;
    case Analysis::kVectorscope:
      break;
  }
  return Analysis::kNone;
}

bool AnalysisPanel::measure(Analysis kind, const frames::PixelFormat& format,
                            const frames::FrameLayout& layout, const unsigned char* frame,
                            const unsigned char* reference, std::int64_t index) {
  // A failed count is remembered too and returns false again without a new try. Format, layout,
  // matrix and range are not compared here, so a change of any of them needs forget() first, as
  // colourPath does. Since forget() stores -1, real frames need indices from 0 up.
  if (kind == kind_ && index == index_ && compared_ == (reference != nullptr)) return counted_;
  kind_ = kind;
  index_ = index;
  compared_ = reference != nullptr;
  // Cleared before the first early return, so that a failure cannot leave an earlier frame's
  // counts on show.
  counted_ = false;
  letters_ = componentLetters(format);
  if (frame != nullptr) frame = unpadded(format, layout, frame, &packedFile_);
  if (reference != nullptr) reference = unpadded(format, layout, reference, &packedReference_);
  // compared_ was set from the caller's pointer, so a null reference here means that its layout
  // did not fit, not that none was given.
  if (frame == nullptr || (compared_ && reference == nullptr)) return false;
  // From here on the data has no padding, so the counters get this layout and not the caller's. It
  // is valid, since unpadded has already accepted the same size.
  const frames::FrameLayout own =
      frames::frameLayout(format, layout.width[0], layout.height[0]).layout;
  if (kind == Analysis::kHistogram) {
    counted_ =
        frames::frameHistogram(format, own, frame, &file_) &&
        (reference == nullptr || frames::frameHistogram(format, own, reference, &reference_));
  } else if (kind == Analysis::kWaveform) {
    const int c = lumaComponent(format);
    const int depth = format.component[c].depth;
    const int bins = std::min(kShownCells, frames::histogramBins(depth));
    counted_ = frames::frameWaveform(format, own, frame, c, own.width[0], bins, &waveform_);
    if (counted_) {
      waveLegal_ = frames::legalRange(depth, false);
      wavePicture_.assign(
          static_cast<std::size_t>(waveform_.columns) * static_cast<std::size_t>(waveform_.bins),
          0);
      // The picture has one byte a cell and lines of `columns` bytes; a failed rendering clears
      // counted_ just as a failed count does.
      counted_ = frames::renderWaveform(waveform_, frames::DensityScale::kLog, wavePicture_.data(),
                                        waveform_.columns);
    }
  } else if (kind == Analysis::kVectorscope) {
    subsampling_ = subsamplingName(format);
    // A reason left by an earlier frame would otherwise hide this frame's picture.
    noScope_.clear();
    if (!frames::hasVectorscope(format)) {
      noScope_ = (format.flags & frames::kFloat) != 0 ? "float samples: not counted" : "no chroma";
      // Counted as a success although nothing was counted, so that add goes on to addVectorscope,
      // which writes the reason.
      counted_ = true;
      return counted_;
    }
    // matrix_ is only a pointer to what colourPath was given, so that matrix has to outlive its
    // use here and in addVectorscope.
    counted_ = frames::frameVectorscope(format, own, frame, *matrix_, range_, &scope_);
    if (counted_) {
      // Counted in full, shown in cells of the panel's size; the targets
      // are placed on the full count's scale.
      int pool = 0;
      while ((scope_.bins >> pool) > kShownCells) ++pool;
      // The loop halves the bins until they fit: 256 bins give pool 2 and 1024 give pool 4, both
      // ending at 64 cells.
      shownScope_ = frames::pooledVectorscope(scope_, pool);
      scopePicture_.assign(static_cast<std::size_t>(shownScope_.bins) * shownScope_.bins, 0);
      counted_ = frames::renderVectorscope(shownScope_, frames::DensityScale::kLog,
                                           scopePicture_.data(), shownScope_.bins);
    }
  }
  return counted_;
}

void AnalysisPanel::add(int width, float bottom) const {
  if (kind_ == Analysis::kNone) return;
  // One pixel stretched over the whole panel; it goes in first so that everything else lies on top
  // of it.
  aqtAddImageWithBitmap(kBackground, 1, 1, 0, bottom, static_cast<float>(width), kAnalysisHeight);
  if (!counted_) return;
  if (kind_ == Analysis::kHistogram) {
    addHistograms(width, bottom);
  } else if (kind_ == Analysis::kWaveform) {
    addWaveform(width, bottom);
  } else {
    addVectorscope(width, bottom);
  }
}

void AnalysisPanel::addHistograms(int width, float bottom) const {
  const int n = file_.components;
  if (n <= 0) return;
  // Components stand side by side in equal slots: 300 units and three components give 100 each, of
  // which the curves use 98, with a unit free at either side.
  const double slot = static_cast<double>(width) / n;
  const double base = bottom + kAnalysisMargin;
  const double span = kAnalysisHeight - 2 * kAnalysisMargin;
  aqtSetFontname(kLabelFont);
  aqtSetFontsize(kLetterSize);
  for (int c = 0; c < n; ++c) {
    const frames::ComponentHistogram& h = file_.component[c];
    const frames::ComponentHistogram* r = compared_ ? &reference_.component[c] : nullptr;
    // Starting from 1 keeps the division in the curve defined when all the bins are empty. FILE
    // and REF share this one scale, so their heights can be compared.
    std::uint64_t largest = 1;
    for (int b = 0; b < h.bins; ++b) {
      largest = std::max(largest, h.counts[b]);
      if (r != nullptr) largest = std::max(largest, r->counts[b]);
    }
    const double left = c * slot + 1;
    const double across = slot - 2;
    // The half puts a point in the middle of its bin, so the first and last bins stay inside the
    // slot.
    const auto xOf = [&](int bin) {
      return static_cast<float>(left + (bin + 0.5) * across / h.bins);
    };
    // The legal range's ends, where it is narrower than the depth's.
    if (h.legal.low > 0 || h.legal.high < (1 << h.depth) - 1) {
      setColour(kLegalColour);
      for (const int value : {h.legal.low, h.legal.high}) {
        // The limits are sample values while the axis counts bins; the shift converts them. With a
        // fold of 2, value 64 falls in bin 16.
        const float x = xOf(value >> h.fold);
        addLine(x, static_cast<float>(base), x, static_cast<float>(base + span));
      }
    }
    // Both curves reuse these buffers, sized by FILE's bins; REF fits because it was counted in
    // the same format.
    std::vector<float> xs(static_cast<std::size_t>(h.bins));
    std::vector<float> ys(static_cast<std::size_t>(h.bins));
    const auto curve = [&](const frames::ComponentHistogram& of, const Colour& colour) {
      for (int b = 0; b < of.bins; ++b) {
        xs[static_cast<std::size_t>(b)] = xOf(b);
        ys[static_cast<std::size_t>(b)] = static_cast<float>(
            base + static_cast<double>(of.counts[b]) / static_cast<double>(largest) * span);
      }
      setColour(colour);
      aqtAddPolyline(xs.data(), ys.data(), of.bins, 1);
    };
    curve(h, kFileColour);
    // Drawn second, so REF lies over FILE where the two cross.
    if (r != nullptr) curve(*r, kReferenceColour);
    if (static_cast<std::size_t>(c) < letters_.size()) {
      setColour(kLetterColour);
      const std::string letter(1, letters_[static_cast<std::size_t>(c)]);
      aqtAddLabel(letter.c_str(), static_cast<float>(left + 2),
                  static_cast<float>(bottom + kAnalysisHeight - 2), 0, AQTAlignLeft | AQTAlignTop);
    }
  }
}

void AnalysisPanel::addWaveform(int width, float bottom) const {
  const float base = bottom + kAnalysisMargin;
  const float span = kAnalysisHeight - 2 * kAnalysisMargin;
  aqt::ImageView view = aqt::packedImage(aqt::ImageFormat::kGray8, wavePicture_.data(),
                                         static_cast<int>(waveform_.columns), waveform_.bins);
  aqtAddImageView(view, 0, base, static_cast<float>(width), span);
  setColour(kLegalColour);
  for (const int value : {waveLegal_.low, waveLegal_.high}) {
    // The same cell-middle rule as the histogram's, turned upright. With 64 bins, a fold of 2 and
    // a limit of 16, the cell is 4 and the line lies 4.5 x 92 / 64, about 6.5 units, above the
    // base.
    const float y =
        base + (static_cast<float>(value >> waveform_.fold) + 0.5f) * span / waveform_.bins;
    addLine(0, y, static_cast<float>(width), y);
  }
}

void AnalysisPanel::addVectorscope(int width, float bottom) const {
  const float base = bottom + kAnalysisMargin;
  // The picture is square, so a narrow plot limits its side as well as the panel's height does.
  const float side = std::min(kAnalysisHeight - 2 * kAnalysisMargin, static_cast<float>(width) - 2);
  const float left = kAnalysisMargin;
  const float textX = left + side + 6;
  aqtSetFontname(kLabelFont);
  aqtSetFontsize(kLetterSize);
  setColour(kLetterColour);
  std::string title = ofFile_ ? "Vectorscope of FILE" : "Vectorscope";
  // Returns before scope_ and shownScope_ are read, since measure did not fill them for this
  // frame.
  if (!noScope_.empty()) {
    title += ": " + noScope_;
    aqtAddLabel(title.c_str(), left, base + side - 2, 0, AQTAlignLeft | AQTAlignTop);
    return;
  }
  aqtAddLabel(title.c_str(), textX, base + side - 2, 0, AQTAlignLeft | AQTAlignTop);
  aqtAddLabel("Cb across, Cr up", textX, base + side - 14, 0, AQTAlignLeft | AQTAlignTop);
  // What a count is: a pixel of RGB, a chroma sample of YUV (one for four
  // pixels at 4:2:0).
  const std::string counted = scope_.fromRgb ? "from R, G, B" : subsampling_ + " chroma:";
  const std::string each = scope_.fromRgb ? std::string(matrix_->name) : "each sample once";
  aqtAddLabel(counted.c_str(), textX, base + side - 26, 0, AQTAlignLeft | AQTAlignTop);
  aqtAddLabel(each.c_str(), textX, base + side - 38, 0, AQTAlignLeft | AQTAlignTop);

  aqt::ImageView view = aqt::packedImage(aqt::ImageFormat::kGray8, scopePicture_.data(),
                                         shownScope_.bins, shownScope_.bins);
  aqtAddImageView(view, left, base, side, side);
  // A value v lies in cell v >> fold; its place is the middle of that cell.
  const double unit = std::ldexp(1.0, -scope_.fold);
  // Placed by scope_'s bins, not the pooled ones, which span the same square. With 256 bins, no
  // fold and a side of 92, Cb 128 lies 128.5 x 92 / 256, about 46.2 units, from the left edge.
  // Taking a double avoids rounding a value to a whole cell.
  const auto xOf = [&](double cb) {
    return static_cast<float>(left + (cb * unit + 0.5) * side / scope_.bins);
  };
  const auto yOf = [&](double cr) {
    return static_cast<float>(base + (cr * unit + 0.5) * side / scope_.bins);
  };
  // The centre cross: neutral gray, Cb = Cr = the middle value.
  const double middle = std::ldexp(128.0, scope_.depth - 8);
  setColour(kCrossColour);
  addLine(left, yOf(middle), left + side, yOf(middle));
  addLine(xOf(middle), base, xOf(middle), base + side);
  frames::BarTarget targets[frames::kBarTargets];
  // Takes the same matrix, range and depth as the count, without which the boxes and the picture
  // would not be comparable.
  frames::barTargets(*matrix_, range_, scope_.depth, targets);
  constexpr float kBox = 2.5f;
  for (const frames::BarTarget& t : targets) {
    const float x = xOf(t.at.cb);
    const float y = yOf(t.at.cr);
    // Five points for four corners: the last repeats the first to close the box, which is 2 x 2.5
    // = 5 units a side.
    const float xs[5] = {x - kBox, x + kBox, x + kBox, x - kBox, x - kBox};
    const float ys[5] = {y - kBox, y - kBox, y + kBox, y + kBox, y - kBox};
    setColour(kTargetColour);
    aqtAddPolyline(xs, ys, 5, 1);
    aqtAddLabel(t.letters, x + kBox + 1, y + kBox + 1, 0, AQTAlignLeft | AQTAlignBottom);
  }
}

}  // namespace viewer
