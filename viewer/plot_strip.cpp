/*
 * Colour, size and font are set before the label because AquaTerm applies the current ones.
 */
#include "plot_strip.h"

namespace viewer {

void addStripLabel(const char* text, float x, float y, float size) {
  aqtSetColor(0, 0, 0);
  aqtSetFontsize(size);
  aqtSetFontname(kLabelFont);
  aqtAddLabel(text, x, y, 0, AQTAlignCenter | AQTAlignMiddle);
}

}  // namespace viewer
