/*
 * Builds a new copy in the copies folder out of a chosen folder or ZIP, while the game's saves
 * folder is only read. import_saves_blocking takes the saves lock, sorts the choice by kind and
 * unpacks a ZIP into a temporary folder; both kinds then go through import_saves_into_copy. That
 * step finds the folders to take, measures them against the limits, fills a claimed staging folder
 * and renames it to its id last. A failure before that rename therefore leaves no half-filled copy
 * under a copy's name.
 */
#include "storage/saves_import.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/files.hpp"
#include "platform/folder_listing.hpp"
#include "platform/self.hpp"
#include "platform/services.hpp"
#include "state/paths.hpp"
#include "storage/cache_places.hpp"
#include "storage/folder_copy.hpp"
#include "storage/saves_actions.hpp"
#include "storage/saves_zip.hpp"
#include "util/ascii.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

// With the ten characters of "Imported: " a label comes to 46 at most, within the 48 that
// saves_actions.cpp allows for a copy's name.
constexpr std::size_t kMostSourceLabelChars = 36;
constexpr std::string_view kPlayerPrefix = "Player~";

// The last component that names something, whatever separators follow it.
fs::path last_component(const fs::path& path) {
  // A path such as "games/saves/" has an empty filename; one step up gives "games/saves" and so
  // "saves". A bare root has no relative part, which ends the loop with an empty name.
  fs::path trimmed = path;
  while (!trimmed.has_filename() && trimmed.has_relative_path()) trimmed = trimmed.parent_path();
  return trimmed.filename();
}

bool has_zip_extension(const fs::path& path) {
  const std::string name = lossy_utf8_of(last_component(path));
  const auto dot = name.rfind('.');
  // "run.ZIP" passes: the dot is at 3 and 7 - 3 - 1 leaves three letters. A name that is only
  // ".zip" fails on dot > 0.
  return dot != std::string::npos && dot > 0 && name.size() - dot - 1 == 3 &&
         to_ascii_lower(name.substr(dot + 1)) == "zip";
}

std::string file_name_of(const fs::path& folder) { return lossy_utf8_of(folder.filename()); }

bool is_player_folder(std::string_view name) { return name.starts_with(kPlayerPrefix); }

// Both paths are resolved first, so that a link on the way to either cannot hide that one lies in
// the other. A path that cannot be resolved, such as a copies folder not made yet, counts as
// apart.
bool either_holds_the_other(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const fs::path real_a = fs::canonical(a, ec);
  if (ec) return false;
  const fs::path real_b = fs::canonical(b, ec);
  if (ec) return false;
  return path_within(real_a, real_b) || path_within(real_b, real_a);
}

// The folders the copy is made of: the imported slots and player folders, the game's own
// other folders, then the other imported folders, each name once, the first one winning.
std::vector<fs::path> folders_to_copy(const std::vector<fs::path>& found,
                                      const std::vector<fs::path>& game_others) {
  std::vector<fs::path> list;
  std::vector<std::string> names;
  const auto add = [&](const fs::path& folder) {
    std::string name = file_name_of(folder);
    if (std::find(names.begin(), names.end(), name) != names.end()) return;
    names.push_back(std::move(name));
    list.push_back(folder);
  };
  for (const auto& folder : found) {
    const std::string name = file_name_of(folder);
    if (is_slot_name(name) || is_player_folder(name)) add(folder);
  }
  // Where the game and the import both hold a folder that is neither slot nor player folder, the
  // game's is taken, because it is added before the rest of the import.
  for (const auto& folder : game_others) add(folder);
  for (const auto& folder : found) add(folder);
  return list;
}

Result<std::pair<SavesState, std::string>> answered(const SavesDirs& dirs, Result<std::string> id) {
  if (!id) return fail(id.error());
  // The state is read only after the import has ended, so the new copy is part of it.
  return std::pair(read_saves_state(dirs), std::move(*id));
}

}  // namespace

// "Old run.zip" becomes "Imported: Old run". The limit counts code points, not bytes, so the cut
// never falls inside a character, and dropped control characters use up none of it.
std::string import_label(const fs::path& chosen) {
  const std::string stem = lossy_utf8_of(last_component(chosen).stem());
  std::string kept;
  std::size_t chars = 0;
  for (std::size_t at = 0; at < stem.size() && chars < kMostSourceLabelChars;) {
    const CodePoint point = decode_utf8_at(stem, at);
    if (!is_control_char(point.value)) {
      kept.append(stem, at, point.length);
      ++chars;
    }
    at += point.length;
  }
  // Trimmed after the cut, which may itself have left a space at the end.
  std::string label(trim_unicode(kept));
  if (label.empty()) label = "saves";
  return "Imported: " + label;
}

// Adds to the caller's totals instead of starting at zero, so one pair of counters covers several
// folders and all their levels. Exactly the limit still passes; the check after each child ends
// the walk soon after a total goes over.
Status measure_import_source(const fs::path& entry, std::uint64_t& files, std::uint64_t& bytes,
                             const ImportLimits& limits) {
  auto entries = list_folder(entry);
  if (!entries) return fail(entries.error());
  const auto within_limits = [&]() -> Status {
    if (files > limits.max_files || bytes > limits.max_bytes) {
      return fail(std::string(kZipTooBigText));
    }
    return {};
  };
  for (const auto& child : *entries) {
    switch (child.kind) {
      case FolderEntry::Kind::Link:
        // One link anywhere refuses the whole import, rather than giving a copy that silently
        // lacks something.
        return fail(std::string(kImportHoldsLinkText));
      case FolderEntry::Kind::Folder:
        if (auto inner = measure_import_source(entry / child.name, files, bytes, limits); !inner) {
          return inner;
        }
        break;
      case FolderEntry::Kind::File:
        files += 1;
        bytes += child.size;
        break;
      case FolderEntry::Kind::Other:
        // A pipe or a device: the copy leaves it out.
        continue;
    }
    if (auto ok = within_limits(); !ok) return ok;
  }
  return {};
}

