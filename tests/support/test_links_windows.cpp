#ifdef _WIN32

#include <windows.h>
// The system headers below build on the types of windows.h.
#include <winioctl.h>

#include <algorithm>
#include <system_error>

#include "platform/windows/win_text.hpp"
#include "support/temp_dir.hpp"
#include "support/test_links.hpp"
#include "util/path_text.hpp"

namespace pm::test {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void throw_last_error(const char* what, const fs::path& target, const fs::path& at) {
  throw fs::filesystem_error(
      what, at, target,
      std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
}

fs::path resolved(const fs::path& target, const fs::path& at) {
  const fs::path whole = target.is_absolute() ? target : at.parent_path() / target;
  return fs::absolute(whole).make_preferred();
}

bool under_wine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Whether a link of the kind can be made here and is then seen as a link: Wine 8 makes
// neither kind, and shows a link the host made as what it points at.
bool can_make(void (*make)(const fs::path&, const fs::path&), DWORD& error) {
  const TempDir probe;
  try {
    make(probe.path() / "target", probe.path() / "link");
  } catch (const fs::filesystem_error& e) {
    error = static_cast<DWORD>(e.code().value());
    return false;
  }
  std::error_code ec;
  return entry_type(probe.path() / "link", ec) == fs::file_type::symlink;
}

std::string gap_of(void (*make)(const fs::path&, const fs::path&)) {
  DWORD error = ERROR_SUCCESS;
  if (can_make(make, error)) return {};
  if (under_wine()) return "known Wine gap: no Windows links or junctions";
  if (error == ERROR_PRIVILEGE_NOT_HELD) {
    return "no Windows file links for this account: developer mode is off and the account "
           "lacks the right to make symbolic links";
  }
  // Anything else is a fault the test is to show when it makes its link.
  return {};
}

}  // namespace

std::string file_link_gap() {
  static const std::string gap = gap_of(make_test_link);
  return gap;
}

std::string folder_link_gap() {
  static const std::string gap = gap_of(make_test_folder_link);
  return gap;
}

void make_test_link(const fs::path& target, const fs::path& at) {
  // A relative target stays relative, as a POSIX link's does.
  const fs::path named = fs::path(target).make_preferred();
  if (!::CreateSymbolicLinkW(at.c_str(), named.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    throw_last_error("make_test_link", target, at);
  }
}

// A junction made the way mklink /J makes one: a folder with a mount-point reparse point,
// which any account may make, to a target that need not exist.
void make_test_folder_link(const fs::path& target, const fs::path& at) {
  const fs::path absolute = resolved(target, at);
  const std::wstring substitute = L"\\??\\" + absolute.native();
  const std::wstring print = absolute.native();
  // REPARSE_DATA_BUFFER's mount-point form, which the MinGW headers leave to the driver kit.
  struct MountPoint {
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD substitute_offset, substitute_length, print_offset, print_length;
    wchar_t names[2048];
  } data{};
  if (substitute.size() + print.size() + 2 > std::size(data.names)) {
    throw fs::filesystem_error("make_test_folder_link", at, target,
                               std::make_error_code(std::errc::filename_too_long));
  }
  data.tag = IO_REPARSE_TAG_MOUNT_POINT;
  data.substitute_offset = 0;
  data.substitute_length = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  data.print_offset = static_cast<WORD>(data.substitute_length + sizeof(wchar_t));
  data.print_length = static_cast<WORD>(print.size() * sizeof(wchar_t));
  std::copy(substitute.begin(), substitute.end(), data.names);
  std::copy(print.begin(), print.end(), data.names + substitute.size() + 1);
  const DWORD names = data.print_offset + data.print_length + sizeof(wchar_t);
  data.data_length = static_cast<WORD>(4 * sizeof(WORD) + names);

  if (!::CreateDirectoryW(at.c_str(), nullptr))
    throw_last_error("make_test_folder_link", target, at);
  windows::OwnedHandle folder(
      ::CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  DWORD returned = 0;
  if (!folder || !::DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, &data,
                                    8 + data.data_length, nullptr, 0, &returned, nullptr)) {
    const DWORD error = ::GetLastError();
    folder.reset();
    ::RemoveDirectoryW(at.c_str());
    ::SetLastError(error);
    throw_last_error("make_test_folder_link", target, at);
  }
}

}  // namespace pm::test

#endif
