// The text terminal: the plot drawn in the terminal the program runs in
// (kitty graphics, sixel or half blocks), clicked with the mouse. All its
// I/O goes through /dev/tty, so standard output stays the program's own.
//
// As with the window, a thread inside the library owns the terminal: it
// encodes and writes the frames aqtRenderPlot hands over while the caller
// goes on (one frame in flight at most, none dropped), reads the terminal's
// input and turns clicks and keys into event texts, and redraws on resize.
// The session (core/session.h) carries the caller's calls to it.
#include "text/text_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/display_list.h"
#include "core/event_text.h"
#include "core/image_blit.h"
#include "core/line_raster.h"
#include "core/session.h"
#include "core/terminal_exit.h"
#include "text/detect.h"
#include "text/escapes.h"
#include "text/input_parser.h"
#include "text/layout.h"
#include "text/protocols/protocol.h"
#include "text/tty_restore.h"

namespace aqt {

namespace {

// The whole query exchange at start-up is bounded by this, so a terminal
// that never answers (or answers only part) cannot hang the start.
constexpr int kQueryDeadlineMs = 300;
// How long a lone ESC waits for the rest of a sequence before it counts as
// the Escape key (ns): terminals send a sequence in one write.
constexpr long kLoneEscapeNs = 50L * 1000 * 1000;
// Rows kept below the plot for the program's trace when standard output is
// this terminal (when the terminal has them to spare).
constexpr int kTraceRows = 4;
// The trace printed while the plot is shown is kept, to be printed again on
// the main screen after it; beyond this, its oldest lines are dropped.
constexpr std::size_t kKeptTraceBytes = 1 << 20;
// How long leaving waits for the thread to finish writing a frame.
constexpr auto kShutdownWait = std::chrono::seconds(2);
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

struct Text {
  Session* session = nullptr;
  std::thread thread;
  int fd = -1;
  // Wakes the thread for a command.
  int wakeRead = -1;
  int wakeWrite = -1;
  // Fixed once started.
  const PictureProtocol* protocol = &kBlocksProtocol;
  TerminalReplies replies;
  bool directColor = true;  // 24-bit SGR colours; else the 256-colour palette
  // How the terminal reads bytes, which decides what the caller's text (the
  // title, the labels, the trace) becomes before it goes there.
  TerminalReading reading = TerminalReading::kBytes;
  bool traceOnTty = false;
  // With traceOnTty, standard output goes to a pipe that the thread reads
  // (traceRead), and the terminal is reached through savedStdout: the thread
  // then decides where each trace line is drawn.
  int traceRead = -1;
  int savedStdout = -1;

