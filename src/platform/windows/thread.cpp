/*
 * Runs a callable to its end on a new thread with a stack size of the caller's choosing, blocking
 * until it finishes.
 */
#include "platform/thread.hpp"

#include "platform/windows/win_text.hpp"

namespace pm {
namespace {
DWORD WINAPI trampoline(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return 0;
}
}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body) {
  // The thread gets the address of `body`, not a copy; the endless wait below keeps it valid.
  windows::OwnedHandle thread(::CreateThread(nullptr, stack_bytes, &trampoline,
                                             const_cast<std::function<void()>*>(&body),
                                             STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread) return false;
  ::WaitForSingleObject(thread.get(), INFINITE);
  return true;
}

}  // namespace pm
