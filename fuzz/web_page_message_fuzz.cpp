// The page's messages on any bytes: what is read stays within its bounds, a
// press, key, wheel turn, drag move or release maps to an event text on the
// plot only, keys without text and the wheel give one only when the special
// keys are on, and a drag's moves and release only when drags are.
#include <cstdio>
#include <string>
#include <string_view>

#include "web/request_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const aqt::web::PageMessage m = aqt::web::parsePageMessage(text);
  using Kind = aqt::web::PageMessage::Kind;
  const bool special = m.kind == Kind::kSpecialKey || m.kind == Kind::kWheel;
  const bool drag = m.kind == Kind::kMotion || m.kind == Kind::kRelease;
  if (m.kind == Kind::kPress || m.kind == Kind::kKey || special || drag) {
    if (m.canvasWidth < 1 || m.canvasWidth > aqt::web::kMaxCanvasPixels) __builtin_trap();
    if (m.canvasHeight < 1 || m.canvasHeight > aqt::web::kMaxCanvasPixels) __builtin_trap();
  }
  if ((m.kind == Kind::kPress || drag) && (m.button < 1 || m.button > 3)) __builtin_trap();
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
    for (const int asked : {0, 1, 2, 3}) {
      aqt::web::PageReports reports;
      reports.specialKeys = (asked & 1) != 0;
      reports.drags = (asked & 2) != 0;
      std::string event;
      if (aqt::web::pageEventText(m, plot[0], plot[1], reports, &event)) {
        // Keys without text, the wheel and drags only when asked for.
        if (special && !reports.specialKeys) __builtin_trap();
        if (drag && !reports.drags) __builtin_trap();
        int x = -1, y = -1;
        if (std::sscanf(event.c_str() + 2, "{%d, %d}", &x, &y) != 2) __builtin_trap();
        const bool inside = x >= 0 && y >= 0 && x < plot[0] + 1 && y < plot[1] + 1;
        if (!inside) __builtin_trap();
      }
    }
  }
  return 0;
}
