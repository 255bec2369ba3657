#pragma once
// Preparing a version through its own preparation script under PowerShell 7: the command
// line, the two output readers, the progress lines of the script's console copy turned into
// progress reports with a time estimate, the stop on request, and the end of the run turned
// into success, "cancelled" or a failure with excerpts of what the script wrote.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.hpp"
#include "prepare/launch_facts.hpp"
#include "prepare/prepare_events.hpp"
#include "tasks/events.hpp"

namespace pm {

inline constexpr std::string_view kPrepareScriptName = "PREPARE_AMD.ps1";

// One parsed progress line. The stage is one of the fixed stage names ("scanning",
// "translating", "making", and those of the preload tool), never text of the line.
struct ProgressEntry {
  std::string_view stage;
  std::uint64_t done = 0;
  std::uint64_t total = 0;

  bool operator==(const ProgressEntry&) const = default;
};

// The progress a line of the script's console copy reports; nothing for any other line.
std::optional<ProgressEntry> parse_progress_line(std::string_view line);

// The entries of the lines of a text (cut at its line feeds), in order, of each run of lines
// of one stage only the last: a burst of lines reports where it ended. Lines that are no
// progress do not break a run.
std::vector<ProgressEntry> progress_entries(std::string_view text);

// seconds × left ÷ gained, rounded half away from zero and held to the unsigned 64-bit range.
std::uint64_t eta_from(double seconds, std::uint64_t left, std::uint64_t gained);

// The estimate of the time left in a stage, restarted whenever the stage, its total or a
// falling count shows a new measurement.
class EtaClock {
 public:
  std::optional<std::uint64_t> estimate(const ProgressEntry& entry,
                                        std::chrono::steady_clock::time_point now);

 private:
  struct Start {
    std::string_view stage;
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    std::chrono::steady_clock::time_point at;
  };
  std::optional<Start> start_;
};

// Reads the lines the script appends to its console copy, a bounded window at a time; only
// complete lines are taken.
class ProgressFileReader {
 public:
  explicit ProgressFileReader(std::filesystem::path file, std::size_t window = 4 * 1024 * 1024)
      : file_(std::move(file)), window_(window) {}
  // The text of the lines completed since the last call, ill-formed UTF-8 replaced, without
  // the last line feed; empty when there are none or the file cannot be read now. It stays
  // valid until the next call.
  std::string_view read_new_text();
  std::uint64_t offset() const { return offset_; }

 private:
  std::filesystem::path file_;
  std::size_t window_;
  std::uint64_t offset_ = 0;
  std::string window_text_, text_;
  // A full window without a line feed was dropped; the rest of that line goes too.
  bool in_dropped_line_ = false;
};

// The log that a console line names as "... (log: PATH)" (the last such mention).
std::optional<std::filesystem::path> log_path_in_line(std::string_view line);

// The reason shown for a failed run, by the script's exit code.
std::string preparation_failure_text(std::optional<std::int32_t> exit_code);

// scripts/PREPARE_AMD.ps1, else PREPARE_AMD.ps1 in the version folder, whichever is a file.
std::optional<std::filesystem::path> find_prepare_script(const std::filesystem::path& version);

// Ends the run's process and everything it started.
void kill_process_tree(ChildProcess& child);

struct ScriptRun {
  std::string tag;
  std::filesystem::path version_dir;
  std::string experiment;
  std::filesystem::path log_dir;
  EnvPairs launch_env;
  ProgressCallback on_progress;
  // Whether the run drops a stop request made before it: true for a run of its own, false
  // for the background job, which has dropped older ones when it took its flag (so that a
  // stop made while it was getting ready is kept).
  bool drop_old_request = true;
  // A second way to be asked to stop, besides the process-wide flag.
  const CancelToken* cancel = nullptr;
};

using ScriptRunResult = std::expected<void, PrepareFailed>;

// The checks (script, executable, game not running), then the run.
ScriptRunResult start_prepare_script(const ScriptRun& run);

// The run proper, with the script and the port's executable already found.
ScriptRunResult run_prepare_script(const ScriptRun& run, const std::filesystem::path& script,
                                   const std::filesystem::path& executable);

// The arguments of a run, the program left out; "-Experiment" only for a set other than
// "normal" that the preparation script names in single quotes.
std::vector<std::string> prepare_script_args(const std::filesystem::path& script,
                                             const std::filesystem::path& executable,
                                             const std::filesystem::path& log_dir,
                                             std::string_view experiment,
                                             std::string_view script_text,
                                             const std::vector<std::string>& cache_args);

// The variables a run sets on top of the launcher's own: the launch pairs in their order (a
// later one replacing an earlier one of the same name, in any letter case), then
// NoDefaultCurrentDirectoryInExePath=1.
std::map<std::string, std::string> prepare_script_env(const EnvPairs& launch_env);

// An optional "+" and decimal digits, as an unsigned 64-bit value; nothing for anything else
// or a value out of range.
std::optional<std::uint64_t> read_progress_number(std::string_view text);

// How long the run waits, once the script has ended, for whatever it started to let go of
// its output pipes before ending them itself.
inline constexpr std::chrono::milliseconds kOutputDrainLimit{3000};

}  // namespace pm
