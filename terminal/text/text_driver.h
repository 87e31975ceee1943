// The plot drawn in the text terminal the program runs in: kitty graphics,
// sixel or half blocks through /dev/tty.
#ifndef TERMINAL_TEXT_TEXT_DRIVER_H_
#define TERMINAL_TEXT_TEXT_DRIVER_H_

#include "core/driver.h"

namespace aqt {

extern const Driver kTextDriver;

}  // namespace aqt

#endif  // TERMINAL_TEXT_TEXT_DRIVER_H_
