#pragma once
// Opening an archive with libzip, from a file or from memory, for the archive layer's own
// readers. Not for use outside src/archive.
#include <zip.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pm::zip_detail {

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

struct OpenError {
  int zip_code = 0;     // ZIP_ER_*
  int system_code = 0;  // errno where the failure was the system's
  std::string text;     // libzip's description
};

// Where an archive comes from; a reader thread opens a handle of its own from it.
struct ArchiveOrigin {
  const std::filesystem::path* file = nullptr;  // or
  std::string_view bytes;                       // held by the caller while handles live
};

// `thorough` also compares every entry's local header with the central directory, as the
// first opening of an archive must; a further handle on the same, unchanged archive (another
// reader thread's) may skip that repeated work.
std::expected<ZipHandle, OpenError> open_zip(const ArchiveOrigin& origin, bool thorough = true);

// An entry that a system made as a link: a Unix link mode, or the reparse-point attribute of
// an archive made on Windows (links and junctions).
bool is_link_entry(zip_t* archive, zip_uint64_t index);

// The entry's name as the checks of names must see it: UTF-8 when the entry is flagged so (or
// plain ASCII), else decoded from code page 437 as `flags` asks (ZIP_FL_ENC_STRICT, or 0 for
// libzip's guess), except that every byte below 0x80 keeps its ASCII meaning. libzip draws the
// control bytes of an unflagged name as pictures (0x01 as U+263A), which no check of control
// characters would catch. Nothing when the entry has no name.
std::optional<std::string> entry_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags);

}  // namespace pm::zip_detail
