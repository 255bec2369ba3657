#include "app/close_guard.hpp"

#include <thread>

#include "tasks/operation_flags.hpp"
#include "platform/services.hpp"

namespace pm {

bool on_close_request(std::shared_ptr<MainWindow> window) {
  auto& flags = operation_flags();
  if (!flags.prepare_running.load()) return true;
  flags.cancel_requested.store(true);
  // The waiter can outlive the host (another waiter or the page may end the window first),
  // so it keeps its own handle rather than a reference to the host.
  std::thread([window = std::move(window)] { close_when_preparation_ends(*window); }).detach();
  return false;
}

void close_when_preparation_ends(MainWindow& window) {
  for (int look = 0; look < 150; ++look) {
    if (!operation_flags().prepare_running.load()) {
      // Destroy, not close: a close would come back through the guard.
      window.destroy();
      return;
    }
    services().clock->sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace pm
