// The window thread (see window_state.h for the SDL calls it leaves to the
// caller's side). It owns the window, the renderer, the label textures and the fonts, draws
// the frames the caller hands over, redraws the last one on expose and
// resize, and turns clicks and keys into event texts for the caller.
//
// Drawing goes to the window's own framebuffer: images are converted straight
// into it, labels and fills go through SDL's software renderer on the same
// surface. Under X that framebuffer is shared memory with the server: one
// pass over the pixels per frame, the same exact bytes on every machine, and
// no GL stack. Wayland gives SDL no framebuffer of its own, so there SDL
// keeps it in a texture that a GL renderer puts on screen unscaled, which
// keeps the bytes.
#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "aquaterm.h"
#include "core/event_text.h"
#include "core/image_blit.h"
#include "core/plot_geometry.h"
#include "core/session.h"
#include "core/terminal_exit.h"
#include "core/utf8_text.h"
#include "env.h"
#include "window/font_lookup.h"
#include "window/window_stack.h"
#include "window/window_state.h"

namespace aqt {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
// Xlib reports errors through a process-wide callback without a context
// pointer, so the window it must know about lives here. Errors about our own
// window, and missing-window errors in general, come when another client
// destroys the window while SDL still works on it (SDL itself queries the
// window tree as it handles the destruction), or when a wake-up SDL sent to a
// window reaches the server after the window is gone; they are expected and
// must not end the process the way Xlib's default handler does. Everything
// else goes to the handler that was there before.
std::atomic<unsigned long> g_xWindow{0};
XErrorHandler g_previousXErrorHandler = nullptr;

int ignoreErrorsOnOurWindow(Display* display, XErrorEvent* error) {
  const unsigned long ours = g_xWindow.load();
  if (ours != 0 && error->resourceid == ours) return 0;
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  return g_previousXErrorHandler != nullptr ? g_previousXErrorHandler(display, error) : 0;
}

// Installed before SDL opens its display connections: SDL chains to the
// handler it found and puts that one back when it shuts down, and a late
// error can still be read then, while SDL closes its connections.
void installXErrorHandler() {
  XErrorHandler previous = XSetErrorHandler(ignoreErrorsOnOurWindow);
  if (previous != ignoreErrorsOnOurWindow) g_previousXErrorHandler = previous;
}

// The X server went away (or the connection broke). Xlib calls this on
// whichever thread noticed, the window thread or the caller's in a wake-up,
// and ends the process itself if it returns. Nothing can shut SDL down over
// a dead connection, and exit would run the libraries' finalisers under the
// other thread, so the process ends at once.
int endOnLostDisplay(Display*) {
  endProcessAtOnce(kStatusDisplayLost,
                   "Lost the graphics terminal: the connection to the X display broke");
}
#endif

// The display server went away where Xlib does not say so itself (a Wayland
// compositor ending), which SDL reports as a quit; see endOnLostDisplay.
[[noreturn]] void endOnLostDisplayConnection() {
  const char* driver = SDL_GetCurrentVideoDriver();
  std::string display = driver != nullptr ? driver : "video";
  if (display == "wayland") display = "Wayland";
  if (display == "x11") display = "X";
  endProcessAtOnce(kStatusDisplayLost, "Lost the graphics terminal: the connection to the " +
                                           display + " display broke");
}

// Around the letterboxed plot.
constexpr Uint8 kBarGray = 48;
// Label sizes are clamped to this many pixels so a huge size cannot ask for a
// surface larger than the renderer can hold.
constexpr int kMaxFontPixels = 1024;
// Open fonts kept (one per file and pixel size); resizing through many sizes
// starts the cache afresh rather than holding every size ever used.
constexpr std::size_t kMaxOpenFonts = 16;

struct LabelTexture {
  SDL_Texture* texture = nullptr;
  int pixelSize = 0;  // the font size it was made at
  int width = 0;
  int height = 0;
  int ascent = 0;
};

struct Window {
  WindowShared* shared = nullptr;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  bool destroyedOutside = false;  // the X window is gone: SDL must not touch it
  // SDL_ShowWindow was called for this window. It is called once only: on X
  // it blocks until the window is mapped, which a window destroyed from
  // outside (whose DestroyNotify is still queued) never is; and a window the
  // user has since hidden or minimised stays so.
  bool showCalled = false;
  unsigned long xWindow = 0;
  double plotWidth = 640;
  double plotHeight = 480;
  StackPlace place;   // held while the window is open
  std::string title;  // valid UTF-8
  DisplayList shown;  // the last rendered frame
  std::unordered_map<const Item*, LabelTexture> labels;
  // For windows whose pixels are not 32-bit XRGB: images are drawn here
  // first and converted by SDL.
  SDL_Surface* scratch = nullptr;
  std::map<std::string, std::string> fontFiles;  // family -> file
  std::map<std::pair<std::string, int>, TTF_Font*> fonts;
};

void releaseTextures(Window* w) {
  for (auto& entry : w->labels) SDL_DestroyTexture(entry.second.texture);
  w->labels.clear();
  if (w->scratch != nullptr) SDL_FreeSurface(w->scratch);
  w->scratch = nullptr;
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
  // Our own destruction must not read as one from outside when its
  // DestroyNotify comes in.
  w->xWindow = 0;
#if defined(SDL_VIDEO_DRIVER_X11)
  g_xWindow = 0;
#endif
  if (!w->destroyedOutside) {
    SDL_DestroyRenderer(w->renderer);
    SDL_DestroyWindow(w->window);
  }
  w->renderer = nullptr;
  w->window = nullptr;
  w->place = StackPlace();
  w->shown.clear();
}

// The usable area (the screen less panels and docks) of the display the
// window is on, or of the first display.
ScreenRect usableArea(SDL_Window* window) {
  int display = window != nullptr ? SDL_GetWindowDisplayIndex(window) : 0;
  if (display < 0) display = 0;
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(display, &r) != 0 || r.w <= 0 || r.h <= 0) {
    if (SDL_GetDisplayBounds(display, &r) != 0) return {0, 0, 1024, 768};
  }
  return {r.x, r.y, r.w, r.h};
}

