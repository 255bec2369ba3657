/*
 * Tests the two steps that repair an engine version: fetch_engine_archive yields a checked archive
 * in the versions root, and restore_engine_files copies wanted files out of it into the version
 * folder. The fixture builds a small zip, cuts it into two parts and serves them from a fake
 * forge, with the clock and process list faked as well. Tests of the first step look at request
 * counts, error texts and leftovers; tests of the second mostly place the kept archive on disk
 * themselves and skip the download.
 */
#include "runtime/providers_restore.hpp"

#include <gtest/gtest.h>

#include "net/forge.hpp"
#include "platform/self.hpp"
#include "support/data_folder.hpp"
#include "support/runtime_fixtures.hpp"
#include "support/test_forge.hpp"
#include "support/test_links.hpp"
#include "support/zip_builder.hpp"
#include "tasks/operation_flags.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using test::Reply;
using test::ZipEntry;

const std::string kTag = "v2.6.0";
const std::string kBusy =
    "close the game (or wait for the preparation) before installing or removing a version";

// The hash comes from the content given here, so a test makes a file match or mismatch the archive
// by passing the same or another text.
RuntimeFile wanted(const std::string& path, const std::string& content) {
  return {path, sha256_hex(content)};
}

class EngineRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag outlives a single test, and one test ends with it set. Clearing it before and after
    // keeps a later restore from being refused with kBusy.
    operation_flags().prepare_running = false;
    publish(test::zip_bytes({ZipEntry::file("pellmar-amd.exe", "port"),
                             ZipEntry::file("SDL3.dll", "sdl3"),
                             ZipEntry::file("D3D12/D3D12Core.dll", "d3d12"),
                             ZipEntry::file("xess/libxess.dll", "xess")}));
  }
  void TearDown() override { operation_flags().prepare_running = false; }

  fs::path root() const { return data_.launcher_dir() / "versions"; }
  fs::path version() const { return root() / kTag; }
  // The archive is filed under its own hash, beside the version folders. Publishing another
  // archive therefore changes this path too.
  fs::path kept() const { return root() / (entry_.zip_sha256 + ".zip"); }
  std::string part_path(std::size_t i) const {
    return test::TestForge::repo_path() + "/releases/download/" + kTag + "/" + entry_.parts[i].name;
  }
  std::string part_url(std::size_t i) const {
    return "https://" + std::string(kForgeHost) + part_path(i);
  }
  // The entry of the archive, cut into two parts that the forge serves.
  void publish(const std::string& archive) {
    archive_ = archive;
    // Starting from an empty entry keeps a second call, made after the one in SetUp, from
    // appending its parts to the first entry's list.
    entry_ = Engine{};
    entry_.tag = kTag;
    entry_.zip_sha256 = sha256_hex(archive);
    entry_.zip_size = archive.size();
    // Integer division gives the odd byte to the second part: 101 bytes become 50 and 51. The
    // names then end in .001 and .002.
    const std::size_t half = archive.size() / 2;
    for (int i = 0; i < 2; ++i) {
      const std::string piece = i == 0 ? archive.substr(0, half) : archive.substr(half);
      const std::string name = "engine-" + kTag + ".zip.00" + std::to_string(i + 1);
      entry_.parts.push_back({name, piece.size(), sha256_hex(piece)});
      forge_.put_asset(kTag, name, piece);
      parts_.push_back(piece);
    }
  }
  // Nothing but versions and the kept archive in the versions root.
  void expect_no_work_left() const {
    // The iterator does not descend, so only direct children of the root are judged; a leftover
    // work folder there fails the check by its name.
    for (const auto& e : fs::directory_iterator(root())) {
      const std::string name = utf8_of(e.path().filename());
      EXPECT_TRUE(name == kTag || name == entry_.zip_sha256 + ".zip") << name;
    }
  }

  DataFolder data_;
  test::TestForge forge_;
  // Built from data_ and forge_, so it has to be declared after both: members are constructed in
  // declaration order and destroyed in reverse.
  test::ForgeServices net_{data_.fakes.services(), forge_.overrides()};
  std::string archive_;
  std::vector<std::string> parts_;
  Engine entry_;
};

