// The pace of a playback: -r's period with each frame due one period after
// the one before, or, without -r, the fixed 40 ms pause after each frame,
// counted from the frame's hand-over to the terminal.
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

// When the fixed pause after a frame handed to the terminal at `handedOver`
// ends.
Clock::time_point fixedPauseEnd(Clock::time_point handedOver);

class Pacer {
 public:
  // framerate 0: the fixed pause.
  explicit Pacer(double framerate);

  bool fixedPause() const { return fixed_; }
  // A playback starts with its first frame shown now: the next is due one
  // period from now.
  Clock::time_point started(Clock::time_point now);
  // Another frame was shown: when the next one is due.
  Clock::time_point shown(Clock::time_point now);
  // After a frame of a playback that takes no events, handed to the
  // terminal at `handedOver` (as its aqtRenderPlot was called): the fixed
  // pause, or the wait until the next frame is due (then ending the process
  // when the terminal goes away meanwhile). The fixed pause runs from the
  // hand-over, so that what delays the caller after it (on two cores the
  // window thread and the X server, woken by the render, take the core from
  // it; the next frame's read-ahead is started) is spent inside the pause
  // rather than added to every frame.
  void pauseAfterFrame(bool first, Clock::time_point handedOver);

 private:
  std::chrono::nanoseconds period_;
  bool fixed_;
  Clock::time_point deadline_;
};

}  // namespace viewer

#endif  // VIEWER_PACER_H_
