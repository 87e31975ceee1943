/*
 * Turns raw request and message text into decisions, working on string views and returning a
 * value, with no socket use or stored state. Addresses are first brought to one spelling, so that
 * the later tests for loopback, unspecified and own addresses can be plain string comparisons. A
 * request passes through one ordered chain of checks: version and Host, token, method, path and,
 * for the socket, Origin. After the handshake, each message is first parsed into a typed value,
 * and a second step maps its pixels onto the plot and writes the event text. Numbers in settings,
 * headers and messages share the same strict digit scan.
 */
#include "web/request_checks.h"

#include <arpa/inet.h>

#include <cstring>

#include "core/event_text.h"
#include "core/plot_geometry.h"
#include "core/utf8_text.h"
#include "decimal_scan.h"

namespace aqt {
namespace web {

namespace {

// Bytes of a view for decimal_scan; get() gives -1 at its end.
struct ViewSource {
  const char* p;
  const char* end;
  // The cast keeps a byte such as 0xFF from coming out as -1, which means the end.
  int get() { return p != end ? static_cast<unsigned char>(*p++) : -1; }
  void unget(int c) {
    // At the end get() did not advance, so putting back its -1 must not move p either.
    if (c != -1) --p;
  }
};

// Digits only, no sign or space, within [low, high]; the whole view.
bool wholeNumber(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t* value) {
  // Refused before the scan, so an empty text, a sign or a leading space can't pass, whatever the
  // scanner itself would accept.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  ViewSource in{text.data(), text.data() + text.size()};
  const common::ScanRules rules{false, false, low, high, common::ScanOverflow::kFail};
  // The scan must also have used up the view: "80x" leaves the x unread and fails.
  return common::scanDecimal(in, rules, value) == common::ScanStatus::kOk && in.p == in.end;
}

// An optional '-' and digits, the whole view.
bool signedNumber(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t* value) {
  if (text.empty()) return false;
  const bool negative = text[0] == '-';
  std::int64_t magnitude = 0;
  // The scan sees the magnitude alone, so a negative number is bounded by -low: with low -65536,
  // "-5" is read as 5 within 0 to 65536. low must not be INT64_MIN, whose negation does not fit. A
  // lone "-" leaves an empty text, which wholeNumber refuses.
  if (!wholeNumber(negative ? text.substr(1) : text, 0, negative ? -low : high, &magnitude)) {
    return false;
  }
  *value = negative ? -magnitude : magnitude;
  // The magnitude test starts at 0, so a range that does not include 0 needs this second look: for
  // 5 to 10, "3" gets through the scan and is refused here.
  return *value >= low && *value <= high;
}

// The text form of an IP address, or false when it is none.
bool normalAddress(std::string_view text, bool ipv6, std::string* out) {
  // inet_pton reads a NUL-terminated string, so one inside would end the
  // address early ("127.0.0.1\0evil"): only an address's characters pass.
  if (text.size() >= INET6_ADDRSTRLEN ||
      text.find_first_not_of("0123456789abcdefABCDEF.:") != std::string_view::npos) {
    return false;
  }
  // Zero-filled, and the length test above leaves at least one byte over, so the copy is
  // NUL-terminated for inet_pton.
  char buffer[INET6_ADDRSTRLEN] = {};
  std::memcpy(buffer, text.data(), text.size());
  unsigned char binary[16];
  const int family = ipv6 ? AF_INET6 : AF_INET;
  if (inet_pton(family, buffer, binary) != 1) return false;
  char normal[INET6_ADDRSTRLEN] = {};
  // Writing the binary form back gives each address one spelling: "0:0:0:0:0:0:0:1" becomes "::1".
  // isLoopback, isUnspecified and hostAllowed compare text and rely on this.
  if (inet_ntop(family, binary, normal, sizeof normal) == nullptr) return false;
  *out = normal;
  return true;
}

// Splits "ADDR:PORT" or "[ADDR]:PORT"; false unless it has that form.
bool splitAuthority(std::string_view text, std::string_view* address, bool* ipv6,
                    std::string_view* port) {
  if (!text.empty() && text[0] == '[') {
    // For "[::1]:8765" the bracket closes at index 4, so the address is the 3 characters from
    // index 1 and the port starts at index 6.
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return false;
    }
    *address = text.substr(1, close - 1);
    *ipv6 = true;
    *port = text.substr(close + 2);
    return true;
  }
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  *address = text.substr(0, colon);
  *ipv6 = false;
  *port = text.substr(colon + 1);
  // Without brackets an IPv6 address such as "::1:80" does not show where its port begins, so a
  // second colon is refused. The outputs are already written by then and mean nothing when the
  // result is false.
  return address->find(':') == std::string_view::npos;
}

// The fields of a message separated by single spaces, at most `count`; the
// last takes the rest of the text.
std::size_t splitFields(std::string_view text, std::string_view* fields, std::size_t count) {
  std::size_t n = 0;
  // Stops one field early so that the last keeps its spaces: a message ending in a space key still
  // has " " as its sixth field. Two spaces earlier on give an empty field, which the number checks
  // refuse. count must be at least 1, as one field is stored even for an empty text.
  while (n + 1 < count) {
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) break;
    fields[n++] = text.substr(0, space);
    text = text.substr(space + 1);
  }
  fields[n++] = text;
  return n;
}

bool asciiEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Folds A to Z alone, independent of the locale; other bytes must match exactly.
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string hexText(const std::uint8_t* bytes, std::size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    // High half first, so 0x0A gives "0a" and each byte takes exactly two digits.
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

bool parseListenAddress(std::string_view text, ListenAddress* address, std::string* problem) {
  std::string_view host, port;
  bool ipv6 = false;
  // Error messages quote at most 64 bytes of the setting, however long it is.
  const std::string shown(text.substr(0, 64));
  if (!splitAuthority(text, &host, &ipv6, &port)) {
    *problem = "YUV_VIEWER_LISTEN is \"" + shown + "\"; it must be ADDR:PORT (or [ADDR]:PORT)";
    return false;
  }
  std::int64_t number = 0;
  if (!wholeNumber(port, 0, 65535, &number)) {
    *problem = "YUV_VIEWER_LISTEN is \"" + shown + "\"; its port must be 0 to 65535";
    return false;
  }
  std::string normal;
  if (!normalAddress(host, ipv6, &normal)) {
    *problem = "YUV_VIEWER_LISTEN is \"" + shown + "\"; its address must be an IP address";
    return false;
  }
  // Written after the last check, so a refused setting leaves *address as it was.
  address->address = normal;
  address->ipv6 = ipv6;
  address->port = static_cast<std::uint16_t>(number);
  return true;
}

bool isLoopback(const ListenAddress& address) {
  if (address.ipv6) {
    // Expects the spelling normalAddress gives. compare() looks at no more than the text holds, so
    // an address shorter than the prefix is simply unequal.
    return address.address == "::1" || address.address.compare(0, 11, "::ffff:127.") == 0;
  }
  return address.address.compare(0, 4, "127.") == 0;
}

bool isUnspecified(const ListenAddress& address) {
  return address.address == (address.ipv6 ? "::" : "0.0.0.0");
}

std::string authorityOf(const ListenAddress& address) {
  const std::string host = address.ipv6 ? "[" + address.address + "]" : address.address;
  return host + ":" + std::to_string(address.port);
}

bool sameSecret(std::string_view given, std::string_view expected) {
  // Every byte of given is looked at, whatever the others hold; a length
  // that differs fails after the same work.
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  // The index wraps within expected when given is longer, and an empty expected avoids a modulo by
  // zero. Bits are only ever added to difference, so a matching prefix of the wrong length still
  // fails.
  for (std::size_t i = 0; i < given.size(); ++i) {
    const unsigned char e = expected.empty() ? 0 : expected[i % expected.size()];
    difference |= static_cast<unsigned char>(given[i] ^ e);
  }
  return difference == 0;
}

RequestTarget parseTarget(std::string_view target) {
  RequestTarget out;
  const std::size_t question = target.find('?');
  // Without a '?' question is npos, and the whole target is the path.
  out.path = target.substr(0, question);
  if (question == std::string_view::npos) return out;
  std::string_view query = target.substr(question + 1);
  // A fragment never reaches a server, but a hostile client may send one.
  query = query.substr(0, query.find('#'));
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // Matches at the start of a pair, so "mytoken=x" does not count.
    // "/socket?a=1&token=ab&token=cd" gives path "/socket" and token "ab". Nothing is
    // percent-decoded, and the results are views into target, which must outlive them.
    if (pair.compare(0, 6, "token=") == 0) {
      out.hasToken = true;
      out.token = pair.substr(6);
      return out;
    }
    if (amp == std::string_view::npos) return out;
    query = query.substr(amp + 1);
  }
}

bool parsePageTimeout(std::string_view text, int* seconds, std::string* problem) {
  std::int64_t number = 0;
  if (!wholeNumber(text, 1, kMaxPageTimeoutSeconds, &number)) {
    *problem = "YUV_VIEWER_PAGE_TIMEOUT is \"" + std::string(text.substr(0, 64)) +
               "\"; it must be a whole number of seconds from 1 to " +
               std::to_string(kMaxPageTimeoutSeconds);
    return false;
  }
  *seconds = static_cast<int>(number);
  return true;
}

bool hostAllowed(std::string_view host, const ListenAddress& listening,
                 const std::vector<std::string>& ownNames) {
  std::string_view name = host, port;
  bool bracketed = false;
  if (!host.empty() && host[0] == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(1, close - 1);
    bracketed = true;
    // The port may be left out, as in "[::1]", but a colon with nothing after it is refused, here
    // and in the unbracketed form.
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return false;
      port = host.substr(close + 2);
      if (port.empty()) return false;
    }
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
    // A colon left in the name means an IPv6 address without brackets, which is refused.
    if (port.empty() || name.find(':') != std::string_view::npos) return false;
  }
  std::int64_t number = 0;
  // Checked for its range alone; it is not compared with listening.port.
  if (!port.empty() && !wholeNumber(port, 1, 65535, &number)) return false;
  if (name.empty()) return false;
  const bool beyond = !isLoopback(listening);
  ListenAddress named;
  named.ipv6 = bracketed;
  // named.address is filled only when the name is an IP address; the loop over ownNames uses that
  // to tell an address from a host name.
  if (normalAddress(name, bracketed, &named.address)) {
    if (isLoopback(named)) return true;
    if (named.ipv6 == listening.ipv6 && named.address == listening.address) return true;
    if (beyond && isUnspecified(listening)) return true;
  } else if (bracketed) {
    return false;
  } else if (asciiEqualNoCase(name, "localhost")) {
    return true;
  }
  // A server on a loopback address stops here, so ownNames count only when it listens beyond
  // loopback.
  if (!beyond) return false;
  for (const std::string& own : ownNames) {
    // An address is compared in its normal spelling, so ownNames must hold addresses in the form
    // inet_ntop gives.
    if (asciiEqualNoCase(named.address.empty() ? name : named.address, own)) return true;
  }
  return false;
}