  // --- under session->mutex ---
  bool finished = false;  // the thread has returned
};

// ---------------------------------------------------------------- output

// False when the terminal is gone or no longer ours. One write call for the
// whole frame when it can: the kernel keeps a terminal write whole against
// other writers, so the program's trace lines (written to the same terminal
// between frames) never land inside an escape sequence, and the cursor
// saved at the frame's start is back before they come.
// A write cut by a stop (Ctrl-Z) is abandoned: its tail would land on the
// shell's screen, and the plot is drawn whole again after it.
bool writeAll(int fd, const std::string& bytes) {
  const unsigned stops = ttyStops();
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (ttyReleased()) return false;
    if (ttyStops() != stops) return true;
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// ---------------------------------------------------------------- the thread

struct Screen {
  Text* text = nullptr;
  TextGeometry area;
  TextLayout layout;
  double plotWidth = 640;
  double plotHeight = 480;
  bool onScreen = false;
  bool fullRedraw = true;
  DisplayList shown;
  std::string lastStrip;     // the strip's bytes as last written
  int lastPictureRows = -1;  // text rows the picture took in the last frame
  InputParser parser;
  int pointerX = 0;  // the last plot point the pointer was over
  int pointerY = 0;
  Canvas canvas;
  PictureState picture;
  std::string title;  // as last set, set again after a stop
  // The labels as drawn, for clicks at scales below 1.
  struct DrawnLabel {
    LabelCells cells;
    int width;  // code points drawn
    double x, y;
  };
  std::vector<DrawnLabel> labels;
  // The trace lines written while the plot is shown, to print again after,
  // as they were shown.
  std::string keptTrace;
  // The start of a character that the pipe cut, shown with its rest.
  std::string traceCut;
  std::string out;
};

TextGeometry measure(const Text* t) {
  TextGeometry g;
  winsize ws;
  std::memset(&ws, 0, sizeof ws);
  if (ioctl(t->fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    g.cols = ws.ws_col;
    g.rows = ws.ws_row;
  }
  PixelSizeFacts facts;
  facts.cols = g.cols;
  facts.rows = g.rows;
  facts.windowWidth = ws.ws_xpixel;
  facts.windowHeight = ws.ws_ypixel;
  facts.replies = &t->replies;
  t->protocol->cellPixels(facts, &g.cellWidth, &g.cellHeight);
  return g;
}

// Hung up, or the end of input: like a window closed from outside.
void markGone(Text* t) { endSession(t->session, SessionEnd::kTerminalGone); }

void flush(Screen* s) {
  if (s->out.empty()) return;
  if (!writeAll(s->text->fd, s->out) && !ttyReleased()) markGone(s->text);
  s->out.clear();
}

void relayout(Screen* s) {
  const Text* t = s->text;
  s->area = measure(t);
  const int reserved = t->traceOnTty ? kTraceRows : 0;
  TextGeometry room = s->area;
  if (t->protocol->limitedToLargestGraphic && t->replies.largestGraphicWidth > 0) {
    // The plot within the largest graphic, whole scale or reduced: beyond
    // it the terminal draws no picture at all.
    room.cols = std::min(room.cols, std::max(1, t->replies.largestGraphicWidth / room.cellWidth));
    room.rows = std::min(room.rows, t->replies.largestGraphicHeight / room.cellHeight + 1 +
                                        std::max(0, std::min(reserved, room.rows - 2)));
  }
  s->layout = fitPlot(room, s->plotWidth, s->plotHeight, reserved);
}

// Rows left below the plot for the trace. With 2 or more it scrolls in a
// region of them; with fewer it is not shown until after the plot (a line
// written on the last row would scroll the plot's rows).
int traceRows(const Screen* s) {
  return s->text->traceOnTty ? std::max(0, s->area.rows - s->layout.rows) : 0;
}

// The trace's rows: a scrolling region below the plot, the cursor in it.
void placeTrace(Screen* s) {
  const int top = s->layout.rows;  // 0-based first row below the plot
  if (traceRows(s) >= 2) {
    ttySwitchOn(TtyMode::kScrollRegion, &s->out);
    appendScrollRegion(top, s->area.rows, &s->out);
  }
  appendMove(std::min(top, s->area.rows - 1), 0, &s->out);
}

void enterScreen(Screen* s) {
  if (s->onScreen) return;
  Text* t = s->text;
  ttySwitchOn(TtyMode::kAlternateScreen, &s->out);
  ttySwitchOn(TtyMode::kCursorHidden, &s->out);
  ttySwitchOn(TtyMode::kMouseButtons, &s->out);
  // A terminal takes the last of the tracking modes it knows: 1003, which
  // keys need for the pointer's place, or else 1002 for a drag's moves.
  ttySwitchOn(TtyMode::kMouseDrags, &s->out);
  ttySwitchOn(TtyMode::kMouseMotion, &s->out);
  ttySwitchOn(TtyMode::kMouseSgr, &s->out);
  // Half blocks place clicks by cell; the graphics protocols by pixel.
  if (t->replies.sgrPixels && t->protocol->mousePixels) {
    ttySwitchOn(TtyMode::kMousePixels, &s->out);
  }
  s->out.append(kSgrReset);
  s->out.append(kEraseScreen);
  relayout(s);
  placeTrace(s);
  s->onScreen = true;
  s->fullRedraw = true;
}

// Fills rows [from, to) of the plot's cells with white.
void whiteRows(const Screen* s, int from, int to, std::string* out) {
  if (from >= to) return;
  out->append(s->text->directColor ? kWhiteBackground : kWhiteBackgroundIndexed);
  const std::string blank(static_cast<std::size_t>(s->layout.cols), ' ');
  for (int r = from; r < to; ++r) {
    appendMove(r, 0, out);
    out->append(blank);
  }
  out->append(kSgrReset);
}

void drawFrame(Screen* s) {
  if (!s->onScreen || s->layout.scale <= 0) return;
  Text* t = s->text;
  const TextLayout& L = s->layout;
  s->out.append(kCursorSave);  // the trace's cursor, put back at the end
  bool anyImage = false;
  double lowest = L.plotHeight;
  for (const ItemRef& item : s->shown) {
    if (item->kind != Item::Kind::kImage) continue;
    anyImage = true;
    lowest = std::min(lowest, item->bounds.bottom);
  }
  const int pixelRows = anyImage ? picturePixelRows(L, lowest) : 0;
  const int pictureRows = pictureTextRows(L, pixelRows);
  // Labels move to the rows beneath a picture that grew over theirs: the
  // rows they leave are blanked first, under the picture.
  if (pictureRows != s->lastPictureRows) s->fullRedraw = true;
  s->lastPictureRows = pictureRows;
  if (s->fullRedraw) {
    whiteRows(s, 0, L.rows, &s->out);
    s->lastStrip.clear();
  }

  if (pixelRows > 0) {
    Canvas& c = s->canvas;
    c.width = L.pixelWidth;
    c.height = t->protocol->canvasRows(pixelRows, pictureRows, L.cellHeight);
    c.pixels.assign(static_cast<std::size_t>(c.width) * c.height, kWhite);
    const PixelRect clip = {0, 0, c.width, c.height};
    for (const ItemRef& item : s->shown) {
      if (item->kind != Item::Kind::kImage) continue;
      const PlotRect& r = item->bounds;
      blitImage(item->pixels.data(), item->channels, item->pixWide, item->pixHigh, r.left * L.scale,
                (L.plotHeight - r.top) * L.scale, (r.right - r.left) * L.scale,
                (r.top - r.bottom) * L.scale, clip,
                reinterpret_cast<std::uint8_t*>(c.pixels.data()), c.width * 4);
    }
    for (const ItemRef& item : s->shown) {
      if (item->kind != Item::Kind::kPolyline) continue;
      drawPolyline(*item, 0, 0, L.scale, L.plotHeight, clip,
                   reinterpret_cast<std::uint8_t*>(c.pixels.data()), c.width * 4);
    }
    t->protocol->encodeFrame(c, &s->picture, &s->out);
  }

  // The strip: white rows beneath the picture, the labels on them.
  std::string strip;
  whiteRows(s, pictureRows, L.rows, &strip);
  std::vector<LabelRequest> requests;
  std::vector<const Item*> items;
  TerminalTextRules rules;
  rules.reading = t->reading;
  for (const ItemRef& item : s->shown) {
    if (item->kind != Item::Kind::kLabel) continue;
    LabelRequest request;
    appendTerminalText(item->text, rules, &request.text);
    request.x = item->x;
    request.y = item->y;
    request.align = item->align;
    requests.push_back(std::move(request));
    items.push_back(item.get());
  }
  const std::vector<LabelCells> placed = placeLabels(L, requests, lowest, pictureRows);
  s->labels.clear();
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const LabelCells& cells = placed[i];
    const Item& item = *items[i];
    if (cells.text.empty()) continue;
    s->labels.push_back({cells, codePoints(cells.text), item.x, item.y});
    appendMove(cells.row, cells.col, &strip);
    if (t->directColor) {
      appendColorOnWhite(item.color.r, item.color.g, item.color.b, &strip);
    } else {
      appendColorOnWhiteIndexed(item.color.r, item.color.g, item.color.b, &strip);
    }
    strip.append(cells.text);
    strip.append(kSgrReset);
  }
  if (strip != s->lastStrip) {
    s->out.append(strip);
    s->lastStrip = std::move(strip);
  }
  s->out.append(kCursorRestore);
  s->fullRedraw = false;
  flush(s);
}

void clearScreen(Screen* s) {
  s->text->protocol->clear(&s->picture, &s->out);
  s->out.append(kSgrReset);
  s->out.append(kEraseScreen);
}

void refit(Screen* s) {
  if (!s->onScreen) return;
  clearScreen(s);
  relayout(s);
  s->out.append(kScrollRegionReset);
  placeTrace(s);
  s->fullRedraw = true;
  drawFrame(s);
}

// The trace's bytes, as the program wrote them to standard output.
void showTrace(Screen* s, const char* bytes, std::size_t n) {
  Text* t = s->text;
  if (!s->onScreen) {
    // Before the plot and after it: on the main screen, as they came.
    if (!writeAll(t->savedStdout, std::string(bytes, n)) && !ttyReleased()) markGone(t);
    return;
  }
  // While the plot is up the trace is the driver's to write, and goes
  // through the one filter as every text does: a sequence in it could move
  // the cursor onto the plot, or change what the terminal restores.
  s->traceCut.append(bytes, n);
  TerminalTextRules rules;
  rules.reading = t->reading;
  rules.lineBreaks = true;
  rules.continued = true;
  std::string shown;
  s->traceCut.erase(0, appendTerminalText(s->traceCut, rules, &shown));
  s->keptTrace.append(shown);
  if (s->keptTrace.size() > kKeptTraceBytes) {
    const std::size_t cut = s->keptTrace.find('\n', s->keptTrace.size() - kKeptTraceBytes);
    s->keptTrace.erase(0, cut == std::string::npos ? s->keptTrace.size() : cut + 1);
  }
  // In the scrolling region at the cursor; with no rows for one, kept only.
  if (traceRows(s) >= 2) s->out.append(shown);
  flush(s);
}

void takeTrace(Screen* s) {
  const int fd = s->text->traceRead;
  if (fd < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    showTrace(s, buffer, static_cast<std::size_t>(n));
  }
}

void leaveScreen(Screen* s) {
  if (!s->onScreen) return;
  takeTrace(s);
  if (!s->traceCut.empty()) {
    // What follows goes to the main screen as it comes: the cut character
    // is ill-formed here.
    TerminalTextRules rules;
    rules.reading = s->text->reading;
    appendTerminalText(s->traceCut, rules, &s->keptTrace);
    s->traceCut.clear();
  }
  flush(s);
  ttyRestoreScreen();
  s->onScreen = false;
  s->shown.clear();
  s->lastStrip.clear();
  s->lastPictureRows = -1;
  s->labels.clear();
  // What the trace said while the plot was up, on the main screen again.
  if (!s->keptTrace.empty() && !ttyReleased()) writeAll(s->text->savedStdout, s->keptTrace);
  s->keptTrace.clear();
}

// After a stop (Ctrl-Z) and fg: the modes were undone, so the screen is set
// up again from nothing and the plot drawn whole.
void resume(Screen* s) {
  if (!s->onScreen) return;
  s->onScreen = false;
  s->text->protocol->clear(&s->picture, &s->out);
  if (!s->title.empty()) {
    ttySwitchOn(TtyMode::kTitleSaved, &s->out);
    appendTitle(s->title, s->text->reading, &s->out);
  }
  s->lastStrip.clear();
  s->lastPictureRows = -1;
  enterScreen(s);
  drawFrame(s);
}

// The label whose text covers cell (col, row), 0-based, or null.
const Screen::DrawnLabel* labelAt(const Screen* s, int col, int row) {
  for (const Screen::DrawnLabel& label : s->labels) {
    if (row == label.cells.row && col >= label.cells.col && col < label.cells.col + label.width) {
      return &label;
    }
  }
  return nullptr;
}

void handleToken(Screen* s, const InputToken& token) {
  Text* t = s->text;
  if (token.kind == InputToken::Kind::kKey) {
    if (s->onScreen) queueEvent(t->session, keyEventText(s->pointerX, s->pointerY, token.text));
    return;
  }
  if (token.kind == InputToken::Kind::kSpecialKey) {
    if (s->onScreen && t->session->specialKeys) {
      queueEvent(t->session, specialKeyEventText(s->pointerX, s->pointerY, token.specialKey));
    }
    return;
  }
  if (token.kind != InputToken::Kind::kMouse || !s->onScreen) return;
  // Extra buttons are not clicks, nor is the wheel unless special keys are
  // asked for; modifier bits are ignored.
  using Report = MouseReport::Kind;
  const MouseReport report = readMouseReport(token);
  if (report.kind == Report::kOther) return;
  if (report.kind == Report::kWheel && !t->session->specialKeys) return;
  int px = 0, py = 0;
  if (t->replies.sgrPixels && t->protocol->mousePixels) {
    const int origin = mousePixelOrigin(t->replies);
    px = token.x - origin;
    py = token.y - origin;
  } else {
    cellCentre(s->layout, token.x - 1, token.y - 1, &px, &py);
  }
  int x = 0, y = 0;
  // Below scale 1 a label's text covers more of the plot than the label
  // does, and its row may cover picture units: a click anywhere on the text
  // is a click on the label's own point, as in the window.
  const Screen::DrawnLabel* label =
      s->layout.scale < 1 ? labelAt(s, px / s->layout.cellWidth, py / s->layout.cellHeight)
                          : nullptr;
  bool onPlot = true;
  if (label != nullptr) {
    x = static_cast<int>(std::floor(label->x));
    y = static_cast<int>(std::floor(label->y));
  } else {
    onPlot = pixelToPlotPoint(s->layout, px, py, &x, &y);
  }
  if (onPlot) {
    s->pointerX = x;
    s->pointerY = y;
  }
  if (report.kind == Report::kRelease || report.kind == Report::kDrag) {
    // Beyond the plot too, at the plot point nearest to the pointer: a
    // release lost there would leave the caller's drag going.
    if (!t->session->drags || (!onPlot && !nearestPlotPoint(s->layout, px, py, &x, &y))) return;
    queueEvent(t->session, report.kind == Report::kRelease ? releaseEventText(x, y, report.button)
                                                           : motionEventText(x, y, report.button));
    return;
  }
  if (report.kind != Report::kMove && onPlot) {
    queueEvent(t->session, clickEventText(x, y, report.button));
  }
}

// The commands, carried out on the terminal.
class TextSurface : public PlotSurface {
 public:
  explicit TextSurface(Screen* s) : s_(s) {}

  std::string open(double plotWidth, double plotHeight) override {
    leaveScreen(s_);
    s_->plotWidth = plotWidth;
    s_->plotHeight = plotHeight;
    return {};
  }
  std::string resize(double plotWidth, double plotHeight) override {
    s_->plotWidth = plotWidth;
    s_->plotHeight = plotHeight;
    refit(s_);
    return {};
  }
  void setTitle(const std::string& title) override {
    s_->title = title;
    ttySwitchOn(TtyMode::kTitleSaved, &s_->out);
    appendTitle(title, s_->text->reading, &s_->out);
    flush(s_);
  }
  void show() override {
    enterScreen(s_);
    s_->fullRedraw = true;
    drawFrame(s_);
  }
  void render(DisplayList&& frame) override {
    enterScreen(s_);
    s_->shown = std::move(frame);
    drawFrame(s_);
  }
  void close() override { leaveScreen(s_); }
  // Trace lines written before a command was queued are drawn before it.
  void takeTraceFirst() { takeTrace(s_); }

 private:
  Screen* s_;
};

void runThread(Text* t) {
  Screen s;
  s.text = t;
  TextSurface surface(&s);
  // Resizes also interrupt ppoll here when this thread takes the signal;
  // the caller's thread keeps it blocked, so it never cuts short a sleep.
  sigset_t waitMask;
  pthread_sigmask(SIG_SETMASK, nullptr, &waitMask);
  sigdelset(&waitMask, ttyResizeSignal());
  bool running = true;
  bool reading = true;
  std::uint8_t buffer[4096];
  std::vector<InputToken> tokens;
  while (running) {
    pollfd fds[3] = {
        {t->wakeRead, POLLIN, 0}, {reading ? t->fd : -1, POLLIN, 0}, {t->traceRead, POLLIN, 0}};
    // An ESC that nothing follows soon is the Escape key, not a sequence's start.
    const timespec escapeWait = {0, kLoneEscapeNs};
    const int ready = ppoll(fds, 3, s.parser.awaitingEscape() ? &escapeWait : nullptr, &waitMask);
    if (ttyTakeContinued()) resume(&s);
    InputToken escape;
    if (ready == 0 && s.parser.finishEscape(&escape)) handleToken(&s, escape);
    if (ttyTakeResize()) refit(&s);
    if (ready < 0) continue;
    if (fds[2].revents) takeTrace(&s);
    if (fds[0].revents & POLLIN) {
      char drain[64];
      while (read(t->wakeRead, drain, sizeof drain) == sizeof drain) {
      }
      surface.takeTraceFirst();
      running = runCommands(t->session, &surface);
    }
    if (reading && fds[1].revents) {
      const ssize_t n = (fds[1].revents & POLLIN) ? read(t->fd, buffer, sizeof buffer) : ssize_t{0};
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        // Hung up or no more input: like a window closed from outside.
        reading = false;
        markGone(t);
        continue;
      }
      tokens.clear();
      s.parser.reportSpecialKeys(t->session->specialKeys);
      s.parser.feed(buffer, static_cast<std::size_t>(n), &tokens);
      for (const InputToken& token : tokens) handleToken(&s, token);
    }
  }
  leaveScreen(&s);
  std::lock_guard<std::mutex> lock(t->session->mutex);
  t->finished = true;
  t->session->changed.notify_all();
}

// ---------------------------------------------------------------- start-up

// Reads the replies until primary device attributes come or the deadline
// passes. Replies that come later are parsed by the thread and dropped.
TerminalReplies readReplies(int fd, bool sent) {
  TerminalReplies replies;
  if (!sent) return replies;
  InputParser parser;
  std::vector<InputToken> tokens;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kQueryDeadlineMs);
  std::uint8_t buffer[1024];
  while (!replies.attributesSeen) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd p = {fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    tokens.clear();
    parser.feed(buffer, static_cast<std::size_t>(n), &tokens);
    for (const InputToken& token : tokens) noteReply(token, &replies);
  }
  return replies;
}

// Sends the queries and reads their replies.
TerminalReplies askTerminal(int fd) {
  TerminalReplies replies;
  // Whether the terminal reads kitty images from this machine's memory:
  // only a local one can, and it unlinks the object it read.
  const std::string probe = kittyObjectName(~0u);
  Canvas pixel;
  pixel.width = pixel.height = 1;
  pixel.pixels.assign(1, 0);
  std::string queries;
  if (writeKittyObject(probe, pixel)) {
    appendKittySharedMemoryQuery(kKittySharedMemoryQueryId, probe, &queries);
  }
  queries.append(terminalQueries());
  const bool sent = writeAll(fd, queries);
  replies = readReplies(fd, sent);
  shm_unlink(probe.c_str());
  return replies;
}

// Whether standard output is this very terminal. /dev/tty's own device
// number says nothing about the terminal behind it, but only the
// controlling terminal tells its session.
bool stdoutIsOurTerminal() { return isatty(STDOUT_FILENO) && tcgetsid(STDOUT_FILENO) >= 0; }

// Standard output goes to a pipe the thread reads while the plot may be up.
bool takeStdout(Text* t, std::string* problem) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    *problem = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  std::fflush(stdout);
  t->savedStdout = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (t->savedStdout < 0 || dup2(pipeFds[1], STDOUT_FILENO) < 0) {
    *problem = std::string("cannot redirect the trace: ") + std::strerror(errno);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (t->savedStdout >= 0) close(t->savedStdout);
    t->savedStdout = -1;
    return false;
  }
  close(pipeFds[1]);
  fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  t->traceRead = pipeFds[0];
  return true;
}

