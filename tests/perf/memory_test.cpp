/*
 * Checks the memory panel's answers: the tier of the card, the advised share of video memory for
 * textures, and which settings reach the selected version. Both read_vram_tier and
 * read_memory_advice start from the configured vendor and the adapters found, and must agree on
 * the memory size. What a version supports is read from the text of its scripts, so these tests
 * install small scripts and look for names in them.
 */
#include "perf/memory.hpp"

#include <gtest/gtest.h>

#include "state/gpu.hpp"
#include "support/data_folder.hpp"

namespace pm {
namespace {

using test::DataFolder;

// Sizes are given in MB and stored in bytes. The device number is there to tell two cards of one
// vendor apart.
GpuAdapterInfo card(std::uint32_t vendor, std::uint64_t vram_mb, std::uint32_t device = 1) {
  return GpuAdapterInfo{"card", vendor, device, vram_mb << 20};
}

// Tier and percentage change at different sizes: 6656 and 6657 MB are both low, but the share goes
// from 78 to 84. The other limits are 8704, the last low size, and 15360, the first high one. An
// unknown size gets 85, and NVIDIA has no tier at any of these sizes.
TEST(MemoryPanel, TierAndAutomaticRoomBoundaries) {
  const std::tuple<std::uint64_t, std::string_view, std::uint32_t> cases[] = {
      {0, "unknown", 85}, {6656, "low", 78}, {6657, "low", 84},  {8176, "low", 84},
      {8704, "low", 84},  {8705, "mid", 88}, {15359, "mid", 88}, {15360, "high", 88},
  };
  for (const auto& [mb, tier, pct] : cases) {
    EXPECT_EQ(vram_tier_of("AMD", mb), tier) << mb;
    EXPECT_EQ(auto_texture_room(mb), pct) << mb;
    EXPECT_EQ(vram_tier_of("NVIDIA", mb), "na") << mb;
  }
}

TEST(MemoryPanel, VendorOfTheConfigurationDecidesTheCard) {
  struct Case {
    std::vector<GpuAdapterInfo> cards;
    std::string configured;
    std::string tier;
    std::uint64_t vram_mb;
  };
  // A configured vendor with no matching card gives size 0, even if another card is present. The
  // lower-case "nvidia" is not taken as a vendor, so the AMD card found is used. Of two AMD cards
  // the larger wins in either order, and with AMD and NVIDIA of equal size NVIDIA is taken.
  const Case cases[] = {
      {{card(kAmdVendorId, 8192)}, "NVIDIA", "na", 0},
      {{card(kAmdVendorId, 8192)}, "nvidia", "low", 8192},
      {{card(kNvidiaVendorId, 12288)}, "Intel", "unknown", 0},
      {{card(0x8086, 16384)}, "", "unknown", 0},
      {{card(kAmdVendorId, 4096, 1), card(kAmdVendorId, 16384, 2)}, "", "high", 16384},
      {{card(kAmdVendorId, 16384, 1), card(kAmdVendorId, 4096, 2)}, "", "high", 16384},
      {{card(kAmdVendorId, 8192), card(kNvidiaVendorId, 8192)}, "", "na", 8192},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps the configuration of the one before from deciding the card.
    DataFolder data;
    data.fakes.gpus.list = c.cards;
    data.write_config(R"({"gpu_vendor":")" + c.configured + R"("})");
    const VramTier tier = read_vram_tier();
    EXPECT_EQ(tier.tier, c.tier) << c.configured << " " << c.vram_mb;
    EXPECT_EQ(tier.vram_mb, c.vram_mb) << c.configured;
    EXPECT_EQ(read_memory_advice().vram_mb, c.vram_mb) << c.configured;
  }
}

TEST(MemoryPanel, PlanInScriptAndSavingSwitch) {
  DataFolder data;
  EXPECT_FALSE(read_vram_tier().plan_in_script);
  data.install_version("v2.4.0", "ENV_AMD.ps1", std::string_view("Get-MorvaVramPlan -x"));
  data.write_config(R"({"selected":"v2.4.0"})");
  EXPECT_TRUE(read_vram_tier().plan_in_script);
  // Installing the same version again replaces its script. The name has to match in letter case.
  data.install_version("v2.4.0", "ENV_AMD.ps1", std::string_view("get-morvavramplan"));
  EXPECT_FALSE(read_vram_tier().plan_in_script);
  // The name is spelled correctly here, but one byte that is not UTF-8 makes the whole script
  // count as having no plan.
  data.install_version("v2.4.0", "ENV_AMD.ps1", std::string_view("Get-MorvaVramPlan \xFF"));
  EXPECT_FALSE(read_vram_tier().plan_in_script);

  // Blanks around the value are ignored, and after that it must be exactly 0; "00", "false" and an
  // empty value leave saving on.
  const std::pair<std::string, bool> values[] = {
      {" 0 ", true}, {"0", true}, {"00", false}, {"false", false}, {"", false}};
  for (const auto& [value, off] : values) {
    data.fakes.env.vars["PELLMAR_VRAM_SAVING"] = value;
    EXPECT_EQ(read_vram_tier().saving_off, off) << value;
  }
}

TEST(MemoryPanel, AdviceReachFollowsTheSelectedScript) {
  DataFolder data;
  data.fakes.gpus.list = {card(kAmdVendorId, 8192)};
  auto answer = test::call_command("memory_advice");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(),
            R"({"vram_mb":8192,"auto_pct":84,"safe_pct":88,"min_pct":50,"max_pct":95,)"
            R"("kept_mips":[256,4096],"stream_budget":[1000,16000],"inflate_cache":[128,2048],)"
            R"("reach":{"card_budget":false,"stream_budget":false,"kept_mips":false,)"
            R"("inflate_cache":false}})");
  // This script names two of the four settings, so exactly those two turn true. Before it was
  // installed there was no script to search and all four were false.
  data.install_version("v2.4.0", "'CARD_BUDGET_MB' --card-budget $k -eq 'KEPT_MIPS_MB'");
  data.write_config(R"({"selected":"v2.4.0"})");
  answer = test::call_command("memory_advice");
  EXPECT_EQ((*answer)["reach"].dump(),
            R"({"card_budget":true,"stream_budget":false,"kept_mips":true,)"
            R"("inflate_cache":false})");
  auto tier = test::call_command("vram_tier_info");
  ASSERT_TRUE(tier) << tier.error();
  EXPECT_EQ(tier->dump(),
            R"({"tier":"low","vram_mb":8192,"plan_in_script":false,"saving_off":false})");
}

}  // namespace
}  // namespace pm
