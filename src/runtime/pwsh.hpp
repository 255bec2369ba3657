#pragma once
// Finding PowerShell 7, under which every version script runs.
#include <filesystem>
#include <optional>

namespace pm {

// The full path of a PowerShell 7 program, searched afresh on every call; nothing when none
// is found.
std::optional<std::filesystem::path> find_pwsh();

}  // namespace pm
