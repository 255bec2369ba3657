#pragma once
// A loopback stand-in of the streaming host's local web interface: HTTPS with a self-signed
// certificate of its own (as the real host serves), answering GET and POST of /api/apps from
// what the test puts in and recording every request whole. The code under test keeps its
// real address; only the connection target changes, through overrides().
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/overrides.hpp"

namespace httplib {
class SSLServer;
}

namespace pm::test {

struct HostReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::string location;  // sent as Location when not empty
  bool stall = false;    // holds the request open, answering nothing until the host stops

  static HostReply json(std::string body, int status = 200);
  static HostReply stalled();
};

struct HostRequest {
  std::string method;
  std::string path;
  std::string authorization;
  std::string content_type;
  std::string body;
};

class StreamingHost {
 public:
  StreamingHost();
  ~StreamingHost();
  StreamingHost(const StreamingHost&) = delete;
  StreamingHost& operator=(const StreamingHost&) = delete;

  int port() const { return port_; }
  // Every connection goes to this host; its certificate is trusted by nothing.
  const NetOverrides& overrides() const { return overrides_; }

  // Answers of GET and POST /api/apps, used in order; the last one repeats. Until set, GET
  // answers an empty list and POST {"status":true}.
  void on_get(std::vector<HostReply> replies);
  void on_post(std::vector<HostReply> replies);
  // Answers every request of /api/apps with this instead (a host that keeps a list).
  void answer_with(std::function<HostReply(const HostRequest&)> answer);

  std::vector<HostRequest> requests() const;

 private:
  HostReply answer(const std::string& method, std::deque<HostReply>& replies);

  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  NetOverrides overrides_;

  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
  std::deque<HostReply> gets_;
  std::deque<HostReply> posts_;
  std::function<HostReply(const HostRequest&)> answer_;
  std::vector<HostRequest> log_;
};

// A loopback port that accepts TCP connections into its backlog and never serves them: it
// tells whether anything connected at all.
class ConnectionCounter {
 public:
  ConnectionCounter();
  ~ConnectionCounter();
  ConnectionCounter(const ConnectionCounter&) = delete;
  ConnectionCounter& operator=(const ConnectionCounter&) = delete;

  const NetOverrides& overrides() const { return overrides_; }
  // Connections made so far (each is taken from the backlog and closed).
  int connections();

 private:
  int socket_ = -1;
  int count_ = 0;
  NetOverrides overrides_;
};

// Overrides that send every connection to a loopback port where nothing listens.
NetOverrides closed_port_overrides();

}  // namespace pm::test
