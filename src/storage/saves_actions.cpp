#include "storage/saves_actions.hpp"

#include <algorithm>
#include <vector>

#include "platform/files.hpp"
#include "platform/services.hpp"
#include "state/game_running.hpp"
#include "state/paths.hpp"
#include "storage/folder_copy.hpp"
#include "storage/saves_zip.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMostLabelChars = 48;
constexpr std::string_view kPlayerPrefix = "Player~";

SavesFileOps with_defaults(const SavesFileOps& ops) {
  SavesFileOps out = ops;
  if (!out.move) out.move = rename_path;
  if (!out.remove) out.remove = remove_tree;
  return out;
}

bool label_is_valid(std::string_view label) {
  return !trim_unicode(label).empty() && count_code_points(label) <= kMostLabelChars &&
         !has_control_char(label);
}

std::uint64_t now_seconds() {
  const std::int64_t now = services().clock->unix_now();
  return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

fs::path beside(const fs::path& folder, std::string_view extension) {
  fs::path path = folder;
  path += ".";
  path += std::string(extension);
  return path;
}

Status write_label(const fs::path& file, std::string_view label) {
  auto out = OutputFile::create_fresh(file);
  if (!out) return fail(out.error());
  if (auto written = out->write(label); !written) return written;
  return out->close();
}

// A copy leaves the list in one rename, to a name the listing never takes for a copy, and only
// then goes away: a removal cut short leaves a hidden leftover (cleared at the next start),
// never a listed copy with half its files.
Status remove_copy_folder(const fs::path& folder, const SavesFileOps& ops) {
  const fs::path doomed = copy_deletion_path(folder);
  if (auto cleared = ops.remove(doomed); !cleared) return cleared;
  if (auto hidden = ops.move(folder, doomed); !hidden) return hidden;
  return ops.remove(doomed);
}

// Keeps the newest ten automatic copies, the one just made always among them: a clock set
// back, copies stamped later than now, or a number freed and taken again within one second
// give it an id that sorts below the others, and it is the copy the change relies on.
Status prune_automatic_copies(const fs::path& copies, std::string_view made,
                              const SavesFileOps& ops) {
  std::vector<std::string> others;
  for (const auto& copy : list_saves_copies(copies)) {
    if (copy.id.starts_with(kAutoCopyPrefix) && copy.id != made) others.push_back(copy.id);
  }
  std::sort(others.begin(), others.end(), std::greater<>());
  for (std::size_t i = kKeptAutomaticCopies - 1; i < others.size(); ++i) {
    (void)remove_copy_folder(copies / path_from_utf8(others[i]), ops);
  }
  if (!is_plain_folder(copies / path_from_utf8(made) / kCopySavesFolder)) {
    return fail(std::string(kAutoCopyNotKeptText));
  }
  return {};
}

// The automatic copy every change of the game's saves folder makes first; having nothing to
// copy is no error.
Status keep_automatic_copy(const SavesDirs& dirs, std::string_view label, const SavesFileOps& ops) {
  auto made = make_saves_copy(dirs, label, true, ops);
  if (!made) return fail(made.error());
  return {};
}

// A copy folder of the copies folder that is itself a real folder; links are never taken for
// copies.
std::optional<fs::path> copy_folder(const fs::path& copies, std::string_view id) {
  if (!is_copy_id(id)) return std::nullopt;
  const fs::path folder = copies / path_from_utf8(id);
  if (!is_plain_folder(folder)) return std::nullopt;
  return folder;
}

Status remove_listed(const std::vector<fs::path>& folders, const SavesFileOps& ops) {
  for (const auto& folder : folders) {
    if (auto removed = ops.remove(folder); !removed) {
      return fail(removed.error() + std::string(kCopyWasKeptText));
    }
  }
  return {};
}

}  // namespace

fs::path copy_deletion_path(const fs::path& copy_folder) {
  fs::path doomed = copy_folder;
  doomed += std::string(kCopyDeletionSuffix);
  return doomed;
}

std::mutex& saves_change_lock() {
  static std::mutex lock;
  return lock;
}

Result<std::string> free_copy_id(const fs::path& copies, std::string_view prefix,
                                 std::uint64_t seconds) {
  for (int n = 0; n < kCopiesPerSecond; ++n) {
    std::string id = std::string(prefix) + std::to_string(seconds) + "-" + std::to_string(n);
    if (!path_is_taken(copies / path_from_utf8(id))) return id;
  }
  return fail(std::string(kTooManyCopiesText));
}

Result<std::optional<std::string>> make_saves_copy(const SavesDirs& dirs, std::string_view label,
                                                   bool automatic, const SavesFileOps& given) {
  const SavesFileOps ops = with_defaults(given);
  if (!label_is_valid(label)) return fail(std::string(kBadCopyNameText));
  if (list_save_slots(dirs.first).empty()) return std::optional<std::string>();

  const fs::path& copies = dirs.second;
  auto id = free_copy_id(copies, automatic ? kAutoCopyPrefix : kCopyPrefix, now_seconds());
  if (!id) return fail(id.error());
  const fs::path target = copies / path_from_utf8(*id);
  fs::path staging = target;
  staging += std::string(kCopyStagingSuffix);

  const Status built = [&]() -> Status {
    // A staging folder an interrupted run left behind would mix its files into this copy.
    if (auto cleared = ops.remove(staging); !cleared) return cleared;
    if (auto copied = copy_folder_no_links(dirs.first, staging / kCopySavesFolder); !copied) {
      return copied;
    }
    if (auto written = write_label(staging / kCopyLabelFile, trim_unicode(label)); !written) {
      return written;
    }
    return ops.move(staging, target);
  }();
  if (!built) {
    // Told before the staging folder goes, which gives the room back.
    const std::string told = told_if_disk_full(staging, built).error();
    (void)ops.remove(staging);
    return fail(std::string(kCopyFailedText) + told);
  }
  if (automatic) {
    if (auto pruned = prune_automatic_copies(copies, *id, ops); !pruned)
      return fail(pruned.error());
  }
  return std::optional<std::string>(std::move(*id));
}

