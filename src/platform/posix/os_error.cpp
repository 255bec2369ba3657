#include <cstring>

#include "util/os_error.hpp"
#include "util/result.hpp"

namespace pm {

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(const std::error_code& code) { return os_error_text(code.value()); }

}  // namespace pm
