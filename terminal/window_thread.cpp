// The window thread: the only thread that calls SDL. It owns the window, the
// renderer, the textures and the fonts, draws the frames the caller hands
// over, redraws the last one on expose and resize, and turns clicks and keys
// into event texts for the caller.
#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_ttf.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "aquaterm.h"
#include "font_lookup.h"
#include "plot_geometry.h"
#include "terminal_state.h"

namespace aqt {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
// Xlib reports errors through a process-wide callback without a context
// pointer, so the window it must know about lives here. Errors about our own
// window, and missing-window errors in general, come when another client
// destroys the window while SDL still works on it (SDL itself queries the
// window tree as it handles the destruction); they are expected and must not
// end the process the way Xlib's default handler does. Everything else goes
// to the handler that was there before.
std::atomic<unsigned long> g_xWindow{0};
XErrorHandler g_previousXErrorHandler = nullptr;

int ignoreErrorsOnOurWindow(Display* display, XErrorEvent* error) {
  const unsigned long ours = g_xWindow.load();
  if (ours != 0 && error->resourceid == ours) return 0;
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  return g_previousXErrorHandler != nullptr ? g_previousXErrorHandler(display, error) : 0;
}

void watchXErrors(Display* display, unsigned long window) {
  g_xWindow = window;
  XErrorHandler previous = XSetErrorHandler(ignoreErrorsOnOurWindow);
  if (previous != ignoreErrorsOnOurWindow) g_previousXErrorHandler = previous;
  (void)display;
}
#endif

// Around the letterboxed plot.
constexpr Uint8 kBarGray = 48;
// Label sizes are clamped to this many pixels so a huge size cannot ask for a
// surface larger than the renderer can hold.
constexpr int kMaxFontPixels = 1024;
// Spare image textures kept for the next frames of the same size.
constexpr std::size_t kMaxSpareTextures = 2;

struct LabelTexture {
  SDL_Texture* texture = nullptr;
  int pixelSize = 0;  // the font size it was made at
  int width = 0;
  int height = 0;
  int ascent = 0;
};

struct ImageTexture {
  SDL_Texture* texture = nullptr;
  int width = 0;
  int height = 0;
};

struct Window {
  Terminal* terminal = nullptr;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  bool destroyedOutside = false;  // the X window is gone: SDL must not touch it
  unsigned long xWindow = 0;
  int maxTextureWidth = 0;
  int maxTextureHeight = 0;
  double plotWidth = 640;
  double plotHeight = 480;
  DisplayList shown;  // the last rendered frame
  std::unordered_map<const Item*, ImageTexture> images;
  std::unordered_map<const Item*, LabelTexture> labels;
  std::vector<ImageTexture> spareImages;
  std::map<std::string, std::string> fontFiles;  // family -> file
  std::map<std::pair<std::string, int>, TTF_Font*> fonts;
};

void destroyImageTexture(ImageTexture* t) {
  if (t->texture != nullptr) SDL_DestroyTexture(t->texture);
  t->texture = nullptr;
}

void releaseTextures(Window* w) {
  for (auto& entry : w->images) destroyImageTexture(&entry.second);
  for (auto& t : w->spareImages) destroyImageTexture(&t);
  for (auto& entry : w->labels) SDL_DestroyTexture(entry.second.texture);
  w->images.clear();
  w->spareImages.clear();
  w->labels.clear();
}

void releaseFonts(Window* w) {
  for (auto& entry : w->fonts) {
    if (entry.second != nullptr) TTF_CloseFont(entry.second);
  }
  w->fonts.clear();
}

void destroyWindow(Window* w) {
  if (w->window == nullptr) return;
  releaseTextures(w);
  if (!w->destroyedOutside) {
    SDL_DestroyRenderer(w->renderer);
    SDL_DestroyWindow(w->window);
  }
  w->renderer = nullptr;
  w->window = nullptr;
  w->shown.clear();
}

Size usableArea(SDL_Window* window) {
  int display = window != nullptr ? SDL_GetWindowDisplayIndex(window) : 0;
  if (display < 0) display = 0;
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(display, &r) != 0) {
    if (SDL_GetDisplayBounds(display, &r) != 0) return {1024, 768};
  }
  return {r.w, r.h};
}

