#include "state/settings_commands.hpp"

#include <algorithm>

#include "state/config.hpp"
#include "state/settings.hpp"
#include "state/state.hpp"

namespace pm {

Result<Json> save_settings(const std::map<std::string, std::string>& updates) {
  if (auto written = write_game_settings(updates); !written) return fail(written.error());
  return respond_state();
}

Result<Json> set_own_picture(std::string_view picture) {
  if (!picture.empty()) {
    const MenuAllowed builtin = builtin_settings_table();
    const auto& pictures = builtin.front().values;  // PELLMAR_MENU_PICTURE
    if (std::find(pictures.begin(), pictures.end(), picture) == pictures.end())
      return fail("invalid picture");
  }
  {
    auto turn = lock_config_file();
    Config config = load_config();
    config.own_picture = std::string(picture);
    if (auto written = write_config(config); !written) return fail(written.error());
  }
  return respond_state();
}

}  // namespace pm
