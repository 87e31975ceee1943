// The window terminal's C interface. Every call runs on the caller's thread
// and talks to the window thread (window_thread.cpp) through the command
// queue in the library's one Terminal; drawing calls only edit the display
// list, which a render hands over as a whole.
//
// The library owns its shutdown: aqtInit has it run at every exit of the
// process (terminal_exit.h), so the window thread has stopped SDL and ended
// before any shared library's finaliser runs, whichever way the program ends.
#include "window_names.h"
// The names first: the definitions below are the window backend's.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "aquaterm.h"
#include "display_list.h"
#include "font_lookup.h"
#include "plot_calls.h"
#include "terminal_exit.h"
#include "terminal_state.h"

namespace {

using aqt::Command;
using aqt::Terminal;

// The library's state between calls; null until aqtInit and after
// aqtTerminate. A plain pointer on purpose: a program that ends without
// aqtTerminate must not have the state destroyed under the running window
// thread by static destructors.
Terminal* g_terminal = nullptr;
// Held while the window thread is started or stopped: aqtTerminate and the
// shutdown at exit may come from different threads (a signal's end runs on
// its own).
std::mutex g_lifecycle;

// Pushes the window thread's wake-up; t->mutex is held. Under the lock, so
// that the window thread, which clears sdlUp under it before SDL_Quit, can
// never be in SDL_Quit while the wake-up is pushed.
void pushWake(Terminal* t) {
  if (!t->sdlUp) return;
  SDL_Event wake;
  SDL_zero(wake);
  wake.type = t->wakeEvent;
  SDL_PushEvent(&wake);
}

// Pushes the wake-up for renders, so that the caller does not wait for it:
// SDL_PushEvent also wakes the window thread through the X server, some
// 50 us, most of what a render costs the caller.
int runWaker(void* data) {
  Terminal* t = static_cast<Terminal*>(data);
  std::unique_lock<std::mutex> lock(t->mutex);
  for (;;) {
    t->wakeWanted.wait(lock, [t] { return t->wakePending || t->wakerStopping; });
    if (t->wakerStopping) return 0;
    t->wakePending = false;
    pushWake(t);
  }
}

// Queues a command and wakes the window thread, through the waker for a
// render. Returns its sequence number. After the window thread has stopped
// the command is queued and never done.
std::uint64_t send(Terminal* t, Command command) {
  std::lock_guard<std::mutex> lock(t->mutex);
  const bool render = command.kind == Command::Kind::kRender;
  const std::uint64_t sequence = aqt::queueCommand(t, std::move(command));
  t->commandQueued.notify_one();
  if (render && t->waker != nullptr) {
    t->wakePending = true;
    t->wakeWanted.notify_one();
  } else {
    pushWake(t);
  }
  return sequence;
}

// Stops the window thread (which closes the window and quits SDL) and waits
// for its end. Once is enough; under g_lifecycle.
void stopWindowThread(Terminal* t) {
  if (t->thread == nullptr) return;
  // The waker first: a wake-up it still owed is made up for by the quit
  // command's own.
  if (t->waker != nullptr) {
    {
      std::lock_guard<std::mutex> lock(t->mutex);
      t->wakerStopping = true;
    }
    t->wakeWanted.notify_one();
    SDL_WaitThread(t->waker, nullptr);
    t->waker = nullptr;
  }
  send(t, aqt::makeCommand(Command::Kind::kQuit));
  SDL_WaitThread(t->thread, nullptr);
  t->thread = nullptr;
}

// Run by every exit of the process. The state stays: the caller's thread may
// still be inside a call when another thread ends the process; its commands
// then wait for good.
void shutDownAtExit() {
  std::lock_guard<std::mutex> lock(g_lifecycle);
  if (g_terminal != nullptr) stopWindowThread(g_terminal);
}

// The window went away: like a terminal closing under the program in it,
// this ends the process, cleanly and with success.
[[noreturn]] void endWithWindow() { aqt::endProcess(aqt::kStatusTerminalGone, ""); }

// Ends the process when the window has gone away, or could not be made
// afresh (for a new plot size, see window_thread.cpp); the lock is held.
void endIfNoWindow(Terminal* t, std::unique_lock<std::mutex>& lock) {
  if (!t->failure.empty()) {
    const std::string failure = t->failure;
    lock.unlock();
    aqt::failToOpen(failure);
  }
  if (t->windowGone) {
    lock.unlock();
    endWithWindow();
  }
}

void endIfWindowGone(Terminal* t) {
  std::unique_lock<std::mutex> lock(t->mutex);
  endIfNoWindow(t, lock);
}

// Blocks until the command with this sequence number has been carried out.
// Ends the process when the window goes away meanwhile.
void awaitDone(Terminal* t, std::uint64_t sequence) {
  std::unique_lock<std::mutex> lock(t->mutex);
  t->changed.wait(lock,
                  [&] { return t->lastDone >= sequence || t->windowGone || !t->failure.empty(); });
  endIfNoWindow(t, lock);
}

Terminal* terminal() {
  if (g_terminal == nullptr) aqtInit();
  return g_terminal;
}

// The open plot's terminal, or null when no plot is open.
Terminal* openPlot() {
  Terminal* t = terminal();
  if (!t->plotOpen) return nullptr;
  endIfWindowGone(t);
  return t;
}

}  // namespace

