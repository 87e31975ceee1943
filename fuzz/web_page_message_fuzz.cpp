// The page's messages on any bytes: what is read stays within its bounds, a
// press, key or wheel turn maps to an event text on the plot only, and keys
// without text and the wheel give one only when the special keys are on.
#include <cstdio>
#include <string>
#include <string_view>

#include "web/request_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const aqt::web::PageMessage m = aqt::web::parsePageMessage(text);
  using Kind = aqt::web::PageMessage::Kind;
  const bool special = m.kind == Kind::kSpecialKey || m.kind == Kind::kWheel;
  if (m.kind == Kind::kPress || m.kind == Kind::kKey || special) {
    if (m.canvasWidth < 1 || m.canvasWidth > aqt::web::kMaxCanvasPixels) __builtin_trap();
    if (m.canvasHeight < 1 || m.canvasHeight > aqt::web::kMaxCanvasPixels) __builtin_trap();
  }
  if (m.kind == Kind::kPress && (m.button < 1 || m.button > 3)) __builtin_trap();
  if (m.kind == Kind::kWheel && m.button != aqt::kWheelAwayButton &&
      m.button != aqt::kWheelTowardButton) {
    __builtin_trap();
  }
  if (m.kind == Kind::kKey && (m.key.empty() || m.key.size() > aqt::web::kMaxKeyBytes)) {
    __builtin_trap();
  }
  // Plots of odd sizes, fractional and whole, as the viewer makes them.
  static const double kPlots[][2] = {{176, 164}, {0.5, 3000.25}};
  for (const auto& plot : kPlots) {
    for (const bool specialKeys : {false, true}) {
      std::string event;
      if (aqt::web::pageEventText(m, plot[0], plot[1], specialKeys, &event)) {
        // Keys without text and the wheel only when asked for.
        if (special && !specialKeys) __builtin_trap();
        int x = -1, y = -1;
        if (std::sscanf(event.c_str() + 2, "{%d, %d}", &x, &y) != 2) __builtin_trap();
        const bool inside = x >= 0 && y >= 0 && x < plot[0] + 1 && y < plot[1] + 1;
        if (!inside) __builtin_trap();
      }
    }
  }
  return 0;
}
