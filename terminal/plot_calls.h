// What every backend's calls do the same way: the checks and clamps on the
// caller's values, the label item, and the event text handed back. One
// place, so that the window and the text terminal cannot drift apart.
#ifndef TERMINAL_PLOT_CALLS_H_
#define TERMINAL_PLOT_CALLS_H_

#include <cstdint>
#include <string>

#include "display_list.h"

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

// Leaves text in buffer (which holds AQTEventTextMax + 1), cut to
// AQTEventTextMax characters and terminated. A null buffer takes nothing.
void copyEventText(const std::string& text, char* buffer);

}  // namespace aqt

#endif  // TERMINAL_PLOT_CALLS_H_
