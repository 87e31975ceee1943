#include "text/tty_restore.h"

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "text/escapes.h"

namespace aqt {

namespace {

struct ModeBytes {
  const char* on;
  const char* off;
};

// Indexed by TtyMode.
constexpr ModeBytes kModeBytes[] = {
    {kTitlePush, kTitlePop},
    {kAlternateScreenOn, kAlternateScreenOff},
    {kCursorHide, kCursorShow},
    {kMouseButtonsOn, kMouseButtonsOff},
    {kMouseDragsOn, kMouseDragsOff},  // a fallback for a terminal without 1003
    {kMouseMotionOn, kMouseMotionOff},
    {kMouseSgrOn, kMouseSgrOff},
    {kMousePixelsOn, kMousePixelsOff},
    {"", kScrollRegionReset},  // set by appendScrollRegion, which says the rows
    {"", kKittyDeleteAll},     // on with the first picture
};
static_assert(sizeof kModeBytes / sizeof kModeBytes[0] == static_cast<int>(TtyMode::kCount),
              "one entry per mode");
constexpr int kModeCount = static_cast<int>(TtyMode::kCount);

// Everything a signal handler touches: lock-free atomics and plain data
// written before the handlers are installed.
std::atomic<int> g_fd{-1};
std::atomic<bool> g_on[kModeCount];
std::atomic<bool> g_termiosSaved{false};
std::atomic<bool> g_released{false};
std::atomic<bool> g_resized{false};
termios g_saved;
termios g_raw;
std::atomic<bool> g_continued{false};
std::atomic<unsigned> g_stops{0};

// SIGINT, SIGTERM and SIGHUP end the process through the terminal's
// shutdown (terminal_exit.h), which restores. Crash signals: restore, then let the previous handler
// (the default, or a sanitizer's report) have the signal.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[NSIG];

void writeAll(int fd, const char* bytes) {
  std::size_t left = std::strlen(bytes);
  while (left > 0) {
    const ssize_t n = write(fd, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
}

void restoreModes(int fd) {
  bool any = false;
  for (int m = kModeCount - 1; m >= 0; --m) {
    if (!g_on[m].exchange(false)) continue;
    // An unfinished kitty or sixel string is ended first.
    if (!any) writeAll(fd, kEndStringAndReset);
    any = true;
    writeAll(fd, kModeBytes[m].off);
  }
}

void passOn(int signal) {
  sigaction(signal, &g_previous[signal], nullptr);
  raise(signal);
}

void onCrashSignal(int signal) {
  ttyRestoreAll();
  passOn(signal);
}

std::atomic<int> g_resizeWake{-1};

// From a signal handler: any thread may take the signal, and the byte wakes
// the one that redraws (a full pipe already holds a wake-up).
void wakeRedraw() {
  const int wake = g_resizeWake.load();
  if (wake >= 0) {
    const char byte = 1;
    if (write(wake, &byte, 1) < 0) {
    }
  }
}

void onResize(int) {
  const int saved = errno;
  g_resized = true;
  wakeRedraw();
  errno = saved;
}

std::atomic<unsigned> g_continues{0};

void onContinue(int) { g_continues.fetch_add(1); }

void setStopAction(void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // A terminal call made while the shell holds the terminal (between the
  // stop and fg) must not stop the process a second time: blocked, SIGTTOU
  // lets tcsetattr go ahead.
  sigaddset(&action.sa_mask, SIGTTOU);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
}

// In the foreground, or with no terminal left to wait for (it hung up).
bool mayGoOn(int fd) {
  const pid_t foreground = tcgetpgrp(fd);
  return foreground < 0 || foreground == getpgrp();
}

// Only async-signal-safe calls: write, tcsetattr, tcgetpgrp, sigaction,
// raise and the signal mask.
void onStop(int) {
  const int saved = errno;
  unsigned continues = g_continues.load();
  const int fd = g_fd.load();
  const bool ours = fd >= 0 && !g_released.load();
  if (ours) {
    g_stops.fetch_add(1);
    restoreModes(fd);
    if (g_termiosSaved.load()) tcsetattr(fd, TCSANOW, &g_saved);
  }
  setStopAction(SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  for (;;) {
    // A shell that saw the job stop may continue it before this point
    // (fg typed at once): then there is nothing to stop for.
    if (g_continues.load() == continues) {
      raise(SIGTSTP);
      // The default action takes the signal here: the process stops, and
      // goes on from here when continued.
      pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
      pthread_sigmask(SIG_BLOCK, &stop, nullptr);
      // Not continued, so not stopped: the kernel drops the stop of an
      // orphaned process group (its shell is gone, nobody could continue
      // it). Going on is all there is.
      if (g_continues.load() == continues) break;
    }
    // Continued in the background (bg): stopped again until fg, rather
    // than drawn over the shell.
    if (!ours || mayGoOn(fd)) break;
    continues = g_continues.load();
  }
  setStopAction(onStop);
  if (ours && !g_released.load()) {
    if (g_termiosSaved.load()) tcsetattr(fd, TCSANOW, &g_raw);
    g_continued = true;
    wakeRedraw();
  }
  errno = saved;
}

void install(int signal, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, &g_previous[signal]);
  // An ignored signal stays ignored (nohup, a shell's background job).
  if (g_previous[signal].sa_handler == SIG_IGN) sigaction(signal, &g_previous[signal], nullptr);
}

}  // namespace

bool ttyBegin(int fd, std::string* problem) {
  termios t;
  if (tcgetattr(fd, &t) != 0) {
    *problem = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return false;
  }
  g_saved = t;
  g_fd = fd;
  g_released = false;
  g_termiosSaved = true;
  static bool installed = false;
  if (!installed) {
    installed = true;
    for (int s : kCrashSignals) install(s, onCrashSignal);
    install(SIGWINCH, onResize);
    install(SIGCONT, onContinue);
    install(SIGTSTP, onStop);
    // With the SIGTTOU mask; an ignored SIGTSTP stays ignored.
    if (g_previous[SIGTSTP].sa_handler != SIG_IGN) setStopAction(onStop);
  }
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  g_raw = t;
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    *problem = std::string("cannot set the terminal's settings: ") + std::strerror(errno);
    g_termiosSaved = false;
    g_fd = -1;
    return false;
  }
  return true;
}

void ttySwitchOn(TtyMode mode, std::string* out) {
  const int m = static_cast<int>(mode);
  if (g_on[m].exchange(true)) return;
  out->append(kModeBytes[m].on);
}

void ttyRestoreScreen() {
  const int fd = g_fd.load();
  if (fd >= 0) restoreModes(fd);
}

void ttyRestoreAll() {
  const int fd = g_fd.load();
  if (fd < 0) return;
  if (g_released.exchange(true)) return;
  restoreModes(fd);
  if (g_termiosSaved.exchange(false)) tcsetattr(fd, TCSANOW, &g_saved);
}

bool ttyReleased() { return g_released.load(); }

bool ttyTakeContinued() { return g_continued.exchange(false); }

unsigned ttyStops() { return g_stops.load(); }

bool ttyTakeResize() { return g_resized.exchange(false); }

void ttySetResizeWake(int fd) { g_resizeWake = fd; }

int ttyResizeSignal() { return SIGWINCH; }

}  // namespace aqt
