/*
 * Judges whether a version can run well here, and afterwards whether its last run crashed.
 * run_preplay_checks builds display rows with a level each, while preflight_reasons returns short
 * codes for what the version lacks. Both read the machine through the services() table, where a
 * source may be absent; such a fact becomes "unknown", a left-out row or no reason, depending on
 * the check. crash_offer_for works on the logs instead: it picks the newest run log, reads the
 * exit record beside it and searches the log's text only when the exit code does not settle the
 * matter.
 */
#include "launch/launch_plan.hpp"
#include "launch/preplay.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#include "launch/cpu_features.hpp"
#include "platform/files.hpp"
#include "platform/services.hpp"
#include "prepare/cachestate.hpp"
#include "prepare/markers.hpp"
#include "prepare/prepare.hpp"
#include "state/script_switches.hpp"
#include "state/versions.hpp"
#include "runtime/preplay_runtime_facts.hpp"
#include "state/config.hpp"
#include "state/game_running.hpp"
#include "state/gpu.hpp"
#include "state/paths.hpp"
#include "state/registry_read.hpp"
#include "state/settings.hpp"
#include "tasks/task_runner.hpp"
#include "util/ascii.hpp"
#include "util/path_text.hpp"
#include "util/strict_json.hpp"
#include "util/unicode_text.hpp"

namespace fs = std::filesystem;

