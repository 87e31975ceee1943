// How every backend ends the process (terminal_exit.h), on its own: the
// message, the shutdown before the end, the termination signals.
#include "core/terminal_exit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace aqt {
namespace {

void sayShutdown() { std::fputs("shutdown\n", stderr); }

// pause() returns after a handled signal, so the loop keeps the process waiting for the end the
// signal should bring, and nothing falls through to an ordinary exit.
[[noreturn]] void raiseAndWait(int signal) {
  raise(signal);
  for (;;) pause();
}

TEST(TerminalExitDeathTest, EveryEndRunsTheShutdownExceptTheEndAtOnce) {
  // In this style the child starts the test program afresh and runs up to its statement, so it
  // does not inherit a shutdown set by an earlier check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The anchored pattern fixes the order and the count: the message first, then the shutdown's
  // line once.
  EXPECT_EXIT(
      {
        setShutdown(sayShutdown);
        endProcess(3, "the message");
      },
      testing::ExitedWithCode(3), "^the message\nshutdown\n$");
  EXPECT_EXIT(
      {
        setShutdown(sayShutdown);
        endProcess(kStatusTerminalGone, "");
      },
      testing::ExitedWithCode(0), "^shutdown\n$");
  EXPECT_EXIT(
      {
        setShutdown(sayShutdown);
        failToOpen("no display");
      },
      testing::ExitedWithCode(kStatusCannotOpen),
      "^Cannot open the graphics terminal: no display\nshutdown\n$");
  // The program's own exit, anywhere.
  EXPECT_EXIT(
      {
        setShutdown(sayShutdown);
        std::exit(2);
      },
      testing::ExitedWithCode(2), "^shutdown\n$");
  // Here the anchors show that the shutdown did not run: its line after "gone" would fail the
  // match.
  EXPECT_EXIT(
      {
        setShutdown(sayShutdown);
        endProcessAtOnce(kStatusDisplayLost, "gone");
      },
      testing::ExitedWithCode(kStatusDisplayLost), "^gone\n$");
}

TEST(TerminalExitDeathTest, TerminationSignalsEndThroughTheShutdownUnlessTheProgramTookThem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    // The signal's number is added to the base, so SIGINT, which is 2, ends with kStatusSignalBase
    // + 2.
    EXPECT_EXIT(
        {
          setShutdown(sayShutdown);
          handleTerminationSignals();
          raiseAndWait(number);
        },
        testing::ExitedWithCode(kStatusSignalBase + number), "^shutdown\n$");
  }
  // Ignored before (as nohup leaves SIGHUP): it stays ignored.
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        setShutdown(sayShutdown);
        handleTerminationSignals();
        raise(SIGHUP);
        std::exit(7);
      },
      testing::ExitedWithCode(7), "^shutdown\n$");
}

}  // namespace
}  // namespace aqt
