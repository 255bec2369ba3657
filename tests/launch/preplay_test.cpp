#include "launch/launch_plan.hpp"
#include "launch/preplay.hpp"

#include <gtest/gtest.h>

#include "launch/cpu_features.hpp"
#include "support/data_folder.hpp"
#include "util/path_text.hpp"

namespace fs = std::filesystem;

namespace pm {
namespace {

using test::DataFolder;

constexpr std::string_view kSwitchesScript =
    "# PELLMAR_LAUNCHER_SWITCHES PELLMAR_F10_START\n"
    "param(\n  [ValidateSet('normal', 'rt-lite', 'none')]\n  [string]$Experiment = 'normal'\n)\n";

std::vector<std::string> codes(const std::vector<PreplayCheck>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.code);
  return out;
}

const PreplayCheck* find(const std::vector<PreplayCheck>& rows, std::string_view code) {
  for (const auto& r : rows)
    if (r.code == code) return &r;
  return nullptr;
}

GpuAdapterInfo adapter(std::string name, std::uint32_t vendor, std::uint64_t vram_mb) {
  GpuAdapterInfo a;
  a.name = std::move(name);
  a.vendor_id = vendor;
  a.dedicated_video_memory = vram_mb << 20;
  return a;
}

void make_file(const fs::path& path, std::uintmax_t size) {
  DataFolder::write_file(path, "");
  fs::resize_file(path, size);
}

fs::path game_folder(DataFolder& data) {
  const fs::path game = data.temp.path() / "game";
  make_file(game / "game_scarlett_master.exe", 1);
  data.write_config(Json{{"game_dir", utf8_of(game)}}.dump());
  return game;
}

TEST(PreplayChecks, ABareMachineGivesTheSevenRowsInOrder) {
  DataFolder data;
  const auto rows = run_preplay_checks("");
  EXPECT_EQ(codes(rows), (std::vector<std::string>{"running", "folder", "disk", "ram", "commit",
                                                   "prepared", "driver"}));
  EXPECT_EQ(find(rows, "folder")->level, "warn");
  EXPECT_EQ(find(rows, "prepared")->level, "unknown");
  EXPECT_EQ(find(rows, "driver")->level, "warn");  // no hardware adapter at all
  EXPECT_EQ(find(rows, "running")->level, "ok");

  data.fakes.processes.set({{7, "PELLMAR-AMD.EXE"}});
  EXPECT_EQ(run_preplay_checks("")[0].level, "block");
}

TEST(PreplayChecks, RowsAreWrittenCompactlyWithEveryKey) {
  const std::vector<PreplayCheck> rows{{"ram", "warn", 5, {}},
                                       {"dlls", "warn", std::nullopt, {"D3D12\\D3D12Core.dll"}}};
  EXPECT_EQ(serialize_preplay_checks(rows).dump(),
            R"([{"code":"ram","level":"warn","value":5,"files":[]},)"
            R"({"code":"dlls","level":"warn","value":null,"files":["D3D12\\D3D12Core.dll"]}])");
}

TEST(PreplayChecks, MemoryCommitAndDiskThresholds) {
  struct Case {
    std::uint64_t avail_mib, commit_mib, disk_gib;
    std::string ram, commit, disk;
    std::uint64_t ram_value, commit_value;
  };
  const Case cases[] = {
      {6143, 8191, 9, "warn", "warn", "warn", 5, 7},
      {6144, 8192, 10, "ok", "ok", "ok", 6, 8},
      {0, 0, 0, "warn", "warn", "warn", 0, 0},
  };
  for (const auto& c : cases) {
    DataFolder data;
    data.fakes.system.status.available_physical = c.avail_mib << 20;
    data.fakes.system.status.commit_used = 1ull << 30;
    data.fakes.system.status.commit_limit = (1ull << 30) + (c.commit_mib << 20);
    data.fakes.system.free_bytes = (c.disk_gib << 30) + 12345;
    const auto rows = run_preplay_checks("");
    EXPECT_EQ(find(rows, "ram")->level, c.ram);
    EXPECT_EQ(find(rows, "ram")->value, c.ram_value);
    EXPECT_EQ(find(rows, "commit")->level, c.commit);
    EXPECT_EQ(find(rows, "commit")->value, c.commit_value);
    EXPECT_EQ(find(rows, "disk")->level, c.disk);
    EXPECT_EQ(find(rows, "disk")->value, c.disk_gib);
  }
  DataFolder data;
  data.fakes.system.memory_error = "no (os error 5)";
  data.fakes.system.disk_error = "no (os error 2)";
  const auto rows = run_preplay_checks("");
  for (const auto code : {"ram", "commit", "disk"}) {
    EXPECT_EQ(find(rows, code)->level, "unknown") << code;
    EXPECT_EQ(find(rows, code)->value, std::nullopt) << code;
  }
  data.fakes.system.disk_error.reset();
  data.forget_local_app_data();
  EXPECT_EQ(find(run_preplay_checks(""), "disk")->level, "unknown");
}

// Without the variable (Linux) the data folder is the XDG one, and the free space measured is
// that folder's.
TEST(PreplayChecks, FreeDiskIsMeasuredWhereTheDataFolderIsWithoutTheVariable) {
  DataFolder data;
  data.fakes.env.vars.erase("LOCALAPPDATA");
  data.fakes.system.free_bytes = 42ull << 30;
  const auto rows = run_preplay_checks("");
  const auto disk = find(rows, "disk");
  EXPECT_EQ(disk->level, "ok");
  EXPECT_EQ(disk->value, 42u);
}

TEST(PreplayChecks, GameFilesBesideTheExecutable) {
  struct Case {
    std::optional<std::uintmax_t> ttpf;
    bool appdata;
    std::string ttpf_level;
    std::optional<std::uint64_t> ttpf_value;
    std::string appdata_level;
  };
  const Case cases[] = {
      {kTtpfBytes, true, "ok", std::nullopt, "ok"},
      {kTtpfBytes - 1, false, "warn", kTtpfBytes - 1, "warn"},
      {std::nullopt, true, "warn", std::nullopt, "ok"},
  };
  for (const auto& c : cases) {
    DataFolder data;
    const fs::path game = game_folder(data);
    if (c.ttpf) make_file(game / "data" / "ttdb" / "graphics" / "ttdb_graphics.ttpf", *c.ttpf);
    if (c.appdata) make_file(game / "appdata0.rpf", 3);
    const auto rows = run_preplay_checks("");
    EXPECT_EQ(find(rows, "folder")->level, "ok");
    ASSERT_TRUE(find(rows, "ttpf"));
    EXPECT_EQ(find(rows, "ttpf")->level, c.ttpf_level);
    EXPECT_EQ(find(rows, "ttpf")->value, c.ttpf_value);
    EXPECT_EQ(find(rows, "appdata0")->level, c.appdata_level);
  }
  // A folder named like the executable is not the game.
  DataFolder data;
  const fs::path game = data.temp.path() / "game";
  fs::create_directories(game / "game_scarlett_master.exe");
  data.write_config(Json{{"game_dir", utf8_of(game)}}.dump());
  const auto rows = run_preplay_checks("");
  EXPECT_EQ(find(rows, "folder")->level, "warn");
  EXPECT_EQ(find(rows, "ttpf"), nullptr);
}

TEST(PreplayChecks, DriverAndGraphicsCard) {
  GpuAdapterInfo software = adapter("Basic Render Driver", 0x1414, 0);
  software.software = true;
  struct Case {
    const char* what;
    std::vector<GpuAdapterInfo> adapters;
    std::vector<bool> drivers;
    std::vector<std::optional<std::uint32_t>> mesh;
    std::string driver;
    std::optional<std::string> gpu;
  };
  const Case cases[] = {
      {"only the software adapter", {software}, {true}, {1}, "warn", std::nullopt},
      {"RX 5600M is refused even with mesh shaders",
       {adapter("AMD Radeon RX 5600M", 0x1002, 6128)},
       {true},
       {1},
       "ok",
       "warn"},
      {"RX 590 is judged by its mesh tier",
       {adapter("AMD Radeon RX 590", 0x1002, 8192)},
       {true},
       {0},
       "ok",
       "warn"},
      {"RX 590 without a device answer has no row",
       {adapter("AMD Radeon RX 590", 0x1002, 8192)},
       {true},
       {std::nullopt},
       "ok",
       std::nullopt},
      {"four digits after rx 5 do not match",
       {adapter("AMD Radeon RX 56000", 0x1002, 8192)},
       {true},
       {1},
       "ok",
       "ok"},
      {"Pro W5700 without a device answer",
       {adapter("AMD Radeon Pro W5700", 0x1002, 8192)},
       {true},
       {std::nullopt},
       "ok",
       "warn"},
      {"the name rule is AMD's only",
       {adapter("Radeon RX 5700 clone", 0x10DE, 8192)},
       {true},
       {1},
       "ok",
       "ok"},
      {"equal memory: the first is judged",
       {adapter("NVIDIA A", 0x10DE, 8192), adapter("NVIDIA B", 0x10DE, 8192)},
       {false, true},
       {0, 1},
       "ok",
       "warn"},
      {"a larger later card is judged",
       {adapter("Intel UHD", 0x8086, 128), adapter("AMD Radeon RX 7900 XTX", 0x1002, 24560)},
       {true, true},
       {0, 1},
       "ok",
       "ok"},
  };
  for (const auto& c : cases) {
    DataFolder data;
    data.fakes.gpus.list = c.adapters;
    data.fakes.pc.drivers = c.drivers;
    data.fakes.pc.mesh_tiers = c.mesh;
    const auto rows = run_preplay_checks("");
    EXPECT_EQ(find(rows, "driver")->level, c.driver) << c.what;
    const PreplayCheck* gpu = find(rows, "gpu");
    EXPECT_EQ(gpu ? std::optional<std::string>(gpu->level) : std::nullopt, c.gpu) << c.what;
  }
  DataFolder data;
  data.fakes.gpus.listable = false;
  const auto rows = run_preplay_checks("");
  EXPECT_EQ(find(rows, "driver")->level, "unknown");
  EXPECT_EQ(find(rows, "gpu"), nullptr);
}

TEST(PreplayChecks, RdnaOneNames) {
  const std::pair<std::string_view, bool> cases[] = {
      {"AMD Radeon RX 5700 XT", true}, {"amd radeon rx 5500", true},
      {"AMD Radeon RX 5600M", true},   {"AMD Radeon RX 580", false},
      {"AMD Radeon RX 6600", false},   {"AMD Radeon RX 56000", false},
      {"AMD Radeon Pro W5500", true},  {"RX 5 RX 5300", true},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_rdna1_name(name), expected) << name;
}

TEST(PreplayChecks, PreparationRowsAndVersionFiles) {
  DataFolder data;
  // A version the launcher has nothing left to prepare for, whatever its markers say.
  const PreparationCheck real = set_preparation_check(
      [](const Config&, const fs::path&, std::string_view) { return false; });
  // An engine-preload version (before the script route began): no "dlls", never "firststart".
  const fs::path old_version = data.install_version("v0.1.0", "param()\n");
  auto rows = run_preplay_checks("v0.1.0");
  EXPECT_EQ(find(rows, "prepared")->level, "info");
  EXPECT_EQ(find(rows, "dlls"), nullptr);
  DataFolder::write_file(old_version / "build-info.json", R"({"sha256":"ab12000000000000000000000000000000000000000000000000000000000000"})");
  DataFolder::write_file(data.launcher_dir() / "prepared.json", R"({"ab12000000000000000000000000000000000000000000000000000000000000:normal": 1700000000})");
  EXPECT_EQ(find(run_preplay_checks("v0.1.0"), "prepared")->level, "ok");

  // A version that prepares through its own script.
  const fs::path v = data.install_version("v2.4.0", kSwitchesScript);
  rows = run_preplay_checks("v2.4.0");
  EXPECT_EQ(find(rows, "firststart")->level, "info");
  make_file(data.data_dir() / "morva-cache" / "pipelines" / "created-pipelines.bin", 10);
  rows = run_preplay_checks("v2.4.0");
  EXPECT_EQ(find(rows, "firststart")->level, "ok");
  ASSERT_EQ(rows.back().code, "dlls");
  EXPECT_EQ(rows.back().level, "warn");
  EXPECT_EQ(
      rows.back().files,
      (std::vector<std::string>{
          "SDL3.dll", "D3D12\\D3D12Core.dll", "fsr\\amd_fidelityfx_loader_dx12.dll",
          "fsr\\amd_fidelityfx_upscaler_dx12.dll", "fsr\\amd_fidelityfx_framegeneration_dx12.dll",
          "msvcp140.dll", "vcruntime140.dll", "vcruntime140_1.dll"}));

  for (const auto name : {"SDL3.dll", "D3D12/D3D12Core.dll", "fsr/amd_fidelityfx_loader_dx12.dll",
                          "fsr/amd_fidelityfx_upscaler_dx12.dll",
                          "fsr/amd_fidelityfx_framegeneration_dx12.dll", "vcruntime140.dll"}) {
    make_file(v / name, 1);
  }
  const fs::path windows = data.temp.path() / "Windows";
  data.fakes.env.vars["SystemRoot"] = utf8_of(windows);
  make_file(windows / "System32" / "msvcp140.dll", 1);
  rows = run_preplay_checks("v2.4.0");
  EXPECT_EQ(rows.back().files, (std::vector<std::string>{"vcruntime140_1.dll"}));
  make_file(windows / "System32" / "vcruntime140_1.dll", 1);
  rows = run_preplay_checks("v2.4.0");
  EXPECT_EQ(rows.back().level, "ok");
  EXPECT_TRUE(rows.back().files.empty());
  set_preparation_check(real);
}

class Preflight : public ::testing::Test {
 protected:
  void SetUp() override { reset_cpu_features_for_tests(); }
  void TearDown() override { reset_cpu_features_for_tests(); }
  DataFolder data;

