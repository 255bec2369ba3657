#pragma once
// File writes that survive a power cut, and the files the downloads and the unpacking write,
// with the creation rule each needs spelled out.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace pm {

// Creates or truncates the file, writes all bytes and waits until the system has stored
// them. Errors: "<message> (os error N)".
Status write_file_durably(const std::filesystem::path& path, std::string_view bytes);

// Makes the folder's entries (a rename into it) durable where the system can do so; a
// system without that notion answers success.
Status sync_folder(const std::filesystem::path& folder);

class OutputFile {
 public:
  // Fails when anything at all exists at the path, a link included, so that nothing written
  // through it can land outside the folder it was meant for.
  static Result<OutputFile> create_new(const std::filesystem::path& path);
  // Creates the file or empties an existing one.
  static Result<OutputFile> create_or_truncate(const std::filesystem::path& path);
  // Removes whatever stands at the path first (a link as a link, never its target; a
  // leftover of an earlier run), then creates the file as create_new does. Every file the
  // launcher names itself is made so: nothing planted at the name can redirect the write.
  static Result<OutputFile> create_fresh(const std::filesystem::path& path);

  OutputFile(OutputFile&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes the whole text, retrying short and interrupted writes.
  Status write(std::string_view bytes);
  // Puts the data and the metadata on the disk.
  Status sync();
  // Closing reports the last error the system kept for the file.
  Status close();

  // The system's handle of the open file, kept as the platform layer needs it (a descriptor
  // on POSIX, a HANDLE on Windows); only the platform layer looks inside.
  using Handle = std::intptr_t;
  static constexpr Handle kNoHandle = -1;

 private:
  explicit OutputFile(Handle handle) : handle_(handle) {}
  Handle handle_ = kNoHandle;
};

// While one lives on a thread, every file that thread reads whole (read_whole_file,
// read_file_if_present) is read from the disk once: a later read of the same path answers the
// same bytes (or the same failure) from memory. For work that asks several readers about one
// moment (the State snapshot), so that each reader sees the same content and none pays for a
// read another already made. Scopes nest; the outermost one forgets everything when it ends.
class FileReadOnce {
 public:
  FileReadOnce();
  ~FileReadOnce();
  FileReadOnce(const FileReadOnce&) = delete;
  FileReadOnce& operator=(const FileReadOnce&) = delete;

  // What this thread's scope holds for the path; nothing outside a scope or for a path not
  // read yet. For the platform's readers.
  static const Result<std::optional<std::string>>* recalled(const std::filesystem::path& path);
  static void remember(const std::filesystem::path& path,
                       const Result<std::optional<std::string>>& read);

 private:
  bool outermost_ = false;
};

// Every reader below reads plain files only (a link to one counts as the file): anything else
// that another program can put at a path, a FIFO, a device or a socket, is refused with
// kNotPlainFileText, and opening it never waits for a writer. A folder is the system's error.
inline constexpr std::string_view kNotPlainFileText = "not a plain file";

// The whole content of the file. Errors: "<message> (os error N)", a missing file too (a folder
// in the file's place reads as an error, never as empty content).
Result<std::string> read_whole_file(const std::filesystem::path& path);

// As read_whole_file, but a missing file (nothing at the path, or a parent that is missing) is
// nothing rather than an error.
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path);

// Reads the file from the start and hands its content to `take` in pieces of at most
// `piece_bytes`, for files too large to hold at once. Errors: "<message> (os error N)", a missing
// file or a folder in the file's place too.
Status read_file_pieces(const std::filesystem::path& path, std::size_t piece_bytes,
                        const std::function<void(std::string_view piece)>& take);

// The end of a file as read_file_tail answers it.
struct FileTail {
  std::string bytes;
  bool cut = false;  // the file held more than the bytes, which are its last ones
};

// The last `max_bytes` of the file, or all of it when it is not longer; for logs, whose end is
// what matters. Opened as the other readers open, so the program writing the log may go on
// writing, rename or delete it meanwhile. Errors as read_file_pieces.
Result<FileTail> read_file_tail(const std::filesystem::path& path, std::size_t max_bytes);

// Fills `into` with the file's bytes from `offset` on and answers how many there were: fewer
// than asked at the end of the file. Opened as the other readers open. Errors as
// read_file_pieces.
Result<std::size_t> read_file_range(const std::filesystem::path& path, std::uint64_t offset,
                                    std::span<char> into);

// The SHA-256 of a whole file as 64 lower-case hexadecimal digits, read in 1 MiB pieces; the
// error is the system's text.
Result<std::string> file_sha256_hex(const std::filesystem::path& path);

// Moves a file or folder to a new name in the same volume, replacing a file of that name.
Status rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives a file a new name in the same folder only where nothing stands, in one step: another
// writer that takes the name meanwhile keeps it. Answers false, with the file left under its
// old name, when the new name is taken (a link there too). Errors: the system's text.
// Where the file system can neither rename without replacing nor make a second link (exFAT
// through FUSE), the file is placed under the lock of a placement lock file, the new name
// followed by kPlacementLockSuffix in the same folder: the name is checked and the file
// renamed while that lock is held, and the lock file goes after. Writers that place files so
// keep each other's names; a name whose placement lock another writer holds answers false.
inline constexpr std::string_view kPlacementLockSuffix = ".lock";
Result<bool> rename_file_if_free(const std::filesystem::path& from,
                                 const std::filesystem::path& to);

}  // namespace pm
