/*
 * Compares the newest run with an earlier one straight from the log folder. compare_last_runs
 * sorts the logs, reads the newest, then looks back for a run with measured windows, and run_delta
 * works out the differences between the two. Each run joins the log's size and write time, the
 * figures parsed from it and the mode and picture named in the launch record beside it. The JSON
 * writers give null for whatever part is absent.
 */
#include "perf/last_run.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

#include "perf/history.hpp"
#include "perf/record_fields.hpp"
#include "platform/files.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLaunchRecordSuffix = ".launch.json";
// Some Windows tools put this UTF-8 mark at the start of text files; it is stripped before
// parsing.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kIdentifierMax = 40;
constexpr double kWindowSeconds = 5.0;

std::uint64_t unix_seconds_of(fs::file_time_type time) {
  const auto sys = std::chrono::file_clock::to_sys(time);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

bool identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// The newest first; equal times by path, the greater first.
std::vector<RunLogEntry> newest_run_logs_first(const fs::path& folder) {
  std::vector<RunLogEntry> runs = list_run_logs(folder);
  // Breaking ties by path makes the order independent of how the folder happens to be listed.
  std::stable_sort(runs.begin(), runs.end(), [](const RunLogEntry& a, const RunLogEntry& b) {
    if (a.written != b.written) return a.written > b.written;
    return a.path > b.path;
  });
  return runs;
}

// The launch record's top-level object, or nothing when it is missing, too large, unreadable
// or no JSON object.
std::optional<Json> read_record_object(const fs::path& log) {
  fs::path record = log;
  record += kLaunchRecordSuffix;
  std::error_code ec;
  // The size is checked before reading, so an oversized record is never loaded into memory.
  const auto size = fs::file_size(record, ec);
  if (ec || size > kLaunchRecordLimit) return std::nullopt;
  auto text = read_whole_file(record);
  if (!text) return std::nullopt;
  std::string_view body = *text;
  if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  // With exceptions turned off, a syntax error gives a discarded value, which the next line tests
  // for.
  Json value = Json::parse(body, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// The result points into the object, so it is valid only while the caller keeps that object alive
// and unchanged.
const Json* member(const std::optional<Json>& object, const char* key) {
  if (!object) return nullptr;
  const auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

// A figure missing on either side gives no difference, rather than one measured against zero.
std::optional<double> difference(const std::optional<double>& now,
                                 const std::optional<double>& before) {
  if (!now || !before) return std::nullopt;
  return round_one_decimal(*now - *before);
}

// Needs at least one window, or the division is by zero. 24 windows are 120 s, so 6 long frames
// come to 3 per minute.
double long_frames_per_minute(const Summary& s) {
  const double minutes = static_cast<double>(s.windows) * kWindowSeconds / 60.0;
  return static_cast<double>(s.long_frames) / minutes;
}

Json run_record_json(const std::optional<RunRecord>& run) {
  if (!run) return nullptr;
  Json j = Json::object();
  j["when"] = run->when;
  j["bytes"] = run->bytes;
  j["picture"] = run->picture;
  j["mode"] = run->mode;
  j["summary"] = summary_to_json(run->summary);
  return j;
}

Json run_delta_json(const std::optional<RunDelta>& delta) {
  if (!delta) return nullptr;
  using perf_fields::write_value;
  Json j = Json::object();
  j["all_fps"] = write_value(delta->all_fps);
  j["world_fps"] = write_value(delta->world_fps);
  j["light_fps"] = write_value(delta->light_fps);
  j["low_fps"] = write_value(delta->low_fps);
  j["long_per_minute"] = write_value(delta->long_per_minute);
  j["errors"] = delta->errors;
  j["verdict"] = delta->verdict;
  return j;
}

}  // namespace

// Since anything unsuitable becomes empty text, callers need no separate error path for a missing
// key, a wrong type or a stray character.
std::string json_identifier(const Json* value) {
  if (value == nullptr || !value->is_string()) return {};
  const std::string& text = value->get_ref<const std::string&>();
  if (text.empty() || text.size() > kIdentifierMax) return {};
  if (!std::all_of(text.begin(), text.end(), identifier_char)) return {};
  return text;
}

std::optional<RunRecord> read_launch_record(const fs::path& log) {
  std::error_code ec;
  const auto bytes = fs::file_size(log, ec);
  if (ec) return std::nullopt;
  const auto written = fs::last_write_time(log, ec);
  if (ec) return std::nullopt;

  RunRecord run;
  run.bytes = bytes;
  run.when = unix_seconds_of(written);
  // A missing or unusable launch record does not fail the run: the mode then becomes "normal" and
  // the picture stays empty.
  const std::optional<Json> record = read_record_object(log);
  run.mode = json_identifier(member(record, "Experiment"));
  if (run.mode.empty() || run.mode == "none") run.mode = "normal";
  run.picture = json_identifier(member(record, "Picture"));
  run.summary = read_run_summary(log);
  return run;
}

RunDelta run_delta(const Summary& last, const Summary& previous) {
  RunDelta delta;
  if (last.all_fps && previous.all_fps) {
    const double now = *last.all_fps;
    const double before = *previous.all_fps;
    delta.all_fps = round_one_decimal(now - before);
    // Guards the division. When the earlier rate is not above zero the difference is still given,
    // but the verdict stays empty.
    if (before > 0.0) {
      const double r = (now - before) / before;
      // The ratio uses the unrounded rates. From 60 to 61.5 is 0.025 and counts as "same"; from 60
      // to 62 is about 0.033 and counts as "better".
      if (r > kVerdictThreshold) {
        delta.verdict = "better";
      } else if (r < -kVerdictThreshold) {
        delta.verdict = "worse";
      } else {
        delta.verdict = "same";
      }
    }
  }
  delta.world_fps = difference(last.world_fps, previous.world_fps);
  delta.light_fps = difference(last.light_fps, previous.light_fps);
  delta.low_fps = difference(last.low_fps, previous.low_fps);
  delta.long_per_minute =
      round_one_decimal(long_frames_per_minute(last) - long_frames_per_minute(previous));
  // Both counts are widened to signed before subtracting, so 2 errors after 5 give -3 instead of
  // wrapping round.
  delta.errors =
      static_cast<std::int64_t>(last.errors) - static_cast<std::int64_t>(previous.errors);
  return delta;
}

RunComparison compare_last_runs(const fs::path& logs) {
  RunComparison answer;
  const std::vector<RunLogEntry> runs = newest_run_logs_first(logs);
  if (runs.empty()) return answer;
  answer.last = read_launch_record(runs.front().path);
  // There is no fallback to an older log: when the newest cannot be read, the answer stays empty.
  if (!answer.last) return answer;

  // Index 0 is the newest run, so with enough logs the search covers indexes 1 to 8.
  const std::size_t end = std::min(runs.size(), 1 + kOlderRunsExamined);
  for (std::size_t i = 1; i < end; ++i) {
    auto run = read_launch_record(runs[i].path);
    if (run && run->summary.windows > 0) {
      answer.previous = std::move(run);
      break;
    }
  }
  if (!answer.previous) return answer;
  answer.same_settings = answer.last->picture == answer.previous->picture &&
                         answer.last->mode == answer.previous->mode;
  // The previous run was chosen for having windows, so checking the last one here completes what
  // run_delta requires.
  if (answer.last->summary.windows > 0) {
    answer.delta = run_delta(answer.last->summary, answer.previous->summary);
  }
  return answer;
}

Json run_comparison_json(const RunComparison& comparison) {
  Json j = Json::object();
  j["last"] = run_record_json(comparison.last);
  j["previous"] = run_record_json(comparison.previous);
  j["delta"] = run_delta_json(comparison.delta);
  j["same_settings"] = comparison.same_settings;
  return j;
}

}  // namespace pm
