/*
 * Lists the direct entries of one folder with a single FindFirstFileExW search, sorting each
 * record into a kind before the next call overwrites the buffer. Folders get no size or time. The
 * result is all or nothing: an error midway drops the entries already gathered.
 */
#include "platform/folder_listing.hpp"

#include "platform/windows/win_text.hpp"

namespace pm {

Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
  const std::filesystem::path pattern = folder / L"*";
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return fail(windows::last_error_text());
  std::vector<FolderEntry> entries;
  for (;;) {
    const std::wstring_view name(found.cFileName);
    if (name != L"." && name != L"..") {
      FolderEntry entry;
      entry.name = std::filesystem::path(name);
      const DWORD attributes = found.dwFileAttributes;
      // Tested before the directory bit, since a junction or folder symlink carries both and would
      // otherwise come out as Folder. The tag in dwReserved0 has meaning only when the reparse
      // attribute is set.
      if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
          IsReparseTagNameSurrogate(found.dwReserved0)) {
        entry.kind = FolderEntry::Kind::Link;
      } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        entry.kind = FolderEntry::Kind::Folder;
      } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        entry.kind = FolderEntry::Kind::Other;
      }
      if (entry.kind != FolderEntry::Kind::Folder) {
        entry.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        entry.modified = windows::unix_seconds_of(found.ftLastWriteTime);
      }
      entries.push_back(std::move(entry));
    }
    if (!::FindNextFileW(search, &found)) {
      // Read before FindClose, which may change the thread's last error.
      const DWORD error = ::GetLastError();
      ::FindClose(search);
      if (error != ERROR_NO_MORE_FILES) return fail(windows::win_error_text(error));
      return entries;
    }
  }
}

}  // namespace pm
