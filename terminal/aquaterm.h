// The graphics terminal's C interface: one plot window, labels, RGB bitmaps
// and event texts. Plot coordinates are in plot units with the origin at the
// plot's bottom-left corner and y growing upward.
//
// Call it from one thread. Closing the window (or another client destroying
// it) ends the process with status 0, after flushing stdout, at the next call
// or at once when the caller is waiting in aqtWaitNextEvent. Every end of the
// process (see terminal_exit.h for the statuses the terminal ends with) shuts
// the terminal down first.
#ifndef TERMINAL_AQUATERM_H_
#define TERMINAL_AQUATERM_H_

#ifdef __cplusplus
extern "C" {
#endif

// Label alignment flags: one horizontal and one vertical, combined with '|'.
// Without a horizontal flag a label is left-aligned, without a vertical one
// it sits on its baseline. Middle is the middle of the font's line box, Top
// its ascent, Bottom its descent.
extern const int AQTAlignLeft;
extern const int AQTAlignCenter;
extern const int AQTAlignRight;
extern const int AQTAlignMiddle;
extern const int AQTAlignBaseline;
extern const int AQTAlignBottom;
extern const int AQTAlignTop;

// The longest event text aqtWaitNextEvent gives; its buffer holds one more
// character, the terminator.
enum { AQTEventTextMax = 127 };

// Connects to the terminal. When no display or video driver is available it
// prints "Cannot open the graphics terminal: " and the reason on stderr and
// ends the process with status 5. Returns 0. Other calls made before it
// connect first. From here on SIGINT, SIGTERM and SIGHUP (where the program
// left them at their default) end the process with 128 + the signal's number
// after shutting the terminal down, and a display server that goes away ends
// it with status 6 and "Lost the graphics terminal: " and the reason.
int aqtInit(void);
// Releases the terminal.
void aqtTerminate(void);
// Nonzero: clicks and key presses in the plot are reported by aqtWaitNextEvent.
// Zero also drops the events not yet taken.
void aqtSetAcceptingEvents(int flag);

// Opens the plot window (shown at the first render or wait), empty, as the
// target of the drawing calls; an open plot is replaced. Status 5 as for
// aqtInit when no window can be made.
void aqtOpenPlot(int refNum);
// 1 when refNum is the open plot, else 0.
int aqtSelectPlot(int refNum);
// The plot spans width x height units; the window takes the plot size times
// the largest whole factor 1..4 that fits in 3/4 of the display's usable area
// (scaled down when even 1 does not). A window not yet shown is centred in
// that area, each further window open on the same display (in any process)
// set off a step down and to the right; a shown one is kept inside it.
// Positive finite sizes only; others are ignored. Given before aqtOpenPlot,
// it sizes the next plot (else 640 x 480).
void aqtSetPlotSize(float width, float height);
// The window's title; bytes that are not UTF-8 show as U+FFFD.
void aqtSetPlotTitle(const char* title);
// Makes everything added so far visible. Returns once the frame is handed to
// the window; it waits only while the previous frame is still being shown.
void aqtRenderPlot(void);
// Closes the window and forgets the plot.
void aqtClosePlot(void);

// Colour of the following labels, each component 0..1 (clamped).
void aqtSetColor(float r, float g, float b);
// Font family of the following labels; DejaVu Sans when it is not installed.
void aqtSetFontname(const char* name);
// Size of the following labels in plot units (the em, scaled with the plot).
void aqtSetFontsize(float size);
// Adds a text whose alignment point is (x, y), turned by angle degrees
// counter-clockwise about that point.
void aqtAddLabel(const char* text, float x, float y, float angle, int align);
// Adds an RGB bitmap (3 bytes a pixel, rows top first, no padding) shown in the
// plot rectangle (x, y) to (x + width, y + height), nearest-neighbour scaled;
// gray p shows as exactly (p, p, p). The bytes are copied during the call.
// An image replaces the earlier items it wholly covers.
void aqtAddImageWithBitmap(const void* bitmap, int pixWide, int pixHigh, float x, float y,
                           float width, float height);

// Blocks until the next event and leaves its text, terminated and at most
// AQTEventTextMax characters, in buffer (which holds AQTEventTextMax + 1):
// "1:{X, Y}:B" for a mouse button press, "2:{X, Y}:K" for a key press, X and Y
// the plot point under the pointer rounded down (y upward from the plot's
// bottom edge), B 1 left, 2 middle, 3 right, K the key's text. For a key the
// point is the pointer's last position clamped into the plot, so it always
// names a plot point. Clicks in the letterbox bars around the plot are not
// reported. Events that come while the caller is busy wait
// in order. Blocks without using the CPU. Returns 0. With no plot open no
// event can come, so it ends the process as a closed window does.
int aqtWaitNextEvent(char* buffer);

#ifdef __cplusplus
}
#endif

#endif  // TERMINAL_AQUATERM_H_
