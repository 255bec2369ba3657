#include "platform/windows/win_text.hpp"
#include "platform/windows/windows_platform.hpp"

namespace pm::windows {
namespace {

HKEY root_of(RegistryHive hive) {
  return hive == RegistryHive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

}  // namespace

std::optional<RegistryValue> WinRegistry::read(RegistryHive hive, std::string_view key,
                                               std::string_view value_name) const {
  const std::wstring wide_key = widen(key);
  const std::wstring wide_value = widen(value_name);
  // The value as stored: an expandable string is handed over unexpanded, and a string
  // keeps whatever trailing NULs it was stored with, for the callers to decode.
  const DWORD flags = RRF_RT_ANY | RRF_NOEXPAND;
  std::string bytes(256, '\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(bytes.size());
    const LSTATUS rc = ::RegGetValueW(root_of(hive), wide_key.c_str(), wide_value.c_str(), flags,
                                      &type, bytes.data(), &size);
    if (rc == ERROR_SUCCESS) {
      bytes.resize(size);
      return RegistryValue{static_cast<std::uint32_t>(type), std::move(bytes)};
    }
    if (rc != ERROR_MORE_DATA) return std::nullopt;
    // The value grew between the calls, or RegGetValueW needs room for a closing NUL.
    bytes.resize(static_cast<std::size_t>(size) + 2);
  }
  return std::nullopt;
}

std::vector<std::string> WinRegistry::subkey_names(RegistryHive hive, std::string_view key) const {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(root_of(hive), widen(key).c_str(), 0,
                      KEY_ENUMERATE_SUB_KEYS | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS) {
    return {};
  }
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD length = 256;  // a key name has at most 255 units
    if (::RegEnumKeyExW(opened, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    names.push_back(narrow(std::wstring_view(name, length)));
  }
  ::RegCloseKey(opened);
  return names;
}

}  // namespace pm::windows
