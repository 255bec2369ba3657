/*
 * Runs a version's preparation script under PowerShell and turns its output into progress reports
 * and a result. start_prepare_script checks the preconditions, then run_prepare_script starts the
 * child and loops until it ends. The console lines serve to find the log path and to explain a
 * failure, while progress comes from a second file beside that log. ProgressFileReader hands over
 * whole new lines, progress_entries reduces them to one entry per run of a stage, and EtaClock
 * adds the time left. Both keep state between passes, so one instance of each must serve the whole
 * run.
 */
#include "prepare/engineprep.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>

#include "platform/files.hpp"
#include "platform/services.hpp"
#include "prepare/markers.hpp"
#include "prepare/output_lines.hpp"
#include "prepare/prepare.hpp"
#include "runtime/pwsh.hpp"
#include "state/game_running.hpp"
#include "state/paths.hpp"
#include "tasks/operation_flags.hpp"
#include "util/ascii.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kScanningPrefix = "containers   scanning for shaders (files scanned: ";
constexpr std::string_view kTranslatingPrefix = "PROGRESS ";
// Without a trailing space this also matches lines such as "prepared for ...". parse_making turns
// those away because they lack the " / " and the closing "made".
constexpr std::string_view kMakingPrefix = "prepare";
// Also bounds how long a stop request can go unnoticed while the child is being waited on.
constexpr std::chrono::milliseconds kPollInterval{300};
// The console lines a failure excerpt can draw on: its 30 lines come from the end.
constexpr std::size_t kKeptConsoleLines = 2048;

// Trims both ends to find the first kept character, then cuts the original there, so trailing
// space survives. This relies on trim_unicode returning a view into the same buffer.
std::string_view trim_start(std::string_view text) {
  const std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty()) return {};
  return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// The position of the last line feed before `end`, or npos; eight bytes at a time, since a
// burst of progress is read line by line from its end.
std::size_t last_feed_before(std::string_view text, std::size_t end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  constexpr std::uint64_t kFeeds = kOnes * '\n';
  while (end >= 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + end - 8, 8);
    // XOR turns a line feed byte into zero, and the next test is nonzero only when some byte is
    // zero. It may also flag a neighbour of a real zero, so it only says that a feed is present;
    // the byte loop below finds where. The copy by memcpy avoids an unaligned read.
    const std::uint64_t x = word ^ kFeeds;
    if (((x - kOnes) & ~x & kHighs) != 0) break;  // a line feed among these eight bytes
    end -= 8;
  }
  while (end > 0) {
    if (text[--end] == '\n') return end;
  }
  return std::string_view::npos;
}

// The stage a line's form stands for, whether or not its numbers read; empty for none.
std::string_view progress_form(std::string_view raw) {
  const std::string_view line = trim_unicode(raw);
  // The three forms begin with different letters; most lines of a burst are one form.
  switch (line.empty() ? '\0' : line.front()) {
    case 'c':
      if (line.starts_with(kScanningPrefix)) return "scanning";
      break;
    case 'P':
      if (line.starts_with(kTranslatingPrefix)) return "translating";
      break;
    case 'p':
      if (line.starts_with(kMakingPrefix)) return "making";
      break;
    default:
      break;
  }
  return {};
}

// The count is the text up to the first comma. The total stays 0 because none is known, and
// EtaClock gives no estimate for such an entry.
std::optional<ProgressEntry> parse_scanning(std::string_view line) {
  const std::string_view rest = line.substr(kScanningPrefix.size());
  const std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto done = read_progress_number(rest.substr(0, comma));
  if (!done) return std::nullopt;
  return ProgressEntry{"scanning", *done, 0};
}

std::optional<ProgressEntry> parse_translating(std::string_view line) {
  const std::string_view rest = trim_unicode(line.substr(kTranslatingPrefix.size()));
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto done = read_progress_number(trim_unicode(rest.substr(0, slash)));
  const auto total = read_progress_number(trim_unicode(rest.substr(slash + 1)));
  // A count above its total is refused here, while parse_making clamps it: "PROGRESS 12/10" gives
  // nothing, but "prepare 12 / 10 made" gives 10 of 10.
  if (!done || !total || *total == 0 || *total < *done) return std::nullopt;
  return ProgressEntry{"translating", *done, *total};
}

