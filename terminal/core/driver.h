// A driver puts the plot somewhere: a window, the text terminal the program
// runs in, or a log for tests. The calls of aquaterm.h are written once
// (api/aquaterm.cpp) over the session (session.h); a driver adds only what is
// its own, as hooks:
//   - start: opens its device and starts its drawing thread on the session;
//   - wake: makes that thread take the commands just queued;
//   - stop: ends the thread and gives the device back as it was found;
//   - draw: its thread carries out each command through a PlotSurface
//     (runCommands in session.h), and queues the events it sees.
// Each program lists its drivers once, in driverTable(), in the order they
// are tried when the environment names none.
#ifndef TERMINAL_CORE_DRIVER_H_
#define TERMINAL_CORE_DRIVER_H_

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>

#include "core/image_view.h"

namespace aqt {

struct Session;

// One argument of a call, for drivers that trace the calls.
struct CallArg {
  enum class Kind { kInt, kFloat, kText, kBitmap, kImage, kPolyline };
  Kind kind;
  double number = 0;
  const char* text = nullptr;
  const void* bitmap = nullptr;  // kBitmap: `number` x `height` RGB pixels
  int height = 0;
  const ImageView* image = nullptr;
  const float* ys = nullptr;  // kPolyline: `bitmap` holds the x, `height` the count

  CallArg(int v) : kind(Kind::kInt), number(v) {}
  CallArg(float v) : kind(Kind::kFloat), number(v) {}
  static CallArg textArg(const char* v) {
    CallArg a(0);
    a.kind = Kind::kText;
    a.text = v;
    return a;
  }
  static CallArg bitmapArg(const void* bitmap, int width, int height) {
    CallArg a(width);
    a.kind = Kind::kBitmap;
    a.bitmap = bitmap;
    a.height = height;
    return a;
  }
  static CallArg polylineArg(const float* x, const float* y, int count) {
    CallArg a(0);
    a.kind = Kind::kPolyline;
    a.bitmap = x;
    a.ys = y;
    a.height = count;
    return a;
  }
  static CallArg imageArg(const ImageView& image) {
    CallArg a(0);
    a.kind = Kind::kImage;
    a.image = &image;
    return a;
  }
};

// A started driver. Its hooks run on the caller's thread unless said.
class RunningDriver {
 public:
  virtual ~RunningDriver() = default;
  // The session's mutex is held: the drawing thread must take the commands
  // queued. Must not block.
  virtual void wake() = 0;
  // Ends the drawing thread and restores the device; once. Any thread may
  // call it (an exit from a signal's watcher). False when the thread could
  // not be ended in bounded time: the session must then be left alive.
  virtual bool stop() = 0;
  // A driver that logs every call says so here; traceCall then comes first
  // in each call, with the call's own arguments.
  virtual bool tracesCalls() const { return false; }
  virtual void traceCall(const char* /*name*/, std::initializer_list<CallArg> /*args*/) {}
  // Before the caller waits for an event, without the session's mutex: a
  // driver without a thread of its own queues its next event here.
  virtual void awaitingEvent() {}
  // The same before a wait with a deadline: such a driver queues at most one
  // event here, or none to let the deadline pass.
  virtual void awaitingTimedEvent() {}
};

// How a driver offers itself.
struct Offer {
  enum class Kind {
    kOffered,        // the environment has its device: tried when none is named
    kWhenNamedOnly,  // tried only when named (it may still fail to start)
    kRefused,        // cannot run here, even when named: `why`
  };
  Kind kind;
  std::string why;
};

struct Driver {
  const char* name;  // as YUV_VIEWER_TERMINAL names it
  // What is missing when it is not offered, and where it would work, for
  // the message when no driver is: "no display (...)", "with a display for
  // the window".
  const char* missing;
  const char* howToGet;
  // Looked at lazily, in table order, only when the choice depends on it.
  Offer (*offer)();
  // Starts the driver on the session; null with *failure saying why not.
  std::unique_ptr<RunningDriver> (*start)(Session* session, std::string* failure);
};

// This program's drivers, in the order tried.
struct DriverTable {
  const Driver* const* drivers;
  std::size_t count;
};
DriverTable driverTable();

}  // namespace aqt

#endif  // TERMINAL_CORE_DRIVER_H_
