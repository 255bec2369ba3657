#include "archive/zip_open.hpp"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <set>
#include <system_error>

#include "platform/files.hpp"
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

OpenError error_of_code(int zip_code) {
  zip_error_t error;
  zip_error_init_with_code(&error, zip_code);
  OpenError out = error_of(&error);
  zip_error_fini(&error);
  return out;
}

std::expected<ZipHandle, OpenError> open_unchecked(const ArchiveOrigin& origin) {
  if (origin.file != nullptr) {
    int code = 0;
    // libzip takes the name as UTF-8 on every system.
    zip_t* archive = zip_open(utf8_of(*origin.file).c_str(), ZIP_RDONLY, &code);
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
  zip_t* archive = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    if (source != nullptr) zip_source_free(source);
    OpenError failed = error_of(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(failed));
  }
  zip_error_fini(&error);
  return ZipHandle(archive);
}

}  // namespace

std::expected<ZipHandle, OpenError> open_zip(const ArchiveOrigin& origin, bool thorough) {
  auto opened = open_unchecked(origin);
  if (!opened || !thorough) return opened;
  if (auto refused = check_opened(opened->get(), origin)) return std::unexpected(*refused);
  return opened;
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

namespace {

// One record of the central directory as stored: libzip hands out a name only with its NULs
// made blanks, and tells nothing of the UTF-8 flag or of where the entry's local header is.
struct StoredName {
  std::string bytes;     // the name of a Unicode path field in place of the stored one
  bool utf8 = false;     // general-purpose bit 11, or a name from a Unicode path field
  std::string stored;    // the record's name field as it is, as the local header repeats it
  bool flagged = false;  // general-purpose bit 11
  std::uint64_t local_offset = 0;
};

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kRecordSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEnd64LocatorSize = 20;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kRecordSize = 46;
constexpr std::size_t kMaxComment = 0xFFFF;
constexpr std::uint16_t kUtf8Flag = 0x0800;
// The extra field that carries a record's name in UTF-8 ("up").
constexpr std::uint16_t kUnicodePathField = 0x7075;
// The ZIP64 extra field: the 64-bit values of the record's fields that hold 0xFFFFFFFF.
constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint64_t kOverflow32 = 0xFFFFFFFF;
// The end records that libzip could take, at most: an archive has one, and each is a whole
// directory to read. An archive with more is refused, not checked in part.
constexpr std::size_t kMaxEndRecords = 8;
// Far above the directory of any archive the launcher takes (a few thousand entries), and a
// bound on what a lying end record makes us read; an archive whose directory is larger is
// refused.
constexpr std::uint64_t kMaxDirectoryBytes = 64ull << 20;
// libzip reads on past an end record's count of records, 65536 at a time, while the directory
// has room for another record (not so in a ZIP64 one): Info-ZIP stores the count of an archive
// of more entries modulo 65536 rather than write ZIP64 records.
constexpr std::uint64_t kCountWrap = 0x10000;
constexpr std::uint64_t kMaxOffset = 0x7FFFFFFFFFFFFFFF;

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

std::optional<std::uint64_t> origin_size(const ArchiveOrigin& origin) {
  if (origin.file == nullptr) return origin.bytes.size();
  std::error_code ec;
  const auto size = std::filesystem::file_size(*origin.file, ec);
  if (ec) return std::nullopt;
  return size;
}

std::optional<std::string> read_range(const ArchiveOrigin& origin, std::uint64_t offset,
                                      std::uint64_t size, std::uint64_t total) {
  if (offset > total || size > total - offset) return std::nullopt;
  if (origin.file == nullptr) {
    return std::string(
        origin.bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)));
  }
  std::string out(static_cast<std::size_t>(size), '\0');
  const auto got = read_file_range(*origin.file, offset, out);
  if (!got || *got != out.size()) return std::nullopt;
  return out;
}

