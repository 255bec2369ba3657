#include "releases/install.hpp"

#include <mutex>
#include <system_error>

#include "archive/zip_extract.hpp"
#include "net/clients.hpp"
#include "net/forge.hpp"
#include "platform/files.hpp"
#include "platform/self.hpp"
#include "platform/services.hpp"
#include "releases/download_lanes.hpp"
#include "releases/progress.hpp"
#include "releases/split_verify.hpp"
#include "releases/version_busy.hpp"
#include "releases/version_rules.hpp"
#include "state/config.hpp"
#include "state/game_running.hpp"
#include "state/gpu.hpp"
#include "state/paths.hpp"
#include "state/state.hpp"
#include "state/versions.hpp"
#include "tasks/operation_flags.hpp"
#include "tasks/task_runner.hpp"
#include "util/ascii.hpp"
#include "util/folder_text.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"
#include "util/sha256.hpp"
#include "util/strict_json.hpp"
#include "util/unicode_text.hpp"

namespace pm {

namespace fs = std::filesystem;

namespace {

constexpr int kRequestsPerPart = 3;
// The download file is written in pieces of this size rather than once per network chunk.
constexpr std::size_t kWriteBuffer = 1 << 20;

// Collects chunks and writes them in large pieces; the first write error is kept and
// answered by every later call.
class BufferedFile {
 public:
  explicit BufferedFile(OutputFile file) : file_(std::move(file)) { buffer_.reserve(kWriteBuffer); }
  Status append(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kWriteBuffer) {
      if (auto flushed = flush(); !flushed) return flushed;
    }
    if (bytes.size() >= kWriteBuffer) return keep(file_.write(bytes));
    buffer_.append(bytes);
    return {};
  }
  Status flush() {
    if (!error_.empty()) return fail(error_);
    Status written = file_.write(buffer_);
    buffer_.clear();
    return keep(written);
  }
  Status close() {
    if (auto flushed = flush(); !flushed) return flushed;
    return keep(file_.close());
  }

 private:
  Status keep(Status status) {
    if (!status && error_.empty()) error_ = status.error();
    return status;
  }
  OutputFile file_;
  std::string buffer_;
  std::string error_;
};

// What one request of a part came to.
struct Attempt {
  Status result;
  bool retryable = false;
  bool answered = false;  // a response had started: its failure text stands alone
};

Attempt request_part(HttpClient& client, const std::string& url, const BodySink& on_chunk) {
  std::optional<long> failed_status;
  bool answered = false;
  GetOptions options;
  options.check_status = false;
  options.on_head = [&](const ResponseHead& head) -> Status {
    if (head.status >= 400 && head.status <= 599) {
      failed_status = head.status;
      return fail(status_error_text(head.status, head.reason, head.url));
    }
    answered = true;
    return {};
  };
  auto head = client.get(url, on_chunk, options);
  if (head) return {Status{}, false, true};
  if (failed_status) return {fail(head.error()), *failed_status >= 500, false};
  // Once a response has started, its failure (our own check's, the file's or the body's) is
  // final: bytes of it have been counted already.
  if (answered) return {fail(head.error()), false, true};
  // No response at all: a connection that failed or timed out is worth another try; a
  // refused redirect is not.
  const bool redirect = head.error().starts_with("error following redirect");
  return {fail(head.error()), !redirect, false};
}

// Requests the entry's parts one after the other, each chunk to `on_chunk`; `on_part_end`
// closes a part before the next one is asked for.
Status fetch_parts(const Engine& entry, HttpClient& client, const BodySink& on_chunk,
                   const std::function<Status()>& on_part_end) {
  for (const Part& part : entry.parts) {
    const std::string url =
        repository_web_address() + "/releases/download/" + entry.tag + "/" + part.name;
    for (int attempt = 1;; ++attempt) {
      Attempt outcome = request_part(client, url, on_chunk);
      if (outcome.result) break;
      const std::string& text = outcome.result.error();
      if (outcome.answered) return fail(text);
      if (attempt >= kRequestsPerPart || !outcome.retryable) return fail(part.name + ": " + text);
      services().clock->sleep_for(std::chrono::milliseconds(500 * attempt));
    }
    if (auto ended = on_part_end(); !ended) return ended;
  }
  return {};
}

// The chunks hashed and written on the receiving thread itself, for a system that gives the
// download no threads of its own.
Status download_inline(const Engine& entry, HttpClient& client, OutputFile created,
                       const DownloadProgress& progress) {
  BufferedFile file(std::move(created));
  ZipPartsCheck check(entry);
  std::uint64_t done = 0;
  const std::uint64_t total = entry.zip_size;
  const auto on_chunk = [&](std::string_view chunk) -> Status {
    if (auto fed = zip_parts_feed(check, chunk); !fed) return fed;
    if (auto written = file.append(chunk); !written) return written;
    done += chunk.size();
    if (progress) progress(done, total);
    return {};
  };
  if (auto fetched =
          fetch_parts(entry, client, on_chunk, [&] { return zip_parts_end_part(check); });
      !fetched) {
    return fetched;
  }
  if (auto closed = file.close(); !closed) return closed;
  return zip_parts_finish(std::move(check));
}

// A build manifest is a flat object; nothing that nests deeper than this is one.
constexpr std::size_t kManifestDepth = 64;

// The build manifest's digest of the port executable, lower-cased; empty when it has none.
Result<std::string> manifest_digest(const fs::path& staging) {
  // An archive may make the name a folder: that reads as an error too.
  auto text = read_whole_file(staging / "build-info.json");
  if (!text || !is_valid_utf8(*text)) return fail("the release has no build manifest");
  auto document = read_json_document(*text, kManifestDepth);
  if (!document) return fail(document.error());
  std::string digest;
  if (document->kind == JsonNode::Kind::Object) {
    for (std::size_t i = 0; i < document->items.size(); ++i) {
      if (document->keys[i] != "sha256") continue;
      const JsonNode& value = document->items[i];
      digest = value.kind == JsonNode::Kind::String ? value.text : std::string();
    }
  }
  return to_ascii_lower(digest);
}

Result<Json> state_answer() { return respond_state(); }

// --- The runtime a placed version needs -----------------------------------------------

namespace {
std::mutex g_runtime_step_mutex;
VersionRuntimeStep g_runtime_step;
std::mutex g_removal_pause_mutex;
std::function<Status()> g_removal_pause;
}  // namespace

// The runtime components live above the releases, so they hand over their step at start-up.
Status put_version_runtime_in_place(const std::string& tag, const fs::path& version_folder,
                                    EventSink& events) {
  VersionRuntimeStep step;
  {
    std::lock_guard lock(g_runtime_step_mutex);
    step = g_runtime_step;
  }
  return step ? step(tag, version_folder, events) : Status{};
}

std::string trim_space(std::string_view text) { return std::string(trim_unicode(text)); }

// The last component of a path given as text, separators at its end not counted
// ("D:/Games/PEllmarMorva/" ends with "PEllmarMorva"); empty for a root.
std::string last_component(const std::string& text) {
  const auto end = text.find_last_not_of("/\\");
  if (end == std::string::npos) return {};
  return utf8_of(path_from_utf8(text.substr(0, end + 1)).filename());
}

}  // namespace

