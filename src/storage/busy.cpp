/*
 * Answers whether saved games and caches may be changed now, from two shared operation flags and
 * the running processes, and lets one cache deletion at a time claim its flag.
 */
#include "storage/busy.hpp"

#include "state/game_running.hpp"
#include "tasks/operation_flags.hpp"

namespace pm {

std::optional<std::string> check_storage_busy() {
  auto& flags = operation_flags();
  if (flags.caches_deleting.load()) return std::string(kCachesDeletingText);
  if (flags.prepare_running.load()) return std::string(kPreparationRunningText);
  if (game_is_running() || image_is_running(kGameImageName)) {
    return std::string(kCloseTheGameText);
  }
  return std::nullopt;
}

std::optional<CachesDeletingHold> CachesDeletingHold::take() {
  bool expected = false;
  if (!operation_flags().caches_deleting.compare_exchange_strong(expected, true)) {
    return std::nullopt;
  }
  return CachesDeletingHold();
}

CachesDeletingHold::~CachesDeletingHold() {
  // A moved-from hold has held_ false, so its end leaves the flag to the new holder.
  if (held_) operation_flags().caches_deleting.store(false);
}

}  // namespace pm