bool originAllowed(std::string_view origin, std::string_view host) {
  constexpr std::string_view kScheme = "http://";
  // The equal length comes first, so nothing can follow the host: for "localhost:8765" the origin
  // must have 7 + 14 = 21 characters. The scheme must match in case, the host need not.
  return origin.size() == kScheme.size() + host.size() &&
         origin.substr(0, kScheme.size()) == kScheme &&
         asciiEqualNoCase(origin.substr(kScheme.size()), host);
}

Answer judgeRequest(const RequestFacts& request, std::string_view token,
                    const ListenAddress& listening, const std::vector<std::string>& ownNames) {
  if (request.hostCount > 1 || (request.version != 10 && request.version != 11)) {
    return Answer::kBadRequest;
  }
  if (request.hostCount == 0 || !hostAllowed(request.host, listening, ownNames)) {
    return Answer::kForbidden;
  }
  const RequestTarget target = parseTarget(request.target);
  if (!target.hasToken || !sameSecret(target.token, token)) return Answer::kForbidden;
  if (request.method != "GET") return Answer::kBadMethod;
  // The path and the upgrade must agree: "/" with an upgrade, or "/socket" without one, falls
  // through to kNotFound.
  if (target.path == "/" && !request.upgrade) return Answer::kPage;
  if (target.path == "/socket" && request.upgrade) {
    // Browsers do not hold WebSockets to the same-origin rule, so the server has to compare Origin
    // itself; a handshake without one is refused.
    if (!request.hasOrigin || !originAllowed(request.origin, request.host)) {
      return Answer::kForbidden;
    }
    return Answer::kSocket;
  }
  return Answer::kNotFound;
}

