#pragma once
// The system calls under rename_file_if_free and the lock files of FolderLock: the ones a file
// system may lack (a no-replace rename, hard links) or refuse (a lock file of another account,
// or on Windows one pending deletion). Each answers 0 or the system's error number (errno on
// POSIX, the Win32 error code on Windows). The platform calls them through file_calls(), which
// is the system's own unless a test put in a stand-in for such a system (ScopedFileCalls), a
// class derived from this one that answers some of them itself.
#include <cstdint>
#include <filesystem>

namespace pm {

class FileCalls {
 public:
  virtual ~FileCalls() = default;

  // Gives the file `from` the name `to` only where nothing stands there (POSIX: renameat2 with
  // RENAME_NOREPLACE; Windows: MoveFileExW without MOVEFILE_REPLACE_EXISTING).
  virtual int rename_no_replace(const std::filesystem::path& from,
                                const std::filesystem::path& to);
  // Gives the file `existing` a second name `to` where nothing stands there (a hard link).
  virtual int link(const std::filesystem::path& existing, const std::filesystem::path& to);
  // Opens the lock file for reading and writing, created where missing, a link at the name
  // never followed; `handle` receives the open file (a descriptor on POSIX, a HANDLE on Windows,
  // opened so that no one else may open it while it is held).
  virtual int open_lock_file(const std::filesystem::path& file, std::intptr_t& handle);
};

namespace detail {
inline FileCalls* g_installed_file_calls = nullptr;
}  // namespace detail

// The calls in force: the test's while a ScopedFileCalls lives, else the system's own.
inline FileCalls& file_calls() {
  static FileCalls system_calls;
  return detail::g_installed_file_calls ? *detail::g_installed_file_calls : system_calls;
}

// Puts in a test's calls for the lifetime of the guard.
class ScopedFileCalls {
 public:
  explicit ScopedFileCalls(FileCalls& calls) : previous_(detail::g_installed_file_calls) {
    detail::g_installed_file_calls = &calls;
  }
  ~ScopedFileCalls() { detail::g_installed_file_calls = previous_; }
  ScopedFileCalls(const ScopedFileCalls&) = delete;
  ScopedFileCalls& operator=(const ScopedFileCalls&) = delete;

 private:
  FileCalls* previous_;
};

}  // namespace pm
