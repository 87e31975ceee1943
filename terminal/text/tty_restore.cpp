#include "text/tty_restore.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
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
// The same terminal through a description of its own, non-blocking, for the
// restoring bytes; the fd itself when none could be made.
std::atomic<int> g_restoreFd{-1};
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

// A terminal that takes no byte for this long is not reading (a frozen
// emulator, a stalled connection): restoring gives up rather than hang the
// process's end on it.
constexpr long kRestoreWaitMs = 2000;

long monotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// False once the terminal has taken nothing for kRestoreWaitMs since
// *progressMs with bytes left. A write to the non-blocking description fails
// with EAGAIN while the terminal's buffer is full, and also while another
// thread's blocking write of a frame holds the terminal (the kernel keeps
// each write whole), so the bytes never land inside a frame's escape
// sequence. Room in the buffer means the terminal is reading, even when that
// frame takes it.
bool writeAllBy(int fd, const char* bytes, long* progressMs) {
  std::size_t left = std::strlen(bytes);
  while (left > 0) {
    const ssize_t n = write(fd, bytes, left);
    if (n > 0) {
      bytes += n;
      left -= static_cast<std::size_t>(n);
      *progressMs = monotonicMs();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) return false;
    const long wait = *progressMs + kRestoreWaitMs - monotonicMs();
    if (wait <= 0) return false;
    pollfd p = {fd, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(std::min(wait, 20L))) > 0) {
      *progressMs = monotonicMs();
      // Writable yet refused: another writer has the terminal; it is
      // waited for in short steps rather than spun on.
      const timespec step = {0, 1000000};
      nanosleep(&step, nullptr);
    }
  }
  return true;
}

void restoreModes() {
  const int restoreFd = g_restoreFd.load();
  const int fd = restoreFd >= 0 ? restoreFd : g_fd.load();
  if (fd < 0) return;
  long progress = monotonicMs();
  bool any = false;
  bool writing = true;
  for (int m = kModeCount - 1; m >= 0; --m) {
    if (!g_on[m].exchange(false)) continue;
    // An unfinished kitty or sixel string is ended first.
    if (!any && writing) writing = writeAllBy(fd, kEndStringAndReset, &progress);
    any = true;
    if (writing) writing = writeAllBy(fd, kModeBytes[m].off, &progress);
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
    restoreModes();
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
  // A description of its own, so that O_NONBLOCK reaches no other writer.
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const int restoreFd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const int previous = g_restoreFd.exchange(restoreFd);
  if (previous >= 0) close(previous);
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
    const int unused = g_restoreFd.exchange(-1);
    if (unused >= 0) close(unused);
    return false;
  }
  return true;
}

void ttySwitchOn(TtyMode mode, std::string* out) {
  const int m = static_cast<int>(mode);
  if (g_on[m].exchange(true)) return;
  out->append(kModeBytes[m].on);
}

void ttyRestoreScreen() { restoreModes(); }

void ttyRestoreAll() {
  const int fd = g_fd.load();
  if (fd < 0) return;
  if (g_released.exchange(true)) return;
  restoreModes();
  if (g_termiosSaved.exchange(false)) tcsetattr(fd, TCSANOW, &g_saved);
}

bool ttyReleased() { return g_released.load(); }

bool ttyTakeContinued() { return g_continued.exchange(false); }

unsigned ttyStops() { return g_stops.load(); }

bool ttyTakeResize() { return g_resized.exchange(false); }

void ttySetResizeWake(int fd) { g_resizeWake = fd; }

int ttyResizeSignal() { return SIGWINCH; }

}  // namespace aqt
