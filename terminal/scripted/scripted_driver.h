// The scripted terminal for process tests: a log of the calls, events from a
// file.
#ifndef TERMINAL_SCRIPTED_SCRIPTED_DRIVER_H_
#define TERMINAL_SCRIPTED_SCRIPTED_DRIVER_H_

#include "core/driver.h"

namespace aqt {

extern const Driver kScriptedDriver;

}  // namespace aqt

#endif  // TERMINAL_SCRIPTED_SCRIPTED_DRIVER_H_