std::optional<ProgressEntry> parse_making(std::string_view line) {
  const std::string_view rest = trim_start(line.substr(kMakingPrefix.size()));
  const std::size_t separator = rest.find(" / ");
  if (separator == std::string_view::npos) return std::nullopt;
  std::string_view after = trim_unicode(rest.substr(separator + 3));
  if (!after.ends_with("made")) return std::nullopt;
  after.remove_suffix(4);
  const auto done = read_progress_number(trim_unicode(rest.substr(0, separator)));
  const auto total = read_progress_number(trim_unicode(after));
  if (!done || !total || *total == 0) return std::nullopt;
  return ProgressEntry{"making", std::min(*done, *total), *total};
}

// Either source is enough: the process-wide cancel flag or the run's own cancel object, which may
// be absent.
bool stop_asked(const ScriptRun& run) {
  return operation_flags().cancel_requested.load() || (run.cancel && run.cancel->requested());
}

// What the run keeps of the console: the lines a failure excerpt can draw on, in the
// batches they came in.
class ConsoleLines {
 public:
  void add(LineBatch batch) {
    count_ += batch.size();
    batches_.push_back(std::move(batch));
    // The oldest batch goes only if the rest still hold 2048 lines. With batches of 1000, 1500 and
    // 600, dropping the first leaves 2100, so it goes; dropping the second would leave 600, so it
    // stays. With one batch left the difference is 0, so the deque is never emptied here.
    while (count_ - batches_.front().size() >= kKeptConsoleLines) {
      count_ -= batches_.front().size();
      batches_.pop_front();
    }
  }
  std::string joined() const {
    std::string text;
    for (const auto& batch : batches_) {
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (!text.empty()) text.push_back('\n');
        text.append(batch[i]);
      }
    }
    return text;
  }

 private:
  std::deque<LineBatch> batches_;
  std::size_t count_ = 0;
};

// The parts start empty; only a script that ran and failed gets excerpts added to them.
PrepareFailed failure(const ScriptRun& run, std::string why) {
  return PrepareFailed{run.tag, std::move(why), {}};
}

// Appends to the file name itself, where /= would add a folder level: "run.log" becomes
// "run.log.stdout.log".
fs::path progress_file_of(const fs::path& log) {
  fs::path file = log;
  file += ".stdout.log";
  return file;
}

}  // namespace

// Accepts one optional plus sign and then ASCII digits only, so "+7" reads as 7, while "+", "-7"
// and "7 " give nothing.
std::optional<std::uint64_t> read_progress_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently: 18446744073709551615
    // is accepted and 18446744073709551616 is refused.
    if (value > kMax / 10 || (value == kMax / 10 && digit > kMax % 10)) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<ProgressEntry> parse_progress_line(std::string_view raw) {
  const std::string_view line = trim_unicode(raw);
  if (line.starts_with(kScanningPrefix)) return parse_scanning(line);
  if (line.starts_with(kTranslatingPrefix)) return parse_translating(line);
  if (line.starts_with(kMakingPrefix)) return parse_making(line);
  return std::nullopt;
}

// Keeps the last readable value of each run of same-stage lines, in file order. "PROGRESS 1/9",
// "PROGRESS 2/9", "prepare 1 / 4 made" give translating 2 of 9, then making 1 of 4.
std::vector<ProgressEntry> progress_entries(std::string_view text) {
  // Read from the end: a line of the stage of the run found last can only be an earlier
  // value of that run (or no number at all), so only a line of another form is parsed.
  std::vector<ProgressEntry> entries;
  std::string_view run_stage;
  std::size_t end = text.size();
  for (;;) {
    const std::size_t feed = last_feed_before(text, end);
    const std::size_t start = feed == std::string_view::npos ? 0 : feed + 1;
    const std::string_view line = text.substr(start, end - start);
    const std::string_view stage = progress_form(line);
    if (!stage.empty() && stage != run_stage) {
      if (auto entry = parse_progress_line(line)) {
        // Set only after a successful parse, so an unreadable last line lets the line before it
        // stand for the run, and an unreadable line of another form does not split a run.
        run_stage = entry->stage;
        entries.push_back(*entry);
      }
    }
    if (feed == std::string_view::npos) break;
    end = feed;
  }
  std::reverse(entries.begin(), entries.end());
  return entries;
}