// The data of the first extra field of that id among a record's extra fields.
std::optional<std::string_view> extra_field(std::string_view extra, std::uint64_t wanted) {
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    const auto id = little_endian(extra, at, 2);
    const auto length = static_cast<std::size_t>(little_endian(extra, at + 2, 2));
    if (extra.size() - at - 4 < length) return std::nullopt;
    if (id == wanted) return extra.substr(at + 4, length);
    at += 4 + length;
  }
  return std::nullopt;
}

// The name of a Unicode path extra field among a record's extra fields, where it is there and
// stands for the stored name (its checksum is the stored name's): archivers that write the
// stored name in a code page give the UTF-8 name there, and libzip takes that name in its place.
std::optional<std::string> unicode_path(std::string_view extra, std::string_view stored) {
  const auto field = extra_field(extra, kUnicodePathField);
  if (!field || field->size() < 5 || (*field)[0] != 1) return std::nullopt;
  const auto checksum = static_cast<std::uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(stored.data()),
            static_cast<uInt>(stored.size())));
  if (little_endian(*field, 1, 4) != checksum) return std::nullopt;
  const std::string_view name = field->substr(5);
  // libzip keeps the stored name where this one is no UTF-8.
  if (!is_valid_utf8(name)) return std::nullopt;
  return std::string(name);
}

// Where the record says its local header is: its offset field, or the ZIP64 extra field's value
// where that overflowed (after the sizes that overflowed too).
std::uint64_t local_offset(std::string_view record, std::string_view extra) {
  const std::uint64_t offset = little_endian(record, 42, 4);
  if (offset != kOverflow32) return offset;
  // Without the value there (libzip reads no such record), the offset as it stands, where no
  // local header is.
  const auto field = extra_field(extra, kZip64Field);
  if (!field) return offset;
  std::size_t at = 0;
  if (little_endian(record, 24, 4) == kOverflow32) at += 8;  // uncompressed size
  if (little_endian(record, 20, 4) == kOverflow32) at += 8;  // compressed size
  if (field->size() < at + 8) return offset;
  return little_endian(*field, at, 8);
}

// Where an end record says its directory is, as libzip reads it.
struct DirectoryPlace {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
  bool zip64 = false;  // named by a ZIP64 end record
  auto operator<=>(const DirectoryPlace&) const = default;
};

// What the end record at `at` of the archive's tail, `tail_at` bytes into the archive, names
// by libzip's reading of end records: nothing where libzip passes over it before it reads any
// directory (another disk, counts that differ, a directory that would reach past the record, a
// comment longer than what follows). Where a ZIP64 end locator stands right before it, that is
// the directory of the ZIP64 end record, whatever the plain record's fields hold, overflowed or
// not: libzip then reads no field of the plain record but its comment's length, and takes
// nothing from that record where the ZIP64 one is not there. `unread` is set where the ZIP64
// end record could not be read.
std::optional<DirectoryPlace> place_of_end(const ArchiveOrigin& origin, std::string_view tail,
                                           std::uint64_t tail_at, std::size_t at,
                                           std::uint64_t total, bool& unread) {
  const std::uint64_t end_at = tail_at + at;
  if (little_endian(tail, at + 20, 2) > tail.size() - at - kEndSize) return std::nullopt;
  DirectoryPlace place;
  std::uint64_t directory_end_limit = end_at;
  if (at >= kEnd64LocatorSize &&
      little_endian(tail, at - kEnd64LocatorSize, 4) == kEnd64LocatorSignature) {
    const std::size_t locator = at - kEnd64LocatorSize;
    const std::uint64_t end64_at = little_endian(tail, locator + 8, 8);
    if (end64_at > kMaxOffset || end64_at + kEnd64Size > tail_at + locator) return std::nullopt;
    const auto end64 = read_range(origin, end64_at, kEnd64Size, total);
    if (!end64) {
      unread = true;
      return std::nullopt;
    }
    if (little_endian(*end64, 0, 4) != kEnd64Signature) return std::nullopt;
    // The locator's disk fields, read as libzip reads them (two 16-bit halves of its disk
    // number), give way to the ZIP64 record's where they hold 0xFFFF.
    const auto disks = little_endian(tail, locator + 4, 2);
    const auto directory_disk = little_endian(tail, locator + 6, 2);
    if ((disks == 0xFFFF ? little_endian(*end64, 16, 4) : disks) != 0 ||
        (directory_disk == 0xFFFF ? little_endian(*end64, 20, 4) : directory_disk) != 0) {
      return std::nullopt;
    }
    if (little_endian(*end64, 24, 8) != little_endian(*end64, 32, 8)) return std::nullopt;
    place = {little_endian(*end64, 48, 8), little_endian(*end64, 40, 8),
             little_endian(*end64, 32, 8), true};
    if (place.offset > kMaxOffset) return std::nullopt;
    directory_end_limit = end64_at;
  } else {
    if (little_endian(tail, at + 4, 4) != 0) return std::nullopt;  // this disk, its directory's
    if (little_endian(tail, at + 8, 2) != little_endian(tail, at + 10, 2)) return std::nullopt;
    place = {little_endian(tail, at + 16, 4), little_endian(tail, at + 12, 4),
             little_endian(tail, at + 10, 2), false};
  }
  if (place.size > directory_end_limit || place.offset > directory_end_limit - place.size) {
    return std::nullopt;
  }
  return place;
}

