#pragma once
// Installing an engine version: the guard that keeps versions still while the game or a
// preparation runs, the part-by-part download with its retries, the unpacking and the check
// against the build manifest, and the replacement of the version folder. Also the two changes
// that only move the selection or the version root: rollback and install folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "releases/catalog.hpp"
#include "tasks/events.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace pm {

// The one refusal of every change of the installed versions (install, removal, rollback,
// install folder) while the game or a preparation runs.
inline constexpr std::string_view kVersionChangeRefusal =
    "close the game (or wait for the preparation) before installing or removing a version";

// Refuses while a preparation runs its tool or the game runs (the flag first, so the
// process list is not asked when it is set).
Status version_change_check();
// The same test on the blocking pool.
Status version_change_guard();

// The two temporary names of an install; both are removed when the guard goes.
class TempInstallPaths {
 public:
  TempInstallPaths(std::filesystem::path download, std::filesystem::path staging)
      : download_(std::move(download)), staging_(std::move(staging)) {}
  ~TempInstallPaths();
  TempInstallPaths(const TempInstallPaths&) = delete;
  TempInstallPaths& operator=(const TempInstallPaths&) = delete;

 private:
  std::filesystem::path download_;
  std::filesystem::path staging_;
};

// The refusal of an entry whose digests stand in (has_stand_in_digests), after its tag: the
// download could only fail its check, so it is not started.
inline constexpr std::string_view kStandInDigestsText =
    " cannot be downloaded yet: this launcher does not carry the SHA-256 digests of its files";
// kStandInDigestsText after the tag when the entry has stand-in digests.
Status check_entry_digests(const Engine& entry);

// Downloads every part of the entry into the file, verifying each chunk as it arrives, with
// up to three requests per part (waits of 500 ms and 1000 ms) while no body has started. An
// entry with stand-in digests is refused before the file or a request is made.
using DownloadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;
Status download_engine_parts(const Engine& entry, const std::filesystem::path& file,
                             const DownloadProgress& progress);

// The in-game menu add-on's part of an install, run once the version is in place. It belongs
// to a later layer, which the command hands in; its error ends the install (the version stays).
using EngineMenuStep =
    std::function<Status(const std::string& tag, const std::filesystem::path& version_folder)>;

// What follows the placing of a version's files (PowerShell 7 and the runtime files): set by
// the runtime components, which sit above the releases; without one nothing follows.
using VersionRuntimeStep = std::function<Status(
    const std::string& tag, const std::filesystem::path& version_folder, EventSink& events)>;
void set_version_runtime_step(VersionRuntimeStep step);

// Unpacks the archive, which download_engine_parts has verified against the catalog, into
// the staging folder, checks it against its manifest and
// puts it in place of the version folder, then runs the menu step; answers the State.
Result<Json> complete_engine_install(const std::string& tag, const std::filesystem::path& root,
                                     const std::filesystem::path& archive,
                                     const std::filesystem::path& staging, EventSink& events,
                                     const EngineMenuStep& menu_step = {});

// The name an old version folder has on its way out, after the tag: a replaced version's and
// a removed one's. No release tag ends with it (a tag's suffix holds no "-"), so what is left
// under it is never listed as a version.
inline constexpr std::string_view kOldVersionSuffix = ".replaced-old";
std::filesystem::path old_version_path(const std::filesystem::path& version_folder);

// Replaces the version folder by the staging folder. An existing folder is moved aside
// first and put back when the staging folder cannot take its place, so a failed move never
// leaves the tag without a version.
Status replace_version_folder(const std::filesystem::path& staging,
                              const std::filesystem::path& version_folder);

// Removes a version folder, or a link in its place as the link. The folder first takes its
// old-version name and is deleted there, so that a removal cut short (the launcher ended,
// a file that cannot go) never leaves part of a version under its tag. A missing folder is
// no error. The caller holds the tag's VersionBusy.
Status remove_version_folder(const std::filesystem::path& version_folder);

// Runs in every removal between the rename and the deletion; a failure ends the removal there
// with its text, as an end of the launcher at that moment would. Empty by default.
void set_version_removal_pause_for_tests(std::function<Status()> pause);

// What the commands do (releases/install_commands.hpp). Progress goes to `events`, by default
// the host in use.
Result<Json> install_release(const std::string& tag, EventSink& events = app_events(),
                             const EngineMenuStep& menu_step = {});
Result<Json> rollback_engine(const std::optional<std::string>& tag);
Result<Json> set_install_dir(const std::string& dir);

}  // namespace pm
