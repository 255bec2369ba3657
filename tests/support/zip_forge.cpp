/*
 * Builds ZIP archives as byte strings so that a test decides every field, and reads archives back
 * to check them. Each entry becomes a local header with its data, appended to one growing body,
 * and a directory record; the body, the directories and the end records are then joined in that
 * order, since the offsets in the records count from the start of the body. Decoys are entries
 * written after the real ones, with a second directory that gives the real names at the decoys'
 * headers. The readers at the end work from a path, either parsing the directory directly or going
 * through ZipReader.
 */
#include "support/zip_forge.hpp"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "archive/zip_reader.hpp"

namespace pm::test {
namespace {

// Writes the low byte first whatever the machine's own order, and drops the bits above 16. The end
// record counts rely on that: 65537 entries are stored as 1.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so 0x04034b50 comes out as the bytes 50 4B 03 04.
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

// Compresses the whole content in one call. ZIP holds bare deflate data, and the negative window
// bits make zlib leave out its own header and trailer, which a reader would otherwise take for
// compressed data.
std::string raw_deflate(const std::string& content) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // The bound leaves room for the worst case, so that a single Z_FINISH call can end the stream;
  // any result but Z_STREAM_END is therefore an error and not a request for more room.
  std::string out(deflateBound(&z, content.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  // avail_out now holds the unused room, and cutting it off leaves just the bytes written.
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::uint32_t zip_crc32(const std::string& bytes) {
  // The inner call gives zlib's starting value, so empty content has the checksum 0.
  return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0),
                                          reinterpret_cast<const Bytef*>(bytes.data()),
                                          static_cast<uInt>(bytes.size())));
}

std::string unicode_path_field(const std::string& stored, const std::string& utf8_name,
                               std::optional<std::uint32_t> checksum) {
  std::string field;
  put16(field, 0x7075);
  // The length covers what follows it: one version byte, four checksum bytes and the name. A name
  // of 3 bytes gives 8, in a field of 12 bytes with its id and length.
  put16(field, static_cast<std::uint32_t>(5 + utf8_name.size()));
  field += '\x01';  // version
  put32(field, checksum.value_or(zip_crc32(stored)));
  return field + utf8_name;
}

std::vector<ForgedEntry> archiver_shaped_entries() {
  std::vector<ForgedEntry> entries;
  for (const auto shape : {ForgedEntry::Local::DataDescriptor, ForgedEntry::Local::Zip64}) {
    const std::string top = shape == ForgedEntry::Local::Zip64 ? "zip64/" : "descriptor/";
    ForgedEntry folder = ForgedEntry::folder(top);
    ForgedEntry stored = ForgedEntry::file(top + "stored.txt", "stored under " + top);
    // A long run of one letter compresses well, so the compressed and uncompressed sizes differ
    // and a reader that mixes them up is noticed.
    ForgedEntry deflated = ForgedEntry::file(top + "deflated.txt", std::string(20'000, 'd'));
    deflated.deflate = true;
    for (ForgedEntry* e : {&folder, &stored, &deflated}) {
      // The shape is set before the copy is taken, since entries holds copies and not these
      // locals.
      e->local = shape;
      entries.push_back(*e);
    }
  }
  return entries;
}

ForgedEnd decoy_end(const std::vector<ForgedEntry>& entries, ForgedEnd::DecoysNamedBy named_by) {
  // zip64 follows from named_by here because forge_zip_bytes throws when the two disagree.
  ForgedEnd end{.zip64 = named_by != ForgedEnd::DecoysNamedBy::EndRecordBeforeAnother,
                .named_by = named_by};
  for (const auto& e : entries) {
    // Name and content both differ from the real entry's, so a read that lands on the decoy shows
    // in either.
    end.decoys.push_back(ForgedEntry::file("elsewhere/" + e.name, e.content + " and more"));
  }
  return end;
}

std::vector<ForgedZip> misread_archives(const std::vector<ForgedEntry>& entries,
                                        const std::vector<ForgedEntry>& moved) {
  using NamedBy = ForgedEnd::DecoysNamedBy;
  auto renamed = entries;
  // Changes the last entry only, so entries must not be empty.
  renamed.back().local_name_tail = ".other";
  std::vector<ForgedZip> out = {{moved, {}},
                                {renamed, {}},
                                {entries, decoy_end(entries)},
                                {entries, decoy_end(entries, NamedBy::EndRecordBeforeAnother)}};
  // Past more end records than an archive has: those that libzip passes over, and those whose
  // directories libzip tries and fails to read.
  for (const bool on_another_disk : {true, false}) {
    ForgedEnd end = decoy_end(entries, NamedBy::EndRecordBeforeAnother);
    // With the plain end record and the one after the strays, the archive holds 11 end records.
    end.stray_end_records = 9;
    end.strays_on_another_disk = on_another_disk;
    out.push_back({entries, end});
  }
  // Empty files in a number that a directory of records of long comments needs to pass 64 MiB,
  // and one past what 16 bits count.
  const auto files = [](std::size_t count) {
    std::vector<ForgedEntry> files;
    for (std::size_t i = 0; i < count; ++i) {
      files.push_back(ForgedEntry::file(std::to_string(i), ""));
      files.back().utf8 = false;  // which libzip then reads the comments of as they are
    }
    return files;
  };
  // 64 MiB divided by 65535 is 1024, and 8 more make 1032 records. Their comments alone take
  // 67,632,120 bytes, past the 67,108,864 of 64 MiB.
  const auto many = files((64u << 20) / 0xFFFF + 8);
  ForgedEnd large = decoy_end(many, NamedBy::EndRecordBeforeAnother);
  large.decoy_record_comment = 0xFFFF;
  out.push_back({many, large});
  // 65537 files, which the 16-bit count of the end record gives as 1.
  const auto wrapped = files(0x10001);
  out.push_back({wrapped, decoy_end(wrapped, NamedBy::EndRecordBeforeAnother)});
  return out;
}

namespace {

// The size of an end record without a comment. The length of a comment made of further end records
// is a multiple of it.
constexpr std::size_t kEndRecordSize = 22;

// Writes the entry's local header and data at the end of `body`, and gives its directory record
// under `record_name`.
std::string append_entry(std::string& body, const ForgedEntry& e, const std::string& record_name,
                         std::uint16_t record_comment = 0) {
  const std::string data = e.deflate ? raw_deflate(e.content) : e.content;
  // Taken over the uncompressed content even when the data is deflated, as ZIP requires.
  const std::uint32_t crc = e.crc.value_or(zip_crc32(e.content));
  // A declared size replaces only the uncompressed size. The compressed size stays true, so the
  // end of the data can still be found.
  const std::uint32_t size = e.declared_size.value_or(static_cast<std::uint32_t>(e.content.size()));
  const bool descriptor = e.local == ForgedEntry::Local::DataDescriptor;
  const bool zip64 = e.local == ForgedEntry::Local::Zip64;
  const std::uint16_t flags = (e.utf8 ? 0x0800 : 0) | (descriptor ? 0x0008 : 0);
  const std::uint16_t method = e.deflate ? 8 : 0;
  const auto compressed = static_cast<std::uint32_t>(data.size());
  // Must be read before anything is appended: the body's length at this point is where the local
  // header will begin.
  const std::uint32_t offset = e.directory_offset.value_or(static_cast<std::uint32_t>(body.size()));
  std::string local_extra = e.extra;
  std::string directory_extra = e.extra;
  // Each field holds two 64-bit values, hence 16 bytes, written as a low half and a zero high
  // half. Their order is fixed by the format, and they stand for just those header fields set to
  // 0xFFFFFFFF below: both sizes in the local header, the uncompressed size and the offset in the
  // directory record.
  if (zip64) {
    put16(local_extra, 0x0001);
    put16(local_extra, 16);
    put32(local_extra, size);
    put32(local_extra, 0);
    put32(local_extra, compressed);
    put32(local_extra, 0);
    put16(directory_extra, 0x0001);
    put16(directory_extra, 16);
    put32(directory_extra, size);
    put32(directory_extra, 0);
    put32(directory_extra, offset);
    put32(directory_extra, 0);
  }

  put32(body, 0x04034b50);
  put16(body, zip64 ? 45 : 20);
  put16(body, flags);
  put16(body, method);
  put16(body, 0);       // time
  put16(body, 0x0021);  // date: 1980-01-01
  put32(body, descriptor ? 0 : crc);
  put32(body, descriptor ? 0 : zip64 ? 0xFFFFFFFF : compressed);
  put32(body, zip64 ? 0xFFFFFFFF : size);
  // The length counts the tail too, so the local header is consistent in itself and the data is
  // still found behind it; only the comparison with the directory record fails.
  put16(body, static_cast<std::uint32_t>(e.name.size() + e.local_name_tail.size()));
  put16(body, static_cast<std::uint32_t>(local_extra.size()));
  body += e.name + e.local_name_tail;
  body += local_extra;
  body += data;
  if (descriptor) {
    put32(body, 0x08074b50);
    put32(body, crc);
    put32(body, compressed);
    put32(body, size);
  }

  std::string record;
  put32(record, 0x02014b50);
  // The system goes in the high byte, the version in the low one: made_by 3 gives 0x0314.
  put16(record, (static_cast<std::uint32_t>(e.made_by) << 8) | 20);
  put16(record, zip64 ? 10 : 20);
  put16(record, flags);
  put16(record, method);
  put16(record, 0);
  put16(record, 0x0021);
  put32(record, crc);
  put32(record, compressed);
  put32(record, zip64 ? 0xFFFFFFFF : size);
  // The name comes from the caller and not from the entry, which is how a decoy's record bears a
  // real entry's name.
  put16(record, static_cast<std::uint32_t>(record_name.size()));
  put16(record, static_cast<std::uint32_t>(directory_extra.size()));
  put16(record, record_comment);
  put16(record, 0);  // disk
  put16(record, 0);  // internal attributes
  put32(record, e.external_attributes);
  put32(record, zip64 ? 0xFFFFFFFF : offset);
  record += record_name;
  record += directory_extra;
  // The comment comes last in the record and must have the length stated above, or the next record
  // would be looked for at the wrong place.
  record.append(record_comment, ' ');
  return record;
}

}  // namespace

std::string forge_zip_bytes(const std::vector<ForgedEntry>& entries, const ForgedEnd& end) {
  using NamedBy = ForgedEnd::DecoysNamedBy;
  using Misstated = ForgedEnd::Misstated;
  // The plain end record of more entries gives their count modulo 65536, as Info-ZIP's zip
  // writes it.
  const bool decoys = !end.decoys.empty();
  // The loop over the decoys takes entries[i].name for each of them, so the two lists must be
  // equally long. The ZIP64 record must be there in exactly the two cases that set it against the
  // plain one.
  if (decoys && (end.decoys.size() != entries.size() ||
                 end.zip64 != (end.named_by != NamedBy::EndRecordBeforeAnother))) {
    throw std::runtime_error("decoys stand for each entry, named by an end record there is");
  }
  std::string body;
  std::string directory;
  for (const auto& e : entries) directory += append_entry(body, e, e.name);
  std::string second;
  for (std::size_t i = 0; i < end.decoys.size(); ++i) {
    second += append_entry(body, end.decoys[i], entries[i].name, end.decoy_record_comment);
  }
  // The two directories follow the body one after the other: a body of 100 bytes and a first
  // directory of 60 put them at 100 and 160.
  const std::uint64_t first_at = body.size();
  const std::uint64_t second_at = first_at + directory.size();
  // At most one of these two is true, and the end record whose flag is false names the entries'
  // own directory. Without decoys both are false, and the second directory's figures go unused.
  const bool zip64_second = decoys && end.named_by == NamedBy::Zip64Record;
  const bool plain_second = decoys && end.named_by != NamedBy::Zip64Record;
  // Either misstatement is off by one: a count one above the records there are, or a size one byte
  // short, so that the last record runs past the stated end.
  const std::uint64_t second_count =
      entries.size() + (end.decoys_misstated == Misstated::CountOverRecords ? 1 : 0);
  const std::uint64_t second_size =
      second.size() - (end.decoys_misstated == Misstated::LastRecordPastEnd ? 1 : 0);
  std::string out = body + directory + second;
  if (end.zip64) {
    // Noted before the record is written, because the locator below has to point at its first
    // byte.
    const std::uint64_t record_at = out.size();
    put32(out, 0x06064b50);
    // The record takes 56 bytes in all; its first 12, the signature and this field, are not
    // counted.
    put64(out, 44);      // the size of the rest of the record
    put16(out, 0x031E);  // made by: Unix, 3.0
    put16(out, 45);      // version needed: 4.5
    put32(out, 0);       // this disk
    put32(out, 0);       // the directory's disk
    put64(out, zip64_second ? second_count : entries.size());
    put64(out, zip64_second ? second_count : entries.size());
    put64(out, zip64_second ? second_size : directory.size());
    put64(out, zip64_second ? second_at : first_at);
    put32(out, 0x07064b50);
    put32(out, 0);  // the ZIP64 end record's disk
    put64(out, record_at);
    put32(out, 1);  // disks
  }
  // Only states the comment's length. The comment itself is whatever the caller appends next.
  const auto end_record = [&](std::uint16_t disk, std::uint64_t count, std::uint64_t size,
                              std::uint64_t offset, std::size_t comment_length) {
    put32(out, 0x06054b50);
    put16(out, disk);
    put16(out, 0);  // the directory's disk
    put16(out, static_cast<std::uint32_t>(count));
    put16(out, static_cast<std::uint32_t>(count));
    put32(out, static_cast<std::uint32_t>(size));
    put32(out, static_cast<std::uint32_t>(offset));
    put16(out, static_cast<std::uint32_t>(comment_length));
  };
  const bool another = decoys && end.named_by == NamedBy::EndRecordBeforeAnother;
  // The end records written below are this one's comment. Nine strays and another one make 22 * 10
  // = 220 bytes, which reach exactly to the end of the file.
  end_record(0, plain_second ? second_count : entries.size(),
             plain_second ? second_size : directory.size(),
             end.zip64 && !decoys ? 0xFFFFFFFF
             : plain_second       ? second_at
                                  : first_at,
             kEndRecordSize * (end.stray_end_records + (another ? 1 : 0)));
  for (std::size_t i = 0; i < end.stray_end_records; ++i) {
    end_record(end.strays_on_another_disk ? 1 : 0, 1, 0, 0, 0);
  }
  if (another) {
    // Stands in the last 22 bytes of the file, so a search from the end backwards meets it before
    // the plain one that holds it.
    end_record(end.another_on_this_disk ? 0 : 1, entries.size(), directory.size(), first_at, 0);
  }
  return out;
}

// Parses the directory without libzip or ZipReader, so that a test sees the fields as they are
// stored.
std::vector<CentralRecord> read_central_directory(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const auto u16 = [&](std::size_t at) -> std::uint16_t {
    // Every numeric field is read through this check, so a directory cut short throws and is not
    // read past its end. The casts to unsigned char keep bytes from 0x80 up from turning negative.
    if (at + 2 > bytes.size()) throw std::runtime_error("truncated archive");
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  const auto u32 = [&](std::size_t at) -> std::uint32_t {
    return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
  };
  // Takes the last end record in the file, so where one lies in the comment of another, the inner
  // one counts.
  const auto end = bytes.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) throw std::runtime_error("no end of central directory");
  const std::size_t count = u16(end + 10);
  std::size_t at = u32(end + 16);
  std::vector<CentralRecord> records;
  for (std::size_t i = 0; i < count; ++i) {
    // Checked for each record, which also catches a length that led the previous step astray.
    if (u32(at) != 0x02014b50) throw std::runtime_error("bad central directory record");
    CentralRecord r;
    r.made_by = static_cast<std::uint8_t>(u16(at + 4) >> 8);
    r.flags = u16(at + 8);
    r.method = u16(at + 10);
    r.dos_time = u16(at + 12);
    r.dos_date = u16(at + 14);
    r.crc = u32(at + 16);
    r.compressed_size = u32(at + 20);
    r.size = u32(at + 24);
    const std::size_t name_length = u16(at + 28);
    r.extra_length = u16(at + 30);
    const std::size_t comment_length = u16(at + 32);
    r.external_attributes = u32(at + 38);
    r.name = bytes.substr(at + 46, name_length);
    // 46 fixed bytes come before the three variable parts: a name of 10 bytes with no extra field
    // or comment moves on by 56.
    at += 46 + name_length + r.extra_length + comment_length;
    records.push_back(std::move(r));
  }
  return records;
}

std::vector<std::pair<std::string, std::string>> read_zip_entries(
    const std::filesystem::path& path) {
  auto reader = ZipReader::open(path);
  if (!reader) throw std::runtime_error(reader.error().text);
  std::vector<std::pair<std::string, std::string>> out;
  for (std::uint64_t i = 0; i < reader->entry_count(); ++i) {
    std::string content;
    // The bytes are appended as they are handed over, so the content is whole however many pieces
    // it comes in.
    const auto read = reader->read(i, UINT64_MAX, [&](std::string_view bytes) -> Status {
      content.append(bytes);
      return {};
    });
    if (!read) throw std::runtime_error(read.error().text);
    out.emplace_back(reader->entry(i)->name, std::move(content));
  }
  return out;
}

bool unzip_accepts(const std::filesystem::path& archive) {
#ifdef _WIN32
  // No unzip on Windows: the product's own reader, which finds each local header where the
  // central directory says on open and checks each entry's CRC and size on reading it to its end.
  auto reader = ZipReader::open(archive);
  if (!reader) return false;
  for (std::uint64_t i = 0; i < reader->entry_count(); ++i) {
    if (!reader->entry(i)) return false;
    // The bytes are thrown away; the entry is read only for the checks made on the way.
    const auto read = reader->read(i, UINT64_MAX, [](std::string_view) -> Status { return {}; });
    if (!read) return false;
  }
  return true;
#else
  const std::string command = "unzip -tq '" + archive.string() + "' >/dev/null 2>&1";
  // Anything but exit status 0 counts as a refusal, which includes unzip's warnings and a system
  // without unzip.
  return std::system(command.c_str()) == 0;
#endif
}

void forge_zip(const std::filesystem::path& path, const std::vector<ForgedEntry>& entries,
               const ForgedEnd& end) {
  // Binary mode matters on Windows, where text mode would put a carriage return before each 0x0A
  // byte and shift all the offsets.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << forge_zip_bytes(entries, end);
  // A file that could not be opened shows here as well, since the stream stays failed through the
  // write.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace pm::test