std::string openWindow(Window* w) {
  const Size size = initialWindowSize(w->plotWidth, w->plotHeight, usableArea(nullptr));
  w->window =
      SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width, size.height,
                       SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (w->window == nullptr) return SDL_GetError();
  w->renderer = SDL_CreateRenderer(w->window, -1, 0);
  if (w->renderer == nullptr) {
    std::string why = SDL_GetError();
    SDL_DestroyWindow(w->window);
    w->window = nullptr;
    return why;
  }
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(w->renderer, &info) == 0) {
    w->maxTextureWidth = info.max_texture_width;
    w->maxTextureHeight = info.max_texture_height;
  }
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
#if defined(SDL_VIDEO_DRIVER_X11)
  if (SDL_GetWindowWMInfo(w->window, &wm) == SDL_TRUE && wm.subsystem == SDL_SYSWM_X11) {
    w->xWindow = wm.info.x11.window;
    watchXErrors(wm.info.x11.display, w->xWindow);
  }
#endif
  w->destroyedOutside = false;
  return {};
}

void fitWindowToPlot(Window* w) {
  if (w->window == nullptr) return;
  const Size size = initialWindowSize(w->plotWidth, w->plotHeight, usableArea(w->window));
  SDL_SetWindowSize(w->window, size.width, size.height);
}

Size outputSize(const Window* w) {
  Size out{0, 0};
  SDL_GetRendererOutputSize(w->renderer, &out.width, &out.height);
  return out;
}

TTF_Font* fontFor(Window* w, const std::string& family, int pixels) {
  auto file = w->fontFiles.find(family);
  if (file == w->fontFiles.end()) file = w->fontFiles.emplace(family, fontFileFor(family)).first;
  if (file->second.empty()) return nullptr;
  const auto key = std::make_pair(file->second, pixels);
  auto font = w->fonts.find(key);
  if (font == w->fonts.end()) {
    // Point sizes at 72 dpi are pixel sizes.
    font = w->fonts.emplace(key, TTF_OpenFont(file->second.c_str(), pixels)).first;
  }
  return font->second;
}

// RGB bytes to the texture's 32-bit XRGB pixels, unchanged in value.
void convertRows(const Item& image, void* pixels, int pitch) {
  const std::uint8_t* src = image.pixels.data();
  for (int row = 0; row < image.pixHigh; ++row) {
    Uint32* dst = reinterpret_cast<Uint32*>(static_cast<std::uint8_t*>(pixels) +
                                            static_cast<std::size_t>(row) * pitch);
    for (int col = 0; col < image.pixWide; ++col, src += 3) {
      dst[col] = 0xFF000000u | (Uint32{src[0]} << 16) | (Uint32{src[1]} << 8) | src[2];
    }
  }
}

ImageTexture uploadImage(Window* w, const Item& image) {
  ImageTexture t;
  if ((w->maxTextureWidth > 0 && image.pixWide > w->maxTextureWidth) ||
      (w->maxTextureHeight > 0 && image.pixHigh > w->maxTextureHeight)) {
    return t;
  }
  auto spare = std::find_if(
      w->spareImages.begin(), w->spareImages.end(),
      [&](const ImageTexture& s) { return s.width == image.pixWide && s.height == image.pixHigh; });
  if (spare != w->spareImages.end()) {
    t = *spare;
    w->spareImages.erase(spare);
  } else {
    t.texture = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                  image.pixWide, image.pixHigh);
    if (t.texture == nullptr) return t;
    SDL_SetTextureScaleMode(t.texture, SDL_ScaleModeNearest);
    t.width = image.pixWide;
    t.height = image.pixHigh;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(t.texture, nullptr, &pixels, &pitch) == 0) {
    convertRows(image, pixels, pitch);
    SDL_UnlockTexture(t.texture);
  }
  return t;
}

LabelTexture makeLabelTexture(Window* w, const Item& label, int pixels) {
  LabelTexture t;
  t.pixelSize = pixels;
  TTF_Font* font = fontFor(w, label.fontName, pixels);
  if (font == nullptr || label.text.empty()) return t;
  const SDL_Color color = {label.color.r, label.color.g, label.color.b, 255};
  SDL_Surface* surface = TTF_RenderUTF8_Blended(font, label.text.c_str(), color);
  if (surface == nullptr) return t;
  t.texture = SDL_CreateTextureFromSurface(w->renderer, surface);
  t.width = surface->w;
  t.height = surface->h;
  t.ascent = TTF_FontAscent(font);
  SDL_FreeSurface(surface);
  if (t.texture != nullptr) SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
  return t;
}

