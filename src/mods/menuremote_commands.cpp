/*
 * Looks for the installed maker's add-on first and asks the repository second, so without that
 * add-on no request is made; each failed step answers null.
 */
#include "mods/menuremote_commands.hpp"

#include "mods/menuremote.hpp"
#include "mods/menus.hpp"
#include "state/paths.hpp"

namespace pm {

Result<Json> menu_update_command(const Args&, const CallContext&) {
  auto mods = mods_dir();
  if (!mods) return Json(nullptr);
  const Menus menus = read_menus_file(*mods);
  const MenuDef& row = morva_menu();
  if (!menu_installed(*mods, menus, row)) return Json(nullptr);
  // at cannot throw here: menu_installed has already found the record.
  const std::string installed = menus.installed.at(std::string(row.id)).tag;
  auto client = menu_http_client();
  if (!client) return Json(nullptr);
  auto release = fetch_menu_release(**client, kMenuZipLimit);
  if (!release || !is_newer_version(release->tag, installed)) return Json(nullptr);
  return Json::array({release->tag, installed});
}

}  // namespace pm