PageMessage parsePageMessage(std::string_view text) {
  // kind stays kInvalid until a message's own checks have passed, so each early return below hands
  // back an invalid message.
  PageMessage out;
  if (text.size() > kMaxPageMessageBytes) return out;
  std::string_view f[6];
  const std::size_t n = splitFields(text, f, 6);
  std::int64_t v[5] = {};
  if (n == 2 && f[0] == "a") {
    std::int64_t sequence = 0;
    // The scan is signed, so the sequence ends at INT64_MAX and the cast to unsigned loses
    // nothing.
    if (!wholeNumber(f[1], 0, INT64_MAX, &sequence)) return out;
    out.kind = PageMessage::Kind::kAck;
    out.sequence = static_cast<std::uint64_t>(sequence);
    return out;
  }
  // The length test comes first because f[0][0] must exist, and a longer word starting with a
  // known letter must not pass.
  if (n != 6 || f[0].size() != 1 ||
      std::string_view("pkswmr").find(f[0][0]) == std::string_view::npos) {
    return out;
  }
  for (int i = 0; i < 2; ++i) {
    if (!wholeNumber(f[1 + i], 1, kMaxCanvasPixels, &v[i])) return out;
  }
  for (int i = 2; i < 4; ++i) {
    // The position may be negative, since a dragged pointer can leave the canvas: "m 800 600 -12
    // 40 1" fills v with 800, 600, -12, 40 and 1.
    if (!signedNumber(f[1 + i], -kMaxCanvasPixels, kMaxCanvasPixels, &v[i])) return out;
  }
  if (f[0] == "p" || f[0] == "m" || f[0] == "r") {
    if (!wholeNumber(f[5], 1, 3, &v[4])) return out;
    out.kind = f[0] == "p"   ? PageMessage::Kind::kPress
               : f[0] == "m" ? PageMessage::Kind::kMotion
                             : PageMessage::Kind::kRelease;
    out.button = static_cast<int>(v[4]);
  } else if (f[0] == "w") {
    if (!wholeNumber(f[5], kWheelAwayButton, kWheelTowardButton, &v[4])) return out;
    out.kind = PageMessage::Kind::kWheel;
    out.button = static_cast<int>(v[4]);
  } else if (f[0] == "s") {
    if (!specialKeyOfBrowserName(f[5], &out.specialKey)) return out;
    out.kind = PageMessage::Kind::kSpecialKey;
  } else {
    const std::string key(f[5]);
    // The key passes only if validUtf8 gives it back unchanged.
    if (key.empty() || key.size() > kMaxKeyBytes || validUtf8(key) != key) return out;
    // Unsigned, so that the bytes of a multi-byte character, 0x80 and up, are not taken for
    // control characters below 0x20.
    for (unsigned char c : key) {
      if (c < 0x20 || c == 0x7F) return out;
    }
    out.kind = PageMessage::Kind::kKey;
    out.key = key;
  }
  out.canvasWidth = static_cast<int>(v[0]);
  out.canvasHeight = static_cast<int>(v[1]);
  out.x = static_cast<int>(v[2]);
  out.y = static_cast<int>(v[3]);
  return out;
}

