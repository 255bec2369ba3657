#pragma once
// The backup of the game's saved games as one ZIP file: its `saves` and `storage` folders
// behind a small manifest, written under a staging name and renamed when complete. The
// restore reads the same format and writes the same backup of what it replaces.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "archive/zip_writer.hpp"
#include "storage/saves_actions.hpp"
#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kGameDataFolderName = "7952987A";
inline constexpr std::string_view kBackupManifestName = "bymorva-backup.json";
inline constexpr std::string_view kNoSavedGamesText = "there are no saved games yet";
inline constexpr std::string_view kNoDocumentsText = "no Documents folder";
inline constexpr std::string_view kBackupFolderRefusedText =
    "choose an existing folder for the backups: nothing was changed";
inline constexpr std::string_view kBackupFolderInsideText =
    "choose a folder for the backups outside the saved games and the launcher's data: nothing "
    "was changed";
inline constexpr std::string_view kMakeBackupFolderText = "cannot make the backup folder: ";
inline constexpr std::string_view kBackupNotWrittenText = "the backup could not be written: ";
inline constexpr std::string_view kBeforeRestoreLabel = "before restore";

// The game's data folder, data\7952987A in the launcher's data folder: it holds `saves` and
// `storage`.
std::filesystem::path game_data_dir(const std::filesystem::path& data_dir);

// "BY MORVA Saves 2026-03-01 18-05-09.zip", or with a label "BY MORVA Saves (label) ...", in
// the local time of that moment (a time before 1970 counts as 1970).
std::string backup_zip_name(std::string_view label, std::int64_t unix_seconds);

// The folder a backup goes to: the page's folder when it is given and not blank (used as
// given, untrimmed; it must be an absolute path of an existing folder that is no link, with no
// control character, and neither the launcher's data folder `data_dir` nor inside it, where
// the game's saved games are: a backup would take in the earlier ones, and a restore put them
// among the saves), else BY MORVA Backups in the Documents folder. Errors:
// kFolderControlCharText, kBackupFolderRefusedText, kBackupFolderInsideText, "no Documents
// folder".
Result<std::filesystem::path> choose_backup_folder(const std::optional<std::string>& folder,
                                                   const std::filesystem::path& data_dir);

// A backup under way in its folder, for its final name "<name>.zip": the archive is written to
// the staging file "<name>.zip.<writer>.part" (the ZIP writer's temporary beside it: that
// name, "." and 6 to 8 letters or digits) while the writer holds the lock of its lock file
// "<name>.zip.<writer>.lock", from before the staging file is made until it is gone (renamed to
// the final name, or removed). The writer is kBackupWriterDigits lower-case hexadecimal digits
// drawn at random for each backup: no two backups, of this launcher or of another one on
// another data folder, use the same names, and a name once used is never claimed again. Only
// a staging file (or temporary) whose lock file is gone or free is a leftover: its writer has
// ended.
inline constexpr std::string_view kBackupStagingSuffix = ".part";
inline constexpr std::string_view kBackupLockSuffix = ".lock";
inline constexpr std::size_t kBackupWriterDigits = 16;

// Writes the backup into `backup_dir` (created when missing) under a name no other writer
// takes, and answers its path; nothing when the game has no `saves` folder (a link in its
// place counts as none), in which case nothing is created. The archive holds the manifest,
// then `saves` and `storage` with every folder and file below them, but no link, pipe or
// device; a name that is no Unicode gets U+FFFD, and a number too when another child of its
// folder would come out under the same name.
// `written` is called once the archive is whole under its staging name, before it takes its
// final name: a test's look at a backup under way.
using BackupWritten = std::function<void(const std::filesystem::path& staging)>;
Result<std::optional<std::filesystem::path>> write_saves_backup_zip(
    const std::filesystem::path& data_dir, const std::filesystem::path& backup_dir,
    std::string_view label, const ZipWriteOptions& options = {}, const BackupWritten& written = {});

// The body of `storage_backup`: one at a time with restores and changes of the saved games,
// the busy guard, the folder, the backup; answers the path. `ops` put back saves that a swap
// cut short left aside (a test makes them fail).
Result<std::string> storage_backup(const std::optional<std::string>& folder,
                                   const SavesFileOps& ops = {});

}  // namespace pm
