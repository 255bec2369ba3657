/*
 * Drives the installation of the private PowerShell copy against a test server that offers the
 * archive in four parts, with a temporary folder as the data folder. An installed program ends the
 * call early; otherwise the pins are checked, the parts fetched and checked for size, the whole
 * archive for its digest, and the files unpacked into a staging folder that becomes the final one.
 * Tests stop this path at one step at a time, then check the error text, the number of requests
 * and what is left on disk.
 */
#include <gtest/gtest.h>

#include <future>

#include "net/forge.hpp"
#include "platform/self.hpp"
#include "runtime/pins.hpp"
#include "runtime/pwsh.hpp"
#include "support/data_folder.hpp"
#include "support/runtime_fixtures.hpp"
#include "support/test_forge.hpp"
#include "support/zip_builder.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::PwshFixture;
using test::Reply;
using test::ZipEntry;

// The error code lets a missing folder give an empty list instead of an exception, so an empty
// result does not tell the two apart. Sorting is needed because directory order is unspecified.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    out.push_back(utf8_of(e.path().filename()));
  std::sort(out.begin(), out.end());
  return out;
}

// Joins a data folder, a test server and one archive fixture. The pins in force must describe the
// archive being served, which `use` keeps true when a test changes it.
class PwshInstall : public ::testing::Test {
 protected:
  fs::path final_folder() const { return data_.launcher_dir() / std::string(kPrivatePwshName); }
  // The full address of a part, as it appears in HTTP error texts.
  std::string url(int part) const {
    return "https://" + std::string(kForgeHost) + PwshFixture::part_path(part);
  }
  int requests() const { return static_cast<int>(forge_.requests().size()); }
  // Uses this fixture's archive from now on.
  void use(PwshFixture fixture) {
    // Ends the scope of the old pins before their archive is replaced; the new scope starts once
    // the new fixture is in place, and its parts are then served instead of the old ones.
    pins_.reset();
    pwsh_ = std::move(fixture);
    pins_.emplace(pwsh_.pins);
    pwsh_.publish(forge_);
  }

  test::DataFolder data_;
  test::TestForge forge_;
  // Built from `data_` and `forge_`, just as `pins_` is built from `pwsh_`, so the order of these
  // members matters.
  test::ForgeServices net_{data_.fakes.services(), forge_.overrides()};
  PwshFixture pwsh_ = PwshFixture::make();
  std::optional<ScopedRuntimePins> pins_{std::in_place, pwsh_.pins};
  void SetUp() override { pwsh_.publish(forge_); }
};

TEST_F(PwshInstall, AnInstalledPowerShellNeedsNothing) {
  test::put_pwsh_on_path(data_.fakes.env, data_.temp.path() / "bin");
  const auto result = ensure_pwsh_installed();
  ASSERT_TRUE(result) << result.error();
  // The result has two layers: whether the call succeeded, and inside it whether something was
  // installed. Here it succeeds with false.
  EXPECT_FALSE(*result);
  EXPECT_EQ(requests(), 0);
  EXPECT_FALSE(fs::exists(data_.launcher_dir()));
}

TEST_F(PwshInstall, InstallsTheVerifiedPrivateCopyFromTheProjectRelease) {
  const auto result = ensure_pwsh_installed();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(*result);
  // The search checks the copy for completeness and digest, so finding it also proves that the
  // unpacked files are good.
  EXPECT_EQ(find_pwsh(), final_folder() / "pwsh.exe");
  EXPECT_EQ(test::DataFolder::read_file(final_folder() / "pwsh.exe"), pwsh_.exe);
  EXPECT_TRUE(fs::exists(final_folder() / "Modules" / "Microsoft.PowerShell.Utility"));
  // The final folder stands alone, so no staging folder was left behind.
  EXPECT_EQ(listing(data_.launcher_dir()), std::vector<std::string>{std::string(kPrivatePwshName)});
  // The parts are asked for in order and once each.
  EXPECT_EQ(forge_.requests(),
            (std::vector<std::string>{PwshFixture::part_path(1), PwshFixture::part_path(2),
                                      PwshFixture::part_path(3), PwshFixture::part_path(4)}));

  // The second call finds the copy made by the first, so it answers false and the count stays at
  // 4.
  const auto again = ensure_pwsh_installed();
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(requests(), 4);
}

