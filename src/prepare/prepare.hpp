#pragma once
// What a version's scripts say about its preparation: which preparation set (experiment) to
// prepare, the environment a set adds to a preload run, and the cache folder argument of a
// script. Plain functions of their inputs; none reports an error.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prepare/launch_facts.hpp"
#include "state/config.hpp"

namespace pm {

inline constexpr std::string_view kNormalSet = "normal";
inline constexpr std::string_view kRayTracingSet = "rt-lite";

// The names of the start script's [ValidateSet(...)] before "[string]$Experiment", in their
// order: letters, digits and "-" only, "none" left out.
std::vector<std::string> allowed_experiments(std::string_view script_text);

// "rt-lite" when ray tracing is on and listed, else the configured experiment when listed,
// else "normal".
std::string choose_experiment(const Config& config, std::string_view script_text);

// The pairs of one "PELLMAR_NAME = 'value'; ..." block; nothing when a pair is malformed or
// names a variable the preload run sets itself.
std::optional<EnvPairs> parse_set_line(std::string_view block);

// The environment of a set: its own pairs, then the defaults it does not override; nothing
// when a set other than "normal" has no readable one-line block.
std::optional<EnvPairs> script_env_set(std::string_view script_text, std::string_view set);

// "-CacheDirectory" and the folder, when the shared cache folder was moved and the script
// takes that argument.
std::vector<std::string> cache_directory_args(const std::filesystem::path& data_dir,
                                              std::string_view script_text);

}  // namespace pm
