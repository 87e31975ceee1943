// The window driver's hooks: start the window thread (window_thread.cpp),
// wake it with an SDL event, stop it. Everything else the calls do is the
// session's (core/session.h). This is the part built into the window's
// module; the table's row, its offer and the module's loading hold no SDL
// (window_loader.cpp).
#include "window/window_driver.h"

#include <SDL.h>

#include <memory>
#include <mutex>
#include <string>

#include "core/terminal_exit.h"
#include "window/window_state.h"

namespace aqt {
namespace {

class WindowDriver : public RunningDriver {
 public:
  explicit WindowDriver(Session* session) { shared_.session = session; }

  WindowShared* shared() { return &shared_; }

  void wake() override {
    shared_.commandQueued.notify_one();
    // Under the session's mutex, so that the window thread, which clears
    // sdlUp under it before SDL_Quit, can never be in SDL_Quit meanwhile.
    if (!shared_.sdlUp) return;
    SDL_Event wake;
    SDL_zero(wake);
    wake.type = shared_.wakeEvent;
    SDL_PushEvent(&wake);
  }

  bool stop() override {
    if (shared_.thread == nullptr) return true;
    sendQuit(shared_.session);
    SDL_WaitThread(shared_.thread, nullptr);
    shared_.thread = nullptr;
    return true;
  }

 private:
  WindowShared shared_;
};

}  // namespace

std::unique_ptr<RunningDriver> startWindow(Session* session, std::string* failure) {
  handleTerminationSignals();
  auto driver = std::make_unique<WindowDriver>(session);
  WindowShared* shared = driver->shared();
  {
    // The signals go to the caller's threads; the window thread is never
    // interrupted inside SDL or the window system's library.
    TerminationSignalsBlocked blocked;
    // An SDL thread rather than a std::thread: SDL frees its per-thread
    // data only for threads it started.
    shared->thread = SDL_CreateThread(runWindowThread, "aqt-window", shared);
  }
  if (shared->thread == nullptr) {
    *failure = SDL_GetError();
    return nullptr;
  }
  {
    std::unique_lock<std::mutex> lock(session->mutex);
    session->changed.wait(lock, [shared] { return shared->ready; });
    *failure = shared->startFailure;
  }
  if (!failure->empty()) {
    SDL_WaitThread(shared->thread, nullptr);
    return nullptr;
  }
  return driver;
}

std::uint32_t openWindowId(Session* session) {
  if (session == nullptr) return 0;
  auto* driver = dynamic_cast<WindowDriver*>(session->driver.get());
  if (driver == nullptr) return 0;
  std::lock_guard<std::mutex> lock(session->mutex);
  return driver->shared()->windowId;
}

}  // namespace aqt
