/*
 * Opens a ZIP archive over bytes in memory and serves its entries by index, with names settled
 * once at opening. Opening succeeds even if a name is damaged; the failure then comes when that
 * entry is asked for. The name splitter stands apart: it touches no archive and turns one name
 * into path components or refuses it.
 */
#include "archive/zip_memory.hpp"

#include <zip.h>

#include "archive/zip_extract.hpp"
#include "archive/zip_open.hpp"

namespace pm {

namespace {

bool plain_component(std::string_view part) {
  if (part.empty() || part == ".") return false;
  return part.back() != '.' && part.back() != ' ';
}

}  // namespace

std::optional<std::vector<std::string>> plain_entry_components(std::string_view name) {
  if (!enclosed_entry_name(name)) return std::nullopt;
  std::string_view rest = name;
  // Just one separator goes, so "a//" becomes "a/" and its empty last component is refused.
  if (rest.back() == '/' || rest.back() == '\\') rest.remove_suffix(1);
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = rest.find_first_of("/\\", start);
    const std::string_view part =
        rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!plain_component(part)) return std::nullopt;
    parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    // "a/b\c/" gives "a", "b" and "c".
    start = end + 1;
  }
  return parts;
}

struct MemoryZip::Impl {
  zip_t* archive = nullptr;
  std::vector<std::optional<std::string>> names;  // nothing where the name is damaged
  ~Impl() {
    if (archive != nullptr) zip_discard(archive);
  }
};

MemoryZip::MemoryZip(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// A moved-from reader holds no Impl, so its methods must not be called.
MemoryZip::MemoryZip(MemoryZip&&) noexcept = default;
MemoryZip& MemoryZip::operator=(MemoryZip&&) noexcept = default;
MemoryZip::~MemoryZip() = default;

Result<MemoryZip> MemoryZip::open(std::string_view bytes) {
  const zip_detail::ArchiveOrigin origin{nullptr, bytes};
  auto archive = zip_detail::open_zip(origin);
  if (!archive) return fail(archive.error().text);
  auto impl = std::make_unique<Impl>();
  // Impl owns the archive from here, so its destructor discards it if reading the names throws.
  impl->archive = archive->release();
  impl->names = zip_detail::entry_names(impl->archive, origin, 0);
  return MemoryZip(std::move(impl));
}

std::uint64_t MemoryZip::entry_count() const {
  const zip_int64_t count = zip_get_num_entries(impl_->archive, 0);
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

Result<MemoryZipEntry> MemoryZip::entry(std::uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(impl_->archive, index, 0, &stat) != 0) {
    return fail(zip_strerror(impl_->archive));
  }
  MemoryZipEntry entry;
  if ((stat.valid & ZIP_STAT_NAME) != 0 && stat.name != nullptr) {
    if (index >= impl_->names.size() || !impl_->names[index]) {
      return fail(zip_detail::inconsistent_text());
    }
    entry.name = *impl_->names[index];
  }
  // Stays 0 when libzip reports no size, so 0 does not prove the entry empty.
  if ((stat.valid & ZIP_STAT_SIZE) != 0) entry.size = stat.size;
  entry.folder = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
  entry.link = zip_detail::is_link_entry(impl_->archive, index);
  return entry;
}

Status MemoryZip::read(std::uint64_t index,
                       const std::function<Status(std::string_view)>& take) const {
  zip_file_t* file = zip_fopen_index(impl_->archive, index, 0);
  if (file == nullptr) return fail(zip_strerror(impl_->archive));
  Status status;
  char buffer[8192];
  for (;;) {
    const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
    if (n < 0) {
      // A CRC mismatch also ends up here, after `take` has had the data: nothing handed over is
      // verified until this method returns success.
      status = fail(zip_file_strerror(file));
      break;
    }
    if (n == 0) break;
    // The view points into `buffer`, which the next read overwrites, so `take` must copy what it
    // keeps.
    status = take(std::string_view(buffer, static_cast<std::size_t>(n)));
    if (!status) break;
  }
  zip_fclose(file);
  return status;
}

}  // namespace pm
