#include "shell/shell.hpp"

#include <mutex>
#include <shared_mutex>

namespace pm {
namespace {
// Senders hold the lock shared while they are inside the shell, so a host that takes itself
// out (exclusively) can go away once that returns.
std::shared_mutex g_mutex;
Shell* g_shell = nullptr;
}  // namespace

struct Shell::WindowLink {
  std::mutex mutex;
  Shell* shell;  // nothing once the host has ended
};

namespace {

// Both operations of the hosts only post or flag and return, so holding the link's lock
// around them keeps the host alive for the call without blocking its end for long.
class LinkedWindow final : public MainWindow {
 public:
  explicit LinkedWindow(std::shared_ptr<Shell::WindowLink> link) : link_(std::move(link)) {}
  void close() override {
    std::lock_guard lock(link_->mutex);
    if (link_->shell) link_->shell->main_window().close();
  }
  void destroy() override {
    std::lock_guard lock(link_->mutex);
    if (link_->shell) link_->shell->main_window().destroy();
  }

 private:
  std::shared_ptr<Shell::WindowLink> link_;
};

}  // namespace

Shell::Shell() : link_(std::make_shared<WindowLink>()) { link_->shell = this; }

Shell::~Shell() { end_window_handles(); }

std::shared_ptr<MainWindow> Shell::window_handle() { return std::make_shared<LinkedWindow>(link_); }

void Shell::end_window_handles() {
  std::lock_guard lock(link_->mutex);
  link_->shell = nullptr;
}

Shell* current_shell() {
  std::shared_lock lock(g_mutex);
  return g_shell;
}

void set_current_shell(Shell* shell) {
  std::unique_lock lock(g_mutex);
  g_shell = shell;
  set_app_event_sink(shell);
}

void send_event(const std::string& name, const Json& payload) {
  std::shared_lock lock(g_mutex);
  if (g_shell) g_shell->send_event(name, payload);
}

}  // namespace pm
