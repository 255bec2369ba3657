#pragma once
// PowerShell 7, which runs the versions' scripts.
#include <filesystem>
#include <optional>

namespace pm {

// The path of a PowerShell 7 executable (pwsh.exe); nothing when none is found. Nothing is
// remembered between calls.
std::optional<std::filesystem::path> find_pwsh();

}  // namespace pm
