#pragma once
// Putting a version's missing or damaged runtime files back, each from its pinned source: the
// version's engine archive for a catalog version, else Microsoft's Direct3D 12 package, the
// SDL3 and XeSS archives and the FidelityFX libraries of the downloads cache, and the NVIDIA
// files. A damaged file is only ever replaced by checked bytes: when no replacement can be
// had it stays where it is.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "util/result.hpp"

namespace pm {

// Targets below the version folder ("/"-separated) whose file is there but does not match
// its digest.
using StaleFiles = std::set<std::string, std::less<>>;

// The files of the launcher's own table for the vendor that are there with a wrong digest.
StaleFiles stale_runtime_files(const std::filesystem::path& version_folder,
                               std::string_view vendor);

// The XeSS files the version lacks (or has damaged), out of the cached XeSS archive.
Status install_xess_files(std::string_view archive, const std::filesystem::path& version_folder,
                          const StaleFiles& stale = {});

// Whether a version's runtime must be repaired and, when so, the repair: finds the installed
// version, makes sure PowerShell 7 is there, and answers true when a repair ran, false when
// nothing was missing.
Result<bool> ensure_runtime_ready(std::string_view tag);

}  // namespace pm
