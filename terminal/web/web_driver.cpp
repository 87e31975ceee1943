// The web page driver. One thread inside the library runs an Asio event loop
// that serves the page (HTTP through Boost.Beast), holds the page's
// WebSocket, and carries out the session's commands (core/session.h): a
// frame goes to the page at once when none is in flight, else its command
// waits in the session's queue until the page acknowledges the one before,
// so at most one frame is in flight and none is dropped. Without a page the
// newest frame is kept, and shown to the next page that connects.
#include "web/web_driver.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/display_list.h"
#include "core/session.h"
#include "core/terminal_exit.h"
#include "web/frame_message.h"
#include "web/machine.h"
#include "web/page.h"
#include "web/request_checks.h"

namespace aqt {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// A connection's first byte must come within kFirstByteTimeout, and its
// whole head (at most kMaxRequestHeadBytes) within kRequestTimeout of it; the
// answer gets kRequestTimeout to be written.
constexpr auto kFirstByteTimeout = std::chrono::seconds(2);
constexpr auto kRequestTimeout = std::chrono::seconds(10);
constexpr std::uint32_t kMaxRequestHeadBytes = 8192;
// Connections held at once. One more pushes out the oldest that no answer is
// being written to (a head not yet whole, or a client that has its answer
// and has not closed), so that idle connections never keep a whole request
// from its answer.
constexpr std::size_t kMaxPendingRequests = 32;
// Once answered, a connection's remaining bytes (a body, the rest of a head
// too large) are read and dropped, for at most this long and this many:
// closing with them unread would reset the connection, and the client could
// lose the answer.
constexpr auto kDrainTimeout = std::chrono::seconds(1);
constexpr std::size_t kMaxDrainBytes = 65536;
// After a failed accept (the descriptors run out) the next waits this long:
// at once it would fail again at once, and spin.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// The page's WebSocket handshake, and its close, must end within this.
constexpr auto kSocketHandshakeTimeout = std::chrono::seconds(30);
// How long the page gets to hear that the viewer ended.
constexpr auto kGoodbyeWait = std::chrono::milliseconds(1000);

// Copies no bytes: the result is valid only as long as the request it points into.
std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

class Server;

// The page's WebSocket: messages go out one at a time, in order.
class PageSocket : public std::enable_shared_from_this<PageSocket> {
 public:
  PageSocket(Server* server, tcp::socket&& socket) : server_(server), ws_(std::move(socket)) {}

  void accept(http::request<http::empty_body> request, bool deflate);
  void sendText(std::string text);
  void sendFrame(std::string head, DisplayList frame);
  // Sends text, then closes.
  void closeWith(std::string text);
  // Closes the TCP socket without a WebSocket closing handshake; operations still pending on it
  // end with an error.
  void abort() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  // One message with everything its write needs. It stays at the front of queue_ until the write
  // has ended, because buffers points into head and into the frame's pixels.
  struct Outgoing {
    bool binary = false;
    bool closeAfter = false;
    std::string head;
    DisplayList frame;  // keeps the pixels alive while they are written
    std::vector<asio::const_buffer> buffers;
  };
  void read();
  void push(Outgoing&& message);
  void writeNext();

  // Not owned. The server must outlive each use of this pointer, which holds because the handlers
  // using it run only inside the server's own loop.
  Server* server_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer input_;
  std::deque<Outgoing> queue_;
  // True from the start of a write until the queue runs dry; the stream allows only one write at a
  // time.
  bool writing_ = false;
  // Set once a closing message is queued; push then drops whatever comes later.
  bool closing_ = false;
};

// One HTTP request: the page, the WebSocket handshake, or a refusal.
class Request : public std::enable_shared_from_this<Request> {
 public:
  Request(Server* server, tcp::socket&& socket) : server_(server), stream_(std::move(socket)) {}
  void start();
  void abort() { stream_.socket().close(ignored_); }
  // Whether no answer is being written to it: pushing it out loses none.
  bool idle() const { return !answering_; }

 private:
  void headFailed(beast::error_code ec);
  void answer();
  void refuse(http::status status);
  void send();
  void drain();

