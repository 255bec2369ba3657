#pragma once
// The path grammar that the PowerShell 7 search reads candidates in, as text: Windows paths
// (drive letters, UNC, device and verbatim prefixes, "\" and "/" as separators, PATH entries
// split at ";" with double quotes grouping) and POSIX paths. Portable code, so that the
// Windows rules are tested on every machine.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pm {

enum class PathStyle { Windows, Posix };

// The grammar of the machine the launcher runs on.
inline constexpr PathStyle kHostPathStyle =
    std::filesystem::path::preferred_separator == '\\' ? PathStyle::Windows : PathStyle::Posix;

// Windows: a drive letter with a root separator ("C:\"), or a UNC, device or verbatim prefix
// ("\\server\share", "\\.\", "\\?\"). POSIX: a leading "/".
bool path_is_absolute(std::string_view text, PathStyle style);

// The normal components after any prefix and root: empty and "." components are left out,
// ".." is kept as it stands.
std::vector<std::string_view> path_components(std::string_view text, PathStyle style);

// The last components equal these, spelled exactly.
bool path_ends_with(std::string_view text, const std::vector<std::string_view>& components,
                    PathStyle style);

// `rest` appended to `base` with one separator between them: none when the base is empty,
// ends with a separator or is a bare drive ("C:").
std::string join_path_text(std::string_view base, std::string_view rest, PathStyle style);

// The entries of a PATH value. Windows: split at every ";" outside double quotes, the quotes
// removed. POSIX: split at ":". Empty entries are kept (they are never absolute).
std::vector<std::string> split_path_list(std::string_view value, PathStyle style);

// Absolute, and its last component names PowerShell 7: "pwsh.exe" in any ASCII letter case
// on Windows; "pwsh", or the private copy's "pwsh.exe", on POSIX.
bool is_pwsh_exe_path(std::string_view text, PathStyle style = kHostPathStyle);

// Every double-quote character removed from both ends.
std::string_view trim_quotes(std::string_view text);

}  // namespace pm
