#pragma once
// Reading a ZIP archive held in memory (a download or a small local archive that was read,
// sized and verified whole), entry by entry, and the strict entry-name rule for unpacking into
// a folder that shares its parent with other files.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace pm {

// The components of an entry name that names every part of its place plainly, or nothing.
// On top of enclosed_entry_name's rules (no NUL, no root, drive or stream, no "..", no device
// name), "/" and "\" both separate and no component may be empty or "." or end in a dot or a
// blank: Windows drops those, so two different names would reach one file. One trailing
// separator (a folder entry) is allowed; the components never include it.
std::optional<std::vector<std::string>> plain_entry_components(std::string_view name);

struct MemoryZipEntry {
  // As stored when flagged as UTF-8 (or plain ASCII), else read as code page 437 unless it is
  // valid UTF-8; a NUL or another control byte stays as it is.
  std::string name;
  std::uint64_t size = 0;  // declared uncompressed size
  bool folder = false;     // the name ends with "/" or "\"
  bool link = false;       // a symbolic link, or a link or junction made on Windows
};

class MemoryZip {
 public:
  // Reads the central directory of the bytes, which must outlive the reader. The error is
  // the ZIP reader's text.
  static Result<MemoryZip> open(std::string_view bytes);
  MemoryZip(MemoryZip&&) noexcept;
  MemoryZip& operator=(MemoryZip&&) noexcept;
  ~MemoryZip();

  std::uint64_t entry_count() const;
  // A name flagged as UTF-8 that is not valid UTF-8 is damage: the reader's text for that.
  Result<MemoryZipEntry> entry(std::uint64_t index) const;
  // Hands the entry's uncompressed bytes to `take` in pieces of at most 8 KiB, checking the
  // entry's CRC-32 at its end; the first error of `take` or of the reader ends it.
  Status read(std::uint64_t index, const std::function<Status(std::string_view)>& take) const;

 private:
  struct Impl;
  explicit MemoryZip(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pm