  Server* server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> parser_;
  http::response<http::string_body> response_;
  bool answering_ = false;
  std::array<char, 4096> dropped_;
  std::size_t droppedBytes_ = 0;
  beast::error_code ignored_;
};

// The commands carried out for the page, on the server's thread.
class Server : public PlotSurface {
 public:
  // ownNames: what the machine calls itself, for the Host check beyond
  // loopback; pageTimeout: how long the page may send nothing.
  Server(Session* session, web::ListenAddress listening, std::string token,
         std::vector<std::string> ownNames, std::chrono::seconds pageTimeout)
      : session_(session),
        listening_(std::move(listening)),
        token_(std::move(token)),
        ownNames_(std::move(ownNames)),
        pageTimeout_(pageTimeout),
        acceptor_(io_),
        work_(asio::make_work_guard(io_)),
        acceptPause_(io_),
        goodbye_(io_) {}

  // Binds and listens; false with *failure.
  bool listen(std::string* failure) {
    beast::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address(listening_.address, ec), listening_.port);
    // Each step runs only if those before it succeeded, so ec still holds the first failure when
    // it is reported.
    if (!ec) acceptor_.open(endpoint.protocol(), ec);
    // Lets the server bind a fixed port again while connections of an earlier run still linger in
    // the system.
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      *failure = "cannot listen on " + web::authorityOf(listening_) + ": " + ec.message();
      return false;
    }
    // Replaces a requested port 0 with the one the system gave. The printed address and the Host
    // check both use it.
    listening_.port = acceptor_.local_endpoint().port();
    return true;
  }

  const web::ListenAddress& listening() const { return listening_; }
  const std::string& token() const { return token_; }
  const std::vector<std::string>& ownNames() const { return ownNames_; }
  std::chrono::seconds pageTimeout() const { return pageTimeout_; }

  // Runs on the driver's thread and returns once the loop is stopped or has no work left; work_
  // holds off the second case until shutdown.
  void run() {
    acceptNext();
    io_.run();
  }

  void wake() {
    // Posting moves the work to the loop's thread, where the members are used without a lock. The
    // call returns before the commands are carried out.
    asio::post(io_, [this] { takeCommands(); });
  }

  void beginShutdown() {
    asio::post(io_, [this] { shutdown(); });
  }

  // ---- from the sockets
  void requestEnded(Request* r) {
    for (auto it = requests_.begin(); it != requests_.end(); ++it) {
      if (it->get() == r) {
        requests_.erase(it);
        return;
      }
    }
  }

  // A new page: the one before is told and let go; this one gets the plot.
  void pageConnected(const std::shared_ptr<PageSocket>& page) {
    // A handshake can finish after shutdown has begun; such a page hears the end and never becomes
    // page_.
    if (stopping_) {
      page->closeWith(web::noticeMessage("end"));
      return;
    }
    // The old page lives on through its own handlers until its notice is written. What it still
    // sends or reports no longer matches page_ and is ignored.
    if (page_) page_->closeWith(web::noticeMessage("taken"));
    page_ = page;
    // The new page will not acknowledge a frame sent to the old one, so leaving the number set
    // would hold the session's commands back.
    inFlight_ = 0;
    if (plotOpen_) {
      // The page gets the plot's size, then its title, then the newest frame, which goes out under
      // a new sequence number.
      page_->sendText(web::plotMessage(plotWidth_, plotHeight_));
      if (!title_.empty()) page_->sendText(web::titleMessage(title_));
      if (hasFrame_) sendCurrent();
    }
    // Does nothing if a frame was just sent; otherwise it takes the commands that waited on the
    // old page.
    takeCommands();
  }

  void pageGone(PageSocket* page) {
    // A page that was replaced ends later than its successor starts; without this test its end
    // would drop the new page.
    if (page_.get() != page) return;
    page_.reset();
    // The acknowledgement can no longer come, so the wait ends here and the queued commands go on
    // without a page.
    inFlight_ = 0;
    takeCommands();
  }

  void pageSaid(PageSocket* page, std::string_view text) {
    if (page_.get() != page) return;
    const web::PageMessage message = web::parsePageMessage(text);
    if (message.kind == web::PageMessage::Kind::kAck) {
      if (inFlight_ != 0 && message.sequence == inFlight_) {
        inFlight_ = 0;
        takeCommands();
      }
      return;
    }
    web::PageReports reports;
    reports.specialKeys = session_->specialKeys;
    reports.drags = session_->drags;
    std::string event;
    if (plotOpen_ && web::pageEventText(message, plotWidth_, plotHeight_, reports, &event)) {
      queueEvent(session_, std::move(event));
    }
  }

  bool deflateFor(const tcp::socket& socket) const {
    const char* forced = std::getenv("YUV_VIEWER_COMPRESSION");
    if (forced != nullptr && std::strcmp(forced, "deflate") == 0) return true;
    if (forced != nullptr && std::strcmp(forced, "none") == 0) return false;
    beast::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec) return false;
    web::ListenAddress from;
    from.ipv6 = peer.address().is_v6();
    from.address = peer.address().to_string();
    return !web::isLoopback(from);
  }

  // ---- PlotSurface
  std::string open(double plotWidth, double plotHeight) override {
    plotOpen_ = true;
    plotWidth_ = plotWidth;
    plotHeight_ = plotHeight;
    // A new plot starts empty: a page that connects before the first render must not be shown a
    // frame of the plot before.
    current_.clear();
    hasFrame_ = false;
    if (page_) page_->sendText(web::plotMessage(plotWidth_, plotHeight_));
    return {};
  }
  std::string resize(double plotWidth, double plotHeight) override {
    plotWidth_ = plotWidth;
    plotHeight_ = plotHeight;
    if (page_ && plotOpen_) page_->sendText(web::plotMessage(plotWidth_, plotHeight_));
    return {};
  }
  void setTitle(const std::string& title) override {
    // Kept even without a page, so that pageConnected can send it later.
    title_ = title;
    if (page_ && plotOpen_) page_->sendText(web::titleMessage(title_));
  }
  void show() override {}
  void render(DisplayList&& frame) override {
    // Stored before it is sent, so a frame rendered with no page connected is still there for the
    // next one.
    current_ = std::move(frame);
    hasFrame_ = true;
    if (page_) sendCurrent();
  }
  void close() override {
    plotOpen_ = false;
    current_.clear();
    hasFrame_ = false;
    if (page_) page_->sendText(web::noticeMessage("closed"));
  }

 private:
  void acceptNext() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
      if (ec) {
        acceptPause_.expires_after(kAcceptPause);
        acceptPause_.async_wait([this](beast::error_code waited) {
          if (!waited && acceptor_.is_open()) acceptNext();
        });
        return;
      }
      admit(std::move(socket));
      acceptNext();
    });
  }

  void admit(tcp::socket socket) {
    if (stopping_) return;
    if (requests_.size() >= kMaxPendingRequests) {
      auto out = std::find_if(requests_.begin(), requests_.end(),
                              [](const std::shared_ptr<Request>& r) { return r->idle(); });
      if (out == requests_.end()) out = requests_.begin();
      (*out)->abort();
      requests_.erase(out);
    }
    auto request = std::make_shared<Request>(this, std::move(socket));
    requests_.push_back(request);
    request->start();
  }

  void sendCurrent() {
    // Counts up before use, so the first frame is 1 and 0 stays free to mean none.
    inFlight_ = ++frameSequence_;
    // The list is copied, not moved: the socket needs its own until the write ends, and current_
    // must stay for the next page.
    page_->sendFrame(web::frameHead(current_, inFlight_), current_);
  }

  void takeCommands() {
    // This holds the page to one frame at a time. Commands left in the session's queue are taken
    // up by a later call: from an acknowledgement, a page that connects or leaves, or wake.
    if (stopping_ || inFlight_ != 0) return;
    runCommands(session_, this);
  }

  void shutdown() {
    stopping_ = true;
    beast::error_code ignored;
    acceptor_.close(ignored);
    acceptPause_.cancel();
    for (const auto& r : requests_) r->abort();
    requests_.clear();
    work_.reset();
    if (page_) {
      goodbyePage_ = page_.get();
      page_->closeWith(web::noticeMessage("end"));
      page_.reset();
    }
    // A page that does not read is cut off.
    goodbye_.expires_after(kGoodbyeWait);
    goodbye_.async_wait([this](beast::error_code ec) {
      if (!ec) io_.stop();
    });
    if (goodbyePage_ == nullptr) io_.stop();
  }

 public:
  // Once the last page has heard the end, the loop stops; the sockets still
  // open close as their handlers are destroyed with the loop.
  void pageClosed(PageSocket* page) {
    // Both the end of reading and the end of the closing handshake report here, in either order;
    // stopping the loop twice does no harm.
    if (stopping_ && page == goodbyePage_) io_.stop();
  }

 private:
  Session* session_;
  web::ListenAddress listening_;
  std::string token_;
  std::vector<std::string> ownNames_;
  std::chrono::seconds pageTimeout_;
  asio::io_context io_{1};
  tcp::acceptor acceptor_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::steady_timer acceptPause_;
  asio::steady_timer goodbye_;
  std::list<std::shared_ptr<Request>> requests_;  // the oldest first
  std::shared_ptr<PageSocket> page_;
  PageSocket* goodbyePage_ = nullptr;  // told of the end, not yet closed
  bool stopping_ = false;
  std::uint64_t inFlight_ = 0;  // the sequence of the frame the page has not acknowledged
  // Goes on counting across pages and plots, so a number is not used again for a later frame.
  std::uint64_t frameSequence_ = 0;
  bool plotOpen_ = false;
  double plotWidth_ = 640;
  double plotHeight_ = 480;
  std::string title_;
  DisplayList current_;
  // Tells a frame with no items, which is still sent, from no frame at all.
  bool hasFrame_ = false;
};

