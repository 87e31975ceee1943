// Which driver the environment asks for. Pure: what each driver's device
// offers is asked through offerOf, lazily, only when the choice depends on it.
#ifndef TERMINAL_API_DRIVER_CHOICE_H_
#define TERMINAL_API_DRIVER_CHOICE_H_

#include <functional>
#include <string>

#include "core/driver.h"

namespace aqt {

// requested is YUV_VIEWER_TERMINAL's value: a driver's name, or null or
// empty to take the first driver the environment offers. Null with *problem
// when none can be had (naming the ways there are and the variable).
const Driver* chooseDriver(const char* requested, DriverTable table,
                           const std::function<Offer(const Driver&)>& offerOf,
                           std::string* problem);

}  // namespace aqt

#endif  // TERMINAL_API_DRIVER_CHOICE_H_
