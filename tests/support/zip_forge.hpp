#pragma once
// Writes ZIP archives byte by byte, with every field a hostile archive could lie in under the
// test's control: the name's bytes and its UTF-8 flag, the system that made the entry and its
// external attributes (a Unix link mode), the CRC and the declared sizes. libzip would write
// none of these lies, so the tests that need them forge the archive themselves.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pm::test {

struct ForgedEntry {
  std::string name;     // the bytes as stored
  std::string content;  // the uncompressed content
  bool deflate = false;
  bool utf8 = true;          // general purpose flag bit 11
  std::uint8_t made_by = 0;  // 0 MS-DOS, 3 Unix, 10 Windows NTFS
  std::uint32_t external_attributes = 0;
  // Lies: the CRC and the uncompressed size as declared (the real ones when not given).
  std::optional<std::uint32_t> crc;
  std::optional<std::uint32_t> declared_size;
  // Extra fields of the entry, as stored in its local header and its directory record.
  std::string extra;
  // How the local header differs from the directory record, as common archivers write it.
  enum class Local {
    Same,
    // libarchive's (bsdtar, cmake -E tar): flag bit 3 with the CRC and compressed size 0 but
    // the uncompressed size given, and a data descriptor after the data.
    DataDescriptor,
    // Info-ZIP's zip -fz: version 4.5 needed and both sizes in a ZIP64 extra field, where the
    // directory record says version 1.0; the record gives its uncompressed size and its offset
    // in a ZIP64 extra field too.
    Zip64,
  };
  Local local = Local::Same;
  // A lie: the offset that the directory record gives for the local header.
  std::optional<std::uint32_t> directory_offset;
  // A lie: bytes after the name in the local header only, whose name is then of another length
  // than the record's while it begins with every byte of it.
  std::string local_name_tail;

  static ForgedEntry file(std::string name, std::string content) {
    ForgedEntry e;
    e.name = std::move(name);
    e.content = std::move(content);
    return e;
  }
  static ForgedEntry folder(std::string name) { return file(std::move(name), ""); }
  // An entry made on Unix whose mode marks a symbolic link; the content is the target.
  static ForgedEntry unix_link(std::string name, std::string target) {
    ForgedEntry e = file(std::move(name), std::move(target));
    e.made_by = 3;
    e.external_attributes = 0120777u << 16;
    return e;
  }
};

// A Unicode path extra field that gives `utf8_name` for the stored name `stored` (its
// checksum is that of `stored` unless another is given).
std::string unicode_path_field(const std::string& stored, const std::string& utf8_name,
                               std::optional<std::uint32_t> checksum = std::nullopt);

// A folder, a stored file and a deflated file in each shape of local header that common
// archivers write (ForgedEntry::Local), under "descriptor/" and "zip64/".
std::vector<ForgedEntry> archiver_shaped_entries();

// How a forged archive ends.
struct ForgedEnd {
  // A ZIP64 end record, with its locator right before the plain end record, as zip -fz writes
  // it: the plain record gives the directory's offset as 0xFFFFFFFF, which the ZIP64 record
  // holds.
  bool zip64 = false;
  // A lie: a second directory after the first, whose records give the entries' names, in their
  // order, at the local headers of these entries (written after the entries' own, under their
  // own names, with their own contents). One end record names each directory, the plain ones
  // with their real offsets.
  std::vector<ForgedEntry> decoys = {};
  enum class DecoysNamedBy {
    Zip64Record,  // with `zip64`; the plain record names the entries' own directory
    PlainRecord,  // with `zip64`; the ZIP64 record names the entries' own directory
    // Without `zip64`: the plain end record, whose comment is a second end record that names
    // the entries' own directory and says it is disk 1 of several, which libzip refuses.
    EndRecordBeforeAnother,
  };
  DecoysNamedBy named_by = DecoysNamedBy::Zip64Record;
  // With EndRecordBeforeAnother: the second end record says disk 0, so that libzip could take
  // either directory.
  bool another_on_this_disk = false;
  // A lie: how the end record that names the decoys' directory misstates it, so that libzip
  // reads no directory there.
  enum class Misstated { Nothing, CountOverRecords, LastRecordPastEnd };
  Misstated decoys_misstated = Misstated::Nothing;
  // A file comment of that many blanks in each record of the decoys' directory, which makes a
  // large directory of few records.
  std::uint16_t decoy_record_comment = 0;
  // End records of no directory in the comment of the plain one (before the second end record
  // where there is one): each says one record in no bytes, which libzip tries and fails to
  // read, or, `strays_on_another_disk`, that it is disk 1 of several, which libzip passes over.
  std::size_t stray_end_records = 0;
  bool strays_on_another_disk = false;
};

// The end whose `named_by` record names a second directory of the entries' names, at the local
// headers of other entries: each under another name ("elsewhere/" before its own), of other
// content.
ForgedEnd decoy_end(const std::vector<ForgedEntry>& entries,
                    ForgedEnd::DecoysNamedBy named_by = ForgedEnd::DecoysNamedBy::Zip64Record);

// An archive to forge: its entries and how it ends.
struct ForgedZip {
  std::vector<ForgedEntry> entries;
  ForgedEnd end = {};
};

// The archives whose directory as libzip reads it puts a record at another entry's local
// header: `moved` (the entries with one record's offset changed) as it is, the entries with a
// local header whose name is longer than its record's, and the entries beside a decoy directory
// that libzip reads, by way of a ZIP64 record or of an end record before another, also past
// more end records than an archive has, and (of entries of their own) where the decoys'
// directory is larger than any the launcher takes or holds 65536 records more than its end
// record counts.
std::vector<ForgedZip> misread_archives(const std::vector<ForgedEntry>& entries,
                                        const std::vector<ForgedEntry>& moved);

std::string forge_zip_bytes(const std::vector<ForgedEntry>& entries, const ForgedEnd& end = {});
void forge_zip(const std::filesystem::path& path, const std::vector<ForgedEntry>& entries,
               const ForgedEnd& end = {});

// One record of an archive's central directory, as stored.
struct CentralRecord {
  std::string name;
  std::uint8_t made_by = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t size = 0;
  std::uint32_t external_attributes = 0;
  std::uint16_t extra_length = 0;
};
// The central directory of a plain (not ZIP64) archive; throws when there is none.
std::vector<CentralRecord> read_central_directory(const std::filesystem::path& path);

// Every entry's name and content, read back with the product's own reader; throws when the
// archive cannot be read.
std::vector<std::pair<std::string, std::string>> read_zip_entries(
    const std::filesystem::path& path);

// Whether unzip's own test of the archive (unzip -t) passes; on Windows, which has no unzip,
// whether the product's reader takes every entry with its CRC and size.
bool unzip_accepts(const std::filesystem::path& archive);

// The CRC-32 of the bytes, as ZIP stores it.
std::uint32_t zip_crc32(const std::string& bytes);

}  // namespace pm::test
