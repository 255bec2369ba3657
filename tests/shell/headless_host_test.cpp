#include "shell/headless_host.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
#include <regex>
#include <sstream>
#include <thread>

#include "shell/headless_page.hpp"
#include "support/eventually.hpp"
#include "support/served_launcher.hpp"
#include "support/temp_dir.hpp"

namespace pm {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Collects what one event stream receives.
struct StreamReader {
  std::mutex mutex;
  std::string text;
  std::atomic<bool> ended{false};
  std::atomic<int> status{0};
  std::thread thread;

  void start(std::uint16_t port, std::string path) {
    thread = std::thread([this, port, path] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(60);
      auto res = client.Get(path.c_str(), [this](const char* data, std::size_t size) {
        std::lock_guard lock(mutex);
        text.append(data, size);
        return true;
      });
      if (res) status = res->status;
      ended = true;
    });
  }
  std::string received() {
    std::lock_guard lock(mutex);
    return text;
  }
  bool has(const std::string& part) {
    return eventually([&] { return received().find(part) != std::string::npos; });
  }
  ~StreamReader() {
    if (thread.joinable()) thread.join();
  }
};

// A raw connection to the host, for requests no HTTP client sends the way a hostile peer
// would. Reads and writes give up after some seconds, so a host that never answers fails the
// test instead of hanging it. The read deadline is far past what an answer given at once takes
// on a loaded machine, and still shorter than any wait of the host for the rest of a request
// (10 s for a head, 30 s for a body), so an answer that waited for a body never sent does not
// count.
class RawConnection {
 public:
  // A receive buffer size keeps the kernel from taking in much on this end's behalf.
  explicit RawConnection(std::uint16_t port, int receive_buffer = 0)
      : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    if (receive_buffer > 0)
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    const timeval read_deadline{8, 0}, write_deadline{8, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &read_deadline, sizeof read_deadline);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &write_deadline, sizeof write_deadline);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  // For a connection on which the host has much to do before it answers (a large body in
  // small pieces): reads and writes wait far longer than the host needs even when loaded, so
  // only the answer itself is tested, not how fast it comes.
  void wait_patiently() {
    const auto patience = std::chrono::duration_cast<std::chrono::seconds>(test::kPatience);
    const timeval deadline{static_cast<time_t>(patience.count()), 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &deadline, sizeof deadline);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  // False once the host has closed (or stopped reading from) the connection.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) {
        refused_ = errno == EPIPE || errno == ECONNRESET;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Reads until `part` has arrived; false when the host closed first or the deadline passed.
  bool read_until(std::string_view part) {
    while (received_.find(part) == std::string::npos)
      if (!read_more()) return false;
    return true;
  }
  // The status of the answer's head, 0 when no head came.
  int read_status() {
    if (!read_until("\r\n\r\n") || !received_.starts_with("HTTP/1.1 ")) return 0;
    return std::atoi(received_.c_str() + 9);
  }
  // True when the host closes the connection before the read deadline.
  bool closed_by_host() {
    while (read_more()) {
    }
    return eof_;
  }
  // True when a send failed because the host had closed the connection (not on a deadline).
  bool refused() const { return refused_; }

 private:
  bool read_more() {
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      eof_ = n == 0 || errno == ECONNRESET;
      return false;
    }
    received_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  bool connected_ = false;
  bool eof_ = false;
  std::atomic<bool> refused_{false};
  std::string received_;
};

// Sends `piece` over and over from its own thread until `total` bytes went out or the host
// cut the connection off; the test reads the host's answer meanwhile.
class Flood {
 public:
  Flood(RawConnection& connection, std::string piece, std::size_t total)
      : connection_(connection), thread_([this, piece = std::move(piece), total] {
          for (std::size_t sent = 0; sent < total; sent += piece.size())
            if (!connection_.send(piece)) return;
        }) {}
  ~Flood() { finish(); }
  // Waits for the sender; true when the host cut it off before everything went out.
  bool finish() {
    if (thread_.joinable()) thread_.join();
    return connection_.refused();
  }

 private:
  RawConnection& connection_;
  std::thread thread_;
};

class HeadlessHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostOptions options;
    options.handler = [this](CommandCall call) { return handle(std::move(call)); };
    options.on_close_request = [this] {
      ++close_requests;
      return allow_close.load();
    };
    host = std::make_unique<HeadlessHost>(context, std::move(options));
    auto started = host->start(0);
    ASSERT_TRUE(started) << started.error();
  }
  void TearDown() override { host->stop(); }

  // echo: answers the arguments it got; raw payloads as {"raw": TEXT}.
  // emit: sends the arguments as event "pinged" through the calling shell.
  // hold: keeps the call for the test to answer later.
  bool handle(CommandCall call) {
    if (call.name == "echo") {
      if (auto* raw = std::get_if<RawPayload>(&call.args))
        call.responder->resolve(
            Json{{"raw", raw->bytes}}.dump(-1, ' ', false, Json::error_handler_t::replace));
      else
        call.responder->resolve(std::get<Json>(call.args).dump());
      return true;
    }
    if (call.name == "emit") {
      call.shell->emit("pinged", std::get<Json>(call.args));
      call.responder->resolve("null");
      return true;
    }
    if (call.name == "hold") {
      std::lock_guard lock(held_mutex);
      held = call.responder;
      return true;
    }
    return false;
  }

  std::shared_ptr<Responder> take_held() {
    std::shared_ptr<Responder> r;
    eventually([&] {
      std::lock_guard lock(held_mutex);
      r = held;
      return r != nullptr;
    });
    std::lock_guard lock(held_mutex);
    held.reset();
    return r;
  }

  // Calls that wait for a held answer need the long read deadline; a request the host should
  // refuse at once takes the short one, so a host that streams instead fails quickly.
  httplib::Client client(int read_seconds = 60) {
    httplib::Client c("127.0.0.1", host->port());
    c.set_read_timeout(read_seconds);
    return c;
  }
  httplib::Headers auth(httplib::Headers extra = {}) {
    extra.emplace("X-Launcher-Token", host->token());
    return extra;
  }
  // The JSON answer of one call (status 200 expected).
  Json call(const std::string& path, const std::string& body = "") {
    auto res = client().Post(path.c_str(), auth(), body, "application/json");
    EXPECT_TRUE(res);
    if (!res) return Json();
    EXPECT_EQ(res->status, 200) << path << " " << res->body;
    return Json::parse(res->body, nullptr, false);
  }

  AppContext context = build_app_context();
  std::unique_ptr<HeadlessHost> host;
  std::atomic<bool> allow_close{false};
  std::atomic<int> close_requests{0};
  std::mutex held_mutex;
  std::shared_ptr<Responder> held;
};

TEST_F(HeadlessHostTest, AnnouncesItsAddressWithAFreshToken) {
  EXPECT_TRUE(
      std::regex_match(host->url(), std::regex(R"(http://127\.0\.0\.1:\d+/#token=[0-9a-f]{64})")));
  EXPECT_NE(host->url().find(":" + std::to_string(host->port()) + "/"), std::string::npos);
  HeadlessHost other(context, HostOptions{});
  ASSERT_TRUE(other.start(0));
  EXPECT_NE(other.token(), host->token());
  EXPECT_NE(other.port(), host->port());
  EXPECT_EQ(current_shell(), &other);
  other.stop();
  EXPECT_EQ(current_shell(), nullptr);
}

TEST_F(HeadlessHostTest, RefusesForeignHostsOriginsAndWrongTokens) {
  const std::string port = std::to_string(host->port());
  const std::string token = host->token();
  struct Case {
    const char* what;
    bool post;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"no token", true, "/ipc/echo", {}, 401},
      {"wrong token", true, "/ipc/echo", {{"X-Launcher-Token", std::string(64, 'a')}}, 401},
      {"short token", true, "/ipc/echo", {{"X-Launcher-Token", token.substr(0, 10)}}, 401},
      {"shell without token", true, "/shell/window:minimize", {}, 401},
      {"token", true, "/ipc/echo", {{"X-Launcher-Token", token}}, 200},
      {"localhost",
       true,
       "/ipc/echo",
       {{"X-Launcher-Token", token}, {"Host", "localhost:" + port}},
       200},
      {"other host",
       true,
       "/ipc/echo",
       {{"X-Launcher-Token", token}, {"Host", "evil.example:" + port}},
       403},
      {"other port",
       true,
       "/ipc/echo",
       {{"X-Launcher-Token", token}, {"Host", "127.0.0.1:1"}},
       403},
      {"host without port",
       true,
       "/ipc/echo",
       {{"X-Launcher-Token", token}, {"Host", "127.0.0.1"}},
       403},
      {"foreign origin",
       true,
       "/ipc/echo",
       {{"X-Launcher-Token", token}, {"Origin", "http://evil.example"}},
       403},
      {"null origin", true, "/ipc/echo", {{"X-Launcher-Token", token}, {"Origin", "null"}}, 403},
      {"own origin",
       true,
       "/ipc/echo",
       {{"X-Launcher-Token", token}, {"Origin", "http://127.0.0.1:" + port}},
       200},
      {"page opened at localhost",
       true,
       "/ipc/echo",
       {{"X-Launcher-Token", token},
        {"Host", "localhost:" + port},
        {"Origin", "http://localhost:" + port}},
       200},
      {"origin of the other name",
       true,
       "/ipc/echo",
       {{"X-Launcher-Token", token}, {"Origin", "http://localhost:" + port}},
       403},
      {"events for a foreign origin",
       false,
       "/events?token=" + token,
       {{"Origin", "http://evil.example"}},
       403},
      {"events without token", false, "/events", {}, 401},
      {"events with wrong token", false, "/events?token=" + std::string(64, '0'), {}, 401},
      {"page for another host", false, "/", {{"Host", "evil.example"}}, 403},
      {"page for a foreign origin", false, "/app.js", {{"Origin", "http://evil.example"}}, 403},
      {"page", false, "/", {}, 200},
  };
  for (const auto& c : cases) {
    auto res = c.post ? client(5).Post(c.path.c_str(), c.headers, "", "application/json")
                      : client(5).Get(c.path.c_str(), c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what << ": " << res->body;
    if (c.status != 200) {
      EXPECT_TRUE(Json::parse(res->body, nullptr, false).contains("err")) << c.what;
    }
  }
}

