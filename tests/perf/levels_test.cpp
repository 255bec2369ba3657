/*
 * Tests the three quality levels: which one is recommended for a machine's memory, and which
 * picture and options each one sets. Recommendation depends on video and main memory, while the
 * options also depend on the graphics card, the screen height and whether local shadows can be
 * set. level_options brings both together in a LevelPreset, and level_preset_json gives it the
 * form that is sent out. The helpers build small machines and cards so that each case shows just
 * the facts that matter.
 */
#include "perf/levels.hpp"

#include <gtest/gtest.h>

namespace pm {
namespace {

PcInfo machine(std::uint64_t vram_mb, std::uint64_t ram_mb, std::uint32_t height = 1080) {
  PcInfo pc;
  pc.vram_mb = vram_mb;
  pc.ram_mb = ram_mb;
  pc.height = height;
  return pc;
}

// The rx9000 context sets amd as well, so it gets what a recent AMD card gets plus its own extra
// option.
GpuContext recent_amd() { return {.amd = true}; }
GpuContext rx9000() { return {.amd = true, .amd_rx9000 = true}; }
GpuContext nvidia_other() { return {.nvidia = true}; }

// Keeps the options in their listed order, so the comparisons below fail on a changed order too.
std::string options_text(const LevelPreset& p) {
  std::string out;
  for (const auto& [k, v] : p.options) out += k + "=" + v + ";";
  return out;
}

TEST(QualityLevels, RecommendedLevelByMemory) {
  // Both memories must reach a level, so 12288 MB of video memory with 8192 MB of main memory is
  // low. High starts at 11.5 GiB (11776 MB) of video memory: 11775 gives medium. Low begins just
  // under 7.5 GiB, at 7679. Values of 0, and 511 for video memory, count as not known and give
  // medium, even beside 4096 MB of main memory.
  const std::tuple<std::uint64_t, std::uint64_t, std::string_view> cases[] = {
      {8192, 16384, "medium"}, {12288, 16384, "high"},   {12288, 8192, "low"},
      {0, 4096, "medium"},     {511, 65536, "medium"},   {8192, 0, "medium"},
      {11776, 15872, "high"},  {11775, 15872, "medium"}, {7679, 32768, "low"},
      {6144, 16384, "low"},    {8192, 11775, "low"},
  };
  for (const auto& [vram, ram, level] : cases) {
    EXPECT_EQ(recommended_level(machine(vram, ram)), level) << vram << " / " << ram;
    int recommended = 0;
    for (const auto name : kLevelNames) {
      const auto p = level_options(name, machine(vram, ram), recent_amd(), true);
      ASSERT_TRUE(p);
      recommended += p->recommended ? 1 : 0;
      EXPECT_EQ(p->recommended, name == level) << vram << " / " << ram << " " << name;
    }
    // Catches an expected level that is none of the three names, in which case no preset would be
    // marked.
    EXPECT_EQ(recommended, 1);
  }
}

TEST(QualityLevels, OptionsFollowTheMachineAndTheCard) {
  struct Case {
    std::string_view level;
    PcInfo pc;
    GpuContext context;
    bool shadows;
    std::string picture;
    bool ray_tracing;
    std::string options;
  };
  // Textures drop one level for 6144 MB, but not when the size is 0 or 8192 MB. The 1080p picture
  // needs the high level and a screen taller than 1080. Ray tracing is lite on medium and full on
  // high, and stays off for low and for the other NVIDIA cards. The local shadow row needs an RX
  // 9000 card and the shadows flag; clearing the flag drops that row and leaves ray tracing at
  // full.
  const Case cases[] = {
      {"low", machine(6144, 16384), recent_amd(), true, "series-s-fsr", false,
       "upscaler_mode=performance;anisotropy=4x;texture_detail=1 level down;crowd_density=75%;"
       "traffic_density=75%;"},
      {"low", machine(0, 16384), recent_amd(), true, "series-s-fsr", false,
       "upscaler_mode=performance;anisotropy=4x;texture_detail=full;crowd_density=75%;"
       "traffic_density=75%;"},
      {"low", machine(8192, 16384), nvidia_other(), true, "series-s-fsr", false,
       "upscaler_mode=performance;anisotropy=4x;texture_detail=full;crowd_density=75%;"
       "traffic_density=75%;"},
      {"medium", machine(8192, 16384), recent_amd(), true, "series-s-fsr", true,
       "anisotropy=16x;texture_detail=full;ray_tracing=lite;"},
      {"medium", machine(8192, 16384), nvidia_other(), true, "series-s-fsr", false,
       "anisotropy=16x;texture_detail=full;"},
      {"high", machine(16384, 32768, 1440), rx9000(), true, "1080p-fsr", true,
       "anisotropy=16x;texture_detail=full;ray_tracing=full;rt_local_shadows=low;"},
      {"high", machine(16384, 32768, 1080), rx9000(), false, "series-s-fsr", true,
       "anisotropy=16x;texture_detail=full;ray_tracing=full;"},
      {"medium", machine(16384, 32768), rx9000(), true, "series-s-fsr", true,
       "anisotropy=16x;texture_detail=full;ray_tracing=lite;rt_local_shadows=low;"},
      {"medium", machine(16384, 32768), recent_amd(), true, "series-s-fsr", true,
       "anisotropy=16x;texture_detail=full;ray_tracing=lite;"},
      // No card at all: the ray-tracing rows are not offered.
      {"high", machine(0, 0, 2160), GpuContext{}, true, "1080p-fsr", false,
       "anisotropy=16x;texture_detail=full;"},
  };
  for (const Case& c : cases) {
    const auto p = level_options(c.level, c.pc, c.context, c.shadows);
    ASSERT_TRUE(p) << c.level;
    EXPECT_EQ(p->level, c.level);
    EXPECT_EQ(p->picture, c.picture) << c.level << " " << c.options;
    EXPECT_EQ(p->ray_tracing, c.ray_tracing) << c.level << " " << c.options;
    EXPECT_EQ(options_text(*p), c.options) << c.level;
  }
}

TEST(QualityLevels, OnlyTheThreeNamesExactly) {
  // Names are compared byte for byte, so a capital letter or a trailing blank gives no preset
  // instead of a nearby one.
  for (const auto name : {"Medium", "", "ultra", "low "}) {
    EXPECT_FALSE(level_options(name, machine(8192, 16384), recent_amd(), true)) << name;
  }
  const auto p = level_options("low", machine(6144, 8192), recent_amd(), true);
  // The options go out as a list of pairs and not as an object, which keeps their order part of
  // the form.
  EXPECT_EQ(level_preset_json(*p).dump(),
            R"({"level":"low","recommended":true,"picture":"series-s-fsr","ray_tracing":false,)"
            R"("options":[["upscaler_mode","performance"],["anisotropy","4x"],)"
            R"(["texture_detail","1 level down"],["crowd_density","75%"],)"
            R"(["traffic_density","75%"]]})");
}

}  // namespace
}  // namespace pm
