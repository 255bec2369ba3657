#include "tasks/operation_flags.hpp"

#include "platform/services.hpp"

namespace pm {

OperationFlags& operation_flags() {
  static OperationFlags flags;
  return flags;
}

bool take_background_prepare() {
  return !operation_flags().background_prepare_running.exchange(true);
}

void release_background_prepare() {
  operation_flags().background_prepare_running.store(false, std::memory_order_seq_cst);
}

void stop_background_preparation() {
  auto& flags = operation_flags();
  // With no background job a foreground preparation must not be cancelled.
  if (!flags.background_prepare_running.load()) return;
  flags.cancel_requested.store(true);
  for (int look = 0; look < 60; ++look) {
    if (!flags.background_prepare_running.load()) return;
    services().clock->sleep_for(std::chrono::milliseconds(250));
  }
}

}  // namespace pm

