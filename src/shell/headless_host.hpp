#pragma once
// The headless host: the page, its calls and its events over loopback HTTP on 127.0.0.1.
// The page is opened in any browser at the announced address; the address fragment carries
// the token that every call must present.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "config/app_context.hpp"
#include "shell/hosts.hpp"
#include "shell/shell.hpp"
#include "util/result.hpp"

namespace pm {

// What other local processes may hold of the host. Any local process can connect; only
// the page has the token.
struct HeadlessLimits {
  // From the moment a connection is ready for a request until its whole head is in.
  std::chrono::milliseconds head_deadline{10'000};
  // Each answer, and each write of an event stream, must be taken by the peer within this.
  std::chrono::milliseconds write_deadline{30'000};
  // How often an idle event stream writes a comment, so that a vanished listener is noticed.
  std::chrono::milliseconds stream_keep_alive{15'000};
  // Event bytes not yet taken by a stream's reader; a reader that falls this far behind is
  // dropped.
  std::size_t stream_backlog = 4 * 1024 * 1024;
  // Open connections at once. At the cap a new connection closes the one that has waited
  // longest for a request head (then the oldest event stream), so idle or slow peers never
  // keep the page out. Well below the usual 1024 file descriptors of a process.
  std::size_t max_connections = 256;
};

class HeadlessHost final : public Shell, public MainWindow {
 public:
  // Largest request body taken, however it is framed; larger ones are answered 413.
  static constexpr std::size_t kMaxBody = 4 * 1024 * 1024;
  // Largest request head (request line and header fields) and most fields in it; more is
  // answered 431. A browser's heads are a few hundred bytes and a dozen or two fields.
  static constexpr std::size_t kMaxHeadBytes = 32 * 1024;
  static constexpr std::size_t kMaxHeaderFields = 100;

  using Limits = HeadlessLimits;

  HeadlessHost(const AppContext& context, HostOptions options, Limits limits = {});
  ~HeadlessHost() override;
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and starts serving; becomes the current shell.
  Status start(std::uint16_t port);
  std::uint16_t port() const;
  const std::string& token() const;
  // "http://127.0.0.1:PORT/#token=TOKEN".
  std::string url() const;
  // Blocks until the window has been destroyed and serving has stopped.
  void wait();
  // Destroys the window and waits until serving has stopped. Safe to call more than once.
  void stop();

  // The page as served (bridge included) and the policy source that allows the bridge.
  const std::string& served_page() const;
  const std::string& bridge_source() const;

  void send_event(const std::string& name, const Json& payload) override;
  MainWindow& main_window() override { return *this; }

  void close() override;
  void destroy() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace pm
