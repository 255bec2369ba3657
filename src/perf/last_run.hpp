#pragma once
// How the newest run of the game went against the one before it, worked out afresh from the
// run logs and the launch records the start script leaves beside them (not from the
// history, so runs that measured nothing count too).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "perf/perf.hpp"
#include "util/json.hpp"

namespace pm {

inline constexpr std::size_t kOlderRunsExamined = 8;
inline constexpr std::uintmax_t kLaunchRecordLimit = 262'144;
inline constexpr double kVerdictThreshold = 0.03;

struct RunRecord {
  std::uint64_t when = 0;  // the run log's last write, Unix seconds
  std::uint64_t bytes = 0;
  std::string picture;
  std::string mode;
  Summary summary;

  bool operator==(const RunRecord&) const = default;
};

struct RunDelta {
  std::optional<double> all_fps;
  std::optional<double> world_fps;
  std::optional<double> light_fps;
  std::optional<double> low_fps;
  double long_per_minute = 0.0;
  std::int64_t errors = 0;
  std::string verdict;  // "better", "worse", "same" or empty

  bool operator==(const RunDelta&) const = default;
};

struct RunComparison {
  std::optional<RunRecord> last;
  std::optional<RunRecord> previous;
  std::optional<RunDelta> delta;
  bool same_settings = false;

  bool operator==(const RunComparison&) const = default;
};

// A JSON string of 1 to 40 bytes of ASCII letters, digits, '-', '.' and '_'; anything else
// (or nothing) gives the empty text.
std::string json_identifier(const Json* value);

// The run of a run log; nothing when the log's own metadata cannot be read.
std::optional<RunRecord> read_launch_record(const std::filesystem::path& log);

// The newest run minus the previous one; both must have measured windows.
RunDelta run_delta(const Summary& last, const Summary& previous);

// Never fails: a folder that cannot be listed has no runs.
RunComparison compare_last_runs(const std::filesystem::path& logs);

Json run_comparison_json(const RunComparison& comparison);

}  // namespace pm
