// The driver table of the process tests' program: the scripted terminal
// alone, whatever the environment has.
#include "core/driver.h"
#include "scripted/scripted_driver.h"

namespace aqt {

DriverTable driverTable() {
  static const Driver* const kDrivers[] = {&kScriptedDriver};
  return {kDrivers, sizeof kDrivers / sizeof kDrivers[0]};
}

}  // namespace aqt