TEST_F(PwshInstall, TheCommandAnswersWhetherItInstalled) {
  auto answer = test::call_command("ensure_pwsh");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json(true));
  answer = test::call_command("ensure_pwsh");
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, Json(false));
  // Without the variable the copy just installed cannot be located either, so the command reports
  // an error instead of answering false.
  data_.forget_local_app_data();
  answer = test::call_command("ensure_pwsh");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "LOCALAPPDATA is not set");
}

TEST_F(PwshInstall, APartThatIsNotExactlyItsPinnedSizeOrNotThereFailsTheDownload) {
  Reply cut = Reply::ok(pwsh_.parts[1]);
  // The body breaks off halfway, which surfaces as a transfer error. A reply that ends properly
  // but is a byte short gives "incomplete part" instead.
  cut.cut_after = pwsh_.parts[1].size() / 2;
  struct Case {
    std::string what;
    Reply reply;
    std::string error;
  };
  const std::string web = "PowerShell 7 (project web): ";
  const std::vector<Case> cases = {
      {"404", Reply::status_only(404),
       web + "HTTP status client error (404 Not Found) for url (" + url(2) + ")"},
      {"503", Reply::status_only(503),
       web + "HTTP status server error (503 Service Unavailable) for url (" + url(2) + ")"},
      {"one byte longer", Reply::ok(pwsh_.parts[1] + "x"), web + "oversized part"},
      {"one byte shorter", Reply::ok(pwsh_.parts[1].substr(1)), web + "incomplete part"},
      {"cut", cut, web + "error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the reply for part 2 alone; part 1 keeps arriving intact.
    forge_.serve(PwshFixture::part_path(2), c.reply);
    // Counted before the call so that the check below shows part 3 was not requested after part 2
    // failed.
    const int before = forge_.request_count(PwshFixture::part_path(3));
    const auto result = ensure_pwsh_installed();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(forge_.request_count(PwshFixture::part_path(3)), before);
    // Even though part 1 had arrived, nothing was written, not even the launcher's folder.
    EXPECT_FALSE(fs::exists(data_.launcher_dir()));
  }
}

// Pins that stand in could only fail the parts' checks: the launcher says so before any
// request, through the function and the command alike, and writes nothing.
TEST_F(PwshInstall, StandInPinsAreRefusedBeforeAnyRequest) {
  struct Case {
    std::string what;
    RuntimePins pins;
  };
  // Starts from the good pins and changes one field, so each altered row has a single reason to be
  // refused.
  const auto altered = [&](auto change) {
    RuntimePins pins = pwsh_.pins;
    change(pins);
    return pins;
  };
  const std::vector<Case> cases = {
      {"the shipped pins", shipped_runtime_pins()},
      {"a part of size 0", altered([](RuntimePins& p) { p.pwsh_archive_parts[2] = 0; })},
      {"an unpinned part size", altered([](RuntimePins& p) { p.pwsh_archive_parts[0] = kUnpinnedSize; })},
      {"a stand-in archive digest",
       altered([](RuntimePins& p) { p.pwsh_archive_sha256 = std::string(kUnpinnedDigest); })},
      {"a stand-in program digest",
       altered([](RuntimePins& p) { p.pwsh_exe_sha256 = std::string(63, '0') + "1"; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Covers the fixture's pins until the end of this pass through the loop.
    ScopedRuntimePins pins(c.pins);
    const auto result = ensure_pwsh_installed();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kPwshStandInText);
    const auto answer = test::call_command("ensure_pwsh");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kPwshStandInText);
    EXPECT_EQ(requests(), 0);
    EXPECT_FALSE(fs::exists(data_.launcher_dir()));
  }
  // An installed PowerShell 7 is still found and needs no download.
  ScopedRuntimePins shipped(shipped_runtime_pins());
  test::put_pwsh_on_path(data_.fakes.env, data_.temp.path() / "bin");
  const auto result = ensure_pwsh_installed();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(*result);
  EXPECT_EQ(requests(), 0);
}

TEST_F(PwshInstall, AnAlteredArchiveOfTheRightSizesChangesNothingOnDisk) {
  std::string altered = pwsh_.parts[2];
  // Flips one bit in the middle of part 3. All part sizes still match, so the digest of the whole
  // archive has to catch it.
  altered[altered.size() / 2] ^= 0x01;
  forge_.serve(PwshFixture::part_path(3), Reply::ok(altered));
  const auto result = ensure_pwsh_installed();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "PowerShell 7: archive SHA-256 mismatch");
  EXPECT_FALSE(fs::exists(data_.launcher_dir()));
}

TEST_F(PwshInstall, AnIncompleteCopyIsRemovedAndTheFinalFolderKept) {
  std::vector<ZipEntry> entries = test::portable_pwsh_entries();
  // The archive lacks one required file, but the pins are made for this very archive, so the sizes
  // and digest pass and the completeness check is reached.
  std::erase_if(entries, [](const ZipEntry& e) { return e.name == "ThirdPartyNotices.txt"; });
  use(PwshFixture::make(entries));
  // This copy has the wrong digest and no companion files, so it does not count as installed and
  // the download goes ahead.
  test::DataFolder::write_file(final_folder() / "pwsh.exe", "an older copy");
  const auto result = ensure_pwsh_installed();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "PowerShell 7: incomplete portable runtime");
  // The staging folder is gone after the failure, while the older copy stays untouched.
  EXPECT_EQ(listing(data_.launcher_dir()), std::vector<std::string>{std::string(kPrivatePwshName)});
  EXPECT_EQ(test::DataFolder::read_file(final_folder() / "pwsh.exe"), "an older copy");
}

