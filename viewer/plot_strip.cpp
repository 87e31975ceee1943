/*
 * Opens and closes the viewer's one AquaTerm plot, and draws and measures the labels of the strip
 * under the picture. Widths are estimated from the text alone, so the room between Play and Quit
 * can be worked out before a plot is open.
 */
#include "plot_strip.h"

#include <algorithm>
#include <cstring>

namespace viewer {

void openPlot(int width, std::int64_t height, const char* title) {
  aqtInit();
  aqtSetAcceptingEvents(1);
  aqtOpenPlot(kPlotNumber);
  aqtSetPlotSize(static_cast<float>(width), static_cast<float>(height));
  aqtSetPlotTitle(title);
}

void closePlot() {
  aqtClosePlot();
  aqtTerminate();
}

void addStripLabel(const char* text, float x, float y, float size) {
  aqtSetColor(0, 0, 0);
  aqtSetFontsize(size);
  aqtSetFontname(kLabelFont);
  aqtAddLabel(text, x, y, 0, AQTAlignCenter | AQTAlignMiddle);
}

double labelWidthBound(const std::string& text, float size) {
  double ems = 0;
  for (const char c : text) {
    if (std::strchr(" .,:;!|'-ijlftr", c) != nullptr) {
      ems += 0.43;
    } else if (std::strchr("mwMW", c) != nullptr) {
      ems += 1.0;
    } else if (c >= 'A' && c <= 'Z') {
      ems += 0.8;
    } else {
      ems += 0.64;  // digits, the other small letters
    }
  }
  return ems * static_cast<double>(size);
}

double stripMiddleRoom(int width) {
  const double middle = width / 2.0;
  const double playRight = kPlayX + labelWidthBound("Play", kLabelSize) / 2;
  const double quitLeft = quitLabelX(width) - labelWidthBound("Quit", kLabelSize) / 2;
  // A centred label grows equally both ways, so the nearer neighbour decides. At width 352 Play
  // leaves 140.92 and Quit 132.6, giving 2 x 132.6 - 2 = 263.2; a plot too narrow gives 0.
  return std::max(0.0, 2 * std::min(middle - playRight, quitLeft - middle) - 2);
}

}  // namespace viewer
