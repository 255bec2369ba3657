#pragma once
// Reading single named entries out of an archive, from a file or from memory, with the error
// texts the runtime downloads answer. Nothing is written; an entry is found by its exact name
// (letter case and separators as stored).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kZipEntryNotFound = "specified file not found in archive";

// The texts of the reader's failures: "i/o error", "invalid Zip archive: <detail>",
// "unsupported Zip archive: <detail>", "specified file not found in archive",
// "provided password is incorrect"; a file that cannot be opened answers the system's text.
class ZipEntryReader {
 public:
  // The bytes are read in place: they must stay unchanged while the reader lives.
  static Result<ZipEntryReader> open_bytes(std::string_view bytes);
  static Result<ZipEntryReader> open_file(const std::filesystem::path& path);

  ZipEntryReader(ZipEntryReader&&) noexcept;
  ZipEntryReader& operator=(ZipEntryReader&&) noexcept;
  ~ZipEntryReader();

  // The entry's content, at most `limit` bytes of it: reading stops there, so a longer entry
  // comes back cut.
  Result<std::string> read_entry(std::string_view name, std::uint64_t limit);

 private:
  struct Impl;
  explicit ZipEntryReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pm
