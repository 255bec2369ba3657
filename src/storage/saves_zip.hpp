#pragma once
// What every saved-games feature shares: the guarded unpacker of a ZIP of saved games, the
// search for the game's slot folders in a tree, and the test of a save-slot name.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kZipTooBigText =
    "that is too big to be a saved game of this game: nothing was imported";
inline constexpr std::string_view kZipNameLeavesText =
    "the zip holds a name that leaves its folder: nothing was imported";
inline constexpr std::string_view kZipLinkText = "the zip holds a link: nothing was imported";
inline constexpr std::string_view kZipDamagedText = "the zip is damaged: nothing was imported";
inline constexpr std::string_view kNotAZipPrefix = "not a zip file the launcher can read: ";
inline constexpr std::string_view kZipFolderAndFileText =
    "the zip holds a folder and a file of the same name: nothing was imported";
inline constexpr std::string_view kZipSameNameText =
    "the zip holds two entries of the same name: nothing was imported";
inline constexpr std::string_view kDiskFullText =
    "the disk is full (free some space and try again)";

// What a ZIP of saved games may hold at most; the limits bound the work a hostile archive
// can cause.
struct SavesZipLimits {
  std::uint64_t max_entries = 20'000;
  // The declared uncompressed sizes of the file entries, all together.
  std::uint64_t max_total_bytes = 1ull << 30;
  // What is ever read of one file entry, whatever it declares.
  std::uint64_t max_entry_bytes = (1ull << 30) + 1;
  // When set, asked once before anything is written, with the declared sizes of all file
  // entries together; a refusal is the answer and nothing is unpacked.
  std::function<Status(std::uint64_t declared_bytes)> before_unpacking;
};

// Unpacks the archive below `destination`, creating folders as entries need them (an archive
// without entries leaves no folder). Refused before anything is written: more entries than
// allowed, two entries of one name, a control character in a name flagged as UTF-8 (refused as
// a name). Refused at the entry: a name that would leave the destination or that Windows would
// not keep as written (NUL and other control characters included), a name flagged as UTF-8
// that is not (damage), a link, a declared total above the limit. An entry is read at most to
// its declared size and one byte more: content longer or shorter than declared, or a CRC that
// does not match, is damage. On failure what was written stays; the caller removes the
// destination.
Status extract_saves_zip(const std::filesystem::path& archive,
                         const std::filesystem::path& destination,
                         const SavesZipLimits& limits = {});

// What a failure to write at `place` says: the disk-full sentence when the failure itself is
// the system's for a full disk or quota, or when the disk that holds the place has (almost)
// no room left, whatever words the system or the ZIP library found for it; else the failure
// as it is. Asked before the partial output goes: its removal gives the room back.
Status told_if_disk_full(const std::filesystem::path& place, Status failure);

// Appends the slot folders found below `folder` (real folders only, each folder's subfolders
// in byte order of their names, down to 11 levels below it); a slot folder is not looked
// into. Callers pass depth 0. A folder that cannot be listed counts as empty.
void find_saves_folder(const std::filesystem::path& folder, int depth,
                       std::vector<std::filesystem::path>& found);

// "SARC", four ASCII digits, "~" and one or more hexadecimal digits, nothing else.
bool is_slot_name(std::string_view name);

// A folder name that find_saves_folder takes for a slot folder: a slot name, or "Player" or
// "SettingsProfileSettings", "~" and up to 32 hexadecimal digits; no more than 32 after "~".
bool is_slot_folder_name(std::string_view name);

}  // namespace pm
