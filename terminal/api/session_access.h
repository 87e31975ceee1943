// The library's session, for tests that check the hand-off's sequence
// numbers under its mutex.
#ifndef TERMINAL_API_SESSION_ACCESS_H_
#define TERMINAL_API_SESSION_ACCESS_H_

#include "core/session.h"

namespace aqt {

// Null outside aqtInit .. aqtTerminate.
Session* currentSession();

}  // namespace aqt

#endif  // TERMINAL_API_SESSION_ACCESS_H_
