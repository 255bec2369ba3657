#include "perf/history.hpp"

#include <array>
#include <charconv>
#include <system_error>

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
// history.json holds an array of flat records; nothing deeper is ever written.
constexpr std::size_t kHistoryDepth = 4;

Result<double> read_figure(const JsonNode& n) {
  switch (n.kind) {
    case JsonNode::Kind::Unsigned:
      return static_cast<double>(n.unsigned_value);
    case JsonNode::Kind::Negative:
      return static_cast<double>(n.negative_value);
    case JsonNode::Kind::Float: {
      double value = 0.0;
      const auto [end, ec] = std::from_chars(n.text.data(), n.text.data() + n.text.size(), value);
      if (ec != std::errc() || end != n.text.data() + n.text.size())
        return fail("invalid value: " + describe(n) + ", expected f64");
      return value;
    }
    default:
      return fail(type_error(n, "f64"));
  }
}

Result<std::optional<double>> read_optional_figure(const JsonNode& n) {
  if (n.kind == JsonNode::Kind::Null) return std::optional<double>();
  auto v = read_figure(n);
  if (!v) return fail(v.error());
  return std::optional<double>(*v);
}

template <class Record>
using FieldReader = Status (*)(Record&, const JsonNode&);

template <class Record>
struct Field {
  std::string_view key;
  FieldReader<Record> read;
};

template <auto Member, class Record>
Status optional_figure_field(Record& r, const JsonNode& n) {
  auto v = read_optional_figure(n);
  if (!v) return fail(v.error());
  r.*Member = *v;
  return {};
}

template <auto Member, class Record>
Status count_field(Record& r, const JsonNode& n) {
  auto v = read_u32(n);
  if (!v) return fail(v.error());
  r.*Member = *v;
  return {};
}

template <auto Member, class Record>
Status text_field(Record& r, const JsonNode& n) {
  auto v = read_string(n);
  if (!v) return fail(v.error());
  r.*Member = std::move(*v);
  return {};
}

Status minutes_field(Summary& s, const JsonNode& n) {
  auto v = read_figure(n);
  if (!v) return fail(v.error());
  s.minutes = *v;
  return {};
}

Status when_field(Session& s, const JsonNode& n) {
  auto v = read_u64(n);
  if (!v) return fail(v.error());
  s.when = *v;
  return {};
}

// Reads the members of an object through its field table: unknown keys are skipped, a known
// key seen twice makes the record unreadable, a missing one keeps its default.
template <class Record, std::size_t N>
Result<Record> read_record(const JsonNode& n, const std::array<Field<Record>, N>& fields) {
  if (n.kind != JsonNode::Kind::Object) return fail(type_error(n, "a map"));
  Record record;
  std::array<bool, N> seen{};
  for (std::size_t i = 0; i < n.items.size(); ++i) {
    for (std::size_t f = 0; f < N; ++f) {
      if (fields[f].key != n.keys[i]) continue;
      if (seen[f]) return fail(error_at(n.items[i], "duplicate field `" + n.keys[i] + "`"));
      seen[f] = true;
      if (auto read = fields[f].read(record, n.items[i]); !read) return fail(read.error());
    }
  }
  return record;
}

const std::array<Field<Summary>, 11> kSummaryFields = {{
    {"light_fps", &optional_figure_field<&Summary::light_fps, Summary>},
    {"world_fps", &optional_figure_field<&Summary::world_fps, Summary>},
    {"all_fps", &optional_figure_field<&Summary::all_fps, Summary>},
    {"windows", &count_field<&Summary::windows, Summary>},
    {"long_frames", &count_field<&Summary::long_frames, Summary>},
    {"errors", &count_field<&Summary::errors, Summary>},
    {"minutes", &minutes_field},
    {"light_windows", &count_field<&Summary::light_windows, Summary>},
    {"world_windows", &count_field<&Summary::world_windows, Summary>},
    {"low_fps", &optional_figure_field<&Summary::low_fps, Summary>},
    {"warnings", &count_field<&Summary::warnings, Summary>},
}};

Status summary_field(Session& s, const JsonNode& n) {
  auto v = read_record(n, kSummaryFields);
  if (!v) return fail(v.error());
  s.summary = *v;
  return {};
}

const std::array<Field<Session>, 5> kSessionFields = {{
    {"tag", &text_field<&Session::tag, Session>},
    {"mode", &text_field<&Session::mode, Session>},
    {"picture", &text_field<&Session::picture, Session>},
    {"when", &when_field},
    {"summary", &summary_field},
}};

std::uint64_t unix_seconds_now() {
  const std::int64_t now = services().clock->unix_now();
  return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

std::chrono::system_clock::time_point as_system_time(fs::file_time_type time) {
  return std::chrono::file_clock::to_sys(time);
}

// What the history file holds: its sessions, or, when something stands there that cannot be
// read, that fact.
struct StoredHistory {
  std::vector<Session> sessions;
  bool unreadable = false;
};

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
    if (!rename_path(file, aside)) return;
  }
  std::vector<Session>& sessions = stored.sessions;
  sessions.push_back(session);
  if (sessions.size() > kHistoryLimit) {
    sessions.erase(sessions.begin(),
                   sessions.begin() + static_cast<std::ptrdiff_t>(sessions.size() - kHistoryLimit));
  }
  auto text = history_text(sessions);
  if (text) (void)atomic_write_file(file, *text);
}

}  // namespace

Json serialize_session(const Session& session) {
  Json j = Json::object();
  j["tag"] = session.tag;
  j["mode"] = session.mode;
  j["picture"] = session.picture;
  j["when"] = session.when;
  j["summary"] = summary_to_json(session.summary);
  return j;
}

Result<std::vector<Session>> parse_history(std::string_view text) {
  auto doc = read_json_document(text, kHistoryDepth);
  if (!doc) return fail(doc.error());
  auto items = read_sequence(*doc);
  if (!items) return fail(items.error());
  std::vector<Session> sessions;
  sessions.reserve((*items)->size());
  for (const JsonNode& item : **items) {
    auto session = read_record(item, kSessionFields);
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
  const std::string name = to_valid_utf8(utf8_of(entry.filename()));
  return name.ends_with(kRuntimeLogEnding);
}

std::optional<fs::path> find_run_log(const fs::path& folder,
                                     std::chrono::system_clock::time_point since) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::optional<fs::path> best;
  std::chrono::system_clock::time_point best_time;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (!is_runtime_log_name(it->path())) continue;
    std::error_code time_ec;
    const auto written = it->last_write_time(time_ec);
    if (time_ec) continue;
    const auto time = as_system_time(written);
    if (time < since) continue;
    if (!best || time >= best_time) {
      best = it->path();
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
  if (from_log && (!from_console || from_log->windows > from_console->windows)) return *from_log;
  if (from_console) return *from_console;
  return Summary{};
}

Session record_session(const std::string& tag, const std::string& mode, const std::string& picture,
                       std::chrono::system_clock::time_point started) {
  using std::chrono::seconds;
  const auto lowest = std::chrono::system_clock::time_point::min();
  const auto since = started < lowest + seconds(5) ? started : started - seconds(5);
  Session session{tag, mode, picture, unix_seconds_now(), Summary{}};
  if (auto logs = preload_logs_dir()) {
    if (auto log = find_run_log(*logs, since)) session.summary = read_run_summary(*log);
  }
  if (session.summary.windows > 0) append_to_history(session);
  return session;
}

}  // namespace pm
