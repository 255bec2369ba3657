/*
 * Opens an archive through libzip, sorts each failure into a kind the caller can act on, and
 * streams entry content to a callback. Opening probes the file, hands it to libzip, runs the
 * stricter checks of `zip_detail`, and reads the names once into `names_`, from which `entry`
 * later answers. A reader owns its libzip handle, and moving passes it on. `read` is const but
 * fills the shared `buffer_`, so calls on one reader must not overlap, not even from inside a
 * sink.
 */
#include "archive/zip_reader.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <utility>

#include "archive/zip_open.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

constexpr std::size_t kReadPiece = 256 * 1024;

// Sorts libzip's codes for `read`, both when an entry is opened and while its content comes. A
// code not listed counts as no damage: ZIP_ER_CRC gives `Damaged`, ZIP_ER_READ gives `Failed`.
bool is_damage(int zip_error) {
  switch (zip_error) {
    case ZIP_ER_CRC:
    case ZIP_ER_INCONS:
    case ZIP_ER_ZLIB:
    case ZIP_ER_EOF:
    case ZIP_ER_COMPRESSED_DATA:
      return true;
    default:
      return false;
  }
}

std::string error_text(zip_error_t* error) { return zip_error_strerror(error); }

}  // namespace

// Takes ownership of `archive`, which the destructor discards.
ZipReader::ZipReader(zip_t* archive, std::vector<std::optional<std::string>> names)
    : archive_(archive),
      count_(static_cast<std::uint64_t>(zip_get_num_entries(archive, 0))),
      names_(std::move(names)) {}

// The source is left with a null handle, so that its destructor does not discard the archive a
// second time.
ZipReader::ZipReader(ZipReader&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)),
      count_(other.count_),
      names_(std::move(other.names_)),
      buffer_(std::move(other.buffer_)) {}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
  if (this != &other) {
    if (archive_ != nullptr) zip_discard(archive_);
    archive_ = std::exchange(other.archive_, nullptr);
    count_ = other.count_;
    names_ = std::move(other.names_);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

ZipReader::~ZipReader() {
  if (archive_ != nullptr) zip_discard(archive_);
}

std::expected<ZipReader, ZipOpenError> ZipReader::open(const std::filesystem::path& path) {
  // Opened once on our own first, so that a file that cannot be opened at all is told apart
  // from one that is no archive, with the system's own words.
  {
    // A stream need not set errno when it fails; without this reset, a value left by an earlier
    // call could be reported as the cause.
    errno = 0;
    std::ifstream probe(path, std::ios::binary);
    if (!probe) {
      std::string text =
          errno != 0 ? errno_text(errno) : os_error_text(std::errc::no_such_file_or_directory);
      return std::unexpected(ZipOpenError{ZipOpenError::Kind::Unreadable, std::move(text)});
    }
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_file_create(utf8_of(path).c_str(), 0, -1, &error);
  if (source == nullptr) {
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return std::unexpected(ZipOpenError{ZipOpenError::Kind::Unreadable, std::move(text)});
  }
  const zip_detail::ArchiveOrigin origin{&path, {}};
  // Starts from `NotAnArchive` and changes the kind only where `open_refusal` finds a name to
  // blame. It serves both libzip's own refusal and that of `check_opened`.
  const auto refused = [&](int zip_code, std::string text) {
    const auto refusal = zip_detail::open_refusal(zip_code, origin);
    auto kind = ZipOpenError::Kind::NotAnArchive;
    if (refusal == zip_detail::NameRefusal::SameName) kind = ZipOpenError::Kind::SameName;
    if (refusal == zip_detail::NameRefusal::ControlCharacter) {
      kind = ZipOpenError::Kind::ControlInName;
    }
    if (refusal == zip_detail::NameRefusal::DamagedName) kind = ZipOpenError::Kind::DamagedName;
    return std::unexpected(ZipOpenError{kind, std::move(text)});
  };
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // libzip takes over the source only when the opening succeeds; from then on `zip_discard`
    // frees it too.
    zip_source_free(source);
    std::string text = error_text(&error);
    const int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    return refused(code, std::move(text));
  }
  zip_error_fini(&error);
  if (auto failed = zip_detail::check_opened(archive, origin)) {
    zip_discard(archive);
    return refused(failed->zip_code, std::move(failed->text));
  }
  auto names = zip_detail::entry_names(archive, origin, ZIP_FL_ENC_STRICT);
  return ZipReader(archive, std::move(names));
}

Result<ZipEntryInfo> ZipReader::entry(std::uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_, index, ZIP_FL_ENC_STRICT, &stat) != 0) {
    return fail(zip_strerror(archive_));
  }
  ZipEntryInfo info;
  info.index = index;
  if ((stat.valid & ZIP_STAT_NAME) != 0 && stat.name != nullptr) {
    // libzip's own name only shows that there is one; the text comes from `names_`, where an empty
    // slot means damage.
    if (index < names_.size() && names_[index]) {
      info.name = *names_[index];
    } else {
      info.name_damaged = true;
    }
  }
  // `back()` on an empty string is undefined, hence the first test; an entry with a damaged name
  // is thus never a folder.
  info.folder = !info.name.empty() && (info.name.back() == '/' || info.name.back() == '\\');
  info.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
  info.link = zip_detail::is_link_entry(archive_, index);
  return info;
}

