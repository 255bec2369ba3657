#pragma once
// The graphics adapters of this PC, listed once per process, and the choices made from them:
// which vendor the launcher works with and which F10 rows suit the card.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/f10.hpp"

namespace pm {

inline constexpr std::uint32_t kAmdVendorId = 0x1002;
inline constexpr std::uint32_t kNvidiaVendorId = 0x10DE;

struct GpuAdapter {
  std::string name;
  std::uint64_t vram_mb = 0;  // dedicated video memory in MiB, rounded down
  std::uint32_t vendor_id = 0;
  std::uint32_t device_id = 0;

  bool operator==(const GpuAdapter&) const = default;
};

// The hardware adapters in the order the system gives them, without software renderers,
// Microsoft's own adapters and repeats of the same card. Built on the first call from the
// platform's adapter source; every later call answers the same list. Never fails.
const std::vector<GpuAdapter>& enumerate_gpus();

// Forgets the list so that the next enumerate_gpus builds it again (tests only: the program
// itself never changes the list once built).
void reset_gpu_list_for_tests();

// Among the AMD and NVIDIA adapters, the one with the most video memory, the later one on a
// tie; other vendors are never primary.
std::optional<GpuAdapter> primary_adapter();

// "NVIDIA" or "AMD" for the primary adapter; the empty text without one. The default
// configuration takes its GPU vendor from this.
std::string primary_gpu_vendor();

// The adapter of a vendor id with the most video memory, the later one on a tie.
std::optional<GpuAdapter> largest_adapter_of(std::uint32_t vendor_id);

// The largest video memory among the adapters of a vendor id; 0 without one.
std::uint64_t vendor_vram_mb(std::uint32_t vendor_id);

// The vendor the launcher works with, "AMD" or "NVIDIA", from the configuration's
// gpu_vendor (empty: the primary adapter decides; a PC without either counts as AMD).
std::string config_gpu_vendor(std::string_view configured_vendor);
// The same for the stored configuration.
std::string effective_gpu_vendor();

// The card as the F10 rows see it, for the configuration's gpu_vendor.
GpuContext f10_gpu_context(std::string_view configured_vendor);

}  // namespace pm
