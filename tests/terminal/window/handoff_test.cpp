// The hand-off between the caller's thread and the window thread, on the real
// library with SDL's dummy video driver (a window with a framebuffer and no
// display, so no server is needed and the thread sanitizer sees only our
// threads and SDL's): commands and events queue in order, one frame at most
// is in flight, closing and terminating race the wake-ups, and every end of
// the process with the window thread alive is clean.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "api/session_access.h"
#include "aquaterm.h"
#include "core/driver.h"
#include "window/window_driver.h"
#include "window/window_state.h"

// The window driver linked whole and started in this process, with the
// product row's offer.
aqt::DriverTable aqt::driverTable() {
  static const Driver kInProcess = {kWindowDriver.name, kWindowDriver.missing,
                                    kWindowDriver.howToGet, offerWindow, startWindow};
  static const Driver* const kDrivers[] = {&kInProcess};
  return {kDrivers, 1};
}

namespace {

Uint32 windowId() { return aqt::openWindowId(aqt::currentSession()); }

// The dummy display is 1024 x 768: a 100 x 100 plot opens at factor 4.
constexpr int kPlot = 100;
constexpr int kFactor = 4;

class HandOff : public testing::Test {
 protected:
  void SetUp() override { setenv("SDL_VIDEODRIVER", "dummy", 1); }
  void TearDown() override { aqtTerminate(); }

  static void openPlot() {
    aqtInit();
    aqtSetAcceptingEvents(1);
    aqtOpenPlot(1);
    aqtSetPlotSize(kPlot, kPlot);
    aqtSetPlotTitle("hand-off");
  }

  static void addImage(int seed) {
    std::vector<unsigned char> rgb(3 * 8 * 8, static_cast<unsigned char>(seed));
    aqtAddImageWithBitmap(rgb.data(), 8, 8, 0, 0, kPlot, kPlot);
  }

  // A click pushed as SDL would from the window system, on the open window.
  static void pushClick(int x, int y, Uint8 button) {
    SDL_Event click;
    SDL_zero(click);
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.windowID = windowId();
    click.button.button = button;
    click.button.x = x;
    click.button.y = y;
    ASSERT_EQ(SDL_PushEvent(&click), 1) << SDL_GetError();
  }

  // Waits (bounded) until no event of this type waits in SDL's queue.
  static void waitUntilTaken(Uint32 type) {
    const Uint32 start = SDL_GetTicks();
    while (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, type, type) > 0) {
      ASSERT_LT(SDL_GetTicks() - start, 10000u) << "the window thread took no event for 10 s";
      SDL_Delay(1);
    }
  }

  static std::string nextEvent() {
    char text[AQTEventTextMax + 1];
    aqtWaitNextEvent(text);
    return text;
  }
};

TEST_F(HandOff, EventsQueueInOrderWhileTheCallerIsBusyAndOnlyWhileAccepted) {
  openPlot();
  aqtRenderPlot();
  aqtSetAcceptingEvents(0);
  pushClick(0, 0, 1);
  // The window thread carries out every queued command at one wake-up, so a
  // render alone does not prove that the click was seen. Once the click has
  // left SDL's queue, the window thread handles it before it takes another
  // event, and the render's wake-up is such an event.
  waitUntilTaken(SDL_MOUSEBUTTONDOWN);
  aqtRenderPlot();
  aqtRenderPlot();  // the previous one, queued after the click was taken, is done
  aqtSetAcceptingEvents(1);
  constexpr int kClicks = 200;
  for (int i = 0; i < kClicks; ++i) pushClick(kFactor * (i % kPlot), 0, 1 + i % 3);
  for (int i = 0; i < kClicks; ++i) {
    ASSERT_EQ(nextEvent(), "1:{" + std::to_string(i % kPlot) + ", 99}:" + std::to_string(1 + i % 3))
        << i;
  }
}

TEST_F(HandOff, ARenderReturnsOnlyOnceThePreviousFrameIsShown) {
  openPlot();
  aqt::Session* t = aqt::currentSession();
  ASSERT_NE(t, nullptr);
  std::uint64_t previous = 0;
  for (int i = 0; i < 300; ++i) {
    addImage(i);
    aqtRenderPlot();
    std::lock_guard<std::mutex> lock(t->mutex);
    ASSERT_GE(t->lastDone, previous) << "frame " << i;
    previous = t->lastRender;
  }
}

TEST_F(HandOff, ClosingAndTerminatingRightAfterAWakeUpAreSafe) {
  for (int round = 0; round < 60; ++round) {
    openPlot();
    addImage(round);
    aqtRenderPlot();
    pushClick(8, 8, 1);
    switch (round % 3) {
      case 0:
        aqtTerminate();  // the render's wake-up may still be on its way
        break;
      case 1:
        aqtClosePlot();
        aqtOpenPlot(2);
        aqtRenderPlot();
        aqtTerminate();
        break;
      case 2:
        aqtSetPlotTitle("again");
        aqtClosePlot();
        aqtTerminate();
        break;
    }
    ASSERT_EQ(aqt::currentSession(), nullptr);
  }
}

// Each end of the process while the window thread is drawing.
void endWhileDrawing(void (*end)()) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  aqtInit();
  aqtOpenPlot(1);
  aqtSetPlotSize(kPlot, kPlot);
  for (int i = 0; i < 3; ++i) {
    std::vector<unsigned char> rgb(3 * 64 * 64, static_cast<unsigned char>(i));
    aqtAddImageWithBitmap(rgb.data(), 64, 64, 0, 0, kPlot, kPlot);
    aqtRenderPlot();
  }
  std::printf("unflushed");
  end();
}

[[noreturn]] void raiseAndWait(int signal) {
  raise(signal);
  for (;;) pause();
}

using HandOffDeathTest = HandOff;

TEST_F(HandOffDeathTest, EveryEndWithTheWindowThreadAliveIsClean) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(endWhileDrawing([] { std::exit(1); }), testing::ExitedWithCode(1), "^$");
  EXPECT_EXIT(endWhileDrawing([] { std::exit(3); }), testing::ExitedWithCode(3), "^$");
  // The signal's end comes from the library's own thread while the caller
  // goes on (here: waits).
  EXPECT_EXIT(endWhileDrawing([] { raiseAndWait(SIGTERM); }),
              testing::ExitedWithCode(128 + SIGTERM), "^$");
  EXPECT_EXIT(endWhileDrawing([] { raiseAndWait(SIGHUP); }), testing::ExitedWithCode(128 + SIGHUP),
              "^$");
  // No plot: no event can come, the process ends as with a closed window.
  EXPECT_EXIT(endWhileDrawing([] {
                aqtClosePlot();
                aqtWaitNextEvent(nullptr);
              }),
              testing::ExitedWithCode(0), "^$");
  // The window closed from outside while the caller waits.
  EXPECT_EXIT(endWhileDrawing([] {
                SDL_Event close;
                SDL_zero(close);
                close.type = SDL_WINDOWEVENT;
                close.window.event = SDL_WINDOWEVENT_CLOSE;
                close.window.windowID = windowId();
                SDL_PushEvent(&close);
                aqtWaitNextEvent(nullptr);
              }),
              testing::ExitedWithCode(0), "^$");
}

}  // namespace
