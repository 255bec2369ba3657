#include "archive/zip_extract.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "archive/zip_reader.hpp"
#include "platform/files.hpp"
#include "util/ascii.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"

namespace pm {

namespace fs = std::filesystem;

namespace {

struct FileEntry {
  std::uint64_t index = 0;
  std::string name;  // enclosed
  std::uint64_t size = 0;
};

struct Plan {
  std::vector<std::string> folders;
  std::vector<FileEntry> files;
};

// Every name is checked before the first byte is written.
Result<Plan> plan_extraction(const ZipReader& archive) {
  Plan plan;
  std::set<std::string> seen_files;
  std::set<std::string> seen_folders;
  for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
    auto entry = archive.entry(index);
    if (!entry) return fail(entry.error());
    const auto name = enclosed_entry_name(entry->name);
    if (!name || entry->link) return fail(std::string(kUnsafePathText));
    if (entry->folder) {
      seen_folders.insert(to_ascii_lower(*name));
      if (!name->empty()) plan.folders.push_back(*name);
      continue;
    }
    if (name->empty()) return fail(std::string(kUnsafePathText));
    // Two entries for one file (the same name, or one that only differs in letter case and
    // so is the same file on Windows) would race each other when unpacked side by side.
    if (!seen_files.insert(to_ascii_lower(*name)).second) {
      return fail(std::string(kUnsafePathText));
    }
    const auto slash = name->rfind('/');
    if (slash != std::string::npos) plan.folders.push_back(name->substr(0, slash));
    plan.files.push_back({index, *name, entry->size});
  }
  for (const auto& file : plan.files) {
    if (seen_folders.contains(to_ascii_lower(file.name))) {
      return fail(std::string(kUnsafePathText));
    }
  }
  return plan;
}

Status unpack_file(const ZipReader& archive, const FileEntry& entry, const fs::path& destination) {
  auto out = OutputFile::create_new(destination / path_from_utf8(entry.name));
  if (!out) return fail(out.error());
  const auto copied = archive.read(entry.index, std::numeric_limits<std::uint64_t>::max(),
                                   [&](std::string_view bytes) { return out->write(bytes); });
  if (!copied) return fail(copied.error().text);
  return out->close();
}

// Several readers of the same archive, each with its own handle (a libzip handle is not
// safe to share between threads), take file entries largest first.
Status unpack_files(const fs::path& archive_path, const ZipReader& first_handle,
                    std::vector<FileEntry> files, const fs::path& destination, unsigned workers) {
  std::stable_sort(files.begin(), files.end(),
                   [](const FileEntry& a, const FileEntry& b) { return a.size > b.size; });
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex error_mutex;
  std::optional<std::pair<std::uint64_t, std::string>> first_error;
  const auto note_error = [&](std::uint64_t index, std::string text) {
    std::lock_guard lock(error_mutex);
    if (!first_error || index < first_error->first) first_error.emplace(index, std::move(text));
    failed = true;
  };
  const auto work = [&](const ZipReader& handle) {
    while (!failed) {
      const std::size_t i = next.fetch_add(1);
      if (i >= files.size()) return;
      if (auto done = unpack_file(handle, files[i], destination); !done) {
        note_error(files[i].index, done.error());
      }
    }
  };

  std::vector<std::unique_ptr<ZipReader>> handles;
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) {
    auto handle = ZipReader::open(archive_path);
    if (!handle) break;  // fewer helpers; the first handle still does all the work
    handles.push_back(std::make_unique<ZipReader>(std::move(*handle)));
    try {
      threads.emplace_back(work, std::cref(*handles.back()));
    } catch (const std::system_error&) {
      break;
    }
  }
  work(first_handle);
  for (auto& thread : threads) thread.join();
  if (first_error) return fail(first_error->second);
  return {};
}

unsigned worker_count(const ExtractOptions& options, std::size_t files) {
  unsigned workers = options.workers;
  if (workers == 0) workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  return static_cast<unsigned>(std::clamp<std::size_t>(files, 1, workers));
}

}  // namespace

Status extract_zip(const fs::path& archive_path, const fs::path& destination,
                   const ExtractOptions& options) {
  std::error_code ec;
  if (fs::symlink_status(destination, ec).type() != fs::file_type::not_found) {
    if (auto removed = remove_tree(destination); !removed) return removed;
  }
  fs::create_directories(destination, ec);
  if (ec) return fail(os_error_text(ec.value()));

  auto archive = ZipReader::open(archive_path);
  if (!archive) return fail(archive.error().text);
  if (archive->entry_count() > options.max_entries) {
    return fail(std::string(kUnexpectedArchiveText));
  }
  auto plan = plan_extraction(*archive);
  if (!plan) return fail(plan.error());

  for (const auto& folder : plan->folders) {
    fs::create_directories(destination / path_from_utf8(folder), ec);
    if (ec) return fail(os_error_text(ec.value()));
  }
  const unsigned workers = worker_count(options, plan->files.size());
  return unpack_files(archive_path, *archive, std::move(plan->files), destination, workers);
}

}  // namespace pm