std::expected<std::uint64_t, ZipReadError> ZipReader::read(
    std::uint64_t index, std::uint64_t limit,
    const std::function<Status(std::string_view)>& sink) const {
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (file == nullptr) {
    zip_error_t* error = zip_get_error(archive_);
    const auto kind = is_damage(zip_error_code_zip(error)) ? ZipReadError::Kind::Damaged
                                                           : ZipReadError::Kind::Failed;
    return std::unexpected(ZipReadError{kind, zip_strerror(archive_)});
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  const bool declared =
      zip_stat_index(archive_, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0;
  if (buffer_.empty()) buffer_.resize(kReadPiece);
  std::uint64_t total = 0;
  bool ended = false;
  std::expected<std::uint64_t, ZipReadError> result;
  // With a limit of 300 KiB, the first pass asks for at most 256 KiB and, if that comes in full,
  // the next for 44 KiB. The loop then stops without seeing the end, so `ended` stays false, even
  // when the content is exactly 300 KiB long.
  while (total < limit) {
    const auto want =
        static_cast<zip_uint64_t>(std::min<std::uint64_t>(buffer_.size(), limit - total));
    const zip_int64_t n = zip_fread(file, buffer_.data(), want);
    if (n < 0) {
      zip_error_t* error = zip_file_get_error(file);
      const auto kind = is_damage(zip_error_code_zip(error)) ? ZipReadError::Kind::Damaged
                                                             : ZipReadError::Kind::Failed;
      // The text is copied here because it belongs to `file`, which is closed below.
      result = std::unexpected(ZipReadError{kind, zip_file_strerror(file)});
      break;
    }
    if (n == 0) {
      ended = true;
      break;
    }
    total += static_cast<std::uint64_t>(n);
    // The view points into `buffer_` and holds only until the sink returns; the next piece
    // overwrites it.
    if (auto taken = sink({buffer_.data(), static_cast<std::size_t>(n)}); !taken) {
      result = std::unexpected(ZipReadError{ZipReadError::Kind::Failed, taken.error()});
      break;
    }
  }
  zip_fclose(file);
  // `result` starts out holding a value, so it is false here only when the loop stored an error.
  if (!result) return result;
  // The reader checks the CRC at the end but not the length: content that ends before its
  // declared size is damage too.
  if (ended && declared && total != stat.size) {
    return std::unexpected(
        ZipReadError{ZipReadError::Kind::Damaged, zip_detail::inconsistent_text()});
  }
  return total;
}

}  // namespace pm
