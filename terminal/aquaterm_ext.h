// The terminal's calls beyond aquaterm.h's, for C++ callers: a picture
// described by an ImageView (gray one byte a pixel, or RGB, rows at any
// stride), so that a caller with gray pixels need not widen them to RGB and a
// zoomed part of a frame needs no copy of its own; a picture handed over in
// the plot's own buffer, so that a stream of frames is made where it is shown
// and never copied; a polyline; emptying the plot; a wait for an event with a
// deadline; the keys without text, and a button's drags, as events. Every
// driver has them: they are written once over the session.
#ifndef TERMINAL_AQUATERM_EXT_H_
#define TERMINAL_AQUATERM_EXT_H_

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "aquaterm.h"
#include "core/image_view.h"
#include "page_buffer.h"

// As aqtAddImageWithBitmap: shown in the plot rectangle (x, y) to
// (x + width, y + height), nearest-neighbour scaled, copied during the call
// as it is; an image replaces the earlier items it wholly covers. The parts
// of the rectangle beyond the plot are cut off.
void aqtAddImageView(const aqt::ImageView& image, float x, float y, float width, float height);

// A buffer of at least `bytes` bytes for aqtAddImageBuffer: one of the plot's
// spare image buffers when one is free (its pages are then in memory
// already), else a fresh one. Its contents are not cleared. When the memory
// cannot be had, the process ends as "Memory error", as an image that cannot
// be copied ends it.
common::PageBuffer aqtImageBuffer(std::size_t bytes);

// As aqtAddImageView with the packed pixWide x pixHigh picture of `format`
// at the start of `pixels`, but without a copy: the plot takes the buffer,
// the drivers read it from their threads while a frame shows it, and it then
// goes back to the spare buffers that aqtImageBuffer hands out. A side longer
// than aqtAddImageView stores is reduced as it reduces it (into another
// buffer). A buffer too small for the picture adds nothing.
void aqtAddImageBuffer(common::PageBuffer pixels, aqt::ImageFormat format, int pixWide, int pixHigh,
                       float x, float y, float width, float height);

// A polyline through the count points (x[i], y[i]) in plot units, in the
// colour aqtSetColor set, lineWidth plot units wide. Points that are not
// finite are left out; fewer than two points, or a width that is not positive
// and finite, draw nothing.
void aqtAddPolyline(const float* x, const float* y, int count, float lineWidth);

// Drops every label and image added since the plot was opened (or last
// emptied), so that labels that change (a frame counter) do not pile up; the
// window shows the plot as it was until the next render.
void aqtClearPlot(void);

// As aqtWaitNextEvent, but waits at most timeoutMs milliseconds (0: only
// takes an event already there): 1 with the event's text in buffer, 0 when
// the time ran out first (buffer untouched). Blocks without using the CPU.
// On the scripted terminal each such wait reads one line of the events file:
// a line `sleep`, or the end of the file, lets the time run out.
int aqtWaitNextEventUntil(char* buffer, int timeoutMs);

// Pauses the caller until the steady clock reaches deadline, without using
// the CPU; events that come meanwhile wait for the next aqtWaitNextEvent. A
// terminal that goes away meanwhile (the window closed) ends the process at
// once, as it ends any wait.
void aqtPauseUntil(std::chrono::steady_clock::time_point deadline);
// The names of the drivers this program can draw with, in the order they are
// tried, as YUV_VIEWER_TERMINAL takes them. Starts no terminal.
std::vector<std::string> aqtDriverNames();
// Nonzero: keys that type no text are reported too, as "2:{X, Y}:NAME" with
// NAME one of Right, Left, Up, Down, Home, End, PageUp, PageDown, Escape,
// Return (and Shift+Right, Shift+Left, Shift+Up, Shift+Down for the arrows
// with Shift alone held), and the mouse wheel as "1:{X, Y}:4" (away from the user) and
// "1:{X, Y}:5" (toward). Off by default.
void aqtSetSpecialKeys(int flag);
// Nonzero: while a mouse button is held, the pointer's moves are reported as
// "3:{X, Y}:B" (B the button held, 1 left, 2 middle, 3 right), and a
// button's release as "4:{X, Y}:B", so that a caller can follow a drag and
// knows when it ends. The point is the pointer's, moved to the nearest plot
// point when it lies beyond the plot. A move that comes while the newest
// event queued is a move replaces it. Off by default.
void aqtReportDrags(int flag);

#endif  // TERMINAL_AQUATERM_EXT_H_
