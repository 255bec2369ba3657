/*
 * The in-process mutex comes first and the lock file second, so at most one thread of this process
 * polls the file at a time. The lock's members are destroyed in reverse order, which frees the
 * file before the mutex.
 */
#include "storage/saves_lock.hpp"

#include <system_error>

#include "platform/services.hpp"
#include "state/paths.hpp"

namespace pm {

namespace fs = std::filesystem;

std::mutex& saves_change_lock() {
  static std::mutex lock;
  return lock;
}

Result<SavesChangeLock> SavesChangeLock::take(const fs::path& data_dir) {
  using namespace std::chrono_literals;
  std::unique_lock in_process(saves_change_lock());
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  const Clock& clock = *services().clock;
  const auto give_up = clock.steady_now() + kSavesLockPatience;
  for (;;) {
    auto across = FolderLock::try_take(data_dir, kSavesLockFileName);
    // An error ends the wait at once; only an empty result, a lock held elsewhere, is tried again
    // until the deadline.
    if (!across) return fail(across.error());
    if (*across) return SavesChangeLock(std::move(in_process), std::move(**across));
    if (clock.steady_now() >= give_up) return fail(std::string(kSavesBusyElsewhereText));
    clock.sleep_for(100ms);
  }
}

Result<SavesChangeLock> hold_saves_change() {
  auto data_dir = launcher_data_dir();
  if (!data_dir) return fail(data_dir.error());
  return SavesChangeLock::take(*data_dir);
}

}  // namespace pm
