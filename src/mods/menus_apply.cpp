/*
 * Brings one version's folder in line with the stored choice each time apply_chosen_menu runs.
 * Under the store lock it first takes out the add-ons that are not chosen, sending their data
 * folders back to the store, then copies the chosen one in, and last places or withdraws a copy of
 * the hook library in the version's own folder. Marker files record what the launcher put there,
 * and removal leaves files without a marker alone.
 */
#include "mods/menus_apply.hpp"

#include <system_error>

#include "launch/start.hpp"
#include "platform/files.hpp"
#include "state/paths.hpp"
#include "state/versions.hpp"
#include "util/ascii.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"

namespace pm {

namespace fs = std::filesystem;

namespace {

Status os_failure(const std::error_code& ec) { return fail(os_error_text(ec)); }

// Small files the launcher names itself are made anew, so nothing planted at the name can
// redirect the write.
Status write_small_file(const fs::path& path, std::string_view content) {
  auto file = OutputFile::create_fresh(path);
  if (!file) return fail(file.error());
  if (auto written = file->write(content); !written) return written;
  return file->close();
}

std::string marker_text(const MenuDef& row) {
  return std::string(row.plugin) + "\r\n" + std::string(row.hook);
}

Status put_chosen_menu(const fs::path& version, const fs::path& mods, const MenuDef& row) {
  const fs::path store = menu_store_folder(mods, row);
  const fs::path version_mods = version / "mods";
  if (auto made = make_real_folder(version_mods); !made) return made;
  for (const std::string_view name : {row.plugin, row.hook}) {
    if (auto copied = copy_menu_file(store / std::string(name), version_mods / std::string(name));
        !copied) {
      return copied;
    }
  }
  const fs::path data = store / std::string(row.dir);
  if (is_real_folder(data)) {
    // With true a settings.ini already in the version is kept; the store's copy is used only where
    // there is none.
    if (auto copied = copy_tree(data, version_mods / std::string(row.dir), true); !copied) {
      return copied;
    }
  }
  if (auto marked = write_small_file(version_mods / std::string(row.marker), marker_text(row));
      !marked) {
    return marked;
  }
  return copy_hook_dll(version, version_mods / std::string(row.hook));
}

Status apply_menu_choice(const fs::path& version, const fs::path& mods) {
  if (auto loaded = load_menus(mods); !loaded) return loaded;
  // An add-on that is not installed (no record, or its files gone from the store) counts as
  // no choice at all.
  const MenuDef* chosen = find_menu(menus_state(mods).choice);
  // Removal must come before the copying: both add-ons use the hook name Wrenlock.dll, and
  // removing the other one afterwards would delete the file just placed. Comparing addresses works
  // because find_menu and menu_table use the same array.
  for (const MenuDef& row : menu_table()) {
    if (&row == chosen) continue;
    if (auto removed = remove_menu_files(version, row, menu_store_folder(mods, row)); !removed) {
      return removed;
    }
  }
  if (chosen == nullptr) return copy_hook_dll(version, std::nullopt);
  return put_chosen_menu(version, mods, *chosen);
}

}  // namespace

std::string link_refusal(const fs::path& path) {
  return utf8_of(path) + " is a link: nothing was copied through it";
}

Status make_real_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return os_failure(ec);
  // create_directories also succeeds when the path is a link to an existing folder, so the real
  // type is checked afterwards.
  if (!is_real_folder(folder)) return fail(link_refusal(folder));
  return {};
}

Status copy_menu_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  const fs::file_type type = entry_type(from, ec);
  if (type != fs::file_type::regular && type != fs::file_type::directory &&
      type != fs::file_type::not_found) {
    return fail(link_refusal(from));
  }
  auto bytes = read_whole_file(from);
  if (!bytes) return fail(bytes.error());
  return write_small_file(to, *bytes);
}