// ---------------------------------------------------------------- requests

void Request::start() {
  parser_.header_limit(kMaxRequestHeadBytes);
  parser_.body_limit(0);
  stream_.expires_after(kFirstByteTimeout);
  stream_.async_read_some(buffer_.prepare(kMaxRequestHeadBytes),
                          [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                            if (ec) {
                              self->server_->requestEnded(self.get());
                              return;
                            }
                            self->buffer_.commit(bytes);
                            self->stream_.expires_after(kRequestTimeout);
                            http::async_read(self->stream_, self->buffer_, self->parser_,
                                             [self](beast::error_code failed, std::size_t) {
                                               if (failed) {
                                                 self->headFailed(failed);
                                                 return;
                                               }
                                               self->answer();
                                             });
                          });
}

void Request::headFailed(beast::error_code ec) {
  if (ec == http::error::header_limit) return refuse(http::status::request_header_fields_too_large);
  // What HTTP/1.1 does not allow (a bare line feed, a body, a version it
  // cannot read, bytes that are not HTTP) is answered before the close; a
  // client that went quiet or away, or a server that is stopping, is not.
  if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
      ec != http::error::end_of_stream) {
    return refuse(http::status::bad_request);
  }
  server_->requestEnded(this);
}

void Request::answer() {
  const auto& request = parser_.get();
  web::RequestFacts facts;
  facts.method = view(request.method_string());
  facts.target = view(request.target());
  facts.version = static_cast<int>(request.version());
  facts.hostCount = request.count(http::field::host);
  const auto host = request.find(http::field::host);
  if (host != request.end()) facts.host = view(host->value());
  const auto origin = request.find(http::field::origin);
  facts.hasOrigin = origin != request.end();
  if (facts.hasOrigin) facts.origin = view(origin->value());
  facts.upgrade = websocket::is_upgrade(request);
  const web::Answer answer =
      web::judgeRequest(facts, server_->token(), server_->listening(), server_->ownNames());
  switch (answer) {
    case web::Answer::kBadRequest:
      return refuse(http::status::bad_request);
    case web::Answer::kForbidden:
      return refuse(http::status::forbidden);
    case web::Answer::kNotFound:
      return refuse(http::status::not_found);
    case web::Answer::kBadMethod:
      return refuse(http::status::method_not_allowed);
    case web::Answer::kSocket: {
      stream_.expires_never();
      const bool deflate = server_->deflateFor(stream_.socket());
      auto page = std::make_shared<PageSocket>(server_, stream_.release_socket());
      page->accept(parser_.release(), deflate);
      server_->requestEnded(this);
      return;
    }
    case web::Answer::kPage:
      break;
  }
  std::uint8_t random[web::kTokenBytes];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    return refuse(http::status::internal_server_error);
  }
  const std::string nonce = web::hexText(random, sizeof random);
  response_ = http::response<http::string_body>(http::status::ok, request.version());
  response_.set(http::field::content_type, "text/html; charset=utf-8");
  response_.set("Content-Security-Policy", web::pagePolicy(nonce, std::string(facts.host)));
  response_.set(http::field::cache_control, "no-store");
  response_.set("X-Content-Type-Options", "nosniff");
  response_.set("Referrer-Policy", "no-referrer");
  response_.set("X-Frame-Options", "DENY");
  response_.body() = web::pageHtml(nonce);
  send();
}

