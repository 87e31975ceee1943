// The plot in a window of its own, through SDL2 (X11 or Wayland).
#ifndef TERMINAL_WINDOW_WINDOW_DRIVER_H_
#define TERMINAL_WINDOW_WINDOW_DRIVER_H_

#include "core/driver.h"

namespace aqt {

extern const Driver kWindowDriver;

}  // namespace aqt

#endif  // TERMINAL_WINDOW_WINDOW_DRIVER_H_
