#pragma once
// Waiting in a test for what another thread or process is about to do.
#include <chrono>
#include <thread>

namespace pm::test {

// How long a wait for something under way goes on before it counts as never coming: far past
// what a loaded machine needs, so that only a fault ends a wait and a passing test never
// depends on the machine's speed; yet short of the test runner's own limit of two minutes a
// test, so that a wait that ends in a failure still says what it waited for.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(90);

// True once `done()` holds; false when the patience ran out first.
template <class Done>
bool eventually(Done&& done, std::chrono::milliseconds patience = kPatience) {
  const auto give_up = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace pm::test
