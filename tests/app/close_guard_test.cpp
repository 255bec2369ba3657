#include "app/close_guard.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tasks/operation_flags.hpp"
#include "config/app_context.hpp"
#include "shell/headless_host.hpp"
#include "support/eventually.hpp"
#include "support/fakes.hpp"

namespace pm {
namespace {

using namespace std::chrono_literals;

class FakeWindow : public MainWindow {
 public:
  void close() override {}
  void destroy() override {
    std::lock_guard lock(mutex);
    ++destroyed;
    changed.notify_all();
  }
  bool wait_destroyed(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, test::kPatience, [&] { return destroyed >= count; });
  }
  std::mutex mutex;
  std::condition_variable changed;
  int destroyed = 0;
};

// A clock whose sleeps pass at once and count, and which can run an action on a given sleep:
// the preparation "stops" after that many looks of the waiter.
class CountingClock : public test::FakeClock {
 public:
  void sleep_for(std::chrono::milliseconds d) const override {
    const int n = ++sleeps;
    slept_ms += d.count();
    if (n == clear_on_sleep) operation_flags().prepare_running.store(false);
  }
  mutable std::atomic<int> sleeps{0};
  mutable std::atomic<long> slept_ms{0};
  int clear_on_sleep = -1;
};

class CloseGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = fakes.services();
    s.clock = &clock;
    scope.emplace(s);
    auto& f = operation_flags();
    f.prepare_running = false;
    f.cancel_requested = false;
    f.background_prepare_running = false;
  }
  void TearDown() override {
    operation_flags().prepare_running = false;
    operation_flags().cancel_requested = false;
    operation_flags().background_prepare_running = false;
  }
  test::FakeServices fakes;
  CountingClock clock;
  std::optional<ScopedServices> scope;
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
};

TEST_F(CloseGuardTest, ClosesAtOnceWithoutPreparation) {
  // A background job that has not started its process yet does not hold the window.
  operation_flags().background_prepare_running = true;
  EXPECT_TRUE(on_close_request(window));
  EXPECT_FALSE(operation_flags().cancel_requested.load());
  EXPECT_EQ(window->destroyed, 0);
}

TEST_F(CloseGuardTest, RefusesCancelsAndDestroysOncePreparationStops) {
  operation_flags().prepare_running = true;
  clock.clear_on_sleep = 5;
  EXPECT_FALSE(on_close_request(window));
  EXPECT_TRUE(operation_flags().cancel_requested.load());
  ASSERT_TRUE(window->wait_destroyed(1));
  EXPECT_EQ(clock.sleeps.load(), 5);
}

TEST_F(CloseGuardTest, GivesUpAfter150LooksWhenPreparationIgnoresTheStop) {
  operation_flags().prepare_running = true;
  close_when_preparation_ends(*window);
  EXPECT_EQ(window->destroyed, 0);
  EXPECT_EQ(clock.sleeps.load(), 150);
  EXPECT_EQ(clock.slept_ms.load(), 15000);
}

// A clock whose sleeps wait until the test opens the gate.
class GatedClock : public test::FakeClock {
 public:
  void sleep_for(std::chrono::milliseconds) const override {
    std::unique_lock lock(mutex);
    ++sleeping;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  }
  bool wait_sleeping() const {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, test::kPatience, [&] { return sleeping > 0; });
  }
  void open_gate() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  mutable int sleeping = 0;
  bool open = false;
};

// Two close requests start two waiters; the first to see the preparation end takes the
// window and the host with it, and the other must then find nothing to touch.
TEST_F(CloseGuardTest, WaiterOutlivingTheHostLeavesItAlone) {
  GatedClock gated;
  auto s = fakes.services();
  s.clock = &gated;
  ScopedServices gated_scope(s);
  auto host = std::make_unique<HeadlessHost>(build_app_context(), HostOptions{});
  ASSERT_TRUE(host->start(0));

  operation_flags().prepare_running = true;
  std::weak_ptr<MainWindow> kept;
  {
    auto handle = host->window_handle();
    kept = handle;
    EXPECT_FALSE(on_close_request(std::move(handle)));
  }
  ASSERT_TRUE(gated.wait_sleeping());
  host.reset();
  operation_flags().prepare_running = false;
  gated.open_gate();
  // The waiter has looked, found the preparation gone and ended, letting its handle go.
  EXPECT_TRUE(test::eventually([&] { return kept.expired(); }));
}

TEST(StopProtocol, LeavesForegroundPreparationAlone) {
  test::FakeServices fakes;
  auto& f = operation_flags();
  f.background_prepare_running = false;
  f.prepare_running = true;
  f.cancel_requested = false;
  stop_background_preparation();
  EXPECT_FALSE(f.cancel_requested.load());
  f.prepare_running = false;
}

TEST(StopProtocol, WaitsAtMost60LooksForTheBackgroundJob) {
  test::FakeServices fakes;
  auto& f = operation_flags();
  f.background_prepare_running = true;
  f.cancel_requested = false;
  const auto before = fakes.clock.steady_now();
  stop_background_preparation();
  EXPECT_TRUE(f.cancel_requested.load());
  EXPECT_EQ(fakes.clock.steady_now() - before, std::chrono::milliseconds(60 * 250));
  f.background_prepare_running = false;
  f.cancel_requested = false;
}

TEST(StopProtocol, BackgroundFlagIsTakenOnce) {
  ASSERT_TRUE(take_background_prepare());
  EXPECT_FALSE(take_background_prepare());
  release_background_prepare();
  EXPECT_TRUE(take_background_prepare());
  release_background_prepare();
}

}  // namespace
}  // namespace pm