// --- Guard ------------------------------------------------------------------------------

Status version_change_check() {
  if (operation_flags().prepare_running.load()) return fail(std::string(kVersionChangeRefusal));
  if (game_is_running()) return fail(std::string(kVersionChangeRefusal));
  return {};
}

Status version_change_guard() { return run_blocking(version_change_check); }

TempInstallPaths::~TempInstallPaths() {
  std::error_code ec;
  if (is_plain_file(download_)) fs::remove(download_, ec);
  (void)remove_tree(staging_);
}

// --- Download ---------------------------------------------------------------------------

Status check_entry_digests(const Engine& entry) {
  if (has_stand_in_digests(entry)) return fail(entry.tag + std::string(kStandInDigestsText));
  return {};
}

Status download_engine_parts(const Engine& entry, const fs::path& file_path,
                             const DownloadProgress& progress) {
  if (auto digests = check_entry_digests(entry); !digests) return digests;
  auto client = forge_client(true);
  if (!client) return fail(client.error());
  // A file left by an earlier run goes, and so does a link planted at the name.
  auto created = OutputFile::create_fresh(file_path);
  if (!created) return fail(created.error());
  OutputFile file = std::move(*created);
  ZipPartsCheck check(entry);
  const std::uint64_t total = entry.zip_size;
  // The lanes hash and write while this thread receives; they go before the file does.
  auto lanes = DownloadLanes::start(check, file, progress, total);
  if (!lanes) return download_inline(entry, **client, std::move(file), progress);

  std::uint64_t done = 0;
  // A chunk that runs past its part is refused here, before any lane sees it.
  const auto on_chunk = [&](std::string_view chunk) -> Status {
    if (auto admitted = zip_parts_admit(check, chunk.size()); !admitted) return admitted;
    done += chunk.size();
    return lanes->push(chunk, done);
  };
  // Both digests of the part are complete once the lanes are drained.
  const auto on_part_end = [&]() -> Status {
    if (auto drained = lanes->drain(); !drained) return drained;
    return zip_parts_end_part(check);
  };
  if (auto fetched = fetch_parts(entry, **client, on_chunk, on_part_end); !fetched) return fetched;
  if (auto stopped = lanes->close(); !stopped) return stopped;
  lanes.reset();
  if (auto closed = file.close(); !closed) return closed;
  return zip_parts_finish(std::move(check));
}

