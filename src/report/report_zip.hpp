#pragma once
// The report ZIP: what a problem report gathers (the performance report, fresh PC facts, the
// scrubbed configuration, the logs of the newest runs, the start errors, the settings files,
// the crash log, a digest of crash lines and, when asked for and clean, the crash dump), every
// text redacted, in a new file of the reports folder. Nothing is uploaded.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace pm {

// The largest crash dump a report takes (24 MiB).
inline constexpr std::uint64_t kDumpLimit = 25165824;
// How much of the end of each text file a report reads.
inline constexpr std::uint64_t kLogTailBytes = 2097152;

enum class DumpStatus { NotAsked, Included, Missing, TooBig, Personal };
// "not_asked", "included", "missing", "too_big", "personal".
std::string_view dump_status_word(DumpStatus status);

struct ReportFile {
  std::string zip_name;
  std::filesystem::path source;
};

struct ReportInputs {
  std::string report_text;
  std::string pc_text;
  std::string config_text;
  std::filesystem::path run_logs;
  std::vector<ReportFile> fixed_rows;
  std::optional<std::filesystem::path> dump;
};

struct ReportWritten {
  std::filesystem::path path;
  DumpStatus dump = DumpStatus::NotAsked;
};

// Whether one of the values of at least 4 bytes (trimmed) stands in a crash dump's bytes, as
// UTF-8 or as UTF-16 little-endian: as its own bytes in any ASCII letter case, or in the
// redaction's compared form (any letter case, either form of the accents, a slash for a
// backslash).
bool dump_holds_personal_value(std::string_view dump, const std::vector<std::string>& values);

// The text as UTF-16 little-endian bytes, as a dump holds text written by the system.
std::string utf16le_bytes(std::string_view text);

// (crashes.log, crash.dmp) in the game's data folder.
Result<std::pair<std::filesystem::path, std::filesystem::path>> game_crash_files();

// The file's text, at most its last 2 MiB: a longer file loses its first, cut line (all of it
// when the tail holds no line feed). Text in UTF-16 little-endian (after a byte order mark, or
// with NULs between its ASCII characters) is read as such; in other text every byte that is no
// part of well-formed UTF-8 is read as its Windows-1252 character (U+FFFD for the five that
// code page leaves undefined). The text is UTF-8. A folder or a link fails.
Result<std::string> read_log_tail(const std::filesystem::path& path);

// The configuration as the report shows it: keys in byte order at every level, every folder
// path as "<set>" or "" and the profiles only counted; empty when it cannot be written.
std::string scrubbed_config_text();

// The text of crash.txt for these entries (name, text).
std::string crash_digest(const std::vector<std::pair<std::string, std::string>>& entries);

// Decides the dump, gathers the entries and writes "BY MORVA Report <seconds>-<n>.zip" in the
// folder (created when missing). Errors: "too many reports at once", the file system's or the
// ZIP writer's text; nothing half-written stays.
Result<ReportWritten> write_report_zip(const std::filesystem::path& folder,
                                       const ReportInputs& inputs,
                                       const std::vector<std::string>& values,
                                       std::uint64_t unix_seconds);

// Gathers everything afresh (and stores the fresh PC facts in pc.json) and writes the report.
// Errors: "no Documents folder", "LOCALAPPDATA is not set", and those of write_report_zip.
Result<ReportWritten> build_report_zip(bool include_dump);

}  // namespace pm
