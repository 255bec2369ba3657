#pragma once
// The one check every storage command that writes, moves or deletes saved games or caches
// runs before it touches a file, and the hold of the cache-deletion flag.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pm {

// The game's own executable, which may hold saved games open as the port does.
inline constexpr std::string_view kGameImageName = "game_scarlett_master.exe";

inline constexpr std::string_view kCachesDeletingText =
    "the caches are being deleted: wait for it to finish";
inline constexpr std::string_view kPreparationRunningText =
    "a shader preparation is running: wait for it or cancel it first";
inline constexpr std::string_view kCloseTheGameText = "close the game first";

// Nothing when the storage may be changed; else the refusal, in this order: a cache deletion
// runs, a shader preparation runs, the port or the game itself runs. A snapshot: it reserves
// nothing. Asks the process list, so it belongs on the blocking pool.
std::optional<std::string> check_storage_busy();

// Holds `caches_deleting` for as long as it lives. Taken by compare-and-swap, so that of two
// deletions that both passed the busy guard only one goes on, and cleared by its holder alone,
// on every way out.
class CachesDeletingHold {
 public:
  // Nothing when the flag is held already.
  static std::optional<CachesDeletingHold> take();

  CachesDeletingHold(CachesDeletingHold&& other) noexcept
      : held_(std::exchange(other.held_, false)) {}
  CachesDeletingHold& operator=(CachesDeletingHold&&) = delete;
  ~CachesDeletingHold();

 private:
  CachesDeletingHold() = default;
  bool held_ = true;
};

}  // namespace pm
