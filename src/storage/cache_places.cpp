/*
 * Measures folder trees with a few threads and deletes cache folders after checking their place.
 * Both measuring functions run one MeasureWalk: its threads take folders off a shared stack, sum
 * files on their own and merge the sums under the mutex when they finish. A cache deletion looks
 * the id up, checks the path, measures the tree and then removes it. Paths are compared as
 * normalized text, without asking the disk.
 */
#include "storage/cache_places.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/folder_listing.hpp"
#include "storage/preparation_files.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

void count_file(FolderMeasure& measure, const FolderEntry& entry) {
  measure.files += 1;
  measure.bytes += entry.size;
  // A time before 1970 is negative and would become a huge unsigned number that wins every later
  // max.
  if (entry.modified >= 0) {
    measure.newest = std::max(measure.newest, static_cast<std::uint64_t>(entry.modified));
  }
}

// Walks a tree with a shared stack of folders still to list. The calling thread walks; more
// threads join while several folders wait, so a small tree costs no thread at all. With
// `split`, what lies below each first-level folder is also summed on its own, in the same walk.
class MeasureWalk {
 public:
  // The calling thread counts as one of at most eight, so 16 hardware threads give 7 helpers; an
  // unknown count, reported as 0, is raised to 1 and gives none.
  MeasureWalk(const fs::path& start, const FolderLister& list, bool split)
      : list_(list),
        split_(split),
        max_helpers_(std::clamp(std::thread::hardware_concurrency(), 1u, 8u) - 1) {
    pending_.push_back({start, kTop});
  }

  FolderParts run() {
    work();
    // Once the calling thread's walk has ended nothing is pending and no helper can start.
    std::vector<std::thread> helpers;
    {
      std::lock_guard lock(mutex_);
      helpers.swap(helpers_);
    }
    // Joined outside the lock, because a finishing helper still needs the mutex to wake and merge
    // its sums.
    for (auto& helper : helpers) helper.join();
    FolderParts out;
    for (const auto& sum : sums_) add(out.whole, sum);
    for (std::size_t i = 0; i < part_names_.size(); ++i) {
      out.parts.emplace_back(std::move(part_names_[i]),
                             i + 1 < sums_.size() ? sums_[i + 1] : FolderMeasure{});
    }
    return out;
  }

 private:
  // Sums are kept by part: kTop for the files of the start folder itself (and, without
  // `split`, for everything), 1 + n for what lies below the n-th first-level folder.
  static constexpr std::size_t kTop = 0;

  struct Pending {
    fs::path folder;
    std::size_t part;
  };

  static void add(FolderMeasure& into, const FolderMeasure& more) {
    into.bytes += more.bytes;
    into.files += more.files;
    into.newest = std::max(into.newest, more.newest);
  }

  void work() {
    std::vector<FolderMeasure> local;
    std::vector<Pending> found;
    std::unique_lock lock(mutex_);
    for (;;) {
      // An empty stack is not the end while another thread is still listing: that folder may bring
      // more.
      changed_.wait(lock, [&] { return !pending_.empty() || active_ == 0; });
      if (pending_.empty()) break;
      const Pending next = std::move(pending_.back());
      pending_.pop_back();
      // Raised under the same lock as the pop, or a waiting thread could see no folder pending and
      // none active and leave early.
      ++active_;
      lock.unlock();
      found.clear();
      // Only the start folder is listed with kTop when splitting, so the part names are
      // written by one thread before any of their folders is handed on.
      const bool names_parts = split_ && next.part == kTop;
      if (local.size() <= next.part) local.resize(next.part + 1);
      if (auto entries = list_(next.folder)) {
        for (const auto& entry : *entries) {
          if (entry.kind == FolderEntry::Kind::Folder) {
            std::size_t part = next.part;
            if (names_parts) {
              part_names_.push_back(entry.name);
              // The size after the push is the part number: the first folder gets 1, which leaves
              // 0 to kTop.
              part = part_names_.size();
            }
            found.push_back({next.folder / entry.name, part});
          } else {
            count_file(local[next.part], entry);
          }
        }
      }
      lock.lock();
      // The lock is kept until the found folders are pushed, so no thread sees the count drop
      // without them.
      --active_;
      for (auto& more : found) pending_.push_back(std::move(more));
      // One waiting folder is left to this thread itself; a helper pays only from the second on.
      if (pending_.size() > 1 && helpers_.size() < max_helpers_) {
        try {
          helpers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
          // When no thread can be started, the limit drops to those already running and the walk
          // goes on with them.
          max_helpers_ = helpers_.size();
        }
      }
      changed_.notify_all();
    }
    // The lock is held again since the last wait. A thread's local sums reach only to the highest
    // part it met, so the shared list grows as needed.
    if (sums_.size() < local.size()) sums_.resize(local.size());
    for (std::size_t i = 0; i < local.size(); ++i) add(sums_[i], local[i]);
  }

