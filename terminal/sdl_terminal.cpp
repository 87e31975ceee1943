// Placeholder terminal: every operation does nothing.
#include <cstdio>
#include <cstdlib>

#include "aquaterm.h"

const int AQTAlignLeft = 0x01;
const int AQTAlignCenter = 0x02;
const int AQTAlignRight = 0x04;
const int AQTAlignMiddle = 0x08;
const int AQTAlignBaseline = 0x10;
const int AQTAlignBottom = 0x20;
const int AQTAlignTop = 0x40;

int aqtInit(void) {
  std::fputs("Cannot open the graphics terminal: not built\n", stderr);
  std::exit(5);
}
void aqtTerminate(void) {}
void aqtSetAcceptingEvents(int) {}
void aqtOpenPlot(int) {}
int aqtSelectPlot(int) { return 1; }
void aqtSetPlotSize(float, float) {}
void aqtSetPlotTitle(const char*) {}
void aqtRenderPlot(void) {}
void aqtClosePlot(void) {}
void aqtSetColor(float, float, float) {}
void aqtSetFontname(const char*) {}
void aqtSetFontsize(float) {}
void aqtAddLabel(const char*, float, float, float, int) {}
void aqtAddImageWithBitmap(const void*, int, int, float, float, float, float) {}
int aqtWaitNextEvent(char* buffer) {
  buffer[0] = '\0';
  return 0;
}
