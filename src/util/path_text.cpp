/*
 * Converts paths to and from UTF-8 and answers what stands at a path. On Windows utf8_of goes
 * through lossy_utf8_of, elsewhere it is the other way round, so neither ends up calling itself.
 * exact_utf8_of is for callers that must not get an altered name: it gives nothing where the lossy
 * form would put in replacements. The file tests all rest on entry_type and turn its answer into a
 * yes or no without reporting the error code.
 */
#include "util/path_text.hpp"

#include <system_error>

#include "util/unicode_text.hpp"

namespace pm {

std::string utf8_of(const std::filesystem::path& path) {
#ifdef _WIN32
  return lossy_utf8_of(path);
#else
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
#endif
}

std::string lossy_utf8_of(const std::filesystem::path& path) {
#ifdef _WIN32
  // A Windows name is any UTF-16, which the library refuses to convert when a surrogate is
  // unpaired: each such one becomes U+FFFD here.
  const std::wstring& units = path.native();
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the increment takes the low half so
      // that it is not read again.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
#else
  std::string text = utf8_of(path);
  if (is_valid_utf8(text)) return text;
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const CodePoint c = decode_utf8_at(text, pos);
    append_utf8(out, c.value);
    pos += c.length;
  }
  return out;
#endif
}

std::optional<std::string> exact_utf8_of(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& units = path.native();
  for (std::size_t i = 0; i < units.size(); ++i) {
    const wchar_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Skips the low half of a proper pair, which would otherwise count as unpaired.
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return std::nullopt;
    }
  }
  // No unpaired surrogate is left at this point, so the lossy conversion replaces nothing.
  return lossy_utf8_of(path);
#else
  std::string text = utf8_of(path);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
#endif
}

std::filesystem::path path_from_utf8(std::string_view text) {
  // The char8_t string marks the bytes as UTF-8; plain chars would be read in the system's narrow
  // encoding on Windows.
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

bool exists_no_follow(const std::filesystem::path& path) {
  std::error_code ec;
  // Differs from path_is_taken on file_type::none, the standard library's type for a failed
  // status: it counts as existing here and as not taken there.
  return entry_type(path, ec) != std::filesystem::file_type::not_found;
}

}  // namespace pm
