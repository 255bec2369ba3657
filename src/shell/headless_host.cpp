#include <iostream>

#include "shell/hosts.hpp"

namespace pm {

int run_headless_host(const AppContext&, HostOptions, std::uint16_t, std::ostream&) {
  std::cerr << "the headless host is not built yet\n";
  return 1;
}

}  // namespace pm
