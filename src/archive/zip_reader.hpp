#pragma once
// Reading ZIP archives on libzip: the central directory, each entry's name, size and kind,
// and its content streamed in pieces, never loaded whole. One reader is one libzip handle,
// which is not safe to share between threads: work on several threads opens one each.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

struct zip;

namespace pm {

struct ZipOpenError {
  enum class Kind {
    Unreadable,    // the file itself cannot be opened: the system's text
    NotAnArchive,  // the file opens but holds no archive the reader accepts: its text
    // The archive is refused for its names: two entries of one name, or a control character in
    // a name flagged as UTF-8 (which the reader would take for damage). The reader's text.
    SameName,
    ControlInName,
    // A name flagged as UTF-8 that is not, which the reader refuses on open: damage of that
    // name. The reader's text.
    DamagedName,
  };
  Kind kind;
  std::string text;
};

struct ZipEntryInfo {
  std::uint64_t index = 0;
  // UTF-8: the name as written when the entry is flagged as UTF-8, else read as code page 437,
  // as the format says; a NUL or another control byte of the stored name stays as it is.
  std::string name;
  // The name is flagged as UTF-8 but is not (an overlong form, a surrogate, beyond U+10FFFF),
  // or the central directory does not read as the reader read it: the archive is damaged.
  // `name` is then empty.
  bool name_damaged = false;
  bool folder = false;     // the name ends with "/" or "\"
  std::uint64_t size = 0;  // the uncompressed size the archive declares
  // A symbolic link by the Unix mode of an entry made on Unix, or a reparse point (link or
  // junction) by the attributes of one made on MS-DOS or Windows.
  bool link = false;
};

struct ZipReadError {
  enum class Kind {
    Damaged,  // the content does not match what the archive declares (CRC, size, bad data)
    Failed,   // anything else: reading the archive file, the sink, an unsupported method
  };
  Kind kind;
  std::string text;
};

class ZipReader {
 public:
  // The archive is read as its central directory says; on open, two entries of one name are
  // refused, and so is a directory record whose local header is not where it says.
  static std::expected<ZipReader, ZipOpenError> open(const std::filesystem::path& path);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  std::uint64_t entry_count() const { return count_; }
  // The error is the reader's text.
  Result<ZipEntryInfo> entry(std::uint64_t index) const;

  // Hands the entry's content to `sink` piece by piece, at most `limit` bytes in all, and
  // answers how many it handed on. Content shorter than the limit is read to its end, where
  // the reader checks its CRC and its declared size; a caller that wants that check for
  // content of a known size asks for one byte more than it expects.
  std::expected<std::uint64_t, ZipReadError> read(
      std::uint64_t index, std::uint64_t limit,
      const std::function<Status(std::string_view)>& sink) const;

 private:
  ZipReader(::zip* archive, std::vector<std::optional<std::string>> names);
  ::zip* archive_ = nullptr;
  std::uint64_t count_ = 0;
  std::vector<std::optional<std::string>> names_;  // nothing where the name is damaged
  mutable std::vector<char> buffer_;
};

}  // namespace pm
