/*
 * Pairs each command name with a mode, an argument list and a body. The dispatcher indexes the
 * rows by name, read_args turns a call's JSON into values in the order of the row's list, and
 * run_command uses the mode to run the body at once or as a task. Bodies take those values by
 * position, so the order in a row is a contract with its body: uninstall_release reads its tag as
 * args.text(0), and an argument put before it would shift that index.
 */
#include "commands/dispatcher.hpp"
#include "launch/mobile_commands.hpp"
#include "launch/play_commands.hpp"
#include "launch/preplay_commands.hpp"
#include "mods/menuremote_commands.hpp"
#include "mods/menus_commands.hpp"
#include "mods/menus_install_commands.hpp"
#include "mods/webmods_commands.hpp"
#include "perf/perf_commands.hpp"
#include "prepare/prepare_commands.hpp"
#include "releases/install_commands.hpp"
#include "releases/news_commands.hpp"
#include "releases/release_list_commands.hpp"
#include "releases/selfupdate_commands.hpp"
#include "report/report_commands.hpp"
#include "runtime/nvidia_commands.hpp"
#include "runtime/providers_commands.hpp"
#include "runtime/pwsh_commands.hpp"
#include "state/config_commands.hpp"
#include "state/links_commands.hpp"
#include "state/profiles_commands.hpp"
#include "state/settings_commands.hpp"
#include "state/state_commands.hpp"
#include "state/textures_commands.hpp"
#include "storage/cleanup_commands.hpp"
#include "storage/saves_commands.hpp"
#include "storage/storage_commands.hpp"

// Every command the page can call: name, mode, arguments in the order they are read, and the
// body, named by its function `<name>_command` in the owning folder's *_commands.hpp.
// A synchronous body runs on the window's thread and holds the window until it returns, so
// only short work is synchronous: a body that can wait for a lock (the saved games' lock among
// them), walk large folders, delete a tree or use the network is a task.

