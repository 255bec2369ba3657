/*
 * Passes the page's command straight to detect_tables, ignoring both parameters.
 */
#include "state/textures_commands.hpp"

#include "state/textures.hpp"

namespace pm {

Result<Json> detect_tables_command(const Args&, const CallContext&) { return detect_tables(); }

}  // namespace pm