void showWindow(Window* w) {
  if (w->window == nullptr || w->showCalled || w->destroyedOutside) return;
  SDL_ShowWindow(w->window);
  w->showCalled = true;
}

std::string openWindow(Window* w);

// Sizes the window for the plot. A window not yet shown is made afresh at the
// new size and place (centred, set off from the other windows open on the
// display): a window system may take the size a window was made with, not
// one set later, when it first shows it (Wayland compositors do), and a
// window manager then places it at that size. Once shown (the user may have
// moved it) it is resized and only kept inside the usable area. Returns why a
// new window could not be made, or nothing.
std::string fitWindowToPlot(Window* w) {
  if (w->window == nullptr) return {};
  if (!w->showCalled) {
    destroyWindow(w);
    return openWindow(w);
  }
  const ScreenRect area = usableArea(w->window);
  const Size size = initialWindowSize(w->plotWidth, w->plotHeight, {area.width, area.height});
  int x = 0, y = 0, currentW = 0, currentH = 0;
  SDL_GetWindowPosition(w->window, &x, &y);
  SDL_GetWindowSize(w->window, &currentW, &currentH);
  if (currentW != size.width || currentH != size.height) {
    SDL_SetWindowSize(w->window, size.width, size.height);
  }
  // Inside the area, as near the current place as it can be.
  const Point place = {std::max(area.x, std::min(x, area.x + area.width - size.width)),
                       std::max(area.y, std::min(y, area.y + area.height - size.height))};
  if (place.x != x || place.y != y) SDL_SetWindowPosition(w->window, place.x, place.y);
  return {};
}

