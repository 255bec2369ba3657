/*
 * Exercises install_nvidia_streamline, its guard and the install_dlss command with a small pack
 * that is served in two parts or lies as an SDK archive in a downloads folder. The fixture puts
 * its own pins in force, so the size and digest checks run against bytes the tests know. An
 * install gets and verifies the archive, asks the guard, and then writes the files that are not
 * yet correct; the recorded events show that order. Tests of refusals list the version folder
 * afterwards to see how much was written.
 */
#include "runtime/nvidia_install.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "platform/self.hpp"
#include "support/data_folder.hpp"
#include "support/nvidia_fixtures.hpp"
#include "support/runtime_fixtures.hpp"
#include "support/test_forge.hpp"
#include "support/test_links.hpp"
#include "tasks/operation_flags.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using test::NvidiaFixture;
using test::Reply;

using Event = std::tuple<std::string, std::uint64_t, std::uint64_t>;

const std::string kBusy =
    "close the game (or wait for the preparation) before installing or removing a version";
const std::string kDownloadFailed(kNvidiaDownloadFailed);

// The members depend on each other in declaration order: net_ needs data_ and forge_, and pins_
// needs fixture_. The version folder is made in SetUp, before the parts are published.
class DlssInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    operation_flags().prepare_running = 0;
    version_ = data_.install_version("v2.6.0", "# script\n");
    fixture_.publish(forge_);
  }
  void TearDown() override { operation_flags().prepare_running = 0; }

  Status install(const BusyGuard& guard = [] { return Status{}; }) {
    // Cleared on each call, so events_ describes the latest install alone. The default guard
    // returns success and lets the install go on.
    events_.clear();
    return install_nvidia_streamline(
        version_,
        [this](std::string_view stage, std::uint64_t done, std::uint64_t total) {
          events_.emplace_back(std::string(stage), done, total);
        },
        guard);
  }
  // The version's files besides the port executable and the start script.
  std::vector<std::string> placed() const {
    std::vector<std::string> out;
    // The names skipped here are in the folder before any install, so an empty result means that
    // the install left nothing behind.
    for (const std::string& entry : test::tree_listing(version_)) {
      if (entry != "pellmar-amd.exe" && entry != "scripts" && entry != "scripts/PLAY_AMD.ps1") {
        out.push_back(entry);
      }
    }
    return out;
  }
  std::vector<std::string> all_twelve() const {
    // The tree listing names folders as well as files, so the two folders join the twelve targets,
    // 14 entries in all. They are sorted to be compared with the listing as a whole.
    std::vector<std::string> out = {"dlss", "streamline"};
    for (const NvidiaPackFile& row : fixture_.pins.nvidia_pack_files) out.push_back(row.target);
    std::sort(out.begin(), out.end());
    return out;
  }
  void expect_all_placed() const {
    EXPECT_EQ(placed(), all_twelve());
    for (const NvidiaPackFile& row : fixture_.pins.nvidia_pack_files) {
      EXPECT_EQ(DataFolder::read_file(version_ / row.target),
                NvidiaFixture::content_of(row.target));
    }
  }
  int part_requests() const {
    // One full download asks for both parts once, so this grows by 2 for each install that
    // downloads.
    return forge_.request_count(NvidiaFixture::part_path(1)) +
           forge_.request_count(NvidiaFixture::part_path(2));
  }
  fs::path launcher_downloads() const { return data_.launcher_dir() / "downloads"; }
  fs::path user_downloads() const { return data_.user_profile() / "Downloads"; }

  DataFolder data_;
  test::TestForge forge_;
  test::ForgeServices net_{data_.fakes.services(), forge_.overrides()};
  NvidiaFixture fixture_ = NvidiaFixture::make(shipped_runtime_pins(), 300 * 1024);
  ScopedRuntimePins pins_{fixture_.pins};
  fs::path version_;
  std::vector<Event> events_;
};

