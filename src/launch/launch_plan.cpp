/*
 * Checks whether a version can start and assembles the full process description, without starting
 * it. build_launch_plan refuses early for a bad tag, game folder, installation, PowerShell or
 * script, and from 2.2.0 on also for runtime files, shader preparation or the saves copy. It then
 * builds the arguments, lets the environment step edit them, and moves both into the command. The
 * preparation check sits in a replaceable global that start_needs_preparation shares, so both give
 * the same answer for the same input.
 */
#include "launch/launch_plan.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "launch/launch_args.hpp"
#include "launch/launch_env.hpp"
#include "launch/readiness.hpp"
#include "launch/safemode.hpp"
#include "launch/saves_copy.hpp"
#include "platform/files.hpp"
#include "platform/services.hpp"
#include "prepare/start_facts.hpp"
#include "state/script_switches.hpp"
#include "state/versions.hpp"
#include "runtime/pwsh.hpp"
#include "state/config.hpp"
#include "state/gpu.hpp"
#include "state/paths.hpp"
#include "state/textures.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoGameFolder =
    "choose the folder that holds game_scarlett_master.exe first";
constexpr std::string_view kNotInstalled = "this version is not installed";

// Variables a player may set for the port by hand; for versions that prepare through their
// own script they win over what the launcher computed.
constexpr std::string_view kPassThrough[] = {
    "PELLMAR_SKIP_INTRO",       "PELLMAR_MIMALLOC",        "PELLMAR_TITLE_USED_MB",
    "PELLMAR_TITLE_DEFAULTS",   "PELLMAR_RDNA4_CULL_SKIP", "PELLMAR_BC_HISTORY_REUSE",
    "PELLMAR_SAMPLER_IN_VIEWS", "PELLMAR_ANTILAG2",        "PELLMAR_AUDIO_WORKER",
    "PELLMAR_INTERIOR_LIGHT",
};

// An error while looking, such as a missing folder, gives false.
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);  // a link is followed; a folder does not count
}

// The configured game folder, taken only when it is absolute (usable_game_dir): no absolute
// folder can be read as a parameter name by the script.
bool game_folder_ready(const std::string& game_dir) {
  const auto folder = usable_game_dir(game_dir);
  return folder && is_file(*folder / "game_scarlett_master.exe");
}

// Empties the start-error file by making it anew: whatever stood at its name, a planted
// link among them, is removed first, so nothing outside the launcher folder is truncated.
std::optional<fs::path> fresh_start_errors_file() {
  // Any failure gives no path, and the start then goes on without a file for its errors.
  auto launcher = launcher_dir();
  if (!launcher) return std::nullopt;
  std::error_code ec;
  fs::create_directories(*launcher, ec);
  const fs::path file = *launcher / "last-start-errors.txt";
  // Closed at once, because only the empty file is wanted here; its path is later set as the
  // command's error output.
  auto created = OutputFile::create_fresh(file);
  if (!created || !created->close()) return std::nullopt;
  return file;
}

}  // namespace

// Together with command_remove_env this keeps a name out of one list when it enters the other, so
// the last call for a name decides.
void command_set_env(ProcessSpec& command, const std::string& name, const std::string& value) {
  std::erase(command.env_remove, name);
  command.env.insert_or_assign(name, value);
}

void command_remove_env(ProcessSpec& command, const std::string& name) {
  command.env.erase(name);
  // Removing the same name twice leaves a single entry.
  if (std::find(command.env_remove.begin(), command.env_remove.end(), name) ==
      command.env_remove.end())
    command.env_remove.push_back(name);
}

