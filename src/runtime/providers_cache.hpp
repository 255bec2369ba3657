#pragma once
// The three verified steps by which runtime libraries reach a version folder: an official
// archive from the content-addressed downloads cache, one named file taken out of it and
// checked, and the checked bytes written beside their target and moved into place by one
// rename. Nothing partial or unverified ever takes a final name.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace pm {

// Wherever a runtime archive is neither in the cache nor allowed to be downloaded.
inline constexpr std::string_view kReinstallText =
    "Reinstall V2.4.0 from the project web to restore missing files";
// The most of one archive entry that is read.
inline constexpr std::uint64_t kEntryReadLimit = 96ull << 20;

// "downloads" in the launcher folder.
Result<std::filesystem::path> downloads_dir();

// The entry named by the digest in the folder when its content still hashes to its name;
// a damaged entry is left where it is.
std::optional<std::string> read_cached_download(const std::filesystem::path& folder,
                                                std::string_view digest);
// Keeps the bytes under their digest; a failure only costs a later download and is not told.
void store_cached_download(const std::filesystem::path& folder, std::string_view digest,
                           std::string_view bytes);
// The entry from the downloads folder; never downloads. Errors: "LOCALAPPDATA is not set",
// the reinstall text.
Result<std::string> cached_download(std::string_view digest);

// The entry's bytes, once the archive and then the entry have matched their digests.
Result<std::string> extract_verified_file(std::string_view archive, std::string_view archive_sha256,
                                          std::string_view entry, std::string_view entry_sha256);

// The parts of a "/"-separated path, empty ones included.
std::vector<std::string_view> runtime_path_components(std::string_view relative);

// A runtime file's place below the version folder: a "/"-separated path that the catalog's
// rules and the archive entry rules both accept ("Invalid library path"), with no link or
// junction at any of its components ("Unexpected link: <path>"). Missing folders are
// created when asked; a missing component otherwise passes.
Status check_runtime_path(const std::filesystem::path& version_folder, std::string_view relative,
                          bool create_folders);

// Writes checked bytes to the file below the version folder through a temporary name of its
// own beside it, then renames that over the target. With `replace` false a non-empty plain
// file already there is kept.
Status place_runtime_file(const std::filesystem::path& version_folder, std::string_view relative,
                          std::string_view bytes, bool replace);

// The temporary name of a placement: the target's extension replaced by dll.<pid>.<n>.part,
// and the part of it before <pid>.
std::string placement_temp_name(std::string_view file_name, std::uint64_t number);
std::string placement_temp_prefix(std::string_view file_name);

}  // namespace pm
