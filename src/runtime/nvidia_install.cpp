/*
 * Gets NVIDIA's Streamline and DLSS files and puts them into a version folder.
 * install_nvidia_streamline drives it: a matching SDK archive in the download folders is
 * preferred, else the pack is downloaded in parts and joined in memory. Either archive yields only
 * the files the version lacks or has wrong, each checked against the pinned size and SHA-256 and
 * held in memory. Only when all have passed, and the busy guard agrees, does place_nvidia_files
 * write, through temporary files that are renamed into place.
 */
#include "runtime/nvidia_install.hpp"

#include <atomic>
#include <limits>
#include <system_error>

#include "archive/zip_entry_reader.hpp"
#include "net/clients.hpp"
#include "net/forge.hpp"
#include "platform/files.hpp"
#include "releases/install.hpp"
#include "runtime/nvidia_pack.hpp"
#include "runtime/providers.hpp"
#include "runtime/providers_cache.hpp"
#include "runtime/temp_names.hpp"
#include "state/paths.hpp"
#include "tasks/task_runner.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/sha256.hpp"

namespace pm {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLinkedFolder = "refusing linked SDK directory";
constexpr std::string_view kInvalidPath = "invalid SDK path";

// Shared by every install in the process, so two temporaries for the same file name get different
// numbers; atomic, so concurrent calls never draw the same one.
std::atomic<std::uint64_t> nvidia_temp_counter{0};

std::uint64_t pack_size(const RuntimePins& pins) {
  std::uint64_t total = 0;
  for (std::uint64_t part : pins.nvidia_pack_parts) total += part;
  return total;
}

// The most of an entry that is read: one byte over its size shows an oversized entry
// without reading it whole.
std::uint64_t entry_limit(std::uint64_t size) {
  // A row of 1000 bytes is read up to 1001. At the largest value the addition would wrap to 0, so
  // it stays as it is.
  return size == std::numeric_limits<std::uint64_t>::max() ? size : size + 1;
}

// Creates the target's folders below the version folder, refusing a link or junction at any
// of them before anything is created or written through it.
Status prepare_target_folders(const fs::path& version_folder, std::string_view target) {
  const std::vector<std::string_view> parts = runtime_path_components(target);
  if (parts.size() < 2) return fail(std::string(kInvalidPath));
  for (std::string_view part : parts) {
    // A backslash is refused because Windows takes it as a separator, so it could hide a ".."
    // inside a single component.
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string_view::npos) {
      return fail(std::string(kInvalidPath));
    }
  }
  fs::path at = version_folder;
  // The last component is the file itself and is left out. Going from the top down means each
  // parent has been checked before its child is looked at or created.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    at /= path_from_utf8(parts[i]);
    std::error_code ec;
    const fs::file_type type = entry_type(at, ec);
    if (type == fs::file_type::not_found) {
      // A false return without an error means that the folder exists by now; the type check after
      // it decides whether it is a real one.
      if (!fs::create_directories(at, ec) && ec) return fail(os_error_text(ec));
      if (entry_type(at, ec) != fs::file_type::directory) {
        return fail(std::string(kLinkedFolder));  // something else took the name meanwhile
      }
    } else if (type == fs::file_type::none) {
      return fail(ec ? os_error_text(ec) : os_error_text(std::errc::io_error));
    } else if (type == fs::file_type::regular) {
      return fail(os_error_text(std::errc::not_a_directory));
    } else if (type != fs::file_type::directory) {
      return fail(std::string(kLinkedFolder));
    }
  }
  return {};
}

// The row's file out of the archive, or nothing when the version already has it right.
Status take_row(ZipEntryReader& reader, const NvidiaPackFile& row, std::string_view entry,
                const fs::path& version_folder, std::vector<NvidiaFile>& out) {
  // Matching files are left alone, so a repeated install extracts and writes only what is missing
  // or changed.
  if (verify_file_sha256(version_folder / path_from_utf8(row.target), row.sha256)) return {};
  auto content = reader.read_entry(entry, entry_limit(row.size));
  if (!content) return fail(content.error());
  if (auto checked = check_nvidia_file(row, *content); !checked) return checked;
  out.push_back({row.target, std::move(*content)});
  return {};
}