std::uint64_t unix_now() {
  const std::int64_t now = services().clock->unix_now();
  // A clock set before 1970 gives 0; the bare cast would turn -1 into a huge time.
  return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

namespace {
// Never null, as set_preparation_check puts the default in place of a null pointer. Callers can
// therefore call the loaded value without a test.
std::atomic<PreparationCheck> g_preparation_check{&preparation_needed};
}  // namespace

// Returns the check that was active, so that a caller can put it back later.
PreparationCheck set_preparation_check(PreparationCheck check) {
  return g_preparation_check.exchange(check ? check : &preparation_needed);
}

bool start_needs_preparation(const Config& config, const fs::path& version,
                             std::string_view experiment) {
  return g_preparation_check.load()(config, version, experiment);
}

Result<LaunchPlan> build_launch_plan(std::string_view tag, bool prepared, bool safe) {
  // The tag is checked before a folder is derived from it.
  if (!is_release_tag(tag)) return fail("invalid version");
  Config config = load_config();
  if (!game_folder_ready(config.game_dir)) return fail(std::string(kNoGameFolder));
  auto folder = version_dir(tag);
  if (!folder) return fail(folder.error());
  const fs::path& version = *folder;
  if (!is_file(version / "pellmar-amd.exe") || !is_file(version / "scripts" / "PLAY_AMD.ps1"))
    return fail(std::string(kNotInstalled));
  const auto pwsh = find_pwsh();
  if (!pwsh) return fail("PowerShell 7 is required");
  auto script = read_version_script_text(version);
  if (!script) return fail(script.error());
  const std::string& text = *script;

  LaunchPlan plan;
  plan.tag = std::string(tag);
  // The version's own list replaces the stored count, in this local configuration only. This must
  // happen before launch_arguments reads it: one "rt-lite" line gives 1, so a ray-tracing start
  // can still prepare, while an unreadable file gives 0.
  if (text.find("prepared-sets.txt") != std::string::npos) {
    config.rt_prepared[plan.tag] = count_prepared_sets(version / "prepared-sets.txt");
    plan.keeps_prepared_sets = true;
  }
  const bool route_b = uses_prepare_script(tag, version, text);

  // The saves are copied last, so a start refused for its runtime files or its preparation copies
  // nothing. A failed copy stops the start as well.
  if (tag_at_least(tag, 2, 2, 0)) {
    if (runtime_files_incomplete(tag, version, effective_gpu_vendor()))
      return fail(
          "RUNTIME missing / Faltan componentes del juego: pulsa Reintentar para descargarlos");
    if (g_preparation_check.load()(config, version, choose_experiment(config, text)))
      return fail("PREPARE required / Preparación pendiente");
    auto saves = saves_dirs();
    if (!saves) return fail(saves.error());
    if (auto copied = backup_saves_before_start(*saves, tag, unix_now()); !copied)
      return fail(copied.error());
  }

  LaunchArguments arguments = launch_arguments(tag, config, version, text, route_b, prepared);
  plan.picture = std::move(arguments.picture);
  plan.rt_prepare = arguments.rt_prepare;
  ScriptArgs& args = arguments.args;
  auto data = launcher_data_dir();
  if (!data) return fail(data.error());
  // Appended behind the script path, so they reach the script as its parameters.
  for (std::string& arg : cache_directory_args(*data, text)) args.emplace_back(std::move(arg));

  // Has to run before the arguments are moved into the command, because it may remove, replace or
  // append some.
  EnvList env = build_launch_env(config, tag, version, text, route_b, args);
  // Safe mode is applied only where the script takes an F10 start value.
  if (safe && scan_script_switches(route_b, text).f10_start) apply_safe_mode(env);

  ProcessSpec& command = plan.command;
  command.program = *pwsh;
  for (const auto& [name, value] : env) command_set_env(command, name, value);
  for (ScriptArg& arg : args) {
    // The key is the index the argument is about to get, so it must be taken before the push. The
    // script path, fifth in the list, is stored under 4.
    if (arg.path) command.path_args.emplace(command.args.size(), std::move(*arg.path));
    command.args.push_back(std::move(arg.text));
  }
  command.working_dir = version;
  // Keeps Windows from searching the current directory, here the version folder, for programs
  // named without a path.
  command_set_env(command, "NoDefaultCurrentDirectoryInExePath", "1");
  const auto tables = route_b ? std::nullopt : bcpack_tables_path(config.tables_path);
  if (tables) {
    command_set_env(command, "PELLMAR_BCPACK_TABLES", utf8_of(*tables));
  } else {
    // An explicit removal, so that a value from the launcher's own environment does not reach the
    // script.
    command_remove_env(command, "PELLMAR_BCPACK_TABLES");
  }
  if (route_b) {
    const Environment& own = *services().env;
    // Runs after the computed environment was set, so a non-empty value of the player's replaces
    // it. The exception is PELLMAR_SKIP_INTRO: when the launcher's own setting is on, it sends 1
    // whatever the variable says.
    for (std::string_view name : kPassThrough) {
      if (config.skip_intro && name == "PELLMAR_SKIP_INTRO") continue;
      const auto value = own.var(name);
      if (value && !value->empty()) command_set_env(command, std::string(name), *value);
    }
    if (config.skip_intro) command_set_env(command, "PELLMAR_SKIP_INTRO", "1");
    plan.start_errors_file = fresh_start_errors_file();
    command.stderr_file = plan.start_errors_file;
  }
  // The script gets a console window of its own; its input and output stay as they are.
  command.new_console = true;
  command.no_window = false;

  plan.mode = choose_experiment(config, text);
  return plan;
}

}  // namespace pm
