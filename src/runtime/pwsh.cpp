/*
 * Candidate paths are gathered as text from the environment and the registry, and the first one
 * that passes the probe wins; a private copy in the launcher folder is tried after them. When
 * neither is there, ensure_pwsh_installed downloads the archive into memory and hands it to
 * install_private_pwsh, which checks its digest, unpacks it in a staging folder beside the target
 * and renames it into place. private_pwsh_ready judges the copy before, during and after that
 * swap, so installs running at the same time can settle on whichever finished first. The mutable
 * state shared between calls is the counter that names staging folders.
 */
#include "runtime/pwsh.hpp"

#include <array>
#include <atomic>
#include <cstdio>
#include <system_error>

#include "archive/zip_extract.hpp"
#include "net/clients.hpp"
#include "net/forge.hpp"
#include "platform/file_attributes.hpp"
#include "platform/files.hpp"
#include "platform/self.hpp"
#include "platform/services.hpp"
#include "releases/catalog.hpp"
#include "runtime/pins.hpp"
#include "runtime/providers.hpp"
#include "state/paths.hpp"
#include "state/registry_read.hpp"
#include "tasks/task_runner.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"

namespace pm {

namespace fs = std::filesystem;

namespace {

// These are tested for presence alone. pwsh.exe is missing from the list because
// private_pwsh_ready checks it by digest.
constexpr std::array<std::string_view, 9> kPwshRequiredFiles = {
    "pwsh.dll",
    "hostfxr.dll",
    "coreclr.dll",
    "System.Management.Automation.dll",
    "System.Private.CoreLib.dll",
    "pwsh.runtimeconfig.json",
    "pwsh.deps.json",
    "LICENSE.txt",
    "ThirdPartyNotices.txt",
};

constexpr std::string_view kInstalledVersionsKey =
    "Software\\Microsoft\\PowerShellCore\\InstalledVersions";
constexpr std::string_view kAppPathKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\pwsh.exe";
constexpr std::string_view kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

std::optional<std::string> env_var(std::string_view name) { return services().env->var(name); }

// A subkey without a readable SemanticVersion still counts; one is skipped when its version is
// known and does not start with "7.". So "7.4.1" stays, while "6.2.0" and "70.1" are left out.
void add_installed_versions(RegistryHive hive, std::vector<std::string>& out) {
  for (const std::string& subkey : services().registry->subkey_names(hive, kInstalledVersionsKey)) {
    const std::string key = std::string(kInstalledVersionsKey) + "\\" + subkey;
    const auto version = read_registry_string(hive, key, "SemanticVersion");
    if (version && !version->starts_with("7.")) continue;
    if (const auto location = read_registry_string(hive, key, "InstallLocation")) {
      // A quoted folder must lose its quotes before the join, or the program name would land
      // behind the closing quote.
      out.push_back(join_path_text(trim_quotes(*location), "pwsh.exe", PathStyle::Windows));
    }
  }
}

void add_all(std::vector<std::string>& out, std::vector<std::string> more) {
  for (std::string& candidate : more) out.push_back(std::move(candidate));
}

// The order of insertion is the order of preference. Repeated paths are left in, since
// first_accepted_pwsh stops at its first hit and a repeat costs no more than another test.
std::vector<std::string> windows_candidates() {
  std::vector<std::string> out;
  // ProgramW6432 comes first because a 32-bit process on 64-bit Windows sees the x86 folder in
  // ProgramFiles.
  for (std::string_view name : {"ProgramW6432", "ProgramFiles", "ProgramFiles(x86)"}) {
    if (const auto folder = env_var(name); folder && !folder->empty()) {
      out.push_back(join_path_text(*folder, "PowerShell\\7\\pwsh.exe", PathStyle::Windows));
    }
  }
  for (RegistryHive hive : {RegistryHive::LocalMachine, RegistryHive::CurrentUser}) {
    add_installed_versions(hive, out);
    // This value is taken as the whole program path, so no file name is joined on. With a leading
    // quote left in place it would not count as absolute and would be refused later.
    if (const auto program = read_registry_string(hive, kAppPathKey, "")) {
      out.emplace_back(trim_quotes(*program));
    }
  }
  if (const auto local = env_var("LOCALAPPDATA")) add_all(out, pwsh_candidates_under(*local));
  // The registry's answer often repeats the paths just added, but it still serves when
  // LOCALAPPDATA is unset or points elsewhere.
  if (const auto local =
          read_registry_string(RegistryHive::CurrentUser, kShellFoldersKey, "Local AppData")) {
    add_all(out, pwsh_candidates_under(*local));
  }
  if (const auto profile = env_var("USERPROFILE")) {
    add_all(out,
            pwsh_candidates_under(join_path_text(*profile, "AppData\\Local", PathStyle::Windows)));
    out.push_back(
        join_path_text(*profile, "scoop\\apps\\pwsh\\current\\pwsh.exe", PathStyle::Windows));
  }
  if (const auto path = env_var("PATH")) {
    for (const std::string& entry : split_path_list(*path, PathStyle::Windows)) {
      // Relative and empty PATH entries are dropped, so the search result does not depend on the
      // current directory.
      if (path_is_absolute(entry, PathStyle::Windows)) {
        out.push_back(join_path_text(entry, "pwsh.exe", PathStyle::Windows));
      }
    }
  }
  return out;
}

std::vector<std::string> posix_candidates() {
  std::vector<std::string> out;
  if (const auto path = env_var("PATH")) {
    for (const std::string& entry : split_path_list(*path, PathStyle::Posix)) {
      if (path_is_absolute(entry, PathStyle::Posix)) {
        out.push_back(join_path_text(entry, "pwsh", PathStyle::Posix));
      }
    }
  }
  return out;
}

// These are the tails of the last two paths in pwsh_candidates_under. A change to either place
// needs the same change in the other, or the alias test no longer applies to those candidates.
const std::vector<std::vector<std::string_view>>& windows_apps_suffixes() {
  static const std::vector<std::vector<std::string_view>> suffixes = {
      {"Microsoft", "WindowsApps", "Microsoft.PowerShell_8wekyb3d8bbwe", "pwsh.exe"},
      {"Microsoft", "WindowsApps", "pwsh.exe"},
  };
  return suffixes;
}

// --- Download --------------------------------------------------------------------------

std::string part_asset_name(int number) {
  // Part 1 gives the suffix "001", hence "PowerShell-7.7.1-win-x64.zip.001". The buffer holds
  // seven digits and the terminator.
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, "%03d", number);
  return std::string(kPrivatePwshName) + ".zip." + suffix;
}

// Whether a part size or a digest of the private copy stands in: no download could pass.
bool has_stand_in_pwsh_pins(const RuntimePins& pins) {
  for (std::uint64_t size : pins.pwsh_archive_parts) {
    if (size == 0 || size == kUnpinnedSize) return true;
  }
  return is_stand_in_digest(pins.pwsh_archive_sha256) || is_stand_in_digest(pins.pwsh_exe_sha256);
}

// The four parts joined in one buffer of the pinned total size, each part held to its own
// pinned size as it arrives.
Result<std::string> download_pwsh_archive() {
  const RuntimePins& pins = runtime_pins();
  auto client = forge_client(true);
  if (!client) return fail(client.error());
  std::uint64_t total = 0;
  for (std::uint64_t size : pins.pwsh_archive_parts) total += size;
  std::string archive;
  // Reserving the sum of the part sizes spares the large buffer from being reallocated and copied
  // while chunks arrive.
  archive.reserve(static_cast<std::size_t>(total));
  for (std::size_t i = 0; i < pins.pwsh_archive_parts.size(); ++i) {
    // The mark is a position in the joined buffer, not the size of one part: parts of 10 and 5
    // bytes would give marks of 10 and 15.
    const std::uint64_t end_mark = archive.size() + pins.pwsh_archive_parts[i];
    const std::string url = repository_web_address() + "/releases/download/" +
                            std::string(kPwshReleaseTag) + "/" +
                            part_asset_name(static_cast<int>(i) + 1);
    // The size is tested before the append, so a response that is too long is refused before the
    // buffer can pass the mark.
    auto head = (*client)->get(url, [&](std::string_view chunk) -> Status {
      if (archive.size() + chunk.size() > end_mark) return fail("oversized part");
      archive.append(chunk);
      return {};
    });
    if (!head) return fail(head.error());
    // The callback can only notice too many bytes. A transfer that ends early shows up here,
    // before the next part would be joined at the wrong position.
    if (archive.size() != end_mark) return fail("incomplete part");
  }
  return archive;
}

// --- Install ---------------------------------------------------------------------------

std::atomic<std::uint64_t> staging_sequence{0};

Status os_failure(const std::error_code& ec) { return fail(os_error_text(ec)); }

// Steps that run inside the staging folder; what stays behind is decided by the caller.
Status swap_in_private_copy(std::string_view archive, const fs::path& staging,
                            const fs::path& final_dir) {
  // Both folders lie in the staging folder, next to the final one, so the steps below can be plain
  // renames instead of copies.
  const fs::path fresh = staging / "new";
  const fs::path previous = staging / "previous";
  // The engine install's unpacking: names checked before anything is written, links and
  // names that leave the folder refused, every file created new.
  if (auto extracted = extract_zip_bytes(archive, fresh); !extracted) return extracted;
  // The new copy is checked before the final folder is touched; a failure up to here leaves the
  // existing folder as it was.
  if (!private_pwsh_ready(fresh)) return fail("incomplete portable runtime");
  // Another install may have finished meanwhile.
  if (private_pwsh_ready(final_dir)) return {};
  // A link standing at the final name is moved aside as a link, never followed.
  if (exists_no_follow(final_dir)) {
    // Whatever stands here has just failed the readiness check. It is moved rather than deleted so
    // that it can be put back if the next rename fails.
    if (auto moved = rename_path(final_dir, previous); !moved) return moved;
  }
  // Between the two renames the final name does not exist, and a search running at that moment
  // finds no private copy.
  if (auto moved = rename_path(fresh, final_dir); !moved) {
    // Another install may have put its copy in place since the check above; that one stays.
    if (private_pwsh_ready(final_dir)) return {};
    // The result is dropped because the caller should get the error of the rename that failed
    // first. If putting it back fails too, the former copy stays in staging.
    if (exists_no_follow(previous)) (void)rename_path(previous, final_dir);
    return moved;
  }
  return {};
}

}  // namespace