TEST_F(PwshInstall, ADamagedCopyIsReplacedWhole) {
  for (const auto& entry : test::portable_pwsh_entries(pwsh_.exe)) {
    test::DataFolder::write_file(final_folder() / entry.name, entry.content);
  }
  test::DataFolder::write_file(final_folder() / "pwsh.exe", "altered");
  // The archive has no such file. Merely writing the new files over the old folder would leave it
  // behind, so its absence below shows that the folder was replaced as a whole.
  test::DataFolder::write_file(final_folder() / "stale.dll", "from the damaged copy");
  const auto result = ensure_pwsh_installed();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(*result);
  EXPECT_EQ(test::DataFolder::read_file(final_folder() / "pwsh.exe"), pwsh_.exe);
  EXPECT_FALSE(fs::exists(final_folder() / "stale.dll"));
  EXPECT_EQ(listing(data_.launcher_dir()), std::vector<std::string>{std::string(kPrivatePwshName)});
}

TEST_F(PwshInstall, ACompleteFinalFolderIsLeftAsItIs) {
  for (const auto& entry : test::portable_pwsh_entries(pwsh_.exe)) {
    test::DataFolder::write_file(final_folder() / entry.name, entry.content);
  }
  const auto before = fs::last_write_time(final_folder() / "pwsh.dll");
  // Called directly because `ensure_pwsh_installed` would return as soon as it found the complete
  // copy, without reaching this function.
  ASSERT_TRUE(install_private_pwsh(data_.launcher_dir(), pwsh_.archive));
  // An unchanged time shows that the existing file was not written again.
  EXPECT_EQ(fs::last_write_time(final_folder() / "pwsh.dll"), before);
  EXPECT_EQ(listing(data_.launcher_dir()), std::vector<std::string>{std::string(kPrivatePwshName)});
}

