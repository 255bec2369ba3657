#include <windows.h>
// The system headers below build on the types of windows.h.
#include <shlobj.h>

#include "platform/windows/win_text.hpp"
#include "platform/windows/windows_platform.hpp"

namespace pm::windows {
namespace {

std::optional<std::filesystem::path> shell_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::optional<std::filesystem::path> out;
  if (SUCCEEDED(hr) && path != nullptr) out = std::filesystem::path(path);
  ::CoTaskMemFree(path);
  return out;
}

// The value exactly as the system holds it: any UTF-16, an unpaired surrogate included.
std::optional<std::wstring> wide_var(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);  // n counts the closing NUL here
  }
}

}  // namespace

std::optional<std::string> WinEnvironment::var(std::string_view name) const {
  const auto value = wide_var(widen(name).c_str());
  if (!value) return std::nullopt;
  return narrow(*value);
}

std::optional<std::filesystem::path> WinEnvironment::known_folder(KnownFolder folder) const {
  switch (folder) {
    // The data folder and the profile are the ones the variables name, as on every system
    // (the player or a test may point them elsewhere); without the variable there is none.
    // The path is made of the variable's own UTF-16, which text could not always spell.
    case KnownFolder::LocalAppData:
      if (auto value = wide_var(L"LOCALAPPDATA")) return std::filesystem::path(*value);
      return std::nullopt;
    case KnownFolder::UserProfile:
      if (auto value = wide_var(L"USERPROFILE")) return std::filesystem::path(*value);
      return std::nullopt;
    // The profile's own Documents folder, whether or not it exists: the folder the shell
    // names instead is looked up, and tested, by the caller that knows what it needs.
    case KnownFolder::Documents:
      if (auto value = wide_var(L"USERPROFILE")) {
        return std::filesystem::path(*value) / L"Documents";
      }
      return std::nullopt;
    case KnownFolder::ProgramFiles:
      return shell_folder(FOLDERID_ProgramFiles);
    case KnownFolder::Temporary: {
      wchar_t buffer[MAX_PATH + 2];
      const DWORD n = ::GetTempPathW(MAX_PATH + 2, buffer);
      if (n == 0 || n > MAX_PATH + 1) return std::nullopt;
      std::filesystem::path path(std::wstring_view(buffer, n));
      // GetTempPathW ends the folder with a separator.
      if (path.has_filename()) return path;
      return path.parent_path();
    }
  }
  return std::nullopt;
}

std::filesystem::path windows_powershell_path() {
  wchar_t buffer[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH);
  std::filesystem::path system = n > 0 && n < MAX_PATH
                                     ? std::filesystem::path(std::wstring_view(buffer, n))
                                     : std::filesystem::path(L"C:\\Windows\\System32");
  return system / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
}

}  // namespace pm::windows
