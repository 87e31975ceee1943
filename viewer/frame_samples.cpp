/*
 * Supplies the whole frame behind the picture shown, and writes its sample numbers as AquaTerm
 * labels over a view zoomed far in. ShownFrame hands out the picture's own bytes when it holds
 * them, else a one-frame cache read from the source. addCellValues takes the numbers from that
 * frame but the text colour from the picture's 8-bit pixels, so both buffers must show the same
 * frame.
 */
#include "frame_samples.h"

#include <cstddef>
#include <string>

#include "aquaterm.h"
#include "aquaterm_ext.h"
#include "plot_strip.h"
#include "video_file.h"

namespace viewer {

const unsigned char* ShownFrame::get(const FramePicture& picture, const frames::VideoSource& source,
                                     std::int64_t index) {
  if (picture.holdsWholeFrame()) return picture.frame();
  if (index == index_) return frame_.data();
  // Forgotten before the read: a read that fails part way may have overwritten the buffer, and the
  // old index would then name wrong bytes.
  index_ = -1;
  if (!frame_) {
    frame_ = frames::frameBuffer(static_cast<std::size_t>(source.layout().frameBytes), false);
    if (!frame_) return nullptr;
  }
  if (!source.readFrame(index, frame_.data())) return nullptr;
  index_ = index;
  return frame_.data();
}

void addCellValues(const frames::PixelFormat& format, const frames::FrameLayout& layout,
                   const unsigned char* frame, const unsigned char* pixels, int channels, int width,
                   int height, const Zoom& zoom, float bottom) {
  if (zoom.factor < kCellValuesZoom || frame == nullptr || pixels == nullptr) return;
  const std::string letters = componentLetters(format);
  const int lines = static_cast<int>(letters.size());
  const int columns = viewColumns(zoom, width);
  const int rows = viewRows(zoom, height);
  const double half = zoom.factor / 2.0;
  aqtSetFontname(kLabelFont);
  aqtSetFontsize(kCellValueSize);
  int colour = -1;  // 0 black, 1 white: set only when it changes
  for (int j = 0; j < rows; ++j) {
    const int py = zoom.top + j;
    // At factor 64 a height of 150 has 3 rows: the top one centres at 2 * 64 + 32 = 160, past 150,
    // and is skipped; the next centres at 96.
    const double centreY = (rows - 1 - j) * static_cast<double>(zoom.factor) + half;
    if (py >= height || centreY >= height) continue;
    for (int i = 0; i < columns; ++i) {
      const int px = zoom.left + i;
      const double centreX = i * static_cast<double>(zoom.factor) + half;
      if (px >= width || centreX >= width) continue;
      const unsigned char* p =
          pixels + (std::ptrdiff_t{py} * width + px) * static_cast<std::ptrdiff_t>(channels);
      // Rec. 601's luma weights, in thousandths: a level a reader sees as
      // light or dark.
      const int level = channels == 1 ? p[0] * 1000 : p[0] * 299 + p[1] * 587 + p[2] * 114;
      // The weights add up to 1000, so gray and colour share one threshold.
      const int want = level >= 128 * 1000 ? 0 : 1;
      if (want != colour) {
        colour = want;
        aqtSetColor(static_cast<float>(want), static_cast<float>(want), static_cast<float>(want));
      }
      std::uint32_t values[frames::kMaxComponents] = {};
      pixelSamples(format, layout, frame, px, py, values);
      for (int k = 0; k < lines; ++k) {
        const std::string text = std::string(1, letters[static_cast<std::size_t>(k)]) + ' ' +
                                 sampleText(format, values[k]);
        // Centres the block of lines on the cell: three lines sit at +10.5, 0 and -10.5 units.
        const double y = bottom + centreY + ((lines - 1) / 2.0 - k) * kCellValueLine;
        aqtAddLabel(text.c_str(), static_cast<float>(centreX), static_cast<float>(y), 0,
                    AQTAlignCenter | AQTAlignMiddle);
      }
    }
  }
}

}  // namespace viewer
