#include "launch/launch_env.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/data_folder.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

constexpr std::uint64_t kMiB = 1024 * 1024;

GpuAdapterInfo amd(const char* name, std::uint64_t mb) {
  return GpuAdapterInfo{name, 0x1002, 0x7480, mb * kMiB, 0, false};
}
GpuAdapterInfo nvidia(const char* name, std::uint64_t mb) {
  return GpuAdapterInfo{name, 0x10DE, 0x2684, mb * kMiB, 0, false};
}

Config base_config() {
  Config c;
  c.texture_room = 80;
  c.texture_reserve_mb = 3072;
  return c;
}

const std::string kSwitches = "PELLMAR_LAUNCHER_SWITCHES\n";
const std::string kF10 = kSwitches + "PELLMAR_F10_START\n";

struct Case {
  const char* name;
  const char* tag;
  std::string script;
  std::function<void(Config&)> change;
  std::vector<GpuAdapterInfo> cards;
  Texts args_before;
  EnvList env;
  Texts args_after;
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    test::DataFolder data;
    data.fakes.gpus.list = c.cards;
    Config config = base_config();
    if (c.change) c.change(config);
    ScriptArgs args(c.args_before.begin(), c.args_before.end());
    const EnvList env = build_launch_env(config, c.tag, data.temp.path(), c.script, true, args);
    EXPECT_EQ(env, c.env) << c.name;
    EXPECT_EQ(arg_texts(args), c.args_after) << c.name;
  }
}

const Texts kRoom = {"-TextureRoomPercent", "97", "-NoConsole"};
const Texts kRoom80 = {"-TextureRoomPercent", "80", "-NoConsole"};

TEST(LaunchEnvironment, SwitchListHeadAndVersionForms) {
  const auto set = [](auto f) { return std::function<void(Config&)>(f); };
  run_cases({
      {"old version, nothing chosen but quality",
       "v2.1.4",
       "",
       set([](Config& c) { c.quality = "quality"; }),
       {},
       kRoom,
       {{"PELLMAR_LAUNCHER_SWITCHES", "HDR=1;UPSCALER_SCALE=1"}, {"PELLMAR_NO_AUTO_DEPS", "1"}},
       kRoom},
      {"2.2 defaults",
       "v2.2.0",
       "",
       nullptr,
       {},
       kRoom,
       {{"PELLMAR_LAUNCHER_SWITCHES", ""},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"}},
       kRoom80},
      {"an item after an empty head keeps its separator",
       "v2.2.0",
       kSwitches + "$k -eq 'VEHICLE_AUTO_CENTER'",
       set([](Config& c) { c.vehicle_auto_center = "auto"; }),
       {},
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", ";VEHICLE_AUTO_CENTER=auto"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"}},
       {}},
      {"vehicle value outside the choices",
       "v2.2.0",
       kSwitches + "$k -eq 'VEHICLE_AUTO_CENTER'",
       set([](Config& c) { c.vehicle_auto_center = "Auto"; }),
       {},
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", ""},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"}},
       {}},
      {"hdr off wins over hdr on",
       "v2.2.0",
       "",
       set([](Config& c) { c.hdr_off = c.hdr_on = true; }),
       {},
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", "HDR=0"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"}},
       {}},
      {"hdr on from 2.2",
       "v2.2.0",
       "",
       set([](Config& c) { c.hdr_on = true; }),
       {},
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", ";HDR=1"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"}},
       {}},
      {"ultrawide on; auto is no choice",
       "v2.1.4",
       kSwitches + "$k -eq 'ULTRAWIDE'",
       set([](Config& c) { c.ultrawide = "on"; }),
       {},
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", "HDR=1;ULTRAWIDE=on"}, {"PELLMAR_NO_AUTO_DEPS", "1"}},
       {}},
      {"ray tracing chosen",
       "v2.2.0",
       "",
       set([](Config& c) { c.rt_chosen = c.ray_tracing = true; }),
       {},
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", ";RT=hardware"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"}},
       {}},
      {"sharper textures on AMD",
       "v2.1.4",
       kSwitches + "$k -eq 'REVERB_BYPASS' $TextureProfile $TextureProfile",
       set([](Config& c) { c.amd_profile = "nitidez"; }),
       {amd("AMD Radeon RX 7800 XT", 16368)},
       {"-NoConsole"},
       {{"PELLMAR_LAUNCHER_SWITCHES", "HDR=1;REVERB_BYPASS=1"}, {"PELLMAR_NO_AUTO_DEPS", "1"}},
       {"-NoConsole", "-TextureProfile", "detail"}},
  });
}

