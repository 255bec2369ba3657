#include <ctime>

#include "platform/windows/win_text.hpp"
#include "platform/windows/windows_platform.hpp"

namespace pm::windows {

std::int64_t SystemClock::utc_offset_at(std::int64_t unix_seconds) const {
  // The UTC moment as a FILETIME, turned into the local time by the time zone's rule for
  // that date (summer time included).
  const std::int64_t ticks = unix_seconds * 10000000 + 116444736000000000LL;
  if (ticks < 0) return 0;
  FILETIME utc{static_cast<DWORD>(ticks & 0xffffffff), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc_parts{}, local_parts{};
  if (!::FileTimeToSystemTime(&utc, &utc_parts)) return 0;
  if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc_parts, &local_parts)) return 0;
  FILETIME local{};
  if (!::SystemTimeToFileTime(&local_parts, &local)) return 0;
  return unix_seconds_of(local) - unix_seconds;
}

}  // namespace pm::windows
