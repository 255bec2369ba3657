/*
 * Answers the page's add-on commands by passing the work to the store functions and turning the
 * resulting state into JSON, or null when only a folder is opened. Uninstalling is carried out
 * here and its order matters: the versions are cleared first, then the store folder, and the
 * record goes last. A failure on the way leaves the add-on recorded, so the command can be
 * repeated.
 */
#include "mods/menus_commands.hpp"

#include "mods/menus.hpp"
#include "mods/menus_apply.hpp"
#include "mods/menus_install.hpp"
#include "platform/services.hpp"
#include "state/game_running.hpp"
#include "state/paths.hpp"
#include "state/versions.hpp"
#include "util/remove_tree.hpp"

namespace pm {

namespace fs = std::filesystem;

namespace {

Result<Json> answered(const Result<MenusAnswer>& answer) {
  if (!answer) return fail(answer.error());
  return menus_answer_json(*answer);
}

Result<MenusAnswer> uninstall_menu(const MenuDef& row, const std::vector<fs::path>& versions) {
  auto mods = mods_dir();
  if (!mods) return fail(mods.error());
  {
    // The lock lasts until this block closes, so the answer after it is built with the store
    // released.
    auto lock = lock_menu_store(*mods);
    // Only the failure matters here: it ends the uninstall before any version loses a file.
    if (auto loaded = load_menus(*mods); !loaded) return fail(loaded.error());
    // The add-on is going away: its data folder in a version is not copied back.
    for (const fs::path& version : versions) {
      if (auto removed = remove_menu_files(version, row, std::nullopt); !removed) {
        return fail(removed.error());
      }
    }
    const fs::path store = menu_store_folder(*mods, row);
    if (is_real_folder(store)) {
      if (auto removed = remove_tree(store); !removed) return fail(removed.error());
    }
    Menus menus = read_menus_file(*mods);
    menus.installed.erase(std::string(row.id));
    // A choice naming the removed add-on falls back to off, since its files are no longer there to
    // apply; any other choice stays as it was.
    if (menus.choice == row.id) menus.choice = std::string(kMenuOff);
    if (auto written = write_menus_file(*mods, menus); !written) return fail(written.error());
  }
  return menus_answer(*mods, versions);
}

}  // namespace

Result<Json> mods_state_command(const Args&, const CallContext&) {
  const auto versions = installed_version_dirs();
  auto mods = mods_dir();
  if (!mods) return fail(mods.error());
  if (auto loaded = load_menus(*mods); !loaded) return fail(loaded.error());
  return menus_answer_json(menus_answer(*mods, versions));
}

Result<Json> mods_choose_command(const Args& args, const CallContext&) {
  const std::string& choice = args.text(0);
  if (choice != kMenuOff && choice != morva_menu().id) {
    return fail("only Morva Menu can be chosen / solo se puede elegir Morva Menu");
  }
  return answered(choose_menu(choice, installed_version_dirs()));
}

Result<Json> mods_uninstall_command(const Args& args, const CallContext&) {
  // Checked before the id is even looked up, because uninstalling takes files out of the version
  // folders a running game may be using.
  if (game_is_running()) return fail("close the game first");
  const auto versions = installed_version_dirs();
  const MenuDef* row = find_menu(args.text(0));
  // Any add-on that find_menu knows can be removed, while choosing and installing accept a
  // narrower set.
  if (row == nullptr) return fail(std::string(kUnknownMenu));
  return answered(uninstall_menu(*row, versions));
}

Result<Json> mods_licences_command(const Args& args, const CallContext&) {
  const MenuDef* row = find_menu(args.text(0));
  if (row == nullptr) return fail(std::string(kUnknownMenu));
  auto mods = mods_dir();
  if (!mods) return fail(mods.error());
  const fs::path licences = menu_store_folder(*mods, *row) / "licenses";
  if (!is_real_folder(licences)) return fail(std::string(row->name) + " is not installed");
  if (auto opened = services().opener->open_path(licences); !opened) return fail(opened.error());
  return Json(nullptr);
}

Result<Json> mods_install_command(const Args& args, const CallContext&) {
  if (args.text(0) != morva_menu().id) {
    return fail("only Morva Menu can be installed / solo se puede instalar Morva Menu");
  }
  return answered(install_menu(args.text(0), installed_version_dirs()));
}

}  // namespace pm
