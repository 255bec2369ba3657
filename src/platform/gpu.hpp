#pragma once
// The graphics adapters as the system reports them.
#include <cstdint>
#include <string>
#include <vector>

namespace pm {

struct GpuAdapterInfo {
  std::string name;
  std::uint32_t vendor_id = 0;
  std::uint32_t device_id = 0;
  std::uint64_t dedicated_video_memory = 0;
  std::uint64_t shared_system_memory = 0;
  bool software = false;  // a software renderer, not a real card
  // The user-mode driver version, four 16-bit parts from the most significant; 0 when the
  // system does not tell it.
  std::uint64_t driver_version = 0;
  bool description_read = true;  // false: the system listed it but gave no description
};

class GpuAdapterSource {
 public:
  virtual ~GpuAdapterSource() = default;
  virtual std::vector<GpuAdapterInfo> adapters() const = 0;
  // Whether the adapters can be listed at all (the system's graphics factory exists).
  virtual bool can_list() const { return true; }
  // The colour space of each display output that describes itself, in DXGI's numbering (12 is
  // HDR10), asked afresh on each call; none when no output could be described.
  virtual std::vector<std::uint32_t> output_colour_spaces() const { return {}; }
};

}  // namespace pm
