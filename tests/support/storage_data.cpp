#include "support/storage_data.hpp"

#include <algorithm>
#include <utility>

#include "platform/services.hpp"

#include "support/test_links.hpp"
#include "util/path_text.hpp"

namespace pm::test {

namespace fs = std::filesystem;

RoomWhileThere::RoomWhileThere(fs::path partial)
    : partial_(std::move(partial)), replaced_(services().system) {
  services().system = this;
}

RoomWhileThere::~RoomWhileThere() { services().system = replaced_; }

ClockReadings::ClockReadings(std::function<void()> hook)
    : hook_(std::move(hook)), replaced_(services().clock) {
  services().clock = this;
}

ClockReadings::~ClockReadings() { services().clock = replaced_; }

std::int64_t ClockReadings::unix_now() const {
  hook_();
  return replaced_->unix_now();
}

Result<std::uint64_t> RoomWhileThere::free_disk_bytes(const fs::path&) const {
  // Looked up anew at each call, so the answer turns from 0 to 100 GiB as soon as the partial file
  // is gone.
  return path_is_taken(partial_) ? 0 : 100ull << 30;
}

std::vector<std::string> StorageData::tree(const fs::path& root) {
  std::vector<std::string> out;
  // A missing root gives an empty list; the iterator below would throw for it.
  if (!path_is_taken(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = it->path().lexically_relative(root).generic_string();
    if (is_link(it->path())) {
      name += " -> link";
      // The link itself is listed, but the walk does not enter what it points to.
      it.disable_recursion_pending();
    }
    out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> StorageData::names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    out.push_back(entry.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace pm::test
