#include "shell/headless_host.hpp"

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <exception>
#include <functional>
#include <iostream>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/dispatcher.hpp"
#include "shell/acl.hpp"
#include "shell/headless_bridge.hpp"
#include "shell/headless_page.hpp"
#include "util/percent_text.hpp"

namespace pm {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

using Request = http::request<http::string_body>;

// A body the token allowed must arrive within this.
constexpr auto kBodyDeadline = 30s;
// The read buffer of one connection: a whole head, or a piece of a body on its way in.
constexpr std::size_t kReadBuffer = 2 * HeadlessHost::kMaxHeadBytes;
// After a refusal, what the peer still sends is read into a small buffer and dropped for a
// while, so that the answer is not lost to a reset of the connection: enough for a client
// that sends a whole oversized body before it reads.
constexpr std::size_t kDrainLimit = 2 * HeadlessHost::kMaxBody;
constexpr auto kDrainDeadline = 2s;
// Stopping lets the last answers go out for this long.
constexpr auto kStopGrace = 2s;
// After the process ran out of file descriptors, accepting waits this long before trying again.
constexpr auto kAcceptRetry = 50ms;

// JSON text of a string; bytes that are not UTF-8 are replaced rather than failing.
std::string json_string(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string error_body(std::string_view text) { return "{\"err\":" + json_string(text) + "}"; }

// One call's answer. The first answer wins and goes to `deliver`; later ones are ignored.
struct PendingAnswer {
  std::mutex mutex;
  bool answered = false;
  std::function<void(int status, std::string body)> deliver;

  void set(int status, std::string body) {
    // Delivering under the lock: whoever answers second waits until the first delivery has
    // been handed on, which stopping the host relies on.
    std::lock_guard lock(mutex);
    if (answered) return;
    answered = true;
    auto to = std::move(deliver);
    if (to) to(status, std::move(body));
  }
};

class HttpResponder final : public Responder {
 public:
  explicit HttpResponder(std::shared_ptr<PendingAnswer> answer) : answer_(std::move(answer)) {}
  // A call dropped without an answer must not leave its request hanging.
  ~HttpResponder() override { answer_->set(200, error_body("the call ended without an answer")); }

  void resolve(std::string json_text) override {
    if (json_text.empty()) json_text = "null";
    answer_->set(200, "{\"ok\":" + json_text + "}");
  }
  void reject(std::string error_text) override { answer_->set(200, error_body(error_text)); }

 private:
  std::shared_ptr<PendingAnswer> answer_;
};

// The window's event-loop thread: calls and close requests are delivered here, one at a
// time, in the order they arrived.
class CallLoop {
 public:
  void start() {
    thread_ = std::thread([this] { run(); });
  }

  bool post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
  }

  // Jobs not yet run are dropped; their responders answer as they go.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::deque<std::function<void()>> left;
    {
      std::lock_guard lock(mutex_);
      left.swap(jobs_);
    }
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

std::string event_frame(std::string_view name, const Json& payload) {
  // A line break in the name would end the field early and forge another one.
  std::string clean;
  for (char c : name)
    if (c != '\r' && c != '\n') clean.push_back(c);
  return "event: " + clean +
         "\ndata: " + payload.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
}

// One piece of a chunked answer.
std::string http_chunk(std::string_view data) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string size;
  for (std::size_t n = data.size(); n > 0; n >>= 4) size.insert(size.begin(), hex[n & 15]);
  std::string out;
  out.reserve(size.size() + data.size() + 4);
  out.append(size).append("\r\n").append(data).append("\r\n");
  return out;
}

struct Target {
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;

