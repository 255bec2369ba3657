#include "tasks/operation_flags.hpp"
#include "commands/dispatcher.hpp"
#include "commands/links.hpp"
#include "commands/save_config.hpp"
#include "commands/uninstall.hpp"
#include "launch/preplay_commands.hpp"
#include "prepare/prepare_commands.hpp"
#include "releases/install.hpp"
#include "releases/news.hpp"
#include "releases/release_list.hpp"
#include "releases/selfupdate.hpp"
#include "state/profiles.hpp"
#include "state/settings_commands.hpp"
#include "state/state.hpp"
#include "state/textures.hpp"

// Every command the page can call: name, mode, arguments in the order they are read, and the
// body. A body that lives in a feature folder is named here by its function.

namespace pm {
namespace {
constexpr auto Sync = CommandMode::Synchronous;
constexpr auto Task = CommandMode::Task;

// The changed keys as sent; a key sent twice keeps its later value.
std::map<std::string, std::string> settings_updates(const SettingsMap& sent) {
  std::map<std::string, std::string> updates;
  for (const auto& [key, value] : sent) updates.insert_or_assign(key, value);
  return updates;
}

Result<Json> save_settings_body(const Args& a, const CallContext&) {
  return save_settings(settings_updates(a.settings(0)));
}
Result<Json> set_own_picture_body(const Args& a, const CallContext&) {
  return set_own_picture(a.text(0));
}
Result<Json> apply_profile_body(const Args& a, const CallContext&) {
  return apply_profile(a.text(0));
}
Result<Json> save_profile_body(const Args& a, const CallContext&) {
  return save_profile(a.text(0));
}
Result<Json> delete_profile_body(const Args& a, const CallContext&) {
  return delete_profile(a.text(0));
}
}  // namespace

std::span<const CommandDef> command_table() {
  // clang-format off
  static const std::vector<CommandDef> table = {
      {"get_state", Sync, {}, [](const Args&, const CallContext&) { return respond_state(); }},
      {"save_config", Sync, {{"config", ArgKind::ConfigRecord}}, save_config_command},
      {"give_default_picture", Sync, {}, give_default_picture_command},
      {"save_settings", Sync, {{"settings", ArgKind::SettingsMap}}, save_settings_body},
      {"set_own_picture", Sync, {{"picture", ArgKind::Text}}, set_own_picture_body},
      {"apply_profile", Sync, {{"id", ArgKind::Text}}, apply_profile_body},
      {"save_profile", Sync, {{"name", ArgKind::Text}}, save_profile_body},
      {"delete_profile", Sync, {{"name", ArgKind::Text}}, delete_profile_body},
      {"detect_tables", Sync, {}, [](const Args&, const CallContext&) { return detect_tables(); }},
      {"uninstall_release", Sync, {{"tag", ArgKind::Text}}, uninstall_release_command},
      {"open_link", Sync, {{"which", ArgKind::Text}}, open_link_command},
      {"open_report_folder", Sync, {{"name", ArgKind::OptionalText}}, open_report_folder_command},
      {"history", Sync, {}, not_available("history")},
      {"compare_versions", Sync, {}, not_available("compare_versions")},
      {"memory_advice", Sync, {}, not_available("memory_advice")},
      {"vram_tier_info", Sync, {}, not_available("vram_tier_info")},
      {"stop_background_prepare", Task, {}, stop_background_prepare_command},
      {"install_release", Task, {{"tag", ArgKind::Text}}, [](const Args& a, const CallContext&) -> Result<Json> { return install_release(a.text(0)); }},
      {"list_releases", Task, {{"lang", ArgKind::OptionalText}, {"force", ArgKind::OptionalBoolean}}, [](const Args& a, const CallContext&) -> Result<Json> { return list_releases(a.optional_text(0), a.optional_boolean(1).value_or(false)); }},
      {"engine_update", Task, {{"lang", ArgKind::OptionalText}}, [](const Args& a, const CallContext&) -> Result<Json> { return engine_update(a.optional_text(0)); }},
      {"rollback_engine", Task, {{"tag", ArgKind::OptionalText}}, [](const Args& a, const CallContext&) -> Result<Json> { return rollback_engine(a.optional_text(0)); }},
      {"set_install_dir", Task, {{"dir", ArgKind::Text}}, [](const Args& a, const CallContext&) -> Result<Json> { return set_install_dir(a.text(0)); }},
      {"update_launcher", Task, {{"auto", ArgKind::OptionalBoolean}}, [](const Args& a, const CallContext& c) -> Result<Json> { return update_launcher_command(a.optional_boolean(0).value_or(false), c.shell); }},
      {"launcher_update", Task, {}, [](const Args&, const CallContext&) -> Result<Json> { return launcher_update_answer(forge_release_source()); }},
      {"latest_news", Task, {{"lang", ArgKind::Text}}, [](const Args& a, const CallContext&) -> Result<Json> { auto text = latest_news(a.text(0)); if (!text) return fail(text.error()); return Json(std::move(*text)); }},
      {"repair_runtime", Task, {{"tag", ArgKind::Text}}, not_available("repair_runtime")},
      {"ensure_pwsh", Task, {}, not_available("ensure_pwsh")},
      {"install_provider", Task, {{"tag", ArgKind::Text}, {"which", ArgKind::Text}}, not_available("install_provider")},
      {"install_dlss", Task, {{"tag", ArgKind::Text}}, not_available("install_dlss")},
      {"nv_profile", Task, {{"tag", ArgKind::Text}, {"action", ArgKind::Text}}, not_available("nv_profile")},
      {"prepare_version", Task, {{"tag", ArgKind::Text}}, not_available("prepare_version")},
      {"prepare_status", Task, {{"tag", ArgKind::Text}}, not_available("prepare_status")},
      {"cache_state", Task, {{"tag", ArgKind::Text}}, not_available("cache_state")},
      {"cancel_prepare", Sync, {}, cancel_prepare_command},
      {"play", Task, {{"tag", ArgKind::Text}, {"prepared", ArgKind::OptionalBoolean}, {"safe", ArgKind::OptionalBoolean}}, not_available("play")},
      {"preplay_checks", Task, {{"tag", ArgKind::Text}}, preplay_checks_command},
      {"preflight", Sync, {{"tag", ArgKind::Text}}, preflight_command},
      {"crash_offer", Task, {{"tag", ArgKind::Text}}, crash_offer_command},
      {"experiments", Sync, {{"tag", ArgKind::Text}}, experiments_command},
      {"mobile_add", Task, {{"user", ArgKind::Text}, {"pass", ArgKind::Text}}, not_available("mobile_add")},
      {"mobile_state", Task, {}, not_available("mobile_state")},
      {"last_run", Task, {}, not_available("last_run")},
      {"analyse_pc", Task, {}, not_available("analyse_pc")},
      {"apply_recommendation", Task, {}, not_available("apply_recommendation")},
      {"preset_levels", Task, {}, not_available("preset_levels")},
      {"apply_level", Task, {{"level", ArgKind::Text}}, not_available("apply_level")},
      {"list_saves", Sync, {}, not_available("list_saves")},
      {"change_saves", Task, {{"action", ArgKind::Text}, {"id", ArgKind::Text}}, not_available("change_saves")},
      {"import_saves", Task, {{"path", ArgKind::Text}}, not_available("import_saves")},
      {"storage_state", Task, {{"measure", ArgKind::Boolean}, {"backups", ArgKind::OptionalText}}, not_available("storage_state")},
      {"cache_sizes", Task, {}, not_available("cache_sizes")},
      {"storage_purge", Task, {{"driver", ArgKind::Boolean}}, not_available("storage_purge")},
      {"storage_delete_cache", Task, {{"id", ArgKind::Text}}, not_available("storage_delete_cache")},
      {"storage_set_cache_dir", Task, {{"folder", ArgKind::OptionalText}}, not_available("storage_set_cache_dir")},
      {"storage_backup", Task, {{"folder", ArgKind::OptionalText}}, not_available("storage_backup")},
      {"storage_restore", Task, {{"path", ArgKind::Text}, {"folder", ArgKind::OptionalText}}, not_available("storage_restore")},
      {"open_folder", Sync, {{"which", ArgKind::Text}, {"path", ArgKind::OptionalText}}, not_available("open_folder")},
      {"cleanup_scan", Sync, {}, not_available("cleanup_scan")},
      {"cleanup_delete", Sync, {{"ids", ArgKind::TextList}}, not_available("cleanup_delete")},
      {"mods_state", Sync, {}, not_available("mods_state")},
      {"mods_choose", Sync, {{"choice", ArgKind::Text}}, not_available("mods_choose")},
      {"mods_install", Task, {{"id", ArgKind::Text}}, not_available("mods_install")},
      {"mods_uninstall", Sync, {{"id", ArgKind::Text}}, not_available("mods_uninstall")},
      {"mods_licences", Sync, {{"id", ArgKind::Text}}, not_available("mods_licences")},
      {"menu_update", Task, {}, not_available("menu_update")},
      {"webmods_list", Task, {}, not_available("webmods_list")},
      {"webmods_install", Task, {{"id", ArgKind::Text}}, not_available("webmods_install")},
      {"webmods_installed", Sync, {}, not_available("webmods_installed")},
      {"webmods_remove", Sync, {{"id", ArgKind::Text}}, not_available("webmods_remove")},
      {"webmods_open", Sync, {{"id", ArgKind::Text}}, not_available("webmods_open")},
      {"report_preview", Sync, {}, not_available("report_preview")},
      {"report_make", Task, {{"includeDump", ArgKind::Boolean}}, not_available("report_make")},
      {"create_report", Task, {}, not_available("create_report")},
      {"report_path", Sync, {{"name", ArgKind::Text}}, not_available("report_path")},
      {"open_issue", Sync, {}, not_available("open_issue")},
      {"open_issue_kind", Sync, {{"kind", ArgKind::Text}, {"note", ArgKind::OptionalText}, {"zip", ArgKind::OptionalText}}, not_available("open_issue_kind")},
      {"perf_report", Sync, {}, not_available("perf_report")},
  };
  // clang-format on
  return table;
}

}  // namespace pm
