/*
 * Does the start-up chores on files and folders, under the data folder's lock where another
 * launcher could be at the same work. hold_data_folder gives that lock as an optional, and the
 * caller passes it to tidy_saved_games_at_start and start_old_version_folders_removal, which do
 * nothing when it is empty. The two removals look on the caller's thread whether there is work and
 * leave the slow deleting to a detached thread. Saved games are tidied on the caller's thread, so
 * that work is over when the call returns.
 */
#include "app/housekeeping.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/files.hpp"
#include "platform/folder_listing.hpp"
#include "platform/services.hpp"
#include "releases/install.hpp"
#include "releases/version_busy.hpp"
#include "state/paths.hpp"
#include "state/version_tags.hpp"
#include "state/versions.hpp"
#include "storage/saves_actions.hpp"
#include "storage/saves_leftovers.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"

namespace pm {

namespace fs = std::filesystem;

fs::path old_executable_path(const fs::path& executable) {
  fs::path old = executable;
  // Only the last extension is exchanged: "launcher.exe" gives "launcher.old" in the same folder.
  old.replace_extension("old");
  return old;
}

bool start_old_executable_removal(const fs::path& executable) {
  const fs::path old = old_executable_path(executable);
  if (!is_plain_file(old)) return false;
  // The thread gets its own copy of the path, because it is detached and can outlast the caller's
  // variables.
  std::thread([old] { remove_old_exe(old); }).detach();
  return true;
}

void remove_old_exe(const fs::path& old_path) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::error_code ec;
    // Windows refuses to delete an executable that is still running, hence the retries. Only a
    // deletion made here ends the loop early; otherwise it takes 20 × 500 ms, about 10 seconds.
    if (fs::remove(old_path, ec) && !ec) return;
    services().clock->sleep_for(std::chrono::milliseconds(500));
  }
}

std::string start_marker_text(std::uint32_t pid) {
  return std::string(kLauncherVersionText) + " " + std::to_string(pid);
}

Status write_start_marker(const fs::path& launcher_folder, std::uint32_t pid) {
  std::error_code ec;
  // The error is not looked at here: without the folder the marker cannot be created either, and
  // that failure is the one answered.
  fs::create_directories(launcher_folder, ec);
  // Made anew at every start, so a link left at the name is never written through.
  auto out = OutputFile::create_fresh(launcher_folder / "launcher-started.txt");
  if (!out || !out->write(start_marker_text(pid)) || !out->close())
    return fail("the start marker cannot be written");
  return {};
}

std::optional<FolderLock> hold_data_folder() {
  auto data_dir = launcher_data_dir();
  if (!data_dir) return std::nullopt;
  std::error_code ec;
  fs::create_directories(*data_dir, ec);
  auto lock = FolderLock::try_take(*data_dir);
  // An attempt that failed and a lock held by another both come out as nothing, so callers cannot
  // tell them apart.
  if (!lock || !*lock) return std::nullopt;
  return std::move(*lock);
}

// Blocks the calling thread while another launcher holds the lock, so it belongs on a thread that
// has nothing else to do.
std::optional<FolderLock> hold_data_folder_once_free() {
  auto data_dir = launcher_data_dir();
  if (!data_dir) return std::nullopt;
  std::error_code ec;
  fs::create_directories(*data_dir, ec);
  auto lock = FolderLock::take_waiting(*data_dir);
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

void hold_data_folder_when_free() {
  std::thread([] {
    // Static, so that the lock outlives this short thread; a local would be destroyed as soon as
    // the lambda returned.
    static std::optional<FolderLock> held;
    held = hold_data_folder_once_free();
  }).detach();
}

void tidy_saved_games(const SavesDirs& dirs, const fs::path& data_dir,
                      const std::optional<fs::path>& backups) {
  // Another launcher that changes the saves meanwhile finishes that work itself.
  const auto held = SavesChangeLock::take(data_dir);
  // Nothing is touched without the saves lock; `held` keeps it until the function returns, over
  // all three steps below.
  if (!held) return;
  // First the saves folder, so that a restore's work folders count as leftovers only once
  // the game has its folder again.
  (void)finish_interrupted_swaps(dirs, data_dir);
  (void)remove_tree(slot_deletion_folder(dirs.first));
  remove_saves_leftovers(find_saves_leftovers(data_dir, backups));
}

void tidy_saved_games_at_start(const std::optional<FolderLock>& data_folder_lock) {
  if (!data_folder_lock) return;
  auto dirs = saves_dirs();
  auto data_dir = launcher_data_dir();
  if (!dirs || !data_dir) return;
  tidy_saved_games(*dirs, *data_dir, default_backup_dir());
}

std::vector<fs::path> old_version_folders(const std::vector<fs::path>& roots) {
  std::vector<fs::path> folders;
  for (const fs::path& root : roots) {
    auto entries = list_folder(root);
    // A root that cannot be listed is passed over, and the other roots still count.
    if (!entries) continue;
    for (const auto& entry : *entries) {
      const auto name = exact_utf8_of(entry.name);
      // The suffix alone is not enough: what stands before it must be a release tag, so a folder
      // that merely ends the same way is left alone. Names without an exact UTF-8 form are skipped
      // too.
      if (!name || !name->ends_with(kOldVersionSuffix)) continue;
      const std::string_view tag(name->data(), name->size() - kOldVersionSuffix.size());
      if (is_release_tag(tag)) folders.push_back(root / entry.name);
    }
  }
  return folders;
}

void remove_old_version_folders(const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    std::string name = utf8_of(folder.filename());
    // Cuts the suffix off to get the tag back. The min keeps the subtraction from wrapping: a name
    // of 5 characters gives 5 - 5 = 0, an empty tag.
    name.resize(name.size() - std::min(name.size(), kOldVersionSuffix.size()));
    // Taken anew for each folder and held to the end of the loop's round, so it covers the
    // deletion.
    const auto busy = VersionBusy::take(name);
    if (!busy) continue;
    (void)remove_tree(folder);
  }
}

bool start_old_version_folders_removal(const std::optional<FolderLock>& data_folder_lock) {
  if (!data_folder_lock) return false;
  // Listed before the thread starts, so that the answer is known at once. The thread does not get
  // the data folder's lock; the caller has to go on holding it.
  auto folders = old_version_folders(version_roots());
  if (folders.empty()) return false;
  std::thread([folders = std::move(folders)] { remove_old_version_folders(folders); }).detach();
  return true;
}

}  // namespace pm
