#include "storage/backup.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/files.hpp"
#include "platform/folder_listing.hpp"
#include "platform/folder_lock.hpp"
#include "platform/random_bytes.hpp"
#include "platform/services.hpp"
#include "releases/version_rules.hpp"
#include "state/paths.hpp"
#include "storage/busy.hpp"
#include "storage/saves_actions.hpp"
#include "storage/saves_leftovers.hpp"
#include "storage/saves_zip.hpp"
#include "util/folder_text.hpp"
#include "util/json.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBackedUpFolders[] = {"saves", "storage"};
constexpr std::size_t kMostWriterDraws = 8;
constexpr std::string_view kNoRandomText = "the system gave no random number";

std::string two_digits(unsigned value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
         static_cast<char>('0' + value % 10);
}

std::string manifest_text(std::int64_t now) {
  Json manifest = Json::object();
  manifest["created"] = static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0));
  manifest["folders"] = Json::array({kBackedUpFolders[0], kBackedUpFolders[1]});
  manifest["launcher"] = kLauncherVersionText;
  manifest["title"] = kGameDataFolderName;
  return manifest.dump();
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A child's name with " (n)" before its extension ("a.sav" -> "a (2).sav").
std::string numbered_name(std::string_view name, int n) {
  const auto dot = name.rfind('.');
  const auto at = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
  return std::string(name.substr(0, at)) + " (" + std::to_string(n) + ")" +
         std::string(name.substr(at));
}

// The entry names of a folder's children: each name in UTF-8, anything that is no Unicode
// replaced by U+FFFD. Names that differ only where they are no Unicode would so come out the
// same, and an archive cannot hold one name twice: the first of them (in the order of the
// names' own bytes) keeps the name, each later one gets the first " (n)" from 2 on that no
// other child's name holds. A name that is Unicode is always kept as it is.
std::vector<std::string> child_entry_names(const std::vector<FolderEntry>& children) {
  std::vector<std::string> names;
  names.reserve(children.size());
  std::set<std::string, std::less<>> taken;
  std::vector<std::size_t> replaced;
  for (std::size_t i = 0; i < children.size(); ++i) {
    names.push_back(lossy_utf8_of(children[i].name));
    if (path_from_utf8(names.back()).native() == children[i].name.native())
      taken.insert(names.back());
    else
      replaced.push_back(i);
  }
  std::sort(replaced.begin(), replaced.end(), [&](std::size_t a, std::size_t b) {
    return children[a].name.native() < children[b].name.native();
  });
  for (const std::size_t i : replaced) {
    std::string name = names[i];
    for (int n = 2; taken.contains(name); ++n) name = numbered_name(names[i], n);
    taken.insert(name);
    names[i] = std::move(name);
  }
  return names;
}

// One top folder, walked with a stack: a folder's own entry, its files in name order, then
// its subfolders, each with its whole tree, in reverse name order. Links and anything that is
// neither a file nor a folder (a pipe, a device) are left out: what the archive holds can
// always be unpacked as files and folders, and nothing is ever opened that could block.
Status add_tree(ZipWriter& zip, const fs::path& top, std::string_view top_name) {
  std::vector<std::pair<fs::path, std::string>> stack{{top, std::string(top_name)}};
  while (!stack.empty()) {
    auto [folder, name] = std::move(stack.back());
    stack.pop_back();
    zip.add_folder(name + "/");
    auto entries = list_folder(folder);
    if (!entries) return fail(entries.error());
    const std::vector<std::string> names = child_entry_names(*entries);
    std::vector<std::pair<std::string_view, const FolderEntry*>> children;
    children.reserve(entries->size());
    for (std::size_t i = 0; i < entries->size(); ++i)
      children.emplace_back(names[i], &(*entries)[i]);
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [child_name, entry] : children) {
      const std::string entry_name = name + "/" + std::string(child_name);
      switch (entry->kind) {
        case FolderEntry::Kind::Folder:
          stack.emplace_back(folder / entry->name, entry_name);
          break;
        case FolderEntry::Kind::File:
          zip.add_file(entry_name, folder / entry->name, entry->size);
          break;
        case FolderEntry::Kind::Link:
        case FolderEntry::Kind::Other:
          break;
      }
    }
  }
  return {};
}

// A new writer's part of a backup's names: random, so that no other backup, of this launcher
// or of another one, ever draws the same.
std::optional<std::string> draw_writer() {
  unsigned char bytes[kBackupWriterDigits / 2];
  if (!fill_random_bytes(bytes, sizeof bytes)) return std::nullopt;
  constexpr char kHexDigits[] = "0123456789abcdef";
  std::string writer;
  for (const unsigned char byte : bytes) {
    writer.push_back(kHexDigits[byte >> 4]);
    writer.push_back(kHexDigits[byte & 0xf]);
  }
  return writer;
}