TEST(LaunchEnvironment, FrameGenerationByVersion) {
  const auto generator = [](const char* g) {
    return std::function<void(Config&)>([g](Config& c) { c.frame_generator = g; });
  };
  const auto card = std::vector<GpuAdapterInfo>{amd("AMD Radeon RX 7800 XT", 16368)};
  const Texts fsr_args = {"-FsrFrameGeneration", "-Console", "-FrameGenerationStartOff", "x"};
  run_cases({
      {"off before 2.2: the pair itself",
       "v2.1.0",
       "",
       generator("off"),
       card,
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", "FRAME_GENERATION=off;HDR=1"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"MORVA_FRAME_GENERATION", "off"}},
       {}},
      {"off on 2.3 without F10 start: the pair once, from the list",
       "v2.3.0",
       "",
       generator("off"),
       card,
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", "FRAME_GENERATION=off"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"MORVA_FRAME_GENERATION", "off"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"}},
       {}},
      {"off on 2.3 with F10 start: an F10 item",
       "v2.3.0",
       kF10,
       generator("off"),
       card,
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", "FRAME_GENERATION=off"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"},
        {"PELLMAR_F10_START", "frame_generation=off"}},
       {}},
      {"off on 2.5",
       "v2.5.0",
       kF10,
       generator("off"),
       card,
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", "FRAME_GENERATION=off"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"MORVA_FRAME_GENERATION", "off"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"}},
       {}},
      {"fsr on 2.5: only the list",
       "v2.5.0",
       "",
       generator("fsr"),
       card,
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", ";FRAME_GENERATOR=fsr;FRAME_GENERATION=2x"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"}},
       {}},
      {"fsr on 2.4 without F10 start",
       "v2.4.0",
       "",
       generator("fsr"),
       card,
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", ";FRAME_GENERATOR=fsr;FRAME_GENERATION=2x"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"MORVA_FRAME_GENERATION", "2x"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"}},
       {}},
      {"fsr on 2.4 with an F10 choice of its own kept",
       "v2.4.0",
       kF10,
       [](Config& c) {
         c.frame_generator = "fsr";
         c.f10["vsync"] = "on";
       },
       card,
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", ";FRAME_GENERATOR=fsr;FRAME_GENERATION=2x"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"},
        {"PELLMAR_F10_START", "vsync=on;frame_generation=2x"}},
       {}},
      {"xess with the switch list",
       "v2.1.4",
       kSwitches,
       generator("xess"),
       card,
       fsr_args,
       {{"PELLMAR_LAUNCHER_SWITCHES", "XESS_FG=2;HDR=1"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"MORVA_XESS_FG", "2"}},
       {"-Console", "x"}},
      {"xess without the switch list",
       "v2.1.4",
       "",
       generator("xess"),
       card,
       fsr_args,
       {{"PELLMAR_LAUNCHER_SWITCHES", "HDR=1"}, {"PELLMAR_NO_AUTO_DEPS", "1"}},
       fsr_args},
  });
}

