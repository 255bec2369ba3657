#pragma once
// UTF-8 <-> UTF-16 for the Win32 calls, the system's text for an error code, and the handle
// helpers the platform layer shares.
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace pm::windows {

// Invalid UTF-8 becomes U+FFFD; Win32 takes the result as it stands.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

// "<message> (os error N)" for a Win32 error code.
std::string win_error_text(DWORD code);
// The same for GetLastError().
std::string last_error_text();

// A handle closed with its owner (INVALID_HANDLE_VALUE and null both mean none).
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = handle_;
    handle_ = nullptr;
    return h;
  }
  void reset(HANDLE handle = nullptr) {
    if (*this) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Unix seconds of a FILETIME (100 ns steps since 1601).
std::int64_t unix_seconds_of(const FILETIME& time);

// "<message> (os error N)" when what `opened` (opened with FILE_FLAG_OPEN_REPARSE_POINT) holds
// is a reparse point, a link at the name it was opened by, or its attributes cannot be read;
// empty when it is the file itself.
std::string link_refusal(HANDLE opened);

}  // namespace pm::windows
