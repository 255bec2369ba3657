#pragma once
// The command line of a version's start script: the picture a run is recorded under, the
// arguments, and whether this start prepares the ray-tracing shaders first.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/config.hpp"

namespace pm {

// One argument of the script. An argument that names a file keeps the file's path, which the
// child receives; `text` is then only its display form.
struct ScriptArg {
  std::string text;
  std::optional<std::filesystem::path> path;

  // Plain texts convert, so that a list of arguments reads as a list of texts.
  ScriptArg(std::string t) : text(std::move(t)) {}
  ScriptArg(const char* t) : text(t) {}
  ScriptArg(std::string t, std::filesystem::path p) : text(std::move(t)), path(std::move(p)) {}
  bool operator==(const ScriptArg&) const = default;
};
using ScriptArgs = std::vector<ScriptArg>;

// The texts of the arguments, in order.
std::vector<std::string> arg_texts(const ScriptArgs& args);

// The pictures the launcher offers, as the built-in table of the game settings lists them.
bool is_allowed_picture(std::string_view picture);

struct LaunchArguments {
  std::string picture;
  ScriptArgs args;
  bool rt_prepare = false;
};

// `config` is the launch's working copy; `script_text` the version's script text;
// `route_b` whether the version prepares through its own script; `prepared` whether the
// script is to skip its own preparation at this start.
LaunchArguments launch_arguments(std::string_view tag, const Config& config,
                                 const std::filesystem::path& version_folder,
                                 std::string_view script_text, bool route_b, bool prepared);

// The lines of prepared-sets.txt that are "rt-lite" (trimmed, a leading byte-order mark
// dropped); 0 when the file cannot be read as UTF-8.
std::uint32_t count_prepared_sets(const std::filesystem::path& path);

// The display text of a path: what UTF-8 cannot spell shown as U+FFFD.
std::string push_display_arg(const std::filesystem::path& path);

}  // namespace pm
