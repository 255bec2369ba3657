#pragma once
// The frame-time summary of one run log. The port reports, again and again, how many frames
// the stretch it has just played presented, their median frame time, how many took over
// 100 ms and, on a line of its own, the draw calls per frame; this reads one log in a single
// pass and condenses those reports.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"
#include "util/strict_json.hpp"

namespace pm {

struct Summary {
  std::optional<double> light_fps;
  std::optional<double> world_fps;
  std::optional<double> all_fps;
  std::uint32_t windows = 0;
  std::uint32_t long_frames = 0;
  std::uint32_t errors = 0;
  double minutes = 0.0;
  std::uint32_t light_windows = 0;
  std::uint32_t world_windows = 0;
  std::optional<double> low_fps;
  std::uint32_t warnings = 0;

  bool operator==(const Summary&) const = default;
};

// The eleven keys in their order; unset and non-finite figures as null.
Json summary_to_json(const Summary& summary);
// The reverse, strictly: missing keys keep their defaults, unknown keys are skipped.
Result<Summary> summary_from_json(const JsonNode& node);

// One frame-time report.
struct FrameWindow {
  std::optional<double> draws;
  std::optional<std::uint32_t> time_of_day;
  double median_ms = 0.0;
  std::uint32_t presents = 0;
  std::uint32_t long_frames = 0;
};

// The parse of one log, fed line by line (each line as read, its line end included or not).
// Counts stop at their largest value instead of wrapping round.
class FrameTimeLog {
 public:
  void add_line(std::string_view raw);
  Summary summary() const;
  const std::vector<FrameWindow>& windows() const { return windows_; }

 private:
  void count_severity(std::string_view line);
  void read_markers(std::string_view line);

  std::uint32_t warnings_ = 0;
  std::uint32_t errors_ = 0;
  std::uint32_t hitches_ = 0;
  std::vector<FrameWindow> windows_;
  std::string cleaned_;  // reused between lines
};

// The figures of a log file; nothing when the file cannot be opened or a read fails. Of a
// line longer than 64 KiB only the first 64 KiB are looked at.
std::optional<Summary> parse_frame_times(const std::filesystem::path& path);

// Rounded to one decimal, halves away from zero.
double round_one_decimal(double value);
// The median (the mean of the two middle values for an even count), rounded to one decimal.
std::optional<double> median(std::vector<double> values);
// The run of digits and "." after the first occurrence of the marker and the white space
// after it (possibly empty); nothing when the marker does not occur.
std::optional<std::string_view> number_after(std::string_view text, std::string_view marker);
// The decimal number that ends just before the first occurrence of the marker (white space
// between them skipped).
std::optional<double> number_before(std::string_view text, std::string_view marker);
// The time of day of a line's leading timestamp (2025-03-14T21:07:33.123Z), in seconds.
std::optional<std::uint32_t> parse_log_time(std::string_view line);

}  // namespace pm