  std::size_t count(std::string_view key) const {
    std::size_t n = 0;
    for (const auto& [k, v] : query) n += k == key;
    return n;
  }
  const std::string* value(std::string_view key) const {
    for (const auto& [k, v] : query)
      if (k == key) return &v;
    return nullptr;
  }
};

Target parse_target(std::string_view target) {
  Target out;
  const std::size_t mark = target.find('?');
  out.path = percent_decoded(target.substr(0, mark), false);
  if (mark == std::string_view::npos) return out;
  std::string_view rest = target.substr(mark + 1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view item = rest.substr(0, amp);
    if (!item.empty()) {
      const std::size_t eq = item.find('=');
      out.query.emplace_back(percent_decoded(item.substr(0, eq), true),
                             eq == std::string_view::npos
                                 ? std::string()
                                 : percent_decoded(item.substr(eq + 1), true));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

struct Refusal {
  int status;
  std::string text;
};

enum class TokenCheck { None, Header, Query };

// What a request asks for, known from its head alone.
enum class Route { Call, ShellOperation, Events, Asset, NotFound };

Route route_of(http::verb method, std::string_view path) {
  const bool get = method == http::verb::get || method == http::verb::head;
  if (method == http::verb::post && path.starts_with("/ipc/")) return Route::Call;
  if (method == http::verb::post && path.starts_with("/shell/")) return Route::ShellOperation;
  if (get && path == "/events") return Route::Events;
  if (get) return Route::Asset;
  return Route::NotFound;
}

// A request that reaches no route is still checked as the route of its path would be.
TokenCheck check_of(std::string_view path) {
  if (path.starts_with("/ipc/") || path.starts_with("/shell/")) return TokenCheck::Header;
  if (path == "/events") return TokenCheck::Query;
  return TokenCheck::None;
}

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

bool is_quiet_end(const beast::error_code& ec) {
  // The peer went away, a deadline passed or the host closed the connection: nothing to
  // answer.
  return ec == http::error::end_of_stream || ec == http::error::partial_message ||
         ec.category() != http::make_error_code(http::error::end_of_stream).category();
}

}  // namespace

struct HeadlessHost::Impl {
  class Connection;

  HeadlessHost& self;
  AppContext context;
  HostOptions options;
  Limits limits;
  std::string token;
  std::string page;
  std::string bridge_source;
  std::uint16_t port = 0;
  std::string host_ip, host_name;  // the two Host values served

  // Everything below up to `io` is touched on the I/O thread only.
  // Open connections, longest waiting first: one moves to the back whenever it starts to
  // wait for a request head or becomes an event stream. A connection waiting for a call's
  // answer has no read or write going on, so this list is what keeps it.
  std::list<std::shared_ptr<Connection>> connections;
  bool io_closing = false;

  net::io_context io{1};
  tcp::acceptor acceptor{io};
  net::steady_timer accept_retry{io};
  net::steady_timer keep_alive{io};
  net::steady_timer stop_grace{io};
  std::thread io_thread;
  CallLoop loop;
  std::thread supervisor;

  std::mutex state_mutex;
  std::condition_variable state_changed;
  bool started = false, destroyed = false, stopped = false;

  std::mutex pending_mutex;
  bool closing = false;  // also guards `pending`
  std::unordered_map<const PendingAnswer*, std::weak_ptr<PendingAnswer>> pending;

  Impl(HeadlessHost& host, const AppContext& ctx, HostOptions opts, Limits lim)
      : self(host), context(ctx), options(std::move(opts)), limits(lim) {
    const auto script = headless_bridge_script();
    bridge_source = script_hash_source(script);
    if (auto index = context.asset(context.window.page))
      page = inject_head_script(index->bytes, script);
  }

  std::string origin_of(std::string_view host) const { return "http://" + std::string(host); }

  std::string policy_for(std::string_view host) const {
    return policy_with_script_source(context.content_security_policy(origin_of(host)),
                                     bridge_source);
  }

  std::optional<Refusal> refusal(const Request& req, const Target& target, TokenCheck check) const {
    if (req.count(http::field::host) != 1) return Refusal{403, "host not allowed"};
    const std::string_view host = view(req[http::field::host]);
    if (host != host_ip && host != host_name) return Refusal{403, "host not allowed"};
    const auto origins = req.count(http::field::origin);
    if (origins > 1 || (origins == 1 && view(req[http::field::origin]) != origin_of(host)))
      return Refusal{403, "origin not allowed"};
    if (check == TokenCheck::None) return std::nullopt;
    std::string_view given;
    if (check == TokenCheck::Header) {
      if (req.count("X-Launcher-Token") == 1) given = view(req["X-Launcher-Token"]);
    } else if (target.count("token") == 1) {
      given = *target.value("token");
    }
    if (!same_secret(given, token)) return Refusal{401, "missing or wrong launcher token"};
    return std::nullopt;
  }

  // Registers a call's answer, to be handed to `connection` on the I/O thread; nothing once
  // the host is closing.
  std::shared_ptr<PendingAnswer> open_answer(std::weak_ptr<Connection> connection);

  static std::variant<Json, RawPayload> read_arguments(std::string body) {
    if (body.empty()) return Json(nullptr);
    Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return RawPayload{std::move(body)};
    return value;
  }

  void deliver_call(CommandCall call) {
    auto responder = call.responder;
    const std::string name = call.name;
    try {
      const bool handled = options.handler && options.handler(std::move(call));
      if (!handled) responder->reject(command_not_found_text(name));
    } catch (const std::exception& e) {
      responder->reject(e.what());
    } catch (...) {
      responder->reject("unexpected failure");
    }
  }

  // Runs on the loop thread. The answer goes out before the window goes away, so the page
  // always hears back.
  void request_close(const std::shared_ptr<Responder>& responder) {
    bool accepted = false;
    try {
      accepted = options.on_close_request ? options.on_close_request() : true;
    } catch (const std::exception& e) {
      if (responder) responder->reject(e.what());
      return;
    }
    if (responder) responder->resolve("null");
    if (accepted) self.destroy();
  }

  void post_call(std::string name, std::string body, std::shared_ptr<PendingAnswer> answer) {
    CommandCall call{std::move(name), read_arguments(std::move(body)),
                     std::make_shared<HttpResponder>(std::move(answer)), &self};
    loop.post([this, call = std::move(call)]() mutable { deliver_call(std::move(call)); });
  }

  void post_shell_operation(std::string key, std::shared_ptr<PendingAnswer> answer) {
    std::shared_ptr<Responder> responder = std::make_shared<HttpResponder>(std::move(answer));
    loop.post([this, key = std::move(key), responder] {
      // Dialogs are drawn by the page itself, and a page in a browser tab has no window to
      // minimise, maximise or drag: those operations are granted and do nothing here.
      if (key == shell_op::window_close)
        request_close(responder);
      else
        responder->resolve("null");
    });
  }

  // I/O thread.
  void accept();
  void make_room();
  void keep_streams_alive();
  void broadcast(const std::string& frame);
  void begin_stop();
  void forget(std::list<std::shared_ptr<Connection>>::iterator place);
  // A copy, for loops that may close connections on the way.
  std::vector<std::shared_ptr<Connection>> open_connections() const {
    return {connections.begin(), connections.end()};
  }
  void wait_longer(std::list<std::shared_ptr<Connection>>::iterator place) {
    connections.splice(connections.end(), connections, place);
  }

  // Runs on the supervisor thread once the window is destroyed.
  void shut_down();
};

// One accepted connection. All of it runs on the I/O thread.
class HeadlessHost::Impl::Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Busy: reading a body or waiting for a call's answer, which only the page (it has the
  // token) gets to. Writing: an answer on its way out, which anyone may ask for (the page's
  // files) and then not read.
  enum class Phase { Head, Busy, Writing, Stream, Draining, Closed };

  Connection(Impl& host, tcp::socket socket) : host_(host), stream_(std::move(socket)) {}

  Phase phase() const { return phase_; }
  void set_place(std::list<std::shared_ptr<Connection>>::iterator place) { place_ = place; }

  void read_head() {
    phase_ = Phase::Head;
    host_.wait_longer(place_);
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kMaxHeadBytes));
    // The body's size is judged after the token, from the head. (An empty limit would
    // refuse every length, even 0.)
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(host_.limits.head_deadline);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
  }

