#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace pm::test {

// Runs body(i) for i in [0, callers) on threads of their own that all start together, once
// every thread is up, and returns when they have all ended: the load of many callers of one
// command at the same moment.
template <class Body>
void run_all_at_once(int callers, Body body) {
  std::atomic<int> waiting{callers};
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(callers));
  for (int i = 0; i < callers; ++i) {
    threads.emplace_back([&, i] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      body(i);
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace pm::test
