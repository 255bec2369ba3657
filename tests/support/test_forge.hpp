#pragma once
// A loopback HTTPS forge for the network tests: a throw-away certificate authority made at run
// time, a server on 127.0.0.1 that answers the forge's release API, release downloads and raw
// documents from what the test puts in, and knobs for the ways a real server goes wrong.
// The code under test keeps its real addresses; only the connection target and the trusted
// authority change, through overrides().
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/overrides.hpp"
#include "platform/services.hpp"
#include "util/json.hpp"

namespace httplib {
class SSLServer;
}

namespace pm::test {

// One answer of the test forge.
struct Reply {
  int status = 200;
  std::string reason;  // empty: the standard one
  std::string body;
  std::string content_type = "application/octet-stream";
  std::string location;  // sent as Location when not empty

  enum class Length { Exact, Chunked, Declared };
  Length length = Length::Exact;
  std::uint64_t declared = 0;  // Length::Declared: the Content-Length sent, whatever the body

  // Stop after this many body bytes: cut closes the connection, stall holds it open and
  // sends nothing more until the forge stops.
  std::optional<std::uint64_t> cut_after;
  std::optional<std::uint64_t> stall_after;
  // Wait this long before answering at all (a slow server).
  std::chrono::milliseconds delay{0};
  // Wait before answering at all until the test lets held answers go (release_held), so a
  // request stays under way for as long as the test needs, however slow the machine.
  bool held = false;

  // A large body made on the fly: `size` bytes, generate(offset, out, n) fills them.
  std::uint64_t generated_size = 0;
  std::function<void(std::uint64_t offset, char* out, std::size_t n)> generate;

  static Reply ok(std::string body, std::string content_type = "application/octet-stream");
  static Reply status_only(int status);
  static Reply redirect(std::string location, int status = 302);
};

class TestForge {
 public:
  TestForge();
  ~TestForge();
  TestForge(const TestForge&) = delete;
  TestForge& operator=(const TestForge&) = delete;

  int port() const { return port_; }
  // Connections to every host go to this forge; only its authority is trusted.
  const NetOverrides& overrides() const { return overrides_; }
  // Connections go to a port that accepts TCP and never answers the TLS handshake.
  NetOverrides stalled_handshake_overrides() const;

  // Answers for an exact path (no query). A list is served in order; the last one repeats.
  void serve(const std::string& path, Reply reply);
  void serve_sequence(const std::string& path, std::vector<Reply> replies);

  // The release API: the list at {api}/releases and each release at {api}/releases/tags/TAG,
  // in the order they were put. Explicit serve() answers take precedence.
  void put_release(Json release);
  // A release download at /OWNER/REPO/releases/download/TAG/NAME.
  void put_asset(const std::string& tag, const std::string& name, std::string bytes);
  // A raw document of the repository's main branch: /OWNER/REPO/raw/branch/main/PATH.
  void put_raw(const std::string& path, std::string text);

  // Held answers go, now and from now on.
  void release_held();

  // Paths requested so far, in order.
  std::vector<std::string> requests() const;
  int request_count(const std::string& path) const;
  // The User-Agent header of each request so far, in order (empty when none was sent).
  std::vector<std::string> user_agents() const;

  // Path parts of the real forge addresses.
  static std::string api_path();   // "/api/v1/repos/OWNER/REPO"
  static std::string repo_path();  // "/OWNER/REPO"
  // A GhRelease record with these assets (name, size, digest or null), download addresses
  // on the forge.
  static Json release_json(const std::string& tag, const Json& assets, bool draft = false);
  static Json asset_json(const std::string& tag, const std::string& name, std::uint64_t size,
                         std::optional<std::string> digest = std::nullopt);

 private:
  struct Route {
    std::vector<Reply> replies;
    std::size_t next = 0;
  };
  std::optional<Reply> answer_for(const std::string& path);

  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  int stall_socket_ = -1;
  int stall_port_ = 0;
  NetOverrides overrides_;

  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
  bool held_released_ = false;
  std::map<std::string, Route> routes_;
  std::vector<Json> releases_;
  std::vector<std::string> log_;
  std::vector<std::string> agents_;
};

// The fakes of every platform interface plus the forge's network overrides, installed while
// the object lives.
class ForgeServices {
 public:
  ForgeServices(Services base, const NetOverrides& net);

 private:
  ScopedServices scope_;
};

}  // namespace pm::test
