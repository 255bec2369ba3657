#pragma once
// Memory status and free disk space.
#include <cstdint>
#include <filesystem>

#include "util/result.hpp"

namespace pm {

struct MemoryStatus {
  std::uint64_t total_physical = 0;
  std::uint64_t available_physical = 0;
  std::uint64_t commit_limit = 0;  // what may be committed in all (RAM + swap)
  std::uint64_t commit_used = 0;
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  virtual Result<MemoryStatus> memory() const = 0;
  // Bytes free to this user on the volume that holds the path.
  virtual Result<std::uint64_t> free_disk_bytes(const std::filesystem::path& path) const = 0;
};

}  // namespace pm
