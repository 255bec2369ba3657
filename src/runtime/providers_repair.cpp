/*
 * Decides which runtime files a version lacks or has damaged and puts them back.
 * ensure_runtime_ready is the gate: it finds the version, wants PowerShell, tests whether a repair
 * is needed and only then starts one. The repair picks one of three routes by tag, and each route
 * runs its steps in a fixed order, stopping at the first error it does not deliberately ignore.
 * The set of stale targets links the steps: it decides both whether a file is skipped and whether
 * the file already there may be overwritten. Files placed before a failure stay, so a later run
 * skips those that are in place.
 */
#include "runtime/providers_repair.hpp"

#include <optional>

#include "net/clients.hpp"
#include "releases/catalog.hpp"
#include "runtime/nvidia_install.hpp"
#include "runtime/nvidia_pack.hpp"
#include "runtime/pins.hpp"
#include "runtime/providers.hpp"
#include "runtime/providers_cache.hpp"
#include "runtime/providers_d3d12.hpp"
#include "runtime/providers_restore.hpp"
#include "runtime/providers_vc.hpp"
#include "runtime/pwsh.hpp"
#include "state/gpu.hpp"
#include "state/version_tags.hpp"
#include "state/versions.hpp"
#include "tasks/task_runner.hpp"
#include "util/path_text.hpp"