void Request::refuse(http::status status) {
  response_ = http::response<http::string_body>(status, 11);
  response_.set(http::field::content_type, "text/plain; charset=utf-8");
  response_.set(http::field::cache_control, "no-store");
  response_.body() = std::string(http::obsolete_reason(status)) + "\n";
  send();
}

void Request::send() {
  answering_ = true;
  response_.keep_alive(false);
  response_.prepare_payload();
  stream_.expires_after(kRequestTimeout);
  http::async_write(stream_, response_,
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      self->answering_ = false;
                      if (ec) {
                        self->server_->requestEnded(self.get());
                        return;
                      }
                      self->stream_.socket().shutdown(tcp::socket::shutdown_send, self->ignored_);
                      self->stream_.expires_after(kDrainTimeout);
                      self->drain();
                    });
}

void Request::drain() {
  stream_.async_read_some(asio::buffer(dropped_),
                          [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                            self->droppedBytes_ += bytes;
                            if (ec || self->droppedBytes_ >= kMaxDrainBytes) {
                              self->server_->requestEnded(self.get());
                              return;
                            }
                            self->drain();
                          });
}

// ---------------------------------------------------------------- the page's socket

void PageSocket::accept(http::request<http::empty_body> request, bool deflate) {
  // The page sends nothing while it waits for Play or is paused: pings after
  // half the timeout keep a live page, and their missing answers tell of a
  // lost one.
  websocket::stream_base::timeout timeouts;
  timeouts.handshake_timeout = kSocketHandshakeTimeout;
  timeouts.idle_timeout = server_->pageTimeout();
  timeouts.keep_alive_pings = true;
  ws_.set_option(timeouts);
  ws_.read_message_max(web::kMaxPageMessageBytes);
  if (deflate) {
    websocket::permessage_deflate pmd;
    pmd.server_enable = true;
    pmd.compLevel = 1;  // the fastest: the link is the limit, not the core
    ws_.set_option(pmd);
  }
  auto self = shared_from_this();
  ws_.async_accept(request, [self](beast::error_code ec) {
    if (ec) return;
    self->server_->pageConnected(self);
    self->read();
  });
}

