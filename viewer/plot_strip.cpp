#include "plot_strip.h"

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

}  // namespace viewer