namespace pm {

namespace fs = std::filesystem;

namespace {

fs::path below(const fs::path& version_folder, std::string_view relative) {
  return version_folder / path_from_utf8(relative);
}

// The file is there and sound: present, and not among the damaged ones.
bool in_place(const fs::path& version_folder, const std::string& target, const StaleFiles& stale) {
  return runtime_file_present(below(version_folder, target)) && !stale.contains(target);
}

// A damaged file is replaced, a sound one never: with the replace flag false a non-empty
// file already there is kept.
bool replaces(const std::string& target, const StaleFiles& stale) { return stale.contains(target); }

// "D3D12/D3D12Core.dll" gives "D3D12Core.dll"; a target without a slash comes back whole.
std::string file_name_of(std::string_view target) {
  const std::size_t slash = target.rfind('/');
  return std::string(slash == std::string_view::npos ? target : target.substr(slash + 1));
}

Status direct3d12_step(HttpClient& client, const fs::path& version_folder,
                       const StaleFiles& stale) {
  const std::string target(kD3d12Target);
  // Tested before the fetch, so a sound library costs neither a cache read nor a download.
  if (in_place(version_folder, target, stale)) return {};
  const RuntimePins& pins = runtime_pins();
  auto package = fetch_runtime_package(client, d3d12_package_address(kD3d12RepairVersion),
                                       pins.d3d12_repair_package_sha256);
  if (!package) return fail(package.error());
  auto library = install_agility_core(*package, pins.d3d12_repair_package_sha256,
                                      pins.d3d12_repair_library_sha256);
  if (!library) return fail(library.error());
  return place_runtime_file(version_folder, target, *library, replaces(target, stale));
}

Status sdl3_step(const fs::path& version_folder, const StaleFiles& stale) {
  const RuntimePins& pins = runtime_pins();
  // The rows are read by position, the library first and its licence second, so their order in the
  // pins matters. With fewer than two rows the step does nothing and still succeeds.
  if (pins.sdl3_files.size() < 2) return {};
  const ProviderFile& library = pins.sdl3_files[0];
  const ProviderFile& licence = pins.sdl3_files[1];
  // A library in place ends the step, so the licence is only written in a run that also places the
  // library.
  if (in_place(version_folder, library.target, stale)) return {};
  auto archive = cached_download(pins.sdl3_archive_sha256);
  if (!archive) return fail("SDL3: " + archive.error());
  auto bytes =
      extract_verified_file(*archive, pins.sdl3_archive_sha256, library.source, library.sha256);
  if (!bytes) return fail(bytes.error());
  if (auto placed = place_runtime_file(version_folder, library.target, *bytes,
                                       replaces(library.target, stale));
      !placed) {
    return placed;
  }
  // For the licence, presence is enough: the stale set is not asked, and the write below keeps a
  // file that is already there.
  if (runtime_file_present(below(version_folder, licence.target))) return {};
  auto text =
      extract_verified_file(*archive, pins.sdl3_archive_sha256, licence.source, licence.sha256);
  if (!text) return fail(text.error());
  return place_runtime_file(version_folder, licence.target, *text, false);
}

Status xess_step(const fs::path& version_folder, const StaleFiles& stale) {
  const RuntimePins& pins = runtime_pins();
  bool complete = true;
  // One row out of place is enough to need the archive; when all are in place the cache is not
  // read at all.
  for (const ProviderFile& row : pins.xess_files) {
    complete = complete && in_place(version_folder, row.target, stale);
  }
  if (complete) return {};
  auto archive = cached_download(pins.xess_archive_sha256);
  if (!archive) return fail("Intel XeSS: " + archive.error());
  return install_xess_files(*archive, version_folder, stale);
}

Status fidelityfx_step(const fs::path& version_folder, const StaleFiles& stale) {
  for (const ProviderFile& row : runtime_pins().fidelityfx_files) {
    if (in_place(version_folder, row.target, stale)) continue;
    // Here each library is its own cache entry, found by the digest of the file itself, so there
    // is no archive to open and the cache's own hash check covers the bytes.
    auto bytes = cached_download(row.sha256);
    if (!bytes) return fail(file_name_of(row.target) + ": " + bytes.error());
    if (auto placed =
            place_runtime_file(version_folder, row.target, *bytes, replaces(row.target, stale));
        !placed) {
      return placed;
    }
  }
  return {};
}

// Quiet: a repair sends no DLSS progress.
Status nvidia_step(const fs::path& version_folder) {
  return install_nvidia_streamline(
      version_folder, [](std::string_view, std::uint64_t, std::uint64_t) {}, install_busy_guard);
}

Status catalog_route(HttpClient& client, const Engine& entry, const fs::path& version_folder,
                     bool nvidia) {
  // The Visual C++ runtime comes first on this route; when it fails, the engine files are not
  // looked at.
  if (auto vc = install_vc_runtime(version_folder, client); !vc) return vc;
  // Only the rows found missing go to the restore, and the engine archive is fetched only when
  // there is at least one.
  const std::vector<RuntimeFile> missing =
      missing_runtime_files(version_folder, entry.runtime_files);
  if (!missing.empty()) {
    auto archive = fetch_engine_archive(entry, version_folder);
    if (!archive) return fail(archive.error());
    const Status restored =
        run_blocking([&] { return restore_engine_files(*archive, version_folder, missing); });
    if (!restored) return restored;
  }
  // A catalog version starts without DLSS (it falls back to FSR), so a failure here does not
  // stop the start.
  if (nvidia && !nvidia_pack_verified(version_folder)) (void)nvidia_step(version_folder);
  return {};
}

Status newer_version_route(HttpClient& client, const fs::path& version_folder,
                           std::string_view vendor) {
  if (auto vc = install_vc_runtime(version_folder, client); !vc) return vc;
  // Worked out once, before any step writes, and shared by the steps below. Each step looks only
  // at its own targets, so the set stays right for a later step although earlier ones have already
  // replaced files.
  const StaleFiles stale = stale_runtime_files(version_folder, vendor);
  if (auto done = direct3d12_step(client, version_folder, stale); !done) return done;
  if (auto done = sdl3_step(version_folder, stale); !done) return done;
  if (auto done = xess_step(version_folder, stale); !done) return done;
  // The vendor splits the route here: with any other vendor the FidelityFX files end it, while
  // NVIDIA skips them and has its own pack checked instead.
  if (vendor != kNvidiaVendor) return fidelityfx_step(version_folder, stale);
  for (const NvidiaPackFile& row : nvidia_pack_files()) {
    // The size test catches missing or cut files, the stale set those whose digest is wrong. The
    // first bad row starts the install for the pack as a whole, so the remaining rows need no
    // look.
    if (!nvidia_pack_file_sized(version_folder, row) || stale.contains(row.target)) {
      return nvidia_step(version_folder);
    }
  }
  return {};
}

Status older_version_route(HttpClient& client, const fs::path& version_folder) {
  // With an empty stale set no file counts as damaged: whatever is present is kept, and only what
  // is missing gets restored.
  if (auto done = fidelityfx_step(version_folder, {}); !done) return done;
  return direct3d12_step(client, version_folder, {});
}

}  // namespace

StaleFiles stale_runtime_files(const fs::path& version_folder, std::string_view vendor) {
  StaleFiles stale;
  for (const RuntimeFile& row : expected_runtime_files(vendor)) {
    const fs::path path = below(version_folder, row.path);
    // A missing file is not stale; in_place finds it by its absence. Stale means that something is
    // there and fails its digest.
    if (!path_is_taken(path)) continue;
    if (!verify_file_sha256(path, row.sha256)) stale.insert(row.path);
  }
  return stale;
}

Status install_xess_files(std::string_view archive, const fs::path& version_folder,
                          const StaleFiles& stale) {
  const RuntimePins& pins = runtime_pins();
  for (const ProviderFile& row : pins.xess_files) {
    // Asked again for each row, because the archive is needed as soon as one file is out of place
    // while the others may be sound and must be left alone.
    if (in_place(version_folder, row.target, stale)) continue;
    auto bytes = extract_verified_file(archive, pins.xess_archive_sha256, row.source, row.sha256);
    if (!bytes) return fail("Intel XeSS: " + bytes.error());
    if (auto placed =
            place_runtime_file(version_folder, row.target, *bytes, replaces(row.target, stale));
        !placed) {
      return placed;
    }
  }
  return {};
}

Status repair_runtime_providers(HttpClient& client, std::string_view tag,
                                const fs::path& version_folder, std::string_view vendor) {
  // A catalog entry wins over the version number: a tag from 2.2.0 on that the catalog lists still
  // takes the catalog route. Without an entry, v2.2.0 takes the newer route and v2.0.0 the older
  // one.
  if (const std::optional<Engine> entry = catalog_engine_for_tag(tag)) {
    return catalog_route(client, *entry, version_folder, vendor == kNvidiaVendor);
  }
  if (tag_at_least(tag, 2, 2, 0)) return newer_version_route(client, version_folder, vendor);
  return older_version_route(client, version_folder);
}

Result<bool> ensure_runtime_ready(std::string_view tag) {
  auto version = installed_version(tag);
  if (!version) return fail(version.error());
  // Comes before the check for missing files, so a failure here is reported even when the runtime
  // is complete.
  if (auto pwsh = ensure_pwsh_installed(); !pwsh) return fail(pwsh.error());
  // Read once and used for both the check and the repair, so that both judge the version by the
  // same vendor's files.
  const std::string vendor = effective_gpu_vendor();
  if (!version_runtime_needs_repair(tag, version->folder, vendor)) return false;
  auto client = download_client();
  if (!client) return fail(client.error());
  if (auto repaired = repair_runtime_providers(**client, tag, version->folder, vendor); !repaired) {
    return fail(repaired.error());
  }
  return true;
}

}  // namespace pm