// Standard output is the terminal again; what the thread did not take of
// the trace goes there (all of it when the thread is stuck).
void giveStdoutBack(Text* t, bool threadFinished) {
  if (t->savedStdout < 0) return;
  std::fflush(stdout);
  dup2(t->savedStdout, STDOUT_FILENO);
  if (threadFinished) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(t->traceRead, buffer, sizeof buffer)) > 0) {
      if (!writeAll(STDOUT_FILENO, std::string(buffer, static_cast<std::size_t>(n)))) break;
    }
    close(t->traceRead);
    t->traceRead = -1;
  }
  close(t->savedStdout);
  t->savedStdout = -1;
}

// ---------------------------------------------------------------- the driver

class TextDriver : public RunningDriver {
 public:
  explicit TextDriver(Text* text) : t_(text) {}

  void wake() override {
    const char wake = 1;
    ssize_t ignored = write(t_->wakeWrite, &wake, 1);
    (void)ignored;
  }

  // Stops the thread, waiting a bounded time for a frame being written, and
  // hands the terminal back as it was found. False when the thread is stuck
  // writing to a terminal that does not read (it is left to the process's
  // end).
  bool stop() override {
    if (!t_->thread.joinable()) return true;
    Session* session = t_->session;
    sendQuit(session);
    bool finished = false;
    {
      std::unique_lock<std::mutex> lock(session->mutex);
      finished = session->changed.wait_for(lock, kShutdownWait, [this] { return t_->finished; });
    }
    ttyRestoreAll();
    giveStdoutBack(t_, finished);
    if (!finished) {
      t_->thread.detach();
      return false;
    }
    t_->thread.join();
    ttySetResizeWake(-1);
    close(t_->wakeRead);
    close(t_->wakeWrite);
    close(t_->fd);
    return true;
  }

