#include "shell/page_port.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <string>

#include "platform/files.hpp"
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

TEST(PagePort, TheSecondStartServesOnThePortOfTheFirst) {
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

TEST(PagePort, APortAnotherProgramHoldsIsLeftToItAndANewOneKept) {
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

TEST(PagePort, AFileThatNamesNoUsablePortIsAnyFreePort) {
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

}  // namespace
}  // namespace pm
