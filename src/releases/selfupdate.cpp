/*
 * Replaces the launcher with a newer release and undoes that when the new program does not start.
 * update_launcher drives the steps in order: pick a release from the forge's list, download its
 * executable to the "new" sibling, prove size and SHA-256, rename the siblings, then start the
 * result and watch for its start marker. The running executable is not touched before the download
 * is proven. A failed start ends in roll_back_launcher, which records the version in the launcher
 * folder, where the next automatic update reads it and skips that version. A process-wide flag
 * lets one update run at a time.
 */
#include "releases/selfupdate.hpp"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <system_error>

#include "net/clients.hpp"
#include "platform/files.hpp"
#include "platform/self.hpp"
#include "platform/services.hpp"
#include "releases/progress.hpp"
#include "state/game_running.hpp"
#include "state/paths.hpp"
#include "tasks/task_runner.hpp"
#include "util/path_text.hpp"
#include "util/sha256.hpp"
#include "util/unicode_text.hpp"

namespace pm {

namespace fs = std::filesystem;

namespace {

// --- Small text helpers -----------------------------------------------------------------

// The words of valid UTF-8 text split at Unicode white space; nothing for invalid UTF-8.
std::optional<std::vector<std::string_view>> utf8_words(std::string_view text) {
  // The words are views into `text`, so the caller's string must outlive them. `start` is npos
  // between words: in "ab c" the space at 2 closes the word begun at 0, and "c" begins at 3.
  if (!is_valid_utf8(text)) return std::nullopt;
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    const CodePoint cp = decode_utf8_at(text, pos);
    if (is_unicode_space(cp.value)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += cp.length;
  }
  // A word that runs to the end of the text has no space after it to close it in the loop.
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// Nothing when the file is missing or cannot be read.
std::optional<std::string> read_file_text(const fs::path& path) {
  auto text = read_whole_file(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

bool write_file_text(const fs::path& path, std::string_view text) {
  // True only when opening, writing and closing all succeed; a write error may show up only at the
  // close.
  auto out = OutputFile::create_fresh(path);
  return out && out->write(text) && out->close();
}

void remove_quietly(const fs::path& path) {
  // The error code keeps fs::remove from throwing. A missing file is no error, and a failed
  // removal is dropped, so callers go on either way.
  std::error_code ec;
  fs::remove(path, ec);
}

std::string status_words(long status) {
  auto reason = standard_reason(status);
  return std::to_string(status) + " " +
         (reason.empty() ? std::string("<unknown status code>") : std::string(reason));
}

// Digits only, so a sign, a space or an empty piece gives nothing. from_chars reports overflow:
// "4294967295" is the largest text accepted, "4294967296" is refused. Leading zeros pass here
// ("007" gives 7); parse_launcher_tag refuses them later.
std::optional<std::uint32_t> plain_u32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// --- Digest file ------------------------------------------------------------------------

Result<std::string> fetch_digest_file(HttpClient& client, const GhAsset& asset) {
  // The reservation stays small because launcher_candidate admits only a digest file of 92 to 94
  // bytes.
  std::string buffer;
  buffer.reserve(asset.size);
  GetOptions options;
  options.check_status = false;
  options.on_head = [&](const ResponseHead& head) -> Status {
    if (head.status != 200 || (head.content_length && *head.content_length != asset.size)) {
      return fail("unexpected SHA256.txt response");
    }
    return {};
  };
  auto head = client.get(
      asset.browser_download_url,
      [&](std::string_view chunk) -> Status {
        // Checked before the append, so the buffer never grows past the listed size: with 90 of 92
        // bytes held, a chunk of 3 is refused.
        if (buffer.size() + chunk.size() > asset.size) return fail("oversized SHA256.txt");
        buffer.append(chunk);
        return {};
      },
      options);
  if (!head) return fail(head.error());
  // The head may carry no content length, and the chunk check catches only too many bytes; a body
  // that ends early is caught here.
  if (buffer.size() != asset.size) return fail("incomplete SHA256.txt");
  auto digest = digest_from_sha256_txt(buffer);
  if (!digest) return fail("invalid SHA256.txt");
  return *digest;
}

// Set while an update_launcher call is at work, and shared by all threads of the process.
std::atomic<bool> update_running{false};

}  // namespace

// --- Release selection ------------------------------------------------------------------

std::optional<LauncherVersion> parse_launcher_tag(std::string_view tag) {
  constexpr std::string_view prefix = "launcher-v";
  if (tag.size() < prefix.size() || !tag.starts_with(prefix)) return std::nullopt;
  std::string_view rest = tag.substr(prefix.size());
  std::uint32_t numbers[3] = {};
  for (int i = 0; i < 3; ++i) {
    const auto dot = rest.find('.');
    const std::string_view piece = i < 2 ? rest.substr(0, dot) : rest;
    if (i < 2 && dot == std::string_view::npos) return std::nullopt;
    const auto value = plain_u32(piece);
    if (!value) return std::nullopt;
    numbers[i] = *value;
    if (i < 2) rest.remove_prefix(dot + 1);
  }
  // Written back, the tag must come out the same: no leading zeros, no sign, nothing more.
  const std::string canonical = "launcher-v" + std::to_string(numbers[0]) + "." +
                                std::to_string(numbers[1]) + "." + std::to_string(numbers[2]);
  // "launcher-v1.02.3" parses to 1, 2, 3 but is written back as "launcher-v1.2.3", so it is
  // refused. Each version therefore has exactly one accepted tag.
  if (canonical != tag) return std::nullopt;
  return LauncherVersion{numbers[0], numbers[1], numbers[2]};
}

const GhAsset* find_release_asset(const GhRelease& release, std::string_view name,
                                  const ReleaseSource& source) {
  const GhAsset* found = nullptr;
  for (const auto& asset : release.assets) {
    if (asset.name != name) continue;
    if (found != nullptr) return nullptr;  // a name given twice is never used
    found = &asset;
  }
  if (found == nullptr) return nullptr;
  // The address in the release data must equal the one the source builds from tag and name, so an
  // asset that points elsewhere is not downloaded. The returned pointer is into release.assets and
  // lives no longer than the release.
  if (found->browser_download_url != source.asset_url(release.tag_name, name)) return nullptr;
  return found;
}

std::optional<LauncherCandidate> launcher_candidate(const GhRelease& release,
                                                    LauncherVersion current,
                                                    const ReleaseSource& source) {
  const auto version = parse_launcher_tag(release.tag_name);
  // Strictly newer: a release equal to the running version is no candidate.
  if (!version || !(*version > current)) return std::nullopt;
  const GhAsset* exe = find_release_asset(release, kLauncherAssetName, source);
  if (exe == nullptr || exe->size < 1 || exe->size > kLauncherMaxBytes) return std::nullopt;
  LauncherCandidate candidate;
  candidate.version = *version;
  // Drops the 10 characters of "launcher-v": "launcher-v1.4.2" leaves "1.4.2", the form that is
  // later recorded and compared as the failed version.
  candidate.version_text = release.tag_name.substr(10);
  candidate.executable = exe;
  if (exe->digest) {
    auto digest = parse_asset_digest(*exe->digest);
    // A digest that is given but cannot be parsed rules the release out; SHA256.txt is consulted
    // only when no digest is given at all.
    if (!digest) return std::nullopt;
    candidate.expected_digest = *digest;
  } else {
    const GhAsset* sha = find_release_asset(release, kLauncherDigestAsset, source);
    if (sha == nullptr || sha->size < 92 || sha->size > 94) return std::nullopt;
    candidate.expected_digest = DigestFromFile{sha};
  }
  return candidate;
}

std::optional<LauncherCandidate> select_launcher_release(const std::vector<GhRelease>& releases,
                                                         const ReleaseSource& source) {
  // The running version goes through the same parser as the tags, so both sides compare as
  // numbers. If it does not parse, no release is offered.
  const auto current = parse_launcher_tag("launcher-v" + std::string(kLauncherVersionText));
  if (!current) return std::nullopt;
  std::optional<LauncherCandidate> kept;
  for (const auto& release : releases) {
    if (release.draft || release.prerelease) continue;
    auto candidate = launcher_candidate(release, *current, source);
    // The list's order is not relied on: with 1.3.0, 1.5.0, 1.4.0 the kept candidate goes from
    // 1.3.0 to 1.5.0 and stays there.
    if (candidate && (!kept || candidate->version >= kept->version)) kept = std::move(candidate);
  }
  return kept;
}

// --- Files ------------------------------------------------------------------------------

fs::path executable_sibling(const fs::path& executable, std::string_view word) {
  fs::path sibling = executable;
  // replace_extension adds the dot itself and keeps the folder, so the swap's renames stay within
  // one directory.
  sibling.replace_extension(word);
  return sibling;
}

std::optional<std::string> read_failed_launcher_version(const fs::path& launcher_folder) {
  const auto text = read_file_text(launcher_folder / kUpdateFailedFile);
  if (!text) return std::nullopt;
  const auto words = utf8_words(*text);
  if (!words || words->empty()) return std::nullopt;
  // From the first word's start to the last word's end: the text trimmed at both ends.
  const char* begin = words->front().data();
  const char* end = words->back().data() + words->back().size();
  return std::string(begin, end);
}

bool start_marker_confirms(std::string_view marker_text, std::uint32_t pid) {
  const auto words = utf8_words(marker_text);
  // Compared as text, so a half-written marker does not confirm: for process 4711 a last word
  // "471" fails, and relaunch_check reads the file again at its next poll.
  return words && !words->empty() && words->back() == std::to_string(pid);
}

std::string exit_status_text(int code) {
  const auto bits = static_cast<std::uint32_t>(code);
  // Codes with the top bit set would print as negative numbers; -1 becomes "exit code:
  // 0xffffffff", while 3 stays "exit code: 3".
  if (bits & 0x80000000u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", bits);
    return std::string("exit code: ") + hex;
  }
  return "exit code: " + std::to_string(code);
}

// --- Download ---------------------------------------------------------------------------

Result<std::string> download_new_launcher(const fs::path& executable,
                                          const std::optional<std::string>& skip,
                                          const ReleaseSource& source, EventSink& events) {
  // The candidate points into this list, so `releases` has to live until the download is over.
  auto releases = fetch_releases(source);
  if (!releases) return fail(releases.error());
  const auto candidate = select_launcher_release(*releases, source);
  if (!candidate) return fail("no newer launcher");
  // Only the exact version that failed is held back; a still newer release has another text and is
  // tried.
  if (skip && *skip == candidate->version_text) {
    return fail("launcher " + candidate->version_text +
                " did not start here before: not tried again by itself");
  }
  auto client = forge_client(source.https_only);
  if (!client) return fail(client.error());

  // The expected digest is settled before the large download starts, so a bad SHA256.txt costs no
  // transfer and leaves no "new" file.
  std::string expected;
  if (const auto* given = std::get_if<std::string>(&candidate->expected_digest)) {
    expected = *given;
  } else {
    auto fetched =
        fetch_digest_file(**client, *std::get<DigestFromFile>(candidate->expected_digest).asset);
    if (!fetched) return fail(fetched.error());
    expected = *fetched;
  }

  const GhAsset& asset = *candidate->executable;
  const fs::path new_file = executable_sibling(executable, "new");
  std::optional<OutputFile> out;
  Sha256 digest;
  std::uint64_t received = 0;

  GetOptions options;
  options.check_status = false;
  // Status and announced length are judged before the file is created. The chunk sink writes
  // through `out`, so it depends on this having succeeded first.
  options.on_head = [&](const ResponseHead& head) -> Status {
    if (head.status != 200 || (head.content_length && *head.content_length != asset.size)) {
      return fail("download answered " + status_words(head.status));
    }
    // An earlier attempt's leftover goes, and a link planted at the name goes as a link.
    auto file = OutputFile::create_fresh(new_file);
    if (!file) return fail(file.error());
    out.emplace(std::move(*file));
    return {};
  };
  const auto sink = [&](std::string_view chunk) -> Status {
    received += chunk.size();
    // Stops an overlong body at once, before the surplus is hashed or written.
    if (received > asset.size) return fail("unexpected download");
    digest.update(chunk);
    if (auto written = out->write(chunk); !written) return written;
    emit_progress(events, kLauncherProgressEvent,
                  {candidate->version_text, "download", received, asset.size});
    return {};
  };
  const auto give_up = [&](std::string text) -> Result<std::string> {
    // `out` is set only once this attempt has created the file; a refused head leaves nothing to
    // delete. The OutputFile is destroyed before its file is removed.
    if (out) {
      out.reset();
      remove_quietly(new_file);
    }
    return fail(std::move(text));
  };

  auto head = (*client)->get(asset.browser_download_url, sink, options);
  if (!head) return give_up(head.error());
  // The file is synced and closed before it is accepted, because the next step renames it into the
  // launcher's place.
  if (auto synced = run_blocking([&] {
        Status s = out->sync();
        if (s) s = out->close();
        return s;
      });
      !synced) {
    return give_up(synced.error());
  }
  // The sink refuses only too many bytes, so a short body shows here. The digest covers the bytes
  // as they arrived, not a second reading of the file.
  if (received != asset.size || digest.finish_hex() != expected) {
    return give_up("the download does not match the project web's SHA-256: nothing was changed");
  }
  // The swapped-in launcher is started as a program.
  std::error_code ec;
  // Adds the execute bits and leaves the others alone. An error is not reported here; a program
  // that cannot be started is met by relaunch_check, which rolls back.
  fs::permissions(new_file, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
  return candidate->version_text;
}

// --- Swap and relaunch ------------------------------------------------------------------

Status swap_in_new_launcher(const fs::path& executable, const RenameStep& rename_step) {
  const fs::path old_file = executable_sibling(executable, "old");
  const fs::path new_file = executable_sibling(executable, "new");
  // Clears the "old" name left by an earlier update before the running executable is moved there.
  remove_quietly(old_file);
  if (auto moved = rename_step(executable, old_file); !moved) {
    remove_quietly(new_file);
    return moved;
  }
  // At this point nothing stands under the executable's own name, so a failure must first bring
  // "old" back. If that fails too, both errors are joined with "; " and the previous program stays
  // under "old".
  if (auto moved = rename_step(new_file, executable); !moved) {
    std::string text = moved.error();
    if (auto back = rename_step(old_file, executable); !back) text += "; " + back.error();
    remove_quietly(new_file);
    return fail(std::move(text));
  }
  return {};
}

std::string roll_back_launcher(const fs::path& launcher_folder, const std::string& version,
                               const fs::path& executable, const std::string& reason,
                               const RenameStep& rename_step) {
  std::error_code ec;
  fs::create_directories(launcher_folder, ec);
  // Recorded before any rename, so the attempt to note the version is made even when putting the
  // old program back fails.
  write_file_text(launcher_folder / kUpdateFailedFile, version);
  const auto not_back = [&](const std::string& detail) {
    return "the new launcher " + version + " did not start (" + reason +
           ") and the previous one could not be put back: " + detail;
  };
  const fs::path old_file = executable_sibling(executable, "old");
  // Checked before anything moves: without an "old" file, moving the executable away would leave
  // its name empty.
  if (!is_plain_file(old_file)) return not_back("the previous program is not there");
  const fs::path failed_file = executable_sibling(executable, "failed");
  remove_quietly(failed_file);
  // The new program is set aside as "failed" instead of being deleted, so it can return to its
  // name if the next rename fails; deletion waits until the old one is in place.
  if (auto moved = rename_step(executable, failed_file); !moved) return not_back(moved.error());
  if (auto moved = rename_step(old_file, executable); !moved) {
    (void)rename_step(failed_file, executable);
    return not_back(moved.error());
  }
  remove_quietly(failed_file);
  return "the new launcher " + version + " did not start (" + reason +
         "); the previous one was put back";
}

Status relaunch_check(const fs::path& executable, const fs::path& launcher_folder,
                      const std::string& version, RelaunchTiming timing) {
  const fs::path marker = launcher_folder / kStartMarkerFile;
  // A marker from an earlier start must not be taken for this one, so it goes before the process
  // is started.
  remove_quietly(marker);
  ProcessSpec spec;
  spec.program = executable;
  spec.no_window = false;
  auto child = services().launcher->start(spec);
  if (!child) return fail(roll_back_launcher(launcher_folder, version, executable, child.error()));
  const auto& clock = *services().clock;
  // The steady clock keeps the wait independent of changes to the system time. With the default
  // timing of 30,000 ms and 100 ms polls, the loop makes about 300 rounds at most.
  const auto deadline = clock.steady_now() + timing.deadline;
  for (;;) {
    const std::uint32_t pid = (*child)->pid();
    // The marker is read before the exit is checked, so a process that wrote its marker and then
    // ended still counts as started.
    if (const auto text = read_file_text(marker); text && start_marker_confirms(*text, pid)) {
      return {};
    }
    // A wait of zero only asks whether the process has ended; the pause between rounds is the
    // sleep at the loop's end.
    const auto ended = (*child)->wait_for(std::chrono::milliseconds(0));
    if (!ended)
      return fail(roll_back_launcher(launcher_folder, version, executable, ended.error()));
    if (*ended) {
      return fail(roll_back_launcher(launcher_folder, version, executable,
                                     "it ended: " + exit_status_text(**ended)));
    }
    if (clock.steady_now() >= deadline) {
      (void)(*child)->kill_tree();
      (void)(*child)->wait();
      return fail(
          roll_back_launcher(launcher_folder, version, executable, "no sign of life in time"));
    }
    clock.sleep_for(timing.poll);
  }
}

// --- Commands ---------------------------------------------------------------------------

Json launcher_update_answer(const ReleaseSource& source) {
  auto releases = fetch_releases(source);
  // An unreachable forge and the lack of a newer release both answer null, so the page cannot tell
  // them apart.
  if (!releases) return nullptr;
  const auto candidate = select_launcher_release(*releases, source);
  if (!candidate) return nullptr;
  return candidate->version_text;
}

Result<Json> update_launcher(const LauncherUpdateRequest& request, const ReleaseSource& source,
                             CallHost* host) {
  // Two updates at once would write the same "new" file and swap each other's executables.
  if (update_running.exchange(true)) return fail(std::string(kUpdateRunningText));
  // Clears the flag on every return below. It is declared after the check, so a refused call
  // cannot clear the flag of the update that is running.
  struct Release {
    ~Release() { update_running = false; }
  } release;

  std::optional<std::string> skip;
  // The failure record counts only for automatic updates; a request made by hand tries the
  // recorded version again.
  if (request.automatic) skip = read_failed_launcher_version(request.launcher_folder);
  EventSink& events = host ? static_cast<EventSink&>(*host) : app_events();
  auto version = download_new_launcher(request.executable, skip, source, events);
  if (!version) return fail(version.error());
  if (auto swapped = swap_in_new_launcher(request.executable); !swapped) {
    return fail(swapped.error());
  }
  if (auto started = run_blocking([&] {
        return relaunch_check(request.executable, request.launcher_folder, *version,
                              request.timing);
      });
      !started) {
    return fail(started.error());
  }
  if (host != nullptr) {
    host->end_application();
  } else {
    // std::exit does not destroy local objects, so the flag stays set while the process ends.
    std::exit(0);
  }
  return nullptr;
}

Result<Json> update_running_launcher(bool automatic, CallHost* host) {
  if (run_blocking(game_is_running)) return fail("close the game first");
  const auto executable = current_executable_path();
  if (!executable) return fail("the launcher's own program cannot be found");
  auto launcher_folder = launcher_dir();
  if (!launcher_folder) return fail(launcher_folder.error());
  // The empty braces take RelaunchTiming's defaults.
  return update_launcher({*executable, *launcher_folder, automatic, {}}, forge_release_source(),
                         host);
}

}  // namespace pm