TEST_F(EngineRestore, AValidKeptArchiveIsUsedWithoutTheNetworkAndOnlyWantedFilesAreWritten) {
  DataFolder::write_file(kept(), archive_);
  fs::create_directories(version());
  const auto archive = fetch_engine_archive(entry_, version());
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(*archive, kept());
  EXPECT_TRUE(forge_.requests().empty());
  ASSERT_TRUE(restore_engine_files(
      *archive, version(), {wanted("SDL3.dll", "sdl3"), wanted("xess/libxess.dll", "xess")}));
  // The listing names folders as well as files, so it also shows that the other two archive
  // entries were left out.
  EXPECT_EQ(test::tree_listing(version()),
            (std::vector<std::string>{"SDL3.dll", "xess", "xess/libxess.dll"}));
  EXPECT_EQ(DataFolder::read_file(version() / "xess" / "libxess.dll"), "xess");
}

TEST_F(EngineRestore, AChangedKeptArchiveIsDownloadedAgainAndReplaced) {
  std::string changed = archive_;
  // Flipping one bit keeps the length, so only the hash can tell this archive from the published
  // one.
  changed[10] ^= 1;
  DataFolder::write_file(kept(), changed);
  fs::create_directories(version());
  const auto archive = fetch_engine_archive(entry_, version());
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(DataFolder::read_file(kept()), archive_);
  EXPECT_EQ(forge_.request_count(part_path(0)), 1);
  EXPECT_EQ(forge_.request_count(part_path(1)), 1);
  expect_no_work_left();
}

TEST_F(EngineRestore, ServerFailuresAreRetriedTwiceWithGrowingWaits) {
  fs::create_directories(version());
  forge_.serve_sequence(part_path(1),
                        {Reply::status_only(503), Reply::status_only(503), Reply::ok(parts_[1])});
  const auto before = data_.fakes.clock.steady_ms.load();
  ASSERT_TRUE(fetch_engine_archive(entry_, version()));
  EXPECT_EQ(forge_.request_count(part_path(1)), 3);
  // The time is read from the fake clock, so the test need not really wait. 1500 ms is the sum of
  // the two waits before the second and third request.
  EXPECT_EQ(data_.fakes.clock.steady_ms.load() - before, 1500);
  expect_no_work_left();
}

