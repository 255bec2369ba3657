/*
 * Reports what the graphics memory allows: a tier for the card, and a suggested texture share with
 * the limits a setting may take. Both readers start from the configured vendor's card and look at
 * the selected version's script, one for a named plan, the other for the memory switches it
 * supports. The numbers are worked out afresh on each call.
 */
#include "perf/memory.hpp"

#include "platform/files.hpp"
#include "platform/services.hpp"
#include "state/config.hpp"
#include "state/gpu.hpp"
#include "state/versions.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

constexpr std::uint32_t kSafePct = 88;
constexpr std::uint32_t kMinPct = 50;
constexpr std::uint32_t kMaxPct = 95;

// The vendor the launcher plays on and its card's video memory (0 when it has none).
std::pair<std::string, std::uint64_t> card_of_config() {
  // A vendor other than "NVIDIA" is looked up under the AMD id.
  const std::string vendor = config_gpu_vendor(load_config().gpu_vendor);
  return {vendor, vendor_vram_mb(vendor == "NVIDIA" ? kNvidiaVendorId : kAmdVendorId)};
}

bool script_has_vram_plan(const std::string& selected) {
  const auto tag = find_version_dir(selected);
  if (!tag) return false;
  const auto folder = version_dir(*tag);
  if (!folder) return false;
  const auto text = read_whole_file(*folder / "scripts" / "ENV_AMD.ps1");
  // This is a plain text search; the script is not run, and one that is not valid UTF-8 counts as
  // having no plan.
  return text && is_valid_utf8(*text) && text->find("Get-MorvaVramPlan") != std::string::npos;
}

bool vram_saving_off() {
  const auto value = services().env->var("PELLMAR_VRAM_SAVING");
  // Only "0" turns saving off, with white space around it allowed; an unset variable or another
  // value leaves it on.
  return value && is_valid_utf8(*value) && trim_unicode(*value) == "0";
}

Json range(std::uint32_t low, std::uint32_t high) { return Json::array({low, high}); }

}  // namespace

std::string vram_tier_of(std::string_view vendor, std::uint64_t vram_mb) {
  // Tested before the size, so an NVIDIA card gives "na" even when its memory is unknown.
  if (vendor == "NVIDIA") return "na";
  if (vram_mb == 0) return "unknown";
  // The limits lie above the round sizes: 8192 MB is still "low", and "mid" starts at 8705.
  if (vram_mb < 8705) return "low";
  if (vram_mb < 15360) return "mid";
  return "high";
}

std::uint32_t auto_texture_room(std::uint64_t vram_mb) {
  // Unknown memory gets a middle value; a card of 8192 MB gets 84.
  if (vram_mb == 0) return 85;
  if (vram_mb < 6657) return 78;
  if (vram_mb < 8705) return 84;
  return 88;
}

VramTier read_vram_tier() {
  const auto [vendor, vram_mb] = card_of_config();
  VramTier tier;
  tier.tier = vram_tier_of(vendor, vram_mb);
  tier.vram_mb = vram_mb;
  tier.plan_in_script = script_has_vram_plan(load_config().selected);
  tier.saving_off = vram_saving_off();
  return tier;
}

MemoryAdvice read_memory_advice() {
  const auto [vendor, vram_mb] = card_of_config();
  MemoryAdvice advice;
  advice.vram_mb = vram_mb;
  advice.auto_pct = auto_texture_room(vram_mb);
  // When the selected version is not installed, reach keeps its defaults while the card's figures
  // are still filled in.
  if (auto version = installed_version(load_config().selected)) {
    advice.reach = script_memory_switches(version->script_text);
  }
  return advice;
}

Json vram_tier_json(const VramTier& tier) {
  Json j = Json::object();
  j["tier"] = tier.tier;
  j["vram_mb"] = tier.vram_mb;
  j["plan_in_script"] = tier.plan_in_script;
  j["saving_off"] = tier.saving_off;
  return j;
}

// Adds a nested "reach" object to the caller's JSON, replacing one already there.
void serialize_memory_reach(Json& object, const MemoryReach& reach) {
  Json r = Json::object();
  r["card_budget"] = reach.card_budget;
  r["stream_budget"] = reach.stream_budget;
  r["kept_mips"] = reach.kept_mips;
  r["inflate_cache"] = reach.inflate_cache;
  object["reach"] = std::move(r);
}

Json memory_advice_json(const MemoryAdvice& advice) {
  Json j = Json::object();
  j["vram_mb"] = advice.vram_mb;
  j["auto_pct"] = advice.auto_pct;
  j["safe_pct"] = kSafePct;
  j["min_pct"] = kMinPct;
  j["max_pct"] = kMaxPct;
  j["kept_mips"] = range(256, 4096);
  j["stream_budget"] = range(1000, 16000);
  j["inflate_cache"] = range(128, 2048);
  serialize_memory_reach(j, advice.reach);
  return j;
}

}  // namespace pm
