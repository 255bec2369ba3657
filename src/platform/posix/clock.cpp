#include <ctime>
#include <thread>

#include "platform/posix/posix_platform.hpp"

namespace pm::posix {

std::int64_t SystemClock::unix_now() const {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::chrono::system_clock::time_point SystemClock::system_now() const {
  return std::chrono::system_clock::now();
}

std::chrono::steady_clock::time_point SystemClock::steady_now() const {
  return std::chrono::steady_clock::now();
}

void SystemClock::sleep_for(std::chrono::milliseconds duration) const {
  std::this_thread::sleep_for(duration);
}

std::int64_t SystemClock::utc_offset_at(std::int64_t unix_seconds) const {
  const std::time_t when = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

}  // namespace pm::posix
