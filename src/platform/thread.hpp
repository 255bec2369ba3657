#pragma once
#include <cstddef>
#include <functional>

namespace pm {

// Runs the function on a new thread with the given stack size and waits for it.
// False when the thread could not be created.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body);

}  // namespace pm
