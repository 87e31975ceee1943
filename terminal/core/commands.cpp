/*
 * Keeps the caller's plot between renders and turns its state into commands for the drawing
 * thread. Drawing and style calls change only the CallerPlot; opening and rendering copy what the
 * drawing thread needs from it into a Command. Nothing is queued here, and sequence stays 0 in
 * every command made. The plot is used without a lock, so all calls on it belong on the caller's
 * thread.
 */
#include "core/commands.h"

#include <utility>

#include "aquaterm.h"
#include "core/plot_calls.h"
#include "core/terminal_exit.h"

namespace aqt {

const char* const kFallbackFamily = "DejaVu Sans";

namespace {

Command sizeCommandOf(Command::Kind kind, const CallerPlot& plot) {
  Command c;
  c.kind = kind;
  c.width = plot.plotWidth;
  c.height = plot.plotHeight;
  return c;
}

}  // namespace

Command makeCommand(Command::Kind kind) {
  Command c;
  c.kind = kind;
  return c;
}

Command openPlotCommand(CallerPlot* plot, int refNum) {
  // Size, colour and font survive opening: after setPlotSize(800, 600) the command carries 800 x
  // 600, without it the initial 640 x 480.
  plot->list.clear();
  plot->plotOpen = true;
  plot->shown = false;
  plot->plotNumber = refNum;
  return sizeCommandOf(Command::Kind::kOpen, *plot);
}

Command sizeCommand(const CallerPlot& plot) { return sizeCommandOf(Command::Kind::kSetSize, plot); }

Command titleCommand(const char* title) {
  Command c = makeCommand(Command::Kind::kSetTitle);
  // Assigned to a std::string, so title must not be null.
  c.text = title;
  return c;
}

Command renderCommand(CallerPlot* plot) {
  Command c = makeCommand(Command::Kind::kRender);
  // Assigned rather than moved: the plot keeps its items, and the next render shows them again
  // along with whatever is added later.
  c.frame = plot->list;
  plot->shown = true;
  return c;
}

Command closePlotCommand(CallerPlot* plot) {
  plot->list.clear();
  plot->plotOpen = false;
  return makeCommand(Command::Kind::kClose);
}

bool isOpenPlot(const CallerPlot& plot, int refNum) {
  // Closing leaves plotNumber as it was, so after plot 3 is closed only plotOpen makes this false
  // for 3.
  return plot.plotOpen && plot.plotNumber == refNum;
}

bool setPlotSize(CallerPlot* plot, float width, float height) {
  // A refused size leaves both old dimensions in place.
  if (!validPlotSize(width, height)) return false;
  plot->plotWidth = width;
  plot->plotHeight = height;
  return true;
}

void setPlotColor(CallerPlot* plot, float r, float g, float b) {
  plot->color = {colorComponent(r), colorComponent(g), colorComponent(b)};
}

void setPlotFontname(CallerPlot* plot, const char* name) {
  if (name != nullptr && *name != '\0') plot->fontName = name;
}

void setPlotFontsize(CallerPlot* plot, float size) {
  if (validFontSize(size)) plot->fontSize = size;
}

void addPlotLabel(CallerPlot* plot, const char* text, float x, float y, float angle, int align) {
  addLabelItem(&plot->list, text, plot->fontName, plot->fontSize, plot->color, x, y, angle, align);
}

void addPlotImage(CallerPlot* plot, const void* bitmap, int pixWide, int pixHigh, float x, float y,
                  float width, float height) {
  ItemRef image = makeImage(plot->pool, bitmap, pixWide, pixHigh, x, y, width, height);
  // A picture that could be shown but not copied must not leave the plot
  // silently without it.
  if (!image && imageArgumentsValid(bitmap, pixWide, pixHigh, x, y, width, height)) {
    failForMemory();
  }
  // Invalid arguments get here with an empty image reference.
  addItem(&plot->list, std::move(image));
}

void addPlotImage(CallerPlot* plot, const ImageView& image, float x, float y, float width,
                  float height) {
  addItem(&plot->list, makeImage(plot->pool, image, x, y, width, height));
}

void addPlotImage(CallerPlot* plot, common::PageBuffer&& pixels, ImageFormat format, int pixWide,
                  int pixHigh, float x, float y, float width, float height) {
  addItem(&plot->list,
          makeImage(plot->pool, std::move(pixels), format, pixWide, pixHigh, x, y, width, height));
}

void addPlotPolyline(CallerPlot* plot, const float* x, const float* y, int count, float lineWidth) {
  addItem(&plot->list, makePolyline(x, y, count, plot->color, lineWidth));
}

}  // namespace aqt
