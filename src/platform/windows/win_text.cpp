/*
 * Converts text between UTF-8 and UTF-16 and turns system error codes into messages ending in "(os
 * error N)". Win32 codes go through win_error_text, errno-style codes through the C++ library's
 * messages. The tells_ functions work the other way: they build the same messages again and search
 * a failure text for them, so a change to the message format has to stay in one place for both
 * directions to agree.
 */
#include "platform/windows/win_text.hpp"

#include <cerrno>
#include <system_error>

#include "util/os_error.hpp"
#include "util/result.hpp"

namespace pm::windows {

std::wstring widen(std::string_view utf8) {
  // The conversion call treats a length of zero as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // The first call only measures and the second fills. With an explicit length no closing NUL is
  // counted, so the string has exactly the converted units.
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), needed);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int needed =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), needed, nullptr, nullptr);
  return out;
}

std::string win_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and writes its address through the pointer,
  // hence the cast; LocalFree below gives it back. IGNORE_INSERTS leaves placeholders such as %1
  // as they are, since no arguments are passed.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length == 0) {
    // No English text installed: the system's own language, then the bare number.
    if (::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                             FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr) != 0) {
      message = narrow(buffer);
    }
  } else {
    message = narrow(std::wstring_view(buffer, length));
  }
  if (buffer != nullptr) ::LocalFree(buffer);
  // The system's texts end with a full stop and a line end.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  // A code without any text, say 99999, ends up as "error 99999 (os error 99999)".
  if (message.empty()) message = "error " + std::to_string(code);
  return message + " (os error " + std::to_string(code) + ")";
}

std::string last_error_text() { return win_error_text(::GetLastError()); }

std::int64_t unix_seconds_of(const FILETIME& time) {
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // 1601-01-01 to 1970-01-01 in 100 ns steps.
  constexpr std::int64_t kEpochTicks = 116444736000000000LL;
  // Signed, because a time before 1970 gives a negative count. One tick before 1970 gives -((1 +
  // 9999999) / 10000000) = -1, where plain division would give 0.
  const std::int64_t since = static_cast<std::int64_t>(ticks) - kEpochTicks;
  // Rounds towards the earlier second, also before 1970.
  return since >= 0 ? since / 10000000 : -((-since + 9999999) / 10000000);
}

std::string link_refusal(HANDLE opened) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(opened, FileAttributeTagInfo, &info, sizeof info)) {
    return last_error_text();
  }
  if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return win_error_text(ERROR_CANT_RESOLVE_FILENAME);
  }
  return {};
}

}  // namespace pm::windows

namespace pm {

std::string os_error_text(int error_number) {
  return windows::win_error_text(static_cast<DWORD>(error_number));
}

std::string os_error_text(const std::error_code& code) {
  // Generic codes are errno values, and the same number means something else as a Win32 code, so
  // the C++ library supplies their message. Codes of other categories are looked up as Win32
  // numbers.
  if (code.category() == std::generic_category()) {
    std::string message = std::generic_category().message(code.value());
    return message + " (os error " + std::to_string(code.value()) + ")";
  }
  return os_error_text(code.value());
}

bool tells_disk_full(std::string_view failure) {
  // The system's texts with their number; and the C library's words for ENOSPC, which the ZIP
  // library gives (it turns the Windows code into an errno) and the file-system library too.
  const std::string known[] = {os_error_text(static_cast<int>(ERROR_DISK_FULL)),
                               os_error_text(static_cast<int>(ERROR_HANDLE_DISK_FULL)),
                               std::generic_category().message(ENOSPC)};
  // A substring search, so the failure may carry other words around the system's text.
  for (const auto& text : known) {
    if (failure.find(text) != std::string_view::npos) return true;
  }
  return false;
}

bool tells_cross_device(std::string_view failure) {
  const std::string known[] = {os_error_text(static_cast<int>(ERROR_NOT_SAME_DEVICE)),
                               os_error_text(std::errc::cross_device_link)};
  for (const auto& text : known) {
    if (failure.find(text) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace pm
