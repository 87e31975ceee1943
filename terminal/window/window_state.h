// What the caller's side of the window driver (window_driver.cpp) and the
// window thread (window_thread.cpp) share, besides the session. The window
// thread starts and stops SDL and makes every SDL call but three, which the
// caller's side makes: SDL_CreateThread to start the thread (and
// SDL_GetError when that fails), SDL_WaitThread to join it, and
// SDL_PushEvent to wake it, which SDL allows from any thread and which is
// sent only while SDL runs.
#ifndef TERMINAL_WINDOW_WINDOW_STATE_H_
#define TERMINAL_WINDOW_WINDOW_STATE_H_

#include <condition_variable>
#include <cstdint>
#include <string>

#include "core/session.h"

struct SDL_Thread;

namespace aqt {

struct WindowShared {
  Session* session = nullptr;
  SDL_Thread* thread = nullptr;
  // Signalled with every command, for a window thread that has no window
  // whose events it could wait on (SDL's wake-up needs one).
  std::condition_variable commandQueued;

  // --- under session->mutex ---
  bool ready = false;        // the thread finished starting (see startFailure)
  std::string startFailure;  // why SDL could not be started
  std::uint32_t wakeEvent = 0;
  // SDL runs, so a wake-up may be pushed. Cleared before SDL_Quit.
  bool sdlUp = false;
  // SDL's id of the open window, 0 without one; tests feed it SDL events.
  std::uint32_t windowId = 0;
};

// The window thread's body (an SDL thread function taking the WindowShared):
// starts SDL, reports through ready/startFailure, then carries out commands
// and turns window events into event texts until the quit command. Returns 0.
int runWindowThread(void* shared);

// The SDL id of the session's open window, 0 without one or for another
// driver's session.
std::uint32_t openWindowId(Session* session);

}  // namespace aqt

#endif  // TERMINAL_WINDOW_WINDOW_STATE_H_
