#pragma once
// The run history condensed into one row per engine version and launch mode, for the
// performance view's comparison table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "perf/history.hpp"
#include "util/json.hpp"

namespace pm {

struct VersionRow {
  std::string tag;
  std::string mode;
  std::uint32_t sessions = 0;
  std::optional<double> light_fps;
  std::optional<double> world_fps;
  std::optional<double> all_fps;
  double long_frames = 0.0;  // mean per session, one decimal
  double errors = 0.0;       // mean per session, one decimal
  std::uint64_t last = 0;    // newest `when` of the row's sessions

  bool operator==(const VersionRow&) const = default;
};

// One row per distinct (tag, mode) that has a session with measured windows, in byte order
// of tag and then mode.
std::vector<VersionRow> compare_versions_rows(const std::vector<Session>& sessions);

// The rows newest version first, equal versions by mode in byte order; stable.
void sort_version_rows(std::vector<VersionRow>& rows);

Json version_row_json(const VersionRow& row);

}  // namespace pm