bool specialKeyOfBrowserName(std::string_view name, SpecialKey* key) {
  struct Name {
    std::string_view browser;
    SpecialKey key;
  };
  // Names match exactly, case included. KeyboardEvent.key has no "Shift+" form, so the sender must
  // add that prefix; a pair not listed, such as "Shift+Home", finds nothing and its message stays
  // invalid.
  static constexpr Name kNames[] = {
      {"ArrowRight", SpecialKey::kRight},
      {"ArrowLeft", SpecialKey::kLeft},
      {"ArrowUp", SpecialKey::kUp},
      {"ArrowDown", SpecialKey::kDown},
      {"Home", SpecialKey::kHome},
      {"End", SpecialKey::kEnd},
      {"PageUp", SpecialKey::kPageUp},
      {"PageDown", SpecialKey::kPageDown},
      {"Escape", SpecialKey::kEscape},
      {"Enter", SpecialKey::kReturn},
      {"Shift+ArrowRight", SpecialKey::kShiftRight},
      {"Shift+ArrowLeft", SpecialKey::kShiftLeft},
      {"Shift+ArrowUp", SpecialKey::kShiftUp},
      {"Shift+ArrowDown", SpecialKey::kShiftDown},
  };
  for (const Name& n : kNames) {
    if (n.browser == name) {
      *key = n.key;
      return true;
    }
  }
  return false;
}