  void windows_build(std::string build) {
    data.fakes.registry.set_string(RegistryHive::LocalMachine,
                                   "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                   "CurrentBuild", std::move(build));
  }
  void complete_fsr(const fs::path& folder) {
    for (const auto name : {"amd_fidelityfx_loader_dx12.dll", "amd_fidelityfx_upscaler_dx12.dll",
                            "amd_fidelityfx_framegeneration_dx12.dll"}) {
      make_file(folder / name, 1);
    }
  }
  std::vector<std::string> reasons(std::string_view tag) {
    auto r = preflight_reasons(tag);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::vector<std::string>{};
  }
};

TEST_F(Preflight, UnresolvedVersionsFailWithTheirText) {
  EXPECT_EQ(preflight_reasons("nonsense").error(), "invalid version");
  EXPECT_EQ(preflight_reasons("v2.4.0").error(), "this version is not installed");
}

TEST_F(Preflight, VisualCppRuntime) {
  const fs::path v = data.install_version("v2.4.0", kSwitchesScript);
  complete_fsr(v / "fsr");
  EXPECT_EQ(reasons("v2.4.0"), std::vector<std::string>{});  // no SystemRoot: not asked
  const fs::path windows = data.temp.path() / "Windows";
  data.fakes.env.vars["SystemRoot"] = utf8_of(windows);
  make_file(windows / "System32" / "msvcp140.dll", 1);
  make_file(windows / "System32" / "vcruntime140.dll", 1);
  make_file(v / "vcruntime140_1.dll", 1);
  EXPECT_EQ(reasons("v2.4.0"), std::vector<std::string>{});
  fs::remove(windows / "System32" / "msvcp140.dll");
  EXPECT_EQ(reasons("v2.4.0"), std::vector<std::string>{"vcruntime"});
}

TEST_F(Preflight, ProcessorTargets) {
  const fs::path v = data.install_version("v2.4.0", kSwitchesScript);
  complete_fsr(v / "fsr");
  // AVX2 and friends without MOVBE, on an AMD processor without CLWB.
  test::FakeCpuId& cpu = data.fakes.cpu;
  cpu.leaves[{0, 0}] = CpuRegisters{0x10, 0x68747541, 0x444D4163, 0x69746E65};  // AuthenticAMD
  cpu.leaves[{1, 0}] =
      CpuRegisters{0, 0, (1u << 12) | (1u << 26) | (1u << 27) | (1u << 28) | (1u << 29), 0};
  cpu.leaves[{7, 0}] = CpuRegisters{0, (1u << 3) | (1u << 5) | (1u << 8), 1u << 22, 0};
  cpu.leaves[{0x80000000u, 0}] = CpuRegisters{0x80000008u, 0, 0, 0};
  cpu.leaves[{0x80000001u, 0}] = CpuRegisters{0, 0, (1u << 5) | (1u << 6), 0};
  cpu.xcr0 = 7;
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {R"({"cpuTarget":"x86-64-v3"})", {"cpu3"}},
      {R"({"cpuTarget":"znver2"})", {"cpu"}},
      {R"({"cpuTarget":"x86-64-v2"})", {}},
      {R"({"cpuTarget":"znver3"})", {}},
      {R"({"cpuTarget":3})", {}},
      {R"(not json)", {}},
  };
  for (const auto& [info, expected] : cases) {
    DataFolder::write_file(v / "build-info.json", info);
    EXPECT_EQ(reasons("v2.4.0"), expected) << info;
  }
  // The same processor with MOVBE and CLWB meets both targets; the features are read once
  // per process, so the cache is dropped first.
  cpu.leaves[{1, 0}].ecx |= 1u << 22;
  cpu.leaves[{7, 0}].ebx |= 1u << 24;
  reset_cpu_features_for_tests();
  for (const auto target : {"x86-64-v3", "znver2"}) {
    DataFolder::write_file(v / "build-info.json", Json{{"cpuTarget", target}}.dump());
    EXPECT_EQ(reasons("v2.4.0"), std::vector<std::string>{}) << target;
  }
}

TEST_F(Preflight, Direct3DRuntimeOfOlderWindows) {
  struct Case {
    const char* what;
    std::optional<std::string> build;
    std::optional<std::uint32_t> model;
    std::uint32_t runtime_knows;
    bool own_core;
    bool expected;
  };
  const Case cases[] = {
      {"Windows 11", "22000", 0x60, 0xFF, false, false},
      {"Windows 10 reaching 6.6", "19045", 0x66, 0xFF, false, false},
      {"Windows 10 below 6.6", "19045", 0x65, 0xFF, false, true},
      {"a private runtime", "19045", 0x65, 0xFF, true, false},
      {"a runtime that does not know 6.6", "19045", 0x65, 0x65, false, true},
      {"no answer at all counts as modern", "19045", std::nullopt, 0xFF, false, false},
      {"a leading plus", "+19045", 0x60, 0xFF, false, true},
      {"a leading minus", "-19045", 0x60, 0xFF, false, false},
      {"no build", std::nullopt, 0x60, 0xFF, false, false},
  };
  for (const auto& c : cases) {
    DataFolder fresh;
    const fs::path v = fresh.install_version("v2.4.0", kSwitchesScript);
    complete_fsr(v / "fsr");
    if (c.build) {
      fresh.fakes.registry.set_string(RegistryHive::LocalMachine,
                                      "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                      "CurrentBuild", *c.build);
    }
    fresh.fakes.gpus.list = {adapter("AMD Radeon RX 6600", 0x1002, 8176)};
    fresh.fakes.pc.devices = {true};
    fresh.fakes.pc.shader_models = {c.model};
    fresh.fakes.pc.runtime_knows_up_to = c.runtime_knows;
    if (c.own_core) make_file(v / "D3D12" / "D3D12Core.dll", 1);
    auto r = preflight_reasons("v2.4.0");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r == std::vector<std::string>{"d3d12"}, c.expected) << c.what;
  }
}

// The provider's files are looked for in the data folder the launcher uses, also where the
// variable is not set (Linux, whose data folder is the XDG one).
TEST_F(Preflight, FsrFilesAreLookedForInTheDataFolderWithoutTheVariable) {
  data.install_version("v0.1.0", "param()\n");
  data.fakes.env.vars.erase("LOCALAPPDATA");
  EXPECT_EQ(reasons("v0.1.0"), std::vector<std::string>{"fsr"});
  complete_fsr(data.data_dir() / "providers" / "fidelityfx-v2.4.0");
  EXPECT_EQ(reasons("v0.1.0"), std::vector<std::string>{});
}

TEST_F(Preflight, FsrFilesAndTheFrameGenerationPicture) {
  data.install_version("v0.1.0", "param()\n");
  const fs::path provider = data.data_dir() / "providers" / "fidelityfx-v2.4.0";
  EXPECT_EQ(reasons("v0.1.0"), std::vector<std::string>{"fsr"});  // no settings file
  complete_fsr(provider);
  EXPECT_EQ(reasons("v0.1.0"), std::vector<std::string>{});
  fs::resize_file(provider / "amd_fidelityfx_loader_dx12.dll", 0);  // an empty file is missing
  EXPECT_EQ(reasons("v0.1.0"), std::vector<std::string>{"fsr"});

  data.write_settings("PELLMAR_MENU_PICTURE=series-x\nPELLMAR_MENU_FRAMEGEN=2\n");
  EXPECT_EQ(reasons("v0.1.0"), std::vector<std::string>{"fgpic"});
  data.write_settings("PELLMAR_MENU_PICTURE=series-x\nPELLMAR_MENU_FRAMEGEN=0\n");
  EXPECT_EQ(reasons("v0.1.0"), std::vector<std::string>{});

  // The script route looks only at the version's own fsr folder.
  const fs::path v = data.install_version("v2.4.0", kSwitchesScript);
  data.write_settings("PELLMAR_MENU_PICTURE=series-x\nPELLMAR_MENU_FRAMEGEN=2\n");
  EXPECT_EQ(reasons("v2.4.0"), std::vector<std::string>{"fsr"});
  complete_fsr(v / "fsr");
  EXPECT_EQ(reasons("v2.4.0"), std::vector<std::string>{});
}

TEST(Experiments, TheScriptsValidationListBeforeTheParameter) {
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {kSwitchesScript, {"normal", "rt-lite"}},
      {"\xEF\xBB\xBF[ValidateSet('a-1','b')][string]$Experiment", {"a-1", "b"}},
      {"[ValidateSet(\"normal\", 'x_y', 'x.y', 'ok')]\n[string]$Experiment", {"ok"}},
      {"[ValidateSet('first')] [ValidateSet('second')] [string]$Experiment", {"second"}},
      {"[string]$Experiment\n[ValidateSet('after')][string]$Other", {}},
      {"[ValidateSet('x'", {}},
      {"no parameter at all", {}},
  };
  for (const auto& [script, expected] : cases) {
    DataFolder data;
    data.install_version("v2.4.0", script);
    EXPECT_EQ(version_experiments("v2.4.0"), expected) << script;
  }
  DataFolder data;
  EXPECT_EQ(version_experiments(""), std::vector<std::string>{});
  EXPECT_EQ(version_experiments("v2.4.0"), std::vector<std::string>{});
  EXPECT_EQ(test::call_command("experiments", {{"tag", "not a tag"}}), Json::array());
}

