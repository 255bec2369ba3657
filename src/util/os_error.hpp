#pragma once
// Operating-system failures from the standard library's error codes.
#include <string>
#include <string_view>
#include <system_error>

#include "util/result.hpp"

namespace pm {

// os_error_text for a code of the standard library: one of the system's category as there;
// one of the generic category (errno, which the file-system library reports for some calls
// on Windows) in the C library's words, so that its number is never read as a code of
// another kind. Each platform library defines it.
std::string os_error_text(const std::error_code& code);

// A failure the product tells apart itself (a file where a folder must be, a name taken
// meanwhile), in the words the system has for that condition. Never a bare errno number:
// on Windows the number alone would be read as a Win32 code.
inline std::string os_error_text(std::errc condition) {
  return os_error_text(std::make_error_code(condition));
}

// An errno value a C library call left (a stream that would not open), as such on every
// system.
inline std::string errno_text(int errno_value) {
  return os_error_text(std::error_code(errno_value, std::generic_category()));
}

// Whether a failure's text is the system's for a disk (or a quota) with no room left, however
// the failure reached us: in the system's own words with their number, or in the C library's
// words the ZIP library puts after its own ("Write error: ..."). ENOSPC and EDQUOT; on Windows
// ERROR_DISK_FULL and ERROR_HANDLE_DISK_FULL too. Each platform library defines it.
bool tells_disk_full(std::string_view failure);

// Whether a failure's text is the system's for a move between two volumes, which a rename
// cannot do (EXDEV; ERROR_NOT_SAME_DEVICE on Windows). Each platform library defines it.
bool tells_cross_device(std::string_view failure);

}  // namespace pm
