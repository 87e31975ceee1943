#include "pacer.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cstdint>

#include "aquaterm_ext.h"

namespace viewer {
namespace {

constexpr int kFramePauseMs = 40;  // at most 25 frames a second

}  // namespace

Clock::time_point nextDeadline(Clock::time_point previous, std::chrono::nanoseconds period,
                               Clock::time_point now) {
  return std::max(previous + period, now);
}

std::chrono::nanoseconds framePeriod(double framerate) {
  if (!(framerate > 0)) return std::chrono::milliseconds(kFramePauseMs);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / framerate + 0.5));
}

Pacer::Pacer(double framerate, int (*pause)(int ms))
    : period_(framePeriod(framerate)), fixed_(!(framerate > 0)), pause_(pause) {}

Clock::time_point Pacer::started(Clock::time_point now) {
  deadline_ = now + period_;
  return deadline_;
}

Clock::time_point Pacer::shown(Clock::time_point now) {
  deadline_ = nextDeadline(deadline_, period_, now);
  return deadline_;
}

void Pacer::pauseAfterFrame(bool first) {
  if (fixed_) {
    pause_(kFramePauseMs);
    return;
  }
  const Clock::time_point now = Clock::now();
  const Clock::time_point due = first ? started(now) : shown(now);
  // The least timer slack the kernel allows, as msleep takes it: the default
  // 50 us would make every frame as much late.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  aqtPauseUntil(due);
}

}  // namespace viewer
