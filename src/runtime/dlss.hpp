#pragma once
// The NVIDIA DLSS pack (Streamline and DLSS files) that a version can take.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pm {

// One file of the pack: where it goes in the version folder and the size it must have.
struct DlssPackFile {
  std::string_view destination;
  std::uint64_t size;
};

// The twelve files in their order, as the pins in force give them (the views into their
// texts last while those pins are in force).
std::vector<DlssPackFile> dlss_pack_files();

// "ok" when every file is a plain file of its size in the version folder, "partial" when
// some are, else "missing".
std::string dlss_files_state(const std::filesystem::path& version_folder,
                             std::span<const DlssPackFile> files);

}  // namespace pm
