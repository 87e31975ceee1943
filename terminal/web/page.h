// The page the server serves: HTML and its script, nothing fetched from
// elsewhere. It draws the plot on a canvas that fills the browser window,
// in device pixels, exactly as the window places it (the same letterbox),
// and sends presses, keys and frame acknowledgements back (request_checks.h).
#ifndef TERMINAL_WEB_PAGE_H_
#define TERMINAL_WEB_PAGE_H_

#include <string>

namespace aqt {
namespace web {

// The page, its inline script and style allowed by nonce (the same value the
// Content-Security-Policy names).
std::string pageHtml(const std::string& nonce);

// The Content-Security-Policy that goes with it: nothing but the page's own
// script and style, and a WebSocket to host (the request's checked Host).
std::string pagePolicy(const std::string& nonce, const std::string& host);

// The file that keeps the address for its owner (a browser opens it and goes
// on to url, so the token is never on a command line): a redirect and a link.
// url holds no character that HTML would read as markup (the server's own
// address and a hex token).
std::string addressPage(const std::string& url);

}  // namespace web
}  // namespace aqt

#endif  // TERMINAL_WEB_PAGE_H_