// The flag decides who wins: with true, as from store to version, an existing settings.ini is kept
// at any depth and in any letter case; with false, as from version to store, it is overwritten.
// Files found only in the target stay.
Status copy_tree(const fs::path& source, const fs::path& target, bool keep_settings) {
  if (auto made = make_real_folder(target); !made) return made;
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return os_failure(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return os_failure(ec);
    std::error_code entry_ec;
    const fs::file_type type = entry_type(*it, entry_ec);
    if (entry_ec) continue;
    const fs::path to = target / it->path().filename();
    if (type == fs::file_type::directory) {
      if (auto copied = copy_tree(it->path(), to, keep_settings); !copied) return copied;
      continue;
    }
    // A link is the player's own business: it is neither followed nor copied.
    if (type != fs::file_type::regular) continue;
    if (keep_settings && is_menu_file(to) &&
        iequals_ascii(lossy_utf8_of(it->path().filename()), "settings.ini")) {
      continue;
    }
    if (auto copied = copy_menu_file(it->path(), to); !copied) return copied;
  }
  return {};
}

Status remove_menu_files(const fs::path& version, const MenuDef& row,
                         const std::optional<fs::path>& store) {
  const fs::path version_mods = version / "mods";
  // A "mods" that is a link was never made by the launcher, and its marker would be read
  // through the link.
  if (!is_real_folder(version_mods)) return {};
  const fs::path marker = version_mods / std::string(row.marker);
  if (!is_menu_file(marker)) return {};
  for (const std::string_view name : {row.plugin, row.hook}) {
    const fs::path file = version_mods / std::string(name);
    if (!is_menu_file(file)) continue;
    std::error_code ec;
    fs::remove(file, ec);
    if (ec) return fail(utf8_of(file) + ": " + os_error_text(ec));
  }
  const fs::path data = version_mods / std::string(row.dir);
  if (is_real_folder(data)) {
    // The player's settings made in this version go back to the store.
    if (store && is_real_folder(*store)) {
      // Copying comes before deletion, and a reported failure ends the function with the version's
      // data folder still in place.
      if (auto copied = copy_tree(data, *store / std::string(row.dir), false); !copied) {
        return copied;
      }
    }
    if (auto removed = remove_tree(data); !removed) return removed;
  }
  std::error_code ec;
  // The marker goes last: after a failure above it is still there, and the next run tries the
  // removal again.
  fs::remove(marker, ec);
  return {};
}

// Versions below 2.2.0 are left alone, judged by the folder name as tag. From there on a marked
// copy is refreshed when source is a plain file and removed when it is not; an unmarked hook stays
// untouched; where there is no hook at all, a usable source is copied and marked.
Status copy_hook_dll(const fs::path& version, const std::optional<fs::path>& source) {
  if (!tag_at_least(utf8_of(version.filename()), 2, 2, 0)) return {};
  const fs::path hook = version / "Wrenlock.dll";
  const fs::path marker = version / std::string(kHookCopyMarker);
  const bool usable = source && is_menu_file(*source);
  const auto copy_marked = [&]() -> Status {
    if (auto copied = copy_menu_file(*source, hook); !copied) {
      return fail(utf8_of(hook) + ": " + copied.error());
    }
    return write_small_file(marker, kHookCopyMarkerText);
  };
  if (is_menu_file(marker)) {
    if (usable) return copy_marked();
    std::error_code ec;
    fs::remove(hook, ec);
    fs::remove(marker, ec);
    return {};
  }
  // A hook library there without the marker belongs to someone else.
  if (usable && !exists_no_follow(hook)) return copy_marked();
  return {};
}

Status apply_chosen_menu(const std::string& tag) {
  // The tag is checked before it is made into a path.
  if (!is_release_tag(tag)) return fail("invalid version");
  auto version = version_dir(tag);
  if (!version) return fail(version.error());
  auto mods = mods_dir();
  if (!mods) return fail(mods.error());
  // Held until the return, so that no choice made under the same lock changes the store between
  // reading it and copying; load_menus takes it again on this thread.
  auto lock = lock_menu_store(*mods);
  if (auto applied = apply_menu_choice(*version, *mods); !applied) {
    return fail("mod menu: " + applied.error());
  }
  return {};
}

void install_chosen_menu_applier() {
  // The lambda captures nothing, so it may be kept after this function returns.
  set_chosen_menu_applier([](std::string_view tag) { return apply_chosen_menu(std::string(tag)); });
}

}  // namespace pm
