#pragma once
// The changes the player makes to saved games: keep a named copy of the game's saves folder,
// put a copy in its place, start over, delete one slot, delete one copy. Every change of the
// game's saves folder keeps an automatic copy of it first; the newest ten automatic copies
// stay. Changes and imports of saved games run one at a time, in this process and beside other
// launchers on the same data folder (storage/saves_lock.hpp).
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "storage/saves_lock.hpp"
#include "storage/saves_state.hpp"
#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kCloseGameForSavesText =
    "close the game before changing the saved games";
inline constexpr std::string_view kUnknownActionText = "unknown action";
inline constexpr std::string_view kBadCopyNameText = "the name of the copy is not valid";
inline constexpr std::string_view kNoSavesYetText = "there are no saved games yet";
inline constexpr std::string_view kTooManyCopiesText = "too many copies at once";
inline constexpr std::string_view kCopyFailedText = "the copy failed, nothing was changed: ";
inline constexpr std::string_view kNoSuchCopyText = "that copy is not there";
inline constexpr std::string_view kNoSuchSlotText = "that saved game is not there";
inline constexpr std::string_view kCopyWasKeptText = " (a copy of the saves was kept)";
inline constexpr std::string_view kAutoCopyNotKeptText =
    "the automatic copy of the saves could not be kept: nothing was changed";

inline constexpr std::string_view kBeforeRestoreCopyLabel = "Before choosing another saved game";
inline constexpr std::string_view kBeforeStartOverLabel = "Before starting from zero";
inline constexpr std::string_view kBeforeDeleteSlotLabel = "Before deleting a saved game";

inline constexpr std::size_t kKeptAutomaticCopies = 10;
inline constexpr int kCopiesPerSecond = 1000;

// A copy being built is "<id>.part"; a copy being deleted is first renamed "<id>.deleted".
// Neither passes the copy-id test, so the listing never shows them.
inline constexpr std::string_view kCopyStagingSuffix = ".part";
inline constexpr std::string_view kCopyDeletionSuffix = ".deleted";
std::filesystem::path copy_deletion_path(const std::filesystem::path& copy_folder);

// Slots being deleted leave the game's saves folder first, each in one rename, for
// "saves.deleted" beside it, which neither the game nor the listing reads; their files go
// only then.
inline constexpr std::string_view kSlotDeletionExtension = "deleted";
std::filesystem::path slot_deletion_folder(const std::filesystem::path& saves);

// The old saves folder a restore set aside in saves.before leaves that name the same way, for
// "saves.before.deleted", before its files go: a removal cut short never leaves part of it
// where a restore cut short takes the game's saves back from.
std::filesystem::path before_deletion_folder(const std::filesystem::path& saves);

// How folders are made, change name and go away; a test makes one of them fail.
struct SavesFileOps {
  std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)> move;
  // Removes a folder with everything in it, a link as a link.
  std::function<Status(const std::filesystem::path& path)> remove;
  // Makes one new folder as std::filesystem::create_directory does: false, and no error,
  // where anything stands at the path already.
  std::function<bool(const std::filesystem::path& path, std::error_code& ec)> make_folder;
};

// A free id "<prefix><seconds>-<n>" of the copies folder, n the number after the highest one
// of that second (the first free one once 999 is taken); anything at a name or at its staging
// name, a broken link too, takes it. Error: "too many copies at once".
Result<std::string> free_copy_id(const std::filesystem::path& copies, std::string_view prefix,
                                 std::uint64_t seconds);

// A new copy's id and its staging folder "<id>.part", claimed by making that folder (and the
// copies folder where missing): making it fails where anything stands, so a staging folder is
// only ever filled by the one writer that made it. Errors: "too many copies at once", else
// `failed_text` followed by the system's text (a full disk told as such).
struct ClaimedCopy {
  std::string id;
  std::filesystem::path staging;
};
Result<ClaimedCopy> claim_copy_staging(const std::filesystem::path& copies, std::string_view prefix,
                                       std::uint64_t seconds, std::string_view failed_text,
                                       const SavesFileOps& ops = {});

// Copies the game's saves folder into a new copy; nothing when it has no folder three levels
// down. An automatic copy then prunes the automatic copies to ten, itself always among them;
// when it is not there afterwards the answer is "the automatic copy of the saves could not be
// kept: nothing was changed", and the change that asked for it does not go ahead.
Result<std::optional<std::string>> make_saves_copy(const SavesDirs& dirs, std::string_view label,
                                                   bool automatic, const SavesFileOps& ops = {});
Status restore_saves_copy(const SavesDirs& dirs, std::string_view id, const SavesFileOps& ops = {});
Status start_saves_over(const SavesDirs& dirs, const SavesFileOps& ops = {});
Status delete_save_slot(const SavesDirs& dirs, std::string_view id, const SavesFileOps& ops = {});
Status delete_saves_copy(const std::filesystem::path& copies, std::string_view id,
                         const SavesFileOps& ops = {});

// Puts the game's saves folder back in place after a restore that was cut short between its
// renames: the restore is completed when the chosen copy waits whole in saves.next, else the
// old folder comes back from saves.before. With no old folder either, a saves.next that may
// be half filled is removed. Nothing is touched while the game has its saves folder.
Status finish_interrupted_restore(const SavesDirs& dirs, const SavesFileOps& ops = {});

// What every change of the game's saves folder does first, and the start-up too, with the
// saves lock held: a restore of a copy (finish_interrupted_restore) and of a backup
// (finish_interrupted_backup_restores) that stopped in the middle of a swap is finished or
// rolled back, so that the game's saves are in their place. The error is the copy's: a change
// must not go ahead while the game's saves may still lie aside.
Status finish_interrupted_swaps(const SavesDirs& dirs, const std::filesystem::path& data_dir,
                                const SavesFileOps& ops = {});

// The body of `change_saves`: refused while the port runs; answers the state after the
// action.
Result<SavesState> change_saves(std::string_view action, std::string_view id);

}  // namespace pm
