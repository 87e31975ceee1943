#include "pacer.h"

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "aquaterm_ext.h"

namespace viewer {
namespace {

constexpr int kFramePauseMs = 40;  // at most 25 frames a second

// The least timer slack the kernel allows, as msleep takes it: the default
// 50 us would make every frame as much late.
void leastTimerSlack() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

// Sleeps until `end` on the clock steady_clock reads (CLOCK_MONOTONIC), as
// msleep does, not ended by a window's close: the fixed pause keeps the
// plain viewer's ways.
void sleepUntil(Clock::time_point end) {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch());
  if (since.count() < 0) return;
  struct timespec at;
  at.tv_sec = static_cast<time_t>(since.count() / 1000000000);
  at.tv_nsec = static_cast<long>(since.count() % 1000000000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

}  // namespace

Clock::time_point nextDeadline(Clock::time_point previous, std::chrono::nanoseconds period,
                               Clock::time_point now) {
  return std::max(previous + period, now);
}

std::chrono::nanoseconds framePeriod(double framerate) {
  if (!(framerate > 0)) return std::chrono::milliseconds(kFramePauseMs);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / framerate + 0.5));
}

Clock::time_point fixedPauseEnd(Clock::time_point handedOver) {
  return handedOver + std::chrono::milliseconds(kFramePauseMs);
}

Pacer::Pacer(double framerate) : period_(framePeriod(framerate)), fixed_(!(framerate > 0)) {}

Clock::time_point Pacer::started(Clock::time_point now) {
  deadline_ = now + period_;
  return deadline_;
}

Clock::time_point Pacer::shown(Clock::time_point now) {
  deadline_ = nextDeadline(deadline_, period_, now);
  return deadline_;
}

void Pacer::pauseAfterFrame(bool first, Clock::time_point handedOver) {
  leastTimerSlack();
  if (fixed_) {
    sleepUntil(fixedPauseEnd(handedOver));
    return;
  }
  const Clock::time_point now = Clock::now();
  aqtPauseUntil(first ? started(now) : shown(now));
}

}  // namespace viewer