  const FolderLister& list_;
  const bool split_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Pending> pending_;
  std::size_t active_ = 0;
  std::size_t max_helpers_;
  std::vector<std::thread> helpers_;
  std::vector<fs::path> part_names_;
  std::vector<FolderMeasure> sums_;
};

std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const auto& part : path.lexically_normal()) {
    // A trailing separator yields an empty last component; without it "a/b/" and "a/b" compare
    // equal.
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

bool same_path(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

}  // namespace

bool path_within(const fs::path& path, const fs::path& folder) {
  const auto inner = components(path);
  const auto outer = components(folder);
  // Whole components are compared, so "data/cache2" is not within "data/cache". The size test
  // comes first because std::equal would otherwise read past a shorter inner path.
  return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

std::vector<CacheFolder> list_caches(const fs::path& data_dir) {
  return {
      {"engine", shared_cache_dir(data_dir)},
      {"preload", data_dir / "amd-preload-v1" / "cache"},
      {"old", data_dir / "cache"},
  };
}

FolderMeasure measure_folder(const fs::path& folder, const FolderLister& list) {
  return MeasureWalk(folder, list, false).run().whole;
}

FolderParts measure_folder_parts(const fs::path& folder, const FolderLister& list) {
  return MeasureWalk(folder, list, true).run();
}

std::uint64_t delete_folder_contents(const fs::path& folder) {
  auto entries = list_folder(folder);
  if (!entries) return 0;
  std::uint64_t freed = 0;
  for (const auto& entry : *entries) {
    const fs::path path = folder / entry.name;
    std::error_code ec;
    switch (entry.kind) {
      case FolderEntry::Kind::Link:
        break;
      case FolderEntry::Kind::Folder:
        freed += delete_folder_contents(path);
        // Removes an empty folder only: one that still holds a link or an undeletable file stays,
        // and the error is dropped.
        fs::remove(path, ec);
        break;
      default:
        if (fs::remove(path, ec) && !ec) freed += entry.size;
        break;
    }
  }
  return freed;
}

Result<std::uint64_t> delete_cache_folder(const fs::path& data_dir, std::string_view id) {
  const auto caches = list_caches(data_dir);
  const auto row = std::find_if(caches.begin(), caches.end(),
                                [&](const CacheFolder& cache) { return cache.id == id; });
  if (row == caches.end()) return fail(std::string(kUnknownCacheText));
  const fs::path& place = row->path;

  const auto override_folder = read_cache_dir_override(data_dir);
  const bool is_override = override_folder && same_path(place, *override_folder);
  // path_within also accepts the folder itself, so the second test keeps the whole data folder
  // from passing as a cache.
  const bool inside_data = path_within(place, data_dir) && !same_path(place, data_dir);
  if (!is_override && !inside_data) return fail(std::string(kNotACacheText));

  std::error_code ec;
  const auto followed = fs::status(place, ec);
  if (ec || !fs::exists(followed)) return 0;
  // The status above followed links; this looks at the entry itself, so a link to a folder is
  // refused before the removal.
  if (entry_type(place, ec) != fs::file_type::directory || ec) {
    return fail(std::string(kCacheIsLinkText));
  }
  // Measured first, since nothing is left to count afterwards; if the removal fails, the error is
  // answered instead of this number.
  const std::uint64_t bytes = measure_folder(place).bytes;
  if (auto removed = remove_tree(place); !removed) {
    return fail(std::string(kCacheInUseText) + removed.error());
  }
  return bytes;
}

Status drop_prepared_marker() {
  auto path = prepared_sets_path();
  if (!path) return fail(path.error());
  std::error_code ec;
  if (!path_is_taken(*path)) return {};
  fs::remove(*path, ec);
  if (ec) return fail(os_error_text(ec));
  return {};
}

}  // namespace pm