TEST_F(DlssInstall, FromThePackWithProgressInOrder) {
  ASSERT_EQ(install(), Status{});
  expect_all_placed();
  const std::uint64_t total = fixture_.pack.size();
  // The least that can come: the opening and closing "verify" marks, two reports of bytes
  // received, and twelve files placed.
  ASSERT_GE(events_.size(), 2u + 2u + 12u);
  EXPECT_EQ(events_.front(), Event("verify", 0, 1));
  std::size_t i = 1;
  std::uint64_t last = 0;
  // Reports of bytes carry the pack's size as their total, while the closing mark carries 1. The
  // loop therefore stops with i on the closing mark, having checked that the byte counts strictly
  // rise.
  for (; i < events_.size() && std::get<2>(events_[i]) == total; ++i) {
    EXPECT_EQ(std::get<0>(events_[i]), "verify");
    EXPECT_GT(std::get<1>(events_[i]), last);
    last = std::get<1>(events_[i]);
  }
  EXPECT_EQ(last, total);
  // Index 0 is the opening mark, so i - 1 reports of bytes were counted; i above 3 means at least
  // three of them.
  EXPECT_GT(i, 3u) << "the pack came in more than two chunks";
  // There are i events before the closing mark, then the mark itself, then one for each of the
  // twelve files.
  ASSERT_EQ(events_.size(), i + 1 + 12);
  EXPECT_EQ(events_[i], Event("verify", 1, 1));
  for (std::uint64_t k = 1; k <= 12; ++k) EXPECT_EQ(events_[i + k], Event("install", k, 12));
}

TEST_F(DlssInstall, CorrectFilesAreLeftAloneAndTheArchiveIsStillChecked) {
  ASSERT_EQ(install(), Status{});
  // The time of a file that is correct from here on, compared at the end to show that neither
  // later install rewrote it.
  const auto written = fs::last_write_time(version_ / "dlss" / "nvngx_dlss.dll");
  // One file damaged: only it is put back.
  DataFolder::write_file(version_ / "streamline" / "sl.dlss.dll", "damaged");
  ASSERT_EQ(install(), Status{});
  // The total counts the files that need writing, not the whole pack: one damaged file gives 1 of
  // 1 instead of 12 of 12.
  EXPECT_EQ(events_.back(), Event("install", 1, 1));
  expect_all_placed();
  // All correct: the pack is downloaded and checked again, nothing is written.
  ASSERT_EQ(install(), Status{});
  // Three installs with two parts each: files already in place do not spare the download.
  EXPECT_EQ(part_requests(), 6);
  for (const Event& e : events_) EXPECT_EQ(std::get<0>(e), "verify");
  EXPECT_EQ(fs::last_write_time(version_ / "dlss" / "nvngx_dlss.dll"), written);
}

TEST_F(DlssInstall, FromThePlayersSdkCopyWithoutDownloading) {
  // A copy of another size in the launcher's downloads is passed over for the user's one.
  DataFolder::write_file(launcher_downloads() / kStreamlineSdkName, fixture_.sdk + "x");
  DataFolder::write_file(user_downloads() / kStreamlineSdkName, fixture_.sdk);
  ASSERT_EQ(install(), Status{});
  expect_all_placed();
  EXPECT_EQ(part_requests(), 0);
  // With a local copy there are no reports of bytes, so the closing mark follows the opening one
  // directly.
  const std::vector<Event> expected_start = {{"verify", 0, 1}, {"verify", 1, 1}};
  EXPECT_EQ(std::vector<Event>(events_.begin(), events_.begin() + 2), expected_start);
}

TEST_F(DlssInstall, ACopyOfAnotherSizeIsIgnoredAndThePackDownloaded) {
  // One byte longer than the pinned size, which is enough for the copy to be passed over without
  // an error.
  DataFolder::write_file(user_downloads() / kStreamlineSdkName, fixture_.sdk + "x");
  ASSERT_EQ(install(), Status{});
  expect_all_placed();
  EXPECT_EQ(part_requests(), 2);
}

TEST_F(DlssInstall, ABadPackWritesNothing) {
  const std::string part1 = NvidiaFixture::part_path(1);
  const std::string part2 = NvidiaFixture::part_path(2);
  Reply cut = Reply::ok(fixture_.parts[1]);
  cut.cut_after = 10;
  // An empty last field marks failures whose detail is not compared word for word; for those the
  // test checks the common opening and the closing parenthesis.
  const std::vector<std::tuple<std::string, std::string, Reply, std::string>> cases = {
      {"one byte over", part2, Reply::ok(fixture_.parts[1] + "x"),
       kDownloadFailed + " (oversized part)"},
      {"short body", part1, Reply::ok(fixture_.parts[0].substr(1)),
       kDownloadFailed + " (incomplete part)"},
      {"not found", part2, Reply::status_only(404), ""},
      {"cut connection", part2, cut, ""},
  };
  for (const auto& [what, path, reply, text] : cases) {
    // Publishing again restores the part that the case before had spoiled, so each case has
    // exactly one bad part.
    fixture_.publish(forge_);
    forge_.serve(path, reply);
    const Status outcome = install();
    ASSERT_FALSE(outcome) << what;
    if (text.empty()) {
      EXPECT_TRUE(outcome.error().starts_with(kDownloadFailed + " (")) << outcome.error();
      EXPECT_TRUE(outcome.error().ends_with(")")) << outcome.error();
    } else {
      EXPECT_EQ(outcome.error(), text) << what;
    }
    // Both parts have to be complete before anything is written, so even a fault in the second one
    // leaves the version without a single new file.
    EXPECT_EQ(placed(), std::vector<std::string>{}) << what;
  }
  fixture_.publish(forge_);
  forge_.serve(part2, Reply::status_only(404));
  EXPECT_NE(install().error().find("404"), std::string::npos);
}

