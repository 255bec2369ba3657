#pragma once
// Fallible functions answer std::expected; the error is the exact sentence the product shows.
#include <expected>
#include <string>

namespace pm {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

// "<message> (os error N)", the form every operating-system failure is passed on in. N is the
// system's own error number (errno here, a Win32 code on Windows) and the message is the
// system's text for it, so each platform library defines this function.
std::string os_error_text(int error_number);

}  // namespace pm