TEST_F(HeadlessHostTest, HandsArgumentsOverAsJsonNullOrRawPayload) {
  EXPECT_EQ(call("/ipc/echo"), (Json{{"ok", nullptr}}));
  EXPECT_EQ(call("/ipc/echo", R"({"tag":"v1","n":[1,2]})"),
            (Json{{"ok", {{"tag", "v1"}, {"n", {1, 2}}}}}));
  EXPECT_EQ(call("/ipc/echo", "not json {"), (Json{{"ok", {{"raw", "not json {"}}}}));
  EXPECT_EQ(call("/ipc/echo", "{\"a\":\"\xff\"}"),
            (Json{{"ok", {{"raw", "{\"a\":\"\xef\xbf\xbd\"}"}}}}));
}

TEST_F(HeadlessHostTest, AnswersUnknownCommandsAndRefusedShellOperations) {
  EXPECT_EQ(call("/ipc/nope"), (Json{{"err", "Command nope not found"}}));
  EXPECT_EQ(call("/ipc/Echo"), (Json{{"err", "Command Echo not found"}}));
  EXPECT_EQ(call("/ipc/echo%20"), (Json{{"err", "Command echo  not found"}}));
  for (const char* key :
       {"dialog:save", "opener:open_url", "window:set_size", "window:hide", "window:set_position"})
    EXPECT_EQ(call(std::string("/shell/") + key),
              (Json{{"err", "Command " + std::string(key) + " not allowed by ACL"}}));
  for (const char* key : {"window:minimize", "window:toggle_maximize", "window:start_dragging",
                          "dialog:message", "dialog:open", "event:listen"})
    EXPECT_EQ(call(std::string("/shell/") + key, R"({"event":"x"})"), (Json{{"ok", nullptr}}))
        << key;
  EXPECT_EQ(close_requests, 0);
}

TEST_F(HeadlessHostTest, ServesThePageWithItsPolicyAndTheBridgeHash) {
  for (const char* path : {"/", "/index.html"}) {
    auto res = client().Get(path);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    const std::string& html = res->body;
    const auto open = html.find("<head><script>");
    ASSERT_NE(open, std::string::npos);
    const auto begin = open + std::string_view("<head><script>").size();
    const auto end = html.find("</script>", begin);
    ASSERT_NE(end, std::string::npos);
    const std::string source = script_hash_source(html.substr(begin, end - begin));
    EXPECT_EQ(source, host->bridge_source());
    EXPECT_EQ(source.size(), 53u);
    const std::string origin = "http://127.0.0.1:" + std::to_string(host->port());
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"),
              "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
              "script-src 'self' " +
                  source + "; connect-src ipc: " + origin);
    EXPECT_NE(html.find("window, '__LAUNCHER__'"), std::string::npos);
    EXPECT_NE(html.find("<script src=\"/app.js\"></script>"), std::string::npos);
  }
  for (const char* path : {"/styles.css", "/app.js", "/logo.png", "/logo-mark.png"}) {
    auto res = client().Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << path;
    auto asset = context.asset(path);
    ASSERT_TRUE(asset);
    EXPECT_EQ(res->body, asset->bytes) << path;
    EXPECT_EQ(res->get_header_value("Content-Type"), asset->content_type);
    EXPECT_TRUE(res->has_header("Content-Security-Policy"));
  }
}

