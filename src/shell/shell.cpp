#include "shell/shell.hpp"

#include <atomic>

namespace pm {
namespace {
std::atomic<Shell*> g_shell{nullptr};
}

Shell* current_shell() { return g_shell.load(); }
void set_current_shell(Shell* shell) { g_shell.store(shell); }

void send_event(const std::string& name, const Json& payload) {
  if (Shell* shell = g_shell.load()) shell->send_event(name, payload);
}

}  // namespace pm