bool passes_file_test(const fs::path& path) {
  const FollowedAttributes read = followed_attributes(path);
  if (read.outcome == AttributeRead::Read) {
    return !read.attributes.directory && !read.attributes.name_surrogate;
  }
  // The entry exists but its target cannot be opened, so its own attributes decide. Other read
  // failures, such as a missing file, end in false below.
  if (read.outcome == AttributeRead::TargetUnreachable) {
    const auto own = entry_attributes(path);
    return own && !own->name_surrogate;
  }
  return false;
}

PwshProbe system_pwsh_probe() {
  PwshProbe probe;
  probe.file_test = [](const std::string& text) { return passes_file_test(path_from_utf8(text)); };
  probe.alias_entry = [](const std::string& text) {
    const auto own = entry_attributes(path_from_utf8(text));
    // A reparse point that is a file passes, and so does a folder that is a link. A folder whose
    // reparse point is not a link fails, as does an entry with no reparse point.
    return own && own->reparse_point && (!own->directory || own->name_surrogate);
  };
  return probe;
}

std::vector<std::string> pwsh_candidates_under(std::string_view base) {
  std::vector<std::string> out;
  for (std::string_view rest :
       {"Programs\\PowerShell\\7\\pwsh.exe", "Microsoft\\PowerShell\\7\\pwsh.exe",
        "Microsoft\\WindowsApps\\Microsoft.PowerShell_8wekyb3d8bbwe\\pwsh.exe",
        "Microsoft\\WindowsApps\\pwsh.exe"}) {
    out.push_back(join_path_text(base, rest, PathStyle::Windows));
  }
  return out;
}

