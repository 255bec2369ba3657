#pragma once
// Putting NVIDIA's twelve Streamline and DLSS files into a version folder, from the player's
// own copy of NVIDIA's SDK archive or from the project's pack on the forge. Every file is
// tested by size and digest before the first is written, and each comes into place by the
// rename of a complete temporary file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/pins.hpp"
#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kStreamlineSdkName = "streamline-2.14.16.zip";
inline constexpr std::string_view kNvidiaPackRelease = "launcher-v1.7.3";
inline constexpr std::string_view kNvidiaPackStem = "NVIDIA-DLSS-Streamline-2.14.16.zip";
inline constexpr std::string_view kDlssProgressEvent = "dlss-progress";
inline constexpr std::string_view kNvidiaDownloadFailed =
    "NVIDIA DLSS could not be downloaded from the project web. Check the connection and retry.";

// One file taken out of an archive once it passed its test.
struct NvidiaFile {
  std::string target;
  std::string content;
};

// stage ("verify" or "install"), done, total.
using NvidiaProgress = std::function<void(std::string_view, std::uint64_t, std::uint64_t)>;
using BusyGuard = std::function<Status()>;

// Refuses while a preparation process or the game runs.
Status install_busy_guard();

// The player's copy: the first "streamline-2.14.16.zip" of the downloads folders whose size
// and digest are the pinned ones.
std::optional<std::filesystem::path> find_streamline_sdk();

// The rows whose file in the version folder is not already correct, taken out of the
// player's copy by their SDK entry names. Blocking.
Result<std::vector<NvidiaFile>> read_streamline_sdk(const std::filesystem::path& version_folder);

// The address of pack part 1 or 2 on the forge.
std::string nvidia_pack_part_address(int number);
// Both parts, joined in memory; "verify" progress after every chunk.
Result<std::string> download_nvidia_pack(const NvidiaProgress& progress);

// The same rows out of the project's pack, by their target names, once the whole pack has
// matched its digest. Blocking.
Result<std::vector<NvidiaFile>> install_nvidia_pack(std::string pack,
                                                    const std::filesystem::path& version_folder);

// The bytes have the row's size and digest.
Status check_nvidia_file(const NvidiaPackFile& row, std::string_view bytes);

// "sl.interposer.<pid>.<n>.part" for "sl.interposer.dll".
std::string nvidia_temp_name(std::string_view file_name, std::uint64_t number);

// Writes each file beside its target under a temporary name and renames it over the target,
// with "install" progress after each one. Files placed before a failure stay.
Status place_nvidia_files(const std::filesystem::path& version_folder,
                          const std::vector<NvidiaFile>& files, const NvidiaProgress& progress);

// The whole install: the player's copy when there is one, else the pack; the guard is asked
// after every check and before the first write.
Status install_nvidia_streamline(const std::filesystem::path& version_folder,
                                 const NvidiaProgress& progress, const BusyGuard& guard);

}  // namespace pm