void PageSocket::read() {
  ws_.async_read(input_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) {
      // Both calls are needed: pageGone acts on the current page, pageClosed on the one told of
      // the end at shutdown, and each ignores a page that is not its own.
      self->server_->pageGone(self.get());
      self->server_->pageClosed(self.get());
      return;
    }
    // The page's messages are text; a binary one is read and discarded.
    if (self->ws_.got_text()) {
      const auto data = self->input_.cdata();
      self->server_->pageSaid(self.get(),
                              std::string_view(static_cast<const char*>(data.data()), data.size()));
    }
    // async_read appends to input_, so without this the next message would follow the old one. The
    // view given to pageSaid is no longer valid afterwards.
    self->input_.consume(self->input_.size());
    self->read();
  });
}

void PageSocket::sendText(std::string text) {
  Outgoing m;
  m.head = std::move(text);
  push(std::move(m));
}

void PageSocket::sendFrame(std::string head, DisplayList frame) {
  Outgoing m;
  m.binary = true;
  m.head = std::move(head);
  m.frame = std::move(frame);
  push(std::move(m));
}

void PageSocket::closeWith(std::string text) {
  Outgoing m;
  m.head = std::move(text);
  m.closeAfter = true;
  push(std::move(m));
}

void PageSocket::push(Outgoing&& message) {
  // Nothing may follow the closing message, so later ones are dropped without a word.
  if (closing_) return;
  if (message.closeAfter) closing_ = true;
  queue_.push_back(std::move(message));
  // If a write is under way, its handler picks up the new message. Adding to the end of a deque
  // does not move the front one, which that write is still reading.
  if (!writing_) writeNext();
}

