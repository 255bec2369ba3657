/*
 * Passes the tag and two flags to start_game, a missing flag counting as false, and returns its
 * answer or error.
 */
#include "launch/play_commands.hpp"

#include "launch/start.hpp"

namespace pm {

Result<Json> play_command(const Args& args, const CallContext&) {
  auto started = start_game(args.text(0), args.optional_boolean(1).value_or(false),
                            args.optional_boolean(2).value_or(false));
  if (!started) return fail(started.error());
  return Json(*started);
}

}  // namespace pm
