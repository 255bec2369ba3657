#pragma once
// What the game's saves folder holds and which copies of it the launcher keeps. The game keeps
// each slot three folders below its saves folder (user, container, slot); a copy is a folder
// of the copies folder named "copy-" or "auto-", its creation second, "-" and a number, with
// the saves folder's copy in `saves` and its label in name.txt. Links are never entered.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace pm {

// (the game's saves folder, the launcher's copies folder), as saves_dirs answers them.
using SavesDirs = std::pair<std::filesystem::path, std::filesystem::path>;

struct SaveSlot {
  std::string name;  // "SARC0001"
  std::string id;    // the slot folder's whole name
  std::uint64_t bytes = 0;
  std::uint64_t modified = 0;  // newest last write of its files, Unix seconds; 0 when none

  bool operator==(const SaveSlot&) const = default;
};

struct SavesCopy {
  std::string id;
  std::string name;  // the label as stored, or the id
  bool automatic = false;
  std::uint64_t created = 0;  // from the id
  std::uint64_t slots = 0;

  bool operator==(const SavesCopy&) const = default;
};

struct SavesState {
  std::vector<SaveSlot> slots;    // newest first
  std::vector<SavesCopy> copies;  // newest first
};

struct TreeMeasure {
  std::uint64_t bytes = 0;
  std::uint64_t newest = 0;
};

inline constexpr std::string_view kCopyPrefix = "copy-";
inline constexpr std::string_view kAutoCopyPrefix = "auto-";
inline constexpr std::string_view kCopyLabelFile = "name.txt";
inline constexpr std::string_view kCopySavesFolder = "saves";

// "copy-" or "auto-" and 1 to 24 characters that are ASCII digits or "-".
bool is_copy_id(std::string_view name);

// The real subfolders of a folder (no links), sorted by name bytes; nothing when it cannot be
// listed.
std::vector<std::filesystem::path> list_subfolders(const std::filesystem::path& folder);

// Every real folder three levels below the saves folder, whatever its name, in path order.
std::vector<std::filesystem::path> list_save_slots(const std::filesystem::path& saves);

// The files below the folder (links neither followed nor counted): their sizes and the newest
// last write at or after 1970.
TreeMeasure tree_bytes_and_newest(const std::filesystem::path& folder);

std::optional<SaveSlot> read_slot(const std::filesystem::path& folder);
std::optional<SavesCopy> read_saves_copy(const std::filesystem::path& folder);
// The clock's second, 0 before 1970: the second in the ids of new copies and the present the
// copies are ordered against.
std::uint64_t now_seconds();

// Whether copy a counts as made after copy b, `now` being the second of the present: by the
// second in the id, then within one second "copy-" before "auto-" and by the number after the
// second "-", each compared as a number, an id's bytes last. A copy stamped later than `now`
// was made before the clock went back, so it counts as older than every copy stamped at or
// before `now`.
bool copy_is_newer(const SavesCopy& a, const SavesCopy& b, std::uint64_t now);

// The copies of the copies folder, newest first (copy_is_newer with the clock's second).
std::vector<SavesCopy> list_saves_copies(const std::filesystem::path& copies);

SavesState read_saves_state(const SavesDirs& dirs);

Json saves_state_json(const SavesState& state);

}  // namespace pm
