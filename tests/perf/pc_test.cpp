/*
 * Fakes the platform, then checks what probe_pc reports about the machine and how that PcInfo
 * travels to JSON text and back. A test's DataFolder carries fake environment, registry, adapter,
 * display and memory data, and probe_pc takes no arguments, so a test must fill the fakes in
 * before it probes. serialize_pc_info and parse_pc_report are checked as a pair: the text has one
 * exact form, while the reader takes more than that form. The last two tests go below the probe,
 * to the registry and free disk readers it can draw on.
 */
#include "perf/pc.hpp"

#include <gtest/gtest.h>

#include "support/data_folder.hpp"

namespace pm {
namespace {

// Compared byte for byte, so key order, two-space indent and the lack of a final line end all
// count. Facts that may be unknown are null, other missing ones are 0 or empty, and game_mode is
// true even with no registry value behind it.
constexpr std::string_view kEmptyProbeText = R"({
  "cpu": "",
  "cores": 0,
  "threads": 0,
  "gpu": "",
  "gpu_vendor": 0,
  "vram_mb": 0,
  "driver": "",
  "ram_mb": 0,
  "width": 0,
  "height": 0,
  "refresh": 0,
  "rebar": null,
  "hags": null,
  "game_mode": true,
  "free_disk_gb": null,
  "windows_build": ""
})";

void set_dword(test::FakeRegistry& registry, RegistryHive hive, std::string key, std::string name,
               std::uint32_t v) {
  // Low byte first: 4460 is 0x116C and becomes 6C 11 00 00. The mask keeps each part within one
  // byte before the cast.
  std::string bytes{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                    static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  // Type 4 with exactly four bytes is the form read_registry_dword accepts; the refusal test below
  // changes one or the other.
  registry.values[{hive, std::move(key), std::move(name)}] = RegistryValue{4, bytes};
}

GpuAdapterInfo adapter(std::string name, std::uint32_t vendor, std::uint64_t vram_mb) {
  GpuAdapterInfo a;
  a.name = std::move(name);
  a.vendor_id = vendor;
  a.device_id = 1;
  // Mebibytes to bytes: 16384 << 20 is 17179869184. The parameter is 64 bits wide because that
  // result would not fit in 32.
  a.dedicated_video_memory = vram_mb << 20;
  return a;
}

TEST(PcFacts, AProbeWithEveryFactMissingWritesDefaultsAndReadsBackEqual) {
  test::DataFolder data;
  // Takes away more than the variable does: here free_disk_gb is expected to be null, while the
  // next test erases just the variable and still gets a number.
  data.forget_local_app_data();
  data.fakes.system.status = {};
  const PcInfo probed = probe_pc();
  EXPECT_EQ(serialize_pc_info(probed), kEmptyProbeText);
  // parse_pc_report returns an optional, and an empty one never equals a PcInfo, so a refused text
  // fails here without a separate check.
  EXPECT_EQ(parse_pc_report(kEmptyProbeText), probed);
}

// Without the variable (Linux) the data folder is the XDG one, and its free space is known.
TEST(PcFacts, FreeDiskIsMeasuredWhereTheDataFolderIsWithoutTheVariable) {
  test::DataFolder data;
  data.fakes.env.vars.erase("LOCALAPPDATA");
  data.fakes.system.free_bytes = 42ull << 30;
  EXPECT_EQ(probe_pc().free_disk_gb, 42u);
}

TEST(PcFacts, PcJsonIsWrittenAndReadBackByteExact) {
  test::DataFolder data;
  PcInfo info;
  info.cpu = "AMD Ryzen 7 5800X3D 8-Core \"Processor\" ñ";
  info.cores = 8;
  info.threads = 16;
  info.gpu = "AMD Radeon RX 7800 XT";
  info.gpu_vendor = 4098;
  info.vram_mb = 16368;
  info.driver = "32.0.21013.1000";
  info.ram_mb = 32694;
  info.width = 2560;
  info.height = 1440;
  info.refresh = 165;
  info.rebar = true;
  info.hags = false;
  info.game_mode = true;
  info.free_disk_gb = 412;
  info.windows_build = "22631.4460";
  ASSERT_TRUE(write_pc_json(info));
  // Reads the raw bytes instead of going through read_pc_json, so a mistake shared by writer and
  // reader cannot hide.
  const auto text = test::DataFolder::read_file(data.launcher_dir() / "pc.json");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, serialize_pc_info(info));
  EXPECT_NE(text->find("\"cpu\": \"AMD Ryzen 7 5800X3D 8-Core \\\"Processor\\\" ñ\",\n"),
            std::string::npos);
  EXPECT_FALSE(text->ends_with("\n"));
  EXPECT_EQ(read_pc_json(), info);
  EXPECT_EQ(serialize_pc_info(*parse_pc_report(*text)), *text);
}

