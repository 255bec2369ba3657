/*
 * Looks up local time's offset from UTC, in seconds, at the given moment, daylight saving
 * included.
 */
#include <ctime>

#include "platform/posix/posix_platform.hpp"

namespace pm::posix {

std::int64_t SystemClock::utc_offset_at(std::int64_t unix_seconds) const {
  const std::time_t when = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  // A failed conversion reads as UTC.
  if (::localtime_r(&when, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

}  // namespace pm::posix