TEST_F(PwshInstall, HostileEntriesAreRefusedAndNothingIsWrittenOutside) {
  // The link and the parent step both aim at this folder. It exists before the install, so an
  // empty listing means that nothing was put there.
  const fs::path outside = data_.temp.path() / "outside";
  fs::create_directories(outside);
  struct Case {
    std::string what;
    ZipEntry entry;
  };
  const std::vector<Case> cases = {
      {"a link", ZipEntry::link("escape", outside.string())},
      {"a parent step", ZipEntry::file("../../../outside/evil.txt", "e")},
      {"an absolute name", ZipEntry::file("/tmp/evil.txt", "e")},
      {"a drive", ZipEntry::file("C:/evil.txt", "e")},
      {"a UNC name", ZipEntry::file("\\\\server\\share\\evil.txt", "e")},
      {"a stream name", ZipEntry::file("pwsh.exe:stream", "e")},
      {"a device name", ZipEntry::file("Modules/CON", "e")},
      {"a device name with an extension", ZipEntry::file("nul.txt", "e")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rest of the archive is complete, which leaves the added entry as the one cause of the
    // refusal.
    std::vector<ZipEntry> entries = test::portable_pwsh_entries();
    entries.push_back(c.entry);
    // An entry below the link's name: an unpacker that followed the link would write evil.txt into
    // `outside`.
    if (c.entry.kind == ZipEntry::Kind::Link) {
      entries.push_back(ZipEntry::file("escape/evil.txt", "e"));
    }
    use(PwshFixture::make(entries));
    const auto result = ensure_pwsh_installed();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "PowerShell 7: unsafe path in the archive");
    EXPECT_TRUE(listing(outside).empty());
    EXPECT_FALSE(fs::exists(data_.launcher_dir() / std::string(kPrivatePwshName)));
    // No staging folder may remain either.
    EXPECT_TRUE(listing(data_.launcher_dir()).empty());
  }
}

TEST_F(PwshInstall, AStagingFolderLeftWithThisProcessIdAndNumberStopsTheInstall) {
  // The sequence number goes on across the tests of this run; every number it can have
  // reached is taken.
  const std::string pid = std::to_string(current_process_id());
  // Occupies the names from .0.tmp to .511.tmp for this process, which holds as long as the run
  // has used fewer than 512 sequence numbers.
  for (int n = 0; n < 512; ++n) {
    fs::create_directories(data_.launcher_dir() / (std::string(kPrivatePwshName) + "." + pid + "." +
                                                   std::to_string(n) + ".tmp"));
  }
  const auto result = ensure_pwsh_installed();
  ASSERT_FALSE(result);
  // An existing staging folder is an error and is not reused, so files of unknown origin cannot
  // mix with the new ones.
  EXPECT_TRUE(result.error().starts_with("PowerShell 7: File exists (os error 17)"))
      << result.error();
  EXPECT_FALSE(fs::exists(final_folder()));
}

TEST_F(PwshInstall, WithoutLocalAppDataNothingIsFetched) {
  data_.forget_local_app_data();
  const auto result = ensure_pwsh_installed();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "LOCALAPPDATA is not set");
  // The missing variable is noticed before the first part is requested.
  EXPECT_EQ(requests(), 0);
}

TEST_F(PwshInstall, InstallsAtTheSameTimeEachUseTheirOwnStagingAndBothSucceed) {
  // The explicit launch policy forces a separate thread; the default could defer the call until
  // `get` and run the two one after the other.
  auto first = std::async(std::launch::async, [] { return ensure_pwsh_installed(); });
  auto second = std::async(std::launch::async, [] { return ensure_pwsh_installed(); });
  const auto a = first.get();
  const auto b = second.get();
  ASSERT_TRUE(a) << a.error();
  // Success is all that is asserted for both. The inner value is left open, because a call that
  // starts after the other has finished finds the copy and answers false.
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(find_pwsh(), final_folder() / "pwsh.exe");
  EXPECT_EQ(listing(data_.launcher_dir()), std::vector<std::string>{std::string(kPrivatePwshName)});
}

}  // namespace
}  // namespace pm
