/*
 * Passes commands one way and event texts the other between a caller's thread and a drawing
 * thread, under the session's mutex. A command gets a rising sequence number when queued; the
 * drawing thread swaps the whole queue out, runs it through the surface and publishes each number
 * in lastDone, which the caller waits on. Events are merged, bounded and counted on the way in,
 * and popped one at a time on the way out. A session's end is only recorded here, the first one
 * winning; the caller's waits act on it.
 */
#include "core/session.h"

#include <cstdio>
#include <utility>

#include "aquaterm.h"
#include "core/event_text.h"
#include "core/terminal_exit.h"

namespace aqt {
namespace {

// The lock is held; released before the process ends.
void endIfEndedLocked(Session* session, std::unique_lock<std::mutex>& lock) {
  const SessionEnd end = session->end;
  if (end == SessionEnd::kNone) return;
  const std::string reason = session->endReason;
  // Exit handlers run on this thread, and a drawing thread inside runCommands or queueEvent could
  // not finish while the mutex stayed held.
  lock.unlock();
  if (end == SessionEnd::kCannotOpen) failToOpen(reason);
  // The terminal went away: like a terminal closing under the program in
  // it, the program ends cleanly and with success.
  endProcess(kStatusTerminalGone, "");
}

// As clickEventText makes them.
bool isPress(const std::string& text) {
  // Queueing and popping both use this test, which keeps queuedPresses in step with the queue.
  return text.size() >= 2 && text[0] == '1' && text[1] == ':';
}

// The mutex must be held. Both go together: queueEvent subtracts queuedPresses from the queue's
// size unsigned, so a stale count would wrap and make the queue look full.
void clearEvents(Session* session) {
  session->events.clear();
  session->queuedPresses = 0;
}

}  // namespace

// Numbers start at 1, which leaves 0 to mean that nothing was sent.
std::uint64_t sendCommand(Session* session, Command command) {
  std::lock_guard<std::mutex> lock(session->mutex);
  const std::uint64_t sequence = ++session->lastQueued;
  command.sequence = sequence;
  if (command.kind == Command::Kind::kRender) session->lastRender = sequence;
  session->commands.push_back(std::move(command));
  // Called with the mutex held, so a driver's wake must not lock it again.
  session->driver->wake();
  return sequence;
}

std::uint64_t sendQuit(Session* session) {
  return sendCommand(session, makeCommand(Command::Kind::kQuit));
}

// A number already passed returns at once: waiting for 3 when lastDone is 5 does not block.
void awaitDone(Session* session, std::uint64_t sequence) {
  std::unique_lock<std::mutex> lock(session->mutex);
  session->changed.wait(
      lock, [&] { return session->lastDone >= sequence || session->end != SessionEnd::kNone; });
  endIfEndedLocked(session, lock);
}

void endIfEnded(Session* session) {
  std::unique_lock<std::mutex> lock(session->mutex);
  endIfEndedLocked(session, lock);
}

// Before the first frame lastRender is 0, so the wait is met at once.
void renderFrame(Session* session) {
  // One frame in flight at most: the previous one must be shown before this
  // one is handed over, so none is ever dropped.
  std::uint64_t previous = 0;
  {
    std::lock_guard<std::mutex> lock(session->mutex);
    previous = session->lastRender;
  }
  awaitDone(session, previous);
  sendCommand(session, renderCommand(&session->plot));
}

namespace {

// The oldest event; the lock is held and there is one. Reports the drops
// once the queue has drained, after the lock is given back.
std::string popEvent(Session* session, std::unique_lock<std::mutex>& lock) {
  std::string text = std::move(session->events.front());
  session->events.pop_front();
  if (isPress(text)) --session->queuedPresses;
  const bool drained = session->events.empty();
  // reportDroppedEvents locks the same mutex and would deadlock otherwise.
  lock.unlock();
  if (drained) reportDroppedEvents(session);
  return text;
}

}  // namespace

std::string takeEvent(Session* session) {
  session->driver->awaitingEvent();
  std::unique_lock<std::mutex> lock(session->mutex);
  session->changed.wait(
      lock, [session] { return !session->events.empty() || session->end != SessionEnd::kNone; });
  // Queued events go out before an end takes effect. An empty queue here means the session has
  // ended, so this call does not return and popEvent always finds an event.
  if (session->events.empty()) endIfEndedLocked(session, lock);
  return popEvent(session, lock);
}

bool takeEventUntil(Session* session, std::chrono::steady_clock::time_point deadline,
                    std::string* text) {
  session->driver->awaitingTimedEvent();
  std::unique_lock<std::mutex> lock(session->mutex);
  const bool came = session->changed.wait_until(lock, deadline, [session] {
    return !session->events.empty() || session->end != SessionEnd::kNone;
  });
  // The result is the condition's last value, so an event already queued is taken even when the
  // deadline has passed.
  if (!came) return false;
  if (session->events.empty()) endIfEndedLocked(session, lock);
  *text = popEvent(session, lock);
  return true;
}

void pauseUntil(Session* session, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(session->mutex);
  session->changed.wait_until(lock, deadline,
                              [session] { return session->end != SessionEnd::kNone; });
  endIfEndedLocked(session, lock);
}

void reportDroppedEvents(Session* session) {
  std::uint64_t dropped = 0;
  std::uint64_t presses = 0;
  {
    std::lock_guard<std::mutex> lock(session->mutex);
    // Read and cleared under one lock, so that no drop is lost or told twice; the printing waits
    // until the lock is free.
    dropped = std::exchange(session->droppedEvents, 0);
    presses = std::exchange(session->droppedPresses, 0);
  }
  if (dropped == 0) return;
  std::fprintf(stderr,
               "Dropped %llu events (%llu button presses) that came while the event queue was "
               "full\n",
               static_cast<unsigned long long>(dropped), static_cast<unsigned long long>(presses));
}

void setAcceptingEvents(Session* session, int flag) {
  std::lock_guard<std::mutex> lock(session->mutex);
  session->accepting = flag != 0;
  if (!session->accepting) clearEvents(session);
}

void dropEvents(Session* session) {
  std::lock_guard<std::mutex> lock(session->mutex);
  clearEvents(session);
}

bool runCommands(Session* session, PlotSurface* surface) {
  std::deque<Command> commands;
  {
    std::lock_guard<std::mutex> lock(session->mutex);
    // The surface then works without the lock, and commands queued meanwhile wait for the next
    // call.
    commands.swap(session->commands);
  }
  bool keepRunning = true;
  for (Command& c : commands) {
    std::string failure;
    switch (c.kind) {
      case Command::Kind::kOpen:
        failure = surface->open(c.width, c.height);
        break;
      case Command::Kind::kSetSize:
        failure = surface->resize(c.width, c.height);
        break;
      case Command::Kind::kSetTitle:
        surface->setTitle(c.text);
        break;
      case Command::Kind::kShow:
        surface->show();
        break;
      case Command::Kind::kRender:
        surface->render(std::move(c.frame));
        break;
      case Command::Kind::kClose:
        surface->close();
        break;
      case Command::Kind::kQuit:
        keepRunning = false;
        break;
    }
    std::lock_guard<std::mutex> lock(session->mutex);
    // Recorded under the same lock as lastDone, so a caller awaiting a failed open cannot see it
    // done without also seeing the end.
    if (!failure.empty() && session->end == SessionEnd::kNone) {
      session->end = SessionEnd::kCannotOpen;
      session->endReason = failure;
    }
    session->lastDone = c.sequence;
    surface->commandDone();
    session->changed.notify_all();
    // Commands behind a quit in this batch are discarded and not marked done.
    if (!keepRunning) break;
  }
  return keepRunning;
}

bool queueEvent(Session* session, std::string text) {
  std::lock_guard<std::mutex> lock(session->mutex);
  if (!session->accepting) return false;
  if (text.size() > AQTEventTextMax) text.resize(AQTEventTextMax);
  // Only the newest: a motion further back has a press, a release or a key
  // after it, and taking its place would move the pointer across them.
  if (isMotionEventText(text) && !session->events.empty() &&
      isMotionEventText(session->events.back())) {
    // The queue's size stays the same, so this works even when the queue is full.
    session->events.back() = std::move(text);
    session->changed.notify_all();
    return true;
  }
  const bool press = isPress(text);
  // Each kind is counted apart: with 70000 queued, 5000 of them presses, the others number 65000
  // and a key still fits.
  const bool full = press ? session->queuedPresses >= kMaxQueuedPresses
                          : session->events.size() - session->queuedPresses >= kMaxQueuedEvents;
  if (full) {
    ++session->droppedEvents;
    session->droppedPresses += press;
    return false;
  }
  session->events.push_back(std::move(text));
  session->queuedPresses += press;
  session->changed.notify_all();
  return true;
}

void endSession(Session* session, SessionEnd end, const std::string& reason) {
  std::lock_guard<std::mutex> lock(session->mutex);
  if (session->end == SessionEnd::kNone) {
    session->end = end;
    session->endReason = reason;
  }
  session->changed.notify_all();
}

}  // namespace aqt
