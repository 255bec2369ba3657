#pragma once
// Whether a program listens on a local port: one plain TCP connection, closed at once, with
// nothing sent. It goes through the same connection overrides as the HTTPS clients.
#include <chrono>
#include <cstdint>
#include <string>

namespace pm {

// True when a TCP connection to the IPv4 address and port succeeds within `limit`.
bool tcp_connects(const std::string& ipv4, std::uint16_t port,
                  std::chrono::milliseconds limit = std::chrono::seconds(3));

}  // namespace pm
