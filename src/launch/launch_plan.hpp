#pragma once
// The start of one version, ready to spawn: PowerShell 7 running the version's own start
// script with the arguments and environment computed from the configuration, the game
// settings file and what the script can take. The launcher never starts the port itself.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/processes.hpp"
#include "state/config.hpp"
#include "util/result.hpp"

namespace pm {

struct LaunchPlan {
  ProcessSpec command;
  std::string tag;
  std::string mode;     // the shader set the run uses, recorded with the run
  std::string picture;  // the picture mode, recorded with the run
  // Where the script's standard error goes, when it was redirected to a file.
  std::optional<std::filesystem::path> start_errors_file;
  bool rt_prepare = false;           // this start prepares the ray-tracing shaders first
  bool keeps_prepared_sets = false;  // the script keeps prepared-sets.txt itself
};

// Tests and refuses, copies the saved games once per version (2.2.0 on) and builds the
// command; spawns nothing. `prepared`: the script is to skip its own preparation; `safe`: the
// safe-mode overrides for this start. The first step that fails answers its text.
Result<LaunchPlan> build_launch_plan(std::string_view tag, bool prepared, bool safe);

// Whether a version must be prepared before it starts; the preparation's own test unless
// replaced. Tests of the start alone, on versions they never prepared, put their own in place
// and get the previous one back.
using PreparationCheck = bool (*)(const Config& config, const std::filesystem::path& version,
                                  std::string_view experiment);
PreparationCheck set_preparation_check(PreparationCheck check);
// The check in force.
bool start_needs_preparation(const Config& config, const std::filesystem::path& version,
                             std::string_view experiment);

// Sets (or replaces) one variable of the child's environment.
void command_set_env(ProcessSpec& command, const std::string& name, const std::string& value);
// Takes one variable out of what the child inherits.
void command_remove_env(ProcessSpec& command, const std::string& name);

// The system time in whole Unix seconds; 0 for a time before 1970.
std::uint64_t unix_now();

}  // namespace pm
