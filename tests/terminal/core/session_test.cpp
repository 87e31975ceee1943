// The session's hand-off over a driver of the test's own, whose thread
// carries out the commands through a surface that records them, and the plot
// calls' checks on the caller's values.
#include "core/session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "aquaterm.h"
#include "core/commands.h"
#include "core/terminal_exit.h"

namespace aqt {
namespace {

// Records every command; a render can be held until the test lets it go.
class RecordingSurface : public PlotSurface {
 public:
  // An empty result lets the session go on; a test that sets openFailure makes the open fail, and
  // the text then appears in the message the process ends with. Sizes are cut to int for the log,
  // since std::to_string of a double would give "176.000000".
  std::string open(double w, double h) override {
    note("open " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
    return openFailure;
  }
  std::string resize(double w, double h) override {
    note("resize " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
    return {};
  }
  void setTitle(const std::string& title) override { note("title " + title); }
  void show() override { note("show"); }
  // Runs on the driver's thread and can block there. It locks by itself instead of calling note(),
  // because the lock must carry on into the wait, and std::mutex cannot be locked twice by one
  // thread. The wait releases the mutex, so a test can read the log or clear holdRenders
  // meanwhile.
  void render(DisplayList&& frame) override {
    std::unique_lock<std::mutex> lock(mutex);
    log.push_back("render " + std::to_string(frame.size()));
    ++rendersStarted;
    // One condition variable serves both directions: here it tells a test that a render has begun,
    // and later the test uses it to let the render go.
    changed.notify_all();
    changed.wait(lock, [this] { return !holdRenders; });
  }
  void close() override { note("close"); }

  void note(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(line);
  }

  // Guards log, rendersStarted and holdRenders, which the driver's thread and the test's threads
  // share. openFailure is instead set before the open command is queued.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> log;
  int rendersStarted = 0;
  bool holdRenders = false;
  std::string openFailure;
};

// A driver whose thread waits for wake-ups and runs the commands.
class ThreadDriver : public RunningDriver {
 public:
  // The thread starts in the constructor's body, when woken_ and session_ are already initialised,
  // so it can use both at once.
  ThreadDriver(Session* session, RecordingSurface* surface) : session_(session) {
    thread_ = std::thread([this, surface] {
      for (;;) {
        {
          std::unique_lock<std::mutex> lock(session_->mutex);
          // The predicate covers a wake-up that comes before the thread waits: commands already
          // queued are seen without another notify. The block ends the lock before runCommands is
          // given the session.
          woken_.wait(lock, [this] { return !session_->commands.empty(); });
        }
        // A false result is the thread's one way out, and stop() depends on it: after sendQuit the
        // join returns when this loop does.
        if (!runCommands(session_, surface)) return;
      }
    });
  }
  void wake() override { woken_.notify_one(); }
  // May be called again: Fixture's destructor stops the driver, then the driver's own destructor
  // does. After the first join the thread is no longer joinable, so no second quit is queued with
  // nobody to take it.
  bool stop() override {
    if (!thread_.joinable()) return true;
    sendQuit(session_);
    thread_.join();
    return true;
  }
  // Destroying a std::thread that is still joinable would terminate the process.
  ~ThreadDriver() override { stop(); }

 private:
  Session* session_;
  std::condition_variable woken_;
  std::thread thread_;
};

struct Fixture {
  Fixture() { session.driver = std::make_unique<ThreadDriver>(&session, &surface); }
  // Joins the thread while the session is still whole, as the thread uses its mutex and command
  // queue. The surface is declared before the session and so outlives it.
  ~Fixture() { session.driver->stop(); }
  RecordingSurface surface;
  Session session;
};

TEST(Session, CommandsAreCarriedOutInTheOrderQueued) {
  Fixture f;
  Session* s = &f.session;
  setPlotSize(&s->plot, 176, 164);
  sendCommand(s, openPlotCommand(&s->plot, 1));
  sendCommand(s, titleCommand("clip"));
  // The size changes after the open was queued, yet the log must still say "open 176x164": the
  // command carries the size it was made with.
  setPlotSize(&s->plot, 200, 100);
  sendCommand(s, sizeCommand(s->plot));
  addPlotLabel(&s->plot, "Play", 15, 10, 0, AQTAlignCenter);
  renderFrame(s);
  // Commands run in order, so once the close is done every earlier one has been logged. "render 1"
  // counts the single label.
  awaitDone(s, sendCommand(s, closePlotCommand(&s->plot)));
  std::lock_guard<std::mutex> lock(f.surface.mutex);
  EXPECT_EQ(f.surface.log, (std::vector<std::string>{"open 176x164", "title clip", "resize 200x100",
                                                     "render 1", "close"}));
}

TEST(Session, ARenderWaitsWhileThePreviousFrameIsBeingShown) {
  Fixture f;
  Session* s = &f.session;
  awaitDone(s, sendCommand(s, openPlotCommand(&s->plot, 1)));
  {
    std::lock_guard<std::mutex> lock(f.surface.mutex);
    f.surface.holdRenders = true;
  }
  renderFrame(s);  // handed over at once: nothing is in flight
  bool secondReturned = false;
  // The second render needs a thread of its own, since it blocks until this one clears
  // holdRenders.
  std::thread second([&] {
    renderFrame(s);
    std::lock_guard<std::mutex> lock(f.surface.mutex);
    secondReturned = true;
  });
  {
    // The first frame is held on the screen; the second must still wait.
    std::unique_lock<std::mutex> lock(f.surface.mutex);
    f.surface.changed.wait(lock, [&] { return f.surface.rendersStarted == 1; });
    EXPECT_FALSE(secondReturned);
    f.surface.holdRenders = false;
    f.surface.changed.notify_all();
  }
  second.join();
  // renderFrame returns once the frame is handed over, not shown, so the last queued command is
  // awaited before counting.
  awaitDone(s, s->lastQueued);
  std::lock_guard<std::mutex> lock(f.surface.mutex);
  EXPECT_EQ(f.surface.rendersStarted, 2);
}

TEST(Session, EventsWaitInOrderOnlyWhileAcceptedAndCutToTheBuffer) {
  Fixture f;
  Session* s = &f.session;
  const std::string longText(AQTEventTextMax + 20, 'k');
  struct Row {
    const char* step;
    bool accept;
    std::vector<std::string> sent;
    std::vector<std::string> taken;
  } rows[] = {
      {"refused before accepting", false, {"1:{1, 1}:1"}, {}},
      {"in order", true, {"1:{1, 1}:1", "2:{0, 0}:a"}, {"1:{1, 1}:1", "2:{0, 0}:a"}},
      {"cut", true, {longText}, {longText.substr(0, AQTEventTextMax)}},
      // A drag's moves: the newest queued move is replaced, never one with
      // another event after it, so presses, keys and releases keep their
      // place among them.
      {"moves replaced",
       true,
       {"1:{1, 1}:3", "3:{2, 1}:3", "3:{3, 1}:3", "3:{4, 2}:3", "4:{4, 2}:3"},
       {"1:{1, 1}:3", "3:{4, 2}:3", "4:{4, 2}:3"}},
      {"moves across a key",
       true,
       {"3:{2, 1}:3", "2:{2, 1}:a", "3:{5, 1}:3", "3:{6, 1}:3"},
       {"3:{2, 1}:3", "2:{2, 1}:a", "3:{6, 1}:3"}},
      {"a move cut, then replaced", true, {"3:" + longText, "3:{1, 1}:1"}, {"3:{1, 1}:1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.step);
    setAcceptingEvents(s, row.accept ? 1 : 0);
    // In "moves across a key", 3:{2, 1} stays because the key follows it, while 3:{5, 1} is still
    // the newest event when 3:{6, 1} comes and is replaced. Four sent, three taken.
    for (const std::string& text : row.sent) queueEvent(s, text);
    for (const std::string& text : row.taken) EXPECT_EQ(takeEvent(s), text);
    std::lock_guard<std::mutex> lock(s->mutex);
    // The rows share one session, so a leftover would show up in the next row; this also catches
    // an event that should have been refused or replaced.
    EXPECT_TRUE(s->events.empty());
  }
  // Turning events off drops the ones not taken; a full queue keeps the oldest.
  queueEvent(s, "1:{2, 2}:1");
  setAcceptingEvents(s, 0);
  setAcceptingEvents(s, 1);
  for (std::size_t i = 0; i < kMaxQueuedEvents + 5; ++i) queueEvent(s, std::to_string(i));
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    EXPECT_EQ(s->events.size(), kMaxQueuedEvents);
    // "0" at the front shows two things: the press queued before events were turned off is gone,
    // and overflow discards the newest.
    EXPECT_EQ(s->events.front(), "0");
  }
  // However fast a drag while the caller is busy, it queues one move.
  dropEvents(s);
  for (int i = 0; i < 100000; ++i) queueEvent(s, "3:{" + std::to_string(i % 500) + ", 7}:3");
  std::lock_guard<std::mutex> lock(s->mutex);
  ASSERT_EQ(s->events.size(), 1u);
  // The last i is 99999, and 99999 % 500 = 499.
  EXPECT_EQ(s->events.front(), "3:{499, 7}:3");
}

TEST(Session, PressesOutlastAFullQueueAndDropsAreReportedOnceItDrains) {
  Fixture f;
  Session* s = &f.session;
  setAcceptingEvents(s, 1);
  // Keys fill their share; presses and the drops' report still come.
  for (std::size_t i = 0; i < kMaxQueuedEvents + 3; ++i) queueEvent(s, "2:{0, 0}:k");
  EXPECT_TRUE(queueEvent(s, "1:{151, 10}:1"));
  testing::internal::CaptureStderr();
  // The press is still queued after the last key, so the queue has not drained and nothing may be
  // reported yet.
  for (std::size_t i = 0; i < kMaxQueuedEvents; ++i) ASSERT_EQ(takeEvent(s), "2:{0, 0}:k");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(takeEvent(s), "1:{151, 10}:1");
  // kMaxQueuedEvents + 3 keys were sent against a share of kMaxQueuedEvents, hence 3 dropped, none
  // of them presses.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Dropped 3 events (0 button presses) that came while the event queue was full\n");
  // Reported once: the next drain has nothing to say.
  queueEvent(s, "1:{1, 1}:1");
  testing::internal::CaptureStderr();
  takeEvent(s);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Presses have a bound of their own, far above.
  for (std::size_t i = 0; i < kMaxQueuedPresses + 2; ++i) queueEvent(s, "1:{1, 1}:1");
  std::lock_guard<std::mutex> lock(s->mutex);
  EXPECT_EQ(s->events.size(), kMaxQueuedPresses);
  EXPECT_EQ(s->droppedPresses, 2u);
}

TEST(SessionDeathTest, AnEndedSessionEndsTheCallersNextWaitAsItsEndSays) {
  struct Row {
    const char* end;
    int status;
    const char* message;
  } rows[] = {
      {"window closed", kStatusTerminalGone, ""},
      {"no window", kStatusCannotOpen, "Cannot open the graphics terminal: no window here"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.end);
    // The fixture is built inside the statement, so its thread starts in the child process that is
    // expected to exit. Exit status 99 marks a wait that returned. The message is a pattern
    // matched against stderr, and an empty one matches anything.
    EXPECT_EXIT(
        {
          Fixture f;
          Session* s = &f.session;
          if (row.status == kStatusCannotOpen) {
            f.surface.openFailure = "no window here";
          } else {
            endSession(s, SessionEnd::kTerminalGone);
          }
          awaitDone(s, sendCommand(s, openPlotCommand(&s->plot, 1)));
          std::exit(99);
        },
        testing::ExitedWithCode(row.status), row.message);
  }
}

TEST(PlotCalls, TheCallersValuesAreCheckedAndClamped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct SizeRow {
    float width, height;
    bool taken;
  } sizes[] = {{176, 164, true}, {0.5f, 1, true},  {0, 10, false},  {10, -1, false},
               {nan, 10, false}, {10, inf, false}, {-inf, 1, false}};
  for (const SizeRow& row : sizes) {
    SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height));
    CallerPlot plot;
    EXPECT_EQ(setPlotSize(&plot, row.width, row.height), row.taken);
    // A refused size leaves the default width of 640; each row has a fresh plot, so no earlier row
    // can hide a change.
    EXPECT_EQ(plot.plotWidth, row.taken ? row.width : 640);
  }
  struct ColorRow {
    float v;
    int byte;
  } colors[] = {{0, 0}, {1, 255}, {0.5f, 128}, {-3, 0}, {7, 255}, {nan, 0}, {inf, 255}};
  // 0.5 gives 127.5, rounded to 128. Infinity clamps like any large value, but NaN becomes 0.
  for (const ColorRow& row : colors) {
    SCOPED_TRACE(row.v);
    CallerPlot plot;
    setPlotColor(&plot, row.v, row.v, row.v);
    EXPECT_EQ(plot.color.r, row.byte);
  }
  CallerPlot plot;
  EXPECT_EQ(plot.fontName, kFallbackFamily);
  setPlotFontsize(&plot, nan);
  setPlotFontsize(&plot, -2);
  EXPECT_EQ(plot.fontSize, 12);
  setPlotFontname(&plot, "");
  EXPECT_EQ(plot.fontName, kFallbackFamily);
  addPlotLabel(&plot, nullptr, 1, 1, 0, 0);
  addPlotLabel(&plot, "x", nan, 1, 0, 0);
  addPlotLabel(&plot, "y", 1, inf, 0, 0);
  EXPECT_TRUE(plot.list.empty());
  // A NaN angle becomes 0 and the label is kept, whereas a position that is not finite drops the
  // label.
  addPlotLabel(&plot, "Play", 15, 10, nan, AQTAlignCenter);
  ASSERT_EQ(plot.list.size(), 1u);
  EXPECT_EQ(plot.list[0]->angle, 0);
}

}  // namespace
}  // namespace aqt
