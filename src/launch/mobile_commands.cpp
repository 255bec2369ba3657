/*
 * Finds the launcher's own executable, passes its path to the streaming set-up code and turns the
 * outcome into a command answer. Both commands need that path first, because the start command
 * given to the host is built from it.
 */
#include "launch/mobile_commands.hpp"

#include "launch/mobile.hpp"
#include "platform/self.hpp"

namespace pm {
namespace {

Result<std::filesystem::path> own_program() {
  auto executable = current_executable_path();
  if (!executable) return fail("the launcher's own program cannot be found");
  return *executable;
}

}  // namespace

Result<Json> mobile_state_command(const Args&, const CallContext&) {
  const auto executable = own_program();
  if (!executable) return fail(executable.error());
  return mobile_state_json(read_mobile_state(*executable));
}

Result<Json> mobile_add_command(const Args& args, const CallContext&) {
  const auto executable = own_program();
  if (!executable) return fail(executable.error());
  // Argument 0 is the user name and 1 the password; their limits are checked inside
  // add_to_sunshine.
  if (auto added = add_to_sunshine(*executable, args.text(0), args.text(1)); !added) {
    return fail(added.error());
  }
  return Json(nullptr);
}

}  // namespace pm
