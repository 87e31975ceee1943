#include "core/terminal_exit.h"

#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "standard_descriptors.h"

namespace aqt {

namespace {

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<void (*)()> g_shutdown{nullptr};
std::atomic<bool> g_ending{false};
// Loads counted when the shutdown was last registered (see renewShutdown).
std::mutex g_registrationMutex;
unsigned long long g_registeredAtLoads = 0;
bool g_registered = false;
int g_signalPipe[2] = {-1, -1};

static_assert(sizeof(sigset_t) <= 128, "TerminationSignalsBlocked holds a sigset_t");

void runShutdown() {
  g_ending = true;
  // Taken, so that the entries registered again run it once.
  void (*shutdown)() = g_shutdown.exchange(nullptr);
  if (shutdown != nullptr) shutdown();
}

unsigned long long loadsSoFar() {
  unsigned long long adds = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t size, void* data) {
        if (size >= offsetof(dl_phdr_info, dlpi_adds) + sizeof info->dlpi_adds)
          *static_cast<unsigned long long*>(data) = info->dlpi_adds;
        return 1;  // the counter is the same in every entry
      },
      &adds);
  return adds;
}

// The ending is another thread's: this one only waits for it.
[[noreturn]] void waitForTheEnd() {
  for (;;) pause();
}

void flushAndTell(const std::string& message) {
  std::fflush(stdout);
  if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
}

extern "C" void onTerminationSignal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  // Nothing else is safe in a handler; the watcher does the rest. A full
  // pipe means a signal is already on its way.
  if (write(g_signalPipe[1], &number, 1) < 0) {
  }
  errno = saved;
}

// The shutdown, then _exit: see handleTerminationSignals for why no stdio.
[[noreturn]] void endOnSignal(int signal) {
  if (g_ending.exchange(true)) waitForTheEnd();
  runShutdown();
  _exit(kStatusSignalBase + signal);
}

void watchSignals() {
  for (;;) {
    unsigned char number = 0;
    const ssize_t got = read(g_signalPipe[0], &number, 1);
    if (got == 1) endOnSignal(number);
    if (got < 0 && errno == EINTR) continue;
    return;
  }
}

}  // namespace

void endProcess(int status, const std::string& message) {
  if (g_ending.exchange(true)) waitForTheEnd();
  flushAndTell(message);
  std::exit(status);
}

void failToOpen(const std::string& reason) {
  endProcess(kStatusCannotOpen, "Cannot open the graphics terminal: " + reason);
}

void failForMemory() { endProcess(kStatusMemoryError, "Memory error"); }

void endProcessAtOnce(int status, const std::string& message) {
  g_ending = true;
  flushAndTell(message);
  _exit(status);
}

void setShutdown(void (*shutdown)()) {
  g_shutdown = shutdown;
  renewShutdown();
}

void renewShutdown() {
  std::lock_guard<std::mutex> lock(g_registrationMutex);
  const unsigned long long loads = loadsSoFar();
  if (g_registered && loads == g_registeredAtLoads) return;
  // Exit handlers run newest first, finalisers of libraries loaded later
  // among them: registering again puts the shutdown ahead of those too.
  if (std::atexit(runShutdown) == 0) {
    g_registered = true;
    g_registeredAtLoads = loads;
  }
}

void handleTerminationSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    ends[0] = common::aboveStandardDescriptors(ends[0]);
    ends[1] = common::aboveStandardDescriptors(ends[1]);
    if (ends[0] < 0 || ends[1] < 0) {
      if (ends[0] >= 0) close(ends[0]);
      if (ends[1] >= 0) close(ends[1]);
      return;
    }
    // A handler must never block: a full pipe already holds a signal to act on.
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    g_signalPipe[0] = ends[0];
    g_signalPipe[1] = ends[1];
    {
      TerminationSignalsBlocked blocked;
      try {
        std::thread(watchSignals).detach();
      } catch (const std::system_error&) {
        // No thread to be had: the signals keep their default action.
        g_signalPipe[0] = g_signalPipe[1] = -1;
        close(ends[0]);
        close(ends[1]);
        return;
      }
    }
    for (int signal : kTerminationSignals) {
      struct sigaction current;
      if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction action;
      std::memset(&action, 0, sizeof action);
      action.sa_handler = onTerminationSignal;
      action.sa_flags = SA_RESTART;
      sigemptyset(&action.sa_mask);
      sigaction(signal, &action, nullptr);
    }
  });
}

TerminationSignalsBlocked::TerminationSignalsBlocked() {
  sigset_t block;
  sigemptyset(&block);
  for (int signal : kTerminationSignals) sigaddset(&block, signal);
  pthread_sigmask(SIG_BLOCK, &block, reinterpret_cast<sigset_t*>(saved_));
}

TerminationSignalsBlocked::~TerminationSignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_), nullptr);
}

}  // namespace aqt
