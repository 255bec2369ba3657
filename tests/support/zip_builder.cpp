#include "support/zip_builder.hpp"

#include <zip.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/temp_dir.hpp"
#include "util/path_text.hpp"

namespace pm::test {

namespace {

// 1980-01-01 00:00:00, the earliest time the format holds.
constexpr zip_uint16_t kEntryDosDate = 0x0021;
constexpr zip_uint16_t kEntryDosTime = 0;

void check(bool ok, zip_t* archive, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + zip_strerror(archive));
}

}  // namespace

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  int code = 0;
  zip_t* archive = zip_open(utf8_of(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& entry : entries) {
    zip_int64_t index = -1;
    if (entry.kind == ZipEntry::Kind::Folder && entry.name.ends_with('/')) {
      // zip_dir_add appends the "/" itself; a name that ends in "\" is added as a file entry
      // with that name, which readers take as a folder as well.
      const std::string bare = entry.name.substr(0, entry.name.size() - 1);
      index = zip_dir_add(archive, bare.c_str(), ZIP_FL_ENC_UTF_8);
      check(index >= 0, archive, "dir");
    } else {
      zip_source_t* source =
          zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      check(source != nullptr, archive, "source");
      index =
          zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      if (index < 0) {
        zip_source_free(source);
        check(false, archive, "add " + entry.name);
      }
    }
    // Adding the same name twice with ZIP_FL_OVERWRITE would replace it; tests that want two
    // entries of one name use names that differ in case or separator instead.
    const auto i = static_cast<zip_uint64_t>(index);
    // libzip would stamp the entry with the time it is added, so that two builds of the same
    // entries on either side of a two-second step of ZIP time differ, and so would the digests
    // a test pins for them.
    check(zip_file_set_dostime(archive, i, kEntryDosTime, kEntryDosDate, 0) == 0, archive, "time");
    if (entry.stored)
      check(zip_set_file_compression(archive, i, ZIP_CM_STORE, 0) == 0, archive, "store");
    if (entry.kind == ZipEntry::Kind::Link) {
      check(zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, 0120777u << 16) == 0,
            archive, "link");
    }
    if (entry.kind == ZipEntry::Kind::WindowsLink) {
      // FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE
      check(zip_file_set_external_attributes(archive, i, 0, entry.system, 0x400u | 0x20u) == 0,
            archive, "windows link");
    }
  }
  if (zip_close(archive) != 0) {
    const std::string text = zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error("zip_close: " + text);
  }
}

std::string zip_bytes(const std::vector<ZipEntry>& entries) {
  TempDir dir;
  const auto path = dir.path() / "a.zip";
  write_zip(path, entries);
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void patch_file(const std::filesystem::path& path, const std::string& from, const std::string& to) {
  if (from.size() != to.size()) throw std::runtime_error("patch lengths differ");
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t at = bytes.find(from);
  if (at == std::string::npos) throw std::runtime_error("patch text not found");
  for (; at != std::string::npos; at = bytes.find(from, at + to.size())) {
    bytes.replace(at, from.size(), to);
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace pm::test