// How one directory read, as libzip would read it.
enum class DirectoryRead {
  Records,      // the records libzip reads there
  NoDirectory,  // libzip reads none there
  Unread,       // not read here: too large, or the read failed
};

// The records of the directory at `place`, read on as libzip reads past a count stored modulo
// 65536. libzip takes the directory only where its records fill it to the byte: one that runs
// past the directory's end, or fewer or more records than the count, is none.
DirectoryRead read_directory(const ArchiveOrigin& origin, const DirectoryPlace& place,
                             std::uint64_t total, std::vector<StoredName>& names) {
  names.clear();
  if (place.count > place.size / kRecordSize) return DirectoryRead::NoDirectory;
  if (place.size > kMaxDirectoryBytes) return DirectoryRead::Unread;
  const auto directory = read_range(origin, place.offset, place.size, total);
  if (!directory) return DirectoryRead::Unread;
  const std::string_view bytes(*directory);
  names.reserve(static_cast<std::size_t>(place.count));
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < kRecordSize || little_endian(bytes, at, 4) != kRecordSignature) {
      return DirectoryRead::NoDirectory;
    }
    const auto flags = little_endian(bytes, at + 8, 2);
    const auto name_length = static_cast<std::size_t>(little_endian(bytes, at + 28, 2));
    const auto extra_length = static_cast<std::size_t>(little_endian(bytes, at + 30, 2));
    const std::size_t rest = name_length + extra_length + little_endian(bytes, at + 32, 2);
    if (bytes.size() - at - kRecordSize < rest) return DirectoryRead::NoDirectory;
    const std::string_view name = bytes.substr(at + kRecordSize, name_length);
    const std::string_view extra = bytes.substr(at + kRecordSize + name_length, extra_length);
    StoredName record{std::string(name), (flags & kUtf8Flag) != 0, std::string(name),
                      (flags & kUtf8Flag) != 0, local_offset(bytes.substr(at, kRecordSize), extra)};
    if (auto unicode = unicode_path(extra, name)) {
      record.bytes = std::move(*unicode);
      record.utf8 = true;
    }
    names.push_back(std::move(record));
    at += kRecordSize + rest;
  }
  const std::uint64_t read = names.size();
  const bool counted = read == place.count || (!place.zip64 && read > place.count &&
                                               (read - place.count) % kCountWrap == 0);
  return counted ? DirectoryRead::Records : DirectoryRead::NoDirectory;
}

