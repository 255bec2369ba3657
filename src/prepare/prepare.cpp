/*
 * Reads a version's script as plain text, without running it, to learn which experiments it lists
 * and what environment each one sets. choose_experiment picks a name out of allowed_experiments;
 * script_env_set takes such a name, finds the set's block and the defaults block by their exact
 * opening text, and merges what parse_set_line reads from them. The internal helpers pass views
 * into the script text, which must outlive them, while the results handed to callers own their
 * strings. No state is kept between calls.
 */
#include "prepare/prepare.hpp"

#include <algorithm>
#include <array>

#include "prepare/markers.hpp"
#include "util/path_text.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

constexpr std::string_view kExperimentParameter = "[string]$Experiment";
constexpr std::string_view kValidateSet = "[ValidateSet(";
constexpr std::string_view kDefaultsHeader = "$defaults = [ordered]@{";
constexpr std::string_view kSetHeaderEnd = "' { return [ordered]@{";
constexpr std::array<std::string_view, 4> kReservedNames = {
    "PELLMAR_HOME", "PELLMAR_GAME_DIR", "PELLMAR_CACHE_DIR", "PELLMAR_DATA_DIR"};

bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Removes every quote at both ends, paired or not, so "''a'" also becomes "a".
std::string_view strip_single_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '\'') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\'') text.remove_suffix(1);
  return text;
}

// An empty value passes, so a set can give a variable an empty text. Quotes, spaces and "$" are
// refused, which leaves out script expressions.
bool valid_value(std::string_view value) {
  return value.size() <= 64 && std::all_of(value.begin(), value.end(), [](char c) {
           return is_ascii_alnum(c) || c == '.' || c == '_' || c == '+' || c == ',' || c == '-';
         });
}

// The prefix has 8 characters, so the lengths 9 to 68 leave 1 to 60 for the rest of the name.
// Lower-case letters are refused.
bool valid_name(std::string_view name) {
  constexpr std::string_view kPrefix = "PELLMAR_";
  if (name.size() < 9 || name.size() > 68 || !name.starts_with(kPrefix)) return false;
  const bool characters = std::all_of(name.begin() + kPrefix.size(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
  return characters &&
         std::find(kReservedNames.begin(), kReservedNames.end(), name) == kReservedNames.end();
}

// Finds the start from where the trimmed view begins inside the line, which keeps the white space
// at the end. The empty case returns first because an empty view need not point into the line.
std::string_view trim_start(std::string_view line) {
  const std::string_view trimmed = trim_unicode(line);
  if (trimmed.empty()) return {};
  return line.substr(static_cast<std::size_t>(trimmed.data() - line.data()));
}

// The script's lines, each without a carriage return before its line feed and without the
// white space at its start.
std::vector<std::string_view> script_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(trim_start(line));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The inside of the one-line block that the first line beginning with `header` opens;
// nothing when no line begins so or that line has no "}".
std::optional<std::string_view> block_after(const std::vector<std::string_view>& lines,
                                            std::string_view header) {
  for (std::string_view line : lines) {
    if (!line.starts_with(header)) continue;
    line.remove_prefix(header.size());
    // The block ends at the first "}", so a value in it cannot contain one.
    const std::size_t close = line.find('}');
    if (close == std::string_view::npos) return std::nullopt;
    return line.substr(0, close);
  }
  return std::nullopt;
}

bool has_name(const EnvPairs& pairs, std::string_view name) {
  return std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == name; });
}

}  // namespace

std::vector<std::string> allowed_experiments(std::string_view script_text) {
  std::vector<std::string> names;
  const std::size_t parameter = script_text.find(kExperimentParameter);
  if (parameter == std::string_view::npos) return names;
  const std::string_view before = script_text.substr(0, parameter);
  // Searching backwards from the parameter finds the nearest list before it, not one that belongs
  // to an earlier parameter.
  const std::size_t open = before.rfind(kValidateSet);
  if (open == std::string_view::npos) return names;
  const std::size_t start = open + kValidateSet.size();
  const std::size_t close = before.find(")]", start);
  if (close == std::string_view::npos) return names;
  // From "'none', 'rt-lite', 'a b'" only rt-lite is kept: "none" is left out by name and "a b" for
  // its space. A refused piece does not spoil the others.
  std::string_view list = before.substr(start, close - start);
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view piece = strip_single_quotes(trim_unicode(list.substr(0, comma)));
    const bool kept = !piece.empty() && piece != "none" &&
                      std::all_of(piece.begin(), piece.end(),
                                  [](char c) { return is_ascii_alnum(c) || c == '-'; });
    if (kept) names.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return names;
}

