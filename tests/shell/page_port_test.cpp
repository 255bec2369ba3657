#include "shell/page_port.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <string>

#include "platform/files.hpp"
#include "platform/self.hpp"
#include "platform/services.hpp"
#include "releases/selfupdate.hpp"
#include "support/fakes.hpp"
#include "support/temp_dir.hpp"

namespace pm {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

std::string file_text(const std::filesystem::path& file) {
  auto text = read_whole_file(file);
  return text ? *text : "(" + text.error() + ")";
}

// A listener of another program's on 127.0.0.1; with reuse set, it is one that would let a
// careless second socket bind beside it.
struct OtherListener {
  explicit OtherListener(bool reuse) : acceptor(io) {
    const tcp::endpoint any(net::ip::address_v4::loopback(), 0);
    acceptor.open(any.protocol());
    if (reuse) acceptor.set_option(net::socket_base::reuse_address(true));
    acceptor.bind(any);
    acceptor.listen();
  }
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
  net::io_context io;
  tcp::acceptor acceptor;
};

// The listener of `port` is the program `holder`; every other port, and with no holder every
// port, is another program's.
struct HeldPort : ListenerOwners {
  std::uint16_t port = 0;
  std::filesystem::path holder;
  // Runs when the system is asked, before it answers.
  std::function<void()> on_asked;
  ListenerOwner loopback_listener(std::uint16_t asked,
                                  const std::filesystem::path& program) const override {
    if (on_asked) on_asked();
    const bool held = !holder.empty() && asked == port && program == holder;
    return held ? ListenerOwner::Expected : ListenerOwner::Other;
  }
};

// Time that passes at once; each wait can make something happen meanwhile.
struct WaitingClock : test::FakeClock {
  std::function<void(int)> on_wait;
  mutable int waits = 0;
  void sleep_for(std::chrono::milliseconds duration) const override {
    FakeClock::sleep_for(duration);
    ++waits;
    if (on_wait) on_wait(waits);
  }
};

// Who listens where and the clock are the test's; the rest is the system's.
class PagePort : public ::testing::Test {
 protected:
  Services with_fakes() {
    Services s = services();
    s.listeners = &owners_;
    s.clock = &clock_;
    return s;
  }
  HeldPort owners_;
  WaitingClock clock_;
  ScopedServices scope_{with_fakes()};
};

TEST_F(PagePort, TheSecondStartServesOnThePortOfTheFirst) {
  test::TempDir temp;
  const auto file = temp.path() / "window-port";
  std::uint16_t first = 0;
  {
    HeadlessHost host(build_app_context(), HostOptions{});
    ASSERT_TRUE(start_on_kept_port(host, file));
    first = host.port();
    EXPECT_EQ(file_text(file), std::to_string(first) + "\n");
    host.stop();
  }
  HeadlessHost again(build_app_context(), HostOptions{});
  ASSERT_TRUE(start_on_kept_port(again, file));
  EXPECT_EQ(again.port(), first);
  again.stop();
}

TEST_F(PagePort, APortAnotherProgramHoldsIsLeftToItAndANewOneKept) {
  for (const bool reuse : {false, true}) {
    test::TempDir temp;
    const auto file = temp.path() / "window-port";
    OtherListener other(reuse);
    ASSERT_TRUE(write_file_durably(file, std::to_string(other.port()) + "\n"));
    HeadlessHost host(build_app_context(), HostOptions{});
    ASSERT_TRUE(start_on_kept_port(host, file)) << reuse;
    EXPECT_NE(host.port(), other.port()) << reuse;
    EXPECT_EQ(file_text(file), std::to_string(host.port()) + "\n") << reuse;
    host.stop();
  }
}

TEST_F(PagePort, AFileThatNamesNoUsablePortIsAnyFreePort) {
  for (const std::string text : {"", "0", "80", "65536", "12x", "-5", "port"}) {
    test::TempDir temp;
    const auto file = temp.path() / "window-port";
    ASSERT_TRUE(write_file_durably(file, text));
    HeadlessHost host(build_app_context(), HostOptions{});
    ASSERT_TRUE(start_on_kept_port(host, file)) << text;
    EXPECT_NE(host.port(), 0) << text;
    EXPECT_EQ(file_text(file), std::to_string(host.port()) + "\n") << text;
    host.stop();
  }
  // Without a data folder the page is served all the same, on a port remembered nowhere.
  HeadlessHost host(build_app_context(), HostOptions{});
  ASSERT_TRUE(start_on_kept_port(host, std::nullopt));
  EXPECT_NE(host.port(), 0);
  host.stop();
}

// A self-update starts the new launcher while the old one, running from the "old" file, still
// serves; a second window of the launcher meets its first one the same way.
TEST_F(PagePort, TheLaunchersOwnEarlierInstanceKeepsThePortRemembered) {
  const auto program = current_executable_path();
  ASSERT_TRUE(program);
  for (const auto& holder : {*program, executable_sibling(*program, "old")}) {
    for (const bool lets_go : {true, false}) {
      SCOPED_TRACE(holder.string() + (lets_go ? ", lets go" : ", stays"));
      test::TempDir temp;
      const auto file = temp.path() / "window-port";
      HeadlessHost earlier(build_app_context(), HostOptions{});
      ASSERT_TRUE(earlier.start(0));
      const std::uint16_t kept = earlier.port();
      const std::string stored = std::to_string(kept) + "\n";
      ASSERT_TRUE(write_file_durably(file, stored));
      owners_.port = kept;
      owners_.holder = holder;
      clock_.waits = 0;
      // The earlier instance ends a few tries into the wait.
      clock_.on_wait = [&](int waits) {
        if (lets_go && waits == 3) earlier.stop();
      };
      HeadlessHost host(build_app_context(), HostOptions{});
      ASSERT_TRUE(start_on_kept_port(host, file));
      EXPECT_GE(clock_.waits, 3);
      if (lets_go)
        EXPECT_EQ(host.port(), kept);
      else
        EXPECT_NE(host.port(), kept);
      EXPECT_EQ(file_text(file), stored);
      host.stop();
      earlier.stop();
    }
  }
}

// The old launcher ends right after the start found its port taken: by the time the system
// is asked, nobody listens there any more.
TEST_F(PagePort, AHolderThatEndsWhileTheSystemIsAskedLeavesThePortToThePage) {
  test::TempDir temp;
  const auto file = temp.path() / "window-port";
  HeadlessHost earlier(build_app_context(), HostOptions{});
  ASSERT_TRUE(earlier.start(0));
  const std::uint16_t kept = earlier.port();
  ASSERT_TRUE(write_file_durably(file, std::to_string(kept) + "\n"));
  owners_.on_asked = [&] { earlier.stop(); };
  HeadlessHost host(build_app_context(), HostOptions{});
  ASSERT_TRUE(start_on_kept_port(host, file));
  EXPECT_EQ(host.port(), kept);
  EXPECT_EQ(file_text(file), std::to_string(kept) + "\n");
  host.stop();
}

}  // namespace
}  // namespace pm