// Hands `visit` the directory of each end record of the archive's tail that libzip could take,
// from the last one back, with the archive's size, until `visit` answers true. libzip looks at
// every end record of the tail, and of those whose directories it reads, takes one by rules of
// its own. Answers false where one of those directories was not reached: not read here, or
// past kMaxEndRecords; the one that libzip took may be that one.
bool visit_directories(
    const ArchiveOrigin& origin,
    const std::function<bool(std::vector<StoredName>&, std::uint64_t total)>& visit) {
  const auto total = origin_size(origin);
  if (!total) return false;
  if (*total < kEndSize) return true;
  const std::uint64_t tail_size =
      std::min<std::uint64_t>(*total, kEndSize + kMaxComment + kEnd64LocatorSize);
  const std::uint64_t tail_at = *total - tail_size;
  const auto tail = read_range(origin, tail_at, tail_size, *total);
  if (!tail) return false;
  // One pass over the tail finds them all; one place named twice is read once.
  std::vector<DirectoryPlace> places;
  std::set<DirectoryPlace> seen;
  for (std::size_t at = tail->size() - kEndSize + 1; at-- > 0;) {
    if (little_endian(*tail, at, 4) != kEndSignature) continue;
    bool unread = false;
    const auto place = place_of_end(origin, *tail, tail_at, at, *total, unread);
    if (unread) return false;
    if (!place || !seen.insert(*place).second) continue;
    if (places.size() == kMaxEndRecords) return false;
    places.push_back(*place);
  }
  std::vector<StoredName> names;
  for (const auto& place : places) {
    const auto read = read_directory(origin, place, *total, names);
    if (read == DirectoryRead::Unread) return false;
    if (read == DirectoryRead::Records && visit(names, *total)) return true;
  }
  return true;
}

// The name with its NULs as libzip gives it.
std::string blanked(std::string_view bytes) {
  std::string out(bytes);
  std::replace(out.begin(), out.end(), '\0', ' ');
  return out;
}

std::optional<std::string> checked_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags,
                                        const StoredName& stored) {
  const std::string& bytes = stored.bytes;
  if (stored.utf8 || is_ascii(bytes)) {
    if (!is_valid_utf8(bytes)) return std::nullopt;
    return bytes;
  }
  // libzip's guess takes a name that reads as UTF-8 as written; strictly, or when the name is
  // not valid UTF-8 by every rule, it is code page 437.
  if ((flags & ZIP_FL_ENC_STRICT) == 0 && is_valid_utf8(bytes)) return bytes;
  const char* decoded = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
  if (decoded == nullptr) return std::nullopt;
  // One code point for each byte of the stored name.
  const std::string_view text(decoded);
  std::string name;
  std::size_t at = 0;
  for (const char byte : bytes) {
    if (at >= text.size()) return std::nullopt;
    const CodePoint point = decode_utf8_at(text, at);
    if (static_cast<unsigned char>(byte) < 0x80) {
      name += byte;
    } else {
      name.append(text, at, point.length);
    }
    at += point.length;
  }
  if (at != text.size()) return std::nullopt;
  return name;
}

bool has_c0_control(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(),
                     [](char c) { return c != '\0' && static_cast<unsigned char>(c) < 0x20; });
}

// Whether the directory as read here is the one libzip read: the same names, NULs aside.
bool reads_as_libzip(zip_t* archive, const std::vector<StoredName>& names) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (names.size() != static_cast<std::size_t>(count < 0 ? 0 : count)) return false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const char* raw = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
    if (raw == nullptr || blanked(names[i].bytes) != raw) return false;
  }
  return true;
}

// The directory that libzip read, as stored: that of the end records libzip could take whose
// directories read as libzip's, where they agree on every name as the checks of names see it
// (libzip gives a NUL and a blank alike). Nothing where they differ, or where a directory that
// libzip could take was not read.
std::optional<std::vector<StoredName>> libzip_directory(zip_t* archive,
                                                        const ArchiveOrigin& origin) {
  std::optional<std::vector<StoredName>> found;
  bool agree = true;
  const bool reached =
      visit_directories(origin, [&](std::vector<StoredName>& names, std::uint64_t) {
        if (!reads_as_libzip(archive, names)) return false;
        if (!found) {
          found = std::move(names);
          return false;
        }
        agree = std::equal(names.begin(), names.end(), found->begin(), found->end(),
                           [](const StoredName& a, const StoredName& b) {
                             return a.bytes == b.bytes && a.utf8 == b.utf8;
                           });
        return !agree;
      });
  if (!reached || !agree) return std::nullopt;
  return found;
}

