// The plot in a window of its own, through SDL2 (X11 or Wayland). The
// driver table's row holds no SDL, so that a program that never opens a
// window never maps SDL and the libraries under it: its start loads the
// window's module (window_module.h), whose entry is startWindow.
#ifndef TERMINAL_WINDOW_WINDOW_DRIVER_H_
#define TERMINAL_WINDOW_WINDOW_DRIVER_H_

#include <memory>
#include <string>

#include "core/driver.h"

namespace aqt {

// The table's row (window_loader.cpp): offered when the environment has a
// display; started by loading the module.
extern const Driver kWindowDriver;

// Whether the environment names a display or SDL's video drivers; no SDL.
Offer offerWindow();

// Starts the window thread on the session (window_driver.cpp, with SDL): the
// module's entry, and the start of the tests that link the window whole.
std::unique_ptr<RunningDriver> startWindow(Session* session, std::string* failure);

}  // namespace aqt

#endif  // TERMINAL_WINDOW_WINDOW_DRIVER_H_
