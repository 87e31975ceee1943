// The web page's pure parts: what the server lets in, how it reads the
// page's messages and maps presses, and the frame messages it sends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/display_list.h"
#include "web/frame_message.h"
#include "web/page.h"
#include "web/request_checks.h"

namespace aqt {
namespace web {
namespace {

// Checks the web part's functions by direct calls, with no server or browser running. Most tests
// walk a table of rows, each an input with its expected result, and name the current row through
// SCOPED_TRACE so a failure shows which one broke. Addresses and request facts go in as plain
// structs and come back as an answer. Page messages pass first through parsePageMessage and then
// pageEventText, which turns canvas pixels into plot coordinates; display lists pass through
// frameHead and are compared as exact JSON. The tests share only the token, the address helper and
// constants, so they can run in any order.
const char kToken[] = "0123456789abcdef0123456789abcdef";

// Builds an address directly, without the parser, so the loopback and request tests do not depend
// on parseListenAddress being right.
ListenAddress at(const char* address, bool ipv6, std::uint16_t port) {
  ListenAddress a;
  a.address = address;
  a.ipv6 = ipv6;
  a.port = port;
  return a;
}

TEST(ListenAddress, ReadsAddressAndPortAndNamesWhatIsWrong) {
  struct Row {
    const char* text;
    bool ok;
    const char* address;  // or the problem's start
    bool ipv6;
    // Means something only in rows that parse. Refused rows fill it, like ipv6, with a placeholder
    // that is not compared.
    int port;
  } rows[] = {
      {"127.0.0.1:8765", true, "127.0.0.1", false, 8765},
      {"127.0.0.1:0", true, "127.0.0.1", false, 0},
      {"[::1]:80", true, "::1", true, 80},
      {"0.0.0.0:65535", true, "0.0.0.0", false, 65535},
      {"127.0.0.1:65536", false, "YUV_VIEWER_LISTEN is \"127.0.0.1:65536\"; its port", false, 0},
      {"127.0.0.1:+80", false, "YUV_VIEWER_LISTEN is \"127.0.0.1:+80\"; its port", false, 0},
      {"127.0.0.1: 80", false, "YUV_VIEWER_LISTEN is \"127.0.0.1: 80\"; its port", false, 0},
      {"127.0.0.1:", false, "YUV_VIEWER_LISTEN is \"127.0.0.1:\"; its port", false, 0},
      {"127.0.0.1", false, "YUV_VIEWER_LISTEN is \"127.0.0.1\"; it must be ADDR:PORT", false, 0},
      {"::1:80", false, "YUV_VIEWER_LISTEN is \"::1:80\"; it must be", false, 0},
      {"localhost:80", false, "YUV_VIEWER_LISTEN is \"localhost:80\"; its address", false, 0},
      {"127.1:80", false, "YUV_VIEWER_LISTEN is \"127.1:80\"; its address", false, 0},
      {"[::1]80", false, "YUV_VIEWER_LISTEN is \"[::1]80\"; it must be", false, 0},
      {"[::FFFF:127.0.0.1]:0", true, "::ffff:127.0.0.1", true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    ListenAddress address;
    std::string problem;
    // ASSERT rather than EXPECT: after a wrong verdict neither the address nor the problem text is
    // worth comparing, so the whole test stops here, later rows included.
    ASSERT_EQ(parseListenAddress(row.text, &address, &problem), row.ok) << problem;
    if (row.ok) {
      EXPECT_EQ(address.address, row.address);
      EXPECT_EQ(address.ipv6, row.ipv6);
      EXPECT_EQ(address.port, row.port);
    } else {
      // Compares only as many characters as the row gives, so a row can pin the quoted value and
      // the part blamed (port, address or whole form) without fixing the rest of the sentence.
      EXPECT_EQ(problem.compare(0, std::strlen(row.address), row.address), 0) << problem;
    }
  }
  EXPECT_TRUE(isLoopback(at("127.0.0.2", false, 1)));
  EXPECT_TRUE(isLoopback(at("::1", true, 1)));
  EXPECT_TRUE(isLoopback(at("::ffff:127.0.0.1", true, 1)));
  EXPECT_FALSE(isLoopback(at("::ffff:10.1.2.3", true, 1)));
  EXPECT_FALSE(isLoopback(at("::", true, 1)));
  EXPECT_FALSE(isLoopback(at("0.0.0.0", false, 1)));
  EXPECT_FALSE(isLoopback(at("10.1.2.3", false, 1)));
  // The brackets that parsing removes have to come back here, or the port would run into the IPv6
  // address.
  EXPECT_EQ(authorityOf(at("::1", true, 8765)), "[::1]:8765");
}

// Where a request is wrong in two ways, the row fixes which check speaks first. A doubled Host
// without a token is a bad request, not forbidden, so the form is judged before the token. A POST
// without a token is forbidden, not a bad method, so the token is judged before the method. Only a
// request with a good host and token learns that its method or path is wrong.
TEST(Requests, HostThenTokenThenPathAndOrigin) {
  const ListenAddress loopback = at("127.0.0.1", false, 8765);
  // Loopback in IPv6 dress. It must be treated as the plain loopback address is: the machine's own
  // name is refused here although the wildcard address accepts it.
  const ListenAddress mapped = at("::ffff:127.0.0.1", true, 8765);
  const ListenAddress any = at("0.0.0.0", false, 8765);
  const ListenAddress beyond = at("192.0.2.2", false, 8765);
  // What the machine calls itself; looked at only when listening beyond loopback.
  const std::vector<std::string> own = {"vm.example", "192.0.2.2", "198.51.100.9", "fd00::2"};
  // The token stands last in the target, and rows rely on that: good + "0" makes a token one
  // character too long, and swapping the final f for 0 makes a wrong one of the right length.
  const std::string good = std::string("/?token=") + kToken;
  const std::string socket = std::string("/socket?token=") + kToken;
  struct Row {
    const char* name;
    const ListenAddress* listening;
    std::string method;
    std::string target;
    std::string host;  // the first
    const char* origin;
    // Has to agree with the path: the socket path without an upgrade and the page path with one
    // are both answered as not found.
    bool upgrade;
    Answer answer;
    // Major times ten plus minor, so 11 is HTTP/1.1. Rows that stop after the answer get this
    // default and a single Host; 10 is accepted too, while 9 and 20 are bad requests.
    int version = 11;
    // Counted apart from the Host text, since two Host headers are a bad request even when the
    // first is acceptable. None at all, or one that is empty, is forbidden.
    std::size_t hosts = 1;
  } rows[] = {
      {"the page", &loopback, "GET", good, "127.0.0.1:8765", nullptr, false, Answer::kPage},
      {"localhost", &loopback, "GET", good, "LocalHost:8765", nullptr, false, Answer::kPage},
      {"HTTP/1.0", &loopback, "GET", good, "127.0.0.1:8765", nullptr, false, Answer::kPage, 10},
      {"other params first", &loopback, "GET", std::string("/?a=1&token=") + kToken,
       "127.0.0.1:8765", nullptr, false, Answer::kPage},
      {"no token", &loopback, "GET", "/", "127.0.0.1:8765", nullptr, false, Answer::kForbidden},
      {"empty token", &loopback, "GET", "/?token=", "127.0.0.1:8765", nullptr, false,
       Answer::kForbidden},
      {"token longer", &loopback, "GET", good + "0", "127.0.0.1:8765", nullptr, false,
       Answer::kForbidden},
      {"token changed", &loopback, "GET", good.substr(0, good.size() - 1) + "0", "127.0.0.1:8765",
       nullptr, false, Answer::kForbidden},
      {"no Host", &loopback, "GET", good, "", nullptr, false, Answer::kForbidden, 11, 0},
      {"two Hosts", &loopback, "GET", good, "127.0.0.1:8765", nullptr, false, Answer::kBadRequest,
       11, 2},
      {"two Hosts, no token", &loopback, "GET", "/", "127.0.0.1:8765", nullptr, false,
       Answer::kBadRequest, 11, 2},
      {"HTTP/2.0", &loopback, "GET", good, "127.0.0.1:8765", nullptr, false, Answer::kBadRequest,
       20},
      {"HTTP/0.9", &loopback, "GET", good, "127.0.0.1:8765", nullptr, false, Answer::kBadRequest,
       9},
      {"a name", &loopback, "GET", good, "evil.example:8765", nullptr, false, Answer::kForbidden},
      {"localhost's lookalike", &loopback, "GET", good, "localhost.evil.example:8765", nullptr,
       false, Answer::kForbidden},
      {"another loopback port (a tunnel)", &loopback, "GET", good, "127.0.0.1:9000", nullptr, false,
       Answer::kPage},
      {"localhost, another port", &loopback, "GET", good, "localhost:9000", nullptr, false,
       Answer::kPage},
      {"[::1], another port", &loopback, "GET", good, "[::1]:9000", nullptr, false, Answer::kPage},
      {"loopback mapped to IPv6", &loopback, "GET", good, "[::ffff:127.0.0.1]:9000", nullptr, false,
       Answer::kPage},
      {"another loopback address", &loopback, "GET", good, "127.0.0.2:8765", nullptr, false,
       Answer::kPage},
      {"no port (80)", &loopback, "GET", good, "127.0.0.1", nullptr, false, Answer::kPage},
      {"an empty port", &loopback, "GET", good, "127.0.0.1:", nullptr, false, Answer::kForbidden},
      {"port 0", &loopback, "GET", good, "127.0.0.1:0", nullptr, false, Answer::kForbidden},
      {"port 65536", &loopback, "GET", good, "127.0.0.1:65536", nullptr, false, Answer::kForbidden},
      {"a signed port", &loopback, "GET", good, "127.0.0.1:+80", nullptr, false,
       Answer::kForbidden},
      {"IPv6 unbracketed", &loopback, "GET", good, "::1", nullptr, false, Answer::kForbidden},
      {"IPv4 in brackets", &loopback, "GET", good, "[127.0.0.1]:8765", nullptr, false,
       Answer::kForbidden},
      {"an empty Host", &loopback, "GET", good, "", nullptr, false, Answer::kForbidden},
      {"a NUL in the Host", &loopback, "GET", good, std::string("127.0.0.1\0evil", 14), nullptr,
       false, Answer::kForbidden},
      {"loopback: the machine's name", &loopback, "GET", good, "vm.example:8765", nullptr, false,
       Answer::kForbidden},
      {"loopback: the machine's address", &loopback, "GET", good, "198.51.100.9:8765", nullptr,
       false, Answer::kForbidden},
      {"mapped listening: loopback", &mapped, "GET", good, "127.0.0.1:9000", nullptr, false,
       Answer::kPage},
      {"mapped listening: the machine's name", &mapped, "GET", good, "vm.example:8765", nullptr,
       false, Answer::kForbidden},
      {"any: an IP", &any, "GET", good, "192.0.2.7:8765", nullptr, false, Answer::kPage},
      {"any: a name", &any, "GET", good, "host.example:8765", nullptr, false, Answer::kForbidden},
      {"any: localhost", &any, "GET", good, "localhost:8765", nullptr, false, Answer::kPage},
      {"any: the machine's name", &any, "GET", good, "VM.example:8765", nullptr, false,
       Answer::kPage},
      {"any: the machine's name, another port", &any, "GET", good, "vm.example:9000", nullptr,
       false, Answer::kPage},
      {"any: a name ending as the machine's", &any, "GET", good, "evil.vm.example:8765", nullptr,
       false, Answer::kForbidden},
      {"beyond: its address", &beyond, "GET", good, "192.0.2.2:8765", nullptr, false,
       Answer::kPage},
      {"beyond: the machine's name", &beyond, "GET", good, "vm.example:8765", nullptr, false,
       Answer::kPage},
      {"beyond: the machine's IPv6 address", &beyond, "GET", good, "[fd00:0::2]:8765", nullptr,
       false, Answer::kPage},
      {"beyond: loopback (a tunnel)", &beyond, "GET", good, "127.0.0.1:9000", nullptr, false,
       Answer::kPage},
      {"beyond: another IP", &beyond, "GET", good, "192.0.2.7:8765", nullptr, false,
       Answer::kForbidden},
      {"beyond: a foreign name", &beyond, "GET", good, "evil.example:8765", nullptr, false,
       Answer::kForbidden},
      {"POST", &loopback, "POST", good, "127.0.0.1:8765", nullptr, false, Answer::kBadMethod},
      {"POST without token", &loopback, "POST", "/", "127.0.0.1:8765", nullptr, false,
       Answer::kForbidden},
      {"elsewhere", &loopback, "GET", std::string("/x?token=") + kToken, "127.0.0.1:8765", nullptr,
       false, Answer::kNotFound},
      {"the socket", &loopback, "GET", socket, "127.0.0.1:8765", "http://127.0.0.1:8765", true,
       Answer::kSocket},
      {"socket, no Origin", &loopback, "GET", socket, "127.0.0.1:8765", nullptr, true,
       Answer::kForbidden},
      {"socket, foreign Origin", &loopback, "GET", socket, "127.0.0.1:8765", "http://evil.example",
       true, Answer::kForbidden},
      {"socket, https Origin", &loopback, "GET", socket, "127.0.0.1:8765", "https://127.0.0.1:8765",
       true, Answer::kForbidden},
      {"socket, Origin of another port", &loopback, "GET", socket, "127.0.0.1:8765",
       "http://127.0.0.1:8766", true, Answer::kForbidden},
      {"socket through a tunnel", &loopback, "GET", socket, "localhost:9000",
       "http://localhost:9000", true, Answer::kSocket},
      {"socket through a tunnel, Origin of the listening port", &loopback, "GET", socket,
       "localhost:9000", "http://localhost:8765", true, Answer::kForbidden},
      {"socket, the machine's name", &any, "GET", socket, "vm.example:8765",
       "http://vm.example:8765", true, Answer::kSocket},
      {"socket without upgrade", &loopback, "GET", socket, "127.0.0.1:8765",
       "http://127.0.0.1:8765", false, Answer::kNotFound},
      {"page as upgrade", &loopback, "GET", good, "127.0.0.1:8765", "http://127.0.0.1:8765", true,
       Answer::kNotFound},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RequestFacts facts;
    facts.method = row.method;
    facts.target = row.target;
    facts.version = row.version;
    facts.hostCount = row.hosts;
    facts.host = row.host;
    facts.hasOrigin = row.origin != nullptr;
    // The guard is needed because assigning a null char pointer to a std::string is undefined
    // behaviour.
    if (row.origin) facts.origin = row.origin;
    facts.upgrade = row.upgrade;
    EXPECT_EQ(judgeRequest(facts, kToken, *row.listening, own), row.answer);
  }
}

TEST(Requests, PageTimeoutIsWholeSecondsInItsRange) {
  struct Row {
    const char* text;
    // Zero can stand for refusal because it lies outside the accepted range of 1 to 3600 itself.
    int seconds;  // 0: refused
  } rows[] = {
      {"1", 1},
      {"60", 60},
      {"3600", 3600},
      {"0", 0},
      {"3601", 0},
      {"-1", 0},
      {"1.5", 0},
      {" 1", 0},
      {"1s", 0},
      {"", 0},
      {"99999999999999999999", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Starts at a value no row expects, so an accepted row passes only if the parser really stored
    // its result.
    int seconds = -1;
    std::string problem;
    EXPECT_EQ(parsePageTimeout(row.text, &seconds, &problem), row.seconds != 0) << problem;
    if (row.seconds != 0) {
      EXPECT_EQ(seconds, row.seconds);
    } else {
      EXPECT_EQ(problem, std::string("YUV_VIEWER_PAGE_TIMEOUT is \"") + row.text +
                             "\"; it must be a whole number of seconds from 1 to 3600");
    }
  }
}

// Equality must cover length as well as content: an empty string, the token written twice, and a
// non-empty string against an empty secret all fail.
TEST(Requests, SecretsCompareWhole) {
  EXPECT_TRUE(sameSecret(kToken, kToken));
  EXPECT_FALSE(sameSecret("", kToken));
  EXPECT_FALSE(sameSecret(std::string(kToken) + std::string(kToken), kToken));
  EXPECT_FALSE(sameSecret("x", ""));
  std::string flipped = kToken;
  // Changes one bit of the last of the 32 characters, turning f into g, so a comparison that
  // stopped early would be caught.
  flipped[31] ^= 1;
  EXPECT_FALSE(sameSecret(flipped, kToken));
}

// The scale is the largest whole number that fits: 800/176 and 600/164 allow 3, leaving bars of
// (800-528)/2 = 136 and (600-492)/2 = 54. Plot y counts upwards while canvas y counts downwards.
// For 181 515, x is (181-136)/3 = 15, and the row from the top is (515-54)/3 = 153 rounded down,
// so y is 163-153 = 10. A press in the bars gives no event, whereas a key is moved to the nearest
// plot point.
TEST(PageMessages, ReadAndMappedAsTheWindowMapsPixels) {
  // A 176 x 164 plot on an 800 x 600 canvas: scale 3 at (136, 54).
  struct Row {
    const char* text;
    // Reads as event type, plot point, then detail: type 1 is a press with its button, type 2 a
    // key with its text.
    const char* event;  // null: none
  } rows[] = {
      {"p 800 600 181 515 1", "1:{15, 10}:1"},
      {"p 800 600 136 545 3", "1:{0, 0}:3"},
      {"p 800 600 135 545 1", nullptr},  // in the bar
      {"p 800 600 663 54 2", "1:{175, 163}:2"},
      {"p 800 600 664 54 2", nullptr},
      {"p 800 600 181 515 4", nullptr},
      {"p 800 600 181 515 0", nullptr},
      {"p 800 600 -5 515 1", nullptr},
      {"p 0 600 181 515 1", nullptr},
      {"p 800 600 181 515", nullptr},
      {"p 800 600 181 515 1 ", nullptr},
      {"p  800 600 181 515 1", nullptr},
      {"p 800 600 +181 516 1", nullptr},
      {"p 99999999999 600 181 515 1", nullptr},
      {"k 800 600 181 515 a", "2:{15, 10}:a"},
      {"k 800 600 0 0 q", "2:{0, 163}:q"},  // the nearest plot point
      {"k 800 600 181 515 \xc3\xa9", "2:{15, 10}:\xc3\xa9"},
      {"k 800 600 181 515 \xc3", nullptr},
      {"k 800 600 181 515 \x1b", nullptr},
      {"k 800 600 181 515 ", nullptr},
      {"a 7", nullptr},
      {"a -1", nullptr},
      {"x", nullptr},
      {"", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string event;
    // Invalid messages go through the mapping as well, so each null row checks the two steps
    // together. An acknowledgement such as "a 7" is well formed, yet it yields no event because it
    // carries no press or key.
    const bool got = pageEventText(parsePageMessage(row.text), 176, 164, &event);
    EXPECT_EQ(got, row.event != nullptr);
    if (row.event) {
      EXPECT_EQ(event, row.event);
    }
  }
  const PageMessage ack = parsePageMessage("a 18446744073709551615");
  EXPECT_EQ(ack.kind, PageMessage::Kind::kInvalid);  // beyond the sequences used
  EXPECT_EQ(parsePageMessage("a 42").sequence, 42u);
  EXPECT_EQ(parsePageMessage(std::string(300, 'a')).kind, PageMessage::Kind::kInvalid);
}

// Browser key names are translated, so ArrowRight becomes Right and Enter becomes Return; a name
// outside the table gives nothing. The wheel arrives as a press, type 1, with button 4 or 5, and
// like a press it is dropped over the bars, while special keys are moved to the nearest plot
// point.
TEST(PageMessages, KeysWithoutTextAndTheWheelOnlyWhenAskedFor) {
  // The plot and canvas of the table above: scale 3 at (136, 54).
  struct Row {
    const char* text;
    const char* event;  // with the special keys on; null: none. Off: never one.
  } rows[] = {
      {"s 800 600 181 515 ArrowRight", "2:{15, 10}:Right"},
      {"s 800 600 181 515 ArrowLeft", "2:{15, 10}:Left"},
      {"s 800 600 181 515 ArrowUp", "2:{15, 10}:Up"},
      {"s 800 600 181 515 ArrowDown", "2:{15, 10}:Down"},
      {"s 800 600 181 515 Home", "2:{15, 10}:Home"},
      {"s 800 600 181 515 End", "2:{15, 10}:End"},
      {"s 800 600 181 515 PageUp", "2:{15, 10}:PageUp"},
      {"s 800 600 181 515 PageDown", "2:{15, 10}:PageDown"},
      {"s 800 600 181 515 Escape", "2:{15, 10}:Escape"},
      {"s 800 600 181 515 Enter", "2:{15, 10}:Return"},
      {"s 800 600 181 515 Shift+ArrowRight", "2:{15, 10}:Shift+Right"},
      {"s 800 600 181 515 Shift+ArrowLeft", "2:{15, 10}:Shift+Left"},
      {"s 800 600 181 515 Shift+ArrowUp", "2:{15, 10}:Shift+Up"},
      {"s 800 600 181 515 Shift+ArrowDown", "2:{15, 10}:Shift+Down"},
      {"s 800 600 181 515 Shift+Home", nullptr},  // Shift forms of the arrows only
      {"s 800 600 0 0 End", "2:{0, 163}:End"},    // over the bar: the nearest plot point
      {"s 800 600 181 515 Right", nullptr},       // our name, not the browser's
      {"s 800 600 181 515 arrowright", nullptr},
      {"s 800 600 181 515 F1", nullptr},
      {"s 800 600 181 515 a", nullptr},
      {"s 800 600 181 515 ", nullptr},
      {"s 800 600 181 515 Home ", nullptr},
      {"s 0 600 181 515 Home", nullptr},
      {"w 800 600 181 515 4", "1:{15, 10}:4"},
      {"w 800 600 663 54 5", "1:{175, 163}:5"},
      {"w 800 600 135 545 4", nullptr},  // over the bar
      {"w 800 600 181 515 3", nullptr},
      {"w 800 600 181 515 6", nullptr},
      {"w 800 600 181 515 +4", nullptr},
      {"w 800 600 181 515", nullptr},
      {"x 800 600 181 515 4", nullptr},
      {"pk 800 600 181 515 1", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const PageMessage message = parsePageMessage(row.text);
    // A marker that must survive both refusing calls below: when pageEventText returns false, it
    // leaves the caller's string alone.
    std::string event = "untouched";
    EXPECT_FALSE(pageEventText(message, 176, 164, false, &event));
    // The form without the flag must act as the flag set to false does, so callers that do not ask
    // for special keys get none.
    EXPECT_FALSE(pageEventText(message, 176, 164, &event));
    EXPECT_EQ(event, "untouched");
    const bool got = pageEventText(message, 176, 164, true, &event);
    EXPECT_EQ(got, row.event != nullptr);
    if (row.event) {
      EXPECT_EQ(event, row.event);
    }
  }
  // Presses and keys with text are the same with the special keys on.
  std::string event;
  ASSERT_TRUE(pageEventText(parsePageMessage("k 800 600 181 515 a"), 176, 164, true, &event));
  EXPECT_EQ(event, "2:{15, 10}:a");
  ASSERT_TRUE(pageEventText(parsePageMessage("p 800 600 181 515 2"), 176, 164, true, &event));
  EXPECT_EQ(event, "1:{15, 10}:2");
}

// Moves give type 3 and releases type 4, each with its button from 1 to 3. Unlike a press, a
// position off the plot is clamped: 799 599 lies past the right and bottom edges and becomes {175,
// 0}. Positions may run from -65536 to 65536, so -65537 is refused, as is a canvas height of
// 65537.
TEST(PageMessages, ADragsMovesAndReleaseOnlyWhenAskedFor) {
  // The plot and canvas of the tables above: scale 3 at (136, 54).
  struct Row {
    const char* text;
    const char* event;  // with drags on; null: none. Off: never one.
  } rows[] = {
      {"m 800 600 181 515 3", "3:{15, 10}:3"},
      {"m 800 600 181 515 1", "3:{15, 10}:1"},
      {"r 800 600 181 515 3", "4:{15, 10}:3"},
      {"r 800 600 663 54 2", "4:{175, 163}:2"},
      // Over the bars, and beyond the canvas (a drag let go outside the
      // page): the nearest plot point, so that the drag still ends there.
      {"m 800 600 0 0 3", "3:{0, 163}:3"},
      {"r 800 600 -65536 65536 3", "4:{0, 0}:3"},
      {"r 800 600 799 599 3", "4:{175, 0}:3"},
      {"m 800 600 -65537 0 3", nullptr},
      {"m 800 600 181 515 0", nullptr},
      {"m 800 600 181 515 4", nullptr},
      {"r 800 600 181 515 5", nullptr},
      {"r 800 600 181 515 +3", nullptr},
      {"r 800 600 181 515 3 ", nullptr},
      {"r 800 600 181 515", nullptr},
      {"r 800 600 181 515 3 3", nullptr},
      {"m 0 600 181 515 3", nullptr},
      {"m 800 65537 181 515 3", nullptr},
      {"m 800 600 181.5 515 3", nullptr},
      {"mr 800 600 181 515 3", nullptr},
      {"M 800 600 181 515 3", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const PageMessage message = parsePageMessage(row.text);
    std::string event = "untouched";
    EXPECT_FALSE(pageEventText(message, 176, 164, &event));
    // Asking for special keys must not bring drags with it; the two are switched on separately.
    EXPECT_FALSE(pageEventText(message, 176, 164, true, &event));
    EXPECT_EQ(event, "untouched");
    PageReports reports;
    reports.drags = true;
    const bool got = pageEventText(message, 176, 164, reports, &event);
    EXPECT_EQ(got, row.event != nullptr);
    if (row.event) {
      EXPECT_EQ(event, row.event);
    }
  }
  // Presses, keys and the special keys are as they are without drags.
  PageReports drags;
  drags.drags = true;
  std::string event;
  ASSERT_TRUE(pageEventText(parsePageMessage("p 800 600 181 515 3"), 176, 164, drags, &event));
  EXPECT_EQ(event, "1:{15, 10}:3");
  // The clamping belongs to moves and releases only. With drags on, a press in the bar still
  // starts nothing.
  EXPECT_FALSE(pageEventText(parsePageMessage("p 800 600 135 545 3"), 176, 164, drags, &event));
  // The reports struct leaves special keys off unless they are set, so turning on drags alone does
  // not let Home through.
  EXPECT_FALSE(pageEventText(parsePageMessage("s 800 600 181 515 Home"), 176, 164, drags, &event));
}

TEST(FrameMessages, PolylineCarriesItsPointsColourAndWidth) {
  // The third point has no x value and must be left out as a pair. Four points go in and three
  // pairs come out; NaN could not be written anyway, since JSON has no such number.
  const float x[] = {0.5f, 10, NAN, 175.25f};
  const float y[] = {2, 78, 5, 40};
  DisplayList list;
  addItem(&list, makePolyline(x, y, 4, {77, 255, 77}, 1.5));
  const std::string head = frameHead(list, 3);
  // Skips the four length bytes that come before the JSON.
  EXPECT_EQ(head.substr(4),
            "{\"seq\":3,\"items\":[{\"k\":\"line\",\"color\":\"rgb(77,255,77)\","
            "\"width\":1.5,\"pts\":[0.5,2,10,78,175.25,40]}]}");
}

TEST(FrameMessages, JsonHeadDescribesItemsAndWhereTheirPixelsLie) {
  auto pool = std::make_shared<BufferPool>();
  // Three bytes for each of 4 x 2 pixels, all equal. Since every pixel is gray, the image is
  // described with one channel ("ch":1) and takes 8 bytes instead of 24.
  std::vector<unsigned char> gray(3 * 4 * 2, 7);
  std::vector<unsigned char> colour(3 * 2 * 2, 0);
  // Makes the first pixel red. Without this line the image would be all gray and would be
  // described with one channel rather than three.
  colour[0] = 255;
  DisplayList list;
  addItem(&list, makeLabel("Pl\"ay\n", "Verdana", 16, {1, 2, 3}, 15, 10, 0, 10));
  addItem(&list, makeImage(pool, gray.data(), 4, 2, 0, 20, 4, 2));
  // Its pixels follow those of the gray image, so its "at" is 8, the 4 x 2 x 1 bytes before it.
  // The offset counts pixel bytes only, not the head.
  addItem(&list, makeImage(pool, colour.data(), 2, 2, 0, 0, 2, 2));
  const std::string head = frameHead(list, 9);
  // The head opens with the JSON's length in four bytes, lowest first. Going through unsigned char
  // keeps bytes of 128 and above from turning negative, and the top byte is widened before its
  // shift so that it cannot reach the sign bit of an int.
  const std::uint32_t length =
      static_cast<unsigned char>(head[0]) | static_cast<unsigned char>(head[1]) << 8 |
      static_cast<unsigned char>(head[2]) << 16 |
      static_cast<std::uint32_t>(static_cast<unsigned char>(head[3])) << 24;
  EXPECT_EQ(length, head.size() - 4);
  EXPECT_EQ(head.substr(4),
            "{\"seq\":9,\"items\":[{\"k\":\"label\",\"text\":\"Pl\\\"ay\\u000a\",\"font\":"
            "\"Verdana\",\"size\":16,\"color\":\"rgb(1,2,3)\",\"x\":15,\"y\":10,\"angle\":0,"
            "\"align\":10},{\"k\":\"image\",\"l\":0,\"b\":20,\"r\":4,\"t\":22,\"w\":4,\"h\":2,"
            "\"ch\":1,\"at\":0},{\"k\":\"image\",\"l\":0,\"b\":0,\"r\":2,\"t\":2,\"w\":2,\"h\":2,"
            "\"ch\":3,\"at\":8}]}");
  // A byte that is not valid UTF-8 becomes the replacement character U+FFFD, so the message
  // remains valid text.
  EXPECT_EQ(jsonString("a\xff"), "\"a\xef\xbf\xbd\"");
  // Plain JSON without the length bytes a frame head has, and marked by a "t" member.
  EXPECT_EQ(titleMessage("clip.yuv"), "{\"t\":\"title\",\"text\":\"clip.yuv\"}");
}

TEST(Page, PolicyAllowsOnlyItsOwnScriptAndSocket) {
  const std::string page = pageHtml("abc123");
  // The placeholder must be gone everywhere, because a script or style left with it would not
  // match the nonce in the policy and the browser would block it.
  EXPECT_EQ(page.find("@NONCE@"), std::string::npos);
  EXPECT_NE(page.find("<script nonce=\"abc123\">"), std::string::npos);
  EXPECT_EQ(page.find("src="), std::string::npos);  // nothing fetched
  // Takes the same nonce as the page; the two must agree or the page's own script will not run.
  // The authority limits connections to the WebSocket on that one host and port.
  EXPECT_EQ(pagePolicy("abc123", "127.0.0.1:8765"),
            "default-src 'none'; script-src 'nonce-abc123'; style-src 'nonce-abc123'; "
            "connect-src ws://127.0.0.1:8765; img-src 'none'; base-uri 'none'; form-action "
            "'none'; frame-ancestors 'none'");
}

TEST(Page, AddressFileGoesToTheAddressAndShowsIt) {
  const std::string url = std::string("http://127.0.0.1:8765/?token=") + kToken;
  const std::string page = addressPage(url);
  // A delay of 0 moves the browser on at once. The link checked below is there for a browser that
  // does not follow the refresh.
  EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"0;url=" + url + "\">"),
            std::string::npos);
  EXPECT_NE(page.find("<a href=\"" + url + "\">" + url + "</a>"), std::string::npos);
  // The address carries the token, so the page tells the browser not to pass its own address on as
  // a referrer.
  EXPECT_NE(page.find("<meta name=\"referrer\" content=\"no-referrer\">"), std::string::npos);
}

}  // namespace
}  // namespace web
}  // namespace aqt
