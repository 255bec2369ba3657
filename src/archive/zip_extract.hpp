#pragma once
// Unpacking of the engine archives. Every entry name is checked before anything is written,
// so that an archive can only ever create files and folders inside the destination; files
// are created new (never through an existing name or link), the reader checks each entry's
// CRC-32 while it is read, and independent entries are unpacked on several cores.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "archive/entry_names.hpp"
#include "util/result.hpp"

namespace pm {

inline constexpr std::size_t kMaxArchiveEntries = 4096;
inline constexpr std::string_view kUnsafePathText = "unsafe path in the archive";
inline constexpr std::string_view kUnexpectedArchiveText = "unexpected archive";

struct ExtractOptions {
  std::size_t max_entries = kMaxArchiveEntries;
  // Threads that unpack file entries; 0 picks one per core (at most 16).
  unsigned workers = 0;
};

// Empties (or creates) the destination and unpacks the archive into it. The error is the
// system's or the ZIP reader's text (its text for damage also for a name flagged as UTF-8
// that is not), "unexpected archive" for too many entries, or "unsafe path in the archive" for
// a name that would leave the destination or holds a control character, a link, or a name
// given twice. What was unpacked before a failure stays for the caller to remove.
Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& destination,
                   const ExtractOptions& options = {});
// The same for an archive held in memory.
Status extract_zip_bytes(std::string_view bytes, const std::filesystem::path& destination,
                         const ExtractOptions& options = {});

}  // namespace pm
