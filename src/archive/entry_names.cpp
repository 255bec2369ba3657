/*
 * Turns an archive entry's name into a relative path, or refuses it. enclosed_entry_name first
 * tests the name as a whole, then rebuilds it component by component, asking is_device_name about
 * each one it keeps.
 */
#include "archive/entry_names.hpp"

#include <set>

#include "util/ascii.hpp"
#include "util/unicode_text.hpp"

namespace pm {

bool is_device_name(std::string_view component) {
  // Cut at the first dot, not the last, so "NUL.tar.gz" is tested as "nul".
  std::string base = to_ascii_lower(component.substr(0, component.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const std::set<std::string, std::less<>> names = {"con", "prn",    "aux",
                                                           "nul", "conin$", "conout$"};
  if (names.contains(base)) return true;
  // Exactly four characters: "com1" is a device, "com" and "com10" are not.
  return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
         base[3] >= '0' && base[3] <= '9';
}

std::optional<std::string> enclosed_entry_name(std::string_view name) {
  if (name.empty()) return std::nullopt;
  // A name that is not UTF-8 has no path on Windows, where converting it throws.
  if (!is_valid_utf8(name) || has_control_char(name)) return std::nullopt;
  if (name.front() == '/' || name.front() == '\\') return std::nullopt;
  if (name.find(':') != std::string_view::npos) return std::nullopt;
  std::string out;
  std::size_t start = 0;
  // With <=, a name ending in a separator gets one last round with an empty part: "a/" comes out
  // as "a". The result no longer shows a folder entry; callers must look at the raw name.
  while (start <= name.size()) {
    const std::size_t end = name.find_first_of("/\\", start);
    const std::string_view part =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return std::nullopt;
    // "." is dropped here, before the trailing-dot test would refuse it: "a/./b\c" becomes
    // "a/b/c".
    if (!part.empty() && part != ".") {
      if (part.back() == '.' || part.back() == ' ') return std::nullopt;
      if (is_device_name(part)) return std::nullopt;
      if (!out.empty()) out += '/';
      out += part;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace pm