// Brings the texture caches in line with the shown frame: items that left
// the frame give up their textures (image ones kept for reuse), new images
// are uploaded.
void syncTextures(Window* w) {
  std::unordered_map<const Item*, ImageTexture> images;
  std::unordered_map<const Item*, LabelTexture> labels;
  for (const ItemRef& item : w->shown) {
    if (item->kind == Item::Kind::kImage) {
      auto old = w->images.find(item.get());
      if (old != w->images.end()) {
        images.emplace(item.get(), old->second);
        w->images.erase(old);
      }
    } else {
      auto old = w->labels.find(item.get());
      if (old != w->labels.end()) {
        labels.emplace(item.get(), old->second);
        w->labels.erase(old);
      }
    }
  }
  for (auto& entry : w->images) {
    if (w->spareImages.size() < kMaxSpareTextures && entry.second.texture != nullptr) {
      w->spareImages.push_back(entry.second);
    } else {
      destroyImageTexture(&entry.second);
    }
  }
  for (auto& entry : w->labels) SDL_DestroyTexture(entry.second.texture);
  w->images = std::move(images);
  w->labels = std::move(labels);
  for (const ItemRef& item : w->shown) {
    if (item->kind == Item::Kind::kImage && w->images.count(item.get()) == 0) {
      w->images.emplace(item.get(), uploadImage(w, *item));
    }
  }
}

void drawLabel(Window* w, const Item& label, const Viewport& vp) {
  const int pixels =
      std::clamp(static_cast<int>(std::lround(label.fontSize * vp.scale)), 1, kMaxFontPixels);
  LabelTexture& t = w->labels[&label];
  if (t.pixelSize != pixels) {
    if (t.texture != nullptr) SDL_DestroyTexture(t.texture);
    t = makeLabelTexture(w, label, pixels);
  }
  if (t.texture == nullptr) return;
  double dx = 0;  // left
  if (label.align & AQTAlignCenter) dx = t.width / 2.0;
  if (label.align & AQTAlignRight) dx = t.width;
  double dy = t.ascent;  // baseline
  if (label.align & AQTAlignMiddle) dy = t.height / 2.0;
  if (label.align & AQTAlignTop) dy = 0;
  if (label.align & AQTAlignBottom) dy = t.height;
  const double ax = vp.x + label.x * vp.scale;
  const double ay = vp.y + (w->plotHeight - label.y) * vp.scale;
  const SDL_FRect dst = {static_cast<float>(ax - dx), static_cast<float>(ay - dy),
                         static_cast<float>(t.width), static_cast<float>(t.height)};
  const SDL_FPoint pivot = {static_cast<float>(dx), static_cast<float>(dy)};
  // Plot angles turn counter-clockwise with y up; SDL's turn clockwise.
  SDL_RenderCopyExF(w->renderer, t.texture, nullptr, &dst, -label.angle, &pivot, SDL_FLIP_NONE);
}

void drawImage(Window* w, const Item& image, const Viewport& vp) {
  auto t = w->images.find(&image);
  if (t == w->images.end() || t->second.texture == nullptr) return;
  const PlotRect& r = image.bounds;
  const SDL_FRect dst = {static_cast<float>(vp.x + r.left * vp.scale),
                         static_cast<float>(vp.y + (w->plotHeight - r.top) * vp.scale),
                         static_cast<float>((r.right - r.left) * vp.scale),
                         static_cast<float>((r.top - r.bottom) * vp.scale)};
  SDL_RenderCopyF(w->renderer, t->second.texture, nullptr, &dst);
}

void redraw(Window* w) {
  if (w->window == nullptr || w->destroyedOutside) return;
  const Viewport vp = letterbox(outputSize(w), w->plotWidth, w->plotHeight);
  SDL_RenderSetClipRect(w->renderer, nullptr);
  SDL_SetRenderDrawColor(w->renderer, kBarGray, kBarGray, kBarGray, 255);
  SDL_RenderClear(w->renderer);
  const SDL_Rect plot = {static_cast<int>(vp.x), static_cast<int>(vp.y),
                         static_cast<int>(std::ceil(vp.width)),
                         static_cast<int>(std::ceil(vp.height))};
  SDL_RenderSetClipRect(w->renderer, &plot);
  SDL_SetRenderDrawColor(w->renderer, 255, 255, 255, 255);
  SDL_RenderFillRect(w->renderer, &plot);
  for (const ItemRef& item : w->shown) {
    if (item->kind == Item::Kind::kImage) {
      drawImage(w, *item, vp);
    } else {
      drawLabel(w, *item, vp);
    }
  }
  SDL_RenderPresent(w->renderer);
}

