// What the page's server needs of the machine it runs on, beyond its
// sockets: the names a browser elsewhere may give it, and a file of the
// owner's own that keeps the page's address.
#ifndef TERMINAL_WEB_MACHINE_H_
#define TERMINAL_WEB_MACHINE_H_

#include <string>
#include <vector>

namespace aqt {
namespace web {

struct MachineNames {
  std::string hostName;  // empty when it cannot go in a URL
  // Each interface's address in inet_ntop's text, IPv4 before IPv6, loopback
  // ones last; no link-local IPv6 address (a URL would need its zone).
  std::vector<std::string> ipv4;
  std::vector<std::string> ipv6;
};
MachineNames machineNames();

// Writes text to FOLDER/yuv-viewer/PID-open.html, readable and writable by
// its owner alone, replacing any file there by a rename (never truncating
// it). FOLDER is $XDG_RUNTIME_DIR, else $XDG_CACHE_HOME, else $HOME/.cache
// (a relative one is skipped). Returns the path; empty when no folder is
// named, or on failure with *problem.
std::string keepAddress(const std::string& text, std::string* problem);

}  // namespace web
}  // namespace aqt

#endif  // TERMINAL_WEB_MACHINE_H_
