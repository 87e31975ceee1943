/*
 * Builds each event as one string: a kind digit, a colon, the plot point in braces, a colon, then
 * a button number or a key's text. Special keys are turned into names and passed through
 * keyEventText, so they carry the same digit 2 as typed keys. The finished string reaches the
 * caller's fixed-size buffer through copyEventText.
 */
#include "core/event_text.h"

#include <algorithm>
#include <cstring>

#include "aquaterm.h"

namespace aqt {

std::string clickEventText(int x, int y, int button) {
  return "1:{" + std::to_string(x) + ", " + std::to_string(y) + "}:" + std::to_string(button);
}

namespace {

std::string positionedText(char kind, int x, int y, const std::string& detail) {
  return std::string(1, kind) + ":{" + std::to_string(x) + ", " + std::to_string(y) + "}:" + detail;
}

}  // namespace

std::string motionEventText(int x, int y, int button) {
  return positionedText('3', x, y, std::to_string(button));
}

std::string releaseEventText(int x, int y, int button) {
  return positionedText('4', x, y, std::to_string(button));
}

// The first two characters are enough, since no other maker here starts its text with 3; the size
// check makes an empty text false.
bool isMotionEventText(const std::string& text) {
  return text.size() >= 2 && text[0] == '3' && text[1] == ':';
}

std::string keyEventText(int x, int y, const std::string& key) {
  return "2:{" + std::to_string(x) + ", " + std::to_string(y) + "}:" + key;
}

const char* specialKeyName(SpecialKey key) {
  switch (key) {
    case SpecialKey::kRight:
      return "Right";
    case SpecialKey::kLeft:
      return "Left";
    case SpecialKey::kUp:
      return "Up";
    case SpecialKey::kDown:
      return "Down";
    case SpecialKey::kHome:
      return "Home";
    case SpecialKey::kEnd:
      return "End";
    case SpecialKey::kPageUp:
      return "PageUp";
    case SpecialKey::kPageDown:
      return "PageDown";
    case SpecialKey::kEscape:
      return "Escape";
    case SpecialKey::kReturn:
      return "Return";
    case SpecialKey::kShiftRight:
      return "Shift+Right";
    case SpecialKey::kShiftLeft:
      return "Shift+Left";
    case SpecialKey::kShiftUp:
      return "Shift+Up";
    case SpecialKey::kShiftDown:
      return "Shift+Down";
  }
  // Reached only by a value outside the enumerators. It is empty rather than null because
  // specialKeyEventText builds a std::string from it.
  return "";
}

SpecialKey withShift(SpecialKey key) {
  switch (key) {
    case SpecialKey::kRight:
      return SpecialKey::kShiftRight;
    case SpecialKey::kLeft:
      return SpecialKey::kShiftLeft;
    case SpecialKey::kUp:
      return SpecialKey::kShiftUp;
    case SpecialKey::kDown:
      return SpecialKey::kShiftDown;
    // Keys already shifted land here too, so applying this twice changes nothing.
    default:
      return key;
  }
}

std::string specialKeyEventText(int x, int y, SpecialKey key) {
  return keyEventText(x, y, specialKeyName(key));
}

void copyEventText(const std::string& text, char* buffer) {
  if (buffer == nullptr) return;
  // n leaves out the terminator, so the last index written is at most AQTEventTextMax.
  const std::size_t n = std::min<std::size_t>(text.size(), AQTEventTextMax);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace aqt
