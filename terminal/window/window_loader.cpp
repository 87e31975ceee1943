// The window driver's row: its offer from the environment, and its start,
// which loads the window's module and calls its entry. Nothing here needs
// SDL.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "env.h"
#include "window/window_driver.h"
#include "window/window_module.h"

namespace aqt {
namespace {

// Where the module is, from where the program is: a program inside the build
// tree takes the tree's module, any other the one installed beside it. No
// RUNPATH: it would be searched for each library the program links at every
// start, and CMake leaves an empty entry (the working folder) in a build
// tree's.
bool findModule(std::string* path, std::string* failure) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    *failure =
        std::string("the window's module cannot be found: /proc/self/exe: ") + std::strerror(errno);
    return false;
  }
  const std::string program(self, static_cast<std::size_t>(length));
  char tree[PATH_MAX];
  if (realpath(YUV_BUILD_TREE, tree) != nullptr) {
    const std::string prefix = std::string(tree) + "/";
    if (program.compare(0, prefix.size(), prefix) == 0) {
      *path = prefix + YUV_WINDOW_MODULE_IN_TREE "/" YUV_WINDOW_MODULE;
      return true;
    }
  }
  *path = program.substr(0, program.rfind('/') + 1) + YUV_WINDOW_MODULE_FROM_PROGRAM
          "/" YUV_WINDOW_MODULE;
  return true;
}

std::string loaderError(const char* what) {
  const char* why = dlerror();
  return std::string(what) + ": " + (why != nullptr ? why : "no reason given");
}

std::unique_ptr<RunningDriver> startWindowFromModule(Session* session, std::string* failure) {
  std::string path;
  if (!findModule(&path, failure)) return nullptr;
  // RTLD_NOW, so that a module that does not fit the program fails here,
  // with the loader's reason, rather than at its first call. Never closed:
  // its window thread, and the exit handlers of the libraries it brings,
  // outlive a session.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    *failure = loaderError("the window's module cannot be loaded");
    return nullptr;
  }
  auto start = reinterpret_cast<StartWindowModule>(dlsym(module, kStartWindowModuleName));
  if (start == nullptr) {
    *failure = loaderError("the window's module has no entry");
    return nullptr;
  }
  return std::unique_ptr<RunningDriver>(start(session, failure));
}

}  // namespace

// A display server, or video drivers named for SDL (the window's own
// choice, which the window then tries).
Offer offerWindow() {
  if (common::hasEnv("DISPLAY") || common::hasEnv("WAYLAND_DISPLAY") ||
      common::hasEnv("SDL_VIDEODRIVER")) {
    return {Offer::Kind::kOffered, {}};
  }
  return {Offer::Kind::kWhenNamedOnly, {}};
}

const Driver kWindowDriver = {
    "window",
    "no display (DISPLAY and WAYLAND_DISPLAY are not set)",
    "with a display for the window",
    offerWindow,
    startWindowFromModule,
};

}  // namespace aqt
