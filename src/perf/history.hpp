#pragma once
// The run history: every run whose log measured something, newest 300, in history.json of the
// launcher folder, oldest first.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "perf/perf.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace pm {

inline constexpr std::size_t kHistoryLimit = 300;

struct Session {
  std::string tag;
  std::string mode;
  std::string picture;
  std::uint64_t when = 0;  // Unix seconds at which the run was recorded
  Summary summary;

  bool operator==(const Session&) const = default;
};

// tag, mode, picture, when, summary, in that order.
Json serialize_session(const Session& session);

// The run that has just ended: its log is the newest run log in the preload logs folder last
// written no earlier than 5 s before `started`. A run that measured at least one window is
// appended to the history. Never fails: whatever cannot be found or written is left out.
Session record_session(const std::string& tag, const std::string& mode, const std::string& picture,
                       std::chrono::system_clock::time_point started);

// The figures of a run from its log and the log's console copy (".stdout.log" appended), the
// one with more windows winning and the copy on a tie; the default Summary when neither reads.
Summary read_run_summary(const std::filesystem::path& log);

// The newest run log (name ending "-runtime.log") of the folder last written at or after
// `since`; the later listed on equal times.
std::optional<std::filesystem::path> find_run_log(const std::filesystem::path& folder,
                                                  std::chrono::system_clock::time_point since);

bool is_runtime_log_name(const std::filesystem::path& entry);

struct RunLogEntry {
  std::filesystem::path path;
  std::filesystem::file_time_type written;  // as the listing reports it
};

// The run logs of a folder in listing order; entries that cannot be read are skipped, and a
// folder that cannot be listed has none.
std::vector<RunLogEntry> list_run_logs(const std::filesystem::path& folder);

// The stored sessions, oldest first; empty when there are none or the file is unreadable.
std::vector<Session> load_history();

// The sessions of a history file's text. Errors: why it cannot be read.
Result<std::vector<Session>> parse_history(std::string_view text);

}  // namespace pm
