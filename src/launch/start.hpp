#pragma once
// The start of the game from the Play button: the way cleared, the plan built, the chosen
// menu add-on put in place, PowerShell 7 spawned on the version's start script, and the
// running process handed to a watcher thread of its own, which records the run and tells the
// page how it ended with exactly one of "game-closed" and "game-failed".
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace pm {

// The chosen in-game menu add-on is put into the version before every start; the menu
// add-on code installs the function that does it. Without one nothing is applied.
using ChosenMenuApplier = std::function<Status(std::string_view tag)>;
void set_chosen_menu_applier(ChosenMenuApplier applier);
// An error refuses the start before anything is spawned.
Status apply_menu_before_start(std::string_view tag);

// One log excerpt of a failure event: "script" (the start-error file), "log" (the run log)
// or "console" (its console copy).
struct FailurePart {
  std::string source;
  std::vector<std::string> lines;

  bool operator==(const FailurePart&) const = default;
};

// Adds "parts": [{"source", "lines"}, ...] to an object being written.
void serialize_log_parts(Json& object, const std::vector<FailurePart>& parts);

// The exit code as the signed 32-bit number the page is given (0xC0000005 is -1073741819).
std::int32_t signed_exit_code(std::int64_t code);

// The reason word of a failed run by its exit code: "error", "crash", "memory", "cpu",
// "dll", "olddll", "internal", or "other" (also without a code).
std::string_view failure_reason(std::optional<std::int32_t> code);

// A run closed normally when its script ended with 0, or when it measured at least one
// frame-time window and lasted at least a minute.
bool run_closed_normally(std::optional<std::int32_t> code, std::uint32_t windows,
                         std::uint64_t elapsed_seconds);

// What the watcher thread owns.
struct WatchRecord {
  std::unique_ptr<ChildProcess> child;
  std::string tag, mode, picture;
  std::optional<std::filesystem::path> start_errors_file;
  std::chrono::system_clock::time_point started;         // finds the run's log
  std::chrono::steady_clock::time_point started_steady;  // measures the run
};

// Waits for the script, records the session and emits the one end event.
void watch_game_session(WatchRecord record);

// The body of `play`: answers whether this start prepares the ray-tracing shaders first.
Result<bool> start_game(std::string_view tag, bool prepared, bool safe);

}  // namespace pm
