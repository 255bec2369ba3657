/*
 * Carries out two page commands that store a choice, one in the game settings file and one in the
 * launcher's configuration, and answers each with a state built after the write.
 */
#include "state/settings_commands.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "state/config.hpp"
#include "state/settings.hpp"
#include "state/state.hpp"

namespace pm {
namespace {

// The changed keys as sent; a key sent twice keeps its later value.
std::map<std::string, std::string> settings_updates(const SettingsMap& sent) {
  // The map sorts by key, so when several values are refused, the error names the first in key
  // order, not the first sent.
  std::map<std::string, std::string> updates;
  for (const auto& [key, value] : sent) updates.insert_or_assign(key, value);
  return updates;
}

}  // namespace

Result<Json> save_settings_command(const Args& args, const CallContext&) {
  if (auto written = write_game_settings(settings_updates(args.settings(0))); !written)
    return fail(written.error());
  return respond_state();
}

Result<Json> set_own_picture_command(const Args& args, const CallContext&) {
  const std::string& picture = args.text(0);
  if (!picture.empty()) {
    const MenuAllowed builtin = builtin_settings_table();
    // Relies on the picture row being the first of the built-in table. An empty picture skips this
    // check and is stored as it is.
    const auto& pictures = builtin.front().values;  // PELLMAR_MENU_PICTURE
    if (std::find(pictures.begin(), pictures.end(), picture) == pictures.end())
      return fail("invalid picture");
  }
  auto stored = update_config([&](Config& config) -> Status {
    config.own_picture = picture;
    return {};
  });
  if (!stored) return fail(stored.error());
  return respond_state();
}

}  // namespace pm