std::string displayName() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = SDL_getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

std::string openWindow(Window* w) {
  const ScreenRect area = usableArea(nullptr);
  const Size size = initialWindowSize(w->plotWidth, w->plotHeight, {area.width, area.height});
  w->place = StackPlace(displayName());
  const Point place = windowPosition(area, size, w->place.index());
  w->window = SDL_CreateWindow(w->title.c_str(), place.x, place.y, size.width, size.height,
                               SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (w->window == nullptr) {
    w->place = StackPlace();
    return SDL_GetError();
  }
  w->renderer = SDL_CreateRenderer(w->window, -1, SDL_RENDERER_SOFTWARE);
  if (w->renderer == nullptr) {
    std::string why = SDL_GetError();
    SDL_DestroyWindow(w->window);
    w->window = nullptr;
    w->place = StackPlace();
    return why;
  }
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
#if defined(SDL_VIDEO_DRIVER_X11)
  if (SDL_GetWindowWMInfo(w->window, &wm) == SDL_TRUE && wm.subsystem == SDL_SYSWM_X11) {
    w->xWindow = wm.info.x11.window;
    g_xWindow = w->xWindow;
  }
#endif
  w->destroyedOutside = false;
  w->showCalled = false;
  return {};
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
    if (w->fonts.size() >= kMaxOpenFonts) releaseFonts(w);
    // Point sizes at 72 dpi are pixel sizes.
    font = w->fonts.emplace(key, TTF_OpenFont(file->second.c_str(), pixels)).first;
  }
  return font->second;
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

// Drops the label textures of items no longer shown.
void syncTextures(Window* w) {
  std::unordered_map<const Item*, LabelTexture> labels;
  for (const ItemRef& item : w->shown) {
    auto old = w->labels.find(item.get());
    if (old != w->labels.end()) {
      labels.emplace(item.get(), old->second);
      w->labels.erase(old);
    }
  }
  for (auto& entry : w->labels) SDL_DestroyTexture(entry.second.texture);
  w->labels = std::move(labels);
}

// A label's size in pixels. On a stretched plot (letterbox) the size follows
// the stretched axis, kept within the plot's narrow side, so that the labels
// along a very flat or very tall plot can still be read.
int labelPixels(const Item& label, const Viewport& vp) {
  double pixels = label.fontSize * vp.scale;
  if (vp.yScale > 0) {
    pixels =
        std::min(label.fontSize * std::max(vp.scale, vp.yScale), std::min(vp.width, vp.height));
  }
  return std::clamp(static_cast<int>(std::lround(pixels)), 1, kMaxFontPixels);
}

void drawLabel(Window* w, const Item& label, const Viewport& vp) {
  const int pixels = labelPixels(label, vp);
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
  const double ay = vp.y + (w->plotHeight - label.y) * verticalScale(vp);
  const SDL_FRect dst = {static_cast<float>(ax - dx), static_cast<float>(ay - dy),
                         static_cast<float>(t.width), static_cast<float>(t.height)};
  const SDL_FPoint pivot = {static_cast<float>(dx), static_cast<float>(dy)};
  // Plot angles turn counter-clockwise with y up; SDL's turn clockwise.
  SDL_RenderCopyExF(w->renderer, t.texture, nullptr, &dst, -label.angle, &pivot, SDL_FLIP_NONE);
}

// The segments as SDL lines, repeated one pixel further down and right for
// each pixel of width beyond the first.
void drawPolyline(Window* w, const Item& line, const Viewport& vp) {
  std::vector<SDL_FPoint> points(line.points.size());
  const int thickness =
      std::max(1, static_cast<int>(std::lround(std::min(line.lineWidth * vp.scale, 64.0))));
  SDL_SetRenderDrawColor(w->renderer, line.color.r, line.color.g, line.color.b, 255);
  for (int k = 0; k < thickness; ++k) {
    const double shift = k - thickness / 2;
    for (std::size_t i = 0; i < points.size(); ++i) {
      points[i] = {
          static_cast<float>(vp.x + line.points[i].x * vp.scale + shift),
          static_cast<float>(vp.y + (w->plotHeight - line.points[i].y) * vp.scale + shift)};
    }
    SDL_RenderDrawLinesF(w->renderer, points.data(), static_cast<int>(points.size()));
  }
}

bool isXrgb(const SDL_Surface* surface) {
  const Uint32 f = surface->format->format;
  return f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888;
}

// Writes the image straight into the window's pixels (after the renderer's
// queued drawing, so the display list's order holds).
void drawImage(Window* w, SDL_Surface* surface, const Item& image, const Viewport& vp,
               const SDL_Rect& plot) {
  SDL_RenderFlush(w->renderer);
  const PlotRect& r = image.bounds;
  const double left = vp.x + r.left * vp.scale;
  const double top = vp.y + (w->plotHeight - r.top) * verticalScale(vp);
  const double width = (r.right - r.left) * vp.scale;
  const double height = (r.top - r.bottom) * verticalScale(vp);
  SDL_Rect clip;
  const SDL_Rect whole = {0, 0, surface->w, surface->h};
  if (!SDL_IntersectRect(&plot, &whole, &clip)) return;
  const PixelRect area = {clip.x, clip.y, clip.w, clip.h};

  SDL_Surface* target = surface;
  if (!isXrgb(surface)) {
    if (w->scratch == nullptr || w->scratch->w != surface->w || w->scratch->h != surface->h) {
      if (w->scratch != nullptr) SDL_FreeSurface(w->scratch);
      w->scratch =
          SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGB888);
      if (w->scratch == nullptr) return;
    }
    target = w->scratch;
  }
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
  blitImage(image.pixels.data(), image.channels, image.pixWide, image.pixHigh, left, top, width,
            height, area, static_cast<std::uint8_t*>(target->pixels), target->pitch);
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  if (target != surface) {
    SDL_Rect box = {static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top)),
                    static_cast<int>(std::ceil(width)) + 1,
                    static_cast<int>(std::ceil(height)) + 1};
    SDL_Rect part;
    if (SDL_IntersectRect(&box, &clip, &part)) SDL_BlitSurface(target, &part, surface, &part);
  }
}