// A configured name that this script does not list falls back to "normal", so one saved setting
// can serve versions with different lists. A script without a readable list always gives "normal".
std::string choose_experiment(const Config& config, std::string_view script_text) {
  const std::vector<std::string> listed = allowed_experiments(script_text);
  const auto has = [&](std::string_view name) {
    return std::find(listed.begin(), listed.end(), name) != listed.end();
  };
  if (config.ray_tracing && has(kRayTracingSet)) return std::string(kRayTracingSet);
  if (!config.experiment.empty() && has(config.experiment)) return config.experiment;
  return std::string(kNormalSet);
}

// One bad pair refuses the whole block, so a set is never applied in part. A piece without "=" is
// skipped: "PELLMAR_A = '1'; " gives one pair, and an empty block gives an empty list rather than
// nothing. Repeated names are all kept, in order.
std::optional<EnvPairs> parse_set_line(std::string_view block) {
  EnvPairs pairs;
  while (true) {
    const std::size_t semicolon = block.find(';');
    const std::string_view piece = block.substr(0, semicolon);
    const std::size_t equals = piece.find('=');
    if (equals != std::string_view::npos) {
      const std::string_view name = trim_unicode(piece.substr(0, equals));
      // White space is trimmed outside the quotes only; in "' 1'" the inner space stays and
      // valid_value then refuses it.
      const std::string_view value = strip_single_quotes(trim_unicode(piece.substr(equals + 1)));
      if (!valid_value(value) || !valid_name(name)) return std::nullopt;
      pairs.emplace_back(name, value);
    }
    if (semicolon == std::string_view::npos) break;
    block.remove_prefix(semicolon + 1);
  }
  return pairs;
}

std::optional<EnvPairs> script_env_set(std::string_view script_text, std::string_view set) {
  const std::vector<std::string_view> lines = script_lines(script_text);
  EnvPairs merged;
  bool ray_tracing_override = false;
  if (set != kNormalSet) {
    // For "rt-lite" the line must begin with 'rt-lite' { return [ordered]@{ exactly, single quotes
    // and spacing included.
    const std::string header = "'" + std::string(set) + std::string(kSetHeaderEnd);
    const auto block = block_after(lines, header);
    if (!block) return std::nullopt;
    auto own = parse_set_line(*block);
    if (!own) return std::nullopt;
    merged = std::move(*own);
    // A set that names either variable also drops the default PELLMAR_BVH_SKIP below. A
    // PELLMAR_BVH_SKIP of its own stays, since it is already in `merged`.
    ray_tracing_override =
        has_name(merged, "PELLMAR_RT_NATIVE") || has_name(merged, "PELLMAR_BVH_BUILDER");
  }
  EnvPairs defaults;
  if (const auto block = block_after(lines, kDefaultsHeader)) {
    // Unreadable defaults count as none, whereas an unreadable block of the set itself fails the
    // call. For "normal" the result is therefore always a list, possibly empty.
    defaults = parse_set_line(*block).value_or(EnvPairs{});
  }
  for (auto& [name, value] : defaults) {
    // The set's own pairs were merged first and win: PELLMAR_A=2 there hides a default
    // PELLMAR_A=1. Among repeated defaults the first one wins.
    if (has_name(merged, name)) continue;
    if (ray_tracing_override && name == "PELLMAR_BVH_SKIP") continue;
    merged.emplace_back(std::move(name), std::move(value));
  }
  return merged;
}

std::vector<std::string> cache_directory_args(const std::filesystem::path& data_dir,
                                              std::string_view script_text) {
  const auto chosen = read_cache_dir_override(data_dir);
  // The name is looked for anywhere in the script text, not only among its parameters.
  if (!chosen || script_text.find("$CacheDirectory") == std::string_view::npos) return {};
  return {"-CacheDirectory", utf8_of(*chosen)};
}

}  // namespace pm
