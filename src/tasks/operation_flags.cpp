#include "tasks/operation_flags.hpp"

#include <system_error>
#include <thread>

#include "platform/services.hpp"

namespace pm {
namespace {
std::atomic<BackgroundPrepareJob> g_background_job{nullptr};
}  // namespace

OperationFlags& operation_flags() {
  static OperationFlags flags;
  return flags;
}

PreparationRunning::PreparationRunning(bool drop_old_request) {
  auto& flags = operation_flags();
  // Dropped before the count goes up: whoever sees this run counted and asks it to stop
  // does so after the drop.
  if (drop_old_request) flags.cancel_requested.store(false);
  flags.prepare_running.fetch_add(1);
}

PreparationRunning::~PreparationRunning() { operation_flags().prepare_running.fetch_sub(1); }

bool take_background_prepare() {
  auto& flags = operation_flags();
  if (flags.background_prepare_running.exchange(true)) return false;
  // A stopper that saw the flag before this drop asks again before its next wait.
  flags.cancel_requested.store(false);
  return true;
}

void release_background_prepare() {
  operation_flags().background_prepare_running.store(false, std::memory_order_seq_cst);
}

void BackgroundPrepareHold::release() {
  if (held_) release_background_prepare();
  held_ = false;
}

void stop_background_preparation() {
  auto& flags = operation_flags();
  // With no background job a foreground preparation must not be cancelled.
  if (!flags.background_prepare_running.load()) return;
  for (int look = 0; look < 60; ++look) {
    if (!flags.background_prepare_running.load()) return;
    flags.cancel_requested.store(true);
    services().clock->sleep_for(std::chrono::milliseconds(250));
  }
}

void set_background_prepare_job(BackgroundPrepareJob job) { g_background_job.store(job); }

bool start_background_prepare_job(const std::string& tag) {
  const BackgroundPrepareJob job = g_background_job.load();
  if (job == nullptr) return false;
  try {
    std::thread([job, tag] { job(tag); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace pm
