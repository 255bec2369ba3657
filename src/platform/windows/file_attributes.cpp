#include "platform/file_attributes.hpp"

#include "platform/windows/win_text.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

PathAttributes attributes_of(DWORD attributes, DWORD tag) {
  PathAttributes out;
  out.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out.reparse_point = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  out.name_surrogate = out.reparse_point && IsReparseTagNameSurrogate(tag);
  return out;
}

// The attributes and reparse tag of what the path names, or of the entry itself.
std::optional<FILE_ATTRIBUTE_TAG_INFO> tag_info(const fs::path& path, bool follow, DWORD& error) {
  windows::OwnedHandle file(::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
  if (!file) {
    error = ::GetLastError();
    return std::nullopt;
  }
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &info, sizeof info)) {
    error = ::GetLastError();
    return std::nullopt;
  }
  return info;
}

}  // namespace

FollowedAttributes followed_attributes(const fs::path& path) {
  DWORD error = ERROR_SUCCESS;
  const auto info = tag_info(path, true, error);
  FollowedAttributes read;
  if (!info) {
    if (error == ERROR_CANT_ACCESS_FILE) read.outcome = AttributeRead::TargetUnreachable;
    return read;
  }
  read.outcome = AttributeRead::Read;
  read.attributes = attributes_of(info->FileAttributes, info->ReparseTag);
  return read;
}

std::optional<PathAttributes> entry_attributes(const fs::path& path) {
  DWORD error = ERROR_SUCCESS;
  if (const auto info = tag_info(path, false, error)) {
    return attributes_of(info->FileAttributes, info->ReparseTag);
  }
  // An entry that cannot be opened (in use, no right to read its attributes) may still be
  // listed by its folder.
  WIN32_FIND_DATAW found{};
  HANDLE search =
      ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  ::FindClose(search);
  return attributes_of(found.dwFileAttributes, found.dwReserved0);
}

fs::file_type entry_type(const fs::path& path, std::error_code& ec) {
  ec.clear();
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_DIRECTORY || error == ERROR_BAD_NETPATH || error == ERROR_INVALID_NAME) {
      ec = std::make_error_code(std::errc::no_such_file_or_directory);
      return fs::file_type::not_found;
    }
    ec = std::error_code(static_cast<int>(error), std::system_category());
    return fs::file_type::none;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    const auto entry = entry_attributes(path);
    // A reparse point that does not stand for another name (a deduplicated or cloud file)
    // is the file itself.
    if (!entry || entry->name_surrogate) return fs::file_type::symlink;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? fs::file_type::directory
                                                      : fs::file_type::regular;
}

// The library's entry on Windows never tells a junction from a folder, so the reparse point
// is asked for each one.
fs::file_type entry_type(const fs::directory_entry& entry, std::error_code& ec) {
  return entry_type(entry.path(), ec);
}

namespace {

// The attributes a program may set on an entry; the others (folder, link, compression) are
// the system's own.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Sets the attributes of the entry itself: a link is opened as the link.
bool set_entry_attributes(const fs::path& path, DWORD attributes) {
  windows::OwnedHandle entry(::CreateFileW(
      path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!entry) return false;
  FILE_BASIC_INFO info{};  // times of 0 stay as they are
  info.FileAttributes = attributes & kSettableAttributes;
  if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(entry.get(), FileBasicInfo, &info, sizeof info) != FALSE;
}

}  // namespace

void remove_entry(const fs::path& path, std::error_code& ec) {
  ec.clear();
  const DWORD attributes = ::GetFileAttributesW(path.c_str());  // of the entry, not followed
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      ec = std::error_code(static_cast<int>(error), std::system_category());
    }
    return;
  }
  // A folder, and a link or junction that stands for one, go as folders; the link itself is
  // what goes.
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const auto remove = [&] {
    return (folder ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str())) != FALSE;
  };
  if (remove()) return;
  DWORD error = ::GetLastError();
  if (error == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      set_entry_attributes(path, attributes & ~FILE_ATTRIBUTE_READONLY)) {
    if (remove()) return;
    error = ::GetLastError();
    (void)set_entry_attributes(path, attributes);
  }
  ec = std::error_code(static_cast<int>(error), std::system_category());
}

}  // namespace pm