void redraw(Window* w) {
  if (w->window == nullptr || w->destroyedOutside) return;
  SDL_Surface* surface = SDL_GetWindowSurface(w->window);
  if (surface == nullptr) return;
  const Viewport vp = letterbox({surface->w, surface->h}, w->plotWidth, w->plotHeight);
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
      drawImage(w, surface, *item, vp, plot);
    } else if (item->kind == Item::Kind::kPolyline) {
      drawPolyline(w, *item, vp);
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
  showWindow(w);
  redraw(w);
}

void queueEvent(Window* w, std::string text) {
  aqt::queueEvent(w->shared->session, std::move(text));
}

// Closed or destroyed from outside.
void windowGone(Window* w) { endSession(w->shared->session, SessionEnd::kTerminalGone); }

// The plot point under the window point (x, y) (SDL mouse coordinates).
// Returns whether it lies on the plot; the point is set either way.
bool plotPointAt(Window* w, int x, int y, int* px, int* py) {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(w->window, &ww, &wh);
  const Size out = outputSize(w);
  if (ww <= 0 || wh <= 0) {
    *px = 0;
    *py = 0;
    return false;
  }
  // High-DPI: mouse positions are in window points, drawing in pixels.
  const int ox = static_cast<int>(std::floor((x + 0.5) * out.width / ww));
  const int oy = static_cast<int>(std::floor((y + 0.5) * out.height / wh));
  const Viewport vp = letterbox(out, w->plotWidth, w->plotHeight);
  return pixelToPlot(vp, w->plotHeight, ox, oy, px, py);
}

