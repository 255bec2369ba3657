#include "platform/self.hpp"

#include <windows.h>
// The system headers below build on the types of windows.h.
#include <shellapi.h>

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

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) {
    // The system could not split its own line: the C runtime's reading is all there is.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
  }
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(windows::narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

}  // namespace pm