namespace pm {
namespace {

// Metadata readable (links followed) and not a folder.
bool is_file(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

// A real folder: not a link to one.
bool is_folder(const fs::path& path) { return is_plain_folder(path); }

std::optional<fs::path> env_folder(std::string_view name) {
  const Environment* env = services().env;
  if (!env) return std::nullopt;
  auto value = env->var(name);
  if (!value) return std::nullopt;
  return path_from_utf8(*value);
}

// The file list starts empty; only the "dlls" row fills it later.
PreplayCheck row(std::string code, std::string level,
                 std::optional<std::uint64_t> value = std::nullopt) {
  return PreplayCheck{std::move(code), std::move(level), value, {}};
}

// Free bytes available to the user on the folder's volume, in whole GiB. The PC facts have
// the same reader; the launch comes before them in the folder order, so it asks the
// platform itself.
std::optional<std::uint64_t> free_gib(const fs::path& folder) {
  const SystemInfo* system = services().system;
  if (!system) return std::nullopt;
  const auto bytes = system->free_disk_bytes(folder);
  if (!bytes) return std::nullopt;
  // The shift rounds down, so 9.9 GiB free reads as 9 and falls under the limit of 10 in disk_row.
  return *bytes >> 30;
}

// The folder measured is the one the data folder is made in, which on Linux without the
// variable is the XDG data folder, not the raw variable.
PreplayCheck disk_row() {
  std::optional<std::uint64_t> free_gb;
  if (auto base = local_app_data_dir()) {
    auto data = launcher_data_dir();
    // Once the preload folder exists it is measured itself; before that, the base folder stands
    // for it.
    const bool preload = data && is_folder(*data / "amd-preload-v1");
    free_gb = free_gib(preload ? *data / "amd-preload-v1" : *base);
  }
  if (!free_gb) return row("disk", "unknown");
  return row("disk", *free_gb < 10 ? "warn" : "ok", free_gb);
}

void memory_rows(std::vector<PreplayCheck>& rows) {
  const SystemInfo* system = services().system;
  // A missing source is turned into a failed result, so both cases end in the same two "unknown"
  // rows.
  auto status = system ? system->memory() : Result<MemoryStatus>(fail("no memory status"));
  if (!status) {
    rows.push_back(row("ram", "unknown"));
    rows.push_back(row("commit", "unknown"));
    return;
  }
  const std::uint64_t ram_mib = status->available_physical >> 20;
  // Use above the limit would wrap the unsigned difference to a huge number, so it counts as 0
  // free.
  const std::uint64_t commit_free =
      status->commit_limit > status->commit_used ? status->commit_limit - status->commit_used : 0;
  const std::uint64_t commit_mib = commit_free >> 20;
  // Levels are judged in MiB but shown in whole GiB: 6143 MiB warns and shows 5, 6144 MiB is ok
  // and shows 6.
  rows.push_back(row("ram", ram_mib < 6144 ? "warn" : "ok", ram_mib >> 10));
  rows.push_back(row("commit", commit_mib < 8192 ? "warn" : "ok", commit_mib >> 10));
}

struct VersionAtHand {
  fs::path folder;
  bool own_script = false;
};

// Fills `resolved` as soon as the version is found, whatever the row says. run_preplay_checks uses
// it afterwards for the "dlls" row, so this must run first; for a version that is not installed it
// stays empty and that row is left out.
PreplayCheck preparation_row(std::string_view tag, const Config& config,
                             std::optional<VersionAtHand>& resolved) {
  auto version = installed_version(tag);
  if (!version) return row("prepared", "unknown");
  const bool own_script = uses_prepare_script(tag, version->folder, version->script_text);
  resolved = VersionAtHand{version->folder, own_script};
  const std::string set = choose_experiment(config, version->script_text);
  // Versions without their own prepare script are judged by the prepared set alone; the pipeline
  // cache below does not concern them.
  if (!own_script) {
    return row("prepared", prepared_for_set(version->folder, set) ? "ok" : "info");
  }
  const bool needed = start_needs_preparation(config, version->folder, set);
  std::string code = needed ? "prepared" : "firststart";
  const auto cache = user_shared_cache_dir();
  // An unknown or empty pipeline cache lowers the row to "info" even when no preparation is
  // needed, keeping the code "firststart".
  if (!cache || created_pipelines_state(*cache).size == 0) return row(std::move(code), "info");
  return row(std::move(code), needed ? "info" : "ok");
}

// One hardware adapter with a driver is enough for "ok". The index passed to has_driver is the
// position in the adapter list, so the list must not be filtered or sorted before the loop.
PreplayCheck driver_row() {
  const Services& s = services();
  if (!s.gpus || !s.gpus->can_list()) return row("driver", "unknown");
  const auto adapters = s.gpus->adapters();
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    if (!adapters[i].description_read || adapters[i].software) continue;
    if (s.pc && s.pc->has_driver(i)) return row("driver", "ok");
  }
  return row("driver", "warn");
}

// Judges only the hardware adapter with the most dedicated memory. No row is made when there is
// none, or when neither the mesh shader tier nor the name gives a level.
std::optional<PreplayCheck> gpu_row() {
  const Services& s = services();
  if (!s.gpus || !s.gpus->can_list()) return std::nullopt;
  const auto adapters = s.gpus->adapters();
  std::optional<std::size_t> kept;
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    if (!adapters[i].description_read || adapters[i].software) continue;
    // Strictly larger only: among equals the first enumerated is judged.
    if (!kept || adapters[i].dedicated_video_memory > adapters[*kept].dedicated_video_memory) {
      kept = i;
    }
  }
  if (!kept) return std::nullopt;
  std::optional<std::string> level;
  if (s.pc) {
    if (auto tier = s.pc->mesh_shader_tier(*kept)) level = *tier != 0 ? "ok" : "warn";
  }
  const GpuAdapterInfo& a = adapters[*kept];
  // Comes after the tier test on purpose: a name of this family warns even when the tier read as
  // ok or could not be read.
  if (a.vendor_id == kAmdVendorId && is_rdna1_name(a.name)) level = "warn";
  if (!level) return std::nullopt;
  return row("gpu", *level);
}

// The names come back as spelled here, backslashes included. The first group must lie in the
// version's folder; the runtime files may also come from System32.
std::vector<std::string> missing_version_files(const fs::path& v) {
  static constexpr std::array<std::string_view, 5> kOwn{
      "SDL3.dll", "D3D12\\D3D12Core.dll", "fsr\\amd_fidelityfx_loader_dx12.dll",
      "fsr\\amd_fidelityfx_upscaler_dx12.dll", "fsr\\amd_fidelityfx_framegeneration_dx12.dll"};
  static constexpr std::array<std::string_view, 3> kRuntime{"msvcp140.dll", "vcruntime140.dll",
                                                            "vcruntime140_1.dll"};
  std::vector<std::string> missing;
  for (const auto name : kOwn) {
    fs::path path = v;
    // Joined part by part, since a backslash separates folders only on Windows:
    // "D3D12\D3D12Core.dll" becomes the folder D3D12, then the file. On the last part `slash` is
    // npos and substr takes all that remains.
    std::string_view rest = name;
    while (true) {
      const auto slash = rest.find('\\');
      path /= path_from_utf8(rest.substr(0, slash));
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    if (!is_file(path)) missing.emplace_back(name);
  }
  const auto system_root = env_folder("SystemRoot");
  for (const auto name : kRuntime) {
    const bool present =
        is_file(v / name) || (system_root && is_file(*system_root / "System32" / name));
    if (!present) missing.emplace_back(name);
  }
  return missing;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Looks for "rx 5" or "pro w5" followed by exactly three more digits. "RX 5700 XT" leaves "700 xt"
// and matches; "RX 580" leaves "80" and does not.
bool is_rdna1_name(std::string_view adapter_name) {
  const std::string name = to_ascii_lower(adapter_name);
  for (const std::string_view needle : {std::string_view("rx 5"), std::string_view("pro w5")}) {
    for (auto at = name.find(needle); at != std::string::npos; at = name.find(needle, at + 1)) {
      const std::string_view rest = std::string_view(name).substr(at + needle.size());
      if (rest.size() < 3 || !digit(rest[0]) || !digit(rest[1]) || !digit(rest[2])) continue;
      // A fourth digit would make it a longer number, so the search goes on to the next
      // occurrence.
      if (rest.size() == 3 || !digit(rest[3])) return true;
    }
  }
  return false;
}

// The order of the rows is fixed, but some are conditional: the game file rows need a usable game
// folder, "gpu" needs a level, and "dlls" needs an installed version with its own prepare script.
std::vector<PreplayCheck> run_preplay_checks(std::string_view tag) {
  std::vector<PreplayCheck> rows;
  rows.push_back(row("running", game_is_running() ? "block" : "ok"));

  const Config config = load_config();
  std::optional<fs::path> game = usable_game_dir(config.game_dir);
  // A folder without the game's program counts as no folder, which also leaves out the two rows on
  // the files inside it.
  if (game && !is_file(*game / "game_scarlett_master.exe")) game.reset();
  rows.push_back(row("folder", game ? "ok" : "warn"));
  rows.push_back(disk_row());
  memory_rows(rows);
  std::optional<VersionAtHand> version;
  rows.push_back(preparation_row(tag, config, version));
  rows.push_back(driver_row());
  if (game) {
    const fs::path ttpf = *game / "data" / "ttdb" / "graphics" / "ttdb_graphics.ttpf";
    std::optional<std::uint64_t> size;
    if (is_file(ttpf)) {
      std::error_code ec;
      const auto bytes = fs::file_size(ttpf, ec);
      if (!ec) size = bytes;
    }
    // Only the exact size passes. Otherwise the size found is reported, or no value when the file
    // is missing or its size cannot be read.
    if (size && *size == kTtpfBytes) {
      rows.push_back(row("ttpf", "ok"));
    } else {
      rows.push_back(row("ttpf", "warn", size));
    }
    rows.push_back(row("appdata0", is_file(*game / "appdata0.rpf") ? "ok" : "warn"));
  }
  if (auto gpu = gpu_row()) rows.push_back(std::move(*gpu));
  if (version && version->own_script) {
    PreplayCheck dlls = row("dlls", "ok");
    dlls.files = missing_version_files(version->folder);
    if (!dlls.files.empty()) dlls.level = "warn";
    rows.push_back(std::move(dlls));
  }
  return rows;
}

Json serialize_preplay_checks(const std::vector<PreplayCheck>& rows) {
  Json out = Json::array();
  for (const auto& r : rows) {
    Json item = Json::object();
    item["code"] = r.code;
    item["level"] = r.level;
    // The member is always written, null when there is no number, so each row has the same four
    // members.
    item["value"] = r.value ? Json(*r.value) : Json(nullptr);
    item["files"] = r.files;
    out.push_back(std::move(item));
  }
  return out;
}

// Accepts digits with at most one leading plus sign: "+22000" gives 22000, while "", "+", "-1" and
// "22000 " give nothing.
std::optional<std::uint32_t> parse_build_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), digit)) return std::nullopt;
  std::uint32_t value = 0;
  // from_chars reports overflow as an error, so "4294967296" gives nothing and does not wrap to 0.
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