Result<std::string> import_saves_into_copy(const SavesDirs& dirs, const fs::path& source,
                                           std::string_view label, const ImportLimits& limits) {
  std::vector<fs::path> found;
  find_saves_folder(source, 0, found);
  // Player folders or other folders alone are not enough: at least one found folder must bear a
  // slot name.
  if (std::none_of(found.begin(), found.end(),
                   [](const fs::path& f) { return is_slot_name(file_name_of(f)); })) {
    return fail(std::string(kNoSavedGameFoundText));
  }
  // Measuring comes before the claim below, so a source that is too big or holds a link is refused
  // with nothing written.
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  for (const auto& entry : found) {
    if (auto measured = measure_import_source(entry, files, bytes, limits); !measured) {
      return fail(measured.error());
    }
  }

  const auto game_slots = list_save_slots(dirs.first);
  std::vector<fs::path> game_others;
  for (const auto& folder : game_slots) {
    const std::string name = file_name_of(folder);
    // The game's own slots and player folders stay out, so the copy holds the imported saved games
    // and not a mix of both.
    if (!is_slot_name(name) && !is_player_folder(name)) game_others.push_back(folder);
  }
  const auto list = folders_to_copy(found, game_others);

  const fs::path& copies = dirs.second;
  auto claimed = claim_copy_staging(copies, kCopyPrefix, now_seconds(), kImportFailedText);
  if (!claimed) return fail(claimed.error());
  const std::string& id = claimed->id;
  const fs::path& staging = claimed->staging;

  fs::path user = path_from_utf8(kDefaultUserFolder);
  fs::path container = path_from_utf8(kDefaultContainerFolder);
  // The copy takes over the two folder levels above the game's first listed slot: for
  // saves/A/B/slot, user is A and container is B. The default names serve only when the game has
  // no such folder.
  if (!game_slots.empty()) {
    container = game_slots.front().parent_path().filename();
    user = game_slots.front().parent_path().parent_path().filename();
  }
  const fs::path target = staging / kCopySavesFolder / user / container;

  const Status built = [&]() -> Status {
    for (const auto& folder : list) {
      if (auto copied = copy_folder_no_links(folder, target / folder.filename()); !copied) {
        return copied;
      }
    }
    auto out = OutputFile::create_fresh(staging / kCopyLabelFile);
    if (!out) return fail(out.error());
    if (auto written = out->write(label); !written) return written;
    // A write may fail only when the file is closed, so this must succeed before the copy gets its
    // final name.
    if (auto closed = out->close(); !closed) return closed;
    // Until this rename the folder ends in ".part" and is no copy to the listing; it has to stay
    // the last step.
    return rename_path(staging, copies / path_from_utf8(id));
  }();
  if (!built) {
    // Told before the staging folder goes, which gives the room back.
    const std::string told = told_if_disk_full(staging, built).error();
    (void)remove_tree(staging);
    return fail(std::string(kImportFailedText) + told);
  }
  return id;
}

Result<std::pair<SavesState, std::string>> import_saves_blocking(std::string_view path) {
  // Held to the end of the function, so unpacking, copying and reading the state all happen under
  // the one lock.
  const auto held = hold_saves_change();
  if (!held) return fail(held.error());
  auto dirs = saves_dirs();
  if (!dirs) return fail(dirs.error());
  const fs::path chosen = path_from_utf8(path);
  const std::string label = import_label(chosen);

  std::error_code ec;
  const auto own = entry_type(chosen, ec);
  if (ec || own == fs::file_type::not_found) return fail(std::string(kImportMissingText));
  if (own == fs::file_type::symlink) return fail(std::string(kImportLinkText));

  if (own == fs::file_type::directory) {
    // A source that holds the copies folder would have the new copy growing inside what is being
    // copied.
    if (either_holds_the_other(chosen, dirs->second)) {
      return fail(std::string(kImportInsideCopiesText));
    }
    return answered(*dirs, import_saves_into_copy(*dirs, chosen, label));
  }
  if (!has_zip_extension(chosen)) return fail(std::string(kImportKindText));

  // The second and the process id keep the names of two launchers apart; whatever already stands
  // at the name is removed first, so only this ZIP's files are imported.
  const fs::path unpacked =
      dirs->second / path_from_utf8("import-" + std::to_string(now_seconds()) + "-" +
                                    std::to_string(current_process_id()) + ".tmp");
  (void)remove_tree(unpacked);
  // The lambda gathers every outcome in id, so the unpacked files are removed after a failure as
  // well as after a success.
  Result<std::string> id = [&]() -> Result<std::string> {
    if (auto extracted = extract_saves_zip(chosen, unpacked); !extracted) {
      return fail(extracted.error());
    }
    return import_saves_into_copy(*dirs, unpacked, label);
  }();
  (void)remove_tree(unpacked);
  return answered(*dirs, std::move(id));
}

}  // namespace pm
