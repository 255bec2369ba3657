#pragma once
// The shared runtime: command tasks on worker threads, and a blocking pool for the file,
// process and archive work that tasks wait on. One per process, created on first use.
#include <functional>
#include <future>
#include <type_traits>

namespace pm {

// Starts a task; the caller never joins or cancels it.
void spawn_task(std::function<void()> task);

// Queues a closure on the blocking pool.
void submit_blocking(std::function<void()> work);

// Runs blocking work on the blocking pool and waits for its result; an exception thrown by
// the work is rethrown in the awaiting task.
template <class F>
auto run_blocking(F&& work) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  auto job = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
  auto result = job->get_future();
  submit_blocking([job] { (*job)(); });
  return result.get();
}

}  // namespace pm
