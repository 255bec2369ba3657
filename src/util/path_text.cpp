#include "util/path_text.hpp"

#include <system_error>

#include "util/unicode_text.hpp"

namespace pm {

std::string utf8_of(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string lossy_utf8_of(const std::filesystem::path& path) {
  if constexpr (sizeof(std::filesystem::path::value_type) == 2) {
    // A Windows name is any sequence of 16-bit units, where the library's own conversion
    // throws at an unpaired surrogate: each of those becomes U+FFFD.
    const auto& units = path.native();
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
      char32_t c = static_cast<char32_t>(units[i]);
      const bool high = c >= 0xD800 && c <= 0xDBFF;
      const char32_t next = i + 1 < units.size() ? static_cast<char32_t>(units[i + 1]) : 0;
      if (high && next >= 0xDC00 && next <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
      }
      append_utf8(out, c);
    }
    return out;
  }
  std::string text = utf8_of(path);
  if (is_valid_utf8(text)) return text;
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const CodePoint c = decode_utf8_at(text, pos);
    append_utf8(out, c.value);
    pos += c.length;
  }
  return out;
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

bool is_plain_file(const std::filesystem::path& path) {
  std::error_code ec;
  return entry_type(path, ec) == std::filesystem::file_type::regular;
}

bool is_plain_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return entry_type(path, ec) == std::filesystem::file_type::directory;
}

bool path_is_taken(const std::filesystem::path& path) {
  std::error_code ec;
  const auto type = entry_type(path, ec);
  return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

}  // namespace pm
