/*
 * Screens the caller's numbers before use, turning colours into bytes and dropping labels that
 * have no text or no finite position.
 */
#include "core/plot_calls.h"

#include <algorithm>
#include <cmath>

#include "aquaterm.h"

namespace aqt {

std::uint8_t colorComponent(float v) {
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 1) return 255;
  // Only values strictly between 0 and 1 get here, so the result fits a byte: 0.5 gives 127.5,
  // which rounds to 128.
  return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

bool validPlotSize(float width, float height) {
  return std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
}

bool validFontSize(float size) { return std::isfinite(size) && size > 0; }

void addLabelItem(DisplayList* list, const char* text, const std::string& fontName, double fontSize,
                  Color color, float x, float y, float angle, int align) {
  if (text == nullptr || !std::isfinite(x) || !std::isfinite(y)) return;
  addItem(list, makeLabel(text, fontName, fontSize, color, x, y, std::isfinite(angle) ? angle : 0,
                          align));
}

}  // namespace aqt
