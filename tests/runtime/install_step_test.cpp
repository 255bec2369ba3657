/*
 * Runs install_release against a fake forge and checks what becomes of the Visual C++ runtime once
 * the engine archive is unpacked. SetUp publishes a catalog of one version whose sizes and digests
 * are computed from an archive built in memory, so the download can pass its checks. Each test
 * then decides whether the runtime installer can be fetched or the libraries are already there.
 * The outcome is read from the recorded progress stages, the forge's request count and the list of
 * elevated runs.
 */
#include "runtime/install_step.hpp"

#include <gtest/gtest.h>

#include "releases/catalog.hpp"
#include "releases/install.hpp"
#include "runtime/providers.hpp"
#include "support/data_folder.hpp"
#include "support/recording_shell.hpp"
#include "support/runtime_fixtures.hpp"
#include "support/test_forge.hpp"
#include "support/zip_builder.hpp"
#include "tasks/operation_flags.hpp"
#include "util/path_text.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::Reply;
using test::TestForge;
using test::ZipEntry;

const std::string kTag = "v2.6.0";

// The engine install of a catalog version, with the runtime check and repair that follow it.
class InstallRuntimeStep : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_remote_catalog_for_tests();
    operation_flags().prepare_running = 0;
    test::put_pwsh_on_path(data_.fakes.env, data_.temp.path() / "bin");
    // A system folder of the fixture's own, without the Visual C++ runtime.
    data_.fakes.env.vars["SystemRoot"] = utf8_of(data_.temp.path() / "Windows");
    set_runtime_repair_test(nullptr);
    const std::string exe = "port executable";
    // build-info.json carries the digest of the executable packed beside it, so these two entries
    // have to change together.
    const std::string archive = test::zip_bytes(
        {ZipEntry::file("pellmar-amd.exe", exe),
         ZipEntry::file("build-info.json", R"({"sha256": ")" + sha256_hex(exe) + R"("})"),
         ZipEntry::file("scripts/PLAY_AMD.ps1", "Write-Host play"),
         ZipEntry::file("SDL3.dll", "sdl3")});
    const std::string zip = "engine-" + kTag + ".zip";
    // The whole archive is served as a single part, which is why the part and the zip carry the
    // same size and digest in the entry below.
    forge_.put_asset(kTag, zip + ".001", archive);
    const Json entry = {
        {"tag", kTag},
        {"name", "Test engine"},
        {"zip_name", zip},
        {"zip_sha256", sha256_hex(archive)},
        {"zip_size", archive.size()},
        {"parts", Json::array({{{"name", zip + ".001"},
                                {"size", archive.size()},
                                {"sha256", sha256_hex(archive)}}})},
        {"runtime_files", Json::array({{{"path", "SDL3.dll"}, {"sha256", sha256_hex("sdl3")}}})}};
    test::publish_engine_catalog(forge_, Json::array({entry}));
  }
  void TearDown() override { reset_remote_catalog_for_tests(); }

  std::vector<Json> stages() const {
    std::vector<Json> out;
    for (const Json& p : shell_.payloads("install-progress")) {
      // Download reports are dropped, so the tests compare just the order of the stages around
      // them.
      if (p["stage"] != "download") out.push_back(p["stage"]);
    }
    return out;
  }

  test::DataFolder data_;
  TestForge forge_;
  // Built from data_ and forge_, so it has to be declared after both.
  test::ForgeServices net_{data_.fakes.services(), forge_.overrides()};
  test::RecordingShell shell_;
};

TEST_F(InstallRuntimeStep, AVersionLackingItsRuntimeIsRepairedBeforeTheInstallEnds) {
  // No Visual C++ runtime anywhere: the repair fetches Microsoft's installer and runs it.
  forge_.serve("/vs/17/release/vc_redist.x64.exe", Reply::ok("MZ installer"));
  data_.fakes.signatures.answer = true;
  // One elevated run is expected, and it ends with code 0.
  data_.fakes.elevation.answers = {0};
  const auto installed = install_release(kTag, shell_);
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_EQ(data_.fakes.elevation.runs.size(), 1u);
  EXPECT_EQ(data_.fakes.elevation.runs[0].first.filename(), "vc_redist.x64.exe");
  // The second "extract" comes with the repair: the test with a complete runtime sees a single one
  // before "done".
  EXPECT_EQ(stages(), (std::vector<Json>{"extract", "extract", "done"}));
}

TEST_F(InstallRuntimeStep, AFailedRepairFailsTheInstallOfAVersionFromTwoTwoOn) {
  forge_.serve("/vs/17/release/vc_redist.x64.exe", Reply::status_only(404));
  const auto installed = install_release(kTag, shell_);
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find("404"), std::string::npos) << installed.error();
  // The installer could not be fetched, so nothing was started elevated, and the 404 reaches the
  // caller in the install's own error.
  EXPECT_TRUE(data_.fakes.elevation.runs.empty());
}

TEST_F(InstallRuntimeStep, ACompleteRuntimeIsNotRepaired) {
  data_.fakes.env.vars["SystemRoot"] = (data_.temp.path() / "Windows").string();
  // With these three libraries in System32 under the fixture's SystemRoot the runtime counts as
  // complete.
  for (const char* name : {"msvcp140.dll", "vcruntime140.dll", "vcruntime140_1.dll"}) {
    test::DataFolder::write_file(data_.temp.path() / "Windows" / "System32" / name, "library");
  }
  const auto installed = install_release(kTag, shell_);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(stages(), (std::vector<Json>{"extract", "done"}));
  EXPECT_EQ(forge_.request_count("/vs/17/release/vc_redist.x64.exe"), 0);
}

}  // namespace
}  // namespace pm
