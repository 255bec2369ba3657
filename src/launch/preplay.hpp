#pragma once
// What the Play button asks before a start: the readiness rows, the missing pieces that can
// be fetched or accepted, the version's test modes, and whether the last run crashed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace pm {

struct PreplayCheck {
  std::string code;
  std::string level;  // "ok", "info", "warn", "block", "unknown"
  std::optional<std::uint64_t> value;
  std::vector<std::string> files;

  bool operator==(const PreplayCheck&) const = default;
};

// The game executable's graphics table has exactly this size in the supported game build.
inline constexpr std::uint64_t kTtpfBytes = 34'411'776;

// Blocking; never fails: a probe that cannot be made becomes a level or a missing row.
std::vector<PreplayCheck> run_preplay_checks(std::string_view tag);
Json serialize_preplay_checks(const std::vector<PreplayCheck>& rows);

// The AMD first-generation RDNA names ("rx 5" or "pro w5" and exactly three digits).
bool is_rdna1_name(std::string_view adapter_name);

// The reason ids, in their fixed order. Errors: those of installed_version.
Result<std::vector<std::string>> preflight_reasons(std::string_view tag);

// The Windows build number text: digits with one optional leading "+".
std::optional<std::uint32_t> parse_build_number(std::string_view text);

// The test-mode names of a version's start script; empty when anything is missing.
std::vector<std::string> version_experiments(std::string_view tag);

// The name of the newest run log when its exit record says it crashed.
std::optional<std::string> find_crash_cause(const std::filesystem::path& logs_dir);
// Whether the last 256 KiB of a run log name a crash.
bool classify_crash_text(const std::filesystem::path& log);
// The run id to offer safe mode for, or nothing.
std::optional<std::string> crash_offer_for(std::string_view tag);

}  // namespace pm
