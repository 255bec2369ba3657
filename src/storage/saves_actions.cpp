#include "storage/saves_actions.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/files.hpp"
#include "platform/folder_listing.hpp"
#include "platform/services.hpp"
#include "state/game_running.hpp"
#include "state/paths.hpp"
#include "storage/folder_copy.hpp"
#include "storage/restore.hpp"
#include "storage/saves_zip.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMostLabelChars = 48;
constexpr std::string_view kPlayerPrefix = "Player~";

// The number of an id's last part as free_copy_id writes it (0 to 999, no leading zero).
std::optional<int> copy_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) {
    return std::nullopt;
  }
  int n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

SavesFileOps with_defaults(const SavesFileOps& ops) {
  SavesFileOps out = ops;
  if (!out.move) out.move = rename_path;
  if (!out.remove) out.remove = remove_tree;
  if (!out.make_folder) {
    out.make_folder = [](const fs::path& path, std::error_code& ec) {
      return fs::create_directory(path, ec);
    };
  }
  return out;
}

bool label_is_valid(std::string_view label) {
  return !trim_unicode(label).empty() && count_code_points(label) <= kMostLabelChars &&
         !has_control_char(label);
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

// The folder leaves its name in one rename, to a name nothing reads it by, and only then goes
// away: a removal cut short leaves a hidden leftover (cleared at the next start), never the
// folder with half its files under its own name.
Status remove_by_way_of(const fs::path& folder, const fs::path& doomed, const SavesFileOps& ops) {
  if (auto cleared = ops.remove(doomed); !cleared) return cleared;
  if (auto hidden = ops.move(folder, doomed); !hidden) return hidden;
  return ops.remove(doomed);
}

// A copy leaves the list so, for a name the listing never takes for a copy.
Status remove_copy_folder(const fs::path& folder, const SavesFileOps& ops) {
  return remove_by_way_of(folder, copy_deletion_path(folder), ops);
}

// saves.before, if anything stands there; what an earlier removal left goes in any case.
Status remove_before_folder(const fs::path& saves, const SavesFileOps& ops) {
  const fs::path before = beside(saves, "before");
  const fs::path doomed = before_deletion_folder(saves);
  if (!path_is_taken(before)) return ops.remove(doomed);
  return remove_by_way_of(before, doomed, ops);
}

// Keeps the newest ten automatic copies, the one just made always among them: it is the
// copy the change relies on, even where its number ranks it below others of its second (past
// the second's last number a freed one is taken again). Copies stamped later than it were made
// before the clock went back and go first.
Status prune_automatic_copies(const fs::path& copies, std::string_view made, std::uint64_t made_at,
                              const SavesFileOps& ops) {
  std::vector<SavesCopy> others;
  for (auto& copy : list_saves_copies(copies)) {
    if (copy.id.starts_with(kAutoCopyPrefix) && copy.id != made) others.push_back(std::move(copy));
  }
  std::sort(others.begin(), others.end(), [made_at](const SavesCopy& a, const SavesCopy& b) {
    return copy_is_newer(a, b, made_at);
  });
  for (std::size_t i = kKeptAutomaticCopies - 1; i < others.size(); ++i) {
    (void)remove_copy_folder(copies / path_from_utf8(others[i].id), ops);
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

// The slots leave the game's saves folder one rename each, into the deletion folder beside it,
// and only then go away: a removal cut short (a kill) leaves no slot with half its files where
// the game or the listing would find it, only a leftover that the next start removes.
Status remove_slot_folders(const std::vector<fs::path>& folders, const fs::path& saves,
                           const SavesFileOps& ops) {
  const auto kept = [](const std::string& error) {
    return fail(error + std::string(kCopyWasKeptText));
  };
  if (folders.empty()) return {};
  const fs::path doomed = slot_deletion_folder(saves);
  // Made anew: what an earlier removal left is no part of this one, and a link at the name
  // goes as a link, so that nothing is moved through it.
  if (auto cleared = ops.remove(doomed); !cleared) return kept(cleared.error());
  std::error_code ec;
  if (!fs::create_directory(doomed, ec)) {
    return kept(ec ? os_error_text(ec) : os_error_text(std::errc::file_exists));
  }
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (auto hidden = ops.move(folders[i], doomed / std::to_string(i)); !hidden) {
      (void)ops.remove(doomed);
      return kept(hidden.error());
    }
  }
  if (auto removed = ops.remove(doomed); !removed) return kept(removed.error());
  return {};
}

}  // namespace

fs::path slot_deletion_folder(const fs::path& saves) {
  return beside(saves, kSlotDeletionExtension);
}

fs::path before_deletion_folder(const fs::path& saves) {
  return beside(beside(saves, "before"), kSlotDeletionExtension);
}

fs::path copy_deletion_path(const fs::path& copy_folder) {
  fs::path doomed = copy_folder;
  doomed += std::string(kCopyDeletionSuffix);
  return doomed;
}

Result<std::string> free_copy_id(const fs::path& copies, std::string_view prefix,
                                 std::uint64_t seconds) {
  const std::string stem = std::string(prefix) + std::to_string(seconds) + "-";
  const auto id_of = [&](int n) { return stem + std::to_string(n); };
  const auto taken = [&](int n) {
    const fs::path copy = copies / path_from_utf8(id_of(n));
    fs::path staging = copy;
    staging += std::string(kCopyStagingSuffix);
    return path_is_taken(copy) || path_is_taken(staging);
  };
  // Numbers within a second go up in the order the copies are made, also after a lower one
  // was deleted or pruned: taking that number again would rank the newest copy below older
  // ones of its second.
  int highest = -1;
  if (auto entries = list_folder(copies)) {
    for (const auto& entry : *entries) {
      const std::string name = lossy_utf8_of(entry.name);
      if (!name.starts_with(stem)) continue;
      if (auto n = copy_number(std::string_view(name).substr(stem.size()))) {
        highest = std::max(highest, *n);
      }
    }
  }
  for (int n = highest + 1; n < kCopiesPerSecond; ++n) {
    if (!taken(n)) return id_of(n);
  }
  // Past the last number of the second, any free one still makes a copy.
  for (int n = 0; n < kCopiesPerSecond; ++n) {
    if (!taken(n)) return id_of(n);
  }
  return fail(std::string(kTooManyCopiesText));
}

Result<ClaimedCopy> claim_copy_staging(const fs::path& copies, std::string_view prefix,
                                       std::uint64_t seconds, std::string_view failed_text,
                                       const SavesFileOps& given) {
  const SavesFileOps ops = with_defaults(given);
  const auto failed = [&](const std::error_code& ec) {
    return fail(std::string(failed_text) +
                told_if_disk_full(copies, fail(os_error_text(ec))).error());
  };
  std::error_code ec;
  fs::create_directories(copies, ec);
  if (ec) return failed(ec);
  for (;;) {
    auto id = free_copy_id(copies, prefix, seconds);
    if (!id) return fail(id.error());
    fs::path staging = copies / path_from_utf8(*id);
    staging += std::string(kCopyStagingSuffix);
    if (ops.make_folder(staging, ec)) return ClaimedCopy{std::move(*id), std::move(staging)};
    // Any other failure than a taken name would only come again at the next id.
    if (ec) return failed(ec);
    // Taken since the id was chosen: the next free id is tried.
  }
}

Result<std::optional<std::string>> make_saves_copy(const SavesDirs& dirs, std::string_view label,
                                                   bool automatic, const SavesFileOps& given) {
  const SavesFileOps ops = with_defaults(given);
  if (!label_is_valid(label)) return fail(std::string(kBadCopyNameText));
  if (list_save_slots(dirs.first).empty()) return std::optional<std::string>();

  const fs::path& copies = dirs.second;
  const std::uint64_t seconds = now_seconds();
  auto claimed = claim_copy_staging(copies, automatic ? kAutoCopyPrefix : kCopyPrefix, seconds,
                                    kCopyFailedText, ops);
  if (!claimed) return fail(claimed.error());
  const std::string& id = claimed->id;
  const fs::path& staging = claimed->staging;
  const fs::path target = copies / path_from_utf8(id);

  const Status built = [&]() -> Status {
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
    if (auto pruned = prune_automatic_copies(copies, id, seconds, ops); !pruned)
      return fail(pruned.error());
  }
  return std::optional<std::string>(id);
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

  // saves.before may hold the only copy of the game's saves, left by a restore cut short: the
  // game gets it back (or the copy that restore chose) before the work folders are cleared.
  if (auto put_back = finish_interrupted_restore(dirs, ops); !put_back) return put_back;
  if (auto removed = ops.remove(next); !removed) return removed;
  if (auto removed = remove_before_folder(saves, ops); !removed) return removed;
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
  (void)remove_before_folder(saves, ops);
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
        (void)remove_before_folder(saves, ops);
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
  return remove_slot_folders(doomed, dirs.first, ops);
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
  return remove_slot_folders(named(), dirs.first, ops);
}

Status delete_saves_copy(const fs::path& copies, std::string_view id, const SavesFileOps& given) {
  const SavesFileOps ops = with_defaults(given);
  const auto folder = copy_folder(copies, id);
  if (!folder) return fail(std::string(kNoSuchCopyText));
  return remove_copy_folder(*folder, ops);
}

Status finish_interrupted_swaps(const SavesDirs& dirs, const fs::path& data_dir,
                                const SavesFileOps& ops) {
  // The copy's swap first, as the start-up does: a backup restore's goes by what stands in the
  // game's place.
  auto restored = finish_interrupted_restore(dirs, ops);
  finish_interrupted_backup_restores(data_dir);
  return restored;
}

Result<SavesState> change_saves(std::string_view action, std::string_view id) {
  auto data_dir = launcher_data_dir();
  if (!data_dir) return fail(data_dir.error());
  const auto held = SavesChangeLock::take(*data_dir);
  if (!held) return fail(held.error());
  if (game_is_running()) return fail(std::string(kCloseGameForSavesText));
  auto dirs = saves_dirs();
  if (!dirs) return fail(dirs.error());
  // Only the launcher that holds the data folder puts a swap cut short right at its start, and
  // this one need not be it: every change works on the game's saves folder once that is done.
  if (auto put_right = finish_interrupted_swaps(*dirs, *data_dir); !put_right) {
    return fail(put_right.error());
  }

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
