// What the page's server decides from a request's own words, before anything
// is served: the listening address asked for, the request target and its
// token, the Host and Origin headers, and the page's messages over the
// socket. Pure (no sockets here), so that tables and fuzzers drive it; every
// request is treated as hostile.
#ifndef TERMINAL_WEB_REQUEST_CHECKS_H_
#define TERMINAL_WEB_REQUEST_CHECKS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_text.h"

namespace aqt {
namespace web {

// 128 bits of the token, written as 32 lower-case hex digits.
constexpr std::size_t kTokenBytes = 16;
constexpr std::size_t kTokenDigits = 2 * kTokenBytes;

// Lower-case hex digits of bytes.
std::string hexText(const std::uint8_t* bytes, std::size_t count);

// Where the server listens: an IPv4 address, or an IPv6 one (written in
// brackets with its port), in the text form inet_ntop gives.
struct ListenAddress {
  std::string address;  // "127.0.0.1", "::1"
  bool ipv6 = false;
  std::uint16_t port = 0;
};

// Reads YUV_VIEWER_LISTEN's "ADDR:PORT" ("127.0.0.1:8765", "[::1]:8765",
// port 0 for a free one). False with *problem naming what is wrong.
bool parseListenAddress(std::string_view text, ListenAddress* address, std::string* problem);

// Whether only this machine can reach the address (127.0.0.0/8, ::1, and
// 127.0.0.0/8 mapped into IPv6, ::ffff:127.0.0.1).
bool isLoopback(const ListenAddress& address);
// Whether it listens on every address (0.0.0.0, ::).
bool isUnspecified(const ListenAddress& address);
// "127.0.0.1:41733", "[::1]:8765": what a browser sends as Host for it.
std::string authorityOf(const ListenAddress& address);

// Whether given equals expected, in a time that depends on given's length
// alone (never on where the first difference lies).
bool sameSecret(std::string_view given, std::string_view expected);

// The request's target split into its path and the value of its first
// `token` query parameter.
struct RequestTarget {
  std::string_view path;
  bool hasToken = false;
  std::string_view token;
};
RequestTarget parseTarget(std::string_view target);

// How long the page may send nothing, not even the answer to a ping (sent
// after half of it), before it is taken as gone: YUV_VIEWER_PAGE_TIMEOUT, whole
// seconds from 1 to kMaxPageTimeoutSeconds. False with *problem naming what is wrong.
constexpr int kDefaultPageTimeoutSeconds = 60;
constexpr int kMaxPageTimeoutSeconds = 3600;
bool parsePageTimeout(std::string_view text, int* seconds, std::string* problem);

// Whether a Host header ("NAME", "NAME:PORT", "[IPV6]:PORT") names this
// server, whatever its port (a tunnel or a forwarded port may change it; the
// token guards the rest): "localhost" or a loopback address always; the
// listening address itself; and when listening beyond loopback, one of
// ownNames (the machine's host name and its interfaces' addresses, in any
// case), or for an address that listens on every interface any IP address
// written as such. Any other name is refused: DNS rebinding could point it
// here.
bool hostAllowed(std::string_view host, const ListenAddress& listening,
                 const std::vector<std::string>& ownNames);

// Whether a WebSocket's Origin is the page's own: "http://" and the Host the
// request was sent to (so through a tunnel, the tunnel's port).
bool originAllowed(std::string_view origin, std::string_view host);

// What a request gets.
enum class Answer {
  kPage,        // 200 and the page
  kSocket,      // the WebSocket handshake
  kForbidden,   // 403: wrong Host, no token or a wrong one, a foreign Origin
  kNotFound,    // 404: the token is right but nothing lives there
  kBadMethod,   // 405: the token is right but the method is not GET
  kBadRequest,  // 400: two Host headers, or a version other than HTTP/1.0 and 1.1
};

struct RequestFacts {
  std::string_view method;
  std::string_view target;
  int version = 11;  // 10 * major + minor
  std::size_t hostCount = 0;
  std::string_view host;  // the first
  bool hasOrigin = false;
  std::string_view origin;
  bool upgrade = false;  // asks for a WebSocket
};

// A request that HTTP/1.1 itself refuses gets 400 first; then the Host is
// checked, then the token, so that a request from elsewhere learns nothing,
// not even which paths exist.
Answer judgeRequest(const RequestFacts& request, std::string_view token,
                    const ListenAddress& listening, const std::vector<std::string>& ownNames);

// One message from the page (text, at most kMaxPageMessageBytes):
//   "a SEQ"             frame SEQ is drawn (the acknowledgement)
//   "p W H X Y B"       button B (1 to 3) pressed at device pixel (X, Y) of a
//                       W x H canvas that fills the page
//   "k W H X Y KEY"     the key whose text is KEY, the pointer last at (X, Y)
//   "s W H X Y NAME"    a key without text, NAME the browser's name for it
//                       (KeyboardEvent.key: ArrowRight, PageUp, Enter, ...)
//   "w W H X Y B"       the wheel turned at (X, Y): B 4 away from the user,
//                       5 toward
//   "m W H X Y B"       the pointer moved to (X, Y) with button B (1 to 3)
//                       held, at most once an animation frame
//   "r W H X Y B"       button B (1 to 3) released at (X, Y)
// Anything else, a NAME outside the special keys among them, is kInvalid and
// ignored.
constexpr std::size_t kMaxPageMessageBytes = 256;
constexpr int kMaxCanvasPixels = 1 << 16;  // per side
constexpr std::size_t kMaxKeyBytes = 16;

struct PageMessage {
  enum class Kind { kInvalid, kAck, kPress, kKey, kSpecialKey, kWheel, kMotion, kRelease };
  Kind kind = Kind::kInvalid;
  std::uint64_t sequence = 0;
  int canvasWidth = 0;
  int canvasHeight = 0;
  int x = 0;
  int y = 0;
  int button = 0;  // kPress, kMotion, kRelease: 1 to 3; kWheel: kWheelAwayButton or
                   // kWheelTowardButton
  std::string key;
  SpecialKey specialKey = SpecialKey::kReturn;  // kSpecialKey
};
PageMessage parsePageMessage(std::string_view text);

// The special key a browser's KeyboardEvent.key names; false for any other
// name.
bool specialKeyOfBrowserName(std::string_view name, SpecialKey* key);

// What the caller asked the session to report beyond presses and keys.
struct PageReports {
  bool specialKeys = false;  // keys without text and the wheel (aqtSetSpecialKeys)
  bool drags = false;        // moves with a button held and releases (aqtReportDrags)
};

// The event text of a message on a plotWidth x plotHeight plot, mapped
// exactly as the window maps its pixels (core/plot_geometry.h): a key, a
// move or a release at the plot point nearest to the pointer. False when it
// gives none: a press or a wheel turn outside the plot, another kind of
// message, a special key or the wheel while specialKeys is off, a move or a
// release while drags is off.
bool pageEventText(const PageMessage& message, double plotWidth, double plotHeight,
                   const PageReports& reports, std::string* text);
// As above with drags off.
inline bool pageEventText(const PageMessage& message, double plotWidth, double plotHeight,
                          bool specialKeys, std::string* text) {
  PageReports reports;
  reports.specialKeys = specialKeys;
  return pageEventText(message, plotWidth, plotHeight, reports, text);
}
// With nothing but presses and keys: the default trace.
inline bool pageEventText(const PageMessage& message, double plotWidth, double plotHeight,
                          std::string* text) {
  return pageEventText(message, plotWidth, plotHeight, PageReports(), text);
}

}  // namespace web
}  // namespace aqt

#endif  // TERMINAL_WEB_REQUEST_CHECKS_H_