  // A call's answer, or a refusal made later.
  void answer(int status, std::string body) {
    if (phase_ != Phase::Busy) return;
    reply(status, std::move(body), "application/json", false);
  }

  void push_event(const std::string& frame) {
    if (phase_ != Phase::Stream || ending_) return;
    queue(http_chunk(frame));
  }

  void ping() {
    if (phase_ == Phase::Stream && !ending_ && !writing_) queue(http_chunk(": keep-alive\n\n"));
  }

  // Ends an event stream properly, or drops a connection that is not doing anything.
  void end() {
    if (phase_ == Phase::Head) return close();
    if (phase_ != Phase::Stream || ending_) return;
    ending_ = true;
    frames_.push_back("0\r\n\r\n");
    if (!writing_) write_next_frame();
  }

  void close() {
    if (phase_ == Phase::Closed) return;
    const auto keep = shared_from_this();  // the list may hold the last reference
    phase_ = Phase::Closed;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
    host_.forget(place_);
  }

 private:
  void on_head(beast::error_code ec) {
    if (phase_ != Phase::Head) return;
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
      return refuse(431, "request head too large");
    if (ec) {
      if (is_quiet_end(ec)) return close();
      return refuse(400, "bad request");
    }
    phase_ = Phase::Busy;
    stream_.expires_never();
    const Request& req = parser_->get();
    std::size_t fields = 0;
    for (auto it = req.begin(); it != req.end(); ++it) ++fields;
    if (fields > kMaxHeaderFields) return refuse(431, "request head too large");

    target_ = parse_target(view(req.target()));
    head_only_ = req.method() == http::verb::head;
    route_ = route_of(req.method(), target_.path);
    const TokenCheck check = route_ == Route::Call || route_ == Route::ShellOperation
                                 ? TokenCheck::Header
                             : route_ == Route::Events ? TokenCheck::Query
                             : route_ == Route::Asset  ? TokenCheck::None
                                                       : check_of(target_.path);
    // Nothing of a body is read before the request has passed these.
    if (auto r = host_.refusal(req, target_, check)) return refuse(r->status, r->text);
    switch (route_) {
      case Route::NotFound:
        return reply(404, "not found", "text/plain; charset=utf-8", !parser_->is_done());
      case Route::Asset:
        return serve_asset();
      case Route::Events:
        return open_stream();
      case Route::Call:
      case Route::ShellOperation:
        return read_body();
    }
  }

