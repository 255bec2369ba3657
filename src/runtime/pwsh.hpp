#pragma once
// PowerShell 7, under which every version script runs: finding an installed one, and
// installing the launcher's private copy from the project's own release when the PC has none.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/pwsh_paths.hpp"
#include "util/result.hpp"

namespace pm {

// What a caller that needs the program answers when there is none.
inline constexpr std::string_view kPwshRequired = "PowerShell 7 is required";
// The private copy's folder in the launcher folder, and the stem of its archive.
inline constexpr std::string_view kPrivatePwshName = "PowerShell-7.7.1-win-x64";
// The project release whose assets are the archive's four parts.
inline constexpr std::string_view kPwshReleaseTag = "launcher-v1.7.2";

// The first installed PowerShell 7 found, else the private copy when it is complete and
// unaltered, else nothing. Searches afresh on every call and writes nothing.
std::optional<std::filesystem::path> find_pwsh();

// The folder's pwsh.exe when the folder holds a complete private copy whose pwsh.exe is the
// pinned one; nothing otherwise (also for a folder that is not absolute).
std::optional<std::filesystem::path> private_pwsh_ready(const std::filesystem::path& folder);

// Whether the path names something the system can start as a program: what it names, links
// followed, is neither a folder nor a link; an entry whose target the system will not open
// (an application execution alias) counts by its own attributes.
bool passes_file_test(const std::filesystem::path& path);

// --- The search in parts, as text -------------------------------------------------------

// The four places below a per-user local data folder, Windows grammar.
std::vector<std::string> pwsh_candidates_under(std::string_view base);

// Every candidate in search order for the grammar: on Windows the program folders, the
// registry's installations and application path, the per-user folders and PATH; on POSIX the
// PATH entries. Built whole before anything is tested.
std::vector<std::string> pwsh_candidates(PathStyle style);

// How a candidate is looked at; tests give a folder tree of their own.
struct PwshProbe {
  std::function<bool(const std::string&)> file_test;
  // The entry itself (links not followed) is a reparse point and not a plain folder.
  std::function<bool(const std::string&)> alias_entry;
};
PwshProbe system_pwsh_probe();

// The first candidate that names PowerShell 7 and passes the file test, or that is a
// WindowsApps alias entry; later candidates are not looked at.
std::optional<std::string> first_accepted_pwsh(const std::vector<std::string>& candidates,
                                               PathStyle style, const PwshProbe& probe);

// --- The private install ------------------------------------------------------------------

// The refusal when the pins of the private copy stand in: its parts could only fail their
// checks, so no request is made.
inline constexpr std::string_view kPwshStandInText =
    "PowerShell 7 cannot be downloaded yet: this launcher does not carry the sizes and SHA-256 "
    "digests of its parts";

// False when PowerShell 7 was there already; true when it was missing and is there now.
// Errors: kPwshStandInText before any request, "LOCALAPPDATA is not set", "PowerShell 7
// (project web): ..." for the download, "PowerShell 7: ..." for the install, "PowerShell 7 is
// required".
Result<bool> ensure_pwsh_installed();

// Checks the archive against its pinned digest, unpacks it into a staging folder of its own,
// checks the copy and swaps it in for the final folder. Blocking.
Status install_private_pwsh(const std::filesystem::path& launcher_folder, std::string archive);

}  // namespace pm
