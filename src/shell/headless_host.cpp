#include "shell/headless_host.hpp"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <exception>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "commands/dispatcher.hpp"
#include "shell/acl.hpp"
#include "shell/headless_bridge.hpp"
#include "shell/headless_page.hpp"

namespace pm {
namespace {

// Enough for a browser's connections, several event streams and many calls waiting on
// long tasks at once: every waiting call holds one of these threads.
constexpr std::size_t kServerThreads = 64;
// How often an idle event stream writes a comment, so a vanished listener is noticed.
constexpr auto kStreamKeepAlive = std::chrono::seconds(15);

// JSON text of a string; bytes that are not UTF-8 are replaced rather than failing.
std::string json_string(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string error_body(std::string_view text) { return "{\"err\":" + json_string(text) + "}"; }

// One HTTP answer a call handler thread waits for. The first answer wins.
struct PendingAnswer {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<std::pair<int, std::string>> answer;  // HTTP status, JSON body

  void set(int status, std::string body) {
    {
      std::lock_guard lock(mutex);
      if (answer) return;
      answer.emplace(status, std::move(body));
    }
    ready.notify_all();
  }

  std::pair<int, std::string> wait() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [this] { return answer.has_value(); });
    return *answer;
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

// One open event stream.
struct EventListener {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> frames;
  bool closed = false;
  bool greeted = false;

  void push(const std::string& frame) {
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      frames.push_back(frame);
    }
    wake.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    wake.notify_all();
  }
};

std::string event_frame(std::string_view name, const Json& payload) {
  // A line break in the name would end the field early and forge another one.
  std::string clean;
  for (char c : name)
    if (c != '\r' && c != '\n') clean.push_back(c);
  return "event: " + clean +
         "\ndata: " + payload.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
}

struct Refusal {
  int status;
  std::string text;
};

enum class TokenCheck { None, Header, Query };

}  // namespace

struct HeadlessHost::Impl {
  HeadlessHost& self;
  AppContext context;
  HostOptions options;
  std::string token;
  std::string page;
  std::string bridge_source;
  std::uint16_t port = 0;
  std::string host_ip, host_name;  // the two Host values served

  httplib::Server server;
  std::thread server_thread;
  std::atomic<bool> listen_returned{false};
  CallLoop loop;
  std::thread supervisor;

  std::mutex state_mutex;
  std::condition_variable state_changed;
  bool started = false, destroyed = false, stopped = false;

  std::mutex pending_mutex;
  bool closing = false;  // also guards `pending` and `listeners`
  std::set<std::shared_ptr<PendingAnswer>> pending;
  std::vector<std::shared_ptr<EventListener>> listeners;