TEST_F(HeadlessHostTest, AnswersNotFoundForEveryOtherPath) {
  for (const char* path : {"/nope", "/index.htm", "/ui/app.js", "/ipc/echo", "/events/x",
                           "/logo.PNG", "/%2e%2e/index.html"}) {
    auto res = client().Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(res->body, "not found") << path;
    EXPECT_FALSE(res->has_header("Content-Security-Policy"));
  }
  auto res = client().Post("/other", auth(), "", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
}

TEST_F(HeadlessHostTest, RefusesOversizedBodiesAndSurvivesGarbage) {
  // A body of exactly the limit is a call like any other; one byte more is refused.
  for (const std::size_t size : {HeadlessHost::kMaxBody, HeadlessHost::kMaxBody + 1}) {
    const std::string text(size - 4, 'b');
    auto res = client().Post("/ipc/echo", auth(), "[\"" + text + "\"]", "application/json");
    ASSERT_TRUE(res) << size;
    if (size == HeadlessHost::kMaxBody) {
      EXPECT_EQ(res->status, 200);
      EXPECT_TRUE(Json::parse(res->body, nullptr, false) == (Json{{"ok", Json::array({text})}}));
    } else {
      EXPECT_EQ(res->status, 413);
      EXPECT_EQ(Json::parse(res->body, nullptr, false),
                (Json{{"err", "request body larger than 4 MiB"}}));
    }
  }

  auto connected = [&] {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(host->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  };
  auto send_all = [](int fd, const std::string& bytes) {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  };
  const std::string host_line = "Host: 127.0.0.1:" + std::to_string(host->port()) + "\r\n";

  // Peers that leave without reading what they asked for.
  for (int i = 0; i < 20; ++i) {
    const int fd = connected();
    send_all(fd, "GET /logo.png HTTP/1.1\r\n" + host_line + "\r\n");
    ::close(fd);
  }
  {
    const int fd = connected();
    send_all(fd, "GET /events?token=" + host->token() + " HTTP/1.1\r\n" + host_line + "\r\n");
    char buffer[512];
    ASSERT_GT(recv(fd, buffer, sizeof buffer, 0), 0);
    ::close(fd);
    for (int i = 0; i < 20; ++i) {
      host->send_event("tick", i);
      std::this_thread::sleep_for(1ms);
    }
  }
  // Deep nesting must neither overflow the reader nor the hand-over.
  constexpr std::size_t kDepth = 10000;
  EXPECT_EQ(call("/ipc/nope", std::string(kDepth, '[') + std::string(kDepth, ']')),
            (Json{{"err", "Command nope not found"}}));

  const std::vector<std::string> junk = {
      std::string("\x00\x01\x02garbage\r\n\r\n", 14),
      "GET " + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
      "POST /ipc/echo HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
      "POST /ipc/echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
      "GET /" + std::string(7000, 'x') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
  };
  for (const auto& bytes : junk) {
    const int fd = connected();
    send_all(fd, bytes);
    shutdown(fd, SHUT_WR);
    char buffer[256];
    while (recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(fd);
  }
  EXPECT_EQ(call("/ipc/echo", "1"), (Json{{"ok", 1}}));
}

TEST_F(HeadlessHostTest, RefusesRepeatedHostOriginAndTokenHeaders) {
  const std::string port = std::to_string(host->port());
  const std::string host_ip = "Host: 127.0.0.1:" + port + "\r\n";
  const std::string host_name = "Host: localhost:" + port + "\r\n";
  const std::string origin = "Origin: http://127.0.0.1:" + port + "\r\n";
  const std::string token = "X-Launcher-Token: " + host->token() + "\r\n";
  const std::string call = "POST /ipc/echo HTTP/1.1\r\n";
  struct Case {
    const char* what;
    std::string head;
    int status;
  };
  const std::vector<Case> cases = {
      {"one of each", call + host_ip + origin + token, 200},
      {"the same host twice", call + host_ip + host_ip + token, 403},
      {"both names", call + host_ip + host_name + token, 403},
      {"no host", call + token, 403},
      {"page for two hosts", "GET / HTTP/1.1\r\n" + host_name + host_ip, 403},
      {"two origins", call + host_ip + origin + origin + token, 403},
      {"two tokens", call + host_ip + token + token, 401},
  };
  for (const auto& c : cases) {
    RawConnection connection(host->port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send(c.head + "Content-Length: 0\r\n\r\n"));
    EXPECT_EQ(connection.read_status(), c.status) << c.what;
  }
}

TEST_F(HeadlessHostTest, ServesThePageOpenedAtLocalhost) {
  const std::string port = std::to_string(host->port());
  const std::string origin = "http://localhost:" + port;
  httplib::Headers named = {{"Host", "localhost:" + port}};
  auto page = client(5).Get("/", named);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_TRUE(
      page->get_header_value("Content-Security-Policy").ends_with("connect-src ipc: " + origin));
  named.emplace("Origin", origin);
  auto answer = client(5).Post("/ipc/echo", auth(named), "5", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, R"({"ok":5})");
}

TEST_F(HeadlessHostTest, ChecksTheTokenBeforeReadingABody) {
  const std::string port = std::to_string(host->port());
  const std::string host_ip = "Host: 127.0.0.1:" + port + "\r\n";
  const std::string token = "X-Launcher-Token: " + host->token() + "\r\n";
  const std::string call = "POST /ipc/echo HTTP/1.1\r\n" + host_ip;
  struct Case {
    const char* what;
    std::string head;
    int status;
  };
  const std::vector<Case> cases = {
      {"chunked without token", call + "Transfer-Encoding: chunked\r\n", 401},
      {"length without token", call + "Content-Length: 1000\r\n", 401},
      {"length over the cap without token", call + "Content-Length: 99999999999\r\n", 401},
      {"chunked with a wrong token",
       call + "X-Launcher-Token: " + std::string(64, '0') + "\r\nTransfer-Encoding: chunked\r\n",
       401},
      {"chunked from a foreign origin",
       call + token + "Origin: http://evil.example\r\nTransfer-Encoding: chunked\r\n", 403},
      {"shell operation without token",
       "POST /shell/window:close HTTP/1.1\r\n" + host_ip + "Transfer-Encoding: chunked\r\n", 401},
      {"length over the cap",
       call + token + "Content-Length: " + std::to_string(HeadlessHost::kMaxBody + 1) + "\r\n",
       413},
  };
  for (const auto& c : cases) {
    RawConnection connection(host->port());
    ASSERT_TRUE(connection.connected());
    // The body never comes: the answer must not wait for it.
    ASSERT_TRUE(connection.send(c.head + "\r\n"));
    EXPECT_EQ(connection.read_status(), c.status) << c.what;
    EXPECT_TRUE(connection.closed_by_host()) << c.what;
  }
  EXPECT_EQ(close_requests, 0);
}

TEST_F(HeadlessHostTest, HoldsTheBodyCapOverManySmallChunks) {
  const std::string head =
      "POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host->port()) +
      "\r\nX-Launcher-Token: " + host->token() + "\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string chunk = "10\r\n" + std::string(16, ' ') + "\r\n";
  {
    // Up to the cap, a body in small chunks is read whole.
    RawConnection connection(host->port());
    connection.wait_patiently();
    std::string request = head;
    for (std::size_t n = 0; n + 16 <= HeadlessHost::kMaxBody - 1; n += 16) request += chunk;
    request += "1\r\n7\r\n0\r\n\r\n";
    Flood whole(connection, request, request.size());
    EXPECT_EQ(connection.read_status(), 200);
    EXPECT_TRUE(connection.read_until("{\"ok\":7}"));
  }
  {
    // Past it, the body is refused while it is still coming in.
    RawConnection connection(host->port());
    connection.wait_patiently();
    ASSERT_TRUE(connection.send(head));
    Flood flood(connection, chunk, 8 * HeadlessHost::kMaxBody / 16 * chunk.size());
    EXPECT_EQ(connection.read_status(), 413);
    EXPECT_TRUE(connection.closed_by_host());
    EXPECT_TRUE(flood.finish());
  }
  EXPECT_EQ(call("/ipc/echo", "8"), (Json{{"ok", 8}}));
}

TEST_F(HeadlessHostTest, RefusesHeaderFloodsEarly) {
  const std::string start =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host->port()) + "\r\n";
  struct Case {
    const char* what;
    std::string head;
    std::string piece;
  };
  const std::vector<Case> floods = {
      {"many header lines", start, "X-Filler: 0123456789\r\n"},
      {"an endless header line", start + "X-Filler: ", std::string(1000, 'a')},
      {"an endless request line", "GET /", std::string(1000, 'a')},
  };
  for (const auto& c : floods) {
    RawConnection connection(host->port());
    ASSERT_TRUE(connection.send(c.head)) << c.what;
    Flood flood(connection, c.piece, 64 * 1024 * 1024);
    EXPECT_EQ(connection.read_status(), 431) << c.what;
    EXPECT_TRUE(connection.closed_by_host()) << c.what;
    EXPECT_TRUE(flood.finish()) << c.what;
  }
  // Few bytes, but more fields than the cap (Host is the first).
  for (std::size_t fields : {HeadlessHost::kMaxHeaderFields, HeadlessHost::kMaxHeaderFields + 1}) {
    std::string head = start;
    for (std::size_t i = 1; i < fields; ++i) head += "X-F" + std::to_string(i) + ": 1\r\n";
    RawConnection connection(host->port());
    ASSERT_TRUE(connection.send(head + "\r\n"));
    EXPECT_EQ(connection.read_status(), fields > HeadlessHost::kMaxHeaderFields ? 431 : 200)
        << fields;
  }
}

// Other local processes may hold any number of connections open; the page's calls still go
// through.
TEST_F(HeadlessHostTest, AnswersCallsWhileManySlowAndStreamConnectionsAreOpen) {
  const std::string host_line = "Host: 127.0.0.1:" + std::to_string(host->port()) + "\r\n";
  std::vector<std::unique_ptr<RawConnection>> slow, streams;
  for (int i = 0; i < 200; ++i) {
    slow.push_back(std::make_unique<RawConnection>(host->port()));
    ASSERT_TRUE(slow.back()->send("GET / HTTP/1.1\r\n" + host_line)) << i;
  }
  for (int i = 0; i < 100; ++i) {
    streams.push_back(std::make_unique<RawConnection>(host->port()));
    ASSERT_TRUE(streams.back()->send("GET /events?token=" + host->token() + " HTTP/1.1\r\n" +
                                     host_line + "\r\n"));
    ASSERT_TRUE(streams.back()->read_until(": connected")) << i;
  }
  for (auto& connection : slow) connection->send("X-Slow: 1\r\n");
  auto res = client().Post("/ipc/echo", auth(), "4", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"ok":4})");
  host->send_event("tick", 1);
  for (auto& stream : streams) EXPECT_TRUE(stream->read_until("event: tick\ndata: 1\n\n"));
}

// A host with small limits that answers every call with 1.
std::unique_ptr<HeadlessHost> limited_host(const HeadlessHost::Limits& limits) {
  HostOptions options;
  options.handler = [](CommandCall call) {
    call.responder->resolve("1");
    return true;
  };
  auto host = std::make_unique<HeadlessHost>(build_app_context(), std::move(options), limits);
  EXPECT_TRUE(host->start(0));
  return host;
}

TEST(HeadlessHostLimits, ClosesHeadsThatTakeTooLong) {
  HeadlessHost::Limits limits;
  limits.head_deadline = 200ms;
  auto host = limited_host(limits);
  // A head sent a line at a time, for far longer than its deadline, is cut off. The lines go
  // on until then, however late a loaded machine lets the host's deadline fire.
  RawConnection slow(host->port());
  ASSERT_TRUE(slow.send("GET / HTTP/1.1\r\n"));
  const auto give_up = std::chrono::steady_clock::now() + test::kPatience;
  while (std::chrono::steady_clock::now() < give_up && slow.send("X-Slow: 1\r\n"))
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(slow.refused());
  RawConnection idle(host->port());
  EXPECT_TRUE(idle.closed_by_host());
  host->stop();
}

TEST(HeadlessHostLimits, MakesRoomForANewConnectionAtTheCap) {
  HeadlessHost::Limits limits;
  limits.max_connections = 4;
  auto host = limited_host(limits);
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (std::size_t i = 0; i < 2 * limits.max_connections; ++i)
    waiting.push_back(std::make_unique<RawConnection>(host->port()));
  // The connection waiting longest for its head goes first.
  EXPECT_TRUE(waiting.front()->closed_by_host());
  auto call = [&] {
    httplib::Client c("127.0.0.1", host->port());
    c.set_read_timeout(60);
    auto res = c.Post("/ipc/x", {{"X-Launcher-Token", host->token()}}, "", "application/json");
    return res ? res->body : "no answer";
  };
  EXPECT_EQ(call(), R"({"ok":1})");

  // Peers that ask for far more of the page's files than they read make room too.
  waiting.clear();
  std::string asks;
  for (int i = 0; i < 100; ++i)
    asks += "GET /app.js HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host->port()) + "\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> stalled;
  for (std::size_t i = 0; i < limits.max_connections; ++i) {
    stalled.push_back(std::make_unique<RawConnection>(host->port(), 4096));
    ASSERT_TRUE(stalled.back()->send(asks));
    ASSERT_TRUE(stalled.back()->read_until("HTTP/1.1 200 OK"));
  }
  // Time for the host to fill what the system buffers between them and be left waiting.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(call(), R"({"ok":1})");
  host->stop();
}

// An event stream stays open for as long as its listener holds it: a write's deadline bounds
// that write alone, not the stream.
TEST(HeadlessHostLimits, KeepsAnEventStreamOpenPastManyWriteDeadlines) {
  // A deadline no write to a reading listener comes near, even on a loaded machine whose I/O
  // thread waits its turn; keep-alives five times as often.
  HeadlessHost::Limits limits;
  limits.write_deadline = 1s;
  limits.stream_keep_alive = 200ms;
  auto host = limited_host(limits);
  StreamReader reader;
  reader.start(host->port(), "/events?token=" + host->token());
  // Each keep-alive goes out a whole interval after the one before on the host's own clock,
  // so fifteen of them span three deadlines past the stream's start, however slow the machine.
  const auto keep_alives = [&] {
    const std::string text = reader.received();
    std::size_t n = 0;
    for (auto at = text.find(": keep-alive"); at != std::string::npos;
         at = text.find(": keep-alive", at + 1))
      ++n;
    return n;
  };
  ASSERT_TRUE(eventually([&] { return reader.ended || keep_alives() >= 15; }));
  ASSERT_FALSE(reader.ended) << reader.received();
  host->send_event("game-failed", Json{{"code", 1}});
  EXPECT_TRUE(reader.has("event: game-failed\ndata: {\"code\":1}\n\n"));
  EXPECT_FALSE(reader.ended);
  host->stop();
  EXPECT_TRUE(eventually([&] { return reader.ended.load(); }));
  EXPECT_EQ(reader.status, 200);  // ended by its last chunk
}

// The most a TCP socket's send buffer grows to here.
std::size_t largest_send_buffer() {
  std::ifstream in("/proc/sys/net/ipv4/tcp_wmem");
  std::size_t least = 0, initial = 0, most = 0;
  if (in >> least >> initial >> most) return most;
  return 64 * 1024 * 1024;
}

// A listener that stopped reading is dropped once a write to it has waited past its deadline,
// long before it falls as far behind as the backlog allows.
TEST(HeadlessHostLimits, EndsAnEventStreamWhoseListenerStoppedReading) {
  // More than the system's buffers between the two ends take in, so that the host's writes
  // stall; far less than the backlog.
  const std::size_t piece = 1024 * 1024;
  const std::size_t events = largest_send_buffer() / piece + 4;
  // Long enough that the stream's first frames never miss it on a loaded machine.
  HeadlessHost::Limits limits;
  limits.write_deadline = 1s;
  limits.stream_backlog = 4 * events * piece;
  auto host = limited_host(limits);
  RawConnection listener(host->port(), 4096);
  ASSERT_TRUE(listener.send("GET /events?token=" + host->token() + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                            std::to_string(host->port()) + "\r\n\r\n"));
  ASSERT_TRUE(listener.read_until(": connected"));
  const Json payload = std::string(piece, 'x');
  for (std::size_t i = 0; i < events; ++i) host->send_event("install-progress", payload);
  // The listener reads no more. It sends a byte now and then, which the host takes while the
  // stream is open and which is refused once the host has closed it.
  const auto give_up = std::chrono::steady_clock::now() + test::kPatience;
  while (std::chrono::steady_clock::now() < give_up && listener.send("x"))
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(listener.refused());
  host->stop();
}

// The backlog counts only bytes the listener has not taken yet: a listener that reads
// everything keeps its stream however many events pass through it.
TEST(HeadlessHostLimits, KeepsAnEventStreamOpenPastManyBacklogsOfEvents) {
  // Batches of a quarter of the backlog, each sent once the one before has arrived, so that
  // no more is ever waiting for the listener than one batch, however slow the machine; sixteen
  // times the backlog in all.
  const std::size_t piece = 1024, per_batch = 16, batches = 64;
  HeadlessHost::Limits limits;
  limits.stream_backlog = 4 * per_batch * piece;
  auto host = limited_host(limits);
  StreamReader reader;
  reader.start(host->port(), "/events?token=" + host->token());
  ASSERT_TRUE(reader.has(": connected"));
  const std::string pad(piece, 'x');
  const auto mark = [](std::size_t n) { return "data: {\"n\":" + std::to_string(n) + ","; };
  std::size_t sent = 0;
  for (std::size_t batch = 0; batch < batches; ++batch) {
    for (std::size_t i = 0; i < per_batch; ++i, ++sent)
      host->send_event("install-progress", Json{{"n", sent}, {"pad", pad}});
    ASSERT_TRUE(eventually([&] {
      return reader.ended || reader.received().find(mark(sent - 1)) != std::string::npos;
    }));
    ASSERT_FALSE(reader.ended) << "the stream ended after " << batch << " batches";
  }
  // Every event arrived once, in order.
  const std::string text = reader.received();
  std::vector<std::size_t> numbers, expected(sent);
  for (std::size_t at = text.find("data: {\"n\":"); at != std::string::npos;
       at = text.find("data: {\"n\":", at + 1))
    numbers.push_back(std::stoul(text.substr(at + 11, 12)));
  std::iota(expected.begin(), expected.end(), std::size_t{0});
  EXPECT_EQ(numbers, expected);
  host->stop();
  EXPECT_TRUE(eventually([&] { return reader.ended.load(); }));
  EXPECT_EQ(reader.status, 200);  // ended by its last chunk
}

TEST_F(HeadlessHostTest, AsksForABodyOnlyAfterTheChecks) {
  const std::string head =
      "POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host->port()) +
      "\r\nExpect: 100-continue\r\nContent-Length: 1\r\n";
  RawConnection asking(host->port());
  ASSERT_TRUE(asking.send(head + "X-Launcher-Token: " + host->token() + "\r\n\r\n"));
  ASSERT_TRUE(asking.read_until("HTTP/1.1 100 Continue\r\n\r\n"));
  ASSERT_TRUE(asking.send("9"));
  EXPECT_TRUE(asking.read_until("{\"ok\":9}"));

  RawConnection refused(host->port());
  ASSERT_TRUE(refused.send(head + "\r\n"));
  EXPECT_EQ(refused.read_status(), 401);
}

TEST_F(HeadlessHostTest, DeliversEventsToEveryListener) {
  StreamReader first, second;
  first.start(host->port(), "/events?token=" + host->token());
  second.start(host->port(), "/events?token=" + host->token());
  ASSERT_TRUE(first.has(": connected"));
  ASSERT_TRUE(second.has(": connected"));

  std::thread([this] {
    host->send_event("install-progress", Json{{"done", 1}, {"total", 2}});
  }).join();
  EXPECT_EQ(call("/ipc/emit", R"({"line":"a\nb"})"), (Json{{"ok", nullptr}}));
  send_event("bg-prepare-end", nullptr);  // through the current shell
  host->send_event("bad\nname", "x");

  for (StreamReader* reader : {&first, &second}) {
    EXPECT_TRUE(reader->has("event: install-progress\ndata: {\"done\":1,\"total\":2}\n\n"));
    EXPECT_TRUE(reader->has("event: pinged\ndata: {\"line\":\"a\\nb\"}\n\n"));
    EXPECT_TRUE(reader->has("event: bg-prepare-end\ndata: null\n\n"));
    EXPECT_TRUE(reader->has("event: badname\ndata: \"x\"\n\n"));
  }
  host->stop();  // ends the streams
  EXPECT_TRUE(eventually([&] { return first.ended && second.ended; }));
}

TEST_F(HeadlessHostTest, AnswersCallsLaterWithoutHoldingOthersUp) {
  std::atomic<bool> done{false};
  Json held_answer;
  std::thread waiting([&] {
    held_answer = call("/ipc/hold", "{}");
    done = true;
  });
  auto responder = take_held();
  ASSERT_TRUE(responder);
  EXPECT_EQ(call("/ipc/echo", "2"), (Json{{"ok", 2}}));
  EXPECT_FALSE(done);
  std::thread([responder] { responder->reject("cancelled"); }).join();
  waiting.join();
  EXPECT_EQ(held_answer, (Json{{"err", "cancelled"}}));
  responder->resolve("1");  // a second answer is ignored
}

TEST_F(HeadlessHostTest, AnswersACallItsHandlerDropped) {
  std::thread waiting([&] {
    EXPECT_EQ(call("/ipc/hold"), (Json{{"err", "the call ended without an answer"}}));
  });
  take_held().reset();
  waiting.join();
}

TEST_F(HeadlessHostTest, StoppingAnswersCallsStillWaiting) {
  std::atomic<int> status{0};
  std::thread waiting([&] {
    auto res = client().Post("/ipc/hold", auth(), "", "application/json");
    if (res) status = res->status;
  });
  auto responder = take_held();
  host->stop();
  waiting.join();
  EXPECT_EQ(status, 503);
  responder->resolve("null");  // after the host is gone: no effect, no crash
}

TEST_F(HeadlessHostTest, RefusedCloseRequestKeepsTheWindow) {
  EXPECT_EQ(call("/shell/window:close"), (Json{{"ok", nullptr}}));
  EXPECT_EQ(close_requests, 1);
  host->main_window().close();
  EXPECT_TRUE(eventually([&] { return close_requests == 2; }));
  EXPECT_EQ(call("/ipc/echo", "3"), (Json{{"ok", 3}}));
}

TEST_F(HeadlessHostTest, AcceptedCloseRequestStopsTheHost) {
  allow_close = true;
  EXPECT_EQ(call("/shell/window:close"), (Json{{"ok", nullptr}}));
  host->wait();
  EXPECT_EQ(close_requests, 1);
  EXPECT_FALSE(client().Get("/"));
  EXPECT_EQ(current_shell(), nullptr);
}

TEST_F(HeadlessHostTest, DestroyStopsWithoutACloseRequest) {
  host->main_window().destroy();
  host->wait();
  EXPECT_EQ(close_requests, 0);
  EXPECT_FALSE(client().Get("/"));
}

TEST(HeadlessPage, InjectsTheScriptFirstAndExtendsThePolicy) {
  EXPECT_EQ(inject_head_script("<html><HEAD lang=x><title>t</title></HEAD></html>", "s()"),
            "<html><HEAD lang=x><script>s()</script><title>t</title></HEAD></html>");
  EXPECT_EQ(inject_head_script("<!doctype html><html><header></header>", "s()"),
            "<!doctype html><html><script>s()</script><header></header>");
  EXPECT_EQ(inject_head_script("<p>x</p>", "s()"), "<script>s()</script><p>x</p>");

  EXPECT_EQ(script_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(
      policy_with_script_source("default-src 'self'; script-src 'self'; img-src data:", "'h'"),
      "default-src 'self'; script-src 'self' 'h'; img-src data:");
  EXPECT_EQ(policy_with_script_source("script-src-elem x; script-src 'self'", "'h'"),
            "script-src-elem x; script-src 'self' 'h'");
  EXPECT_EQ(policy_with_script_source("default-src 'self';", "'h'"),
            "default-src 'self'; script-src 'self' 'h'");

  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abd", "abc"));
  EXPECT_FALSE(same_secret("ab", "abc"));
  EXPECT_FALSE(same_secret("", ""));
  const std::string token = random_token();
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}")));
  EXPECT_NE(token, random_token());
}

// Closes the served launcher's window as the page does, and waits for the launcher to end.
int close_served_window(const test::ServedLauncher& served) {
  httplib::Client c("127.0.0.1", served.port);
  c.set_read_timeout(60);
  auto res =
      c.Post("/shell/window:close", {{"X-Launcher-Token", served.token}}, "", "application/json");
  EXPECT_TRUE(res);
  if (res) {
    EXPECT_EQ(res->body, R"({"ok":null})");
  }
  return pclose(served.out);
}

// The shipped program: announces itself, answers through the real dispatcher and ends when
// the page closes the window.
TEST(HeadlessLauncher, ServesTheRealDispatcherUntilTheWindowCloses) {
  // Its data folder (and the start marker it writes there) stays inside the test's folder.
  test::TempDir home;
  std::string printed;
  const auto served = test::serve_launcher(home.path(), printed);
  ASSERT_TRUE(served) << printed;
  httplib::Client c("127.0.0.1", served->port);
  c.set_read_timeout(60);
  const httplib::Headers headers = {{"X-Launcher-Token", served->token}};
  auto res = c.Post("/ipc/nope", headers, "", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"err":"Command nope not found"})");
  res = c.Post("/ipc/play", headers, "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(
      res->body,
      R"({"err":"invalid args `tag` for command `play`: command play missing required key tag"})");
  EXPECT_EQ(close_served_window(*served), 0);
}

// A display that is named but cannot be opened: the launcher says so and serves the page as
// it does where no display is named.
TEST(HeadlessLauncher, ServesThePageWhenTheDisplayCannotBeOpened) {
  test::TempDir home;
  const std::filesystem::path errors = home.path() / "errors.txt";
  std::string printed;
  const auto served = test::serve_launcher(
      home.path(), printed,
      {"env -u WAYLAND_DISPLAY GDK_BACKEND=x11 DISPLAY=:65123", "2>'" + errors.string() + "'"});
  ASSERT_TRUE(served) << printed << std::ifstream(errors).rdbuf();
  EXPECT_EQ(close_served_window(*served), 0);
  std::stringstream said;
  said << std::ifstream(errors).rdbuf();
  EXPECT_EQ(said.str(), "the display could not be opened: the page is served headless\n");
}

}  // namespace
}  // namespace pm