void PageSocket::writeNext() {
  if (queue_.empty()) {
    writing_ = false;
    return;
  }
  writing_ = true;
  Outgoing& m = queue_.front();
  m.buffers.clear();
  // The head goes first, then the pixels of each image in list order, all as one WebSocket message
  // without joining them in memory. A frame with a line and two images gives three buffers.
  m.buffers.emplace_back(m.head.data(), m.head.size());
  for (const ItemRef& item : m.frame) {
    if (item->kind == Item::Kind::kImage) {
      m.buffers.emplace_back(item->pixels.data(), web::imageBytes(*item));
    }
  }
  // Applies to the message about to be written, so it is set anew each time.
  ws_.binary(m.binary);
  ws_.async_write(m.buffers, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    // Read before pop_front destroys the message.
    const bool closeAfter = self->queue_.front().closeAfter;
    self->queue_.pop_front();
    if (ec) {
      // The connection is lost, so the rest is discarded. The pending read fails too, and that is
      // what tells the server.
      self->queue_.clear();
      self->writing_ = false;
      return;
    }
    if (closeAfter) {
      // writing_ stays true from here on, so no further write can start during the closing
      // handshake. abort then closes the TCP socket, however the handshake went.
      self->ws_.async_close(websocket::close_code::normal, [self](beast::error_code) {
        self->abort();
        self->server_->pageClosed(self.get());
      });
      return;
    }
    self->writeNext();
  });
}

// ---------------------------------------------------------------- the driver

class WebDriver : public RunningDriver {
 public:
  WebDriver(Session* session, std::unique_ptr<Server> server)
      : session_(session), server_(std::move(server)) {}

  // False, with the reason, when no thread can be had.
  bool startThread(std::string* failure) {
    // A new thread inherits the signal mask of its creator, so this must be in scope while
    // std::thread is constructed.
    TerminationSignalsBlocked blocked;
    try {
      thread_ = std::thread([this] { server_->run(); });
    } catch (const std::system_error& e) {
      *failure = std::string("cannot start the server's thread: ") + e.what();
      return false;
    }
    return true;
  }

  void wake() override {
    // stop leaves server_ null, so a wake that comes afterwards must not reach it.
    if (!stopped_) server_->wake();
  }

  bool stop() override {
    {
      std::lock_guard<std::mutex> lock(session_->mutex);
      if (stopped_) return true;
      stopped_ = true;
    }
    server_->beginShutdown();
    thread_.join();
    // Every socket still open closes with its handler.
    server_.reset();
    if (!addressFile_.empty()) unlink(addressFile_.c_str());
    return true;
  }

  // The file that keeps the address, removed at the end.
  void keepsAddressIn(std::string path) { addressFile_ = std::move(path); }

 private:
  Session* session_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  std::string addressFile_;
  bool stopped_ = false;  // under the session's mutex
};

Offer offerWeb() { return {Offer::Kind::kWhenNamedOnly, {}}; }

// The hosts the page's address is printed with: the listening address on
// loopback; beyond it the machine's name, then its addresses that the
// listening one covers (never 0.0.0.0, which no browser elsewhere can open).
std::vector<std::string> addressHosts(const web::ListenAddress& listening,
                                      const web::MachineNames& machine) {
  const auto bracketed = [](const std::string& a) { return "[" + a + "]"; };
  if (web::isLoopback(listening)) {
    return {listening.ipv6 ? bracketed(listening.address) : listening.address};
  }
  std::vector<std::string> hosts;
  if (!machine.hostName.empty()) hosts.push_back(machine.hostName);
  if (!web::isUnspecified(listening)) {
    hosts.push_back(listening.ipv6 ? bracketed(listening.address) : listening.address);
    return hosts;
  }
  // "::" takes IPv4 too, as Linux's sockets do by default.
  hosts.insert(hosts.end(), machine.ipv4.begin(), machine.ipv4.end());
  if (listening.ipv6) {
    for (const std::string& a : machine.ipv6) hosts.push_back(bracketed(a));
  }
  if (hosts.empty()) hosts.push_back("127.0.0.1");
  return hosts;
}

