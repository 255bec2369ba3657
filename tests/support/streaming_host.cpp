/*
 * Runs an HTTPS server on a loopback port in a thread of its own. The handler logs a request,
 * picks a reply from the test's function or the queues, and sends it or holds it until the
 * destructor sets stopping_. The mutex guards the log, the queues, the function and that flag,
 * which test and server threads share. ConnectionCounter and closed_port_overrides cover hosts
 * that never answer.
 */
#include "streaming_host.hpp"

#include <httplib.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "eventually.hpp"
#include "loopback_socket.hpp"
#include "test_certificates.hpp"

namespace pm::test {
namespace {

struct SelfSigned {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

// The key and certificate are made on first use and shared by all hosts of the process, so they
// are never freed. If making them throws, the next call tries again.
const SelfSigned& self_signed() {
  static const SelfSigned made = [] {
    SelfSigned s;
    s.key = EVP_EC_gen("P-256");
    if (s.key == nullptr) throw std::runtime_error("streaming host key");
    s.cert = make_test_certificate(s.key, "Sunshine Gamestream Host", nullptr, nullptr, 7);
    return s;
  }();
  return made;
}

NetOverrides to_port(int port) {
  NetOverrides net;
  net.connect_to = {"::127.0.0.1:" + std::to_string(port)};
  return net;
}

}  // namespace

HostReply HostReply::json(std::string body, int status) {
  HostReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

HostReply HostReply::stalled() {
  HostReply reply;
  reply.stall = true;
  return reply;
}

StreamingHost::StreamingHost() {
  const SelfSigned& certs = self_signed();
  server_ = std::make_unique<httplib::SSLServer>(certs.cert, certs.key);
  if (!server_->is_valid()) throw std::runtime_error("streaming host TLS set-up");
  // One request per connection, so a finished client does not keep a server thread waiting for its
  // next request.
  server_->set_keep_alive_max_count(1);
  // As long as any test waits, so that a client held up on a loaded machine keeps its
  // connection.
  server_->set_read_timeout(kPatience);
  server_->set_write_timeout(kPatience);
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    HostRequest request{req.method, req.path, req.get_header_value("Authorization"),
                        req.get_header_value("Content-Type"), req.body};
    std::function<HostReply(const HostRequest&)> custom;
    {
      std::lock_guard lock(mutex_);
      // Logged before the path is checked, so requests answered with 404 show up in requests()
      // too.
      log_.push_back(request);
      // Copied under the lock and called without it, so the test's function may call requests() or
      // on_get() without a deadlock.
      custom = answer_;
    }
    if (req.path != "/api/apps") {
      res.status = 404;
      return;
    }
    const HostReply reply =
        custom ? custom(request) : answer(req.method, req.method == "POST" ? posts_ : gets_);
    if (reply.stall) {
      std::unique_lock lock(mutex_);
      // The wait gives up the mutex, so other requests go on while this one is held.
      released_.wait(lock, [this] { return stopping_; });
      res.status = 503;
      return;
    }
    res.status = reply.status;
    if (!reply.location.empty()) res.set_header("Location", reply.location);
    res.set_content(reply.body, reply.content_type.c_str());
  };
  server_->Get(R"(.*)", handle);
  server_->Post(R"(.*)", handle);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("streaming host bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing to a server that is not running yet, so the host is not handed out
  // before it runs.
  while (!server_->is_running()) std::this_thread::yield();
  overrides_ = to_port(port_);
}

StreamingHost::~StreamingHost() {
  {
    std::lock_guard lock(mutex_);
    // Set before stop(): a stalled handler would otherwise stay in its wait, the server could not
    // finish its work, and join() would hang. Setting it under the mutex keeps a handler about to
    // wait from missing the wake-up.
    stopping_ = true;
  }
  released_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void StreamingHost::on_get(std::vector<HostReply> replies) {
  std::lock_guard lock(mutex_);
  // Replaces what was left of the earlier replies; an empty list brings back the default answer.
  gets_.assign(replies.begin(), replies.end());
}

void StreamingHost::on_post(std::vector<HostReply> replies) {
  std::lock_guard lock(mutex_);
  posts_.assign(replies.begin(), replies.end());
}

void StreamingHost::answer_with(std::function<HostReply(const HostRequest&)> answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

HostReply StreamingHost::answer(const std::string& method, std::deque<HostReply>& replies) {
  std::lock_guard lock(mutex_);
  if (replies.empty()) {
    return method == "POST" ? HostReply::json(R"({"status":true})")
                            : HostReply::json(R"({"apps":[]})");
  }
  HostReply reply = replies.front();
  // The last reply stays in the queue: A and B are answered as A, B, B and so on.
  if (replies.size() > 1) replies.pop_front();
  return reply;
}

std::vector<HostRequest> StreamingHost::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

ConnectionCounter::ConnectionCounter() {
  auto [fd, port] = listen_on_loopback("loopback listener");
  socket_ = fd;
  // Without this, accepting from an empty backlog would block and connections() would not return.
  make_nonblocking(socket_);
  overrides_ = to_port(port);
}

ConnectionCounter::~ConnectionCounter() {
  if (socket_ >= 0) close_socket(socket_);
}

int ConnectionCounter::connections() {
  // A loopback connection is complete, and waiting in the backlog, by the time the client's
  // connect has returned.
  for (int fd; (fd = accept_one(socket_)) >= 0;) {
    close_socket(fd);
    // Adds to the earlier total, as connections taken here are gone from the backlog.
    ++count_;
  }
  return count_;
}

NetOverrides closed_port_overrides() {
  auto [fd, port] = listen_on_loopback("loopback listener");
  // The port was free a moment ago and is closed again, so connecting to it is refused unless
  // another program takes it meanwhile.
  close_socket(fd);
  return to_port(port);
}

}  // namespace pm::test
