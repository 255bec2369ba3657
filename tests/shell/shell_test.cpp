#include "shell/shell.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace pm {
namespace {

using namespace std::chrono_literals;

// A shell whose send_event holds the sender until the test lets it go.
class HeldShell final : public Shell, public MainWindow {
 public:
  void send_event(const std::string&, const Json&) override {
    std::unique_lock lock(mutex);
    inside = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    inside = false;
  }
  MainWindow& main_window() override { return *this; }
  void close() override {}
  void destroy() override {}

  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false, released = false;
};

// A host takes itself out of the current shell before it goes away; an event being sent
// through it at that moment must be done before the host may go.
TEST(CurrentShell, ReplacingItWaitsForEventsBeingSent) {
  HeldShell shell;
  set_current_shell(&shell);
  std::thread sender([] { send_event("pinged", Json(1)); });
  {
    std::unique_lock lock(shell.mutex);
    ASSERT_TRUE(shell.changed.wait_for(lock, 10s, [&] { return shell.inside; }));
  }
  auto cleared = std::async(std::launch::async, [] { set_current_shell(nullptr); });
  EXPECT_EQ(cleared.wait_for(200ms), std::future_status::timeout);
  {
    std::lock_guard lock(shell.mutex);
    shell.released = true;
  }
  shell.changed.notify_all();
  cleared.wait();
  sender.join();
  EXPECT_EQ(current_shell(), nullptr);
  send_event("pinged", Json(2));  // no shell: nothing happens
}

}  // namespace
}  // namespace pm
