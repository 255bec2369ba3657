#pragma once
// Facts of the machine that the PC probe and the pre-play checks read beyond memory, disk
// and the adapter list: the processor's name and counts, the main display, and what the
// graphics driver answers for one adapter. Every fact may be unknown.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace pm {

struct DisplayMode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t refresh = 0;  // Hz; 0 when the system does not say
};

class PcFactsSource {
 public:
  virtual ~PcFactsSource() = default;
  virtual std::optional<std::string> cpu_name() const = 0;
  virtual std::optional<std::uint32_t> physical_cores() const = 0;
  virtual std::optional<std::uint32_t> logical_processors() const = 0;
  virtual std::optional<DisplayMode> primary_display() const = 0;

  // The adapter is named by its position in GpuAdapterSource::adapters().
  // Whether a driver of its own answers for the adapter (the device interface is supported).
  virtual bool has_driver(std::size_t adapter) const = 0;
  // The user-mode driver version, four 16-bit parts, most significant first.
  virtual std::optional<std::uint64_t> driver_version(std::size_t adapter) const = 0;
  // The mesh-shader tier of a feature level 12_0 device on the adapter (0: none).
  virtual std::optional<std::uint32_t> mesh_shader_tier(std::size_t adapter) const = 0;
  // Whether a device on the adapter supports GPU upload heaps.
  virtual std::optional<bool> gpu_upload_heaps(std::size_t adapter) const = 0;
  // The highest shader model a device on the adapter reports when asked with `requested`
  // (0x66 for 6.6); nothing when the query fails.
  virtual std::optional<std::uint32_t> highest_shader_model(std::size_t adapter,
                                                            std::uint32_t requested) const = 0;
  // Whether a feature level 12_0 device can be made on the adapter.
  virtual bool can_create_device(std::size_t adapter) const = 0;
};

}  // namespace pm