// A backup's hold on its names: the lock of its lock file, let go of when the backup ends
// together with the lock file (at a kill the system lets go of the lock, and the file stays
// for the next backup to clear). It is made before the staging file and ends after the staging
// file has been renamed or removed, so that while the staging file is written no other backup
// takes it for a leftover.
class WriterHold {
 public:
  WriterHold(FolderLock lock, fs::path folder, std::string name)
      : lock_(std::move(lock)), folder_(std::move(folder)), name_(std::move(name)) {}
  WriterHold(const WriterHold&) = delete;
  WriterHold& operator=(const WriterHold&) = delete;
  ~WriterHold() { lock_.release_removing(folder_, name_); }

 private:
  FolderLock lock_;
  fs::path folder_;
  std::string name_;
};

// Whether the existing folder is `outer` or lies below it, however it is spelled: each folder
// from it up to the root, links resolved, is compared with `outer` as the system identifies
// folders, so that a link on the way, another case of the letters on Windows or a second
// mount of the same disk all count.
bool lies_in_folder(const fs::path& folder, const fs::path& outer) {
  std::error_code ec;
  fs::path at = fs::canonical(folder, ec);
  if (ec) at = folder.lexically_normal();
  for (;;) {
    if (fs::equivalent(at, outer, ec)) return true;
    if (!at.has_relative_path()) return false;
    at = at.parent_path();
  }
}

// What backups cut short left in the folder. Only a backup clears them in a folder the player
// chose, which neither the start-up nor the clean-up looks into; what a backup still under way
// writes there, of this launcher or of another one, is never among them.
void remove_backup_leftovers(const fs::path& backup_dir) {
  remove_saves_leftovers(find_backup_leftovers(backup_dir));
}

}  // namespace

fs::path game_data_dir(const fs::path& data_dir) {
  return data_dir / "data" / fs::path(kGameDataFolderName);
}

std::string backup_zip_name(std::string_view label, std::int64_t unix_seconds) {
  using namespace std::chrono;
  const std::int64_t utc = std::max<std::int64_t>(unix_seconds, 0);
  const std::int64_t local = utc + services().clock->utc_offset_at(utc);
  const sys_seconds moment{seconds(local)};
  const auto day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss time{moment - day};

  std::string name = "BY MORVA Saves";
  if (!label.empty()) name += " (" + std::string(label) + ")";
  std::string year = std::to_string(static_cast<int>(date.year()));
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  name += " " + year + "-" + two_digits(static_cast<unsigned>(date.month())) + "-" +
          two_digits(static_cast<unsigned>(date.day())) + " " +
          two_digits(static_cast<unsigned>(time.hours().count())) + "-" +
          two_digits(static_cast<unsigned>(time.minutes().count())) + "-" +
          two_digits(static_cast<unsigned>(time.seconds().count())) + ".zip";
  return name;
}

Result<fs::path> choose_backup_folder(const std::optional<std::string>& folder,
                                      const fs::path& data_dir) {
  if (folder && !trim_unicode(*folder).empty()) {
    if (auto plain = check_folder_text(*folder); !plain) return fail(plain.error());
    const fs::path chosen = path_from_utf8(*folder);
    if (!chosen.is_absolute() || !is_plain_folder(chosen)) {
      return fail(std::string(kBackupFolderRefusedText));
    }
    if (lies_in_folder(chosen, data_dir)) return fail(std::string(kBackupFolderInsideText));
    return chosen;
  }
  auto fallback = default_backup_dir();
  if (!fallback) return fail(std::string(kNoDocumentsText));
  return *fallback;
}

