// The checks and clamps on the caller's values, and the label item.
#ifndef TERMINAL_CORE_PLOT_CALLS_H_
#define TERMINAL_CORE_PLOT_CALLS_H_

#include <cstdint>
#include <string>

#include "core/display_list.h"

namespace aqt {

// A colour component 0..1 as a byte, clamped (NaN is 0).
std::uint8_t colorComponent(float v);

// Positive finite plot sizes only.
bool validPlotSize(float width, float height);

// Positive finite font sizes only.
bool validFontSize(float size);

// Appends the label unless its text is null or its point not finite; an
// angle that is not finite is 0.
void addLabelItem(DisplayList* list, const char* text, const std::string& fontName, double fontSize,
                  Color color, float x, float y, float angle, int align);

}  // namespace aqt

#endif  // TERMINAL_CORE_PLOT_CALLS_H_