namespace {

bool vc_runtime_missing(const fs::path& v) {
  const auto system_root = env_folder("SystemRoot");
  // Without SystemRoot the system copies cannot be looked for, so nothing is reported.
  // missing_version_files differs here: it then counts only the copies in the version's folder.
  if (!system_root) return false;
  for (const std::string_view name : {"msvcp140.dll", "vcruntime140.dll", "vcruntime140_1.dll"}) {
    if (!is_file(*system_root / "System32" / name) && !is_file(v / name)) return true;
  }
  return false;
}

// Whether the first adapter's Direct3D 12 stops below shader model 6.6; nothing when no
// device can be asked.
std::optional<bool> short_of_shader_model_66() {
  const Services& s = services();
  if (!s.gpus || !s.gpus->can_list() || !s.pc) return std::nullopt;
  // Only the first adapter, index 0, is asked.
  if (s.gpus->adapters().empty() || !s.pc->can_create_device(0)) return std::nullopt;
  if (auto model = s.pc->highest_shader_model(0, 0x66)) return *model < 0x66;
  // A runtime that does not know 6.6 refuses the question; one that answers 6.0 is short.
  return s.pc->highest_shader_model(0, 0x60).has_value();
}

// Answers true only when every condition is known to hold; an unreadable build number or a device
// that cannot be asked gives false. The registry is read first, so newer systems never get as far
// as creating a device.
bool d3d12_missing(const fs::path& v) {
  const auto build_text =
      read_registry_string(RegistryHive::LocalMachine,
                           "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentBuild");
  if (!build_text) return false;
  const auto build = parse_build_number(*build_text);
  // Builds from 22000, the first of Windows 11, on are taken to need no D3D12Core.dll beside the
  // game.
  if (!build || *build >= 22000) return false;
  const auto short_of = short_of_shader_model_66();
  if (!short_of || !*short_of) return false;
  return !is_file(v / "D3D12" / "D3D12Core.dll");
}

}  // namespace

