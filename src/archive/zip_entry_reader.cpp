/*
 * Opens an archive from memory or from a file and reads single entries into strings, with libzip's
 * error codes turned into fixed texts. Both open functions wrap the open handle in an Impl, which
 * read_entry then uses for each lookup. Failures of opening and of reading go through reader_text,
 * except that open_file answers the system's text when the file itself cannot be opened.
 */
#include "archive/zip_entry_reader.hpp"

#include <algorithm>
#include <vector>

#include "archive/zip_open.hpp"
#include "util/os_error.hpp"

namespace pm {

namespace {

// The detail shows only in the "unsupported" and "invalid" texts; the other cases drop it. Codes
// not listed count as an invalid archive.
std::string reader_text(int zip_code, std::string_view detail) {
  switch (zip_code) {
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_OPEN:
      return "i/o error";
    case ZIP_ER_NOENT:
      return std::string(kZipEntryNotFound);
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      return "provided password is incorrect";
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_OPNOTSUPP:
      return "unsupported Zip archive: " + std::string(detail);
    default:
      return "invalid Zip archive: " + std::string(detail);
  }
}

std::string error_text(zip_error_t* error) {
  return reader_text(zip_error_code_zip(error), zip_error_strerror(error));
}

}  // namespace

// Defined here so that the header needs no libzip types.
struct ZipEntryReader::Impl {
  zip_detail::ZipHandle archive;
};

ZipEntryReader::ZipEntryReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defaulted here, where Impl is complete, as unique_ptr needs
// that to delete it. A moved-from reader has no Impl and must not be read from.
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

Result<ZipEntryReader> ZipEntryReader::open_bytes(std::string_view bytes) {
  auto archive = zip_detail::open_zip({nullptr, bytes});
  if (!archive) return fail(reader_text(archive.error().zip_code, archive.error().text));
  return ZipEntryReader(std::make_unique<Impl>(Impl{std::move(*archive)}));
}

Result<ZipEntryReader> ZipEntryReader::open_file(const std::filesystem::path& path) {
  auto archive = zip_detail::open_zip({&path, {}});
  if (!archive) {
    const auto& error = archive.error();
    // The file itself could not be opened: that is the system's failure, not the reader's.
    if (error.zip_code == ZIP_ER_NOENT) {
      return fail(os_error_text(std::errc::no_such_file_or_directory));
    }
    // Needs a system code to tell: with 0 the failure falls through to reader_text and reads "i/o
    // error".
    if (error.zip_code == ZIP_ER_OPEN && error.system_code != 0) {
      return fail(errno_text(error.system_code));
    }
    return fail(reader_text(error.zip_code, error.text));
  }
  return ZipEntryReader(std::make_unique<Impl>(Impl{std::move(*archive)}));
}

Result<std::string> ZipEntryReader::read_entry(std::string_view name, std::uint64_t limit) {
  zip_t* archive = impl_->archive.get();
  // libzip wants a string ending in NUL, which a string_view does not promise.
  const std::string wanted(name);
  const zip_int64_t index = zip_name_locate(archive, wanted.c_str(), 0);
  if (index < 0) return fail(std::string(kZipEntryNotFound));
  zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) return fail(error_text(zip_get_error(archive)));
  std::string content;
  std::vector<char> buffer(1 << 20);
  Result<std::string> answer;
  for (;;) {
    // Cannot wrap below zero, since no read asks for more than the room left. With a limit of 1.5
    // MiB and full reads, the rounds take 1 MiB and 0.5 MiB, then room is 0 and the loop ends. A
    // limit of 0 gives an empty string.
    const std::uint64_t room = limit - content.size();
    if (room == 0) break;
    const auto want = static_cast<zip_uint64_t>(std::min<std::uint64_t>(buffer.size(), room));
    const zip_int64_t n = zip_fread(file, buffer.data(), want);
    if (n < 0) {
      // The text is taken before zip_fclose, which frees the error along with the file.
      answer = fail(error_text(zip_file_get_error(file)));
      break;
    }
    if (n == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(n));
  }
  zip_fclose(file);
  // After a failed read the part already collected is dropped, so a caller never gets it as
  // content.
  if (!answer) return answer;
  return content;
}

}  // namespace pm