  Impl(HeadlessHost& host, const AppContext& ctx, HostOptions opts)
      : self(host), context(ctx), options(std::move(opts)) {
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

  std::optional<Refusal> refusal(const httplib::Request& req, TokenCheck check) const {
    if (req.get_header_value_count("Host") != 1) return Refusal{403, "host not allowed"};
    const std::string host = req.get_header_value("Host");
    if (host != host_ip && host != host_name) return Refusal{403, "host not allowed"};
    const auto origins = req.get_header_value_count("Origin");
    if (origins > 1 || (origins == 1 && req.get_header_value("Origin") != origin_of(host)))
      return Refusal{403, "origin not allowed"};
    if (check == TokenCheck::None) return std::nullopt;
    std::string given;
    if (check == TokenCheck::Header) {
      if (req.get_header_value_count("X-Launcher-Token") == 1)
        given = req.get_header_value("X-Launcher-Token");
    } else if (req.get_param_value_count("token") == 1) {
      given = req.get_param_value("token");
    }
    if (!same_secret(given, token)) return Refusal{401, "missing or wrong launcher token"};
    return std::nullopt;
  }

  static void refuse(httplib::Response& res, const Refusal& r) {
    res.status = r.status;
    res.set_content(error_body(r.text), "application/json");
  }

  // Registers a call's answer, or nothing once the host is closing.
  std::shared_ptr<PendingAnswer> open_answer() {
    std::lock_guard lock(pending_mutex);
    if (closing) return nullptr;
    auto answer = std::make_shared<PendingAnswer>();
    pending.insert(answer);
    return answer;
  }

  void await_answer(const std::shared_ptr<PendingAnswer>& answer, httplib::Response& res) {
    auto [status, body] = answer->wait();
    {
      std::lock_guard lock(pending_mutex);
      pending.erase(answer);
    }
    res.status = status;
    res.set_content(body, "application/json");
  }

  static std::variant<Json, RawPayload> read_arguments(const std::string& body) {
    if (body.empty()) return Json(nullptr);
    Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return RawPayload{body};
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

  void handle_ipc(const httplib::Request& req, httplib::Response& res) {
    if (auto r = refusal(req, TokenCheck::Header)) return refuse(res, *r);
    auto answer = open_answer();
    if (!answer) return refuse(res, {503, "the launcher is closing"});
    CommandCall call{req.matches[1].str(), read_arguments(req.body),
                     std::make_shared<HttpResponder>(answer), &self};
    loop.post([this, call = std::move(call)]() mutable { deliver_call(std::move(call)); });
    await_answer(answer, res);
  }

  void handle_shell(const httplib::Request& req, httplib::Response& res) {
    if (auto r = refusal(req, TokenCheck::Header)) return refuse(res, *r);
    const std::string key = req.matches[1].str();
    if (auto denied = shell_operation_refusal(key)) {
      res.set_content(error_body(*denied), "application/json");
      return;
    }
    auto answer = open_answer();
    if (!answer) return refuse(res, {503, "the launcher is closing"});
    std::shared_ptr<Responder> responder = std::make_shared<HttpResponder>(answer);
    loop.post([this, key, responder] {
      // Dialogs are drawn by the page itself, and a page in a browser tab has no window to
      // minimise, maximise or drag: those operations are granted and do nothing here.
      if (key == shell_op::window_close)
        request_close(responder);
      else
        responder->resolve("null");
    });
    await_answer(answer, res);
  }

  void handle_events(const httplib::Request& req, httplib::Response& res) {
    if (auto r = refusal(req, TokenCheck::Query)) return refuse(res, *r);
    auto listener = std::make_shared<EventListener>();
    {
      std::lock_guard lock(pending_mutex);
      if (closing) return refuse(res, {503, "the launcher is closing"});
      listeners.push_back(listener);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [listener](std::size_t, httplib::DataSink& sink) {
          std::deque<std::string> frames;
          {
            std::unique_lock lock(listener->mutex);
            if (!listener->greeted) {
              listener->greeted = true;
              lock.unlock();
              static constexpr std::string_view hello = ": connected\n\n";
              return sink.write(hello.data(), hello.size());
            }
            listener->wake.wait_for(lock, kStreamKeepAlive,
                                    [&] { return listener->closed || !listener->frames.empty(); });
            if (listener->closed) {
              lock.unlock();
              sink.done();
              return true;
            }
            frames.swap(listener->frames);
          }
          if (frames.empty()) {
            static constexpr std::string_view ping = ": keep-alive\n\n";
            return sink.write(ping.data(), ping.size());
          }
          for (const auto& frame : frames)
            if (!sink.write(frame.data(), frame.size())) return false;
          return true;
        },
        [this, listener](bool) { forget(listener); });
  }

  void forget(const std::shared_ptr<EventListener>& listener) {
    listener->close();
    std::lock_guard lock(pending_mutex);
    std::erase(listeners, listener);
  }

  void handle_asset(const httplib::Request& req, httplib::Response& res) {
    if (auto r = refusal(req, TokenCheck::None)) return refuse(res, *r);
    const std::string path = req.path == "/" ? context.window.page : req.path;
    auto asset = context.asset(path);
    if (!asset) {
      res.status = 404;
      res.set_content("not found", "text/plain; charset=utf-8");
      return;
    }
    res.set_header("Content-Security-Policy", policy_for(req.get_header_value("Host")));
    const std::string content_type(asset->content_type);
    if (path == context.window.page)
      res.set_content(page, content_type.c_str());
    else
      res.set_content(asset->bytes.data(), asset->bytes.size(), content_type.c_str());
  }

  // Answers httplib's own refusals (body too large, bad request, no route) the same way.
  httplib::Server::HandlerResponse handle_error(const httplib::Request& req,
                                                httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    // A request refused before its route ran is still checked in the order the routes check.
    TokenCheck check = TokenCheck::None;
    if (req.path.starts_with("/ipc/") || req.path.starts_with("/shell/"))
      check = TokenCheck::Header;
    else if (req.path == "/events")
      check = TokenCheck::Query;
    if (auto r = refusal(req, check)) {
      refuse(res, *r);
    } else if (res.status == 413) {
      res.set_content(error_body("request body larger than " +
                                 std::to_string(kMaxBody / (1024 * 1024)) + " MiB"),
                      "application/json");
    } else if (res.status == 404) {
      res.set_content("not found", "text/plain; charset=utf-8");
    } else {
      res.set_content(error_body("bad request"), "application/json");
    }
    return httplib::Server::HandlerResponse::Handled;
  }

  void configure() {
    server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    server.set_payload_max_length(kMaxBody);
    // The page keeps one connection busy with many small calls.
    server.set_keep_alive_max_count(1000);
    // Headers and body go out in separate writes; without this each answer waits for the
    // peer's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_timeout(2);
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request& req, httplib::Response& res) {
          return handle_error(req, res);
        }));
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
          res.status = 500;
          res.set_content(error_body("internal error"), "application/json");
        });
    server.Post(R"(/ipc/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      handle_ipc(req, res);
    });
    server.Post(R"(/shell/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      handle_shell(req, res);
    });
    server.Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
      handle_events(req, res);
    });
    server.Get(R"(/[^?#]*)", [this](const httplib::Request& req, httplib::Response& res) {
      handle_asset(req, res);
    });
  }

  // Runs on the supervisor thread once the window is destroyed.
  void shut_down() {
    {
      std::lock_guard lock(pending_mutex);
      closing = true;
      for (const auto& answer : pending) answer->set(503, error_body("the launcher is closing"));
      for (const auto& listener : listeners) listener->close();
    }
    server.stop();
    if (server_thread.joinable()) server_thread.join();
    loop.stop();
    if (current_shell() == &self) set_current_shell(nullptr);
    {
      std::lock_guard lock(state_mutex);
      stopped = true;
    }
    state_changed.notify_all();
  }
};

HeadlessHost::HeadlessHost(const AppContext& context, HostOptions options)
    : impl_(std::make_unique<Impl>(*this, context, std::move(options))) {}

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
  d.configure();
  int bound = 0;
  if (port == 0) {
    bound = d.server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) return fail("could not listen on 127.0.0.1");
  } else {
    if (!d.server.bind_to_port("127.0.0.1", port))
      return fail("could not listen on 127.0.0.1:" + std::to_string(port));
    bound = port;
  }
  d.port = static_cast<std::uint16_t>(bound);
  d.host_ip = "127.0.0.1:" + std::to_string(d.port);
  d.host_name = "localhost:" + std::to_string(d.port);

  d.loop.start();
  d.server_thread = std::thread([&d] {
    d.server.listen_after_bind();
    d.listen_returned = true;
  });
  // stop() only takes effect once the server runs, so wait for that here.
  while (!d.server.is_running() && !d.listen_returned)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
  if (d.listen_returned) {
    destroy();
    stop();
    return fail("could not serve on 127.0.0.1:" + std::to_string(d.port));
  }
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
  const std::string frame = event_frame(name, payload);
  std::lock_guard lock(impl_->pending_mutex);
  for (const auto& listener : impl_->listeners) listener->push(frame);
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