std::vector<std::string> pwsh_candidates(PathStyle style) {
  return style == PathStyle::Windows ? windows_candidates() : posix_candidates();
}

// The name is tested before the probe is called, so relative paths and other programs never reach
// the file system.
std::optional<std::string> first_accepted_pwsh(const std::vector<std::string>& candidates,
                                               PathStyle style, const PwshProbe& probe) {
  for (const std::string& candidate : candidates) {
    if (!is_pwsh_exe_path(candidate, style)) continue;
    if (probe.file_test(candidate)) return candidate;
    if (style != PathStyle::Windows) continue;
    for (const auto& suffix : windows_apps_suffixes()) {
      // The alias test is a second chance for the two WindowsApps tails. A reparse point anywhere
      // else that fails the file test is refused.
      if (path_ends_with(candidate, suffix, style) && probe.alias_entry(candidate)) {
        return candidate;
      }
    }
  }
  return std::nullopt;
}

std::optional<fs::path> private_pwsh_ready(const fs::path& folder) {
  const fs::path program = folder / "pwsh.exe";
  // A relative folder is turned away here, because the joined program path would not be absolute.
  if (!is_pwsh_exe_path(utf8_of(program))) return std::nullopt;
  for (std::string_view name : kPwshRequiredFiles) {
    if (!passes_file_test(folder / name)) return std::nullopt;
  }
  // The digest comes last because it has to read the whole program, while the tests above look at
  // attributes only.
  if (!verify_file_sha256(program, runtime_pins().pwsh_exe_sha256)) return std::nullopt;
  return program;
}

