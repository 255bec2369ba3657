/*
 * Answers the page's snapshot command with a fresh State, ignoring both parameters.
 */
#include "state/state_commands.hpp"

#include "state/state.hpp"

namespace pm {

Result<Json> get_state_command(const Args&, const CallContext&) { return respond_state(); }

}  // namespace pm
