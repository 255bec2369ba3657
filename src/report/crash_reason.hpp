#pragma once
// The reason of the game's last close, read from the records the engine appends to its crash
// log, and the shortener every short text of an issue goes through.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm {

struct CrashSummary {
  std::string reason;
  std::vector<std::string> lines;  // the record's first one to three lines
  std::optional<std::string> removal;
  std::optional<std::string> engine;
  std::optional<std::string> flights;
  std::optional<std::string> dump;

  bool operator==(const CrashSummary&) const = default;
};

// White space runs folded into single spaces and the ends trimmed; a text of more than `limit`
// characters keeps limit - 1 of them and gets "…".
std::string squeeze_text(std::string_view text, std::size_t limit);

// Every run of white space as one space, the ends trimmed; nothing cut. A text is made so before
// it is redacted, so that the redaction sees a name's words as it sees them everywhere, and the
// squeeze after it cannot bring words back together that it left apart.
std::string single_spaced(std::string_view text);

// What each text taken from the record goes through before it is shortened: the redaction of
// the report, which could no longer find a personal value that the shortening had cut.
using CrashTextFilter = std::function<std::string(std::string_view)>;

// The facts of the last record (the lines after the last "unix time " line, or the whole text
// when there is none); nothing when that record has no line that is not blank. Every text of
// the summary is made single-spaced, passes through `filter` (when given) and is then squeezed;
// the reason takes its words from the filtered text, never from the record as it stands.
std::optional<CrashSummary> crash_log_reason(std::string_view text,
                                             const CrashTextFilter& filter = {});

}  // namespace pm
