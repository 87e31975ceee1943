// The viewer's driver table: a window when there is a display, else the
// text terminal; the web page only when named. A new driver is one folder
// and one row here.
#include "core/driver.h"
#include "text/text_driver.h"
#include "web/web_driver.h"
#include "window/window_driver.h"

namespace aqt {

DriverTable driverTable() {
  static const Driver* const kDrivers[] = {&kWindowDriver, &kTextDriver, &kWebDriver};
  return {kDrivers, sizeof kDrivers / sizeof kDrivers[0]};
}

}  // namespace aqt
