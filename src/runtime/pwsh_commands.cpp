/*
 * Passes on the flag from ensure_pwsh_installed as JSON, or its error text unchanged.
 */
#include "runtime/pwsh_commands.hpp"

#include "runtime/pwsh.hpp"

namespace pm {

Result<Json> ensure_pwsh_command(const Args&, const CallContext&) {
  auto installed = ensure_pwsh_installed();
  if (!installed) return fail(installed.error());
  return Json(*installed);
}

}  // namespace pm
