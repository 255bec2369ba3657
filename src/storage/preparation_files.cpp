/*
 * Gives the path of the prepared-sets marker in the launcher folder and turns a map of marks into
 * its JSON text.
 */
#include "storage/preparation_files.hpp"

#include <system_error>
#include <vector>

#include "platform/files.hpp"
#include "state/paths.hpp"
#include "util/ascii.hpp"
#include "util/path_text.hpp"
#include "util/strict_json.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace fs = std::filesystem;

Result<fs::path> prepared_sets_path() {
  auto launcher = launcher_dir();
  if (!launcher) return launcher;
  return *launcher / kPreparedSetsFile;
}

std::string serialize_prepared_marks(const PreparedMarks& marks) {
  if (marks.empty()) return "{}";
  std::string out = "{";
  bool first = true;
  for (const auto& [key, seconds] : marks) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    // Dumped as JSON so that quotes in a key are escaped; the seconds stay a bare number.
    out += Json(key).dump();
    out += ": ";
    out += std::to_string(seconds);
  }
  out += "\n}";
  return out;
}

}  // namespace pm
