/*
 * Answers questions about shader preparation from a script's text, two JSON files and the cache
 * folders. Missing or malformed input gives an empty result or a default; only the cache folder
 * lookup passes an error on. The experiment choice builds on the list parsed from the script, and
 * the preparation lookup joins two files: the digest in the version's manifest is the key into the
 * launcher's marks.
 */
#include "prepare/preplay_prepare_facts.hpp"

#include <algorithm>
#include <system_error>

#include "platform/files.hpp"
#include "state/paths.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

bool set_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

std::optional<Json> read_json_file(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  if (!text) return std::nullopt;
  // With exceptions off, malformed JSON comes back as a discarded value, which the next check
  // turns into no document.
  Json doc = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

bool is_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

std::optional<std::vector<std::string>> allowed_experiments(std::string_view text) {
  constexpr std::string_view kParameter = "[string]$Experiment";
  constexpr std::string_view kOpen = "[ValidateSet(";
  constexpr std::string_view kClose = ")]";
  const auto parameter = text.find(kParameter);
  if (parameter == std::string_view::npos) return std::nullopt;
  // Searching backwards from the parameter picks the nearest list before it, so lists of earlier
  // parameters are passed over.
  const auto open = text.substr(0, parameter).rfind(kOpen);
  if (open == std::string_view::npos) return std::nullopt;
  const auto start = open + kOpen.size();
  const auto close = text.find(kClose, start);
  // The list has to close before the parameter begins; a later ")]" belongs to something else.
  if (close == std::string_view::npos || close + kClose.size() > parameter) return std::nullopt;
  std::vector<std::string> names;
  std::string_view list = text.substr(start, close - start);
  while (true) {
    const auto comma = list.find(',');
    std::string_view piece = trim_unicode(list.substr(0, comma));
    while (!piece.empty() && piece.front() == '\'') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == '\'') piece.remove_suffix(1);
    // For 'none', 'rt-lite', 'a b' only rt-lite is kept: "none" is skipped by name and the space
    // in the last fails the character test. The result can therefore be an empty list, which is
    // distinct from no list.
    if (!piece.empty() && piece != "none" &&
        std::all_of(piece.begin(), piece.end(), set_name_char)) {
      names.emplace_back(piece);
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return names;
}

std::string choose_experiment(const Config& config, std::string_view script_text) {
  const auto allowed = allowed_experiments(script_text).value_or(std::vector<std::string>{});
  const auto has = [&](std::string_view name) {
    return std::find(allowed.begin(), allowed.end(), name) != allowed.end();
  };
  if (config.ray_tracing && has("rt-lite")) return "rt-lite";
  if (!config.experiment.empty() && has(config.experiment)) return config.experiment;
  // Returned without consulting the list, so it also covers a script whose list could not be read.
  return "normal";
}

bool preparation_needed(const Config&, const std::filesystem::path&, std::string_view) {
  return false;
}

std::optional<std::int64_t> prepared_for_set(const std::filesystem::path& version_dir,
                                             std::string_view set) {
  const auto manifest = read_json_file(version_dir / "build-info.json");
  if (!manifest || !manifest->is_object()) return std::nullopt;
  const auto digest = manifest->find("sha256");
  if (digest == manifest->end() || !digest->is_string()) return std::nullopt;
  const auto launcher = launcher_dir();
  if (!launcher) return std::nullopt;
  const auto marks = read_json_file(*launcher / "prepared.json");
  if (!marks || !marks->is_object()) return std::nullopt;
  // The digest is used exactly as written: "ab12" with set "rt-lite" looks up "ab12:rt-lite".
  const auto mark = marks->find(digest->get<std::string>() + ":" + std::string(set));
  if (mark == marks->end() || !mark->is_number_integer()) return std::nullopt;
  return mark->get<std::int64_t>();
}

Result<std::filesystem::path> user_shared_cache_dir() {
  auto data = launcher_data_dir();
  if (!data) return fail(data.error());
  // An existing morva-cache wins over an existing tolv-cache. With neither, the first path is
  // returned though nothing is there yet; this function does not create it.
  if (is_folder(*data / "morva-cache")) return *data / "morva-cache";
  if (is_folder(*data / "tolv-cache")) return *data / "tolv-cache";
  return *data / "morva-cache";
}

std::uint64_t created_pipelines_size(const std::filesystem::path& cache_dir) {
  std::error_code ec;
  const auto size =
      std::filesystem::file_size(cache_dir / "pipelines" / "created-pipelines.bin", ec);
  // On failure file_size returns the largest possible value, so the error code must be checked
  // before the size is used.
  return ec ? 0 : size;
}

}  // namespace pm
