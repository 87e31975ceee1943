// The terminal library's whole state. The caller's thread and the window
// thread (which owns SDL; see window_thread.cpp for the three calls the
// caller makes) share it; the fields under `mutex` are the only ones both
// touch, besides `thread` and `waker`, which only the caller's side reads and
// writes.
#ifndef TERMINAL_TERMINAL_STATE_H_
#define TERMINAL_TERMINAL_STATE_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "display_list.h"
#include "plot_queue.h"

struct SDL_Thread;

namespace aqt {

struct Terminal : CommandQueue, CallerPlot {
  std::mutex mutex;
  // Signalled by the window thread whenever anything below changes.
  std::condition_variable changed;
  // Signalled by the caller with every command, for a window thread that has
  // no window to wait on.
  std::condition_variable commandQueued;
  SDL_Thread* thread = nullptr;
  // Pushes the window thread's wake-up for renders (see send); null when it
  // could not be started.
  SDL_Thread* waker = nullptr;
  std::condition_variable wakeWanted;

  // --- under mutex ---
  bool ready = false;   // the window thread finished starting (see failure)
  std::string failure;  // why the display or the window could not be opened
  std::uint32_t wakeEvent = 0;
  // SDL runs, so a wake-up may be pushed. Cleared before SDL_Quit.
  bool sdlUp = false;
  // ... and CommandQueue's fields.
  bool windowGone = false;   // closed or destroyed from outside
  bool wakePending = false;  // a render waits for the waker's wake-up
  bool wakerStopping = false;
  // SDL's id of the open window, 0 without one; tests feed it SDL events.
  std::uint32_t windowId = 0;

  // The caller's thread only: CallerPlot's fields.
};

// The window thread's body (an SDL thread function taking the Terminal):
// starts SDL, reports through `ready`/`failure`, then carries out commands
// and turns window events into event texts until a quit command. Returns 0.
int runWindowThread(void* terminal);

// The library's state, or null outside aqtInit .. aqtTerminate. For the
// hand-off tests, which check the sequence numbers under the mutex.
Terminal* currentTerminal();

}  // namespace aqt

#endif  // TERMINAL_TERMINAL_STATE_H_
