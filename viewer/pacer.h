// The pace of a playback: -r's period with each frame due one period after
// the one before, or, without -r, the fixed 40 ms pause after each frame.
#ifndef VIEWER_PACER_H_
#define VIEWER_PACER_H_

#include <chrono>

namespace viewer {

using Clock = std::chrono::steady_clock;

// When the frame after the one due at `previous` is due: one period later,
// or `now` when that has passed already (the frame before took longer than a
// period to show), so that a late frame is shown, never skipped, and the
// frames after it keep the period from there rather than rush to catch up.
Clock::time_point nextDeadline(Clock::time_point previous, std::chrono::nanoseconds period,
                               Clock::time_point now);

// The pause between frames: 1 / framerate seconds, or 40 ms when framerate is 0.
std::chrono::nanoseconds framePeriod(double framerate);

class Pacer {
 public:
  // framerate 0: the fixed pause, taken by `pause` (msleep).
  Pacer(double framerate, int (*pause)(int ms));

  bool fixedPause() const { return fixed_; }
  // A playback starts with its first frame shown now: the next is due one
  // period from now.
  Clock::time_point started(Clock::time_point now);
  // Another frame was shown: when the next one is due.
  Clock::time_point shown(Clock::time_point now);
  // After a frame of a playback that takes no events: the fixed pause, or
  // the wait until the next frame is due. Ends the process when the
  // terminal goes away meanwhile.
  void pauseAfterFrame(bool first);

 private:
  std::chrono::nanoseconds period_;
  bool fixed_;
  int (*pause_)(int ms);
  Clock::time_point deadline_;
};

}  // namespace viewer

#endif  // VIEWER_PACER_H_
