#pragma once
// What a preparation tells the page: its progress records, the failure record with excerpts
// of what the failed run wrote, and the event names they travel under.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/events.hpp"
#include "util/json.hpp"

namespace pm {

inline constexpr std::string_view kPrepareProgressEvent = "prepare-progress";
inline constexpr std::string_view kBgPrepareProgressEvent = "bg-prepare-progress";
inline constexpr std::string_view kBgPrepareEndEvent = "bg-prepare-end";
inline constexpr std::string_view kPrepareFailedEvent = "prepare-failed";

struct PrepareProgress {
  std::string tag;
  std::string stage;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::optional<std::uint64_t> eta_s;

  bool operator==(const PrepareProgress&) const = default;
};

// One excerpt of a failure: "script", "log" or "console", and at most 30 lines.
struct FailurePart {
  std::string source;
  std::vector<std::string> lines;

  bool operator==(const FailurePart&) const = default;
};

struct PrepareFailed {
  std::string tag;
  std::string why;  // "cancelled" when the player stopped the run
  std::vector<FailurePart> parts;

  bool operator==(const PrepareFailed&) const = default;
};

// The JSON forms, keys in the order the page is given them ("eta_s" is null, never left out,
// when there is no estimate).
Json progress_json(const PrepareProgress& progress);
Json failure_part_json(const FailurePart& part);
Json prepare_failed_json(const PrepareFailed& failed);

using ProgressCallback = std::function<void(const PrepareProgress&)>;

// Sends the record under the event name; nothing waits for the page.
void emit_progress_event(EventSink& sink, std::string_view name, const PrepareProgress& progress);
// The progress callback of a foreground run: "prepare-progress" through the call's sink.
ProgressCallback prepare_progress_emitter(EventSink& sink);
// The progress callback of the background run: "bg-prepare-progress" to the page in use.
void emit_bg_prepare_progress(const PrepareProgress& progress);

// The excerpt lines of a text: control characters and terminal escape sequences dropped,
// blank lines skipped, each line cut to 400 characters, the last 30 lines.
std::vector<std::string> excerpt_lines(std::string_view text);
// The excerpt lines of the last 64 KiB of a file (a cut first line dropped); none when the
// file cannot be read.
std::vector<std::string> file_excerpt_lines(const std::filesystem::path& file);

}  // namespace pm
