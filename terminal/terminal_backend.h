// One implementation of the C interface in aquaterm.h, as a table: the
// window and the text terminal each provide one, and aquaterm.cpp forwards
// every call to the one the environment chose.
#ifndef TERMINAL_TERMINAL_BACKEND_H_
#define TERMINAL_TERMINAL_BACKEND_H_

namespace aqt {

struct TerminalBackend {
  int (*init)(void);
  void (*terminate)(void);
  void (*setAcceptingEvents)(int flag);
  void (*openPlot)(int refNum);
  int (*selectPlot)(int refNum);
  void (*setPlotSize)(float width, float height);
  void (*setPlotTitle)(const char* title);
  void (*renderPlot)(void);
  void (*closePlot)(void);
  void (*setColor)(float r, float g, float b);
  void (*setFontname)(const char* name);
  void (*setFontsize)(float size);
  void (*addLabel)(const char* text, float x, float y, float angle, int align);
  void (*addImageWithBitmap)(const void* bitmap, int pixWide, int pixHigh, float x, float y,
                             float width, float height);
  int (*waitNextEvent)(char* buffer);
};

extern const TerminalBackend kWindowBackend;
extern const TerminalBackend kTextBackend;

}  // namespace aqt

#endif  // TERMINAL_TERMINAL_BACKEND_H_