// --- Completion -------------------------------------------------------------------------

fs::path old_version_path(const fs::path& version_folder) {
  // The "-" keeps this name from ever being a release tag, so it can never be the folder of
  // another installed version ("v2.4.0-rc" + ".replaced" would be one).
  fs::path aside = version_folder;
  aside += kOldVersionSuffix;
  return aside;
}

Status replace_version_folder(const fs::path& staging, const fs::path& version_folder) {
  const fs::path aside = old_version_path(version_folder);
  if (auto cleared = remove_tree(aside); !cleared) return cleared;
  const bool had_version = exists_no_follow(version_folder);
  if (had_version) {
    if (auto moved = rename_path(version_folder, aside); !moved) return moved;
  }
  if (auto moved = rename_path(staging, version_folder); !moved) {
    if (had_version) (void)rename_path(aside, version_folder);
    return moved;
  }
  // The old version is no longer needed; what cannot be removed now stays under a name that
  // is no version, and goes with the next install of the tag.
  if (had_version) (void)remove_tree(aside);
  return {};
}

Status remove_version_folder(const fs::path& version_folder) {
  if (!exists_no_follow(version_folder)) return {};
  const fs::path aside = old_version_path(version_folder);
  // What an earlier removal or replacement left under the name goes first.
  if (auto cleared = remove_tree(aside); !cleared) return cleared;
  if (auto moved = rename_path(version_folder, aside); !moved) return moved;
  std::function<Status()> pause;
  {
    std::lock_guard lock(g_removal_pause_mutex);
    pause = g_removal_pause;
  }
  if (pause) {
    if (auto paused = pause(); !paused) return paused;
  }
  return remove_tree(aside);
}

Result<Json> complete_engine_install(const std::string& tag, const fs::path& root,
                                     const fs::path& archive, const fs::path& staging,
                                     EventSink& events, const EngineMenuStep& menu_step) {
  {
    TempInstallPaths temporary(archive, staging);
    emit_progress(events, kInstallProgressEvent, {tag, "extract", 0, 1});
    const fs::path version_folder = root / tag;

    // The download has just proven the archive against the catalog's digest as it arrived;
    // reading it again would only cost time.
    const auto entry = catalog_engine_for_tag(tag);
    const Status extracted = run_blocking([&] { return extract_zip(archive, staging); });
    const bool keep_archive = entry.has_value();
    if (!extracted) return fail(extracted.error());
    // Kept for the runtime repair, which looks for it under its digest.
    if (keep_archive) (void)rename_path(archive, root / (entry->zip_sha256 + ".zip"));

    auto expected = manifest_digest(staging);
    if (!expected) return fail(expected.error());
    auto actual = file_sha256_hex(staging / std::string(kPortExecutable));
    if (!actual) return fail(actual.error());
    if (expected->size() != 64 || *expected != *actual) {
      (void)remove_tree(staging);
      return fail("the executable does not match its build manifest: nothing was installed");
    }
    if (auto guard = version_change_guard(); !guard) return fail(guard.error());
    if (auto replaced = replace_version_folder(staging, version_folder); !replaced) {
      return fail(replaced.error());
    }
    if (auto runtime = put_version_runtime_in_place(tag, version_folder, events); !runtime) {
      return fail(runtime.error());
    }
  }
  if (menu_step) {
    if (auto menu = menu_step(tag, root / tag); !menu) return fail(menu.error());
  }
  emit_progress(events, kInstallProgressEvent, {tag, "done", 1, 1});
  // Older versions prepare their shaders in the background right away; the install does not
  // wait for it.
  if (!tag_at_least(tag, 2, 2, 0) && !operation_flags().prepare_running.load() &&
      !game_is_running()) {
    (void)start_background_prepare_job(tag);
  }
  return state_answer();
}

// --- Commands ---------------------------------------------------------------------------