TEST(LaunchEnvironment, NvidiaCardsChooseThroughTheGpuItems) {
  const std::string script = kSwitches + "$k -in @('GPU_VENDOR', 'FRAME_GENERATOR')";
  const auto card = std::vector<GpuAdapterInfo>{nvidia("NVIDIA GeForce GTX 1660", 6144)};
  const auto nv = [](const char* g) {
    return std::function<void(Config&)>([g](Config& c) {
      c.frame_generator = "xess";  // ignored: the GPU items decide on NVIDIA
      c.nv_frame_generation = g;
      c.mfg_unlocker = true;
    });
  };
  const auto env = [](const char* items) {
    return EnvList{{"PELLMAR_LAUNCHER_SWITCHES", items},
                   {"PELLMAR_NO_AUTO_DEPS", "1"},
                   {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"}};
  };
  // From 2.5 on only "off" travels as a variable of its own, so the list tells it all.
  run_cases({
      {"fsr",
       "v2.5.0",
       script,
       nv("fsr"),
       card,
       {},
       env(";GPU_VENDOR=NVIDIA;FRAME_GENERATION=2x;FRAME_GENERATOR=fsr"),
       {}},
      {"dlss is no choice of this card",
       "v2.5.0",
       script,
       nv("dlss"),
       card,
       {},
       env(";GPU_VENDOR=NVIDIA"),
       {}},
      {"off",
       "v2.5.0",
       script,
       nv("off"),
       card,
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", ";GPU_VENDOR=NVIDIA;FRAME_GENERATION=off"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"MORVA_FRAME_GENERATION", "off"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"}},
       {}},
      {"fsr before 2.5 also as a variable",
       "v2.4.0",
       script,
       nv("fsr"),
       card,
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", ";GPU_VENDOR=NVIDIA;FRAME_GENERATION=2x;FRAME_GENERATOR=fsr"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"MORVA_FRAME_GENERATION", "2x"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"}},
       {}},
      {"AMD card with the vendor switch",
       "v2.5.0",
       script,
       [](Config& c) { c.frame_generator = "fsr"; },
       {amd("AMD Radeon RX 6600", 8176)},
       {},
       env(";FRAME_GENERATOR=fsr;FRAME_GENERATION=2x;GPU_VENDOR=AMD"),
       {}},
  });
}

