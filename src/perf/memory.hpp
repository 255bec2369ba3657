#pragma once
// What the memory panel of a 2.2-or-later version shows: the stretch of video memory the
// version's script plan uses for this card, and the sizes the panel offers with the switches
// the version's start script passes on.
#include <cstdint>
#include <string>

#include "state/script_switches.hpp"
#include "util/json.hpp"

namespace pm {

struct VramTier {
  std::string tier;  // "na", "unknown", "low", "mid" or "high"
  std::uint64_t vram_mb = 0;
  bool plan_in_script = false;
  bool saving_off = false;

  bool operator==(const VramTier&) const = default;
};

struct MemoryAdvice {
  std::uint64_t vram_mb = 0;
  std::uint32_t auto_pct = 0;
  MemoryReach reach;

  bool operator==(const MemoryAdvice&) const = default;
};

// The stretch for a vendor ("AMD" or "NVIDIA") and its card's video memory.
std::string vram_tier_of(std::string_view vendor, std::uint64_t vram_mb);
// The texture room offered for automatic mode.
std::uint32_t auto_texture_room(std::uint64_t vram_mb);

VramTier read_vram_tier();
MemoryAdvice read_memory_advice();

Json vram_tier_json(const VramTier& tier);
Json memory_advice_json(const MemoryAdvice& advice);
// Writes the member "reach" into the object being built.
void serialize_memory_reach(Json& object, const MemoryReach& reach);

}  // namespace pm