Result<Json> install_release(const std::string& tag, EventSink& events,
                             const EngineMenuStep& menu_step) {
  refresh_remote_catalog();
  std::vector<Engine> engines = catalog_engines();
  if (!is_release_tag(tag)) return fail("invalid version");
  const Engine* found = nullptr;
  for (const auto& engine : engines) {
    if (engine.tag == tag) {
      found = &engine;
      break;
    }
  }
  if (found == nullptr) return fail(tag + " is not in the engine catalog");
  if (!launcher_meets_minimum(found->min_launcher)) {
    return fail(tag + " needs launcher " + found->min_launcher +
                " or newer: update the launcher first");
  }
  if (auto digests = check_entry_digests(*found); !digests) return fail(digests.error());
  const Engine entry = clone_engine_entry(*found);
  engines.clear();

  // A second install of the same tag would share the download file and the staging folder.
  auto busy = VersionBusy::take(tag);
  if (!busy) return fail(std::string(kVersionBusyText));
  if (auto guard = version_change_guard(); !guard) return fail(guard.error());
  auto root = versions_root();
  if (!root) return fail(root.error());
  std::error_code ec;
  fs::create_directories(*root, ec);
  if (ec) return fail(os_error_text(ec));

  const fs::path download = *root / (tag + ".zip.part");
  const fs::path staging = *root / (tag + ".staging");
  TempInstallPaths temporary(download, staging);
  if (auto downloaded = download_engine_parts(
          entry, download,
          [&](std::uint64_t done, std::uint64_t total) {
            emit_progress(events, kInstallProgressEvent, {tag, "download", done, total});
          });
      !downloaded) {
    return fail(downloaded.error());
  }
  return complete_engine_install(tag, *root, download, staging, events, menu_step);
}

Result<Json> rollback_engine(const std::optional<std::string>& tag) {
  if (auto guard = version_change_guard(); !guard) return fail(guard.error());
  auto selected = update_config([&](Config& config) -> Status {
    const std::vector<std::string> installed = list_installed_versions();
    const std::string current = find_version_dir(config.selected).value_or("");
    const auto qualifies = [&](const std::string& candidate) {
      return !candidate.empty() && is_release_tag(candidate) && candidate != current &&
             std::find(installed.begin(), installed.end(), candidate) != installed.end();
    };
    std::string target;
    if (tag && qualifies(trim_space(*tag))) {
      target = trim_space(*tag);
    } else if (qualifies(config.previous_engine)) {
      target = config.previous_engine;
    } else {
      return fail("there is no previous version to go back to");
    }
    config.previous_engine =
        pick_previous_version(current, target, config.previous_engine, installed);
    config.selected = target;
    return {};
  });
  if (!selected) return fail(selected.error());
  return state_answer();
}

Result<Json> set_install_dir(const std::string& dir) {
  if (auto guard = version_change_guard(); !guard) return fail(guard.error());
  // The folder is tested and stored under config.json's lock, as one change of it.
  auto stored = update_config([&](Config& config) -> Status {
    const std::string trimmed = trim_space(dir);
    if (trimmed.empty()) {
      config.install_dir.clear();
      return {};
    }
    if (auto plain = check_folder_text(trimmed); !plain) return plain;
    const fs::path chosen = path_from_utf8(trimmed);
    bool refused =
        !chosen.is_absolute() || trimmed.starts_with("\\\\") || trimmed.starts_with("//");
    for (std::size_t start = 0; !refused && start <= trimmed.size();) {
      const auto end = trimmed.find_first_of("/\\", start);
      if (trimmed.substr(start, end == std::string::npos ? end : end - start) == "..")
        refused = true;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (refused) return fail("choose a folder on a local drive");

    auto data_dir = launcher_data_dir();
    const std::string word = data_dir ? utf8_of(data_dir->filename()) : "PEllmarMorva";
    std::string folder = trimmed;
    const std::string last = last_component(trimmed);
    if (last.empty() || !iequals_ascii(last, word)) {
      if (!folder.ends_with('/') && !folder.ends_with('\\'))
        folder += fs::path::preferred_separator;
      folder += word;
    }
    std::error_code ec;
    const fs::path folder_path = path_from_utf8(folder);
    fs::create_directories(folder_path, ec);
    if (ec) return fail("cannot use that folder: " + os_error_text(ec));
    const fs::path probe = folder_path / (".write-test-" + std::to_string(current_process_id()));
    auto probe_file = OutputFile::create_fresh(probe);
    Status probed = probe_file ? probe_file->write("x") : Status(fail(probe_file.error()));
    if (probe_file) {
      if (auto closed = probe_file->close(); probed && !closed) probed = closed;
    }
    fs::remove(probe, ec);
    if (!probed) return fail("cannot write in that folder: " + probed.error());
    config.install_dir = folder;
    return {};
  });
  if (!stored) return fail(stored.error());
  return state_answer();
}

void set_version_runtime_step(VersionRuntimeStep step) {
  std::lock_guard lock(g_runtime_step_mutex);
  g_runtime_step = std::move(step);
}

void set_version_removal_pause_for_tests(std::function<Status()> pause) {
  std::lock_guard lock(g_removal_pause_mutex);
  g_removal_pause = std::move(pause);
}

}  // namespace pm
