#pragma once
// Commands of the shader and pipeline preparation.
#include <filesystem>
#include <string>

#include "tasks/call.hpp"

namespace pm {

// Command `prepare_version` {tag}: stops a background preparation, makes the version ready
// and prepares it on its route; null, or the error text ("cancelled" for a stop on request).
Result<Json> prepare_version_command(const Args& args, const CallContext& call);

// Command `prepare_status` {tag}: {mode, prepared} of the version, changing nothing.
Result<Json> prepare_status_command(const Args& args, const CallContext& call);

// Command `cache_state` {tag}: what the version's caches hold and its newest preparation.
Result<Json> cache_state_command(const Args& args, const CallContext& call);

// Command `stop_background_prepare`: the stop protocol on the blocking pool; answers null.
Result<Json> stop_background_prepare_command(const Args& args, const CallContext& call);

// Command `cancel_prepare`: asks the running preparation to stop; does not wait.
Result<Json> cancel_prepare_command(const Args& args, const CallContext& call);

// The foreground body of the script route: the run with "prepare-progress" events,
// "prepare-failed" for a failure other than "cancelled", and the success recorded.
Status run_script_preparation(const CallContext& call, const std::string& tag,
                              const std::filesystem::path& version_dir,
                              const std::string& experiment, const std::filesystem::path& log_dir);

}  // namespace pm
