#include "releases/version_busy.hpp"

#include <mutex>
#include <set>

namespace pm {
namespace {
std::mutex g_mutex;
// Never destroyed: the start-up's removal of old version folders may still hold a tag on its
// own thread while the process ends.
std::set<std::string, std::less<>>& busy_tags() {
  static auto& tags = *new std::set<std::string, std::less<>>;
  return tags;
}
}  // namespace

std::optional<VersionBusy> VersionBusy::take(const std::string& tag) {
  std::lock_guard lock(g_mutex);
  if (!busy_tags().insert(tag).second) return std::nullopt;
  return VersionBusy(tag);
}

bool VersionBusy::held(std::string_view tag) {
  std::lock_guard lock(g_mutex);
  return busy_tags().contains(tag);
}

VersionBusy::~VersionBusy() {
  if (tag_.empty()) return;
  std::lock_guard lock(g_mutex);
  busy_tags().erase(tag_);
}

}  // namespace pm
