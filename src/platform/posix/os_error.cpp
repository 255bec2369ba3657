#include <cerrno>
#include <cstring>

#include "util/os_error.hpp"
#include "util/result.hpp"

namespace pm {
namespace {

std::string system_message(int error_number) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  return strerror_r(error_number, buffer, sizeof buffer);
}

}  // namespace

std::string os_error_text(int error_number) {
  return system_message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

bool tells_disk_full(std::string_view failure) {
  // The bare words: the ZIP library gives them without the number.
  for (const int code : {ENOSPC, EDQUOT}) {
    if (failure.find(system_message(code)) != std::string_view::npos) return true;
  }
  return false;
}

bool tells_cross_device(std::string_view failure) {
  return failure.find(os_error_text(EXDEV)) != std::string_view::npos;
}

std::string os_error_text(const std::error_code& code) { return os_error_text(code.value()); }

}  // namespace pm
