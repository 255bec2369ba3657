#pragma once
// Operating-system failures from the standard library's error codes.
#include <string>
#include <system_error>

#include "util/result.hpp"

namespace pm {

// os_error_text for a code of the standard library: one of the system's category as there;
// one of the generic category (errno, which the file-system library reports for some calls
// on Windows) in the C library's words, so that its number is never read as a code of
// another kind. Each platform library defines it.
std::string os_error_text(const std::error_code& code);

}  // namespace pm