namespace pm {
namespace {
// The body has run and the call has been answered by the time dispatch_command returns true.
constexpr auto Sync = CommandMode::Synchronous;
// The call is moved into the task and answered from there, so the answer may come after that of a
// synchronous call made later.
constexpr auto Task = CommandMode::Task;
// The key must be present and hold a JSON string: a missing key fails as a missing required key,
// null as a wrong type. An empty string passes, so the body checks the content itself, as
// uninstall_release does with is_release_tag.
constexpr auto Text = ArgKind::Text;
// A missing key and null both become std::monostate, so the body cannot tell them apart. Another
// type is still refused: {"tag": 5} fails rollback_engine instead of counting as absent.
constexpr auto OptText = ArgKind::OptionalText;
// Takes JSON true or false without conversion: 0, 1 and "true" are refused as not a boolean.
constexpr auto Bool = ArgKind::Boolean;
// Absence is a third state: list_releases without "force" gets std::monostate, not false.
constexpr auto OptBool = ArgKind::OptionalBoolean;
// Order and duplicates are kept and an empty array passes. One item that is not a string fails the
// whole call, so cleanup_delete is not started with a part of its ids.
constexpr auto TextList = ArgKind::TextList;
// The record is deserialized before the body runs and travels in a std::any, so the body must take
// out exactly the type that deserialize_config_value yields.
constexpr auto ConfigRecord = ArgKind::ConfigRecord;
// An object with string values throughout: {"a": "1"} passes, {"a": 1} fails the call.
constexpr auto Settings = ArgKind::SettingsMap;
}  // namespace

// Built on the first call and kept until the process ends. The dispatcher's index and running
// tasks hold pointers into this vector, so it must not change once built. Names must be unique:
// the index is filled with emplace, which keeps the first of two equal names and ignores the
// second. Key names carry meaning too: read_args takes a text argument called "dir", "folder" or
// "path" for a path the player chose, and refuses an unpaired surrogate in it with a text of its
// own.
std::span<const CommandDef> command_table() {
  // clang-format off
  static const std::vector<CommandDef> table = {
      {"get_state", Sync, {}, get_state_command},
      {"save_config", Sync, {{"config", ConfigRecord}}, save_config_command},
      {"give_default_picture", Sync, {}, give_default_picture_command},
      {"save_settings", Sync, {{"settings", Settings}}, save_settings_command},
      {"set_own_picture", Sync, {{"picture", Text}}, set_own_picture_command},
      {"apply_profile", Sync, {{"id", Text}}, apply_profile_command},
      {"save_profile", Sync, {{"name", Text}}, save_profile_command},
      {"delete_profile", Sync, {{"name", Text}}, delete_profile_command},
      {"detect_tables", Sync, {}, detect_tables_command},
      {"uninstall_release", Task, {{"tag", Text}}, uninstall_release_command},
      {"open_link", Sync, {{"which", Text}}, open_link_command},
      {"open_report_folder", Sync, {{"name", OptText}}, open_report_folder_command},
      {"history", Sync, {}, history_command},
      {"compare_versions", Sync, {}, compare_versions_command},
      {"memory_advice", Sync, {}, memory_advice_command},
      {"vram_tier_info", Sync, {}, vram_tier_info_command},
      {"stop_background_prepare", Task, {}, stop_background_prepare_command},
      {"install_release", Task, {{"tag", Text}}, install_release_command},
      {"list_releases", Task, {{"lang", OptText}, {"force", OptBool}}, list_releases_command},
      {"engine_update", Task, {{"lang", OptText}}, engine_update_command},
      {"rollback_engine", Task, {{"tag", OptText}}, rollback_engine_command},
      {"set_install_dir", Task, {{"dir", Text}}, set_install_dir_command},
      {"update_launcher", Task, {{"auto", OptBool}}, update_launcher_command},
      {"launcher_update", Task, {}, launcher_update_command},
      {"latest_news", Task, {{"lang", Text}}, latest_news_command},
      {"repair_runtime", Task, {{"tag", Text}}, repair_runtime_command},
      {"ensure_pwsh", Task, {}, ensure_pwsh_command},
      {"install_provider", Task, {{"tag", Text}, {"which", Text}}, install_provider_command},
      {"install_dlss", Task, {{"tag", Text}}, install_dlss_command},
      {"nv_profile", Task, {{"tag", Text}, {"action", Text}}, nv_profile_command},
      {"prepare_version", Task, {{"tag", Text}}, prepare_version_command},
      {"prepare_status", Task, {{"tag", Text}}, prepare_status_command},
      {"cache_state", Task, {{"tag", Text}}, cache_state_command},
      {"cancel_prepare", Sync, {}, cancel_prepare_command},
      {"play", Task, {{"tag", Text}, {"prepared", OptBool}, {"safe", OptBool}},
       play_command},
      {"preplay_checks", Task, {{"tag", Text}}, preplay_checks_command},
      {"preflight", Sync, {{"tag", Text}}, preflight_command},
      {"crash_offer", Task, {{"tag", Text}}, crash_offer_command},
      {"experiments", Sync, {{"tag", Text}}, experiments_command},
      {"mobile_add", Task, {{"user", Text}, {"pass", Text}}, mobile_add_command},
      {"mobile_state", Task, {}, mobile_state_command},
      {"last_run", Task, {}, last_run_command},
      {"analyse_pc", Task, {}, analyse_pc_command},
      {"apply_recommendation", Task, {}, apply_recommendation_command},
      {"preset_levels", Task, {}, preset_levels_command},
      {"apply_level", Task, {{"level", Text}}, apply_level_command},
      {"list_saves", Sync, {}, list_saves_command},
      {"change_saves", Task, {{"action", Text}, {"id", Text}}, change_saves_command},
      {"import_saves", Task, {{"path", Text}}, import_saves_command},
      {"storage_state", Task, {{"measure", Bool}, {"backups", OptText}},
       storage_state_command},
      {"cache_sizes", Task, {}, cache_sizes_command},
      {"storage_purge", Task, {{"driver", Bool}}, storage_purge_command},
      {"storage_delete_cache", Task, {{"id", Text}}, storage_delete_cache_command},
      {"storage_set_cache_dir", Task, {{"folder", OptText}},
       storage_set_cache_dir_command},
      {"storage_backup", Task, {{"folder", OptText}}, storage_backup_command},
      {"storage_restore", Task, {{"path", Text}, {"folder", OptText}},
       storage_restore_command},
      {"open_folder", Sync, {{"which", Text}, {"path", OptText}}, open_folder_command},
      {"cleanup_scan", Task, {}, cleanup_scan_command},
      {"cleanup_delete", Task, {{"ids", TextList}}, cleanup_delete_command},
      {"mods_state", Sync, {}, mods_state_command},
      {"mods_choose", Sync, {{"choice", Text}}, mods_choose_command},
      {"mods_install", Task, {{"id", Text}}, mods_install_command},
      {"mods_uninstall", Sync, {{"id", Text}}, mods_uninstall_command},
      {"mods_licences", Sync, {{"id", Text}}, mods_licences_command},
      {"menu_update", Task, {}, menu_update_command},
      {"webmods_list", Task, {}, webmods_list_command},
      {"webmods_install", Task, {{"id", Text}}, webmods_install_command},
      {"webmods_installed", Sync, {}, webmods_installed_command},
      {"webmods_remove", Sync, {{"id", Text}}, webmods_remove_command},
      {"webmods_open", Sync, {{"id", Text}}, webmods_open_command},
      {"report_preview", Sync, {}, report_preview_command},
      {"report_make", Task, {{"includeDump", Bool}}, report_make_command},
      {"create_report", Task, {}, create_report_command},
      {"report_path", Sync, {{"name", Text}}, report_path_command},
      {"open_issue", Sync, {}, open_issue_command},
      {"open_issue_kind", Sync, {{"kind", Text}, {"note", OptText}, {"zip", OptText}},
       open_issue_kind_command},
      {"perf_report", Sync, {}, perf_report_command},
  };
  // clang-format on
  return table;
}

}  // namespace pm