// The plot point nearest to the window point (x, y), which may lie over the
// bars or, while a button is held, beyond the window.
Point nearestPlotPoint(Window* w, int x, int y) {
  Point p = {0, 0};
  plotPointAt(w, x, y, &p.x, &p.y);
  clampToPlot(w->plotWidth, w->plotHeight, &p.x, &p.y);
  return p;
}

// The plot point a key names: SDL keeps the pointer's last position in the
// window (also when it has left it, or is over the bars); the key names the
// plot point nearest to it.
Point keyPoint(Window* w) {
  int mx = 0, my = 0;
  SDL_GetMouseState(&mx, &my);
  return nearestPlotPoint(w, mx, my);
}

// The button a drag is reported with: the first of left, middle and right
// held in SDL's button state, 0 for none.
int heldButton(Uint32 state) {
  for (int button = SDL_BUTTON_LEFT; button <= SDL_BUTTON_RIGHT; ++button) {
    if ((state & SDL_BUTTON(button)) != 0) return button;
  }
  return 0;
}

bool specialKeyOf(SDL_Keycode code, SpecialKey* key) {
  switch (code) {
    case SDLK_RIGHT:
      *key = SpecialKey::kRight;
      return true;
    case SDLK_LEFT:
      *key = SpecialKey::kLeft;
      return true;
    case SDLK_UP:
      *key = SpecialKey::kUp;
      return true;
    case SDLK_DOWN:
      *key = SpecialKey::kDown;
      return true;
    case SDLK_HOME:
      *key = SpecialKey::kHome;
      return true;
    case SDLK_END:
      *key = SpecialKey::kEnd;
      return true;
    case SDLK_PAGEUP:
      *key = SpecialKey::kPageUp;
      return true;
    case SDLK_PAGEDOWN:
      *key = SpecialKey::kPageDown;
      return true;
    case SDLK_ESCAPE:
      *key = SpecialKey::kEscape;
      return true;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      *key = SpecialKey::kReturn;
      return true;
    default:
      return false;
  }
}

bool ownWindow(Window* w, Uint32 windowID) {
  return w->window != nullptr && SDL_GetWindowID(w->window) == windowID;
}

void handleSdlEvent(Window* w, const SDL_Event& ev, bool* redrawNeeded) {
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
      queueEvent(w, clickEventText(x, y, ev.button.button));
      break;
    }
    case SDL_MOUSEMOTION: {
      // Only with a button held and drags asked for: the filter lets no
      // other move in.
      if (!ownWindow(w, ev.motion.windowID) || ev.motion.which == SDL_TOUCH_MOUSEID) break;
      const int button = heldButton(ev.motion.state);
      if (button == 0 || !w->shared->session->drags) break;
      const Point p = nearestPlotPoint(w, ev.motion.x, ev.motion.y);
      queueEvent(w, motionEventText(p.x, p.y, button));
      break;
    }
    case SDL_MOUSEBUTTONUP: {
      if (!ownWindow(w, ev.button.windowID) || ev.button.which == SDL_TOUCH_MOUSEID ||
          !w->shared->session->drags) {
        break;
      }
      if (ev.button.button < SDL_BUTTON_LEFT || ev.button.button > SDL_BUTTON_RIGHT) break;
      // Also beyond the plot, or the caller would think the button still held.
      const Point p = nearestPlotPoint(w, ev.button.x, ev.button.y);
      queueEvent(w, releaseEventText(p.x, p.y, ev.button.button));
      break;
    }
    case SDL_TEXTINPUT: {
      if (!ownWindow(w, ev.text.windowID)) break;
      const Point p = keyPoint(w);
      queueEvent(w, keyEventText(p.x, p.y, ev.text.text));
      break;
    }
    case SDL_KEYDOWN: {
      // Keys with text come as SDL_TEXTINPUT; these have none.
      SpecialKey key;
      if (!ownWindow(w, ev.key.windowID) || !w->shared->session->specialKeys ||
          !specialKeyOf(ev.key.keysym.sym, &key)) {
        break;
      }
      // Shift alone: Caps Lock and Num Lock do not count as modifiers here.
      const Uint16 held = ev.key.keysym.mod & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI);
      if (held != 0 && (held & ~KMOD_SHIFT) == 0) key = withShift(key);
      const Point p = keyPoint(w);
      queueEvent(w, specialKeyEventText(p.x, p.y, key));
      break;
    }
    case SDL_MOUSEWHEEL: {
      if (!ownWindow(w, ev.wheel.windowID) || ev.wheel.which == SDL_TOUCH_MOUSEID ||
          !w->shared->session->specialKeys || ev.wheel.y == 0) {
        break;
      }
      int mx = 0, my = 0;
      SDL_GetMouseState(&mx, &my);
      int x = 0, y = 0;
      if (!plotPointAt(w, mx, my, &x, &y)) break;
      const bool away = (ev.wheel.y > 0) != (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED);
      queueEvent(w, clickEventText(x, y, away ? kWheelAwayButton : kWheelTowardButton));
      break;
    }
    case SDL_QUIT:
      // With quitting on the last window's close and SDL's signal handlers
      // both turned off, only a broken display connection sends this.
      endOnLostDisplayConnection();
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

