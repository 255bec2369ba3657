#pragma once
// Putting a backup ZIP of saved games in place of the game's `saves` and `storage`. Nothing
// of the current saved games is deleted: they are backed up first and moved aside into the
// launcher's restore-previous folder, and every swap is a rename inside the game's data
// folder, undone when a later one fails.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kNoSavesInBackupText =
    "that file is not a backup of saved games made by the launcher (no saves folder inside)";
inline constexpr std::string_view kNoSlotInBackupText =
    "that backup holds no saved game of this game";
inline constexpr std::string_view kRestoreNoRoomText =
    "there is not enough free disk space to restore that backup: nothing was changed";
// What a move of the game's folders between the game's data folder and the launcher's folder
// answers when the two lie on different drives, which a rename cannot bridge.
inline constexpr std::string_view kOtherDriveText =
    "the game's data folder and the launcher's folder are on different drives";
// The mark of a swap under way, in the restore's folder of restore-previous.
inline constexpr std::string_view kSwapMarkName = ".unfinished";

struct RestoreMoves {
  // How a folder changes place (a rename on one volume); a test makes one of them fail.
  std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)> move;
};

// Unpacks the ZIP into a new working folder .restore-N in the game's data folder (refused
// before anything is unpacked when its files need more room than that disk has free), checks
// that it holds a `saves` folder with at least one slot folder, backs up the current saved
// games (label "before restore"), and swaps `saves`, then `storage`, for the backup's: the
// current one goes to launcher\restore-previous\N first. A name the backup does not hold
// stays as it is. Answers the "before restore" backup, or nothing when there were no saved
// games to back up.
Result<std::optional<std::filesystem::path>> restore_backup_zip(
    const std::filesystem::path& data_dir, const std::filesystem::path& zip,
    const std::filesystem::path& backup_dir, const RestoreMoves& moves = {});

// For the start-up: a restore that ended in the middle of its swap (killed, the power gone)
// is finished, so that the game finds its `saves`: the current folders that had not gone
// aside yet go aside into the restore's folder of restore-previous, the backup's folders
// still in the working folder take their place, and the working folder goes. A name whose
// move fails keeps (or gets back) the folder the game had, and the next start tries again.
// For the holder of the saves lock (saves_change_lock).
void finish_interrupted_backup_restores(const std::filesystem::path& data_dir,
                                        const RestoreMoves& moves = {});

// The body of `storage_restore`: one at a time with backups and changes of the saved games,
// the busy guard, the backup folder, the restore; answers the
// path of the "before restore" backup, or null.
Result<Json> storage_restore(const std::string& zip, const std::optional<std::string>& folder);

}  // namespace pm
