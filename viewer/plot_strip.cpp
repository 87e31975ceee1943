#include "plot_strip.h"

#include <cstdio>

namespace viewer {

void addStripLabel(const char* text, float x, float y, float size) {
  aqtSetColor(0, 0, 0);
  aqtSetFontsize(size);
  aqtSetFontname(kLabelFont);
  aqtAddLabel(text, x, y, 0, AQTAlignCenter | AQTAlignMiddle);
}

void traceLine(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

}  // namespace viewer