// The commands, carried out on the window.
class WindowSurface : public PlotSurface {
 public:
  explicit WindowSurface(Window* w) : w_(w) {}

  std::string open(double plotWidth, double plotHeight) override {
    destroyWindow(w_);
    w_->title.clear();
    w_->plotWidth = plotWidth;
    w_->plotHeight = plotHeight;
    return openWindow(w_);
  }
  std::string resize(double plotWidth, double plotHeight) override {
    w_->plotWidth = plotWidth;
    w_->plotHeight = plotHeight;
    return fitWindowToPlot(w_);
  }
  void setTitle(const std::string& title) override {
    w_->title = validUtf8(title);
    if (w_->window != nullptr) SDL_SetWindowTitle(w_->window, w_->title.c_str());
  }
  void show() override {
    showWindow(w_);
    redraw(w_);
  }
  void render(DisplayList&& frame) override { showFrame(w_, std::move(frame)); }
  void close() override { destroyWindow(w_); }
  void commandDone() override {
    w_->shared->windowId = w_->window != nullptr ? SDL_GetWindowID(w_->window) : 0;
  }

 private:
  Window* w_;
};

// Left to itself, SDL tries every video driver it has, ending with ones that
// show nothing (a window there could never be seen, clicked or closed), and
// on the way lets the Wayland library complain on stderr when there is no
// Wayland session. So unless the user names drivers, try only the window
// systems that the environment says are running, then the console.
void chooseVideoDrivers() {
  if (common::hasEnv("SDL_VIDEODRIVER")) return;
  std::string drivers;
  if (common::hasEnv("DISPLAY")) drivers += "x11,";
  if (common::hasEnv("WAYLAND_DISPLAY")) drivers += "wayland,";
  drivers += "KMSDRM";
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

std::string whyNoVideo() {
  if (common::hasEnv("SDL_VIDEODRIVER")) return SDL_GetError();
  if (common::hasEnv("DISPLAY")) {
    return std::string("cannot connect to the X display \"") + SDL_getenv("DISPLAY") + "\"";
  }
  if (common::hasEnv("WAYLAND_DISPLAY")) return "cannot connect to the Wayland display";
  return "no display (DISPLAY is not set)";
}

// The event filter: every event but the window system's own, and of those
// only a window's destruction; pointer moves only with a button held while
// drags are asked for, so that a pointer crossing the window costs no
// wake-up, and a drag's moves are not the window system's copies too. It
// runs on the thread that pumps or pushes the event, so it reads only the
// session's atomic.
int SDLCALL keepOnlyWantedSystemEvents(void* data, SDL_Event* ev) {
  if (ev->type == SDL_MOUSEMOTION) {
    const WindowShared* shared = static_cast<const WindowShared*>(data);
    return heldButton(ev->motion.state) != 0 && shared->session->drags;
  }
  if (ev->type != SDL_SYSWMEVENT) return 1;
#if defined(SDL_VIDEO_DRIVER_X11)
  return ev->syswm.msg->subsystem == SDL_SYSWM_X11 &&
         ev->syswm.msg->msg.x11.event.type == DestroyNotify;
#else
  return 0;
#endif
}

// Starts SDL; empty on success, else the reason.
std::string startSdl(WindowShared* shared) {
  // Ctrl-C and termination signals keep their usual effect on the process.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // Closing the window is reported as a window event, never as a quit.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  chooseVideoDrivers();
#if defined(SDL_VIDEO_DRIVER_X11)
  installXErrorHandler();
#endif
#if defined(SDL_VIDEO_DRIVER_X11)
  XSetIOErrorHandler(endOnLostDisplay);
#endif
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return whyNoVideo();
  // Under X, the server's own framebuffer, not one emulated through GL (the
  // hint is read when the first window's surface is made). Other drivers have
  // no framebuffer but the GL one.
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool x11 = driver != nullptr && std::string(driver) == "x11";
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, x11 ? "0" : "1");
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
  shared->wakeEvent = wake;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  // SDL's queue holds 65535 events and drops the rest: a storm of clicks
  // pumped at once would overflow it with a window-system copy of every X
  // event. Only the one that handleSdlEvent looks at is let in.
  SDL_SetEventFilter(keepOnlyWantedSystemEvents, shared);
  return {};
}

}  // namespace

