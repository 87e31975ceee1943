// The graphics terminal's C interface: one plot window, labels, RGB bitmaps
// and event texts. Plot coordinates are in plot units with the origin at the
// plot's bottom-left corner and y growing upward.
#ifndef TERMINAL_AQUATERM_H_
#define TERMINAL_AQUATERM_H_

#ifdef __cplusplus
extern "C" {
#endif

// Label alignment flags: one horizontal and one vertical, combined with '|'.
extern const int AQTAlignLeft;
extern const int AQTAlignCenter;
extern const int AQTAlignRight;
extern const int AQTAlignMiddle;
extern const int AQTAlignBaseline;
extern const int AQTAlignBottom;
extern const int AQTAlignTop;

// Connects to the terminal. Ends the process with status 5 when none is available.
int aqtInit(void);
// Releases the terminal.
void aqtTerminate(void);
// Nonzero: clicks and key presses in the plot are reported by aqtWaitNextEvent.
void aqtSetAcceptingEvents(int flag);

void aqtOpenPlot(int refNum);
int aqtSelectPlot(int refNum);
void aqtSetPlotSize(float width, float height);
void aqtSetPlotTitle(const char* title);
// Makes everything added so far visible.
void aqtRenderPlot(void);
void aqtClosePlot(void);

void aqtSetColor(float r, float g, float b);
void aqtSetFontname(const char* name);
void aqtSetFontsize(float size);
// Adds a text whose alignment point is (x, y), rotated by angle degrees.
void aqtAddLabel(const char* text, float x, float y, float angle, int align);
// Adds an RGB bitmap (3 bytes a pixel, rows top first, no padding) shown in the
// plot rectangle (x, y) to (x + width, y + height). The bytes are copied during
// the call.
void aqtAddImageWithBitmap(const void* bitmap, int pixWide, int pixHigh, float x, float y,
                           float width, float height);

// Blocks until the next event and leaves its text, terminated and at most 127
// characters, in buffer (which holds at least 128): "1:{X, Y}:B" for a mouse
// button press, "2:{X, Y}:K" for a key press. Returns 0.
int aqtWaitNextEvent(char* buffer);

#ifdef __cplusplus
}
#endif

#endif  // TERMINAL_AQUATERM_H_
