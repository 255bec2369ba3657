/*
 * Finds the texture tables file in use, checks its content and, where needed, looks for one in the
 * player's folders. detect_tables drives it all: the current file is tried first, then the search
 * roots in order under one shared budget. A find is copied to the default place, the copy is
 * checked, and only then does the configuration point to it. Its successful answers carry a State
 * built at that moment.
 */
#include "state/textures.hpp"

#include <array>
#include <system_error>
#include <vector>

#include "platform/files.hpp"
#include "platform/services.hpp"
#include "state/atomic_write.hpp"
#include "state/config.hpp"
#include "state/paths.hpp"
#include "state/state.hpp"
#include "util/ascii.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

// The checked rows fill the first 128 * 18 = 2304 bytes of the file.
constexpr int kTableRows = 128;
constexpr std::size_t kRowBytes = 18;

// Links followed; a folder is no file.
bool is_existing_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Reads without bounds checks, so the caller must have checked the size first.
bool rows_sum_to_one(const std::string& bytes) {
  // A little-endian 16-bit word. Going through unsigned char keeps bytes from 0x80 up from being
  // sign-extended.
  const auto word = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  for (int row = 0; row < kTableRows; ++row) {
    // Rows 0 to 15 use 2 words and each further 16 rows use one more; row 127 uses 9, which is the
    // full 18 bytes.
    const int words = row / 16 + 2;
    std::uint32_t sum = 0;
    for (int i = 0; i < words; ++i) {
      const std::uint32_t w = word(static_cast<std::size_t>(row) * kRowBytes + 2 * i);
      if (w == 0) return false;
      // The weights are 1, 1, 2, 4 and so on up to 128. In row 16, three words of 0x4000 give
      // 0x4000 + 0x4000 + 0x8000 = 0x10000, which passes.
      sum += i < 2 ? w : w << (i - 1);
    }
    if (sum != 0x10000) return false;
  }
  return true;
}

// "bin" in any letter case after the last "."; a name whose only "." leads has none.
bool has_bin_extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return iequals_ascii(std::string_view(name).substr(dot + 1), "bin");
}

std::vector<fs::path> search_roots(const Config& config) {
  std::vector<fs::path> roots;
  // The game folder comes first, so a table there wins over one in the profile folders. Roots that
  // do not exist are skipped by detect_tables.
  if (!config.game_dir.empty()) roots.push_back(path_from_utf8(config.game_dir));
  const Environment* env = services().env;
  if (env == nullptr) return roots;
  if (auto profile = env->known_folder(KnownFolder::UserProfile)) {
    static constexpr std::array<std::string_view, 10> kNames = {
        "Downloads",           "Desktop",
        "Documents",           "OneDrive/Desktop",
        "OneDrive/Documents",  "OneDrive/Escritorio",
        "OneDrive/Documentos", "Escritorio",
        "Documentos",          "Descargas"};
    for (std::string_view name : kNames) roots.push_back(*profile / path_from_utf8(name));
  }
  return roots;
}

// The table's bytes; its size was checked when it was found, and a file that has shrunk
// since is a failed read.
Result<std::string> read_tables_bytes(const fs::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return fail(bytes.error());
  // Shorter than when it was found: it changed under us.
  if (bytes->size() < kBcpackTablesSize) return fail(os_error_text(std::errc::io_error));
  // A file that has grown is cut to the table's size. The content is not judged here;
  // detect_tables checks the copy.
  bytes->resize(kBcpackTablesSize);
  return std::move(*bytes);
}

Json tables_answer(std::string_view status, const std::string& path) {
  Json answer = Json::object();
  answer["status"] = status;
  answer["path"] = path;
  // The snapshot is built here, so a change to the configuration must be stored before this call
  // to show in it.
  answer["state"] = state_value(build_state());
  return answer;
}

}  // namespace

Result<fs::path> default_bcpack_tables_path() {
  auto data = launcher_data_dir();
  if (!data) return fail(data.error());
  return *data / "providers" / "format-tables" / "bcpack-tables.bin";
}

