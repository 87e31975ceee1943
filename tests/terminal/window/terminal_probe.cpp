// A small program on the window terminal for the window tests: it reads one
// command a line on standard input, makes the terminal calls it names, and
// answers every command with a line starting "ok", so a test can act on the
// window between calls. While it reads, it is busy as far as the terminal
// is concerned: events that come meanwhile must wait in the queue.
//
//   init | accept N | open N | size W H | title TEXT | color R G B
//   fontsize S | fontname NAME | label X Y ANGLE ALIGN TEXT   (ALIGN like center|middle)
//   image X Y W H PIXW PIXH SEED   a pattern bitmap made from SEED
//   grayimage X Y W H PIXW PIXH    gray pixels 0, 1, 2, ... (wrapping at 256)
//   say TEXT (unflushed, no answer) | render | wait N | frames N PIXW PIXH | memory | close |
//   terminate | exit STATUS
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "aquaterm.h"

namespace {

int alignFlags(const std::string& names) {
  int flags = 0;
  std::stringstream in(names);
  std::string name;
  while (std::getline(in, name, '|')) {
    if (name == "left") flags |= AQTAlignLeft;
    if (name == "center") flags |= AQTAlignCenter;
    if (name == "right") flags |= AQTAlignRight;
    if (name == "middle") flags |= AQTAlignMiddle;
    if (name == "baseline") flags |= AQTAlignBaseline;
    if (name == "bottom") flags |= AQTAlignBottom;
    if (name == "top") flags |= AQTAlignTop;
  }
  return flags;
}

// The test harness computes the same bytes: pixel (row r, column c) of the
// bitmap made from seed s is ((r*7 + c*3 + s) & 255, (r*13 + c + 2s) & 255,
// (c*5 + r + 3s) & 255).
void fillPattern(std::vector<unsigned char>* bitmap, int width, int height, int seed) {
  bitmap->resize(static_cast<std::size_t>(width) * height * 3);
  unsigned char* p = bitmap->data();
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      *p++ = static_cast<unsigned char>(r * 7 + c * 3 + seed);
      *p++ = static_cast<unsigned char>(r * 13 + c + 2 * seed);
      *p++ = static_cast<unsigned char>(c * 5 + r + 3 * seed);
    }
  }
}

// Peak and current resident size in kB, from /proc.
void printMemory() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  long peak = -1, current = -1;
  char line[256];
  while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
    std::sscanf(line, "VmHWM: %ld", &peak);
    std::sscanf(line, "VmRSS: %ld", &current);
  }
  if (f != nullptr) std::fclose(f);
  std::printf("ok memory %ld %ld\n", peak, current);
}

}  // namespace

int main() {
  std::string line;
  std::vector<unsigned char> bitmap;
  char event[AQTEventTextMax + 1];
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "init") {
      aqtInit();
    } else if (cmd == "accept") {
      int flag = 0;
      in >> flag;
      aqtSetAcceptingEvents(flag);
    } else if (cmd == "open") {
      int n = 0;
      in >> n;
      aqtOpenPlot(n);
    } else if (cmd == "size") {
      float w = 0, h = 0;
      in >> w >> h;
      aqtSetPlotSize(w, h);
    } else if (cmd == "title") {
      std::string title;
      std::getline(in >> std::ws, title);
      aqtSetPlotTitle(title.c_str());
    } else if (cmd == "color") {
      float r = 0, g = 0, b = 0;
      in >> r >> g >> b;
      aqtSetColor(r, g, b);
    } else if (cmd == "fontsize") {
      float s = 0;
      in >> s;
      aqtSetFontsize(s);
    } else if (cmd == "fontname") {
      std::string name;
      std::getline(in >> std::ws, name);
      aqtSetFontname(name.c_str());
    } else if (cmd == "label") {
      float x = 0, y = 0, angle = 0;
      std::string align, text;
      in >> x >> y >> angle >> align;
      std::getline(in >> std::ws, text);
      aqtAddLabel(text.c_str(), x, y, angle, alignFlags(align));
    } else if (cmd == "image") {
      float x = 0, y = 0, w = 0, h = 0;
      int pw = 0, ph = 0, seed = 0;
      in >> x >> y >> w >> h >> pw >> ph >> seed;
      fillPattern(&bitmap, pw, ph, seed);
      aqtAddImageWithBitmap(bitmap.data(), pw, ph, x, y, w, h);
      // The terminal must have taken its copy: spoil ours.
      std::memset(bitmap.data(), 0x5A, bitmap.size());
    } else if (cmd == "grayimage") {
      float x = 0, y = 0, w = 0, h = 0;
      int pw = 0, ph = 0;
      in >> x >> y >> w >> h >> pw >> ph;
      bitmap.resize(static_cast<std::size_t>(pw) * ph * 3);
      for (std::size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = static_cast<unsigned char>(i / 3);
      aqtAddImageWithBitmap(bitmap.data(), pw, ph, x, y, w, h);
    } else if (cmd == "say") {
      // Left in stdout's buffer on purpose: the terminal must flush it when
      // it ends the process.
      std::string text;
      std::getline(in >> std::ws, text);
      std::printf("%s\n", text.c_str());
      continue;
    } else if (cmd == "render") {
      aqtRenderPlot();
    } else if (cmd == "select") {
      int n = 0;
      in >> n;
      std::printf("selected %d\n", aqtSelectPlot(n));
    } else if (cmd == "wait") {
      int n = 1;
      in >> n;
      for (int i = 0; i < n; ++i) {
        aqtWaitNextEvent(event);
        std::printf("event %s\n", event);
        std::fflush(stdout);
      }
    } else if (cmd == "frames") {
      int n = 0, pw = 0, ph = 0;
      in >> n >> pw >> ph;
      fillPattern(&bitmap, pw, ph, 0);
      for (int i = 0; i < n; ++i) {
        bitmap[0] = static_cast<unsigned char>(i);
        aqtAddImageWithBitmap(bitmap.data(), pw, ph, 0, 0, pw, ph);
        aqtRenderPlot();
      }
    } else if (cmd == "memory") {
      printMemory();
    } else if (cmd == "close") {
      aqtClosePlot();
    } else if (cmd == "terminate") {
      aqtTerminate();
    } else if (cmd == "exit") {
      int status = 0;
      in >> status;
      std::printf("ok exit\n");
      std::fflush(stdout);
      return status;
    }
    std::printf("ok %s\n", cmd.c_str());
    std::fflush(stdout);
  }
  return 0;
}
