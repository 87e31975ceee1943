/*
 * Numbers commands under a mutex its callers already hold, and edits the caller's plot without
 * locking, each label taking the colour and font set before it.
 */
#include "plot_queue.h"

#include <utility>

#include "plot_calls.h"

namespace aqt {

std::uint64_t queueCommand(CommandQueue* queue, Command command) {
  const std::uint64_t sequence = ++queue->lastQueued;
  command.sequence = sequence;
  // Numbering starts at 1: open, render, title leave lastQueued at 3 and lastRender at 2.
  if (command.kind == Command::Kind::kRender) queue->lastRender = sequence;
  queue->commands.push_back(std::move(command));
  return sequence;
}

void setAccepting(CommandQueue* queue, int flag) {
  queue->accepting = flag != 0;
  if (!queue->accepting) queue->events.clear();
}

void setPlotColor(CallerPlot* plot, float r, float g, float b) {
  plot->color = {colorComponent(r), colorComponent(g), colorComponent(b)};
}

void setPlotFontname(CallerPlot* plot, const char* name) {
  // A null or empty name keeps the previous font.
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
  // makeImage returns null for an unusable bitmap or area, which addItem ignores; an accepted
  // image first removes items it wholly covers.
  addItem(&plot->list, makeImage(plot->pool, bitmap, pixWide, pixHigh, x, y, width, height));
}

}  // namespace aqt
