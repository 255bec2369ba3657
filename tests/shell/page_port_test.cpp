#include "shell/page_port.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.hpp"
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
  // The answer for the holder: Unknown stands for a system that cannot tell.
  ListenerOwner holder_answer = ListenerOwner::Expected;
  // Runs when the system is asked, before it answers.
  std::function<void()> on_asked;
  ListenerOwner loopback_listener(std::uint16_t asked,
                                  const std::filesystem::path& program) const override {
    if (on_asked) on_asked();
    const bool held = !holder.empty() && asked == port && program == holder;
    return held ? holder_answer : ListenerOwner::Other;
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

// A self-update starts the new launcher while the old one, moved to the "old" file beside it,
// still serves; a second window of the launcher meets its first one the same way, with no
// old file there.
TEST_F(PagePort, TheLaunchersOwnEarlierInstanceKeepsThePortRemembered) {
  constexpr auto kExpected = ListenerOwner::Expected, kUnknown = ListenerOwner::Unknown;
  struct Case {
    std::string name;
    bool old_file;         // the old launcher's file lies beside the program
    bool listed_old;       // the system names the holder by the old file (else by the program's)
    ListenerOwner answer;  // what the system says of the holder
    bool lets_go;          // the holder ends a few tries into the wait
    bool gets_kept;        // the page is served on the kept port
    bool remembers_new;    // the file names the new port afterwards
  };
  const std::vector<Case> cases = {
      {"hand-over", true, true, kExpected, true, true, false},
      {"hand-over, the old launcher named by its first path", true, false, kExpected, true, true,
       false},
      {"hand-over that outlasts the wait", true, true, kExpected, false, false, false},
      {"second window", false, false, kExpected, false, false, false},
      {"hand-over, the system cannot say who holds the port", true, true, kUnknown, true, true,
       false},
      {"the same, outlasting the wait", true, true, kUnknown, false, false, true},
      {"no hand-over, the system cannot say", false, true, kUnknown, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir temp;
    const auto file = temp.path() / "window-port";
    const auto program = temp.path() / "launcher.exe";
    ASSERT_TRUE(write_file_durably(program, "new"));
    if (c.old_file) {
      ASSERT_TRUE(write_file_durably(executable_sibling(program, "old"), "old"));
    }
    HeadlessHost earlier(build_app_context(), HostOptions{});
    ASSERT_TRUE(earlier.start(0));
    const std::uint16_t kept = earlier.port();
    const std::string stored = std::to_string(kept) + "\n";
    ASSERT_TRUE(write_file_durably(file, stored));
    owners_.port = kept;
    owners_.holder = c.listed_old ? executable_sibling(program, "old") : program;
    owners_.holder_answer = c.answer;
    clock_.waits = 0;
    clock_.on_wait = [&](int waits) {
      if (c.lets_go && waits == 3) earlier.stop();
    };
    HeadlessHost host(build_app_context(), HostOptions{});
    ASSERT_TRUE(start_on_kept_port(host, file, program));
    if (c.gets_kept) {
      EXPECT_EQ(host.port(), kept);
    } else {
      EXPECT_NE(host.port(), kept);
    }
    // Only a hand-over is waited for; a second window opens at once.
    if (c.old_file) {
      EXPECT_GE(clock_.waits, 3);
    } else {
      EXPECT_EQ(clock_.waits, 0);
    }
    EXPECT_EQ(file_text(file), c.remembers_new ? std::to_string(host.port()) + "\n" : stored);
    host.stop();
    earlier.stop();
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
