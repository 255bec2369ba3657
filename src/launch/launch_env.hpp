#pragma once
// The environment a version's start script learns the player's choices from: most travel in
// the launcher switch list PELLMAR_LAUNCHER_SWITCHES ("KEY=VALUE" items joined by ";"), a few
// in variables of their own, the in-game F10 options in PELLMAR_F10_START. Every item is gated
// by what the version's script can take and by the version's number.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launch/launch_args.hpp"
#include "state/config.hpp"

namespace pm {

// (name, value) pairs, set on the child in this order.
using EnvList = std::vector<std::pair<std::string, std::string>>;

// Builds the list for one start and edits the script's arguments where a choice travels as a
// parameter. Never fails: a choice that matches no rule produces nothing.
EnvList build_launch_env(const Config& config, std::string_view tag,
                         const std::filesystem::path& version_folder, std::string_view script_text,
                         bool self_contained, ScriptArgs& args);

// The text of the item list split at every ";", empty pieces kept.
std::vector<std::string_view> split_items(std::string_view value);
// The key of an item: the text before its first "="; nothing for an item without one.
std::optional<std::string_view> item_key(std::string_view item);
std::string join_items(const std::vector<std::string_view>& items);

}  // namespace pm
