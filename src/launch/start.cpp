/*
 * Starts the game and follows the run to its end. start_game refuses while caches are being
 * deleted or the game still runs, then builds the plan, applies the menu, spawns the script and
 * moves a WatchRecord to a watcher. The watcher waits on the child, records the session and emits
 * either the closing event or a failure event with a reason word and log excerpts. The installed
 * menu applier is shared state, guarded by its mutex.
 */
#include "launch/start.hpp"

#include <mutex>
#include <system_error>
#include <thread>

#include "launch/launch_plan.hpp"
#include "perf/history.hpp"
#include "platform/services.hpp"
#include "prepare/start_facts.hpp"
#include "state/config.hpp"
#include "state/game_running.hpp"
#include "state/paths.hpp"
#include "tasks/events.hpp"
#include "tasks/operation_flags.hpp"
#include "tasks/task_runner.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

constexpr int kRunningQuestions = 6;
constexpr std::chrono::milliseconds kRunningPause{500};
constexpr std::uint64_t kShortestRun = 60;  // seconds

std::mutex& applier_mutex() {
  static std::mutex mutex;
  return mutex;
}

ChosenMenuApplier& applier() {
  static ChosenMenuApplier installed;
  return installed;
}

bool port_still_running() {
  for (int question = 0; question < kRunningQuestions; ++question) {
    if (question > 0) services().clock->sleep_for(kRunningPause);
    if (!game_is_running()) return false;
  }
  return true;
}

std::vector<FailurePart> failure_parts(const WatchRecord& record) {
  std::vector<FailurePart> parts;
  auto logs = preload_logs_dir();
  if (!logs) return parts;
  if (record.start_errors_file) {
    parts.push_back({"script", log_tail_lines(*record.start_errors_file)});
  }
  // The start time is read after the spawn returned, so the log can carry a slightly earlier time;
  // the five seconds make room for that.
  if (auto log = find_run_log(*logs, record.started - std::chrono::seconds(5))) {
    parts.push_back({"log", log_tail_lines(*log)});
    fs::path console = *log;
    console += ".stdout.log";
    parts.push_back({"console", log_tail_lines(console)});
  }
  std::erase_if(parts, [](const FailurePart& p) { return p.lines.empty(); });
  return parts;
}

// Hands the record to a thread of its own; when no thread can be had, to the blocking pool,
// so that the run is still watched and reported.
void start_watcher(WatchRecord record) {
  // Shared, because the record owns the child and cannot be copied, and because it must survive a
  // failed thread constructor for the second attempt to use.
  auto shared = std::make_shared<WatchRecord>(std::move(record));
  try {
    std::thread([shared] { watch_game_session(std::move(*shared)); }).detach();
  } catch (const std::system_error&) {
    submit_blocking([shared] { watch_game_session(std::move(*shared)); });
  }
}

}  // namespace

void set_chosen_menu_applier(ChosenMenuApplier applier_function) {
  std::lock_guard lock(applier_mutex());
  applier() = std::move(applier_function);
}

Status apply_menu_before_start(std::string_view tag) {
  ChosenMenuApplier apply;
  {
    std::lock_guard lock(applier_mutex());
    // The copy is called after the lock is released, so a slow applier does not hold up
    // set_chosen_menu_applier and one that calls it cannot deadlock.
    apply = applier();
  }
  if (!apply) return {};
  return apply(tag);
}

void serialize_log_parts(Json& object, const std::vector<FailurePart>& parts) {
  Json list = Json::array();
  for (const FailurePart& part : parts) {
    Json entry = Json::object();
    entry["source"] = part.source;
    entry["lines"] = part.lines;
    list.push_back(std::move(entry));
  }
  object["parts"] = std::move(list);
}

std::int32_t signed_exit_code(std::int64_t code) {
  // The step through 32 unsigned bits drops anything above them; a code that is already negative,
  // such as -1073741819, comes out unchanged.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(code));
}

std::string_view failure_reason(std::optional<std::int32_t> code) {
  if (!code) return "other";
  // Back to unsigned, so that the case labels can be written as Windows status values.
  switch (static_cast<std::uint32_t>(*code)) {
    case 1:
    case 101:
      return "error";
    case 0xC0000005:
      return "crash";
    case 0xC0000017:
    case 0xC000012D:
      return "memory";
    case 0xC000001D:
      return "cpu";
    case 0xC0000135:
      return "dll";
    case 0xC0000139:
      return "olddll";
    case 0xC0000409:
      return "internal";
    default:
      return "other";
  }
}

bool run_closed_normally(std::optional<std::int32_t> code, std::uint32_t windows,
                         std::uint64_t elapsed_seconds) {
  if (code && *code == 0) return true;
  // A nonzero or unknown code still counts as normal with, say, 1 window and 60 seconds; at 59
  // seconds it is a failure.
  return windows > 0 && elapsed_seconds >= kShortestRun;
}

void watch_game_session(WatchRecord record) {
  std::optional<std::int32_t> code;
  // A failed wait leaves the code empty, so the measured windows and the elapsed time decide
  // alone.
  if (auto ended = record.child->wait()) code = signed_exit_code(*ended);
  const Session session = record_session(record.tag, record.mode, record.picture, record.started);
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
      services().clock->steady_now() - record.started_steady);
  // A negative difference would turn into a huge unsigned number and pass the one-minute test.
  const std::uint64_t seconds = elapsed.count() < 0 ? 0 : elapsed.count();
  if (run_closed_normally(code, session.summary.windows, seconds)) {
    emit_event("game-closed", serialize_session(session));
    return;
  }
  Json payload = Json::object();
  payload["tag"] = record.tag;
  payload["code"] = code ? Json(*code) : Json(nullptr);
  payload["why"] = failure_reason(code);
  serialize_log_parts(payload, failure_parts(record));
  emit_event("game-failed", payload);
}

Result<bool> start_game(std::string_view tag, bool prepared, bool safe) {
  OperationFlags& flags = operation_flags();
  if (flags.caches_deleting.load())
    return fail("the caches are being deleted: wait for it to finish");
  stop_background_preparation();
  if (port_still_running()) return fail("the game is already running");

  auto plan = build_launch_plan(tag, prepared, safe);
  if (!plan) return fail(plan.error());
  // Comes after the plan, so that a start refused there has not touched the version's menu.
  if (auto applied = apply_menu_before_start(plan->tag); !applied) return fail(applied.error());
  command_set_env(plan->command, "PELLMAR_PAUSE_ON_FAILURE", "1");

  auto child = services().launcher->start(plan->command);
  if (!child) return fail(child.error());
  WatchRecord record;
  record.child = std::move(*child);
  record.started = services().clock->system_now();
  record.started_steady = services().clock->steady_now();
  record.tag = plan->tag;
  record.mode = plan->mode;
  record.picture = plan->picture;
  record.start_errors_file = plan->start_errors_file;
  start_watcher(std::move(record));

  // The game runs and is watched whatever this answers.
  if (auto counted = record_rt_start({plan->tag, plan->rt_prepare, plan->keeps_prepared_sets});
      !counted)
    return fail(counted.error());
  return plan->rt_prepare;
}

}  // namespace pm
