// The viewer's chief source: main, and the two functions it is built from
// that the tests also call, decodeEvent (an event text to an action) and
// msleep (the pause after each frame). Only main and the tests include this.
#ifndef VIEWER_AQUA_QUILLET_TESTING_H_
#define VIEWER_AQUA_QUILLET_TESTING_H_

#include "event_text.h"

namespace viewer {

// Turns a terminal event text into the next action for a plot width wide.
// Splits eventText in place (its ':' become terminators).
int decodeEvent(char* eventText, int width);

// Pauses the calling thread for ms milliseconds, with the least timer slack
// the kernel allows it; returns nanosleep's result.
int msleep(int ms);

}  // namespace viewer

#endif  // VIEWER_AQUA_QUILLET_TESTING_H_
