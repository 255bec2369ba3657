/*
 * Checks how facts about a PC turn into a list of verdicts, from the driver's version text up to
 * the analyse_pc command. The lower tests feed a PcInfo straight into system_checks, while the
 * command tests set the hardware through DataFolder's fakes and read the answer back as Json. The
 * state of the tables file is worked out separately from the selected version and handed to
 * system_checks as an optional flag. The command also leaves its facts in pc.json, which the last
 * two tests look at.
 */
#include "perf/analysis.hpp"

#include <gtest/gtest.h>

#include "state/gpu.hpp"
#include "support/data_folder.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;

// The known flag is looked at before ok, because a check can carry ok = true without having been
// read.
std::string checks_text(const std::vector<Check>& checks) {
  std::string out;
  for (const Check& c : checks) {
    out += c.code + (c.known ? (c.ok ? ":ok " : ":fail ") : ":unknown ");
  }
  return out;
}

// The number is the text before the first dot, with blanks around it (a no-break space too) and
// one leading plus allowed. 4294967295 is the largest 32-bit value; one more gives no value
// instead of wrapping to 0.
TEST(PcAnalysis, DriverMajorNumber) {
  const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
      {"32.0.21013.1000", 32},
      {" 31 .0.1.2", 31},
      {"+32.1", 32},
      {"32", 32},
      {"", std::nullopt},
      {"+.1", std::nullopt},
      {"3a.1", std::nullopt},
      {"-1.0", std::nullopt},
      {"4294967296.0", std::nullopt},
      {"4294967295", 4294967295u},
      {"\u00a032.0", 32},
  };
  for (const auto& [text, major] : cases) EXPECT_EQ(driver_major(text), major) << text;
}

// The second argument is the tables state: nullopt leaves that entry out and the list has five
// checks, while true or false adds a sixth at the end.
TEST(PcAnalysis, ChecksKnownOnlyForFactsThatWereRead) {
  PcInfo pc;
  EXPECT_EQ(checks_text(system_checks(pc, std::nullopt)),
            "driver:unknown rebar:unknown hags:unknown gamemode:unknown disk:unknown ");
  // An Intel card: the driver is never judged.
  pc.gpu_vendor = 0x8086;
  pc.driver = "20.0.1.1";
  pc.rebar = false;
  pc.hags = true;
  pc.game_mode = false;
  // 29 GB fails here, and 30 GB passes in the next step.
  pc.free_disk_gb = 29;
  EXPECT_EQ(checks_text(system_checks(pc, false)),
            "driver:unknown rebar:fail hags:ok gamemode:fail disk:fail tables:fail ");
  pc.gpu_vendor = kAmdVendorId;
  pc.driver = "31.0.24033.1003";
  pc.free_disk_gb = 30;
  EXPECT_EQ(checks_text(system_checks(pc, true)),
            "driver:fail rebar:fail hags:ok gamemode:fail disk:ok tables:ok ");
  pc.gpu_vendor = kNvidiaVendorId;
  pc.driver = " 32 .0.15.6094";
  EXPECT_EQ(checks_text(system_checks(pc, std::nullopt)),
            "driver:ok rebar:fail hags:ok gamemode:fail disk:ok ");
  const auto checks = system_checks(pc, std::nullopt);
  EXPECT_EQ(checks[1].fix, "fix.rebar");
  EXPECT_FALSE(checks[1].ok);
  EXPECT_TRUE(checks[0].ok);
}

TEST(PcAnalysis, TablesCheckOnlyForAVersionThatNeedsTheFile) {
  DataFolder data;
  EXPECT_EQ(selected_version_tables_state(), std::nullopt);  // nothing installed
  // A version that prepares through its own script brings its tables.
  data.install_version("v2.4.0", "MORVA_DATA_DIR");
  EXPECT_EQ(selected_version_tables_state(), std::nullopt);
  data.install_version("v0.1.0", "old script");
  data.write_config(R"({"selected":"v0.1.0"})");
  EXPECT_EQ(selected_version_tables_state(), false);
  // Five bytes under the right path are still a failed check, so the file being present is not
  // enough.
  DataFolder::write_file(data.temp.path() / "tables.bin", "short");
  data.write_config(
      Json{{"selected", "v0.1.0"}, {"tables_path", utf8_of(data.temp.path() / "tables.bin")}}
          .dump());
  EXPECT_EQ(selected_version_tables_state(), false);
}

TEST(PcAnalysis, CommandKeepsTheFactsAndAnswersInOrder) {
  DataFolder data;
  // Shifting by 20 turns 8176 MB into the bytes an adapter reports; the answer must come back to
  // 8176.
  data.fakes.gpus.list = {GpuAdapterInfo{"AMD Radeon RX 7600", kAmdVendorId, 1, 8176ull << 20}};
  data.fakes.pc.cores = 4;
  auto answer = test::call_command("analyse_pc");
  ASSERT_TRUE(answer) << answer.error();
  std::vector<std::string> keys;
  for (const auto& [k, v] : answer->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"pc", "recommendation", "checks"}));
  EXPECT_EQ((*answer)["pc"]["vram_mb"], 8176);
  EXPECT_EQ((*answer)["pc"]["cores"], 4);
  EXPECT_EQ((*answer)["recommendation"]["tier"], "8");
  EXPECT_EQ((*answer)["recommendation"]["picks"][2]["why"], "why.fg.cpu");
  // No version is installed, so the tables entry is missing and five checks remain.
  EXPECT_EQ((*answer)["checks"].size(), 5u);
  EXPECT_EQ((*answer)["checks"][0].dump(),
            R"({"code":"driver","ok":true,"known":false,"fix":"fix.driver"})");
  const auto stored = read_pc_json();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->vram_mb, 8176u);
  EXPECT_EQ(pc_info_json(*stored), (*answer)["pc"]);
}

// Storing pc.json must not decide whether the command succeeds: with no folder to write to, the
// checks are still answered and no file appears.
TEST(PcAnalysis, WithoutALauncherFolderTheAnswerIsStillWhole) {
  DataFolder data;
  data.forget_local_app_data();
  auto answer = test::call_command("analyse_pc");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["checks"].size(), 5u);
  EXPECT_FALSE(fs::exists(data.launcher_dir() / "pc.json"));
}

}  // namespace
}  // namespace pm
