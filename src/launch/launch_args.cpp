/*
 * Works out the PowerShell command line for one start and the picture name the run is recorded
 * under. The picture is settled first, because versions before 2.2.0 derive their console preset
 * from it; the fixed arguments, that preset and the preparation arguments then follow in this
 * order. The script's own text acts as the feature list: several parameters are passed only when
 * the text mentions them. The count of earlier ray-tracing preparations is read from the
 * configuration, where the caller can put the result of count_prepared_sets beforehand.
 */
#include "launch/launch_args.hpp"

#include <algorithm>

#include "platform/files.hpp"
#include "prepare/start_facts.hpp"
#include "state/script_switches.hpp"
#include "state/versions.hpp"
#include "state/settings.hpp"
#include "util/path_text.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

bool contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// From 2.2.0 on, a picture counts only if the script has picture modes and the built-in table
// lists it; otherwise the run is recorded as "f10". Older versions on route B take the configured
// picture unchecked, and the remaining ones read the stored game setting, where an empty value
// counts as absent.
std::string picture_of_run(std::string_view tag, const Config& config, std::string_view script_text,
                           bool route_b) {
  if (tag_at_least(tag, 2, 2, 0)) {
    const bool offers_pictures = scan_script_switches(route_b, script_text).picture_modes;
    return offers_pictures && is_allowed_picture(config.own_picture) ? config.own_picture : "f10";
  }
  if (route_b) return config.own_picture.empty() ? "series-x" : config.own_picture;
  const GameSettings settings = read_game_settings();
  const auto stored = settings.find("PELLMAR_MENU_PICTURE");
  if (stored != settings.end() && !stored->second.empty()) return stored->second;
  return "series-s-fsr";
}

// The console preset of a version before 2.2.0, chosen by the picture.
ScriptArgs console_preset(std::string_view picture, std::string_view script_text) {
  ScriptArgs preset;
  if (picture == "series-s") {
    preset = {"-Console", "series-s"};
  } else if (picture == "series-x") {
    preset = {"-Console", "series-x"};
  } else if (picture == "1080p-fsr") {
    preset = {"-Console", "series-x"};
    // The single quotes belong to the search, so a bare mention of the name does not match.
    // Without a match the picture falls back to the plain series-x preset.
    if (contains(script_text, "'1080p-fsr'")) {
      preset.insert(preset.end(),
                    {"-Picture", "1080p-fsr", "-FsrFrameGeneration", "-FrameGenerationStartOff"});
    }
  } else if (picture == "native-1440p" || picture == "1080p-to-1440p") {
    preset = {"-Console", "series-x"};
    if (contains(script_text, "'1080p-to-1440p'")) {
      preset.insert(preset.end(), {"-Picture", std::string(picture)});
    }
  } else {
    // Takes in "series-s-fsr", the default of picture_of_run, and any name not matched above.
    preset = {"-Console", "series-s", "-FsrFrameGeneration", "-FrameGenerationStartOff"};
  }
  const bool fsr_fg =
      std::find(preset.begin(), preset.end(), ScriptArg("-FsrFrameGeneration")) != preset.end();
  if (fsr_fg && contains(script_text, "FsrFallback")) preset.emplace_back("-FsrFallback");
  return preset;
}

}  // namespace

std::vector<std::string> arg_texts(const ScriptArgs& args) {
  std::vector<std::string> texts;
  texts.reserve(args.size());
  for (const ScriptArg& a : args) texts.push_back(a.text);
  return texts;
}

// The first row with this key decides, and the comparison is exact. Without such a row no picture
// is allowed.
bool is_allowed_picture(std::string_view picture) {
  for (const MenuRow& row : builtin_settings_table()) {
    if (row.key != "PELLMAR_MENU_PICTURE") continue;
    return std::find(row.values.begin(), row.values.end(), picture) != row.values.end();
  }
  return false;
}

