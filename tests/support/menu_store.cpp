/*
 * Builds menu add-on data for tests, both as archive entries and as files already laid out below a
 * mods folder, and lists a folder's contents for comparison. The store files and the menus.json
 * record are written independently, so a test can make them agree or disagree.
 */
#include "support/menu_store.hpp"

#include <algorithm>
#include <system_error>

#include "support/data_folder.hpp"
#include "support/test_links.hpp"
#include "util/json.hpp"
#include "util/path_text.hpp"

namespace pm::test {

namespace fs = std::filesystem;

std::vector<ZipEntry> menu_archive_entries(std::string_view plugin, std::string_view hook) {
  return {ZipEntry::folder("mods/"),
          ZipEntry::file("mods/MorvaMenu.asi", std::string(plugin)),
          ZipEntry::file("mods/Wrenlock.dll", std::string(hook)),
          ZipEntry::file("mods/MorvaMenu/settings.ini", "[menu]\nlang=es\n"),
          ZipEntry::file("mods/MorvaMenu/fonts/menu.ttf", "font"),
          ZipEntry::file("licenses/LICENSE-MorvaMenu.txt", "MIT"),
          ZipEntry::file("readme.txt", "not part of the add-on")};
}

void put_store_files(const fs::path& mods, std::string_view id,
                     const std::map<std::string, std::string>& data_files) {
  // Any id other than "morva" gets the Zadozada file names, while the store folder still carries
  // the id as given.
  const bool morva = id == "morva";
  const fs::path store = mods / ("menu-" + std::string(id));
  DataFolder::write_file(store / (morva ? "MorvaMenu.asi" : "Zadozada.asi"), kPluginBytes);
  DataFolder::write_file(store / "Wrenlock.dll", kHookBytes);
  for (const auto& [name, content] : data_files) {
    DataFolder::write_file(store / (morva ? "MorvaMenu" : "Zadozada") / name, content);
  }
}

void write_menus_json(const fs::path& mods, std::string_view choice,
                      const std::map<std::string, std::string>& tags) {
  // Starts as an object so that no tags yields an empty object, not null.
  Json installed = Json::object();
  for (const auto& [id, tag] : tags) {
    // Asset and hash both follow from the tag: "morva" at "1.2" gives "morva-1.2.zip" and "ab1.2".
    installed[id] = {{"tag", tag}, {"asset", id + "-" + tag + ".zip"}, {"sha256", "ab" + tag}};
  }
  DataFolder::write_file(mods / "menus.json",
                         Json({{"choice", choice}, {"installed", installed}}).dump(2));
}

std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!path_is_taken(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string name = fs::relative(it->path(), root).generic_string();
    if (is_link(it->path())) {
      name += " -> link";
      // Has to come before the loop's increment, which is the step that would enter the folder.
      it.disable_recursion_pending();
    }
    out.push_back(name);
  }
  // Directory order is unspecified, so sorting makes listings comparable.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace pm::test
