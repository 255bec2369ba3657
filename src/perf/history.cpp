/*
 * Records finished runs and reads them back from history.json. record_session finds the run's log
 * by its write time, takes the figures from it and, if windows were measured, appends the session
 * by reading the whole file, adding one entry and writing it all again. Reading and writing of a
 * session share one field table, so both directions use the same keys.
 */
#include "perf/history.hpp"

#include <array>
#include <system_error>

#include "perf/record_fields.hpp"
#include "platform/files.hpp"
#include "platform/services.hpp"
#include "state/atomic_write.hpp"
#include "state/paths.hpp"
#include "util/path_text.hpp"
#include "util/strict_json.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRuntimeLogEnding = "-runtime.log";

Status summary_field(Session& s, const JsonNode& n) {
  auto v = summary_from_json(n);
  if (!v) return fail(v.error());
  s.summary = *v;
  return {};
}

Json write_summary_field(const Session& s) { return summary_to_json(s.summary); }

using perf_fields::field;
// The keys in the order they are written.
const std::array<perf_fields::Field<Session>, 5> kSessionFields = {{
    field<Session, &Session::tag>("tag"),
    field<Session, &Session::mode>("mode"),
    field<Session, &Session::picture>("picture"),
    field<Session, &Session::when>("when"),
    {{"summary", false}, &summary_field, &write_summary_field},
}};

// A clock set before 1970 gives 0, since a negative value cast to unsigned would become a huge
// time.
std::uint64_t unix_seconds_now() {
  const std::int64_t now = services().clock->unix_now();
  return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

// File times and the run's start time use different clocks; without this conversion they could not
// be compared.
std::chrono::system_clock::time_point as_system_time(fs::file_time_type time) {
  return std::chrono::file_clock::to_sys(time);
}

// What the history file holds: its sessions, or, when something stands there that cannot be
// read, that fact.
struct StoredHistory {
  std::vector<Session> sessions;
  bool unreadable = false;
};

// A missing file is an empty history, not an unreadable one. The difference matters to
// append_to_history, which moves the file aside only when it exists but cannot be read or parsed.
StoredHistory read_stored_history(const fs::path& file) {
  auto text = read_file_if_present(file);
  if (!text) return {{}, true};
  if (!*text) return {};
  auto sessions = parse_history(**text);
  if (!sessions) return {{}, true};
  return {std::move(*sessions), false};
}

Result<std::string> history_text(const std::vector<Session>& sessions) {
  Json list = Json::array();
  for (const Session& s : sessions) list.push_back(serialize_session(s));
  try {
    // The replace handler swaps invalid UTF-8 for the replacement character, where the default
    // handler would throw and the history would not be written.
    return list.dump(2, ' ', false, Json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// Appends the session, keeping the newest 300. A history file that cannot be read is kept
// aside as history.json.bad rather than replaced, so that one damaged byte never costs the
// runs it holds; when even that fails nothing is written.
void append_to_history(const Session& session) {
  auto launcher = launcher_dir();
  if (!launcher) return;
  const fs::path file = *launcher / "history.json";
  StoredHistory stored = read_stored_history(file);
  if (stored.unreadable) {
    fs::path aside = file;
    aside += ".bad";
    // The rename must succeed before anything is written, because the write below goes to the same
    // path. The new file then starts with this session alone.
    if (!rename_path(file, aside)) return;
  }
  std::vector<Session>& sessions = stored.sessions;
  sessions.push_back(session);
  if (sessions.size() > kHistoryLimit) {
    // New sessions are added at the back, so the surplus comes off the front: with 301 entries the
    // first one goes.
    sessions.erase(sessions.begin(),
                   sessions.begin() + static_cast<std::ptrdiff_t>(sessions.size() - kHistoryLimit));
  }
  auto text = history_text(sessions);
  if (text) (void)atomic_write_file(file, *text);
}

}  // namespace

Json serialize_session(const Session& session) {
  return perf_fields::write_record(session, kSessionFields);
}

Result<std::vector<Session>> parse_history(std::string_view text) {
  auto doc = read_json_document(text);
  if (!doc) return fail(doc.error());
  auto items = read_sequence(*doc);
  if (!items) return fail(items.error());
  std::vector<Session> sessions;
  sessions.reserve((*items)->size());
  // One malformed entry fails the whole text instead of being skipped; append_to_history would
  // otherwise write the list back without it.
  for (const JsonNode& item : **items) {
    auto session = perf_fields::read_record(item, "Session", kSessionFields);
    if (!session) return fail(session.error());
    sessions.push_back(std::move(*session));
  }
  return sessions;
}

std::vector<Session> load_history() {
  auto launcher = launcher_dir();
  if (!launcher) return {};
  return read_stored_history(*launcher / "history.json").sessions;
}

bool is_runtime_log_name(const fs::path& entry) {
  const std::string name = lossy_utf8_of(entry.filename());
  return name.ends_with(kRuntimeLogEnding);
}

std::vector<RunLogEntry> list_run_logs(const fs::path& folder) {
  std::vector<RunLogEntry> runs;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return runs;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (!is_runtime_log_name(it->path())) continue;
    // Kept apart from the loop's own error code, so that a file whose time cannot be read is
    // skipped without ending the listing.
    std::error_code time_ec;
    const auto written = it->last_write_time(time_ec);
    if (time_ec) continue;
    runs.push_back({it->path(), written});
  }
  return runs;
}

std::optional<fs::path> find_run_log(const fs::path& folder,
                                     std::chrono::system_clock::time_point since) {
  std::optional<fs::path> best;
  std::chrono::system_clock::time_point best_time;
  for (RunLogEntry& run : list_run_logs(folder)) {
    const auto time = as_system_time(run.written);
    if (time < since) continue;
    // best_time means something only once best is set, hence the order of the two tests.
    if (!best || time >= best_time) {
      best = std::move(run.path);
      best_time = time;
    }
  }
  return best;
}

Summary read_run_summary(const fs::path& log) {
  fs::path console = log;
  console += ".stdout.log";
  const std::optional<Summary> from_log = parse_frame_times(log);
  const std::optional<Summary> from_console = parse_frame_times(console);
  // A log with 12 windows loses to a console copy with 12 and wins against one with 11.
  if (from_log && (!from_console || from_log->windows > from_console->windows)) return *from_log;
  if (from_console) return *from_console;
  return Summary{};
}

Session record_session(const std::string& tag, const std::string& mode, const std::string& picture,
                       std::chrono::system_clock::time_point started) {
  using std::chrono::seconds;
  const auto lowest = std::chrono::system_clock::time_point::min();
  // Subtracting 5 s from a time closer than that to the clock's minimum would overflow, so such a
  // start is used as it is.
  const auto since = started < lowest + seconds(5) ? started : started - seconds(5);
  Session session{tag, mode, picture, unix_seconds_now(), Summary{}};
  if (auto logs = preload_logs_dir()) {
    if (auto log = find_run_log(*logs, since)) session.summary = read_run_summary(*log);
  }
  // The session is returned even when it is not stored; a run without a log comes back with a
  // default summary.
  if (session.summary.windows > 0) append_to_history(session);
  return session;
}

}  // namespace pm
