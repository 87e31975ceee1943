// The web page's request checks on any bytes: the input is split at its
// first two newlines into the target, the Host and the Origin. Nothing may
// let a request in without the token, a Host naming the listening address,
// and for the socket the page's own Origin.
#include <string_view>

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
  facts.hasHost = true;
  facts.host = nextLine(&rest);
  facts.hasOrigin = true;
  facts.origin = rest;
  facts.upgrade = size % 2 == 1;

  aqt::web::ListenAddress listening;
  std::string problem;
  if (!aqt::web::parseListenAddress(facts.host, &listening, &problem)) {
    if (problem.empty()) __builtin_trap();
    aqt::web::parseListenAddress("127.0.0.1:8765", &listening, &problem);
  }
  const aqt::web::Answer answer = aqt::web::judgeRequest(facts, kToken, listening);
  const aqt::web::RequestTarget target = aqt::web::parseTarget(facts.target);
  if (answer != aqt::web::Answer::kForbidden) {
    if (!target.hasToken || target.token != kToken) __builtin_trap();
    if (!aqt::web::hostAllowed(facts.host, listening)) __builtin_trap();
  }
  if (answer == aqt::web::Answer::kSocket && facts.origin.substr(0, 7) != "http://") {
    __builtin_trap();
  }
  return 0;
}
