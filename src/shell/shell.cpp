#include "shell/shell.hpp"

#include <atomic>
#include <mutex>

namespace pm {
namespace {
std::atomic<Shell*> g_shell{nullptr};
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

Shell* current_shell() { return g_shell.load(); }
void set_current_shell(Shell* shell) { g_shell.store(shell); }

void send_event(const std::string& name, const Json& payload) {
  if (Shell* shell = g_shell.load()) shell->send_event(name, payload);
}

}  // namespace pm
