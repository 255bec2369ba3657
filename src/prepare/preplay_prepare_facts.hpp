#pragma once
// Preparation facts the pre-play checks and the experiment list read. The preparation
// subsystem owns them; where its own bodies have not landed, these stand in.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/config.hpp"
#include "util/result.hpp"

namespace pm {

// The set names the script's $Experiment parameter accepts, in the script's order; nothing
// when the parameter or its validation list is missing.
std::optional<std::vector<std::string>> allowed_experiments(std::string_view script_text);

// "rt-lite" when ray tracing is on and allowed, else the configured experiment when allowed,
// else "normal".
std::string choose_experiment(const Config& config, std::string_view script_text);

// Whether a script-route preparation must run first. Stand-in: false.
bool preparation_needed(const Config& config, const std::filesystem::path& version_dir,
                        std::string_view set);

// The Unix seconds of a recorded engine-preload preparation of the version and set.
std::optional<std::int64_t> prepared_for_set(const std::filesystem::path& version_dir,
                                             std::string_view set);

// The shared shader cache folder of the per-user data folder.
Result<std::filesystem::path> user_shared_cache_dir();

// The size of created-pipelines.bin in the folder's "pipelines" folder; 0 when unreadable.
std::uint64_t created_pipelines_size(const std::filesystem::path& cache_dir);

}  // namespace pm