void showFrame(Window* w, DisplayList&& frame) {
  // The old frame stays alive until the caches no longer point into it.
  DisplayList old = std::move(w->shown);
  w->shown = std::move(frame);
  syncTextures(w);
  if (w->window != nullptr && !(SDL_GetWindowFlags(w->window) & SDL_WINDOW_SHOWN)) {
    SDL_ShowWindow(w->window);
  }
  redraw(w);
}

void queueEvent(Window* w, std::string text) {
  Terminal* t = w->terminal;
  std::lock_guard<std::mutex> lock(t->mutex);
  if (!t->accepting) return;
  if (text.size() > 127) text.resize(127);
  if (t->events.size() >= kMaxQueuedEvents) return;
  t->events.push_back(std::move(text));
  t->changed.notify_all();
}

void windowGone(Window* w) {
  std::lock_guard<std::mutex> lock(w->terminal->mutex);
  w->terminal->windowGone = true;
  w->terminal->changed.notify_all();
}

// The plot point under the window point (x, y) (SDL mouse coordinates).
bool plotPointAt(Window* w, int x, int y, int* px, int* py) {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(w->window, &ww, &wh);
  const Size out = outputSize(w);
  if (ww <= 0 || wh <= 0) return false;
  // High-DPI: mouse positions are in window points, drawing in pixels.
  const int ox = static_cast<int>(std::floor((x + 0.5) * out.width / ww));
  const int oy = static_cast<int>(std::floor((y + 0.5) * out.height / wh));
  const Viewport vp = letterbox(out, w->plotWidth, w->plotHeight);
  return pixelToPlot(vp, w->plotHeight, ox, oy, px, py);
}

bool ownWindow(Window* w, Uint32 windowID) {
  return w->window != nullptr && SDL_GetWindowID(w->window) == windowID;
}

void handleSdlEvent(Window* w, const SDL_Event& ev, bool* redrawNeeded) {
  char text[160];
  switch (ev.type) {
    case SDL_WINDOWEVENT:
      if (!ownWindow(w, ev.window.windowID)) break;
      if (ev.window.event == SDL_WINDOWEVENT_CLOSE) windowGone(w);
      if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
          ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        *redrawNeeded = true;
      }
      break;
    case SDL_MOUSEBUTTONDOWN: {
      if (!ownWindow(w, ev.button.windowID) || ev.button.which == SDL_TOUCH_MOUSEID) break;
      if (ev.button.button < SDL_BUTTON_LEFT || ev.button.button > SDL_BUTTON_RIGHT) break;
      int x = 0, y = 0;
      if (!plotPointAt(w, ev.button.x, ev.button.y, &x, &y)) break;
      std::snprintf(text, sizeof text, "1:{%d, %d}:%d", x, y, ev.button.button);
      queueEvent(w, text);
      break;
    }
    case SDL_TEXTINPUT: {
      if (!ownWindow(w, ev.text.windowID)) break;
      int mx = 0, my = 0;
      SDL_GetMouseState(&mx, &my);
      int x = 0, y = 0;
      plotPointAt(w, mx, my, &x, &y);
      std::snprintf(text, sizeof text, "2:{%d, %d}:%s", x, y, ev.text.text);
      queueEvent(w, text);
      break;
    }
    case SDL_SYSWMEVENT:
#if defined(SDL_VIDEO_DRIVER_X11)
      if (ev.syswm.msg->subsystem == SDL_SYSWM_X11 && w->xWindow != 0) {
        const XEvent& x = ev.syswm.msg->msg.x11.event;
        if (x.type == DestroyNotify && x.xdestroywindow.window == w->xWindow) {
          w->destroyedOutside = true;
          windowGone(w);
        }
      }
#endif
      break;
    default:
      break;
  }
}