  void serve_asset() {
    const Request& req = parser_->get();
    const std::string path = target_.path == "/" ? host_.context.window.page : target_.path;
    auto asset = host_.context.asset(path);
    const bool unread_body = !parser_->is_done();
    if (!asset) return reply(404, "not found", "text/plain; charset=utf-8", unread_body);
    policy_ = host_.policy_for(view(req[http::field::host]));
    std::string bytes = path == host_.context.window.page ? host_.page : std::string(asset->bytes);
    reply(200, std::move(bytes), asset->content_type, unread_body);
  }

  void read_body() {
    if (auto length = parser_->content_length(); length && *length > kMaxBody)
      return refuse_oversized();
    parser_->body_limit(kMaxBody);
    const auto expect = parser_->get()[http::field::expect];
    if (beast::iequals(expect, "100-continue")) {
      static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(host_.limits.write_deadline);
      net::async_write(stream_, net::buffer(go_on.data(), go_on.size()),
                       [self = shared_from_this()](beast::error_code ec, std::size_t) {
                         if (ec) return self->close();
                         self->read_rest_of_body();
                       });
      return;
    }
    read_rest_of_body();
  }

  void read_rest_of_body() {
    stream_.expires_after(kBodyDeadline);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_body(ec); });
  }

  void on_body(beast::error_code ec) {
    if (phase_ != Phase::Busy) return;
    if (ec == http::error::body_limit) return refuse_oversized();
    if (ec) {
      if (is_quiet_end(ec)) return close();
      return refuse(400, "bad request");
    }
    stream_.expires_never();
    auto answer = host_.open_answer(weak_from_this());
    if (!answer) return refuse(503, "the launcher is closing");
    if (route_ == Route::Call)
      return host_.post_call(target_.path.substr(std::string_view("/ipc/").size()),
                             std::move(parser_->get().body()), std::move(answer));
    const std::string key = target_.path.substr(std::string_view("/shell/").size());
    if (auto denied = shell_operation_refusal(key)) return answer->set(200, error_body(*denied));
    host_.post_shell_operation(key, std::move(answer));
  }

  void refuse_oversized() {
    refuse(413, "request body larger than " + std::to_string(kMaxBody / (1024 * 1024)) + " MiB");
  }

  // Answers with an error; what is left of the request is never read, so the connection
  // closes when there is some.
  void refuse(int status, std::string_view text) {
    reply(status, error_body(text), "application/json", !parser_->is_done());
  }

  void reply(int status, std::string body, std::string_view type, bool close_after) {
    phase_ = Phase::Writing;
    host_.wait_longer(place_);
    close_after_ = close_after || host_.io_closing || !parser_ || !parser_->is_header_done() ||
                   !parser_->get().keep_alive();
    response_ = {};
    response_.version(11);
    response_.result(static_cast<unsigned>(status));
    response_.set(http::field::content_type, std::string(type));
    if (!policy_.empty()) response_.set("Content-Security-Policy", policy_);
    policy_.clear();
    const std::size_t size = body.size();
    if (!head_only_) response_.body() = std::move(body);
    response_.content_length(size);
    response_.keep_alive(!close_after_);
    stream_.expires_after(host_.limits.write_deadline);
    http::async_write(stream_, response_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        if (self->close_after_ || self->host_.io_closing) return self->linger();
                        self->read_head();
                      });
  }

  // Closes the sending side, then reads and drops what the peer still sends for a while, so
  // that the answer is not lost to a reset of the connection.
  void linger() {
    phase_ = Phase::Draining;
    host_.wait_longer(place_);
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    drained_ = 0;
    stream_.expires_after(kDrainDeadline);
    drain();
  }

  void drain() {
    stream_.async_read_some(net::buffer(scratch_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->drained_ += n;
                              if (ec || self->drained_ > kDrainLimit) return self->close();
                              self->drain();
                            });
  }

  void open_stream() {
    if (host_.io_closing) return refuse(503, "the launcher is closing");
    // A stream has no body to wait for; one sent anyway is refused.
    if (!parser_->is_done()) return refuse(400, "bad request");
    phase_ = Phase::Stream;
    host_.wait_longer(place_);
    frames_.push_back(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "Transfer-Encoding: chunked\r\n\r\n" +
        http_chunk(": connected\n\n"));
    backlog_ = frames_.back().size();
    write_next_frame();
    watch_listener();
  }

  // A listener sends nothing on its stream; reading notices at once when it has gone. The
  // read goes to the socket itself: the stream's deadline is for each write alone, and a
  // listener may hold its stream for as long as it likes. A write past its deadline closes
  // the socket, which ends this read too.
  void watch_listener() {
    stream_.socket().async_read_some(
        net::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
          if (ec) return self->close();
          self->watch_listener();
        });
  }

  void queue(std::string frame) {
    backlog_ += frame.size();
    if (backlog_ > host_.limits.stream_backlog) return close();
    frames_.push_back(std::move(frame));
    if (!writing_) write_next_frame();
  }

  void write_next_frame() {
    if (phase_ != Phase::Stream) return;
    if (frames_.empty()) {
      writing_ = false;
      if (ending_) close();
      return;
    }
    writing_ = true;
    writing_frame_ = std::move(frames_.front());
    frames_.pop_front();
    stream_.expires_after(host_.limits.write_deadline);
    net::async_write(stream_, net::buffer(writing_frame_),
                     [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                       self->backlog_ -= std::min(n, self->backlog_);
                       if (ec) return self->close();
                       self->write_next_frame();
                     });
  }

  Impl& host_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_{kReadBuffer};
  std::optional<http::request_parser<http::string_body>> parser_;
  std::list<std::shared_ptr<Connection>>::iterator place_;
  Phase phase_ = Phase::Head;

  Target target_;
  Route route_ = Route::NotFound;
  bool head_only_ = false;
  http::response<http::string_body> response_;
  std::string policy_;
  bool close_after_ = false;

  std::deque<std::string> frames_;
  std::string writing_frame_;
  std::size_t backlog_ = 0;
  bool writing_ = false, ending_ = false;

  std::array<char, 4096> scratch_{};
  std::size_t drained_ = 0;
};