// An installed PowerShell is preferred, and the private copy is not hashed when one is found. A
// launcher folder that cannot be determined counts as nothing found, not as an error.
std::optional<fs::path> find_pwsh() {
  if (auto found = first_accepted_pwsh(pwsh_candidates(kHostPathStyle), kHostPathStyle,
                                       system_pwsh_probe())) {
    return path_from_utf8(*found);
  }
  auto folder = launcher_dir();
  if (!folder) return std::nullopt;
  return private_pwsh_ready(*folder / kPrivatePwshName);
}

Status install_private_pwsh(const fs::path& launcher_folder, std::string archive) {
  // The digest is checked before anything is created on disk, and also before a copy that is
  // already in place is accepted.
  if (!sha256_matches(runtime_pins().pwsh_archive_sha256, archive)) {
    return fail("archive SHA-256 mismatch");
  }
  const fs::path final_dir = launcher_folder / kPrivatePwshName;
  if (private_pwsh_ready(final_dir)) return {};

  const std::uint64_t sequence = staging_sequence.fetch_add(1);
  // The process id separates launchers running side by side and the sequence separates calls
  // within one process, as in "PowerShell-7.7.1-win-x64.4120.0.tmp".
  const fs::path staging = launcher_folder / (std::string(kPrivatePwshName) + "." +
                                              std::to_string(current_process_id()) + "." +
                                              std::to_string(sequence) + ".tmp");
  std::error_code ec;
  fs::create_directories(launcher_folder, ec);
  if (ec) return os_failure(ec);
  // create_directory returns false without an error when the folder already exists. That counts as
  // a failure here, so old contents never mix with the new unpacking.
  if (!fs::create_directory(staging, ec)) {
    return ec ? os_failure(ec) : fail(os_error_text(std::errc::file_exists));
  }

  const Status swapped = swap_in_private_copy(archive, staging, final_dir);
  // A failed swap whose former copy could not be put back keeps it in the staging folder.
  if (swapped || !exists_no_follow(staging / "previous")) (void)remove_tree(staging);
  return swapped;
}

Result<bool> ensure_pwsh_installed() {
  if (find_pwsh()) return false;
  if (has_stand_in_pwsh_pins(runtime_pins())) return fail(std::string(kPwshStandInText));
  if (!find_pwsh()) {
    auto folder = launcher_dir();
    if (!folder) return fail(folder.error());
    auto archive = download_pwsh_archive();
    if (!archive) return fail("PowerShell 7 (project web): " + archive.error());
    // The archive is moved into the install, which avoids a second copy of a large buffer;
    // *archive must not be used after this.
    const Status installed =
        run_blocking([&] { return install_private_pwsh(*folder, std::move(*archive)); });
    if (!installed) return fail("PowerShell 7: " + installed.error());
  }
  // A fresh search decides the outcome, so true means that a usable program was found after the
  // install and not merely that the install reported success.
  if (!find_pwsh()) return fail(std::string(kPwshRequired));
  return true;
}

}  // namespace pm
