#pragma once
// Saved games brought from elsewhere, a folder or a ZIP of one, kept as a new named copy
// beside the launcher's own copies. The game's saves folder is only read: it lends its user
// and container folder names and its own folders other than slots and player profiles.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "storage/saves_state.hpp"
#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kImportMissingText = "that file or folder is not there";
inline constexpr std::string_view kImportLinkText = "that is a link: choose the folder itself";
inline constexpr std::string_view kImportKindText = "choose a folder or a .zip file";
inline constexpr std::string_view kImportInsideCopiesText =
    "choose a folder outside the launcher's copies";
inline constexpr std::string_view kNoSavedGameFoundText =
    "no saved game of this game was found there (folders named SARC0001~... and so on)";
inline constexpr std::string_view kImportHoldsLinkText =
    "the saved game holds a link: nothing was imported";
inline constexpr std::string_view kImportFailedText = "the import failed, nothing was changed: ";
inline constexpr std::string_view kDefaultUserFolder = "0009000000000001";
inline constexpr std::string_view kDefaultContainerFolder = "00000000-0000-0000-0000-00007952987a";

// What one import may hold at most.
struct ImportLimits {
  std::uint64_t max_files = 20'000;
  std::uint64_t max_bytes = 1ull << 30;
};

// "Imported: " and the chosen path's stem, cleaned of control characters and cut to 36
// characters; "saves" when nothing is left.
std::string import_label(const std::filesystem::path& chosen);

// Adds the files below `entry` to the running count and total; refuses a link and a source
// above the limits.
Status measure_import_source(const std::filesystem::path& entry, std::uint64_t& files,
                             std::uint64_t& bytes, const ImportLimits& limits = {});

// Finds the save folders in the source and builds the new copy from them; answers its id.
Result<std::string> import_saves_into_copy(const SavesDirs& dirs,
                                           const std::filesystem::path& source,
                                           std::string_view label, const ImportLimits& limits = {});

// The body of `import_saves`: the state after the import and the new copy's id.
Result<std::pair<SavesState, std::string>> import_saves_blocking(std::string_view path);

}  // namespace pm
