#pragma once
// Writing ZIP archives on libzip. Entries are collected first and written in that order by
// write(); file contents are read and deflated then, in pieces of one file or of several
// files at once on several cores, while libzip writes the archive on the calling thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace pm {

struct ZipWriteOptions {
  // Threads that deflate file contents besides the writing thread; 0 picks one per core (at
  // most 8).
  unsigned workers = 0;
  // Files are deflated in independent pieces of this many bytes, so that one large file
  // keeps several cores busy too; each piece costs a few bytes of compression.
  std::size_t piece_bytes = 1 << 20;
  // The modification time of every entry, in MS-DOS form; the default is 1980-01-01 00:00:00,
  // the earliest the format can hold, so that the archive does not depend on file times.
  std::uint16_t dos_date = 0x0021;
  std::uint16_t dos_time = 0;
};

class ZipWriter {
 public:
  explicit ZipWriter(ZipWriteOptions options = {}) : options_(options) {}

  // Names are UTF-8 and are marked so in the archive (a name of ASCII characters only needs
  // no mark and gets none).
  //
  // A folder entry: the name followed by "/", stored, carrying the Unix mode of a folder
  // (drwxr-xr-x).
  void add_folder(std::string name);
  // A file entry holding these bytes, deflated.
  void add_bytes(std::string name, std::string content);
  // A file entry holding the content of `source`, read and deflated while the archive is
  // written: the first `size` bytes (the size a folder listing gave), or fewer when the file
  // has shrunk since.
  void add_file(std::string name, std::filesystem::path source, std::uint64_t size);

  // Writes the archive to `path`, which appears only once the archive is complete (replacing
  // what stood there, a link as a link). Deflate is used at zlib's default level; no
  // encryption, no comment, no ZIP64 unless sizes need it. Errors: the system's text for a
  // file that cannot be read, else the ZIP writer's.
  Status write(const std::filesystem::path& path) const;

  struct Entry {
    enum class Kind { Folder, Bytes, File };
    Kind kind;
    std::string name;
    std::string content;  // Bytes
    std::filesystem::path source;
    std::uint64_t size = 0;
  };

 private:
  ZipWriteOptions options_;
  std::vector<Entry> entries_;
};

}  // namespace pm
