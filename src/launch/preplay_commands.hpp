/*
 * Declares the command handlers that answer the questions before a start as JSON, for the version
 * tag in argument 0.
 */
#pragma once
#include "tasks/call.hpp"

namespace pm {

Result<Json> preplay_checks_command(const Args& args, const CallContext& call);
Result<Json> preflight_command(const Args& args, const CallContext& call);
Result<Json> experiments_command(const Args& args, const CallContext& call);
Result<Json> crash_offer_command(const Args& args, const CallContext& call);

}  // namespace pm
