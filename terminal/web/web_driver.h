// The plot in a web page: the viewer serves its own page on 127.0.0.1 (or
// YUV_VIEWER_LISTEN), guarded by a token, and streams the frames to it over a
// WebSocket. Chosen only when YUV_VIEWER_TERMINAL=browser names it.
#ifndef TERMINAL_WEB_WEB_DRIVER_H_
#define TERMINAL_WEB_WEB_DRIVER_H_

#include "core/driver.h"

namespace aqt {

extern const Driver kWebDriver;

}  // namespace aqt

#endif  // TERMINAL_WEB_WEB_DRIVER_H_
