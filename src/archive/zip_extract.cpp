#include "archive/zip_extract.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "archive/entry_names.hpp"
#include "archive/zip_open.hpp"
#include "platform/files.hpp"
#include "util/ascii.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"

namespace pm {

namespace fs = std::filesystem;

namespace {

using zip_detail::ArchiveOrigin;
using zip_detail::ZipHandle;

Result<ZipHandle> open_archive(const ArchiveOrigin& origin, bool thorough = true) {
  auto archive = zip_detail::open_zip(origin, thorough);
  if (!archive) {
    // Two entries of one name, or a control character in a name, are refusals of names; a
    // name flagged as UTF-8 that is not is damage, told in the reader's words.
    const auto refusal = zip_detail::open_refusal(archive.error().zip_code, origin);
    if (refusal && refusal != zip_detail::NameRefusal::DamagedName) {
      return fail(std::string(kUnsafePathText));
    }
    return fail(archive.error().text);
  }
  return std::move(*archive);
}

struct FileEntry {
  zip_uint64_t index = 0;
  std::string name;  // enclosed
  zip_uint64_t size = 0;
};

struct Plan {
  std::vector<std::string> folders;
  std::vector<FileEntry> files;
};

// Every name is checked before the first byte is written.
Result<Plan> plan_extraction(zip_t* archive, const ArchiveOrigin& origin, zip_int64_t count) {
  Plan plan;
  const auto names = zip_detail::entry_names(archive, origin, 0);
  std::set<std::string> seen_files;
  std::set<std::string> seen_folders;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0) return fail(zip_strerror(archive));
    if ((stat.valid & ZIP_STAT_NAME) == 0 || stat.name == nullptr) {
      return fail(std::string(kUnsafePathText));
    }
    if (index >= names.size() || !names[index]) return fail(zip_detail::inconsistent_text());
    const std::string_view raw(*names[index]);
    const auto name = enclosed_entry_name(raw);
    if (!name || zip_detail::is_link_entry(archive, index))
      return fail(std::string(kUnsafePathText));
    const bool folder = raw.back() == '/' || raw.back() == '\\';
    if (folder) {
      seen_folders.insert(to_ascii_lower(*name));
      if (!name->empty()) plan.folders.push_back(*name);
      continue;
    }
    if (name->empty()) return fail(std::string(kUnsafePathText));
    // Two entries for one file (the same name, or one that only differs in letter case and
    // so is the same file on Windows) would race each other when unpacked side by side.
    if (!seen_files.insert(to_ascii_lower(*name)).second) return fail(std::string(kUnsafePathText));
    const auto slash = name->rfind('/');
    if (slash != std::string::npos) plan.folders.push_back(name->substr(0, slash));
    plan.files.push_back({index, *name, (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0});
  }
  for (const auto& file : plan.files) {
    if (seen_folders.contains(to_ascii_lower(file.name))) return fail(std::string(kUnsafePathText));
  }
  return plan;
}

Status unpack_file(zip_t* archive, const FileEntry& entry, const fs::path& destination,
                   std::vector<char>& buffer) {
  fs::path target;
  try {
    target = destination / path_from_utf8(entry.name);
  } catch (const std::system_error&) {
    // A name the system has no path for (Windows converts to UTF-16 and throws).
    return fail(std::string(kUnsafePathText));
  }
  auto out = OutputFile::create_new(target);
  if (!out) return fail(out.error());
  zip_file_t* file = zip_fopen_index(archive, entry.index, 0);
  if (file == nullptr) return fail(zip_strerror(archive));
  Status status;
  for (;;) {
    const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) {
      status = fail(zip_file_strerror(file));
      break;
    }
    if (n == 0) break;
    if (auto written = out->write({buffer.data(), static_cast<std::size_t>(n)}); !written) {
      status = written;
      break;
    }
  }
  zip_fclose(file);
  if (!status) return status;
  return out->close();
}

// Several readers of the same archive, each with its own handle (a libzip handle is not
// safe to share between threads), take file entries largest first.
Status unpack_files(const ArchiveOrigin& origin, zip_t* first_handle, std::vector<FileEntry> files,
                    const fs::path& destination, unsigned workers) {
  std::stable_sort(files.begin(), files.end(),
                   [](const FileEntry& a, const FileEntry& b) { return a.size > b.size; });
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex error_mutex;
  std::optional<std::pair<zip_uint64_t, std::string>> first_error;
  const auto note_error = [&](zip_uint64_t index, std::string text) {
    std::lock_guard lock(error_mutex);
    if (!first_error || index < first_error->first) first_error.emplace(index, std::move(text));
    failed = true;
  };
  // Nothing may leave a helper thread, where nothing would catch it: what throws (memory
  // running out) fails the entry at hand with its own words.
  const auto work = [&](zip_t* handle) {
    std::size_t i = 0;
    try {
      std::vector<char> buffer(256 * 1024);
      while (!failed) {
        i = next.fetch_add(1);
        if (i >= files.size()) return;
        if (auto done = unpack_file(handle, files[i], destination, buffer); !done) {
          note_error(files[i].index, done.error());
        }
      }
    } catch (const std::exception& error) {
      note_error(i < files.size() ? files[i].index : 0, error.what());
    }
  };

  std::vector<ZipHandle> handles;
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) {
    // The first handle has checked the archive already; the same bytes need no second check
    // per helper.
    auto handle = open_archive(origin, false);
    if (!handle) break;  // fewer helpers; the first handle still does all the work
    handles.push_back(std::move(*handle));
    try {
      threads.emplace_back(work, handles.back().get());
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
  if (workers == 0) workers = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
  return static_cast<unsigned>(std::clamp<std::size_t>(files, 1, workers));
}

}  // namespace

namespace {

Status extract_from(const ArchiveOrigin& origin, const fs::path& destination,
                    const ExtractOptions& options) {
  std::error_code ec;
  if (entry_type(destination, ec) != fs::file_type::not_found) {
    if (auto removed = remove_tree(destination); !removed) return removed;
  }
  fs::create_directories(destination, ec);
  if (ec) return fail(os_error_text(ec));

  auto archive = open_archive(origin);
  if (!archive) return fail(archive.error());
  const zip_int64_t count = zip_get_num_entries(archive->get(), 0);
  if (count < 0) return fail(zip_strerror(archive->get()));
  if (static_cast<std::uint64_t>(count) > options.max_entries) {
    return fail(std::string(kUnexpectedArchiveText));
  }
  auto plan = plan_extraction(archive->get(), origin, count);
  if (!plan) return fail(plan.error());

  // Many files share a folder: each folder is made once, parents before children.
  std::sort(plan->folders.begin(), plan->folders.end());
  plan->folders.erase(std::unique(plan->folders.begin(), plan->folders.end()), plan->folders.end());
  for (const auto& folder : plan->folders) {
    fs::create_directories(destination / path_from_utf8(folder), ec);
    if (ec) return fail(os_error_text(ec));
  }
  const unsigned workers = worker_count(options, plan->files.size());
  return unpack_files(origin, archive->get(), std::move(plan->files), destination, workers);
}

}  // namespace

Status extract_zip(const fs::path& archive_path, const fs::path& destination,
                   const ExtractOptions& options) {
  return extract_from(ArchiveOrigin{&archive_path, {}}, destination, options);
}

Status extract_zip_bytes(std::string_view bytes, const fs::path& destination,
                         const ExtractOptions& options) {
  return extract_from(ArchiveOrigin{nullptr, bytes}, destination, options);
}

}  // namespace pm