TEST_F(DlssInstall, APackOfAnotherDigestOrOfSdkNamesWritesNothing) {
  RuntimePins other = fixture_.pins;
  // The part sizes still match, so the download itself succeeds and the refusal comes from the
  // digest of the joined pack.
  other.nvidia_pack_sha256 = sha256_hex("another pack");
  {
    ScopedRuntimePins scoped(other);
    EXPECT_EQ(install(),
              fail("the NVIDIA pack is not the expected one (SHA-256): nothing was installed"));
  }
  // The pack is searched by the files' places in a version, not by NVIDIA's names.
  const std::string by_source = test::zip_bytes(fixture_.entries(true));
  other = fixture_.pins;
  // The whole archive goes into part one and part two is empty. Size and digest are pinned to
  // these bytes, so both checks pass and the failure comes from looking up the entries by target.
  other.nvidia_pack_parts = {by_source.size(), 0};
  other.nvidia_pack_sha256 = sha256_hex(by_source);
  forge_.serve(NvidiaFixture::part_path(1), Reply::ok(by_source));
  forge_.serve(NvidiaFixture::part_path(2), Reply::ok(""));
  {
    // The changed pins hold until the end of this block; after it the fixture's own are in force
    // again.
    ScopedRuntimePins scoped(other);
    EXPECT_EQ(install(), fail("specified file not found in archive"));
  }
  EXPECT_EQ(placed(), std::vector<std::string>{});
}

TEST_F(DlssInstall, AnSdkCopyWithOneBadOrMissingEntryWritesNothing) {
  // The first pass alters the content of entry 10 by one character; the second leaves out the last
  // entry.
  for (bool missing : {false, true}) {
    std::vector<test::ZipEntry> entries = fixture_.entries(true);
    std::string text;
    if (missing) {
      entries.pop_back();
      text = "specified file not found in archive";
    } else {
      entries[10].content += "!";
      text = fixture_.pins.nvidia_pack_files[10].target +
             " is not NVIDIA's expected file (size or SHA-256): nothing was installed";
    }
    const std::string sdk = test::zip_bytes(entries);
    RuntimePins pins = fixture_.pins;
    // The pins follow the altered archive, so it passes as a whole and the fault is found only
    // when its entries are checked.
    pins.streamline_sdk_size = sdk.size();
    pins.streamline_sdk_sha256 = sha256_hex(sdk);
    ScopedRuntimePins scoped(pins);
    DataFolder::write_file(launcher_downloads() / kStreamlineSdkName, sdk);
    EXPECT_EQ(install(), fail(text));
    // Ten good entries come before the altered one, yet none of them is placed: all are checked
    // before the first is written.
    EXPECT_EQ(placed(), std::vector<std::string>{});
    EXPECT_EQ(part_requests(), 0) << "a copy found is never followed by a download";
  }
}

TEST_F(DlssInstall, ALinkedFolderIsRefusedBeforeAnythingIsWrittenThroughIt) {
  const fs::path elsewhere = data_.temp.path() / "elsewhere";
  fs::create_directories(elsewhere);
  PM_TEST_FOLDER_LINK(elsewhere, version_ / "dlss");
  EXPECT_EQ(install(), fail("refusing linked SDK directory"));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // The link is met while files are being placed, not beforehand, so sl.interposer.dll is already
  // in the version when the install is refused.
  EXPECT_EQ(DataFolder::read_file(version_ / "streamline" / "sl.interposer.dll"),
            NvidiaFixture::content_of("streamline/sl.interposer.dll"));
  // The version folder's own path may lead through links; below it nothing may.
  fs::remove(version_ / "dlss");
  fs::create_directories(version_ / "dlss");
  ASSERT_EQ(install(), Status{});
  expect_all_placed();
}