std::shared_ptr<PendingAnswer> HeadlessHost::Impl::open_answer(
    std::weak_ptr<Connection> connection) {
  std::lock_guard lock(pending_mutex);
  if (closing) return nullptr;
  auto answer = std::make_shared<PendingAnswer>();
  const PendingAnswer* key = answer.get();
  answer->deliver = [this, key, connection = std::move(connection)](int status, std::string body) {
    net::post(io, [this, key, connection, status, body = std::move(body)]() mutable {
      {
        std::lock_guard lock(pending_mutex);
        pending.erase(key);
      }
      if (auto c = connection.lock()) c->answer(status, std::move(body));
    });
  };
  pending.emplace(key, answer);
  return answer;
}

void HeadlessHost::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (io_closing) return;
    if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
        ec == net::error::no_memory ||
        ec == beast::error_code(ENFILE, boost::system::system_category())) {
      // Out of file descriptors: free one for the newcomer and try again shortly.
      make_room();
      accept_retry.expires_after(kAcceptRetry);
      accept_retry.async_wait([this](beast::error_code waited) {
        if (!waited) accept();
      });
      return;
    }
    if (ec == net::error::operation_aborted) return;
    if (!ec) {
      if (connections.size() >= limits.max_connections) make_room();
      if (connections.size() < limits.max_connections) {
        // Event frames go out one small write at a time; none should wait for the peer's
        // delayed acknowledgement of the one before.
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        auto connection = std::make_shared<Connection>(*this, std::move(socket));
        connection->set_place(connections.insert(connections.end(), connection));
        connection->read_head();
      }
    }
    accept();
  });
}

