#include "platform/self.hpp"

#include <string>

#include "platform/windows/win_text.hpp"

namespace pm {

std::optional<std::filesystem::path> current_executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 6; ++attempt) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 4);  // cut short: a longer buffer
  }
  return std::nullopt;
}

std::uint32_t current_process_id() { return ::GetCurrentProcessId(); }

}  // namespace pm
