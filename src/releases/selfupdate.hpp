#pragma once
// The launcher's update of itself: which launcher release to take, its download beside the
// running executable with size and digest proven, the swap of the two executables, and the
// relaunch check that puts the old executable back when the new one gives no sign of life.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/files.hpp"
#include "releases/forge.hpp"
#include "releases/version_rules.hpp"
#include "tasks/call.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace pm {

// --- Release selection ------------------------------------------------------------------

inline constexpr std::uint64_t kLauncherMaxBytes = 209'715'200;
inline constexpr std::string_view kLauncherDigestAsset = "SHA256.txt";

// "launcher-v" and exactly three plain decimal numbers.
std::optional<LauncherVersion> parse_launcher_tag(std::string_view tag);

// The one asset of that name whose download address is the expected one.
const GhAsset* find_release_asset(const GhRelease& release, std::string_view name,
                                  const ReleaseSource& source);

struct DigestFromFile {
  const GhAsset* asset = nullptr;  // the release's SHA256.txt
};
using ExpectedDigest = std::variant<std::string, DigestFromFile>;  // given: 64 lower-case hex

// Points into the release list it was taken from.
struct LauncherCandidate {
  LauncherVersion version;
  std::string version_text;
  ExpectedDigest expected_digest;
  const GhAsset* executable = nullptr;
};

std::optional<LauncherCandidate> launcher_candidate(const GhRelease& release,
                                                    LauncherVersion current,
                                                    const ReleaseSource& source);
// The newest usable launcher release newer than this one; among equal versions the later.
std::optional<LauncherCandidate> select_launcher_release(const std::vector<GhRelease>& releases,
                                                         const ReleaseSource& source);

// --- Files beside the executable and in the launcher folder -----------------------------

// The executable's path with its extension replaced by the word ("X.exe" -> "X.old").
std::filesystem::path executable_sibling(const std::filesystem::path& executable,
                                         std::string_view word);

inline constexpr std::string_view kStartMarkerFile = "launcher-started.txt";
inline constexpr std::string_view kUpdateFailedFile = "launcher-update-failed.txt";

// The trimmed text of launcher-update-failed.txt; nothing when missing, unreadable or blank.
std::optional<std::string> read_failed_launcher_version(
    const std::filesystem::path& launcher_folder);

// Whether the start marker's last word is this process id in plain decimal.
bool start_marker_confirms(std::string_view marker_text, std::uint32_t pid);

// "exit code: N", or with bit 31 set "exit code: 0x...".
std::string exit_status_text(int code);

// --- Download ---------------------------------------------------------------------------

// Downloads the newer launcher to the executable's "new" sibling and proves it; answers its
// version text. `skip`: the version that failed here before (automatic mode only). Progress
// goes to `events`.
Result<std::string> download_new_launcher(const std::filesystem::path& executable,
                                          const std::optional<std::string>& skip,
                                          const ReleaseSource& source, EventSink& events);

// --- Swap and relaunch ------------------------------------------------------------------

// The renames of the swap and the roll-back go through this, so that a test can make any
// one of them fail.
using RenameStep =
    std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)>;

// The running executable goes to its "old" sibling and the "new" one takes its place; a
// failure puts the running one back.
Status swap_in_new_launcher(const std::filesystem::path& executable,
                            const RenameStep& rename_step = rename_path);

struct RelaunchTiming {
  std::chrono::milliseconds deadline{30'000};
  std::chrono::milliseconds poll{100};
};

// Starts the swapped-in executable and waits for its start marker; on any failure the old
// executable is put back and the answer is the roll-back's message.
Status relaunch_check(const std::filesystem::path& executable,
                      const std::filesystem::path& launcher_folder, const std::string& version,
                      RelaunchTiming timing = {});

// Puts the "old" sibling back and records the failed version; answers the message.
std::string roll_back_launcher(const std::filesystem::path& launcher_folder,
                               const std::string& version, const std::filesystem::path& executable,
                               const std::string& reason,
                               const RenameStep& rename_step = rename_path);

// --- Commands ---------------------------------------------------------------------------

// The newer launcher's version text, or null (no update, or the forge cannot be reached).
Json launcher_update_answer(const ReleaseSource& source);

struct LauncherUpdateRequest {
  std::filesystem::path executable;
  std::filesystem::path launcher_folder;
  bool automatic = false;
  RelaunchTiming timing;
};

// Everything of update_launcher after the executable and the launcher folder are known;
// progress goes to the host's page (the host in use without one), and on success the host
// is asked to end the application (without a host the process ends with exit code 0).
Result<Json> update_launcher(const LauncherUpdateRequest& request, const ReleaseSource& source,
                             CallHost* host);

// Refuses while the game runs, then updates the running executable.
Result<Json> update_running_launcher(bool automatic, CallHost* host);

inline constexpr std::string_view kUpdateRunningText =
    "the launcher is already being updated: wait for it to finish";

}  // namespace pm
