#pragma once
// Runtime facts the pre-play checks and the pre-flight reasons read. The runtime subsystem
// owns them; these bodies stand until its own land.
#include <filesystem>
#include <string_view>

namespace pm {

// True when any of the three FidelityFX files directly in the folder is missing, cannot be
// examined, is a folder, is a link, or is empty. Only reads.
bool fsr_files_missing(const std::filesystem::path& folder);

// base / "PEllmarMorva" / "providers" / "fidelityfx-v2.4.0"; examines nothing.
std::filesystem::path fidelityfx_provider_dir(const std::filesystem::path& base);

}  // namespace pm