aqt::Terminal* aqt::currentTerminal() { return g_terminal; }

int aqtInit(void) {
  std::string failure;
  {
    std::lock_guard<std::mutex> lock(g_lifecycle);
    if (g_terminal != nullptr) return 0;
    aqt::handleTerminationSignals();
    aqt::setShutdown(shutDownAtExit);
    Terminal* t = new Terminal();
    t->fontName = aqt::kFallbackFamily;
    {
      // The signals go to the caller's threads; the window thread is never
      // interrupted inside SDL or the window system's library.
      aqt::TerminationSignalsBlocked blocked;
      // An SDL thread rather than a std::thread: SDL frees its per-thread
      // data only for threads it started.
      t->thread = SDL_CreateThread(aqt::runWindowThread, "aqt-window", t);
    }
    if (t->thread == nullptr) {
      failure = SDL_GetError();
      delete t;
    } else {
      {
        std::unique_lock<std::mutex> stateLock(t->mutex);
        t->changed.wait(stateLock, [t] { return t->ready; });
        failure = t->failure;
      }
      if (failure.empty()) {
        // Without a waker, renders wake the window thread themselves.
        aqt::TerminationSignalsBlocked blocked;
        t->waker = SDL_CreateThread(runWaker, "aqt-waker", t);
        g_terminal = t;
      } else {
        SDL_WaitThread(t->thread, nullptr);
        delete t;
      }
    }
  }
  if (!failure.empty()) aqt::failToOpen(failure);
  return 0;
}

void aqtTerminate(void) {
  std::lock_guard<std::mutex> lock(g_lifecycle);
  if (g_terminal == nullptr) return;
  stopWindowThread(g_terminal);
  delete g_terminal;
  g_terminal = nullptr;
}

void aqtSetAcceptingEvents(int flag) {
  Terminal* t = terminal();
  std::lock_guard<std::mutex> lock(t->mutex);
  aqt::setAccepting(t, flag);
}

void aqtOpenPlot(int refNum) {
  Terminal* t = terminal();
  endIfWindowGone(t);
  awaitDone(t, send(t, aqt::openPlotCommand(t, refNum)));
}

int aqtSelectPlot(int refNum) { return aqt::isOpenPlot(*terminal(), refNum) ? 1 : 0; }

void aqtSetPlotSize(float width, float height) {
  // Without an open plot the size waits for the next plot opened.
  Terminal* t = terminal();
  if (aqt::setPlotSize(t, width, height) && openPlot() != nullptr) send(t, aqt::sizeCommand(*t));
}

void aqtSetPlotTitle(const char* title) {
  Terminal* t = openPlot();
  if (t != nullptr && title != nullptr) send(t, aqt::titleCommand(title));
}

void aqtRenderPlot(void) {
  Terminal* t = openPlot();
  if (t == nullptr) return;
  // One frame in flight at most: the previous one must be shown before this
  // one is handed over, so none is ever dropped.
  std::uint64_t previous = 0;
  {
    std::lock_guard<std::mutex> lock(t->mutex);
    previous = t->lastRender;
  }
  awaitDone(t, previous);
  send(t, aqt::renderCommand(t));
}

void aqtClosePlot(void) {
  Terminal* t = openPlot();
  if (t == nullptr) return;
  awaitDone(t, send(t, aqt::closePlotCommand(t)));
  std::lock_guard<std::mutex> lock(t->mutex);
  t->events.clear();
}

void aqtSetColor(float r, float g, float b) { aqt::setPlotColor(terminal(), r, g, b); }

void aqtSetFontname(const char* name) { aqt::setPlotFontname(terminal(), name); }

void aqtSetFontsize(float size) { aqt::setPlotFontsize(terminal(), size); }

void aqtAddLabel(const char* text, float x, float y, float angle, int align) {
  Terminal* t = openPlot();
  if (t != nullptr) aqt::addPlotLabel(t, text, x, y, angle, align);
}

void aqtAddImageWithBitmap(const void* bitmap, int pixWide, int pixHigh, float x, float y,
                           float width, float height) {
  Terminal* t = openPlot();
  if (t != nullptr) aqt::addPlotImage(t, bitmap, pixWide, pixHigh, x, y, width, height);
}

int aqtWaitNextEvent(char* buffer) {
  Terminal* t = terminal();
  // Without a plot no event can ever come: waiting would hang for good.
  if (!t->plotOpen) endWithWindow();
  if (!t->shown) {
    send(t, aqt::makeCommand(Command::Kind::kShow));
    t->shown = true;
  }
  std::string text;
  {
    std::unique_lock<std::mutex> lock(t->mutex);
    t->changed.wait(lock,
                    [t] { return !t->events.empty() || t->windowGone || !t->failure.empty(); });
    if (t->events.empty()) endIfNoWindow(t, lock);
    text = std::move(t->events.front());
    t->events.pop_front();
  }
  aqt::copyEventText(text, buffer);
  return 0;
}
