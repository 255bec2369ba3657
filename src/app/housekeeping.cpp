#include "app/housekeeping.hpp"

#include <system_error>
#include <thread>

#include "platform/files.hpp"
#include "platform/self.hpp"
#include "platform/services.hpp"
#include "state/paths.hpp"
#include "state/version_tags.hpp"
#include "storage/restore.hpp"
#include "storage/saves_actions.hpp"
#include "storage/saves_leftovers.hpp"
#include "util/ascii.hpp"
#include "util/path_text.hpp"

namespace pm {

namespace fs = std::filesystem;

fs::path old_executable_path(const fs::path& executable) {
  fs::path old = executable;
  old.replace_extension("old");
  return old;
}

bool start_old_executable_removal(const fs::path& executable) {
  const fs::path old = old_executable_path(executable);
  if (!is_plain_file(old)) return false;
  std::thread([old] { remove_old_exe(old); }).detach();
  return true;
}

void remove_old_exe(const fs::path& old_path) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::error_code ec;
    if (fs::remove(old_path, ec) && !ec) return;
    services().clock->sleep_for(std::chrono::milliseconds(500));
  }
}

std::string start_marker_text(std::uint32_t pid) {
  return std::string(kLauncherVersionText) + " " + std::to_string(pid);
}

Status write_start_marker(const fs::path& launcher_folder, std::uint32_t pid) {
  std::error_code ec;
  fs::create_directories(launcher_folder, ec);
  // Made anew at every start, so a link left at the name is never written through.
  auto out = OutputFile::create_fresh(launcher_folder / "launcher-started.txt");
  if (!out || !out->write(start_marker_text(pid)) || !out->close())
    return fail("the start marker cannot be written");
  return {};
}

bool another_launcher_runs(std::string_view image_name, std::uint32_t own_pid) {
  const ProcessList* list = services().processes;
  if (list == nullptr) return true;
  auto processes = list->list();
  if (!processes) return true;
  for (const auto& process : *processes) {
    if (process.pid != own_pid && iequals_ascii(process.image_name, image_name)) return true;
  }
  return false;
}

void tidy_saved_games(const SavesDirs& dirs, const fs::path& data_dir,
                      const std::optional<fs::path>& backups) {
  // First the saves folder, so that a restore's work folders count as leftovers only once
  // the game has its folder again.
  (void)finish_interrupted_restore(dirs);
  finish_interrupted_backup_restores(data_dir);
  remove_saves_leftovers(find_saves_leftovers(data_dir, backups));
}

void tidy_saved_games_at_start() {
  const auto exe = current_executable_path();
  if (!exe || another_launcher_runs(utf8_of(exe->filename()), current_process_id())) return;
  auto dirs = saves_dirs();
  auto data_dir = launcher_data_dir();
  if (!dirs || !data_dir) return;
  tidy_saved_games(*dirs, *data_dir, default_backup_dir());
}

}  // namespace pm