TEST(LaunchEnvironment, VideoMemorySizes) {
  const std::string budget = "'CARD_BUDGET_MB' --card-budget";
  const auto manual = [](std::uint32_t room) {
    return std::function<void(Config&)>([room](Config& c) {
      c.vram_manual = true;
      c.texture_room = room;
    });
  };
  run_cases({
      {"manual room, budget taken: room 95 of 8176 MB",
       "v2.2.0",
       budget,
       manual(99),
       {amd("AMD Radeon RX 6600", 8176)},
       kRoom,
       {{"PELLMAR_LAUNCHER_SWITCHES", ";CARD_BUDGET_MB=7767"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"}},
       kRoom80},
      {"budget below 100 GiB-percent is not handed over",
       "v2.2.0",
       budget,
       manual(40),
       {amd("AMD Radeon RX 6400", 1000)},
       kRoom,
       {{"PELLMAR_LAUNCHER_SWITCHES", ""},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"}},
       kRoom80},
      {"no budget: the room itself",
       "v2.2.0",
       "",
       manual(40),
       {amd("AMD Radeon RX 6400", 1000)},
       kRoom,
       {{"PELLMAR_LAUNCHER_SWITCHES", ""},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "50"}},
       {"-TextureRoomPercent", "50", "-NoConsole"}},
      {"budget taken but no card: the room",
       "v2.2.0",
       budget,
       manual(70),
       {},
       {"x"},
       {{"PELLMAR_LAUNCHER_SWITCHES", ""},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "70"}},
       {"x"}},
      {"the other sizes, whenever taken and set",
       "v2.2.0",
       "'STREAM_BUDGET_MB' --stream-budget $k -eq 'KEPT_MIPS_MB' $k -eq 'INFLATE_CACHE_MB'",
       [](Config& c) {
         c.stream_budget_mb = 1536;
         c.kept_mips_mb = 256;
         c.inflate_cache_mb = 64;
       },
       {},
       {"-TextureRoomPercent"},
       {{"PELLMAR_LAUNCHER_SWITCHES", ";STREAM_BUDGET_MB=1536"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"},
        {"MORVA_KEPT_MIPS_MB", "256"},
        {"MORVA_INFLATE_CACHE_MB", "64"}},
       {"-TextureRoomPercent"}},
      {"sizes before 2.2 are not handed over",
       "v2.1.4",
       "'STREAM_BUDGET_MB' --stream-budget $k -eq 'KEPT_MIPS_MB'",
       [](Config& c) { c.stream_budget_mb = c.kept_mips_mb = 100; },
       {},
       kRoom,
       {{"PELLMAR_LAUNCHER_SWITCHES", "HDR=1"}, {"PELLMAR_NO_AUTO_DEPS", "1"}},
       kRoom},
  });
}

TEST(LaunchEnvironment, F10StartAndPictures) {
  const auto card = std::vector<GpuAdapterInfo>{amd("AMD Radeon RX 7800 XT", 16368)};
  const auto with_f10 = [](std::map<std::string, std::string> f10) {
    return std::function<void(Config&)>([f10](Config& c) { c.f10 = f10; });
  };
  run_cases({
      {"ray tracing switched off drops the rt rows",
       "v2.2.0",
       kF10,
       [](Config& c) {
         c.rt_chosen = true;
         c.f10 = {{"ray_tracing", "full"}, {"vsync", "on"}};
       },
       card,
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", ";RT=off"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"},
        {"PELLMAR_F10_START", "vsync=on"}},
       {}},
      {"values the card cannot use, and the resolution",
       "v2.1.4",
       kF10,
       with_f10({{"upscaler", "dlss"},
                 {"fsr_version", "4"},
                 {"resolution", "2560x1440"},
                 {"gamma", "12"},
                 {"motion_blur", "off"}}),
       card,
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", "HDR=1;RESOLUTION=2560x1440"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_F10_START", "motion_blur=off"}},
       {}},
      {"fsr 4 on an RX 9000",
       "v2.1.4",
       kF10,
       with_f10({{"fsr_version", "4"}}),
       {amd("AMD Radeon RX 9070 XT", 16304)},
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", "HDR=1"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_F10_START", "fsr_version=4"}},
       {}},
      {"F10 choices without the capability",
       "v2.1.4",
       kSwitches,
       with_f10({{"vsync", "on"}}),
       card,
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", "HDR=1"}, {"PELLMAR_NO_AUTO_DEPS", "1"}},
       {}},
      {"upscaler mode in F10 takes over the scale",
       "v2.2.0",
       kF10,
       [](Config& c) {
         c.quality = "performance";
         c.f10 = {{"upscaler_mode", "quality"}};
       },
       card,
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", ""},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"},
        {"PELLMAR_F10_START", "upscaler_mode=quality"}},
       {}},
      {"the scale without that entry",
       "v2.2.0",
       kF10,
       [](Config& c) { c.quality = "performance"; },
       card,
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", ""},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"MORVA_UPSCALER_SCALE", "0.5"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"}},
       {}},
      {"an own picture takes over the scale",
       "v2.2.0",
       "MORVA-PICTURE-MODES",
       [](Config& c) {
         c.quality = "quality";
         c.own_picture = "series-s-fsr";
       },
       card,
       {"-NoConsole"},
       {{"PELLMAR_LAUNCHER_SWITCHES", ""},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_PICTURE_MODE", "series-s-fsr"},
        {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"}},
       {"-NoConsole", "-Console", "series-s"}},
      {"native 1440p is a series-x console",
       "v2.1.4",
       "MORVA-PICTURE-MODES",
       [](Config& c) { c.own_picture = "native-1440p"; },
       card,
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", "HDR=1"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_PICTURE_MODE", "native-1440p"}},
       {"-Console", "series-x"}},
      {"a picture outside the list",
       "v2.1.4",
       "MORVA-PICTURE-MODES",
       [](Config& c) { c.own_picture = "cinema"; },
       card,
       {},
       {{"PELLMAR_LAUNCHER_SWITCHES", "HDR=1"}, {"PELLMAR_NO_AUTO_DEPS", "1"}},
       {}},
  });
}

}  // namespace
}  // namespace pm