std::unique_ptr<RunningDriver> startWeb(Session* session, std::string* failure) {
  web::ListenAddress listening;
  listening.address = "127.0.0.1";
  const char* asked = std::getenv("YUV_VIEWER_LISTEN");
  if (asked != nullptr && *asked != '\0' && !web::parseListenAddress(asked, &listening, failure)) {
    return nullptr;
  }
  int timeoutSeconds = web::kDefaultPageTimeoutSeconds;
  const char* timeout = std::getenv("YUV_VIEWER_PAGE_TIMEOUT");
  if (timeout != nullptr && *timeout != '\0' &&
      !web::parsePageTimeout(timeout, &timeoutSeconds, failure)) {
    return nullptr;
  }
  std::uint8_t random[web::kTokenBytes];
  std::size_t got = 0;
  while (got < sizeof random) {
    const ssize_t n = getrandom(random + got, sizeof random - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *failure = std::string("cannot make a token: ") + std::strerror(errno);
      return nullptr;
    }
    got += static_cast<std::size_t>(n);
  }
  const bool loopback = web::isLoopback(listening);
  web::MachineNames machine;
  std::vector<std::string> ownNames;
  if (!loopback) {
    machine = web::machineNames();
    if (!machine.hostName.empty()) ownNames.push_back(machine.hostName);
    ownNames.insert(ownNames.end(), machine.ipv4.begin(), machine.ipv4.end());
    ownNames.insert(ownNames.end(), machine.ipv6.begin(), machine.ipv6.end());
  }
  auto server = std::make_unique<Server>(session, listening, web::hexText(random, sizeof random),
                                         std::move(ownNames), std::chrono::seconds(timeoutSeconds));
  if (!server->listen(failure)) return nullptr;
  // Before the address is out: a signal sent as soon as it is read must end
  // the process through the shutdown.
  handleTerminationSignals();
  const web::ListenAddress bound = server->listening();
  const std::string port = std::to_string(bound.port);
  const std::string query = "/?token=" + server->token();
  // The file's address is one a browser on this machine opens.
  web::ListenAddress local = bound;
  if (web::isUnspecified(bound)) local.address = bound.ipv6 ? "::1" : "127.0.0.1";
  const std::string localUrl = "http://" + web::authorityOf(local) + query;
  // The address goes out only once there is a server to answer it.
  auto driver = std::make_unique<WebDriver>(session, std::move(server));
  if (!driver->startThread(failure)) return nullptr;
  std::string problem;
  const std::string file = web::keepAddress(web::addressPage(localUrl), &problem);
  driver->keepsAddressIn(file);
  if (!loopback) {
    std::fprintf(
        stderr, "Warning: listening on %s, %s; the page and its stream are not encrypted\n",
        web::authorityOf(bound).c_str(),
        web::isUnspecified(bound) ? "every address of this machine" : "beyond this machine");
  }
  const std::vector<std::string> hosts = addressHosts(bound, machine);
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    std::fprintf(stderr, "%s http://%s:%s%s\n", i == 0 ? "Open" : "  or", hosts[i].c_str(),
                 port.c_str(), query.c_str());
  }
  if (!file.empty()) {
    std::fprintf(stderr, "The address is also in %s, readable by you alone\n", file.c_str());
  } else if (!problem.empty()) {
    std::fprintf(stderr, "Warning: %s\n", problem.c_str());
  }
  std::fflush(stderr);
  return driver;
}

}  // namespace

const Driver kWebDriver = {
    "browser",
    nullptr,  // never chosen on its own
    nullptr,   offerWeb, startWeb,
};

}  // namespace aqt
