/*
 * Both fakes record a call under their mutex, copy the hook out and run it with the mutex
 * released, so a hook may itself lock the fake.
 */
#include "support/runtime_fakes.hpp"

namespace pm::test {

Result<int> FakeElevation::run_elevated(const std::filesystem::path& program,
                                        const std::string& arguments) {
  std::function<void(const std::filesystem::path&)> hook;
  // Stands when the queue of answers is empty.
  Result<int> answer = fail(std::string(kElevationDidNotStart));
  {
    std::lock_guard lock(mutex);
    runs.emplace_back(program, arguments);
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    hook = on_run;
  }
  if (hook) hook(program);
  return answer;
}

Result<int> FakeElevation::run_elevated_held(const HeldFile&, const std::filesystem::path& path,
                                             const std::string& arguments) {
  {
    std::lock_guard lock(mutex);
    ++held_starts;
  }
  // The lock above has ended by now; run_elevated takes the same non-recursive mutex.
  return run_elevated(path, arguments);
}

bool FakeSignatureCheck::signed_by_microsoft(const std::filesystem::path& file,
                                             std::chrono::milliseconds limit) {
  std::function<void(const std::filesystem::path&)> hook;
  {
    std::lock_guard lock(mutex);
    checked.push_back(file);
    limits.push_back(limit);
    hook = on_check;
  }
  if (hook) hook(file);
  // Read after the hook, so a hook can still change the answer.
  std::lock_guard lock(mutex);
  return answer;
}

}  // namespace pm::test
