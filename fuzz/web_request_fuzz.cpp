// The web page's request checks on any bytes: the input is split at its
// first two newlines into the target, the Host and the Origin (its length
// picks the version, the count of Hosts and the upgrade). Nothing may let a
// request in without the token, a single Host naming this server, and for the
// socket the page's own Origin; a name other than localhost and the machine's
// own never gets in.
#include <string>
#include <string_view>
#include <vector>

#include "web/request_checks.h"

namespace {

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

std::string_view nextLine(std::string_view* rest) {
  const std::size_t end = rest->find('\n');
  const std::string_view line = rest->substr(0, end);
  *rest = end == std::string_view::npos ? std::string_view() : rest->substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  aqt::web::RequestFacts facts;
  facts.method = "GET";
  facts.target = nextLine(&rest);
  facts.host = nextLine(&rest);
  facts.hasOrigin = true;
  facts.origin = rest;
  facts.upgrade = size % 2 == 1;
  facts.hostCount = size / 2 % 3;
  facts.version = size % 5 == 0 ? 20 : size % 7 == 0 ? 10 : 11;
  const std::vector<std::string> own = {"vm.example", "192.0.2.2"};

  aqt::web::ListenAddress listening;
  std::string problem;
  if (!aqt::web::parseListenAddress(facts.host, &listening, &problem)) {
    if (problem.empty()) __builtin_trap();
    aqt::web::parseListenAddress("127.0.0.1:8765", &listening, &problem);
  }
  const aqt::web::Answer answer = aqt::web::judgeRequest(facts, kToken, listening, own);
  const aqt::web::RequestTarget target = aqt::web::parseTarget(facts.target);
  if (answer != aqt::web::Answer::kForbidden && answer != aqt::web::Answer::kBadRequest) {
    if (!target.hasToken || target.token != kToken) __builtin_trap();
    if (facts.hostCount != 1 || !aqt::web::hostAllowed(facts.host, listening, own)) {
      __builtin_trap();
    }
    // A name (not an IP address) gets in only as localhost or the machine's own.
    std::string name(facts.host.substr(0, facts.host.rfind(':')));
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const bool address = name.empty() || name[0] == '[' ||
                         name.find_first_not_of("0123456789.") == std::string::npos;
    if (!address && name != "localhost" && name != "vm.example") __builtin_trap();
  }
  if (answer == aqt::web::Answer::kSocket && facts.origin.substr(0, 7) != "http://") {
    __builtin_trap();
  }
  return 0;
}