// Scales the time spent by the work left: 10 seconds for 20 items with 30 left gives 15.
std::uint64_t eta_from(double seconds, std::uint64_t left, std::uint64_t gained) {
  const double value =
      std::round(seconds * static_cast<double>(left) / static_cast<double>(gained));
  // Written as a negation so that NaN, from 0 divided by 0, also gives 0. The next check covers
  // infinity and values from 2^64 up, whose cast to an integer would be undefined.
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::optional<std::uint64_t> EtaClock::estimate(const ProgressEntry& entry,
                                                std::chrono::steady_clock::time_point now) {
  if (entry.total == 0) return std::nullopt;
  // A new stage, a new total or a count that went back starts a new measurement, and its first
  // entry has no estimate.
  if (!start_ || start_->stage != entry.stage || start_->total != entry.total ||
      entry.done < start_->done) {
    start_ = Start{entry.stage, entry.total, entry.done, now};
    return std::nullopt;
  }
  const double elapsed = std::max(0.0, std::chrono::duration<double>(now - start_->at).count());
  // The rate is the average since the start, not since the last entry. Starting at 100 of 400,
  // reaching 150 after 20 seconds gives 20 * 250 / 50 = 100 seconds. Short spans are skipped
  // because their rate would be mostly noise.
  if (entry.done > start_->done && entry.done < entry.total && elapsed > 0.5) {
    return eta_from(elapsed, entry.total - entry.done, entry.done - start_->done);
  }
  return std::nullopt;
}

// Returns the complete lines found in one window from offset_, without the last line feed. With
// "ab\ncd" it returns "ab" and moves 3 bytes, so "cd" is read again once its end is written. The
// view points into a member buffer and holds only until the next call.
std::string_view ProgressFileReader::read_new_text() {
  std::string& window = window_text_;
  window.resize(window_);
  // The tool writes the file while it is read; the platform's reader shares it and refuses a
  // FIFO in its place instead of waiting on it.
  auto got = read_file_range(file_, offset_, window);
  if (!got) return {};
  window.resize(*got);

  std::size_t start = 0;
  // Still inside a line too long for the window: its bytes are skipped up to the next line feed,
  // and reading resumes after it.
  if (in_dropped_line_) {
    const std::size_t feed = window.find('\n');
    if (feed == std::string::npos) {
      offset_ += window.size();
      return {};
    }
    start = feed + 1;
    in_dropped_line_ = false;
  }
  const std::size_t last_feed = window.rfind('\n');
  // The second test covers a window whose only line feed is the one that ended the dropped line.
  if (last_feed == std::string::npos || last_feed < start) {
    if (start == 0 && window.size() == window_) {
      // One line longer than the window could never be taken whole; without this the
      // reader would stay on it for good.
      offset_ += window.size();
      in_dropped_line_ = true;
    } else {
      // Moves past the tail of a dropped line, if there was one. Otherwise start is 0 and the
      // unfinished line is read again from its beginning.
      offset_ += start;
    }
    return {};
  }
  offset_ += last_feed + 1;
  const std::string_view text = std::string_view(window).substr(start, last_feed - start);
  // Conversion comes after the cut at a line feed, so a multi-byte character split by the window's
  // end is not damaged.
  if (is_ascii(text)) return text;
  text_ = lossy_utf8(text);
  return text_;
}

std::optional<fs::path> log_path_in_line(std::string_view line) {
  constexpr std::string_view kMarker = "(log: ";
  // The last marker counts, and only the final bracket is removed below, so a path with brackets
  // of its own stays whole.
  const std::size_t at = line.rfind(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = trim_unicode_end(line.substr(at + kMarker.size()));
  if (!rest.ends_with(')')) return std::nullopt;
  rest.remove_suffix(1);
  rest = trim_unicode(rest);
  if (rest.empty()) return std::nullopt;
  return path_from_utf8(rest);
}

std::string preparation_failure_text(std::optional<std::int32_t> exit_code) {
  if (!exit_code) return "the preparation ended without an exit code";
  // Windows status codes have the top bit set and arrive as negative numbers: -1073741819 is
  // 0xC0000005.
  const auto bits = static_cast<std::uint32_t>(*exit_code);
  std::string_view text = "the preparation failed";
  switch (bits) {
    case 0x00000001:
    case 0x00000065:
      text = "the preparation reported an error: its log says which";
      break;
    case 0xC0000005:
      text = "the preparation crashed (often the graphics driver): update the driver and try again";
      break;
    case 0xC0000017:
    case 0xC000012D:
      text = "Windows ran out of memory: close other programs or enlarge the page file";
      break;
    case 0xC000001D:
      text =
          "this processor does not have an instruction this version uses: choose a build for "
          "your processor";
      break;
    case 0xC0000135:
      text = "a DLL is missing: install Microsoft Visual C++ 2015-2022 x64 and try again";
      break;
    case 0xC0000139:
      text = "a system DLL is too old: update Windows and the graphics driver";
      break;
    case 0xC0000409:
      text = "the preparation stopped itself after an internal error";
      break;
    default:
      break;
  }
  // The longest result, with code -2147483648, is 59 characters plus the terminator.
  char code[64];
  std::snprintf(code, sizeof code, " (code %d, 0x%08X). What was finished is kept.",
                static_cast<int>(*exit_code), static_cast<unsigned>(bits));
  return std::string(text) + code;
}

// The copy in the scripts folder wins over one at the version's root.
std::optional<fs::path> find_prepare_script(const fs::path& version) {
  for (const fs::path& candidate : {version / "scripts" / std::string(kPrepareScriptName),
                                    version / std::string(kPrepareScriptName)}) {
    if (is_present_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// The result is dropped because the callers go on to wait for the child or close its pipes either
// way.
void kill_process_tree(ChildProcess& child) { (void)child.kill_tree(); }

std::vector<std::string> prepare_script_args(const fs::path& script, const fs::path& executable,
                                             const fs::path& log_dir, std::string_view experiment,
                                             std::string_view script_text,
                                             const std::vector<std::string>& cache_args) {
  // PowerShell passes everything after the -File path to the script, so its own options must come
  // first.
  std::vector<std::string> args = {
      "-NoProfile",  "-ExecutionPolicy",  "RemoteSigned",  "-File",         utf8_of(script),
      "-Executable", utf8_of(executable), "-LogDirectory", utf8_of(log_dir)};
  // The experiment is passed only if the script's text holds its name in single quotes, as a sign
  // that the script knows it. An unreadable script arrives here as empty text and so gets no
  // -Experiment.
  const std::string quoted = "'" + std::string(experiment) + "'";
  if (experiment != kNormalSet && script_text.find(quoted) != std::string_view::npos) {
    args.emplace_back("-Experiment");
    args.emplace_back(experiment);
  }
  args.insert(args.end(), cache_args.begin(), cache_args.end());
  return args;
}

std::map<std::string, std::string> prepare_script_env(const EnvPairs& launch_env) {
  std::map<std::string, std::string> env;
  // Windows ignores case in variable names but the map does not, so an entry differing only in
  // case is removed first: "Path" followed by "PATH" leaves one entry, with the later value. The
  // fixed variable is set last and therefore overrides the launch environment.
  const auto set = [&](const std::string& name, const std::string& value) {
    std::erase_if(env, [&](const auto& entry) { return iequals_ascii(entry.first, name); });
    env.emplace(name, value);
  };
  for (const auto& [name, value] : launch_env) set(name, value);
  set("NoDefaultCurrentDirectoryInExePath", "1");
  return env;
}

ScriptRunResult start_prepare_script(const ScriptRun& run) {
  const fs::path executable = run.version_dir / "pellmar-amd.exe";
  const auto script = find_prepare_script(run.version_dir);
  if (!script) return std::unexpected(failure(run, "this version has no preparation script"));
  if (!is_present_file(executable)) {
    return std::unexpected(failure(run, "this version is not installed"));
  }
  if (game_is_running()) return std::unexpected(failure(run, "close the game before preparing"));
  return run_prepare_script(run, *script, executable);
}

ScriptRunResult run_prepare_script(const ScriptRun& run, const fs::path& script,
                                   const fs::path& executable) {
  // Lives until the function returns, so the early failure returns end it too.
  PreparationRunning running(run.drop_old_request);
  const auto pwsh = find_pwsh();
  if (!pwsh) return std::unexpected(failure(run, "PowerShell 7 is required"));
  std::string script_text = read_whole_file(script).value_or("");
  // Text that is not UTF-8 is treated as empty, which only affects the choice of arguments; the
  // script is still run.
  if (!is_valid_utf8(script_text)) script_text.clear();
  std::error_code ec;
  fs::create_directories(run.log_dir, ec);
  if (ec) return std::unexpected(failure(run, os_error_text(ec)));

  std::vector<std::string> cache_args;
  if (auto data = launcher_data_dir()) cache_args = cache_directory_args(*data, script_text);
  ProcessSpec spec;
  spec.program = *pwsh;
  spec.args =
      prepare_script_args(script, executable, run.log_dir, run.experiment, script_text, cache_args);
  spec.env = prepare_script_env(run.launch_env);
  spec.working_dir = run.version_dir;
  spec.pipe_output = true;
  spec.no_window = true;

  const auto report = [&](PrepareProgress progress) {
    if (run.on_progress) run.on_progress(progress);
  };
  report({run.tag, "start", 0, 0, std::nullopt});
  auto started = services().launcher->start(spec);
  if (!started) return std::unexpected(failure(run, started.error()));
  ChildProcess& child = **started;

  OutputLines output(child.take_output_pipes());
  ConsoleLines console;
  std::optional<fs::path> log_path;
  std::optional<ProgressFileReader> progress_file;
  EtaClock eta;
  bool killed = false;
  std::optional<std::int32_t> exit_code;
  const auto take_console = [&] {
    for (auto& batch : output.take()) {
      // Only the first log path counts, as progress_file is built from it once. The search must
      // precede the move of the batch below.
      for (std::size_t i = 0; i < batch.size() && !log_path; ++i) {
        log_path = log_path_in_line(batch[i]);
      }
      console.add(std::move(batch));
    }
  };

  for (;;) {
    // The loop goes on after the kill until the child's end is seen; the flag keeps the kill from
    // being repeated on each pass.
    if (!killed && stop_asked(run)) {
      killed = true;
      kill_process_tree(child);
    }
    take_console();
    if (log_path) {
      // Created once, since a new reader would lose its offset and report old progress again.
      if (!progress_file) progress_file.emplace(progress_file_of(*log_path));
      for (const auto& entry : progress_entries(progress_file->read_new_text())) {
        const auto estimate = eta.estimate(entry, services().clock->steady_now());
        report({run.tag, std::string(entry.stage), entry.done, entry.total, estimate});
      }
    }
    // Waiting on the process doubles as the pause between passes, so that its end is seen
    // at once.
    const auto status = child.wait_for(kPollInterval);
    // A failed wait leaves exit_code empty, which is later reported as ending without an exit
    // code. A wait that merely timed out holds an empty status and leads to another pass.
    if (!status) break;
    if (*status) {
      exit_code = static_cast<std::int32_t>(**status);
      break;
    }
  }
  // A process the script started may still hold the pipes; it is given a moment, then its
  // group is ended and the pipes are closed.
  if (!output.wait_ended(kOutputDrainLimit)) {
    kill_process_tree(child);
    output.stop();
  }
  output.wait_all_ended();
  // Takes the lines that came after the last pass. They often hold the error itself, and may hold
  // the first mention of the log path.
  take_console();

  // Tested before the exit code, so a cancelled run counts as cancelled even if the child managed
  // to exit with 0.
  if (killed) return std::unexpected(failure(run, "cancelled"));
  if (exit_code && *exit_code == 0) {
    report({run.tag, "done", 1, 1, 0});
    return {};
  }
  PrepareFailed failed = failure(run, preparation_failure_text(exit_code));
  // A source with no lines adds no part, so a missing log leaves no empty section.
  const auto add_part = [&](std::string source, std::vector<std::string> lines) {
    if (!lines.empty()) failed.parts.push_back({std::move(source), std::move(lines)});
  };
  add_part("script", excerpt_lines(console.joined()));
  if (log_path) {
    add_part("log", file_excerpt_lines(*log_path));
    add_part("console", file_excerpt_lines(progress_file_of(*log_path)));
  }
  return std::unexpected(std::move(failed));
}

}  // namespace pm
