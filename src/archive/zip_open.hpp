#pragma once
// Opening an archive with libzip, from a file or from memory, for the archive layer's own
// readers. Not for use outside src/archive.
#include <zip.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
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

}  // namespace pm::zip_detail