int runWindowThread(void* data) {
  WindowShared* shared = static_cast<WindowShared*>(data);
  Session* session = shared->session;
  std::string failure = startSdl(shared);
  {
    std::lock_guard<std::mutex> lock(session->mutex);
    shared->startFailure = failure;
    shared->ready = true;
    shared->sdlUp = failure.empty();
    session->changed.notify_all();
  }
  if (!failure.empty()) return 0;
  renewShutdown();

  Window w;
  w.shared = shared;
  WindowSurface surface(&w);
  bool running = true;
  while (running) {
    if (w.window == nullptr || w.destroyedOutside) {
      // No window to pump events for, and SDL's wake-up needs one: wait for
      // the caller's next command instead.
      {
        std::unique_lock<std::mutex> lock(session->mutex);
        shared->commandQueued.wait(lock, [session] { return !session->commands.empty(); });
      }
      running = runCommands(session, &surface);
    } else {
      SDL_Event ev;
      if (SDL_WaitEvent(&ev) == 0) {
        // Should not happen; if it does, do not spin.
        SDL_Delay(10);
        continue;
      }
      bool redrawNeeded = false;
      do {
        if (ev.type == shared->wakeEvent) {
          running = runCommands(session, &surface);
          if (!running) break;
        } else {
          handleSdlEvent(&w, ev, &redrawNeeded);
        }
      } while (SDL_PollEvent(&ev));
      if (running && redrawNeeded) redraw(&w);
    }
    // Making or drawing a window can load a driver's libraries (Mesa under
    // Wayland); the shutdown must run before their finalisers too.
    if (running) renewShutdown();
  }
  {
    // From here no wake-up may reach SDL: the caller sends them only while
    // this is set, under the same lock.
    std::lock_guard<std::mutex> lock(session->mutex);
    shared->sdlUp = false;
  }
  destroyWindow(&w);
  releaseFonts(&w);
  TTF_Quit();
  // A window destroyed from outside leaves SDL's record of it dangling; let
  // the process end take the display connection instead.
  if (!w.destroyedOutside) SDL_Quit();
  return 0;
}

}  // namespace aqt
