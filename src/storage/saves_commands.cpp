/*
 * Answers three calls about the saved games with JSON: the listing reads the state straight away,
 * while a change and an import go through run_blocking, and a failure in any of them is passed on
 * with its own error text.
 */
#include "storage/saves_commands.hpp"

#include "state/paths.hpp"
#include "storage/saves_actions.hpp"
#include "storage/saves_import.hpp"
#include "storage/saves_state.hpp"
#include "tasks/task_runner.hpp"

namespace pm {

Result<Json> list_saves_command(const Args&, const CallContext&) {
  auto dirs = saves_dirs();
  if (!dirs) return fail(dirs.error());
  return saves_state_json(read_saves_state(*dirs));
}

Result<Json> change_saves_command(const Args& args, const CallContext&) {
  const std::string action = args.text(0);
  const std::string id = args.text(1);
  // The lambda holds action and id by reference, so both must outlive it; they do, as its result
  // is what this call returns.
  return run_blocking([&]() -> Result<Json> {
    auto state = change_saves(action, id);
    if (!state) return fail(state.error());
    return saves_state_json(*state);
  });
}

Result<Json> import_saves_command(const Args& args, const CallContext&) {
  const std::string path = args.text(0);
  return run_blocking([&]() -> Result<Json> {
    auto imported = import_saves_blocking(path);
    if (!imported) return fail(imported.error());
    // A pair goes out as a two-element array, state first.
    return Json::array({saves_state_json(imported->first), imported->second});
  });
}

}  // namespace pm