bool sdk_copy_passes(const fs::path& candidate, const RuntimePins& pins) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(candidate, ec);
  return !ec && size == pins.streamline_sdk_size &&
         verify_file_sha256(candidate, pins.streamline_sdk_sha256);
}

}  // namespace

Status install_busy_guard() { return version_change_check(); }

std::optional<fs::path> find_streamline_sdk() {
  const RuntimePins& pins = runtime_pins();
  for (const fs::path& folder : download_search_dirs()) {
    // A relative folder would be resolved against the current directory, so it is skipped.
    if (!folder.is_absolute()) continue;
    const fs::path candidate = folder / kStreamlineSdkName;
    std::error_code ec;
    if (!fs::exists(fs::status(candidate, ec))) continue;
    if (sdk_copy_passes(candidate, pins)) return candidate;
  }
  return std::nullopt;
}

Result<std::vector<NvidiaFile>> read_streamline_sdk(const fs::path& version_folder) {
  const RuntimePins& pins = runtime_pins();
  // The folders are searched again: the copy may have gone or changed since it was found.
  std::string failure(kNvidiaDownloadFailed);
  std::optional<fs::path> copy;
  for (const fs::path& folder : download_search_dirs()) {
    if (!folder.is_absolute()) continue;
    const fs::path candidate = folder / kStreamlineSdkName;
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(candidate, ec))) continue;
    if (sdk_copy_passes(candidate, pins)) {
      copy = candidate;
      break;
    }
    // Kept while the search goes on: if no later folder holds a good copy, the error names the
    // mismatch rather than a failed download.
    failure = std::string(kStreamlineSdkName) + ": size or SHA-256 mismatch";
  }
  if (!copy) return fail(failure);
  auto reader = ZipEntryReader::open_file(*copy);
  if (!reader) return fail(reader.error());
  std::vector<NvidiaFile> files;
  for (const NvidiaPackFile& row : pins.nvidia_pack_files) {
    // The SDK archive is looked up by the row's source name; install_nvidia_pack uses the target
    // name instead.
    if (auto taken = take_row(*reader, row, row.source, version_folder, files); !taken) {
      return fail(taken.error());
    }
  }
  return files;
}

std::string nvidia_pack_part_address(int number) {
  // Pads the number to three digits: 7 gives ".007", 42 gives ".042" and 123 gives ".123".
  const std::string suffix = number < 10 ? ".00" : number < 100 ? ".0" : ".";
  return repository_web_address() + "/releases/download/" + std::string(kNvidiaPackRelease) + "/" +
         std::string(kNvidiaPackStem) + suffix + std::to_string(number);
}

Result<std::string> download_nvidia_pack(const NvidiaProgress& progress) {
  const RuntimePins& pins = runtime_pins();
  const auto failed = [](const std::string& reason) {
    return fail(std::string(kNvidiaDownloadFailed) + " (" + reason + ")");
  };
  auto client = forge_client(true);
  if (!client) return failed(client.error());
  const std::uint64_t total = pack_size(pins);
  std::string pack;
  pack.reserve(static_cast<std::size_t>(total));
  for (std::size_t i = 0; i < pins.nvidia_pack_parts.size(); ++i) {
    // Where the joined pack must end after this part: sizes 100 and 50 give marks 100 and 150. A
    // chunk that would pass the mark is refused before it is appended, and a part that stops short
    // fails below.
    const std::uint64_t end_mark = pack.size() + pins.nvidia_pack_parts[i];
    auto head = (*client)->get(nvidia_pack_part_address(static_cast<int>(i) + 1),
                               [&](std::string_view chunk) -> Status {
                                 if (pack.size() + chunk.size() > end_mark) {
                                   return fail("oversized part");
                                 }
                                 pack.append(chunk);
                                 progress("verify", pack.size(), total);
                                 return {};
                               });
    if (!head) return failed(head.error());
    if (pack.size() != end_mark) return failed("incomplete part");
  }
  return pack;
}