bool pageEventText(const PageMessage& message, double plotWidth, double plotHeight,
                   const PageReports& reports, std::string* text) {
  using Kind = PageMessage::Kind;
  // The wheel is switched on together with the special keys, though its text is made like a press,
  // with button 4 or 5.
  const bool special = message.kind == Kind::kSpecialKey || message.kind == Kind::kWheel;
  const bool drag = message.kind == Kind::kMotion || message.kind == Kind::kRelease;
  if (message.kind != Kind::kPress && message.kind != Kind::kKey && !special && !drag) {
    return false;
  }
  if ((special && !reports.specialKeys) || (drag && !reports.drags)) return false;
  const Viewport viewport =
      letterbox({message.canvasWidth, message.canvasHeight}, plotWidth, plotHeight);
  int x = 0, y = 0;
  const bool onPlot = pixelToPlot(viewport, plotHeight, message.x, message.y, &x, &y);
  if (message.kind == Kind::kPress || message.kind == Kind::kWheel) {
    // As in the window: a turn of the wheel over the bars is not reported.
    if (!onPlot) return false;
    *text = clickEventText(x, y, message.button);
    return true;
  }
  // As in the window: a key, a move or a release names the plot point
  // nearest to the pointer (a release beyond the plot still ends a drag).
  if (viewport.scale <= 0) return false;
  clampToPlot(plotWidth, plotHeight, &x, &y);
  switch (message.kind) {
    case Kind::kKey:
      *text = keyEventText(x, y, message.key);
      break;
    case Kind::kMotion:
      *text = motionEventText(x, y, message.button);
      break;
    case Kind::kRelease:
      *text = releaseEventText(x, y, message.button);
      break;
    // Only kSpecialKey gets this far: presses and wheel turns have returned, and other kinds were
    // refused at the top.
    default:
      *text = specialKeyEventText(x, y, message.specialKey);
      break;
  }
  return true;
}

}  // namespace web
}  // namespace aqt