  ~TextDriver() override { delete t_; }

 private:
  Text* t_;
};

// The terminal must be restored before its fd is closed.
std::string failWith(int fd, Text* t, const std::string& why) {
  ttyRestoreAll();
  if (t != nullptr) giveStdoutBack(t, true);
  if (fd >= 0) close(fd);
  delete t;
  return why;
}

Offer offerText() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {Offer::Kind::kRefused, "/dev/tty is not a terminal"};
  const bool tty = isatty(fd) != 0;
  close(fd);
  if (!tty) return {Offer::Kind::kRefused, "/dev/tty is not a terminal"};
  return {Offer::Kind::kOffered, {}};
}

std::unique_ptr<RunningDriver> startText(Session* session, std::string* failure) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *failure = failWith(-1, nullptr, std::string("cannot open /dev/tty: ") + std::strerror(errno));
    return nullptr;
  }
  if (!isatty(fd)) {
    *failure = failWith(fd, nullptr, "/dev/tty is not a terminal");
    return nullptr;
  }
  std::string problem;
  if (!ttyBegin(fd, &problem)) {
    *failure = failWith(fd, nullptr, problem);
    return nullptr;
  }
  // Resizes never go to the caller's thread, so that they never cut short
  // a sleep of its, nor to the signal watcher started next: only the
  // drawing thread takes them. The termination signals go to neither.
  sigset_t resize;
  sigemptyset(&resize);
  sigaddset(&resize, ttyResizeSignal());
  pthread_sigmask(SIG_BLOCK, &resize, nullptr);
  handleTerminationSignals();
  Text* t = new Text();
  t->session = session;
  t->fd = fd;
  t->replies = askTerminal(fd);
  Protocol protocol = Protocol::kBlocks;
  if (!chooseProtocol(std::getenv("YUV_VIEWER_TEXT_PROTOCOL"), t->replies, &protocol, &problem)) {
    *failure = failWith(fd, t, problem);
    return nullptr;
  }
  t->directColor = hasDirectColor(t->replies);
  t->reading = terminalReading(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  t->protocol = &pictureProtocol(protocol, t->directColor, t->replies.kittySharedMemory);
  t->traceOnTty = stdoutIsOurTerminal();
  if (t->traceOnTty && !takeStdout(t, &problem)) {
    *failure = failWith(fd, t, problem);
    return nullptr;
  }
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    *failure = failWith(fd, t, std::string("cannot make a pipe: ") + std::strerror(errno));
    return nullptr;
  }
  t->wakeRead = wake[0];
  t->wakeWrite = wake[1];
  ttySetResizeWake(t->wakeWrite);
  {
    TerminationSignalsBlocked blocked;
    try {
      t->thread = std::thread(runThread, t);
    } catch (const std::system_error& e) {
      ttySetResizeWake(-1);
      close(t->wakeRead);
      close(t->wakeWrite);
      *failure = failWith(fd, t, std::string("cannot start the drawing thread: ") + e.what());
      return nullptr;
    }
  }
  return std::make_unique<TextDriver>(t);
}

}  // namespace

const Driver kTextDriver = {
    "text",
    "no text terminal (/dev/tty is not a terminal)",
    "in a terminal for the text terminal",
    offerText,
    startText,
};

}  // namespace aqt