// Whether a local header begins at the record's offset under the record's name. The rest of
// the local header may differ from the record as the format allows (sizes and CRC left to a
// data descriptor, another version needed, other extra fields).
bool local_header_matches(const ArchiveOrigin& origin, const StoredName& record,
                          std::uint64_t total) {
  // Read as every other part of the archive is, through the readers that open nothing but a
  // regular file.
  const auto header =
      read_range(origin, record.local_offset, kLocalSize + record.stored.size(), total);
  if (!header) return false;
  return little_endian(*header, 0, 4) == kLocalSignature &&
         little_endian(*header, 26, 2) == record.stored.size() &&
         std::string_view(*header).substr(kLocalSize) == record.stored;
}

}  // namespace

std::optional<OpenError> check_opened(zip_t* archive, const ArchiveOrigin& origin) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  // libzip finds an entry by its name as it reads it (flags 0), the name that two entries
  // may not share.
  std::set<std::string, std::less<>> seen;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (name != nullptr && !seen.emplace(name).second) return error_of_code(ZIP_ER_EXISTS);
  }
  // libzip reads the directory of one end record of the archive's tail: it passes over end
  // records by rules of its own (their disk numbers and counts, where their directories end,
  // whether their records fill them), and of several that stand it takes the one that its own
  // comparison with the local headers likes best. That last choice is not followed here: every
  // directory that libzip could take and that reads as libzip's is checked, so the one libzip
  // read is among them. Where one that libzip could take was not read, or none reads as
  // libzip's, the archive is refused rather than checked against another directory.
  std::optional<OpenError> refused;
  bool found = false;
  const bool reached =
      visit_directories(origin, [&](const std::vector<StoredName>& records, std::uint64_t total) {
        if (!reads_as_libzip(archive, records)) return false;
        found = true;
        for (const auto& record : records) {
          if (!local_header_matches(origin, record, total)) {
            refused = error_of_code(ZIP_ER_INCONS);
            return true;
          }
        }
        return false;
      });
  if (refused) return refused;
  if (!reached || (!found && count > 0)) return error_of_code(ZIP_ER_INCONS);
  return std::nullopt;
}

std::optional<NameRefusal> open_refusal(int zip_code, const ArchiveOrigin& origin) {
  if (zip_code == ZIP_ER_EXISTS) return NameRefusal::SameName;
  if (zip_code != ZIP_ER_INCONS) return std::nullopt;
  // libzip refused the archive, so there is no directory of its to compare with: the names
  // are those of the last end record that libzip could take.
  std::optional<std::vector<StoredName>> names;
  visit_directories(origin, [&](std::vector<StoredName>& records, std::uint64_t) {
    names = std::move(records);
    return true;
  });
  if (!names) return std::nullopt;
  for (const auto& name : *names) {
    if (name.utf8 && is_valid_utf8(name.bytes) && has_c0_control(name.bytes)) {
      return NameRefusal::ControlCharacter;
    }
    if (name.flagged && !is_valid_utf8(name.stored)) return NameRefusal::DamagedName;
  }
  return std::nullopt;
}

std::vector<std::optional<std::string>> entry_names(zip_t* archive, const ArchiveOrigin& origin,
                                                    zip_flags_t flags) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  std::vector<std::optional<std::string>> out(count < 0 ? 0 : static_cast<std::size_t>(count));
  const auto stored = libzip_directory(archive, origin);
  if (!stored) return out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = checked_name(archive, i, flags, (*stored)[i]);
  }
  return out;
}

std::string inconsistent_text() { return error_of_code(ZIP_ER_INCONS).text; }

}  // namespace pm::zip_detail