std::string push_display_arg(const fs::path& path) { return to_valid_utf8(utf8_of(path)); }

LaunchArguments launch_arguments(std::string_view tag, const Config& config,
                                 const fs::path& version_folder, std::string_view script_text,
                                 bool route_b, bool prepared) {
  LaunchArguments out;
  out.picture = picture_of_run(tag, config, script_text, route_b);

  const fs::path script = version_folder / "scripts" / "PLAY_AMD.ps1";
  const fs::path executable = version_folder / "pellmar-amd.exe";
  ScriptArgs& args = out.args;
  // PowerShell hands everything after -File and the script path to the script, so its own options
  // must come before it and later additions may simply be appended. The numbers are bounded here:
  // a texture room of 30 becomes 50 and one of 99 becomes 97.
  args = {"-NoProfile",
          "-ExecutionPolicy",
          "RemoteSigned",
          "-File",
          ScriptArg(push_display_arg(script), script),
          "-Executable",
          ScriptArg(push_display_arg(executable), executable),
          "-GameDirectory",
          config.game_dir,
          "-PerformanceProfile",
          "portable",
          "-TextureRoomPercent",
          std::to_string(std::clamp<std::uint32_t>(config.texture_room, 50, 97)),
          "-TextureTargetReserveMB",
          std::to_string(std::min<std::uint32_t>(config.texture_reserve_mb, 8192)),
          "-NoConsole"};

  if (!tag_at_least(tag, 2, 2, 0)) {
    const ScriptArgs preset = console_preset(out.picture, script_text);
    args.insert(args.end(), preset.begin(), preset.end());
  }

  const auto allowed = allowed_experiments(script_text);
  const auto offers = [&](std::string_view name) {
    return std::find(allowed.begin(), allowed.end(), name) != allowed.end();
  };
  const bool rt_wanted = config.ray_tracing && offers("rt-lite");
  ScriptArgs preparation;
  bool skip = config.skip_preparation;
  // A recorded count of 0 or 1 forces the preparation and overrides the player's wish to skip it;
  // from 2 on that wish holds again.
  if (rt_wanted && contains(script_text, "RuntimeSwitches")) {
    const auto count = config.rt_prepared.find(std::string(tag));
    // The first two starts with ray tracing prepare its shaders, whatever the player asked.
    out.rt_prepare = count == config.rt_prepared.end() || count->second < 2;
    if (out.rt_prepare) skip = false;
  }
  if (skip) preparation.emplace_back("-SkipPreparation");
  // Ray tracing takes precedence over a configured experiment, so at most one -Experiment is
  // passed. An experiment the script does not offer is dropped silently.
  if (rt_wanted) {
    preparation.insert(preparation.end(), {"-Experiment", "rt-lite"});
  } else if (!config.experiment.empty() && offers(config.experiment)) {
    preparation.insert(preparation.end(), {"-Experiment", config.experiment});
  }
  // PowerShell rejects a parameter given twice, hence the search before the insertion. Clearing
  // rt_prepare keeps the result in line with a script that now prepares nothing.
  if (prepared) {
    if (std::find(preparation.begin(), preparation.end(), ScriptArg("-SkipPreparation")) ==
        preparation.end())
      preparation.insert(preparation.begin(), "-SkipPreparation");
    out.rt_prepare = false;
  }
  args.insert(args.end(), preparation.begin(), preparation.end());
  return out;
}

std::uint32_t count_prepared_sets(const fs::path& path) {
  auto text = read_whole_file(path);
  if (!text || !is_valid_utf8(*text)) return 0;
  std::uint32_t count = 0;
  std::string_view rest = *text;
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // The last line counts even without a closing newline: "rt-lite", a newline and "rt-lite" give
  // 2.
  while (true) {
    const std::size_t end = rest.find('\n');
    std::string_view line = trim_unicode(rest.substr(0, end));
    while (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    if (line == "rt-lite") ++count;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return count;
}

}  // namespace pm