void HeadlessHost::Impl::make_room() {
  // Connections that wait (for a head, for a refused peer to go, for a peer to read its
  // answer) go before event streams; calls of the page in progress are never cut.
  for (auto phase : {Connection::Phase::Head, Connection::Phase::Draining,
                     Connection::Phase::Writing, Connection::Phase::Stream}) {
    for (const auto& c : connections)
      if (c->phase() == phase) return c->close();
  }
}

void HeadlessHost::Impl::forget(std::list<std::shared_ptr<Connection>>::iterator place) {
  connections.erase(place);
  if (io_closing && connections.empty()) stop_grace.cancel();
}

void HeadlessHost::Impl::keep_streams_alive() {
  keep_alive.expires_after(limits.stream_keep_alive);
  keep_alive.async_wait([this](beast::error_code ec) {
    if (ec || io_closing) return;
    // A stream that falls too far behind closes and leaves the list on the way.
    for (const auto& c : open_connections()) c->ping();
    keep_streams_alive();
  });
}

void HeadlessHost::Impl::broadcast(const std::string& frame) {
  if (io_closing) return;
  for (const auto& c : open_connections()) c->push_event(frame);
}

void HeadlessHost::Impl::begin_stop() {
  io_closing = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  accept_retry.cancel();
  keep_alive.cancel();
  for (const auto& c : open_connections()) c->end();
  if (connections.empty()) return;
  stop_grace.expires_after(kStopGrace);
  stop_grace.async_wait([this](beast::error_code ec) {
    if (!ec) io.stop();
  });
}

void HeadlessHost::Impl::shut_down() {
  std::vector<std::shared_ptr<PendingAnswer>> waiting;
  {
    std::lock_guard lock(pending_mutex);
    closing = true;
    for (const auto& [key, weak] : pending)
      if (auto answer = weak.lock()) waiting.push_back(answer);
  }
  for (const auto& answer : waiting) answer->set(503, error_body("the launcher is closing"));
  net::post(io, [this] { begin_stop(); });
  if (io_thread.joinable()) io_thread.join();
  // What the grace period cut off goes while its I/O context is still there.
  connections.clear();
  loop.stop();
  if (current_shell() == &self) set_current_shell(nullptr);
  {
    std::lock_guard lock(state_mutex);
    stopped = true;
  }
  state_changed.notify_all();
}

