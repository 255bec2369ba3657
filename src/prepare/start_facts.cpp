/*
 * Reduces the end of a log file to a few readable lines for a failure event. The order matters:
 * the bytes are made valid UTF-8 before anything decodes them, a cut first line goes before
 * cleaning, and control characters go before lines are split, trimmed and counted. An unreadable
 * file and a log with nothing printable both give an empty list.
 */
#include "prepare/start_facts.hpp"

#include <algorithm>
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

// The platform's reader refuses a FIFO or a device in the log's place without waiting on it.
std::optional<std::pair<std::string, bool>> read_tail(const fs::path& path) {
  auto tail = read_file_tail(path, kTailBytes);
  if (!tail) return std::nullopt;
  return std::pair{std::move(tail->bytes), tail->cut};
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
      // When no letter ends the sequence, j is the text's size and i lands past it, which ends the
      // loop and drops the remainder.
      i = j + 1;
      continue;
    }
    const CodePoint cp = decode_utf8_at(text, i);
    // Carriage returns survive because log_tail_lines splits on them: "10%\r20%" gives two lines.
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

std::vector<std::string> log_tail_lines(const fs::path& path) {
  const auto tail = read_tail(path);
  if (!tail) return {};
  std::string text = to_valid_utf8(tail->first);
  std::string_view view = text;
  if (tail->second) {
    // If the cut line ends in "\r\n", the view then starts with the "\n"; that makes an empty
    // line, which the loop below skips.
    const std::size_t end = view.find_first_of("\r\n");
    view = end == std::string_view::npos ? std::string_view() : view.substr(end + 1);
  }
  const std::string clean = strip_controls(view);
  std::vector<std::string> lines;
  std::string_view rest = clean;
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of("\r\n");
    const std::string_view line = trim_end(rest.substr(0, end));
    // The two-sided trim only tests for blankness; the stored line keeps its indentation.
    if (!trim_unicode(line).empty()) lines.push_back(first_chars(line, kTailLineChars));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (lines.size() > kTailLines)
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kTailLines));
  return lines;
}

}  // namespace pm