Result<std::vector<NvidiaFile>> install_nvidia_pack(std::string pack,
                                                    const fs::path& version_folder) {
  const RuntimePins& pins = runtime_pins();
  // The parts were checked for length only, so the hash of the whole pack is tested before the
  // archive is opened.
  if (!sha256_matches(pins.nvidia_pack_sha256, pack)) {
    return fail("the NVIDIA pack is not the expected one (SHA-256): nothing was installed");
  }
  auto reader = ZipEntryReader::open_bytes(pack);
  if (!reader) return fail(reader.error());
  std::vector<NvidiaFile> files;
  for (const NvidiaPackFile& row : pins.nvidia_pack_files) {
    if (auto taken = take_row(*reader, row, row.target, version_folder, files); !taken) {
      return fail(taken.error());
    }
  }
  return files;
}

Status check_nvidia_file(const NvidiaPackFile& row, std::string_view bytes) {
  if (bytes.size() == row.size && sha256_matches(row.sha256, bytes)) return {};
  return fail(row.target +
              " is not NVIDIA's expected file (size or SHA-256): nothing was installed");
}

// Cuts at the last dot: "a.b.dll" gives the stem "a.b" and passes "a.b." to temp_name.
// place_nvidia_files builds the same prefix to find old leftovers, so the two must change
// together.
std::string nvidia_temp_name(std::string_view file_name, std::uint64_t number) {
  const std::size_t dot = file_name.rfind('.');
  const std::string_view stem =
      dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
  return temp_name(std::string(stem) + ".", number, ".part");
}

Status place_nvidia_files(const fs::path& version_folder, const std::vector<NvidiaFile>& files,
                          const NvidiaProgress& progress) {
  const std::uint64_t count = files.size();
  std::uint64_t placed = 0;
  for (const NvidiaFile& file : files) {
    if (auto folders = prepare_target_folders(version_folder, file.target); !folders) {
      return folders;
    }
    const fs::path target = version_folder / path_from_utf8(file.target);
    const std::string name = utf8_of(target.filename());
    const std::size_t dot = name.rfind('.');
    const std::string prefix = (dot == std::string::npos ? name : name.substr(0, dot)) + ".";
    clear_dead_leftovers(target.parent_path(), prefix, ".part");
    // Placed in the target's own folder, so the rename need not cross volumes and the target
    // itself is not opened for writing.
    const fs::path temporary =
        target.parent_path() / path_from_utf8(nvidia_temp_name(name, nvidia_temp_counter++));
    auto out = OutputFile::create_fresh(temporary);
    if (!out) return fail(out.error());
    Status written = out->write(file.content);
    // Close runs even after a failed write, so the file is closed before it is renamed or removed;
    // the first error is the one kept.
    if (auto closed = out->close(); written && !closed) written = closed;
    if (written) written = rename_path(temporary, target);
    // A failure removes this temporary but leaves files already placed. The next install finds
    // those right by their hash and skips them.
    if (!written) {
      std::error_code ec;
      fs::remove(temporary, ec);
      return fail(file.target + ": " + written.error());
    }
    progress("install", ++placed, count);
  }
  return {};
}

Status install_nvidia_streamline(const fs::path& version_folder, const NvidiaProgress& progress,
                                 const BusyGuard& guard) {
  progress("verify", 0, 1);
  Result<std::vector<NvidiaFile>> files = std::vector<NvidiaFile>{};
  if (find_streamline_sdk()) {
    files = run_blocking([&] { return read_streamline_sdk(version_folder); });
  } else {
    auto pack = download_nvidia_pack(progress);
    if (!pack) return fail(pack.error());
    // The pack is moved in and on rather than copied; moving out of the capture is why the lambda
    // is mutable.
    files = run_blocking([&, bytes = std::move(*pack)]() mutable {
      return install_nvidia_pack(std::move(bytes), version_folder);
    });
  }
  if (!files) return fail(files.error());
  progress("verify", 1, 1);
  // Fetching can take long, so the guard is asked at the last moment before the version folder is
  // changed.
  if (auto allowed = guard(); !allowed) return allowed;
  return place_nvidia_files(version_folder, *files, progress);
}

}  // namespace pm