Result<std::optional<fs::path>> write_saves_backup_zip(const fs::path& data_dir,
                                                       const fs::path& backup_dir,
                                                       std::string_view label,
                                                       const ZipWriteOptions& options,
                                                       const BackupWritten& on_written) {
  const fs::path game = game_data_dir(data_dir);
  if (!is_plain_folder(game / kBackedUpFolders[0])) return std::optional<fs::path>();

  std::error_code ec;
  fs::create_directories(backup_dir, ec);
  if (ec) return fail(std::string(kMakeBackupFolderText) + os_error_text(ec));
  remove_backup_leftovers(backup_dir);

  const Clock& clock = *services().clock;
  // The n-th name of this moment: the first as it is, later ones with " (n)" before ".zip".
  const auto backup_path = [&](std::size_t i) {
    std::string name = backup_zip_name(label, clock.unix_now());
    if (i > 0) replace_all(name, ".zip", " (" + std::to_string(i + 1) + ").zip");
    return backup_dir / path_from_utf8(name);
  };
  // The first free final name of this moment, and a new writer's names for it: the lock file is
  // held before the staging file is made (empty, where nothing stands), and both names are new.
  // The finished archive takes its final name in one rename that replaces nothing: a backup cut
  // short anywhere leaves its ".part" only, never a file under a backup's name that holds no
  // backup.
  fs::path target;
  fs::path staging;
  std::optional<WriterHold> hold;
  const auto not_written = [&](const std::string& error) {
    return fail(std::string(kBackupNotWrittenText) +
                told_if_disk_full(backup_dir, fail(error)).error());
  };
  for (std::size_t i = 0, draws = 0; staging.empty();) {
    target = backup_path(i);
    if (path_is_taken(target)) {
      ++i;
      continue;
    }
    // Another draw only where a name drawn is taken already, which a working generator never
    // gives twice.
    if (++draws > kMostWriterDraws) return not_written(os_error_text(std::errc::file_exists));
    const auto writer = draw_writer();
    if (!writer) return not_written(std::string(kNoRandomText));
    // ASCII, as the labels are: the lock's name is taken as such on every system.
    const std::string names = utf8_of(target.filename()) + "." + *writer;
    const std::string lock_name = names + std::string(kBackupLockSuffix);
    const fs::path lock_file = backup_dir / path_from_utf8(lock_name);
    const fs::path claimed = backup_dir / path_from_utf8(names + std::string(kBackupStagingSuffix));
    if (path_is_taken(lock_file) || path_is_taken(claimed)) continue;
    auto lock = FolderLock::try_take(backup_dir, lock_name);
    if (!lock) return not_written(lock.error());
    if (!*lock) continue;
    hold.emplace(std::move(**lock), backup_dir, lock_name);
    auto out = OutputFile::create_new(claimed);
    if (!out) return not_written(out.error());
    if (auto closed = out->close(); !closed) {
      fs::remove(claimed, ec);
      return not_written(closed.error());
    }
    staging = claimed;
  }

  const auto written = [&]() -> Status {
    ZipWriter zip(options);
    zip.add_bytes(std::string(kBackupManifestName), manifest_text(clock.unix_now()));
    for (const auto top : kBackedUpFolders) {
      const fs::path folder = game / top;
      if (!is_plain_folder(folder)) continue;
      if (auto added = add_tree(zip, folder, top); !added) return added;
    }
    return zip.write(staging);
  }();
  if (!written) {
    // Told before the partial archive goes, which gives the room back.
    const std::string told = told_if_disk_full(staging, written).error();
    fs::remove(staging, ec);
    return fail(std::string(kBackupNotWrittenText) + told);
  }
  if (on_written) on_written(staging);
  // A name another writer took since the claim is left to it: the next free one is used.
  for (std::size_t i = 0;; ++i) {
    if (i > 0) target = backup_path(i);
    if (i > 0 && path_is_taken(target)) continue;
    auto renamed = rename_file_if_free(staging, target);
    // The complete archive stays under its staging name.
    if (!renamed) return fail(renamed.error());
    if (*renamed) return std::optional<fs::path>(target);
  }
}

Result<std::string> storage_backup(const std::optional<std::string>& folder,
                                   const SavesFileOps& ops) {
  // One at a time with restores and every change of the saved games, which would otherwise
  // move the folders away while they are read.
  auto data_dir = launcher_data_dir();
  if (!data_dir) return fail(data_dir.error());
  const auto held = SavesChangeLock::take(*data_dir);
  if (!held) return fail(held.error());
  if (auto busy = check_storage_busy()) return fail(*busy);
  auto backup_dir = choose_backup_folder(folder, *data_dir);
  if (!backup_dir) return fail(backup_dir.error());
  auto dirs = saves_dirs();
  if (!dirs) return fail(dirs.error());
  // A swap cut short may have left the game's saves aside, where the backup would not find
  // them.
  if (auto put_right = finish_interrupted_swaps(*dirs, *data_dir, ops); !put_right) {
    return fail(put_right.error());
  }
  auto written = write_saves_backup_zip(*data_dir, *backup_dir, "");
  if (!written) return fail(written.error());
  if (!*written) return fail(std::string(kNoSavedGamesText));
  return lossy_utf8_of(**written);
}

}  // namespace pm
