#pragma once
// Putting the chosen menu add-on into a version before every start: what the launcher put there
// earlier for another add-on comes out (only where its marker file shows it did), the chosen one
// is copied in from the store with its marker, and versions from 2.2.0 on get a marked copy of
// the hook library beside the port. What the player put into a version by hand is never
// touched.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mods/menus.hpp"
#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kHookCopyMarker = "Wrenlock.dll.pellmar-copied";
inline constexpr std::string_view kHookCopyMarkerText = "copied by the launcher with the F2 menu";

// Called by every start (the play command and the windowless start) once the launch plan is
// built and before the start script runs; an error fails the start and nothing is started.
// Errors: the version or mods folder's own text, else "mod menu: " and the cause.
Status apply_chosen_menu(const std::string& tag);
// Hands apply_chosen_menu to the start (which sits below the add-on) for the play command;
// called once at start-up.
void install_chosen_menu_applier();

// Takes the row's files out of V\mods where its marker is, first copying the data folder back
// into the store folder when one is given.
Status remove_menu_files(const std::filesystem::path& version, const MenuDef& row,
                         const std::optional<std::filesystem::path>& store);

// Copies the source's files and folders over the target's; with keep_settings an existing
// settings.ini (any letter case) in the target stays. Links in the source are neither followed
// nor copied, and nothing is written through a link in the target.
Status copy_tree(const std::filesystem::path& source, const std::filesystem::path& target,
                 bool keep_settings);

// Keeps the marked hook copy in V (2.2.0 and later) in step with the source, or removes it
// when there is none.
Status copy_hook_dll(const std::filesystem::path& version,
                     const std::optional<std::filesystem::path>& source);

// Copies one plain file over whatever stands at the target (a link there goes as a link). The
// error is the system's text, or "<path> is a link: nothing was copied through it".
Status copy_menu_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates the folder (and its parents) and checks that it is a real folder, not a link.
Status make_real_folder(const std::filesystem::path& folder);

std::string link_refusal(const std::filesystem::path& path);

}  // namespace pm
