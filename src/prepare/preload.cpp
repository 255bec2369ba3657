/*
 * Runs a version's executable with the "preload" verb over the game's files and records the
 * prepared set once it exits with code zero. run_engine_preload checks its conditions, collects
 * the files, opens a log, starts the child and then loops over its output. Each batch of lines
 * goes to the log first, then line by line through parse_preload_line and PreloadReports::accept,
 * and what those let through reaches the caller's callback. Cancellation and the child's exit are
 * polled in that same loop, so no second thread shares its state.
 */
#include "prepare/preload.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/files.hpp"
#include "platform/services.hpp"
#include "prepare/markers.hpp"
#include "prepare/output_lines.hpp"
#include "prepare/prepare.hpp"
#include "state/game_running.hpp"
#include "state/paths.hpp"
#include "tasks/operation_flags.hpp"
#include "util/ascii.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 7> kPreloadExtensions = {"rpf",  "exe", "dll", "sgd5",
                                                                "dxbc", "cso", "bin"};
constexpr std::chrono::milliseconds kLineWait{300};
constexpr std::chrono::milliseconds kReportGap{200};

// Goes by the text after the last dot, ASCII case ignored, so "A.RPF" passes. A name with no dot,
// or with its only dot in front such as ".bin", counts as having no extension and is refused.
bool accepted_extension(const fs::path& name) {
  const std::string text = lossy_utf8_of(name);
  const std::size_t dot = text.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(text).substr(dot + 1);
  return std::any_of(kPreloadExtensions.begin(), kPreloadExtensions.end(),
                     [&](std::string_view known) { return iequals_ascii(extension, known); });
}

// The first entry of a stage sets `since`, so its own elapsed time is 0 and it gets no estimate.
// Later ones need more than half a second, some work done and some left: 10 of 40 after 5 s passes
// 5, 30 and 10 to eta_from.
std::optional<std::uint64_t> estimate(std::optional<std::chrono::steady_clock::time_point>& since,
                                      const ProgressEntry& entry,
                                      std::chrono::steady_clock::time_point now) {
  if (!since) since = now;
  const double elapsed = std::chrono::duration<double>(now - *since).count();
  if (entry.done > 0 && entry.total > entry.done && elapsed > 0.5) {
    return eta_from(elapsed, entry.total - entry.done, entry.done);
  }
  return std::nullopt;
}

// Two sources count: the shared flag that cancel_prepare_command sets, and the caller's own token,
// which may be null.
bool stop_asked(const PreloadRun& run) {
  return operation_flags().cancel_requested.load() || (run.cancel && run.cancel->requested());
}

// Log writes are best effort: the run does not depend on its log.
void write_log(std::optional<OutputFile>& log, std::string_view text) {
  if (log) (void)log->write(text);
}

}  // namespace

bool game_folder_has_exe(std::string_view game_dir) {
  // Without this an empty setting would leave the bare file name, looked up in the current
  // directory.
  if (game_dir.empty()) return false;
  return is_present_file(path_from_utf8(game_dir) / std::string(kGameExecutable));
}

// Walks with an explicit stack instead of recursion. A folder that cannot be opened or an entry
// that cannot be read is passed over, so the list can be partial, and it is empty when game_dir
// itself cannot be opened.
std::vector<fs::path> collect_preload_files(const fs::path& game_dir) {
  std::vector<fs::path> files;
  std::vector<fs::path> folders{game_dir};
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code entry_ec;
      const auto kind = entry_type(*it, entry_ec);
      // Links are dropped before the folder test, so a link to a parent folder cannot send the
      // walk round in circles.
      if (entry_ec || kind == fs::file_type::symlink) continue;
      if (kind == fs::file_type::directory) {
        folders.push_back(it->path());
        continue;
      }
      const std::uint64_t size = it->file_size(entry_ec);
      // The limit is inclusive: a file of exactly 2147483648 bytes is kept, one byte more is not.
      if (entry_ec || size > kMaxPreloadFileBytes) continue;
      if (accepted_extension(it->path().filename())) files.push_back(it->path());
    }
  }
  // The lower-cased key is made once per file rather than in every comparison. The sort is stable,
  // so paths that differ only in case keep the order in which they were found.
  std::vector<std::pair<std::string, fs::path>> keyed;
  keyed.reserve(files.size());
  for (auto& file : files) {
    // std::move is only a cast here: the key is computed from the intact path before the pair's
    // constructor takes the path over.
    keyed.emplace_back(unicode_lowercase(lossy_utf8_of(file)), std::move(file));
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  files.clear();
  for (auto& [key, file] : keyed) files.push_back(std::move(file));
  return files;
}

