// The window's module's entry (window_module.h).
#include "window/window_module.h"

#include "window/window_driver.h"

extern "C" aqt::RunningDriver* aqtStartWindowModule(aqt::Session* session, std::string* failure) {
  return aqt::startWindow(session, failure).release();
}
