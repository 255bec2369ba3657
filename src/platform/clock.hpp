#pragma once
// Time, behind an interface so that tests can move it.
#include <chrono>
#include <cstdint>
#include <thread>

namespace pm {

class Clock {
 public:
  virtual ~Clock() = default;
  // Unix seconds.
  virtual std::int64_t unix_now() const = 0;
  // The system time as precisely as the system keeps it; a clock that only has whole seconds
  // answers those.
  virtual std::chrono::system_clock::time_point system_now() const {
    return std::chrono::system_clock::time_point(std::chrono::seconds(unix_now()));
  }
  // A monotonic reading for intervals.
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) const = 0;
  // Seconds to add to a UTC time for the local time of the system's time zone at that
  // moment (summer time included); 0 when the system cannot say.
  virtual std::int64_t utc_offset_at(std::int64_t unix_seconds) const {
    (void)unix_seconds;
    return 0;
  }
};

// The C++ library's clocks, which every system has; a platform adds only the time zone.
class StdClock : public Clock {
 public:
  std::int64_t unix_now() const override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  std::chrono::system_clock::time_point system_now() const override {
    return std::chrono::system_clock::now();
  }
  std::chrono::steady_clock::time_point steady_now() const override {
    return std::chrono::steady_clock::now();
  }
  void sleep_for(std::chrono::milliseconds duration) const override {
    std::this_thread::sleep_for(duration);
  }
};

}  // namespace pm