TEST(PcFacts, ReportReaderAcceptsWhatThePcJsonFormAllows) {
  struct Case {
    std::string_view text;
    bool readable;
  };
  // Whole numbers must fit their field: 4294967296 is one more than 32 bits hold, so cores refuses
  // it, while vram_mb takes the largest 64-bit value. Unknown keys are passed over, but a repeated
  // key is refused whether known or not. An array gives the fields by position in the order of
  // kEmptyProbeText; it may stop early, but with 16 fields a 17th element is refused.
  const Case cases[] = {
      {"{}", true},
      {"  \n{}\t\n", true},
      {R"({"cores": -1})", false},
      {R"({"cores": 4294967296})", false},
      {R"({"vram_mb": 18446744073709551615})", true},
      {R"({"cores": 1.0})", false},
      {R"({"cpu": 5})", false},
      {R"({"rebar": 1})", false},
      {R"({"free_disk_gb": "3"})", false},
      {R"({"free_disk_gb": null, "hags": null})", true},
      {R"({"later": [1, {"x": 2}], "cores": 4})", true},
      {R"({"cores": 4, "cores": 4})", false},
      {R"({"later": 1, "later": 2})", false},
      {R"({} x)", false},
      {R"(["cpu", 2, 4])", true},
      {R"(["", 0, 0, "", 0, 0, "", 0, 0, 0, 0, null, null, true, null, "", 1])", false},
      {"\"pc\"", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_pc_report(c.text).has_value(), c.readable) << c.text;
  }
  const auto defaults = parse_pc_report("{}");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(*defaults, PcInfo{});
  // Three elements fill cpu, cores and threads; the fields after them keep their defaults, as gpu
  // shows.
  const auto array = parse_pc_report(R"(["cpu", 2, 4])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->cpu, "cpu");
  EXPECT_EQ(array->threads, 4u);
  EXPECT_EQ(array->gpu, "");
}

TEST(PcFacts, TheProbeDescribesTheFirstOfTheLargestAdapters) {
  struct Case {
    std::vector<GpuAdapterInfo> adapters;
    std::string gpu;
    std::uint32_t vendor;
  };
  // Has more memory than any adapter that should win, and so does the unreadable one below. If
  // either were merely ranked instead of skipped, it would beat the 64 MB adapter in the third
  // case.
  GpuAdapterInfo software = adapter("Basic Render Driver", 0x1414, 32768);
  software.software = true;
  GpuAdapterInfo unreadable = adapter("Hidden", 0x10DE, 65536);
  unreadable.description_read = false;
  // The last case also checks that the name is trimmed, including U+3000, a wide space outside
  // ASCII.
  const Case cases[] = {
      // Equal memory: the first one enumerated (the process-wide list would take the later).
      {{adapter("AMD Radeon RX 6800", 0x1002, 16384), adapter("NVIDIA RTX 4080", 0x10DE, 16384)},
       "AMD Radeon RX 6800",
       0x1002},
      // Intel with more memory is described, with its own vendor id.
      {{adapter("AMD Radeon RX 6600", 0x1002, 8192), adapter("Intel Arc A770", 0x8086, 16384)},
       "Intel Arc A770",
       0x8086},
      // Software adapters and unreadable descriptions are skipped; Microsoft's are not.
      {{software, unreadable, adapter("Microsoft Remote Display", 0x1414, 64)},
       "Microsoft Remote Display",
       0x1414},
      {{adapter("  AMD Radeon RX 7600 \u3000", 0x1002, 8176)}, "AMD Radeon RX 7600", 0x1002},
  };
  for (const auto& c : cases) {
    // A new folder with new fakes for each case, so nothing from one adapter list reaches the
    // next.
    test::DataFolder data;
    data.fakes.gpus.list = c.adapters;
    const PcInfo info = probe_pc();
    EXPECT_EQ(info.gpu, c.gpu);
    EXPECT_EQ(info.gpu_vendor, c.vendor);
  }
}

TEST(PcFacts, DriverUploadHeapsDisplayAndMemoryComeFromThePlatform) {
  test::DataFolder data;
  // The larger adapter is put second on purpose. The driver version and upload heap lists below
  // run in the same order, so a probe that took their first entry would find nothing.
  data.fakes.gpus.list = {adapter("Intel UHD", 0x8086, 128),
                          adapter("AMD Radeon RX 9070 XT", 0x1002, 16304)};
  // Four 16-bit parts from the top: 0x0020 is 32, 0x0000 is 0, 0x5213 is 21011 and 0x03E8 is 1000,
  // giving 32.0.21011.1000.
  data.fakes.pc.driver_versions = {std::nullopt, 0x0020'0000'5213'03E8ull};
  data.fakes.pc.upload_heaps = {std::nullopt, true};
  data.fakes.pc.display = DisplayMode{3440, 1440, 144};
  data.fakes.pc.cores = 6;
  data.fakes.pc.threads = 12;
  data.fakes.pc.cpu = "  Linux CPU name  ";
  // In bytes, while ram_mb is in mebibytes: 32 << 30 divided by 1 << 20 is 32768.
  data.fakes.system.status.total_physical = 32ull << 30;
  const PcInfo info = probe_pc();
  EXPECT_EQ(info.driver, "32.0.21011.1000");
  EXPECT_EQ(info.vram_mb, 16304u);
  EXPECT_EQ(info.rebar, true);
  EXPECT_EQ(info.width, 3440u);
  EXPECT_EQ(info.refresh, 144u);
  EXPECT_EQ(info.cores, 6u);
  EXPECT_EQ(info.threads, 12u);
  EXPECT_EQ(info.cpu, "Linux CPU name");
  EXPECT_EQ(info.ram_mb, 32768u);
  // Not set in this test; the 100 comes from the state the fakes start in.
  EXPECT_EQ(info.free_disk_gb, 100u);

  // The registry's processor name wins where there is one.
  data.fakes.registry.set_string(RegistryHive::LocalMachine,
                                 "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                                 "ProcessorNameString", "Registry CPU ");
  EXPECT_EQ(probe_pc().cpu, "Registry CPU");
}

TEST(PcFacts, RegistrySwitchesAndTheWindowsBuild) {
  constexpr auto LM = RegistryHive::LocalMachine;
  constexpr auto CU = RegistryHive::CurrentUser;
  const std::string graphics = "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers";
  const std::string game_bar = "Software\\Microsoft\\GameBar";
  const std::string nt = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  struct Case {
    std::optional<std::uint32_t> hws, game_mode, ubr;
    std::optional<std::string> build;
    std::optional<bool> hags_expected, game_mode_expected;
    std::string build_expected;
  };
  // HwSchMode 2 means on, 1 means off, and a missing value stays unknown. Game mode differs: with
  // no value it counts as on, and 0 turns it off. The build joins both parts as 22631.4460, stands
  // alone without UBR, and is empty when CurrentBuild is missing, even though UBR is there.
  const Case cases[] = {
      {2, std::nullopt, 4460, "22631", true, true, "22631.4460"},
      {1, 0, std::nullopt, "19045", false, false, "19045"},
      {std::nullopt, 1, 100, std::nullopt, std::nullopt, true, ""},
  };
  for (const auto& c : cases) {
    test::DataFolder data;
    // A value the case lacks is not written at all, since its absence is what is being tested.
    if (c.hws) set_dword(data.fakes.registry, LM, graphics, "HwSchMode", *c.hws);
    if (c.game_mode)
      set_dword(data.fakes.registry, CU, game_bar, "AutoGameModeEnabled", *c.game_mode);
    if (c.ubr) set_dword(data.fakes.registry, LM, nt, "UBR", *c.ubr);
    if (c.build) data.fakes.registry.set_string(LM, nt, "CurrentBuild", *c.build);
    const PcInfo info = probe_pc();
    EXPECT_EQ(info.hags, c.hags_expected);
    EXPECT_EQ(info.game_mode, c.game_mode_expected);
    EXPECT_EQ(info.windows_build, c.build_expected);
  }
}

TEST(PcFacts, RegistryDwordRefusesOtherTypesAndSizes) {
  test::DataFolder data;
  auto& values = data.fakes.registry.values;
  const auto key = [](std::string name) {
    return std::tuple{RegistryHive::LocalMachine, std::string("K"), std::move(name)};
  };
  // The length has to be given: built from the literal alone, the string would stop at the first
  // zero byte and hold two bytes instead of four. Read low byte first, 02 01 00 00 is 0x102.
  values[key("ok")] = RegistryValue{4, std::string("\x02\x01\x00\x00", 4)};
  // Four good bytes under another type, so the type alone must cause the refusal; the next entry
  // has the right type but two bytes.
  values[key("text")] = RegistryValue{1, std::string("\x02\x00\x00\x00", 4)};
  values[key("short")] = RegistryValue{4, std::string("\x02\x00", 2)};
  EXPECT_EQ(read_registry_dword(RegistryHive::LocalMachine, "K", "ok"), 0x102u);
  EXPECT_EQ(read_registry_dword(RegistryHive::LocalMachine, "K", "text"), std::nullopt);
  EXPECT_EQ(read_registry_dword(RegistryHive::LocalMachine, "K", "short"), std::nullopt);
  EXPECT_EQ(read_registry_dword(RegistryHive::LocalMachine, "K", "missing"), std::nullopt);
}

TEST(PcFacts, FreeDiskIsWholeGibibytesOrNothing) {
  test::DataFolder data;
  // One byte short of 10 GiB gives 9, so the result is rounded down, not to the nearest.
  data.fakes.system.free_bytes = (10ull << 30) - 1;
  EXPECT_EQ(disk_free_gb(data.local_app_data()), 9u);
  // free_bytes is still set, so an error must win over a usable number.
  data.fakes.system.disk_error = "No such file or directory (os error 2)";
  EXPECT_EQ(disk_free_gb(data.local_app_data()), std::nullopt);
}

}  // namespace
}  // namespace pm
