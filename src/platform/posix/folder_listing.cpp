/*
 * Turns one directory into a list of entries with name, kind, size and modification time. The
 * folder is opened once, and that one descriptor feeds both the directory stream and the stat
 * calls, so names are looked up in the folder that was opened even if its path is renamed
 * meanwhile.
 */
#include "platform/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pm {

Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(os_error_text(errno));
  DIR* dir = ::fdopendir(fd);
  // Once this succeeds the stream owns the descriptor and closedir closes it; only the failure
  // branch closes it by hand.
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return fail(os_error_text(error));
  }
  std::vector<FolderEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on an error, and only an errno cleared beforehand
    // tells them apart.
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (d == nullptr) {
      if (errno != 0) {
        const int error = errno;
        ::closedir(dir);
        return fail(os_error_text(error));
      }
      break;
    }
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    FolderEntry entry;
    entry.name = d->d_name;
    // A folder's own size and time are never used; the listing's type spares asking for them.
    if (d->d_type == DT_DIR) {
      entry.kind = FolderEntry::Kind::Folder;
      entries.push_back(std::move(entry));
      continue;
    }
    struct stat st;
    // An entry that cannot be examined, such as one deleted since readdir, is left out and the
    // listing goes on.
    if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode))
      entry.kind = FolderEntry::Kind::Link;
    else if (S_ISDIR(st.st_mode))
      entry.kind = FolderEntry::Kind::Folder;
    else if (S_ISREG(st.st_mode))
      entry.kind = FolderEntry::Kind::File;
    else
      entry.kind = FolderEntry::Kind::Other;
    if (entry.kind != FolderEntry::Kind::Folder) {
      entry.size = static_cast<std::uint64_t>(st.st_size);
      entry.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return entries;
}

}  // namespace pm
