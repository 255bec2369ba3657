/*
 * Detects a display by its environment variables; running the desktop host just returns 1.
 */
#include <cstdlib>

#include "shell/hosts.hpp"

namespace pm {

bool display_available() {
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

int run_desktop_host(const AppContext&, HostOptions) { return 1; }

}  // namespace pm
