/*
 * Adapts the questions asked before a start to JSON commands: each handler takes the version tag
 * from argument 0 and wraps the answer, and only the preflight one passes a failure on.
 */
#include "launch/preplay_commands.hpp"

#include "launch/preplay.hpp"
#include "tasks/task_runner.hpp"

namespace pm {

Result<Json> preplay_checks_command(const Args& args, const CallContext&) {
  const std::string tag = args.text(0);
  return serialize_preplay_checks(run_blocking([&tag] { return run_preplay_checks(tag); }));
}

Result<Json> preflight_command(const Args& args, const CallContext&) {
  auto reasons = preflight_reasons(args.text(0));
  if (!reasons) return fail(reasons.error());
  return Json(*reasons);
}

Result<Json> experiments_command(const Args& args, const CallContext&) {
  return Json(version_experiments(args.text(0)));
}

Result<Json> crash_offer_command(const Args& args, const CallContext&) {
  auto run = crash_offer_for(args.text(0));
  // JSON null means there is no run to offer safe mode for.
  return run ? Json(*run) : Json(nullptr);
}

}  // namespace pm
