// The hand-off between the caller's thread and a driver's drawing thread,
// the same for every driver.
//
//   caller (api/aquaterm.cpp)             driver's thread
//   ------------------------------        ------------------------------
//   drawing calls edit the CallerPlot
//   sendCommand: queue, driver wake() --> runCommands: take the commands in
//                                         order, carry each out through the
//   awaitDone(seq) <--------------------- driver's PlotSurface, mark it done
//   renderFrame: awaitDone(last render),
//     then send: one frame in flight
//     at most, none dropped
//   takeEvent: wait, take the oldest <--- queueEvent (clicks, keys)
//   takeEventUntil: the same, or none
//     once its deadline passes
//   any wait: ends the process <--------- endSession (the terminal went
//     as the end says                     away, or failed)
//
// Every field under `mutex` is shared; the waits are condition waits on
// `changed`, so nothing spins. A driver's own shared state may live under
// the same mutex.
#ifndef TERMINAL_CORE_SESSION_H_
#define TERMINAL_CORE_SESSION_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "core/commands.h"
#include "core/driver.h"

namespace aqt {

// Events wait for aqtWaitNextEvent in a bounded queue, so that a flood of
// them while the caller is busy (a playback) cannot exhaust memory, yet a
// storm of any realistic size (tens of thousands in a few seconds) is kept
// whole. Button presses have a bound of their own, far above the rest, so
// that keys or other events never push out a press (a Quit clicked during a
// playback). Past a bound the newest are dropped and counted; the count is
// reported on stderr once the caller has taken every event queued.
//
// Memory: a key or other event takes at most about 180 bytes queued (its text
// is cut to AQTEventTextMax), a press about 80 (its text is at most 30
// characters): at most 12 MiB for the others and 20 MiB for the presses.
constexpr std::size_t kMaxQueuedEvents = 65536;  // events other than presses
constexpr std::size_t kMaxQueuedPresses = 262144;

// How a session ended, as the caller's next wait will end the process.
enum class SessionEnd {
  kNone,
  kTerminalGone,  // the window closed, the terminal hung up: status 0
  kCannotOpen,    // no window could be made: status 5 and `endReason`
};

struct Session {
  std::mutex mutex;
  // Signalled whenever a field under the mutex changes.
  std::condition_variable changed;

  // --- under mutex ---
  std::deque<Command> commands;
  std::uint64_t lastQueued = 0;  // sequence of the newest command
  std::uint64_t lastDone = 0;    // sequence of the newest command carried out
  std::uint64_t lastRender = 0;  // sequence of the newest render command
  std::deque<std::string> events;
  std::size_t queuedPresses = 0;     // of `events`
  std::uint64_t droppedEvents = 0;   // past a bound, since last reported
  std::uint64_t droppedPresses = 0;  // of droppedEvents
  bool accepting = false;
  SessionEnd end = SessionEnd::kNone;
  std::string endReason;

  // Whether keys without text (and the wheel) are reported: read by the
  // drivers' threads as they see input, set by the caller.
  std::atomic<bool> specialKeys{false};
  // Whether the pointer's moves with a button held, and the releases, are
  // reported (aqtReportDrags): read by the drivers' threads, set by the
  // caller.
  std::atomic<bool> drags{false};

  // The caller's thread only.
  CallerPlot plot;
  // Set once started; its hooks are the driver's part.
  std::unique_ptr<RunningDriver> driver;
};

// ---- the caller's side

// Queues command and wakes the driver; returns its sequence number.
std::uint64_t sendCommand(Session* session, Command command);
// Blocks until the command of that sequence number is done; ends the process
// when the session ends meanwhile.
void awaitDone(Session* session, std::uint64_t sequence);
// Ends the process when the session has ended.
void endIfEnded(Session* session);
// Hands the caller's plot over as a frame once the previous one is done.
void renderFrame(Session* session);
// Blocks until an event comes and returns its text, or ends the process
// when the session ends with none left. The one that empties the queue
// reports on stderr the events dropped since the last report, if any.
std::string takeEvent(Session* session);
// As takeEvent, but gives up at deadline: true with *text set when an event
// came first, false when the deadline passed with none.
bool takeEventUntil(Session* session, std::chrono::steady_clock::time_point deadline,
                    std::string* text);

// Sleeps until deadline, or ends the process as soon as the session ends
// meanwhile (events stay queued for the next wait).
void pauseUntil(Session* session, std::chrono::steady_clock::time_point deadline);

// Writes on stderr how many events were dropped past the queue's bounds
// since the last report, if any, and starts the count afresh.
void reportDroppedEvents(Session* session);
// Event reporting on or off; off also drops the events not yet taken.
void setAcceptingEvents(Session* session, int flag);
void dropEvents(Session* session);

// ---- the driver's side

// What a driver does for each command, on its drawing thread. A non-empty
// result ends the session as kCannotOpen with that reason.
class PlotSurface {
 public:
  virtual ~PlotSurface() = default;
  virtual std::string open(double plotWidth, double plotHeight) = 0;
  virtual std::string resize(double plotWidth, double plotHeight) = 0;
  virtual void setTitle(const std::string& title) = 0;
  // Shows the plot as it stands (before the first frame: empty).
  virtual void show() = 0;
  virtual void render(DisplayList&& frame) = 0;
  virtual void close() = 0;
  // After each command is done, still under the session's mutex.
  virtual void commandDone() {}
};

// Carries out every queued command in order through surface, marking each
// done. False once the quit command is taken.
bool runCommands(Session* session, PlotSurface* surface);
// Keeps an event text for takeEvent, cut to AQTEventTextMax, while events are
// accepted and the queue has room for its kind (a press or not: see
// kMaxQueuedEvents); false when it is dropped. A motion event that comes
// while the newest event queued is a motion takes that one's place, so that a
// fast drag while the caller is busy queues one position, not hundreds.
bool queueEvent(Session* session, std::string text);
void endSession(Session* session, SessionEnd end, const std::string& reason = {});
// The command to end a drawing thread.
std::uint64_t sendQuit(Session* session);

}  // namespace aqt

#endif  // TERMINAL_CORE_SESSION_H_
