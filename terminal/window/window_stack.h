// Which place in the stack of open windows a new window takes, across
// processes: the lowest index that no other open window on the same display
// (of the same user) holds. An index is held by binding a Linux abstract
// socket named after it, so it is given back when the window closes or its
// process ends in any way, and nothing is left on disk.
#ifndef TERMINAL_WINDOW_WINDOW_STACK_H_
#define TERMINAL_WINDOW_WINDOW_STACK_H_

#include <string>

namespace aqt {

class StackPlace {
 public:
  // Holds nothing: index 0.
  StackPlace() = default;
  // Takes the lowest free index on the display named display (the
  // environment's DISPLAY or WAYLAND_DISPLAY). When every index up to the
  // limit is taken, or no socket can be made, the index is 0 and nothing is
  // held.
  explicit StackPlace(const std::string& display);
  ~StackPlace();
  StackPlace(StackPlace&& other) noexcept;
  StackPlace& operator=(StackPlace&& other) noexcept;
  StackPlace(const StackPlace&) = delete;
  StackPlace& operator=(const StackPlace&) = delete;

  int index() const { return index_; }

 private:
  int index_ = 0;
  int socket_ = -1;
};

}  // namespace aqt

#endif  // TERMINAL_WINDOW_WINDOW_STACK_H_
