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
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_utf8(const fs::path& path) {
  auto text = read_whole_file(path);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::optional<fs::path> read_cache_dir_override(const fs::path& data_dir) {
  const auto text = read_utf8(data_dir / kCacheOverrideFile);
  if (!text) return std::nullopt;
  const fs::path folder = path_from_utf8(trim_unicode(*text));
  if (!folder.is_absolute()) return std::nullopt;
  std::vector<fs::path> parts;
  for (const auto& part : folder) {
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  if (parts.empty() || utf8_of(parts.back()) != kSharedCacheName) return std::nullopt;
  fs::path parent = folder;
  while (!parent.empty() && (parent.filename().empty() || parent.filename() == ".")) {
    parent = parent.parent_path();
  }
  parent = parent.parent_path();
  if (parent.empty() || !is_plain_folder(parent)) return std::nullopt;
  return folder;
}

fs::path shared_cache_dir(const fs::path& data_dir) {
  if (auto folder = read_cache_dir_override(data_dir)) return *folder;
  if (is_plain_folder(data_dir / kSharedCacheName)) return data_dir / kSharedCacheName;
  if (is_plain_folder(data_dir / kOldSharedCacheName)) return data_dir / kOldSharedCacheName;
  return data_dir / kSharedCacheName;
}

Result<fs::path> prepared_sets_path() {
  auto launcher = launcher_dir();
  if (!launcher) return launcher;
  return *launcher / kPreparedSetsFile;
}

PreparedMarks read_prepared_sets() {
  auto path = prepared_sets_path();
  if (!path) return {};
  const auto text = read_utf8(*path);
  if (!text) return {};
  auto document = read_json_document(*text);
  if (!document || document->kind != JsonNode::Kind::Object) return {};
  PreparedMarks marks;
  for (std::size_t i = 0; i < document->items.size(); ++i) {
    const auto& value = document->items[i];
    if (value.kind != JsonNode::Kind::Unsigned) return {};
    marks.insert_or_assign(document->keys[i], value.unsigned_value);
  }
  return marks;
}

std::string serialize_prepared_marks(const PreparedMarks& marks) {
  if (marks.empty()) return "{}";
  std::string out = "{";
  bool first = true;
  for (const auto& [key, seconds] : marks) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    out += Json(key).dump();
    out += ": ";
    out += std::to_string(seconds);
  }
  out += "\n}";
  return out;
}

std::optional<std::string> build_manifest_sha256(const fs::path& version_folder) {
  const auto text = read_utf8(version_folder / "build-info.json");
  if (!text) return std::nullopt;
  auto document = read_json_document(*text);
  if (!document || document->kind != JsonNode::Kind::Object) return std::nullopt;
  std::optional<std::string> digest;
  for (std::size_t i = 0; i < document->items.size(); ++i) {
    if (document->keys[i] != "sha256") continue;
    if (document->items[i].kind != JsonNode::Kind::String) return std::nullopt;
    digest = to_ascii_lower(document->items[i].text);
  }
  if (!digest || digest->size() != 64) return std::nullopt;
  for (const char c : *digest) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return digest;
}

}  // namespace pm
