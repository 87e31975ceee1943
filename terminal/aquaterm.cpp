// The C interface of aquaterm.h: every call goes to the backend chosen at
// the first call, the window or the text terminal, as the environment says
// (text_detect.h: chooseBackend).
#include "aquaterm.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "terminal_backend.h"
#include "terminal_exit.h"
#include "text_detect.h"

namespace {

bool hasEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// A display server, or video drivers named for SDL (the window's own
// choice, which the window then tries).
bool windowAsked() {
  return hasEnv("DISPLAY") || hasEnv("WAYLAND_DISPLAY") || hasEnv("SDL_VIDEODRIVER");
}

bool ttyAvailable() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool tty = isatty(fd) != 0;
  close(fd);
  return tty;
}

const aqt::TerminalBackend* g_backend = nullptr;

const aqt::TerminalBackend& backend() {
  if (g_backend != nullptr) return *g_backend;
  std::string problem;
  const char* requested = std::getenv("YUV_VIEWER_TERMINAL");
  const bool window = windowAsked();
  // /dev/tty is looked at only when the answer can depend on it.
  const bool windowChosen = requested != nullptr && std::strcmp(requested, "window") == 0;
  const bool unset = requested == nullptr || *requested == '\0';
  const bool tty = !windowChosen && !(unset && window) && ttyAvailable();
  switch (aqt::chooseBackend(requested, window, tty, &problem)) {
    case aqt::Backend::kWindow:
      g_backend = &aqt::kWindowBackend;
      break;
    case aqt::Backend::kText:
      g_backend = &aqt::kTextBackend;
      break;
    case aqt::Backend::kNone:
      aqt::failToOpen(problem);
  }
  return *g_backend;
}

}  // namespace

int aqtInit(void) { return backend().init(); }
void aqtTerminate(void) { backend().terminate(); }
void aqtSetAcceptingEvents(int flag) { backend().setAcceptingEvents(flag); }
void aqtOpenPlot(int refNum) { backend().openPlot(refNum); }
int aqtSelectPlot(int refNum) { return backend().selectPlot(refNum); }
void aqtSetPlotSize(float width, float height) { backend().setPlotSize(width, height); }
void aqtSetPlotTitle(const char* title) { backend().setPlotTitle(title); }
void aqtRenderPlot(void) { backend().renderPlot(); }
void aqtClosePlot(void) { backend().closePlot(); }
void aqtSetColor(float r, float g, float b) { backend().setColor(r, g, b); }
void aqtSetFontname(const char* name) { backend().setFontname(name); }
void aqtSetFontsize(float size) { backend().setFontsize(size); }
void aqtAddLabel(const char* text, float x, float y, float angle, int align) {
  backend().addLabel(text, x, y, angle, align);
}
void aqtAddImageWithBitmap(const void* bitmap, int pixWide, int pixHigh, float x, float y,
                           float width, float height) {
  backend().addImageWithBitmap(bitmap, pixWide, pixHigh, x, y, width, height);
}
int aqtWaitNextEvent(char* buffer) { return backend().waitNextEvent(buffer); }
