#include "tasks/task_runner.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pm {
namespace {

// A pool that grows when every thread is busy and lets idle threads go after a while.
// Command tasks can run for minutes (installs, preparations), so a fixed-size pool would let
// long tasks starve short ones.
class ElasticPool {
 public:
  explicit ElasticPool(std::size_t max_idle) : max_idle_(max_idle) {}

  void submit(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(job));
    if (idle_ > queue_.size() - 1) {
      ready_.notify_one();
      return;
    }
    std::thread([this] { work(); }).detach();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      while (queue_.empty()) {
        ++idle_;
        const bool woke =
            ready_.wait_for(lock, std::chrono::seconds(10), [this] { return !queue_.empty(); });
        --idle_;
        if (!woke && idle_ >= max_idle_) return;
        if (!woke && queue_.empty()) continue;
      }
      auto job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // Task bodies answer their own failures; nothing may take the pool down.
      }
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  std::size_t max_idle_;
};

ElasticPool& workers() {
  // Never destroyed: detached threads may still use it while the process exits.
  static auto* pool = new ElasticPool(std::max(2u, std::thread::hardware_concurrency()));
  return *pool;
}

ElasticPool& blocking_pool() {
  static auto* pool = new ElasticPool(8);
  return *pool;
}

}  // namespace

void spawn_task(std::function<void()> task) { workers().submit(std::move(task)); }

void submit_blocking(std::function<void()> work) { blocking_pool().submit(std::move(work)); }

}  // namespace pm