// Carries out the queued commands in order. Returns false on quit.
bool runCommands(Window* w) {
  Terminal* t = w->terminal;
  std::deque<Command> commands;
  {
    std::lock_guard<std::mutex> lock(t->mutex);
    commands.swap(t->commands);
  }
  bool keepRunning = true;
  for (Command& c : commands) {
    std::string failure;
    switch (c.kind) {
      case Command::Kind::kOpen:
        destroyWindow(w);
        w->plotWidth = c.width;
        w->plotHeight = c.height;
        failure = openWindow(w);
        break;
      case Command::Kind::kSetSize:
        w->plotWidth = c.width;
        w->plotHeight = c.height;
        fitWindowToPlot(w);
        break;
      case Command::Kind::kSetTitle:
        if (w->window != nullptr) SDL_SetWindowTitle(w->window, c.text.c_str());
        break;
      case Command::Kind::kShow:
        if (w->window != nullptr) {
          SDL_ShowWindow(w->window);
          redraw(w);
        }
        break;
      case Command::Kind::kRender:
        showFrame(w, std::move(c.frame));
        break;
      case Command::Kind::kClose:
        destroyWindow(w);
        break;
      case Command::Kind::kQuit:
        keepRunning = false;
        break;
    }
    std::lock_guard<std::mutex> lock(t->mutex);
    if (!failure.empty()) t->failure = failure;
    t->lastDone = c.sequence;
    t->changed.notify_all();
    if (!keepRunning) break;
  }
  return keepRunning;
}

// SDL falls back to drivers that show nothing when it finds no display; a
// window there could never be seen, clicked or closed. They count only when
// asked for by name.
bool onScreenDriver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  const std::string name = driver;
  if (name != "offscreen" && name != "dummy") return true;
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  return asked != nullptr && SDL_strcasestr(asked, driver) != nullptr;
}

// SDL opens D-Bus, the X11 extension and the GL libraries at run time and
// closes them at SDL_Quit. What they keep allocated for the process's life is
// then attributed to no module, which hides where it comes from from leak
// checkers; pinning the libraries keeps them named. Costs nothing: the
// libraries stay mapped until the process ends, as they would when linked.
void pinRuntimeLibraries() {
  static const char* const kLibraries[] = {"libX11.so.6", "libXext.so.6",   "libXcursor.so.1",
                                           "libXi.so.6",  "libXfixes.so.3", "libXrandr.so.2",
                                           "libXss.so.1", "libGL.so.1",     "libxkbcommon.so.0",
                                           "libEGL.so.1", "libdbus-1.so.3"};
  for (const char* name : kLibraries) {
    // Deliberately never closed.
    dlopen(name, RTLD_LAZY | RTLD_NODELETE);
  }
}

// Starts SDL; empty on success, else the reason.
std::string startSdl(Terminal* t) {
  pinRuntimeLibraries();
  // Ctrl-C and termination signals keep their usual effect on the process.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return SDL_GetError();
  if (!onScreenDriver()) {
    SDL_Quit();
    return "no display (DISPLAY is not set or no window system is running)";
  }
  if (TTF_Init() != 0) {
    std::string why = TTF_GetError();
    SDL_Quit();
    return why;
  }
  const Uint32 wake = SDL_RegisterEvents(1);
  if (wake == static_cast<Uint32>(-1)) {
    TTF_Quit();
    SDL_Quit();
    return "no user event type left";
  }
  t->wakeEvent = wake;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  return {};
}

}  // namespace

void runWindowThread(Terminal* terminal) {
  std::string failure = startSdl(terminal);
  {
    std::lock_guard<std::mutex> lock(terminal->mutex);
    terminal->failure = failure;
    terminal->ready = true;
    terminal->changed.notify_all();
  }
  if (!failure.empty()) return;

  Window w;
  w.terminal = terminal;
  bool running = true;
  while (running) {
    if (w.window == nullptr || w.destroyedOutside) {
      // No window to pump events for, and SDL's wake-up needs one: wait for
      // the caller's next command instead.
      {
        std::unique_lock<std::mutex> lock(terminal->mutex);
        terminal->commandQueued.wait(lock, [terminal] { return !terminal->commands.empty(); });
      }
      running = runCommands(&w);
      continue;
    }
    SDL_Event ev;
    if (SDL_WaitEvent(&ev) == 0) continue;
    bool redrawNeeded = false;
    do {
      if (ev.type == terminal->wakeEvent) {
        running = runCommands(&w);
        if (!running) break;
      } else {
        handleSdlEvent(&w, ev, &redrawNeeded);
      }
    } while (SDL_PollEvent(&ev));
    if (running && redrawNeeded) redraw(&w);
  }
  destroyWindow(&w);
  releaseFonts(&w);
  TTF_Quit();
  // A window destroyed from outside leaves SDL's record of it dangling; let
  // the process end take the display connection instead.
  if (!w.destroyedOutside) SDL_Quit();
}

}  // namespace aqt
