#include "releases/version_busy.hpp"

#include <mutex>
#include <set>

namespace pm {
namespace {
std::mutex g_mutex;
std::set<std::string>& busy_tags() {
  static std::set<std::string> tags;
  return tags;
}
}  // namespace

std::optional<VersionBusy> VersionBusy::take(const std::string& tag) {
  std::lock_guard lock(g_mutex);
  if (!busy_tags().insert(tag).second) return std::nullopt;
  return VersionBusy(tag);
}

VersionBusy::~VersionBusy() {
  if (tag_.empty()) return;
  std::lock_guard lock(g_mutex);
  busy_tags().erase(tag_);
}

}  // namespace pm
