/*
 * Probes numbered socket names from 0 upward and keeps the first that binds; the open descriptor
 * is the hold on that index, and moving a place hands the descriptor over.
 */
#include "window/window_stack.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

namespace aqt {

namespace {

// Past this many windows on one display the offset starts again at 0.
constexpr int kMaxStackIndex = 16;

}  // namespace

StackPlace::StackPlace(const std::string& display) {
  for (int i = 0; i < kMaxStackIndex; ++i) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // sun_path[0] stays 0: an abstract name, not a file.
    const int length =
        std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "aqt-window/%u/%s/%d",
                      static_cast<unsigned>(getuid()), display.c_str(), i);
    // The count includes the leading zero byte but no terminator, as every counted byte is part of
    // an abstract name: user 1000 on :0 at index 0 gives 20 characters, so 21.
    const std::size_t used =
        std::min<std::size_t>(static_cast<std::size_t>(length), sizeof address.sun_path - 2) + 1;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address),
             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + used)) == 0) {
      index_ = i;
      socket_ = fd;
      return;
    }
    close(fd);
  }
}

StackPlace::~StackPlace() {
  if (socket_ >= 0) close(socket_);
}

StackPlace::StackPlace(StackPlace&& other) noexcept
    : index_(std::exchange(other.index_, 0)), socket_(std::exchange(other.socket_, -1)) {}

StackPlace& StackPlace::operator=(StackPlace&& other) noexcept {
  if (this != &other) {
    // The incoming place was bound before this one is released, so replacing a held index 0 with a
    // new place on the same display yields 1 or higher, not 0 again.
    if (socket_ >= 0) close(socket_);
    index_ = std::exchange(other.index_, 0);
    socket_ = std::exchange(other.socket_, -1);
  }
  return *this;
}

}  // namespace aqt
