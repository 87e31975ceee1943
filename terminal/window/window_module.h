// The window's module: the SDL part of the window driver, built as a
// private shared object that the table's row loads (dlopen) when the window
// is started. The module holds no copy of core/ or common/: it binds to the
// program's own (the session, the exit's handlers), which the program
// exports.
#ifndef TERMINAL_WINDOW_WINDOW_MODULE_H_
#define TERMINAL_WINDOW_WINDOW_MODULE_H_

#include <string>

#include "core/driver.h"

// The module's one entry, looked up by this name: the window started on the
// session, owned by the caller; null with *failure saying why not.
extern "C" aqt::RunningDriver* aqtStartWindowModule(aqt::Session* session, std::string* failure);

namespace aqt {

using StartWindowModule = decltype(&aqtStartWindowModule);
inline constexpr char kStartWindowModuleName[] = "aqtStartWindowModule";

}  // namespace aqt

#endif  // TERMINAL_WINDOW_WINDOW_MODULE_H_
