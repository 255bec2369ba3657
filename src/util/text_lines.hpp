#pragma once
// Splitting a text into its lines, for the readers of logs and records that other programs
// write with either line ending.
#include <string_view>
#include <vector>

namespace pm {

// The lines of a text, without their "\n" or "\r\n"; a last line without a line feed counts,
// an empty text has none.
inline std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool fed = end != std::string_view::npos;
    if (!fed) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (fed && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = fed ? end + 1 : end;
  }
  return lines;
}

}  // namespace pm