// Fails only when the version cannot be resolved; otherwise an empty list means nothing was found
// lacking. Several codes can come together, always in the order runtime, processor, Direct3D, FSR.
Result<std::vector<std::string>> preflight_reasons(std::string_view tag) {
  auto version = installed_version(tag);
  if (!version) return fail(version.error());
  const fs::path& v = version->folder;
  const bool own_script = uses_prepare_script(tag, v, version->script_text);
  std::vector<std::string> reasons;
  if (vc_runtime_missing(v)) reasons.emplace_back("vcruntime");

  const auto target = version_cpu_target(v);
  // The target the version was built for picks the test; any other target gives no processor
  // reason.
  if (target == "x86-64-v3" && !meets_x86_64_v3(process_cpu_features())) {
    reasons.emplace_back("cpu3");
  } else if (target == "znver2") {
    const CpuIdSource* cpu = services().cpu;
    // CLWB and RDPID are asked of the CPUID source apart from the feature set; without that source
    // the processor counts as not matching.
    const bool zen2 =
        meets_znver2_features(process_cpu_features()) && cpu && has_clwb_and_rdpid(*cpu);
    if (!zen2) reasons.emplace_back("cpu");
  }

  if (d3d12_missing(v)) reasons.emplace_back("d3d12");

  if (own_script) {
    if (fsr_files_missing(v / "fsr")) reasons.emplace_back("fsr");
  } else {
    const auto local = local_app_data_dir();
    // Versions without their own script take FSR from the shared provider folder. When local app
    // data cannot be found, nothing is reported missing.
    const bool missing = local && fsr_files_missing(fidelityfx_provider_dir(*local));
    const GameSettings settings = read_game_settings();
    // An empty value counts like an absent one: PELLMAR_MENU_FRAMEGEN set to "" still reads as
    // "2".
    const auto setting = [&](const std::string& key, std::string fallback) {
      const auto it = settings.find(key);
      return it == settings.end() || it->second.empty() ? fallback : it->second;
    };
    const std::string picture = setting("PELLMAR_MENU_PICTURE", "series-s-fsr");
    const std::string framegen = setting("PELLMAR_MENU_FRAMEGEN", "2");
    // Missing files matter only for a picture that uses FSR. With any other picture, frame
    // generation "2" is itself the conflict and gives "fgpic", whether or not the files are there.
    const bool picture_uses_fsr = picture == "1080p-fsr" || picture == "series-s-fsr";
    if (picture_uses_fsr && missing) {
      reasons.emplace_back("fsr");
    } else if (!picture_uses_fsr && framegen == "2") {
      reasons.emplace_back("fgpic");
    }
  }
  return reasons;
}

// An empty list stands for every failure: a tag that is no release, no version folder, or a script
// that is unreadable or not UTF-8.
std::vector<std::string> version_experiments(std::string_view tag) {
  // Tested before the tag becomes part of a path.
  if (!is_release_tag(tag)) return {};
  const auto v = version_dir(tag);
  if (!v) return {};
  auto text = read_whole_file(*v / "scripts" / "PLAY_AMD.ps1");
  if (!text || !is_valid_utf8(*text)) return {};
  return allowed_experiments(*text);
}

