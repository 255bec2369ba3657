#include "prepare/prepare_commands.hpp"

#include "tasks/operation_flags.hpp"
#include "tasks/task_runner.hpp"

namespace pm {

Result<Json> stop_background_prepare_command(const Args&, const CallContext&) {
  run_blocking([] { stop_background_preparation(); });
  return Json(nullptr);
}

Result<Json> cancel_prepare_command(const Args&, const CallContext&) {
  operation_flags().cancel_requested.store(true);
  return Json(nullptr);
}

}  // namespace pm