Status restore_saves_copy(const SavesDirs& dirs, std::string_view id, const SavesFileOps& given) {
  const SavesFileOps ops = with_defaults(given);
  const auto folder = copy_folder(dirs.second, id);
  if (!folder || !is_plain_folder(*folder / kCopySavesFolder)) {
    return fail(std::string(kNoSuchCopyText));
  }
  const fs::path source = *folder / kCopySavesFolder;
  const fs::path& saves = dirs.first;
  const fs::path next = beside(saves, "next");
  const fs::path before = beside(saves, "before");

  for (const auto& left : {next, before}) {
    if (auto removed = ops.remove(left); !removed) return removed;
  }
  if (auto copied = copy_folder_no_links(source, next); !copied) {
    const Status told = told_if_disk_full(next, copied);
    (void)ops.remove(next);
    return told;
  }
  if (auto kept = keep_automatic_copy(dirs, kBeforeRestoreCopyLabel, ops); !kept) return kept;

  const bool moved_aside = path_is_taken(saves);
  if (moved_aside) {
    if (auto aside = ops.move(saves, before); !aside) return aside;
  }
  if (auto placed = ops.move(next, saves); !placed) {
    if (moved_aside) (void)ops.move(before, saves);
    return placed;
  }
  (void)ops.remove(before);
  return {};
}

Status finish_interrupted_restore(const SavesDirs& dirs, const SavesFileOps& given) {
  const SavesFileOps ops = with_defaults(given);
  const fs::path& saves = dirs.first;
  if (path_is_taken(saves)) return {};
  const fs::path next = beside(saves, "next");
  const fs::path before = beside(saves, "before");
  // saves.next is filled before the old folder moves aside: next to saves.before it is whole.
  if (is_plain_folder(before)) {
    if (is_plain_folder(next)) {
      if (auto placed = ops.move(next, saves); placed) {
        (void)ops.remove(before);
        return {};
      }
    }
    return ops.move(before, saves);
  }
  // The game had no saves folder: the restore may have stopped while filling saves.next, and
  // the copy it came from is still listed.
  if (is_plain_folder(next)) return ops.remove(next);
  return {};
}

Status start_saves_over(const SavesDirs& dirs, const SavesFileOps& given) {
  const SavesFileOps ops = with_defaults(given);
  if (auto kept = keep_automatic_copy(dirs, kBeforeStartOverLabel, ops); !kept) return kept;
  std::vector<fs::path> doomed;
  for (const auto& folder : list_save_slots(dirs.first)) {
    const std::string name = lossy_utf8_of(folder.filename());
    if (is_slot_name(name) || name.starts_with(kPlayerPrefix)) doomed.push_back(folder);
  }
  return remove_listed(doomed, ops);
}

Status delete_save_slot(const SavesDirs& dirs, std::string_view id, const SavesFileOps& given) {
  const SavesFileOps ops = with_defaults(given);
  const auto named = [&] {
    std::vector<fs::path> found;
    for (const auto& folder : list_save_slots(dirs.first)) {
      if (lossy_utf8_of(folder.filename()) == id) found.push_back(folder);
    }
    return found;
  };
  if (!is_slot_name(id) || named().empty()) return fail(std::string(kNoSuchSlotText));
  if (auto kept = keep_automatic_copy(dirs, kBeforeDeleteSlotLabel, ops); !kept) return kept;
  return remove_listed(named(), ops);
}

Status delete_saves_copy(const fs::path& copies, std::string_view id, const SavesFileOps& given) {
  const SavesFileOps ops = with_defaults(given);
  const auto folder = copy_folder(copies, id);
  if (!folder) return fail(std::string(kNoSuchCopyText));
  return remove_copy_folder(*folder, ops);
}

Result<SavesState> change_saves(std::string_view action, std::string_view id) {
  std::lock_guard lock(saves_change_lock());
  if (game_is_running()) return fail(std::string(kCloseGameForSavesText));
  auto dirs = saves_dirs();
  if (!dirs) return fail(dirs.error());

  Status done;
  if (action == "keep") {
    auto made = make_saves_copy(*dirs, id, false);
    if (!made) return fail(made.error());
    if (!*made) return fail(std::string(kNoSavesYetText));
  } else if (action == "restore") {
    done = restore_saves_copy(*dirs, id);
  } else if (action == "start-over") {
    done = start_saves_over(*dirs);
  } else if (action == "delete-slot") {
    done = delete_save_slot(*dirs, id);
  } else if (action == "delete-copy") {
    done = delete_saves_copy(dirs->second, id);
  } else {
    return fail(std::string(kUnknownActionText));
  }
  if (!done) return fail(done.error());
  return read_saves_state(*dirs);
}

}  // namespace pm
