// The window terminal's C interface. Every call runs on the caller's thread
// and talks to the window thread (window_thread.cpp) through the command
// queue in the library's one Terminal; drawing calls only edit the display
// list, which a render hands over as a whole.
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
#include "terminal_state.h"

namespace {

using aqt::Command;
using aqt::Terminal;

// The library's state between calls; null until aqtInit and after
// aqtTerminate. A plain pointer on purpose: a program that ends without
// aqtTerminate must not have the state destroyed under the running window
// thread by static destructors.
Terminal* g_terminal = nullptr;

void pushWake(Terminal* t) {
  SDL_Event wake;
  SDL_zero(wake);
  wake.type = t->wakeEvent;
  SDL_PushEvent(&wake);
}

// Pushes the wake-up for renders, so that the caller does not wait for it:
// SDL_PushEvent also wakes the window thread through the X server, some
// 50 us, most of a render's cost to the caller.
int runWaker(void* data) {
  Terminal* t = static_cast<Terminal*>(data);
  std::unique_lock<std::mutex> lock(t->mutex);
  for (;;) {
    t->wakeWanted.wait(lock, [t] { return t->wakePending || t->wakerStopping; });
    if (t->wakerStopping) return 0;
    t->wakePending = false;
    lock.unlock();
    pushWake(t);
    lock.lock();
  }
}

// Queues a command and wakes the window thread: for a render through the
// waker, else here. Returns its sequence number.
std::uint64_t send(Terminal* t, Command command) {
  std::uint64_t sequence = 0;
  const bool render = command.kind == Command::Kind::kRender;
  {
    std::lock_guard<std::mutex> lock(t->mutex);
    sequence = ++t->lastQueued;
    command.sequence = sequence;
    if (render) t->lastRender = sequence;
    t->commands.push_back(std::move(command));
    t->commandQueued.notify_one();
    if (render && t->waker != nullptr) {
      t->wakePending = true;
      t->wakeWanted.notify_one();
      return sequence;
    }
  }
  pushWake(t);
  return sequence;
}

Command command(Command::Kind kind) {
  Command c;
  c.kind = kind;
  return c;
}

// Stops the waker, then the window thread, and frees the state. A wake-up
// the waker still owed is made up for by the quit command's own.
void shutDown(Terminal* t) {
  if (t->waker != nullptr) {
    {
      std::lock_guard<std::mutex> lock(t->mutex);
      t->wakerStopping = true;
    }
    t->wakeWanted.notify_one();
    SDL_WaitThread(t->waker, nullptr);
    t->waker = nullptr;
  }
  send(t, command(Command::Kind::kQuit));
  SDL_WaitThread(t->thread, nullptr);
  if (g_terminal == t) g_terminal = nullptr;
  delete t;
}

[[noreturn]] void failToOpen(Terminal* t, const std::string& why) {
  if (t != nullptr) shutDown(t);
  std::fprintf(stderr, "Cannot open the graphics terminal: %s\n", why.c_str());
  std::exit(5);
}

// The window went away: like a terminal closing under the program in it,
// this ends the process, cleanly and with success.
[[noreturn]] void endWithWindow(Terminal* t) {
  std::fflush(stdout);
  shutDown(t);
  std::exit(0);
}

bool windowGone(Terminal* t) {
  std::lock_guard<std::mutex> lock(t->mutex);
  return t->windowGone;
}

void endIfWindowGone(Terminal* t) {
  if (windowGone(t)) endWithWindow(t);
}

// Blocks until the command with this sequence number has been carried out.
// Ends the process when the window goes away meanwhile.
void awaitDone(Terminal* t, std::uint64_t sequence) {
  std::unique_lock<std::mutex> lock(t->mutex);
  t->changed.wait(lock, [&] { return t->lastDone >= sequence || t->windowGone; });
  if (t->windowGone) {
    lock.unlock();
    endWithWindow(t);
  }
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

std::uint8_t colorComponent(float v) {
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 1) return 255;
  return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

bool finite(float v) { return std::isfinite(v); }

}  // namespace

int aqtInit(void) {
  if (g_terminal != nullptr) return 0;
  Terminal* t = new Terminal();
  t->fontName = aqt::kFallbackFamily;
  // An SDL thread rather than a std::thread: SDL frees its per-thread data
  // only for threads it started.
  t->thread = SDL_CreateThread(aqt::runWindowThread, "aqt-window", t);
  if (t->thread == nullptr) {
    const std::string why = SDL_GetError();
    delete t;
    failToOpen(nullptr, why);
  }
  std::string failure;
  {
    std::unique_lock<std::mutex> lock(t->mutex);
    t->changed.wait(lock, [t] { return t->ready; });
    failure = t->failure;
  }
  if (!failure.empty()) {
    SDL_WaitThread(t->thread, nullptr);
    delete t;
    failToOpen(nullptr, failure);
  }
  // Without a waker, renders wake the window thread themselves.
  t->waker = SDL_CreateThread(runWaker, "aqt-waker", t);
  g_terminal = t;
  return 0;
}

void aqtTerminate(void) {
  if (g_terminal != nullptr) shutDown(g_terminal);
}

void aqtSetAcceptingEvents(int flag) {
  Terminal* t = terminal();
  std::lock_guard<std::mutex> lock(t->mutex);
  t->accepting = flag != 0;
  if (!t->accepting) t->events.clear();
}

void aqtOpenPlot(int refNum) {
  Terminal* t = terminal();
  endIfWindowGone(t);
  t->list.clear();
  t->plotOpen = true;
  t->windowShown = false;
  t->plotNumber = refNum;
  Command open = command(Command::Kind::kOpen);
  open.width = t->plotWidth;
  open.height = t->plotHeight;
  const std::uint64_t sequence = send(t, std::move(open));
  awaitDone(t, sequence);
  std::string failure;
  {
    std::lock_guard<std::mutex> lock(t->mutex);
    failure = t->failure;
  }
  if (!failure.empty()) failToOpen(t, failure);
}

int aqtSelectPlot(int refNum) {
  Terminal* t = terminal();
  return t->plotOpen && t->plotNumber == refNum ? 1 : 0;
}

void aqtSetPlotSize(float width, float height) {
  if (!finite(width) || !finite(height) || width <= 0 || height <= 0) return;
  // Without an open plot the size waits for the next aqtOpenPlot.
  Terminal* t = terminal();
  t->plotWidth = width;
  t->plotHeight = height;
  if (openPlot() == nullptr) return;
  Command size = command(Command::Kind::kSetSize);
  size.width = width;
  size.height = height;
  send(t, std::move(size));
}

void aqtSetPlotTitle(const char* title) {
  Terminal* t = openPlot();
  if (t == nullptr || title == nullptr) return;
  Command c = command(Command::Kind::kSetTitle);
  c.text = title;
  send(t, std::move(c));
}

void aqtRenderPlot(void) {
  Terminal* t = openPlot();
  if (t == nullptr) return;
  // One frame in flight at most: the previous one must be on screen before
  // this one is handed over, so none is ever dropped.
  std::uint64_t previous = 0;
  {
    std::lock_guard<std::mutex> lock(t->mutex);
    previous = t->lastRender;
  }
  awaitDone(t, previous);
  Command render = command(Command::Kind::kRender);
  render.frame = t->list;
  send(t, std::move(render));
  t->windowShown = true;
}

void aqtClosePlot(void) {
  Terminal* t = openPlot();
  if (t == nullptr) return;
  t->list.clear();
  t->plotOpen = false;
  awaitDone(t, send(t, command(Command::Kind::kClose)));
  std::lock_guard<std::mutex> lock(t->mutex);
  t->events.clear();
}

void aqtSetColor(float r, float g, float b) {
  terminal()->color = {colorComponent(r), colorComponent(g), colorComponent(b)};
}

void aqtSetFontname(const char* name) {
  if (name != nullptr && *name != '\0') terminal()->fontName = name;
}

void aqtSetFontsize(float size) {
  if (finite(size) && size > 0) terminal()->fontSize = size;
}

void aqtAddLabel(const char* text, float x, float y, float angle, int align) {
  Terminal* t = openPlot();
  if (t == nullptr || text == nullptr || !finite(x) || !finite(y)) return;
  aqt::addItem(&t->list, aqt::makeLabel(text, t->fontName, t->fontSize, t->color, x, y,
                                        finite(angle) ? angle : 0, align));
}

void aqtAddImageWithBitmap(const void* bitmap, int pixWide, int pixHigh, float x, float y,
                           float width, float height) {
  Terminal* t = openPlot();
  if (t == nullptr) return;
  aqt::addItem(&t->list, aqt::makeImage(t->pool, bitmap, pixWide, pixHigh, x, y, width, height));
}

int aqtWaitNextEvent(char* buffer) {
  Terminal* t = terminal();
  // Without a plot no event can ever come: waiting would hang for good.
  if (!t->plotOpen) endWithWindow(t);
  if (!t->windowShown) {
    send(t, command(Command::Kind::kShow));
    t->windowShown = true;
  }
  std::string text;
  {
    std::unique_lock<std::mutex> lock(t->mutex);
    t->changed.wait(lock, [t] { return !t->events.empty() || t->windowGone; });
    if (t->events.empty()) {
      lock.unlock();
      endWithWindow(t);
    }
    text = std::move(t->events.front());
    t->events.pop_front();
  }
  if (buffer != nullptr) {
    const std::size_t n = std::min<std::size_t>(text.size(), 127);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return 0;
}