TEST_F(EngineRestore, AFailedDownloadLeavesNeitherTheWorkFolderNorAnArchive) {
  fs::create_directories(version());
  Reply cut = Reply::ok(parts_[1]);
  cut.cut_after = parts_[1].size() / 2;
  // Only the 503 is worth asking again, which gives three requests. A 404, a broken body and a
  // wrong hash each end the download after one.
  struct Case {
    std::string what;
    Reply reply;
    std::string error;
    int requests;
  };
  const std::string name = entry_.parts[1].name;
  std::string altered = parts_[1];
  altered[altered.size() / 2] ^= 1;
  const std::vector<Case> cases = {
      {"503 three times", Reply::status_only(503),
       name + ": HTTP status server error (503 Service Unavailable) for url (" + part_url(1) + ")",
       3},
      {"404 at once", Reply::status_only(404),
       name + ": HTTP status client error (404 Not Found) for url (" + part_url(1) + ")", 1},
      {"a body that breaks off", cut, "error decoding response body", 1},
      {"an altered part", Reply::ok(altered), "SHA-256 mismatch in " + name, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The forge keeps counting across the cases, so each case compares with the count at its own
    // start.
    const int before = forge_.request_count(part_path(1));
    forge_.serve(part_path(1), c.reply);
    const auto result = fetch_engine_archive(entry_, version());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(forge_.request_count(part_path(1)) - before, c.requests);
    EXPECT_FALSE(fs::exists(kept()));
    expect_no_work_left();
  }
}

TEST_F(EngineRestore, WorkFoldersOfEndedLaunchersDoNotStopADownload) {
  fs::create_directories(version());
  const std::string pid = std::to_string(current_process_id());
  // Left by an earlier launcher that had this process id: whichever number the counter
  // reaches next is taken already.
  for (int n = 0; n < 512; ++n) {
    // The inner folder "x" makes each taken work folder non-empty.
    fs::create_directories(root() / (".repair-" + pid + "." + std::to_string(n)) / "x");
  }
  fs::create_directories(root() / ".repair-999999.0");
  fs::create_directories(root() / ".repair-4242.1");
  // Only 4242 is listed as a running launcher, so its folder must survive, while that of 999999,
  // which is not listed, is cleared away.
  data_.fakes.processes.set({{4242, "pellmar-morva-launcher"}});
  ASSERT_TRUE(fetch_engine_archive(entry_, version()));
  EXPECT_FALSE(fs::exists(root() / ".repair-999999.0"));
  EXPECT_TRUE(fs::exists(root() / ".repair-4242.1"));
}

TEST_F(EngineRestore, AVersionFolderWithoutAParentHasNoVersionsRoot) {
  // The bare tag is a relative path of one component, so its parent path is empty.
  EXPECT_EQ(fetch_engine_archive(entry_, kTag).error(), "Missing versions directory");
}

TEST_F(EngineRestore, EachFileIsCheckedBeforeItIsWrittenAndTheWalkStopsAtAFailure) {
  DataFolder::write_file(kept(), archive_);
  DataFolder::write_file(version() / "SDL3.dll", "damaged");
  struct Case {
    std::string what;
    std::vector<RuntimeFile> files;
    std::string error;  // empty: success
  };
  // The cases run in order on the same version folder, and the checks after the loop judge what
  // all of them left together.
  const std::vector<Case> cases = {
      {"a damaged file is replaced", {wanted("SDL3.dll", "sdl3")}, ""},
      {"a file the archive lacks",
       {wanted("bin/missing.dll", "x")},
       "bin/missing.dll: specified file not found in archive"},
      {"a file of another content",
       {wanted("D3D12/D3D12Core.dll", "other")},
       "D3D12/D3D12Core.dll: SHA-256 mismatch"},
      {"a path the catalog would refuse", {wanted("../outside.dll", "x")}, "Invalid library path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Status result = restore_engine_files(kept(), version(), c.files);
    if (c.error.empty()) {
      EXPECT_TRUE(result) << result.error();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
    }
  }
  EXPECT_EQ(DataFolder::read_file(version() / "SDL3.dll"), "sdl3");
  // Not even the parent folder may appear, so the hash has to be checked before any folder is made
  // for the file.
  EXPECT_FALSE(fs::exists(version() / "D3D12"));
  // Seen from the version folder, "../outside.dll" would land here, directly in the versions root.
  EXPECT_FALSE(fs::exists(root() / "outside.dll"));
}

// A link in the version leads nowhere the restore writes.
TEST_F(EngineRestore, ALinkInTheVersionIsNotWrittenThrough) {
  DataFolder::write_file(kept(), archive_);
  const fs::path elsewhere = data_.temp.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(version());
  // With xess linked to the outside folder, a plain write would create elsewhere/libxess.dll. The
  // archive holds the file with the right hash, so the link alone is the reason for the refusal.
  PM_TEST_FOLDER_LINK(elsewhere, version() / "xess");
  const Status linked =
      restore_engine_files(kept(), version(), {wanted("xess/libxess.dll", "xess")});
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), "Unexpected link: xess/libxess.dll");
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(EngineRestore, NothingIsWrittenWhileTheGameOrAPreparationRuns) {
  DataFolder::write_file(kept(), archive_);
  fs::create_directories(version());
  data_.fakes.processes.set({{77, "pellmar-amd.exe"}});
  Status result = restore_engine_files(kept(), version(), {wanted("SDL3.dll", "sdl3")});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kBusy);
  // Emptying the process list first makes sure that the second refusal comes from the flag and not
  // from the game.
  data_.fakes.processes.set({});
  operation_flags().prepare_running = true;
  result = restore_engine_files(kept(), version(), {wanted("SDL3.dll", "sdl3")});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kBusy);
  EXPECT_TRUE(fs::is_empty(version()));
}

TEST_F(EngineRestore, AnEntryBeyondTheReadLimitNeverMatches) {
  // One byte more than 96 MiB, that is 100,663,297 bytes.
  const std::string large((96u << 20) + 1, '\0');
  publish(test::zip_bytes({ZipEntry::file("dlss/nvngx_dlss.dll", large)}));
  DataFolder::write_file(kept(), archive_);
  fs::create_directories(version());
  // The wanted hash is that of the full content, so the mismatch arises from the size alone: the
  // entry is not accepted although its bytes are right.
  const Status result =
      restore_engine_files(kept(), version(), {wanted("dlss/nvngx_dlss.dll", large)});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "dlss/nvngx_dlss.dll: SHA-256 mismatch");
  EXPECT_TRUE(fs::is_empty(version()));
}

TEST_F(EngineRestore, AnArchiveThatIsNoneFailsWithTheReadersText) {
  fs::create_directories(version());
  DataFolder::write_file(root() / "broken.zip", "not an archive");
  // The list of wanted files is empty, yet the call fails, so the archive is opened even when
  // there is nothing to restore.
  EXPECT_EQ(restore_engine_files(root() / "broken.zip", version(), {}).error(),
            "invalid Zip archive: Not a zip archive");
  // The expected text is taken from the system's own error, since its wording differs between
  // platforms.
  EXPECT_EQ(restore_engine_files(root() / "missing.zip", version(), {}).error(),
            os_error_text(std::errc::no_such_file_or_directory));
}

}  // namespace
}  // namespace pm