// The expected beginnings are rebuilt from the parsed number, so a line must carry it in plain
// decimal form; leading zeros, for example, match nothing.
std::optional<ProgressEntry> parse_preload_line(std::string_view raw) {
  const std::string_view t = trim_unicode(raw);
  const auto number = read_progress_number(t.substr(0, t.find(' ')));
  if (!number) return std::nullopt;
  const std::uint64_t n = *number;
  const std::string written = std::to_string(n);

  if (t.starts_with(written + " pipelines known")) {
    std::string_view rest = t;
    // Looks through the parts between "; " for the one with " to make". "120 pipelines known; 30
    // to make" skips the first part and gives "compiling", 0 of 30. Nothing is reported when no
    // part fits or none are to be made.
    while (true) {
      const std::size_t end = rest.find("; ");
      const std::string_view part = rest.substr(0, end);
      const std::size_t to_make = part.find(" to make");
      if (to_make != std::string_view::npos) {
        const auto total = read_progress_number(part.substr(0, to_make));
        if (!total || *total == 0) return std::nullopt;
        return ProgressEntry{"compiling", 0, *total};
      }
      if (end == std::string_view::npos) return std::nullopt;
      rest.remove_prefix(end + 2);
    }
  }
  const std::string of_prefix = written + " of ";
  if (t.starts_with(of_prefix)) {
    const std::string_view rest = t.substr(of_prefix.size());
    const std::size_t comma = rest.find(", ");
    if (comma != std::string_view::npos) {
      const auto m = read_progress_number(rest.substr(0, comma));
      // "12 of 40, 3 s" gives "compiling", 12 of 40. The two characters required after ", " make
      // sure that the final " s" is not partly the separator: "12 of 40, s" fails here.
      if (m && rest.size() - (comma + 2) >= 2 && t.ends_with(" s")) {
        if (*m == 0) return std::nullopt;
        return ProgressEntry{"compiling", std::min(n, *m), *m};
      }
    }
    const auto m = read_progress_number(rest.substr(0, rest.find(' ')));
    if (!m) return std::nullopt;
    // A done count above the total is cut down to it, so "50 of 40 in the cache" becomes 40 of 40.
    // A zero total yields no entry.
    if (*m > 0 && rest.find("in the") != std::string_view::npos) {
      return ProgressEntry{"pipelines", std::min(n, *m), *m};
    }
    return std::nullopt;
  }
  if (t.starts_with(written + " shaders in the cache")) return ProgressEntry{"shaders", n, 0};
  return std::nullopt;
}

// The estimate is worked out before the throttle decides, so a stage's clock starts at its first
// entry even when that entry is held back.
std::optional<PrepareProgress> PreloadReports::accept(const std::string& tag,
                                                      const ProgressEntry& entry,
                                                      std::chrono::steady_clock::time_point now) {
  std::optional<std::uint64_t> eta;
  if (entry.stage == "compiling") eta = estimate(compiling_since_, entry, now);
  if (entry.stage == "pipelines") eta = estimate(pipelines_since_, entry, now);
  // Whole milliseconds are compared: 199.9 ms counts as 199 and is too early, 200 is enough.
  const bool due = std::chrono::floor<std::chrono::milliseconds>(now - last_) >= kReportGap;
  // Shortly after a report, 5 of 40 is dropped while 0 of 40 and 40 of 40 still go out. "shaders"
  // entries have total 0, so a nonzero count there always waits for the gap.
  if (!due && entry.done != 0 && entry.done != entry.total) return std::nullopt;
  // Moves only when a report goes out; if dropped entries moved it too, a steady stream of lines
  // could hold back reports for good.
  last_ = now;
  return PrepareProgress{tag, std::string(entry.stage), entry.done, entry.total, eta};
}

std::vector<std::string> preload_args(const std::vector<fs::path>& files) {
  std::vector<std::string> args{"preload"};
  for (const auto& file : files) args.push_back(utf8_of(file));
  for (const char* fixed :
       {"--shader-jobs", "4", "--pipeline-jobs", "2", "--performance-profile", "portable"}) {
    args.emplace_back(fixed);
  }
  return args;
}

