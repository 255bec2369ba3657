#pragma once
// PowerShell 7, which runs every version script.
#include <filesystem>
#include <optional>

namespace pm {

// The PowerShell 7 executable found on this machine; nothing when there is none. Installs
// nothing.
std::optional<std::filesystem::path> find_pwsh();

}  // namespace pm