HeadlessHost::HeadlessHost(const AppContext& context, HostOptions options, Limits limits)
    : impl_(std::make_unique<Impl>(*this, context, std::move(options), limits)) {}

HeadlessHost::~HeadlessHost() {
  end_window_handles();
  stop();
}

Status HeadlessHost::start(std::uint16_t port) {
  auto& d = *impl_;
  {
    std::lock_guard lock(d.state_mutex);
    if (d.started) return fail("the host is already started");
  }
#ifdef SIGPIPE
  // A browser that goes away in the middle of an answer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  d.token = random_token();
  if (d.token.empty()) return fail("no random token could be made");
  if (d.page.empty()) return fail("the page is missing");
  const std::string where = port == 0 ? "127.0.0.1" : "127.0.0.1:" + std::to_string(port);
  beast::error_code ec;
  const tcp::endpoint endpoint(net::ip::address_v4::loopback(), port);
  // A failed start leaves no socket open, so that the host may be started again elsewhere.
  auto refused = [&d, &where] {
    beast::error_code ignored;
    d.acceptor.close(ignored);
    return fail("could not listen on " + where);
  };
  d.acceptor.open(endpoint.protocol(), ec);
#ifdef _WIN32
  // On Windows a socket with SO_REUSEADDR may bind over a port that another program listens
  // on; an exclusive bind keeps any other program from taking the launcher's port, and fails
  // where another one listens already.
  if (!ec)
    d.acceptor.set_option(
        net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
#else
  if (!ec) d.acceptor.set_option(net::socket_base::reuse_address(true), ec);
#endif
  if (!ec) d.acceptor.bind(endpoint, ec);
  if (!ec) d.acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return refused();
  d.port = d.acceptor.local_endpoint(ec).port();
  if (ec) return refused();
  d.host_ip = "127.0.0.1:" + std::to_string(d.port);
  d.host_name = "localhost:" + std::to_string(d.port);

  d.loop.start();
  d.accept();
  d.keep_streams_alive();
  d.io_thread = std::thread([&d] {
    for (;;) {
      try {
        d.io.run();
        return;
      } catch (...) {
        // One connection's failure must not end serving for the others.
      }
    }
  });
  {
    std::lock_guard lock(d.state_mutex);
    d.started = true;
  }
  set_current_shell(this);
  d.supervisor = std::thread([&d] {
    {
      std::unique_lock lock(d.state_mutex);
      d.state_changed.wait(lock, [&d] { return d.destroyed; });
    }
    d.shut_down();
  });
  return {};
}

std::uint16_t HeadlessHost::port() const { return impl_->port; }
const std::string& HeadlessHost::token() const { return impl_->token; }
std::string HeadlessHost::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/#token=" + impl_->token;
}
const std::string& HeadlessHost::served_page() const { return impl_->page; }
const std::string& HeadlessHost::bridge_source() const { return impl_->bridge_source; }

void HeadlessHost::wait() {
  std::unique_lock lock(impl_->state_mutex);
  impl_->state_changed.wait(lock, [this] { return !impl_->started || impl_->stopped; });
}

void HeadlessHost::stop() {
  destroy();
  wait();
  if (impl_->supervisor.joinable() && impl_->supervisor.get_id() != std::this_thread::get_id())
    impl_->supervisor.join();
}

void HeadlessHost::send_event(const std::string& name, const Json& payload) {
  net::post(impl_->io,
            [impl = impl_.get(), frame = event_frame(name, payload)] { impl->broadcast(frame); });
}

void HeadlessHost::close() {
  impl_->loop.post([this] { impl_->request_close(nullptr); });
}

void HeadlessHost::destroy() {
  {
    std::lock_guard lock(impl_->state_mutex);
    if (impl_->destroyed) return;
    impl_->destroyed = true;
  }
  impl_->state_changed.notify_all();
}

Status run_headless_host(const AppContext& context, HostOptions options, std::uint16_t port,
                         std::ostream& announce) {
  HeadlessHost host(context, std::move(options));
  if (auto started = host.start(port); !started) return started;
  announce << "serving " << host.url() << std::endl;
  host.wait();
  host.stop();
  return {};
}

}  // namespace pm