// Blocks until the child has ended, so callers run it through run_blocking. The failures up to the
// start of the tool leave no child behind.
Status run_engine_preload(const PreloadRun& run) {
  PreparationRunning running(true);
  const fs::path executable = run.version_dir / "pellmar-amd.exe";
  if (!is_present_file(executable)) return fail("this version is not installed");
  if (!is_present_file(run.game_dir / "shaders.rpf") ||
      !is_present_file(run.game_dir / std::string(kGameExecutable))) {
    return fail("the game folder has no shaders.rpf or game_scarlett_master.exe");
  }
  if (game_is_running()) return fail("close the game before preparing");
  const std::vector<fs::path> files = collect_preload_files(run.game_dir);
  if (files.empty()) return fail("no shader files were found in the game folder");
  auto data = launcher_data_dir();
  if (!data) return fail(data.error());
  // cache_state_command builds this same path to scan the area, so the two must change together.
  const fs::path area = *data / "amd-preload-v1";
  std::error_code ec;
  fs::create_directories(area / "logs", ec);
  if (ec) return fail(os_error_text(ec));

  const fs::path log_file =
      area / "logs" / ("launcher-" + std::to_string(unix_now_seconds()) + "-prepare.log");
  // Whatever stood at the name goes first (a link as a link), so the log never lands
  // elsewhere through one.
  if (auto cleared = remove_tree(log_file); !cleared) return fail(cleared.error());
  auto created = OutputFile::create_new(log_file);
  if (!created) return fail(created.error());
  std::optional<OutputFile> log(std::move(*created));

  ProcessSpec spec;
  spec.program = executable;
  spec.args = preload_args(files);
  spec.env_remove_prefixes = {"PELLMAR_"};
  spec.env = {{"PELLMAR_HOME", utf8_of(area)},
              {"PELLMAR_GAME_DIR", utf8_of(run.game_dir)},
              {"PELLMAR_CACHE_DIR", utf8_of(area / "cache")},
              {"PELLMAR_DATA_DIR", utf8_of(*data / "data")},
              {"NoDefaultCurrentDirectoryInExePath", "1"}};
  // These go in last and replace an equal name. The four PELLMAR_ folder variables above are still
  // kept, because parse_set_line refuses a block that names one of them.
  for (const auto& [name, value] : run.set_pairs) spec.env.insert_or_assign(name, value);
  spec.working_dir = run.version_dir;
  spec.pipe_output = true;
  spec.no_window = true;

  write_log(log, "Launcher preparation of " + run.tag + ", mode " + run.set + ": " +
                     std::to_string(files.size()) + " files\n");
  const auto report = [&](const PrepareProgress& progress) {
    if (run.on_progress) run.on_progress(progress);
  };
  report({run.tag, "start", 0, 0, std::nullopt});
  auto started = services().launcher->start(spec);
  if (!started) return fail(started.error());
  // `started` owns the child, so it has to stay alive as long as this reference is used.
  ChildProcess& child = **started;

  OutputLines output(child.take_output_pipes());
  PreloadReports reports(services().clock->steady_now());
  bool cancelled = false;
  // Once the tool has ended, what it started gets a moment to let go of the pipes.
  std::optional<std::chrono::steady_clock::time_point> drain_deadline;
  bool released = false;
  // The end of the output is the only way out, so after a cancel or an exit the loop goes on
  // reading what the pipes still hold.
  for (;;) {
    if (!cancelled && stop_asked(run)) {
      cancelled = true;
      kill_process_tree(child);
    }
    const auto now = std::chrono::steady_clock::now();
    if (!drain_deadline) {
      const auto ended = child.wait_for(std::chrono::milliseconds(0));
      // A failed wait counts as an end too; otherwise no deadline would be set and the loop could
      // wait for the pipes without limit.
      if (!ended || *ended) drain_deadline = now + kOutputDrainLimit;
    } else if (!released && now >= *drain_deadline) {
      // A process the tool started can keep the pipes open after it. Past the deadline the tree is
      // killed and reading stopped, once.
      released = true;
      kill_process_tree(child);
      output.stop();
    }
    LineBatch lines;
    // The 300 ms limit keeps a silent tool from holding up the cancel and exit checks above.
    const auto next = output.next(lines, kLineWait);
    if (next == OutputLines::Next::Ended) break;
    if (next == OutputLines::Next::Timeout) continue;
    std::string logged;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      logged.append(lines[i]);
      logged.push_back('\n');
    }
    write_log(log, logged);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto entry = parse_preload_line(lines[i]);
      if (!entry) continue;
      if (auto progress = reports.accept(run.tag, *entry, services().clock->steady_now())) {
        report(*progress);
      }
    }
  }
  output.wait_all_ended();
  const auto exit_code = child.wait();
  if (!exit_code) return fail(exit_code.error());
  // The cast prints the code as signed: 3221225477 appears as -1073741819.
  write_log(log, "Launcher: the preparation ended, exit code Some(" +
                     std::to_string(static_cast<std::int32_t>(*exit_code)) + "), cancelled " +
                     (cancelled ? "true" : "false") + "\n");
  log.reset();

  // Comes before the exit code, since a killed child usually ends with a nonzero code that would
  // be reported as a failure. A cancelled run records nothing, even with code 0.
  if (cancelled) return fail("cancelled");
  if (*exit_code != 0) return fail(preparation_failure_text(*exit_code));
  // A record that cannot be written fails the whole run, while the extra line for a set other than
  // "normal" is best effort. "done" follows both, so it is never sent for a failed run.
  if (auto recorded = record_prepared_set(run.version_dir, run.set); !recorded) return recorded;
  if (run.set != kNormalSet) (void)append_prepared_set_line(run.version_dir, run.set);
  report({run.tag, "done", 1, 1, 0});
  return {};
}

}  // namespace pm
