// The event texts that aqtWaitNextEvent gives, made in one place for every
// driver.
#ifndef TERMINAL_CORE_EVENT_TEXT_H_
#define TERMINAL_CORE_EVENT_TEXT_H_

#include <string>

namespace aqt {

// "1:{X, Y}:B": mouse button B (1 left, 2 middle, 3 right) pressed at plot
// point (X, Y).
std::string clickEventText(int x, int y, int button);

// "3:{X, Y}:B": the pointer moved to plot point (X, Y) with mouse button B
// held (reported only while the caller asks for drags, aqtReportDrags).
std::string motionEventText(int x, int y, int button);

// "4:{X, Y}:B": mouse button B released with the pointer at plot point
// (X, Y) (only while drags are asked for).
std::string releaseEventText(int x, int y, int button);

// Whether text is a motion event as motionEventText makes it.
bool isMotionEventText(const std::string& text);

// "2:{X, Y}:K": the key whose text is K, with the pointer at plot point
// (X, Y).
std::string keyEventText(int x, int y, const std::string& key);

// The keys that type no text, reported only while the caller asks for them
// (aqtSetSpecialKeys).
enum class SpecialKey {
  kRight,
  kLeft,
  kUp,
  kDown,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kEscape,
  kReturn,
  // The arrows with Shift held (and no other modifier): a step of their own
  // for a caller that takes a plain arrow as something else.
  kShiftRight,
  kShiftLeft,
  kShiftUp,
  kShiftDown,
};

// The arrow's Shift form; any other key as it is.
SpecialKey withShift(SpecialKey key);

// The key's name in its event text: "Right", "PageUp", "Shift+Right", ...
const char* specialKeyName(SpecialKey key);

// "2:{X, Y}:NAME" for the key, with the pointer at plot point (X, Y).
std::string specialKeyEventText(int x, int y, SpecialKey key);

// The mouse buttons the wheel's turns are reported as: away from the user,
// toward the user.
constexpr int kWheelAwayButton = 4;
constexpr int kWheelTowardButton = 5;

// Leaves text in buffer (which holds AQTEventTextMax + 1), cut to
// AQTEventTextMax characters and terminated. A null buffer takes nothing.
void copyEventText(const std::string& text, char* buffer);

}  // namespace aqt

#endif  // TERMINAL_CORE_EVENT_TEXT_H_
