// The C interface of aquaterm.h, written once over the session and the
// driver the environment chose (driver_choice.h) from this program's table.
// Every call runs on the caller's thread: the drawing calls only edit the
// caller's plot, which a render hands over as a whole (core/session.h).
//
// The library owns its shutdown: aqtInit has it run at every exit of the
// process (core/terminal_exit.h), so the driver's thread has ended and its
// device is restored before any shared library's finaliser runs, whichever
// way the program ends.
#include "aquaterm.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "api/driver_choice.h"
#include "api/session_access.h"
#include "aquaterm_ext.h"
#include "core/driver.h"
#include "core/event_text.h"
#include "core/session.h"
#include "core/terminal_exit.h"

namespace {

using aqt::CallArg;
using aqt::Session;

// Null until aqtInit and after aqtTerminate. A plain pointer on purpose: a
// program that ends without aqtTerminate must not have the session destroyed
// under the running driver thread by static destructors.
Session* g_session = nullptr;
// Held while the driver is started or stopped: aqtTerminate and the shutdown
// at exit may come from different threads (a signal's end runs on its own).
std::mutex g_lifecycle;

// Run by every exit of the process. The session stays: the caller's thread
// may still be inside a call when another thread ends the process; its
// commands then wait for good.
void shutDownAtExit() {
  std::lock_guard<std::mutex> lock(g_lifecycle);
  if (g_session != nullptr && g_session->driver) g_session->driver->stop();
}

const aqt::Driver& chosenDriver() {
  std::string problem;
  const aqt::Driver* driver = aqt::chooseDriver(
      std::getenv("YUV_VIEWER_TERMINAL"), aqt::driverTable(),
      [](const aqt::Driver& d) { return d.offer(); }, &problem);
  if (driver == nullptr) aqt::failToOpen(problem);
  return *driver;
}

Session* session() {
  if (g_session == nullptr) aqtInit();
  return g_session;
}

// The session with an open plot, or null when no plot is open.
Session* openPlot() {
  Session* s = session();
  if (!s->plot.plotOpen) return nullptr;
  aqt::endIfEnded(s);
  return s;
}

template <typename... Args>
void trace(Session* s, const char* name, Args... args) {
  if (s->driver->tracesCalls()) s->driver->traceCall(name, {CallArg(args)...});
}

}  // namespace

aqt::Session* aqt::currentSession() { return g_session; }

int aqtInit(void) {
  std::string failure;
  {
    std::lock_guard<std::mutex> lock(g_lifecycle);
    if (g_session != nullptr) {
      trace(g_session, "aqtInit");
      return 0;
    }
    const aqt::Driver& driver = chosenDriver();
    aqt::setShutdown(shutDownAtExit);
    auto s = std::make_unique<Session>();
    s->driver = driver.start(s.get(), &failure);
    if (s->driver) {
      aqt::handleTerminationSignals();
      g_session = s.release();
      trace(g_session, "aqtInit");
    }
  }
  if (!failure.empty()) aqt::failToOpen(failure);
  return 0;
}

void aqtTerminate(void) {
  std::lock_guard<std::mutex> lock(g_lifecycle);
  if (g_session == nullptr) return;
  trace(g_session, "aqtTerminate");
  Session* s = g_session;
  g_session = nullptr;
  aqt::reportDroppedEvents(s);
  // A driver stuck on a device that does not read keeps its session.
  if (s->driver->stop()) delete s;
}

void aqtSetAcceptingEvents(int flag) {
  Session* s = session();
  trace(s, "aqtSetAcceptingEvents", flag);
  aqt::setAcceptingEvents(s, flag);
}

void aqtOpenPlot(int refNum) {
  Session* s = session();
  trace(s, "aqtOpenPlot", refNum);
  aqt::endIfEnded(s);
  aqt::awaitDone(s, aqt::sendCommand(s, aqt::openPlotCommand(&s->plot, refNum)));
}

int aqtSelectPlot(int refNum) {
  Session* s = session();
  trace(s, "aqtSelectPlot", refNum);
  return aqt::isOpenPlot(s->plot, refNum) ? 1 : 0;
}

void aqtSetPlotSize(float width, float height) {
  Session* s = session();
  trace(s, "aqtSetPlotSize", width, height);
  // Without an open plot the size waits for the next plot opened.
  if (aqt::setPlotSize(&s->plot, width, height) && openPlot() != nullptr) {
    aqt::sendCommand(s, aqt::sizeCommand(s->plot));
  }
}

void aqtSetPlotTitle(const char* title) {
  Session* s = session();
  if (s->driver->tracesCalls()) s->driver->traceCall("aqtSetPlotTitle", {CallArg::textArg(title)});
  if (openPlot() != nullptr && title != nullptr) aqt::sendCommand(s, aqt::titleCommand(title));
}

void aqtRenderPlot(void) {
  Session* s = session();
  trace(s, "aqtRenderPlot");
  if (openPlot() != nullptr) aqt::renderFrame(s);
}

void aqtClosePlot(void) {
  Session* s = session();
  trace(s, "aqtClosePlot");
  if (openPlot() == nullptr) return;
  aqt::awaitDone(s, aqt::sendCommand(s, aqt::closePlotCommand(&s->plot)));
  aqt::dropEvents(s);
}

