#pragma once
// Where the HTTPS clients' connections go and which authority they trust. The shipped program
// never installs one; tests point the clients at a loopback forge through Services::net. The
// addresses, host names and redirect decisions stay exactly those of the product.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pm {

struct NetOverrides {
  // libcurl CONNECT_TO entries, e.g. "::127.0.0.1:4431" sends every host and port there.
  std::vector<std::string> connect_to;
  // PEM text of the only certificate authorities to trust (empty: the system's).
  std::string ca_pem;
  // Shorter limits so that tests of stalls end quickly.
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> total_timeout;
};

}  // namespace pm
