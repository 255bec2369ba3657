#include "storage/saves_zip.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "archive/entry_names.hpp"
#include "archive/zip_reader.hpp"
#include "platform/files.hpp"
#include "platform/folder_listing.hpp"
#include "platform/services.hpp"
#include "platform/system_info.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

constexpr int kDeepestLevel = 10;
// Below this a disk counts as full: a write failed there for want of room, however the
// system put it.
constexpr std::uint64_t kFullDiskBytes = 1 << 20;
constexpr std::size_t kMaxSlotTail = 32;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_hex(std::string_view text) { return std::all_of(text.begin(), text.end(), is_hex_digit); }

Status os_failure(const std::error_code& ec) { return fail(os_error_text(ec)); }

// Makes room for a file of that name: what stands there (a file of an earlier entry of the
// same name) goes, as a link when it is one. A folder stays, and creating the file then fails.
void clear_file_place(const fs::path& target) {
  std::error_code ec;
  const auto type = entry_type(target, ec);
  if (!ec && type != fs::file_type::not_found && type != fs::file_type::directory) {
    fs::remove(target, ec);
  }
}

// Whether the entry's place is already taken by the other kind: a file where it needs a
// folder (at its own name or at one above it), or a folder where it needs a file. The archive
// then holds a folder and a file of one name (on Windows, also of one name in other letter
// case), which no folder on disk can hold both of.
bool other_kind_in_place(const fs::path& destination, std::string_view name, bool folder) {
  const fs::path relative = path_from_utf8(name);
  fs::path at = destination;
  auto part = relative.begin();
  while (part != relative.end()) {
    at /= *part;
    const bool last = ++part == relative.end();
    std::error_code ec;
    const auto type = entry_type(at, ec);
    if (type == fs::file_type::not_found || type == fs::file_type::none) return false;
    if (last) return folder ? type != fs::file_type::directory : type == fs::file_type::directory;
    if (type != fs::file_type::directory) return true;
  }
  return false;
}

Status unpack_file_entry(const ZipReader& reader, const ZipEntryInfo& entry, const fs::path& target,
                         const SavesZipLimits& limits) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return told_if_disk_full(target, os_failure(ec));
  clear_file_place(target);
  auto out = OutputFile::create_new(target);
  if (!out) return told_if_disk_full(target, fail(out.error()));
  // One byte beyond the declared size tells content that is longer than declared, and makes
  // the reader reach the end of shorter content, where it checks the CRC.
  const std::uint64_t wanted = entry.size < UINT64_MAX ? entry.size + 1 : entry.size;
  const std::uint64_t limit = std::min(wanted, limits.max_entry_bytes);
  bool write_failed = false;
  const auto copied = reader.read(entry.index, limit, [&](std::string_view bytes) {
    auto written = out->write(bytes);
    write_failed = !written;
    return written;
  });
  if (!copied) {
    if (copied.error().kind == ZipReadError::Kind::Damaged)
      return fail(std::string(kZipDamagedText));
    if (write_failed) return told_if_disk_full(target, fail(copied.error().text));
    return fail(copied.error().text);
  }
  if (*copied != entry.size) return fail(std::string(kZipDamagedText));
  return told_if_disk_full(target, out->close());
}

}  // namespace

