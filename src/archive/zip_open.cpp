#include "archive/zip_open.hpp"

#include <cstring>

#include "util/path_text.hpp"
#include "util/unicode_text.hpp"

namespace pm::zip_detail {
namespace {

OpenError error_of(zip_error_t* error) {
  OpenError out;
  out.zip_code = zip_error_code_zip(error);
  if (zip_error_system_type(error) == ZIP_ET_SYS) out.system_code = zip_error_code_system(error);
  out.text = zip_error_strerror(error);
  return out;
}

}  // namespace

std::expected<ZipHandle, OpenError> open_zip(const ArchiveOrigin& origin, bool thorough) {
  const int flags = ZIP_RDONLY | (thorough ? ZIP_CHECKCONS : 0);
  if (origin.file != nullptr) {
    int code = 0;
    // libzip takes the name as UTF-8 on every system.
    zip_t* archive = zip_open(utf8_of(*origin.file).c_str(), flags, &code);
    if (archive != nullptr) return ZipHandle(archive);
    zip_error_t error;
    zip_error_init_with_code(&error, code);  // takes errno for a system failure
    OpenError failed = error_of(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(failed));
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(origin.bytes.data(), origin.bytes.size(), 0, &error);
  zip_t* archive = source == nullptr ? nullptr : zip_open_from_source(source, flags, &error);
  if (archive == nullptr) {
    if (source != nullptr) zip_source_free(source);
    OpenError failed = error_of(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(failed));
  }
  zip_error_fini(&error);
  return ZipHandle(archive);
}

// The type bits of a Unix mode as the ZIP external attributes carry it (high 16 bits).
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixLink = 0120000;
// FILE_ATTRIBUTE_REPARSE_POINT: links and junctions of an archive made on Windows.
constexpr std::uint32_t kDosReparsePoint = 0x400;

bool is_link_entry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
    return false;
  }
  if (system == ZIP_OPSYS_UNIX) return ((attributes >> 16) & kUnixTypeMask) == kUnixLink;
  if (system == ZIP_OPSYS_DOS || system == ZIP_OPSYS_WINDOWS_NTFS) {
    return (attributes & kDosReparsePoint) != 0;
  }
  return false;
}

std::optional<std::string> entry_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  const char* decoded = zip_get_name(archive, index, flags);
  if (decoded == nullptr) return std::nullopt;
  const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  if (raw == nullptr || std::strcmp(raw, decoded) == 0) return std::string(decoded);
  // Decoded from code page 437: one code point for each byte of the stored name.
  const std::string_view text(decoded);
  std::string name;
  std::size_t at = 0;
  for (const char byte : std::string_view(raw)) {
    if (at >= text.size()) return std::string(decoded);  // not a byte-for-byte decoding
    const CodePoint point = decode_utf8_at(text, at);
    if (static_cast<unsigned char>(byte) < 0x80) {
      name += byte;
    } else {
      name.append(text, at, point.length);
    }
    at += point.length;
  }
  if (at != text.size()) return std::string(decoded);
  return name;
}

}  // namespace pm::zip_detail
