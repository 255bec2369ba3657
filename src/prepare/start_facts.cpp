#include "prepare/start_facts.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "platform/files.hpp"
#include "util/path_text.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTailBytes = 64 * 1024;
constexpr std::size_t kTailLines = 30;
constexpr std::size_t kTailLineChars = 400;

bool is_set_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string_view trim_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '\'') s.remove_prefix(1);
  while (!s.empty() && s.back() == '\'') s.remove_suffix(1);
  return s;
}

// The last 64 KiB of the file as bytes, and whether that is less than the whole file.
std::optional<std::pair<std::string, bool>> read_tail(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  const bool cut = static_cast<std::uint64_t>(size) > kTailBytes;
  in.seekg(cut ? size - static_cast<std::streamoff>(kTailBytes) : 0);
  std::string bytes(cut ? kTailBytes : static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return std::pair{std::move(bytes), cut};
}

// Drops terminal sequences (escape, "[", up to the next ASCII letter) and control characters
// other than tab and the line ends.
std::string strip_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() &&
             !((text[j] >= 'a' && text[j] <= 'z') || (text[j] >= 'A' && text[j] <= 'Z')))
        ++j;
      i = j + 1;
      continue;
    }
    const CodePoint cp = decode_utf8_at(text, i);
    const bool kept =
        !is_control_char(cp.value) || cp.value == '\t' || cp.value == '\n' || cp.value == '\r';
    if (kept) out.append(text.substr(i, cp.length));
    i += cp.length;
  }
  return out;
}

std::string_view trim_end(std::string_view line) {
  while (!line.empty()) {
    std::size_t start = line.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) --start;
    if (!is_unicode_space(decode_utf8_at(line, start).value)) break;
    line = line.substr(0, start);
  }
  return line;
}

std::string first_chars(std::string_view line, std::size_t chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < chars && i < line.size(); ++n) i += decode_utf8_at(line, i).length;
  return std::string(line.substr(0, i));
}

}  // namespace

std::optional<std::vector<std::string>> allowed_experiments(std::string_view text) {
  static constexpr std::string_view kParameter = "[string]$Experiment";
  static constexpr std::string_view kOpening = "[ValidateSet(";
  const std::size_t parameter = text.find(kParameter);
  if (parameter == std::string_view::npos) return std::nullopt;
  const std::size_t opening = text.substr(0, parameter).rfind(kOpening);
  if (opening == std::string_view::npos) return std::nullopt;
  const std::size_t start = opening + kOpening.size();
  const std::size_t close = text.substr(0, parameter).find(")]", start);
  if (close == std::string_view::npos) return std::nullopt;
  std::vector<std::string> names;
  std::string_view inner = text.substr(start, close - start);
  while (true) {
    const std::size_t comma = inner.find(',');
    const std::string_view piece = trim_quotes(trim_unicode(inner.substr(0, comma)));
    if (piece != "none" && is_set_name(piece)) names.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
  return names;
}

std::string choose_experiment(const Config& config, std::string_view script_text) {
  const auto allowed = allowed_experiments(script_text);
  const auto offers = [&](std::string_view name) {
    return allowed && std::find(allowed->begin(), allowed->end(), name) != allowed->end();
  };
  if (config.ray_tracing && offers("rt-lite")) return "rt-lite";
  if (!config.experiment.empty() && offers(config.experiment)) return config.experiment;
  return "normal";
}

// --- The preparation's own check plugs in here. Until it lands, no version counts as
// needing a preparation before a start, so the start goes ahead and the version's script
// prepares what it needs itself. ---
bool preparation_needed(const Config&, const fs::path&, std::string_view) { return false; }

std::optional<fs::path> read_cache_dir_override(const fs::path& data_folder) {
  auto text = read_whole_file(data_folder / "launcher-cache-dir.txt");
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  const fs::path folder = path_from_utf8(trim_unicode(*text));
  if (!folder.is_absolute() || folder.filename() != "morva-cache") return std::nullopt;
  std::error_code ec;
  if (!fs::is_directory(folder.parent_path(), ec)) return std::nullopt;
  return folder;
}

std::vector<std::string> cache_directory_args(const fs::path& data_folder,
                                              std::string_view script_text) {
  if (script_text.find("$CacheDirectory") == std::string_view::npos) return {};
  const auto folder = read_cache_dir_override(data_folder);
  if (!folder) return {};
  return {"-CacheDirectory", utf8_of(*folder)};
}

std::vector<std::string> log_tail_lines(const fs::path& path) {
  const auto tail = read_tail(path);
  if (!tail) return {};
  std::string text = to_valid_utf8(tail->first);
  std::string_view view = text;
  if (tail->second) {
    const std::size_t end = view.find_first_of("\r\n");
    view = end == std::string_view::npos ? std::string_view() : view.substr(end + 1);
  }
  const std::string clean = strip_controls(view);
  std::vector<std::string> lines;
  std::string_view rest = clean;
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of("\r\n");
    const std::string_view line = trim_end(rest.substr(0, end));
    if (!trim_unicode(line).empty()) lines.push_back(first_chars(line, kTailLineChars));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (lines.size() > kTailLines)
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kTailLines));
  return lines;
}

}  // namespace pm