std::optional<fs::path> bcpack_tables_path(std::string_view configured) {
  if (!configured.empty()) {
    fs::path path = path_from_utf8(configured);
    // Existence is enough: a damaged configured file still hides the default copy, which lets
    // detect_tables report it as invalid.
    if (is_existing_file(path)) return path;
  }
  if (auto fallback = default_bcpack_tables_path(); fallback && is_existing_file(*fallback)) {
    return *fallback;
  }
  return std::nullopt;
}

bool bcpack_tables_file_ok(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  // The size is checked before reading, so a large unrelated file is never loaded, and again on
  // the bytes in case the file changed in between.
  if (fs::file_size(path, ec) != kBcpackTablesSize || ec) return false;
  auto bytes = read_whole_file(path);
  return bytes && bytes->size() == kBcpackTablesSize && rows_sum_to_one(*bytes);
}

std::optional<fs::path> find_file_in_tree(const fs::path& folder, int depth, std::size_t& budget) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> subfolders;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // The budget is shared by reference with the sibling folders and later roots, so once it is
    // empty they stop at their first entry too.
    if (budget == 0) return std::nullopt;
    --budget;
    const fs::directory_entry& entry = *it;
    std::error_code kind_ec;
    const fs::file_type type = entry_type(entry, kind_ec);
    // Following links could lead out of the folder or round in a loop.
    if (kind_ec || type == fs::file_type::symlink) continue;
    if (type == fs::file_type::directory) {
      subfolders.push_back(entry.path());
      continue;
    }
    if (type != fs::file_type::regular) continue;
    if (!has_bin_extension(lossy_utf8_of(entry.path().filename()))) continue;
    std::error_code size_ec;
    // The cheap tests on name and size come first; only a file that passes both is read.
    if (entry.file_size(size_ec) != kBcpackTablesSize || size_ec) continue;
    if (bcpack_tables_file_ok(entry.path())) return entry.path();
  }
  // The folder's own files have been looked at by now. With depth 2 the search covers the root,
  // its subfolders and theirs.
  if (depth == 0) return std::nullopt;
  for (const fs::path& subfolder : subfolders) {
    if (auto found = find_file_in_tree(subfolder, depth - 1, budget)) return found;
  }
  return std::nullopt;
}

Result<Json> detect_tables() {
  const Config config = load_config();
  if (auto current = bcpack_tables_path(config.tables_path)) {
    if (bcpack_tables_file_ok(*current)) return tables_answer("ok", utf8_of(*current));
    // Only a configured path ends here. With none configured, a damaged default copy leads on to
    // the search, and a find replaces it.
    if (!config.tables_path.empty()) return tables_answer("invalid", utf8_of(*current));
  }

  std::optional<fs::path> found;
  std::size_t budget = kTablesSearchBudget;
  for (const fs::path& root : search_roots(config)) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) continue;
    found = find_file_in_tree(root, kTablesSearchDepth, budget);
    if (found) break;
  }
  if (!found) return tables_answer("missing", "");

  auto target = default_bcpack_tables_path();
  if (!target) return fail(target.error());
  // Written whole through the atomic write, like every file of ours: a reader never sees a
  // half copy, and a link in the copy's place is replaced rather than written through.
  auto bytes = read_tables_bytes(*found);
  if (!bytes) return fail(bytes.error());
  if (auto written = atomic_write_file(*target, *bytes); !written) return fail(written.error());
  // Read back from disk before the configuration changes, so a bad copy is never stored as the
  // current table.
  if (!bcpack_tables_file_ok(*target)) return fail("the copied table file does not read back");
  // Loaded afresh under the file's lock so that a change made during the search is kept.
  auto stored = update_config([&](Config& latest) -> Status {
    latest.tables_path = utf8_of(*target);
    return {};
  });
  if (!stored) return fail(stored.error());
  // The answer names the file that was found, while the configuration holds the path of the copy.
  return tables_answer("copied", utf8_of(*found));
}

}  // namespace pm