namespace {

constexpr std::string_view kRunLogSuffix = "-runtime.log";
// The last 256 KiB; a marker earlier in a longer log is not seen.
constexpr std::size_t kCrashTailBytes = 262144;
// As a signed number this is -1073741510, so it must be excluded before negative codes are taken
// as crashes.
constexpr std::int32_t kControlCExit = static_cast<std::int32_t>(0xC000013Au);

// The exit code of the record's "ExitCode" member when it is an integer of 64 bits.
std::optional<std::int64_t> exit_code_of(std::string_view text) {
  // The UTF-8 byte order mark is not JSON text and is removed before parsing.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto doc = read_json_document(text);
  if (!doc || doc->kind != JsonNode::Kind::Object) return std::nullopt;
  const JsonNode* code = nullptr;
  for (std::size_t i = 0; i < doc->keys.size(); ++i) {
    if (doc->keys[i] == "ExitCode") code = &doc->items[i];  // a repeated key: the last counts
  }
  if (!code) return std::nullopt;
  if (code->kind == JsonNode::Kind::Negative) return code->negative_value;
  // Larger unsigned values do not fit the signed result and give nothing.
  if (code->kind == JsonNode::Kind::Unsigned && code->unsigned_value <= INT64_MAX) {
    return static_cast<std::int64_t>(code->unsigned_value);
  }
  return std::nullopt;
}

}  // namespace

bool classify_crash_text(const fs::path& log) {
  // The platform's reader shares the log (the game's script may rename or delete it meanwhile)
  // and refuses a FIFO or a device without waiting on it.
  const auto read = read_file_tail(log, kCrashTailBytes);
  // An unreadable log proves no crash.
  if (!read) return false;
  const std::string& tail = read->bytes;
  // The markers are ASCII, so invalid UTF-8 around them cannot hide or fake one.
  for (const std::string_view marker :
       {"panicked", "DXGI_ERROR_DEVICE_HUNG", "host GPU device removed", "stall: no frame begun"}) {
    if (tail.find(marker) != std::string::npos) return true;
  }
  return false;
}

// Only the newest run counts: if it ended well, an older crash is not offered. Returns the log's
// name, or nothing when its exit record is missing or holds no usable code.
std::optional<std::string> find_crash_cause(const fs::path& logs_dir) {
  std::error_code ec;
  fs::directory_iterator it(logs_dir, ec);
  if (ec) return std::nullopt;
  std::optional<std::pair<fs::file_time_type, std::string>> newest;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    // Only a name that text spells exactly can be joined to its record's name below.
    const auto exact = exact_utf8_of(it->path().filename());
    if (!exact || !exact->ends_with(kRunLogSuffix)) continue;
    const std::string& name = *exact;
    std::error_code time_ec;
    const auto written = it->last_write_time(time_ec);
    // A log whose time cannot be read, perhaps because it was just removed, is skipped and the
    // search continues.
    if (time_ec) continue;
    // Equal times: the byte-wise greater name.
    if (!newest || written > newest->first || (written == newest->first && name > newest->second)) {
      newest.emplace(written, name);
    }
  }
  if (!newest) return std::nullopt;
  const std::string& name = newest->second;
  // The record's name is the whole log name plus a suffix: "a-runtime.log" has
  // "a-runtime.log.exit.json".
  const auto record = read_whole_file(logs_dir / path_from_utf8(name + ".exit.json"));
  if (!record) return std::nullopt;
  const auto code64 = exit_code_of(*record);
  if (!code64) return std::nullopt;
  // Keeps the low 32 bits, so both spellings of a Windows status agree: 3221225477 and -1073741819
  // both become -1073741819.
  const auto code = static_cast<std::int32_t>(static_cast<std::uint32_t>(*code64));
  if (code == 0 || code == kControlCExit) return std::nullopt;
  // These codes settle it without opening the log. Any other, such as 1, counts as a crash only
  // when the log's tail holds a marker.
  if (code == 101 || code < 0) return name;
  if (classify_crash_text(logs_dir / path_from_utf8(name))) return name;
  return std::nullopt;
}

// Gives the crashed run's log name only when this version could then be started in safe mode. The
// tag decides just that; the logs folder is shared, so the newest log is not matched to the tag.
std::optional<std::string> crash_offer_for(std::string_view tag) {
  auto version = installed_version(tag);
  if (!version) return std::nullopt;
  const bool own_script = uses_prepare_script(tag, version->folder, version->script_text);
  const ScriptSwitches features = scan_script_switches(own_script, version->script_text);
  // Safe mode reaches the game only through the F10 start channel.
  if (!features.launcher_switches || !features.f10_start) return std::nullopt;
  auto logs = preload_logs_dir();
  if (!logs) return std::nullopt;
  // The folder is captured by value, so the task holds its own copy while it scans.
  return run_blocking([dir = *logs] { return find_crash_cause(dir); });
}

}  // namespace pm
