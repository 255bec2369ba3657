#pragma once
// Getting a version ready to start: installed, PowerShell 7 present, runtime files complete.
#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace pm {

// Whether runtime files the version needs for the GPU vendor ("AMD" or "NVIDIA") are missing
// or damaged. Only tests; repairs nothing.
bool runtime_files_incomplete(std::string_view tag, const std::filesystem::path& version_folder,
                              std::string_view vendor);

// Finds the installed version ("invalid version", "this version is not installed"), makes
// sure PowerShell 7 is there and repairs the version's runtime files when they are
// incomplete (PowerShell 7 is installed privately when the PC has none). True when something
// was repaired.
Result<bool> ensure_version_ready(std::string_view tag);

}  // namespace pm
