#pragma once
// What the preparation needs of the start road, which is built above it: the step that makes
// a version ready to run (installed, PowerShell 7 present, runtime files complete), and the
// launch environment and settings fingerprint of a start with given settings. The start
// road hands over its own at start-up; until then the stand-ins below answer.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/config.hpp"
#include "util/result.hpp"

namespace pm {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

struct PrepareFingerprint {
  EnvPairs env;             // what a start of this version with these settings would set
  std::string fingerprint;  // the experiment name, "+" and 12 hexadecimal digits
};

struct LaunchFacts {
  std::function<Result<bool>(const std::string& tag)> ensure_version_ready;
  std::function<PrepareFingerprint(const Config& config, const std::filesystem::path& version_dir,
                                  std::string_view experiment)>
      launch_settings_fingerprint;
};

// Replaces the facts in use; an empty member means the stand-in. Called before any
// preparation runs (start-up, or a test).
void set_launch_facts(LaunchFacts facts);

// The version installed, PowerShell 7 found (the stand-in repairs nothing): true when
// something had to be made ready.
Result<bool> prepare_version_ready(const std::string& tag);

// The stand-in sets no variable and fingerprints the whole configuration.
PrepareFingerprint prepare_launch_fingerprint(const Config& config,
                                              const std::filesystem::path& version_dir,
                                              std::string_view experiment);

}  // namespace pm