TEST_F(DlssInstall, TheGuardIsAskedAfterTheChecksAndBeforeTheFirstWrite) {
  int asked = 0;
  const Status outcome = install([&]() -> Status {
    ++asked;
    // At this moment the archive has been verified and no "install" event has been sent. Asking
    // this late means that a game started during the download is still noticed.
    EXPECT_EQ(events_.back(), Event("verify", 1, 1));
    return fail(kBusy);
  });
  EXPECT_EQ(outcome, fail(kBusy));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(placed(), std::vector<std::string>{});
  // Either of two things makes the guard refuse: a preparation marked as running, or a process
  // named pellmar-amd.exe. Each is tried alone.
  operation_flags().prepare_running = 1;
  EXPECT_EQ(install_busy_guard(), fail(kBusy));
  operation_flags().prepare_running = 0;
  EXPECT_EQ(install_busy_guard(), Status{});
  data_.fakes.processes.set({{77, "pellmar-amd.exe"}});
  EXPECT_EQ(install_busy_guard(), fail(kBusy));
}

TEST_F(DlssInstall, ACopyThatWentOrChangedSinceTheSearchIsTold) {
  // With no copy in either folder the error is the plain download text, without a detail in
  // parentheses.
  EXPECT_EQ(read_streamline_sdk(version_), fail(kDownloadFailed));
  DataFolder::write_file(user_downloads() / kStreamlineSdkName, "another archive");
  EXPECT_EQ(read_streamline_sdk(version_),
            fail(std::string(kStreamlineSdkName) + ": size or SHA-256 mismatch"));
  // A folder of that name is no copy at all.
  fs::remove(user_downloads() / kStreamlineSdkName);
  fs::create_directories(user_downloads() / kStreamlineSdkName);
  EXPECT_EQ(read_streamline_sdk(version_), fail(kDownloadFailed));
}

TEST_F(DlssInstall, AFileThatCannotTakeItsPlaceIsNamedAndLeavesNoTemporaryFile) {
  // A folder with something in it stands where the file should go, so the finished temporary file
  // cannot take that name.
  fs::create_directories(version_ / "streamline" / "sl.common.dll" / "inside");
  const Status outcome = install();
  ASSERT_FALSE(outcome);
  // The message opens with the target's path, so the player learns which of the twelve files
  // failed.
  EXPECT_TRUE(outcome.error().starts_with("streamline/sl.common.dll: ")) << outcome.error();
  EXPECT_TRUE(outcome.error().ends_with(")")) << outcome.error();
  // The file before it stays placed; nothing temporary is left beside them.
  EXPECT_EQ(DataFolder::read_file(version_ / "streamline" / "sl.interposer.dll"),
            NvidiaFixture::content_of("streamline/sl.interposer.dll"));
  for (const std::string& entry : placed()) EXPECT_FALSE(entry.ends_with(".part")) << entry;
}

TEST(DlssTempName, TheLastExtensionMakesWayForProcessAndNumber) {
  const std::string pid = std::to_string(current_process_id());
  // Just ".dll" goes from "sl.interposer.dll", and the earlier dot stays. "LICENSE" has no
  // extension, so process and number are simply added.
  EXPECT_EQ(nvidia_temp_name("sl.interposer.dll", 7), "sl.interposer." + pid + ".7.part");
  EXPECT_EQ(nvidia_temp_name("LICENSE", 0), "LICENSE." + pid + ".0.part");
}

TEST_F(DlssInstall, TheCommand) {
  // The refusals come in order: the form of the tag (here without its "v"), then whether the
  // version is installed, then whether the game is running.
  EXPECT_EQ(test::call_command("install_dlss", {{"tag", "2.6.0"}}), fail("invalid version"));
  EXPECT_EQ(test::call_command("install_dlss", {{"tag", "v2.9.0"}}),
            fail("this version is not installed"));
  data_.fakes.processes.set({{77, "pellmar-amd.exe"}});
  EXPECT_EQ(test::call_command("install_dlss", {{"tag", "v2.6.0"}}), fail(kBusy));
  EXPECT_EQ(placed(), std::vector<std::string>{});
  // The game has to be gone from the process list, or the next call would be refused like the last
  // one.
  data_.fakes.processes.set({});
  data_.write_config(R"({"selected": "v2.6.0"})");
  auto state = test::call_command("install_dlss", {{"tag", "v2.6.0"}});
  ASSERT_TRUE(state) << state.error();
  // The command answers with a state taken after the files were placed, so the interface needs no
  // second request to show them.
  EXPECT_EQ((*state)["gpu"]["dlss"], "ok");
  EXPECT_EQ((*state)["gpu"]["dlss_version"], "v2.14.16");
  expect_all_placed();
}

}  // namespace
}  // namespace pm