Status extract_saves_zip(const fs::path& archive, const fs::path& destination,
                         const SavesZipLimits& limits) {
  auto reader = ZipReader::open(archive);
  if (!reader) {
    switch (reader.error().kind) {
      case ZipOpenError::Kind::Unreadable:
        return fail(reader.error().text);
      case ZipOpenError::Kind::SameName:
        return fail(std::string(kZipSameNameText));
      case ZipOpenError::Kind::ControlInName:
        return fail(std::string(kZipNameLeavesText));
      case ZipOpenError::Kind::DamagedName:
        return fail(std::string(kZipDamagedText));
      case ZipOpenError::Kind::NotAnArchive:
        break;
    }
    return fail(std::string(kNotAZipPrefix) + reader.error().text);
  }
  if (reader->entry_count() > limits.max_entries) return fail(std::string(kZipTooBigText));
  if (limits.before_unpacking) {
    std::uint64_t total = 0;
    for (std::uint64_t index = 0; index < reader->entry_count(); ++index) {
      auto entry = reader->entry(index);
      if (!entry) return fail(entry.error());
      if (!entry->folder)
        total = entry->size > UINT64_MAX - total ? UINT64_MAX : total + entry->size;
    }
    if (auto room = limits.before_unpacking(total); !room) return room;
  }

  std::uint64_t declared = 0;
  for (std::uint64_t index = 0; index < reader->entry_count(); ++index) {
    auto entry = reader->entry(index);
    if (!entry) return fail(entry.error());
    if (entry->name_damaged) return fail(std::string(kZipDamagedText));
    const auto name = enclosed_entry_name(entry->name);
    if (!name) return fail(std::string(kZipNameLeavesText));
    if (entry->link) return fail(std::string(kZipLinkText));
    const fs::path target = name->empty() ? destination : destination / path_from_utf8(*name);
    const auto clash_or = [&](Status failure) -> Status {
      if (other_kind_in_place(destination, *name, entry->folder)) {
        return fail(std::string(kZipFolderAndFileText));
      }
      return failure;
    };
    if (entry->folder) {
      std::error_code ec;
      fs::create_directories(target, ec);
      if (ec) return clash_or(told_if_disk_full(target, os_failure(ec)));
      continue;
    }
    if (name->empty()) return fail(std::string(kZipNameLeavesText));
    if (entry->size > limits.max_total_bytes - declared) return fail(std::string(kZipTooBigText));
    declared += entry->size;
    if (auto unpacked = unpack_file_entry(*reader, *entry, target, limits); !unpacked) {
      return clash_or(unpacked);
    }
  }
  return {};
}

Status told_if_disk_full(const fs::path& place, Status failure) {
  if (failure) return failure;
  if (tells_disk_full(failure.error())) return fail(std::string(kDiskFullText));
  const SystemInfo* system = services().system;
  if (system == nullptr) return failure;
  // The nearest folder that is there: the place itself may not have been made.
  fs::path asked = place;
  while (!path_is_taken(asked) && asked.has_relative_path()) asked = asked.parent_path();
  const auto free = system->free_disk_bytes(asked);
  if (free && *free < kFullDiskBytes) return fail(std::string(kDiskFullText));
  return failure;
}

void find_saves_folder(const fs::path& folder, int depth, std::vector<fs::path>& found) {
  if (depth > kDeepestLevel) return;
  auto entries = list_folder(folder);
  if (!entries) return;
  std::vector<fs::path> folders;
  for (const auto& entry : *entries) {
    if (entry.kind == FolderEntry::Kind::Folder) folders.push_back(entry.name);
  }
  std::sort(folders.begin(), folders.end(),
            [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  for (const auto& name : folders) {
    const fs::path path = folder / name;
    if (is_slot_folder_name(lossy_utf8_of(name)))
      found.push_back(path);
    else
      find_saves_folder(path, depth + 1, found);
  }
}

bool is_slot_name(std::string_view name) {
  const auto tilde = name.find('~');
  if (tilde != 8 || !name.starts_with("SARC")) return false;
  const std::string_view digits = name.substr(4, 4);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const std::string_view tail = name.substr(tilde + 1);
  return !tail.empty() && all_hex(tail);
}

bool is_slot_folder_name(std::string_view name) {
  const auto tilde = name.find('~');
  if (tilde == std::string_view::npos) return false;
  const std::string_view head = name.substr(0, tilde);
  const std::string_view tail = name.substr(tilde + 1);
  if (tail.size() > kMaxSlotTail || !all_hex(tail)) return false;
  return is_slot_name(name) || head == "SettingsProfileSettings" || head == "Player";
}

}  // namespace pm
