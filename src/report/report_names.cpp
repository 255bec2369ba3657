/*
 * Checks report names by length, fixed ends and allowed characters, and places the reports folder
 * beside the default backup folder, under the same parent.
 */
#include "report/report_names.hpp"

#include "state/paths.hpp"

namespace pm {

bool is_report_name(std::string_view name) {
  constexpr std::string_view prefix = "BY MORVA Report ";
  constexpr std::string_view suffix = ".zip";
  if (name.size() < 16 || name.size() > 80) return false;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  // No slash, backslash or colon passes, so dots, even "..", stay part of one file name.
  for (unsigned char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == ' ' || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<std::filesystem::path> reports_dir() {
  auto backups = default_backup_dir();
  if (!backups) return fail("no Documents folder");
  return backups->parent_path() / "BY MORVA Reports";
}

}  // namespace pm