class CrashOffer : public ::testing::Test {
 protected:
  DataFolder data;
  fs::path logs() const { return data.data_dir() / "amd-preload-v1" / "logs"; }
  void run(std::string_view name, std::optional<std::string_view> exit_record,
           std::string_view log_text = "", int age_seconds = 0) {
    const fs::path log = logs() / std::string(name);
    DataFolder::write_file(log, log_text);
    fs::last_write_time(log, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
    if (exit_record)
      DataFolder::write_file(logs() / (std::string(name) + ".exit.json"), *exit_record);
  }
};

TEST_F(CrashOffer, ExitRecordForms) {
  struct Case {
    std::string_view record;
    std::string_view log;
    bool offered;
  };
  const Case cases[] = {
      {R"({"ExitCode": 0})", "panicked", false},
      {R"({"ExitCode": 3221225786})", "panicked", false},
      {R"({"ExitCode": -1073741510})", "panicked", false},
      {R"({"ExitCode": 4294967296})", "panicked", false},  // low 32 bits: 0
      {R"({"ExitCode": 101})", "", true},
      {R"({"ExitCode": 3221225477})", "", true},  // 0xC0000005
      {R"({"ExitCode": -1})", "", true},
      {"\xEF\xBB\xBF{\"ExitCode\": 101, \"Other\": [1]}", "", true},
      {R"({"ExitCode": "101"})", "", false},
      {R"({"ExitCode": 101.0})", "", false},
      {R"({"ExitCode": 1e2})", "", false},
      {R"({"ExitCode": 9223372036854775808})", "", false},
      {R"({"Code": 101})", "", false},
      {R"([101])", "", false},
      {R"({"ExitCode": 101)", "", false},
      {R"({"ExitCode": 1})", "", false},
      {R"({"ExitCode": 1})", "thread 'main' panicked at", true},
      {R"({"ExitCode": 1})", "DXGI_ERROR_DEVICE_HUNG", true},
      {R"({"ExitCode": 1})", "host GPU device removed", true},
      {R"({"ExitCode": 1})", "stall: no frame begun", true},
      {R"({"ExitCode": 1})", "Panicked", false},
  };
  for (const auto& c : cases) {
    fs::remove_all(logs());
    run("2026-12-01-runtime.log", c.record, c.log);
    EXPECT_EQ(find_crash_cause(logs()).has_value(), c.offered) << c.record << " / " << c.log;
  }
}

TEST_F(CrashOffer, OnlyTheNewestRunCountsAndOnlyItsLastQuarterMebibyte) {
  EXPECT_EQ(find_crash_cause(logs()), std::nullopt);  // no folder
  run("a-RUNTIME.log", R"({"ExitCode": 101})");
  EXPECT_EQ(find_crash_cause(logs()), std::nullopt);  // the suffix in other letter case

  run("old-runtime.log", R"({"ExitCode": 101})", "", 100);
  run("new-runtime.log", std::nullopt, "", 10);  // still running: no record
  EXPECT_EQ(find_crash_cause(logs()), std::nullopt);

  // Equal times: the byte-wise greater name.
  const auto when = fs::file_time_type::clock::now() - std::chrono::seconds(5);
  run("b-runtime.log", R"({"ExitCode": 101})");
  run("a-runtime.log", R"({"ExitCode": 0})");
  fs::last_write_time(logs() / "a-runtime.log", when);
  fs::last_write_time(logs() / "b-runtime.log", when);
  EXPECT_EQ(find_crash_cause(logs()), "b-runtime.log");

  fs::remove_all(logs());
  std::string big = "panicked";
  big += std::string(262144, 'x');
  run("big-runtime.log", R"({"ExitCode": 1})", big);
  EXPECT_EQ(find_crash_cause(logs()), std::nullopt);
  big += "panicked";
  run("big-runtime.log", R"({"ExitCode": 1})", big);
  EXPECT_EQ(find_crash_cause(logs()), "big-runtime.log");
}

TEST_F(CrashOffer, TheVersionMustTakeTheF10Start) {
  run("c-runtime.log", R"({"ExitCode": 101})");
  data.install_version("v2.4.0", "# PELLMAR_LAUNCHER_SWITCHES only\n");
  EXPECT_EQ(test::call_command("crash_offer", {{"tag", "v2.4.0"}}), Json(nullptr));
  data.install_version("v2.4.0", kSwitchesScript);
  EXPECT_EQ(test::call_command("crash_offer", {{"tag", "v2.4.0"}}), Json("c-runtime.log"));
  EXPECT_EQ(test::call_command("crash_offer", {{"tag", "bad tag"}}), Json(nullptr));
}

TEST(PreplayCommands, AnswerThroughTheDispatcher) {
  DataFolder data;
  const auto checks = test::call_command("preplay_checks", {{"tag", ""}});
  ASSERT_TRUE(checks);
  EXPECT_EQ(checks->size(), 7u);
  EXPECT_EQ((*checks)[0].dump(), R"({"code":"running","level":"ok","value":null,"files":[]})");
  EXPECT_EQ(test::call_command("preflight", {{"tag", "v9.9.9"}}).error(),
            "this version is not installed");
  data.install_version("v0.1.0", "param()\n");
  EXPECT_EQ(test::call_command("preflight", {{"tag", "v0.1.0"}}), Json::array({"fsr"}));
}

}  // namespace
}  // namespace pm
