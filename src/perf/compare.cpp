/*
 * Condenses stored sessions into comparison rows, one for each tag and mode that measured
 * something. Gathering, ordering and writing are separate steps: compare_versions_rows builds the
 * rows, sort_version_rows reorders them by version, and version_row_json turns one row into JSON.
 * Frame rates are combined as medians, long frames and errors as means.
 */
#include "perf/compare.hpp"

#include <algorithm>
#include <utility>

#include "perf/record_fields.hpp"
#include "state/version_tags.hpp"

namespace pm {
namespace {

// A run without the figure is left out rather than counted as zero, so a median can rest on fewer
// runs than the row's session count.
std::optional<double> median_of(const std::vector<const Session*>& runs,
                                std::optional<double> Summary::*figure) {
  std::vector<double> values;
  for (const Session* s : runs) {
    if (const auto& v = s->summary.*figure; v) values.push_back(*v);
  }
  return median(std::move(values));
}

// Divides by the number of runs, so the list must not be empty; compare_versions_rows skips such
// pairs before calling. Counts of 3, 4 and 4 give 3.7.
double mean_of(const std::vector<const Session*>& runs, std::uint32_t Summary::*count) {
  double sum = 0.0;
  for (const Session* s : runs) sum += static_cast<double>(s->summary.*count);
  return round_one_decimal(sum / static_cast<double>(runs.size()));
}

}  // namespace

std::vector<VersionRow> compare_versions_rows(const std::vector<Session>& sessions) {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(sessions.size());
  for (const Session& s : sessions) pairs.emplace_back(s.tag, s.mode);
  // std::unique drops only neighbouring duplicates, so the pairs have to be sorted first.
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

  std::vector<VersionRow> rows;
  for (const auto& [tag, mode] : pairs) {
    std::vector<const Session*> runs;
    for (const Session& s : sessions) {
      if (s.tag == tag && s.mode == mode && s.summary.windows > 0) runs.push_back(&s);
    }
    if (runs.empty()) continue;
    VersionRow row;
    row.tag = tag;
    row.mode = mode;
    row.sessions = static_cast<std::uint32_t>(runs.size());
    row.light_fps = median_of(runs, &Summary::light_fps);
    row.world_fps = median_of(runs, &Summary::world_fps);
    row.all_fps = median_of(runs, &Summary::all_fps);
    row.long_frames = mean_of(runs, &Summary::long_frames);
    row.errors = mean_of(runs, &Summary::errors);
    for (const Session* s : runs) row.last = std::max(row.last, s->when);
    rows.push_back(std::move(row));
  }
  return rows;
}

void sort_version_rows(std::vector<VersionRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const VersionRow& a, const VersionRow& b) {
    const VersionKey ka = parse_version_key(a.tag);
    const VersionKey kb = parse_version_key(b.tag);
    // Different tags whose parsed keys are equal fall through to the mode comparison.
    if (ka != kb) return ka > kb;
    return a.mode < b.mode;
  });
}

Json version_row_json(const VersionRow& row) {
  using perf_fields::write_value;
  Json j = Json::object();
  j["tag"] = row.tag;
  j["mode"] = row.mode;
  j["sessions"] = row.sessions;
  j["light_fps"] = write_value(row.light_fps);
  j["world_fps"] = write_value(row.world_fps);
  j["all_fps"] = write_value(row.all_fps);
  j["long_frames"] = write_value(row.long_frames);
  j["errors"] = write_value(row.errors);
  j["last"] = row.last;
  return j;
}

}  // namespace pm