void aqtSetColor(float r, float g, float b) {
  Session* s = session();
  trace(s, "aqtSetColor", r, g, b);
  aqt::setPlotColor(&s->plot, r, g, b);
}

void aqtSetFontname(const char* name) {
  Session* s = session();
  if (s->driver->tracesCalls()) s->driver->traceCall("aqtSetFontname", {CallArg::textArg(name)});
  aqt::setPlotFontname(&s->plot, name);
}

void aqtSetFontsize(float size) {
  Session* s = session();
  trace(s, "aqtSetFontsize", size);
  aqt::setPlotFontsize(&s->plot, size);
}

void aqtAddLabel(const char* text, float x, float y, float angle, int align) {
  Session* s = session();
  if (s->driver->tracesCalls()) {
    s->driver->traceCall("aqtAddLabel", {CallArg::textArg(text), x, y, angle, align});
  }
  if (openPlot() != nullptr) aqt::addPlotLabel(&s->plot, text, x, y, angle, align);
}

void aqtAddImageWithBitmap(const void* bitmap, int pixWide, int pixHigh, float x, float y,
                           float width, float height) {
  Session* s = session();
  if (s->driver->tracesCalls()) {
    s->driver->traceCall("aqtAddImageWithBitmap",
                         {CallArg::bitmapArg(bitmap, pixWide, pixHigh), x, y, width, height});
  }
  if (openPlot() != nullptr) {
    aqt::addPlotImage(&s->plot, bitmap, pixWide, pixHigh, x, y, width, height);
  }
}

void aqtAddImageView(const aqt::ImageView& image, float x, float y, float width, float height) {
  Session* s = session();
  if (s->driver->tracesCalls()) {
    s->driver->traceCall("aqtAddImageView", {CallArg::imageArg(image), x, y, width, height});
  }
  if (openPlot() != nullptr) aqt::addPlotImage(&s->plot, image, x, y, width, height);
}

common::PageBuffer aqtImageBuffer(std::size_t bytes) {
  common::PageBuffer buffer = aqt::takeSpareBuffer(session()->plot.pool, bytes);
  if (!buffer) aqt::failForMemory();
  return buffer;
}

void aqtAddImageBuffer(common::PageBuffer pixels, aqt::ImageFormat format, int pixWide, int pixHigh,
                       float x, float y, float width, float height) {
  Session* s = session();
  if (s->driver->tracesCalls()) {
    const aqt::ImageView image = aqt::packedImage(format, pixels.data(), pixWide, pixHigh);
    s->driver->traceCall("aqtAddImageBuffer", {CallArg::imageArg(image), x, y, width, height});
  }
  if (openPlot() != nullptr) {
    aqt::addPlotImage(&s->plot, std::move(pixels), format, pixWide, pixHigh, x, y, width, height);
  }
}

void aqtAddPolyline(const float* x, const float* y, int count, float lineWidth) {
  Session* s = session();
  if (s->driver->tracesCalls()) {
    s->driver->traceCall("aqtAddPolyline", {CallArg::polylineArg(x, y, count), lineWidth});
  }
  if (openPlot() != nullptr) aqt::addPlotPolyline(&s->plot, x, y, count, lineWidth);
}

void aqtClearPlot(void) {
  Session* s = session();
  trace(s, "aqtClearPlot");
  if (openPlot() != nullptr) s->plot.list.clear();
}

int aqtWaitNextEvent(char* buffer) {
  Session* s = session();
  trace(s, "aqtWaitNextEvent");
  // Without a plot no event can ever come: waiting would hang for good.
  if (!s->plot.plotOpen) aqt::endProcess(aqt::kStatusTerminalGone, "");
  if (!s->plot.shown) {
    aqt::sendCommand(s, aqt::makeCommand(aqt::Command::Kind::kShow));
    s->plot.shown = true;
  }
  aqt::copyEventText(aqt::takeEvent(s), buffer);
  return 0;
}

int aqtWaitNextEventUntil(char* buffer, int timeoutMs) {
  Session* s = session();
  trace(s, "aqtWaitNextEventUntil", timeoutMs);
  if (!s->plot.plotOpen) aqt::endProcess(aqt::kStatusTerminalGone, "");
  if (!s->plot.shown) {
    aqt::sendCommand(s, aqt::makeCommand(aqt::Command::Kind::kShow));
    s->plot.shown = true;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
  std::string text;
  if (!aqt::takeEventUntil(s, deadline, &text)) return 0;
  aqt::copyEventText(text, buffer);
  return 1;
}

std::vector<std::string> aqtDriverNames() {
  std::vector<std::string> names;
  const aqt::DriverTable table = aqt::driverTable();
  for (std::size_t i = 0; i < table.count; ++i) names.emplace_back(table.drivers[i]->name);
  return names;
}

void aqtPauseUntil(std::chrono::steady_clock::time_point deadline) {
  Session* s = session();
  if (!s->plot.plotOpen) aqt::endProcess(aqt::kStatusTerminalGone, "");
  aqt::pauseUntil(s, deadline);
}

void aqtSetSpecialKeys(int flag) {
  Session* s = session();
  trace(s, "aqtSetSpecialKeys", flag);
  s->specialKeys = flag != 0;
}

void aqtReportDrags(int flag) {
  Session* s = session();
  trace(s, "aqtReportDrags", flag);
  s->drags = flag != 0;
}
