/*
 * Covers the launcher replacing its own program: picking a release, checking the download,
 * renaming it into place, starting it and putting the old program back when the new one shows no
 * sign of life. The Relaunch cases start a real helper process that takes its orders from a text
 * file beside it. LauncherUpdate extends that fixture with a test forge and runs the whole path
 * from the release list to the swap. The cases share a layout on disk: the executable, its new,
 * old and failed siblings, and the record of the failed version in the launcher folder.
 */
#include "releases/selfupdate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>
#include <tuple>

#include "net/forge.hpp"
#include "support/data_folder.hpp"
#include "support/eventually.hpp"
#include "support/fakes.hpp"
#include "support/recording_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/test_forge.hpp"
#include "support/test_links.hpp"
#include "util/path_text.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::Reply;
using test::TestForge;

// A file that is missing or cannot be opened reads as empty text, so a comparison with the
// expected bytes fails instead of throwing.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream is closed at the end of the statement, so the bytes are there for the next
// line. It does not create parent folders; callers make them first.
void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

const std::string kExe = "PEllmar-Morva-Launcher.exe";

// --- Selection --------------------------------------------------------------------------

GhAsset asset(const std::string& tag, const std::string& name, std::uint64_t size,
              std::optional<std::string> digest = std::nullopt) {
  // The address is the one the release source builds itself, which selection insists on; the
  // foreign address case fills in GhAsset by hand to break that.
  return {name, size, std::move(digest), forge_release_source().asset_url(tag, name)};
}

GhRelease release(const std::string& tag, std::vector<GhAsset> assets) {
  GhRelease r;
  r.tag_name = tag;
  r.html_url = "x";
  r.assets = std::move(assets);
  return r;
}

// Upper-case digits on purpose: selection has to turn them into lower case, which the largest-size
// case below checks.
const std::string kDigest = "sha256:" + std::string(64, 'A');

GhRelease usable(const std::string& version) {
  const std::string tag = "launcher-v" + version;
  return release(tag, {asset(tag, kExe, 1000, kDigest)});
}

// Gives the version without its tag prefix, or nothing when no release qualifies. The version it
// must beat is the launcher's own, which is not an argument.
std::optional<std::string> chosen(const std::vector<GhRelease>& releases) {
  const auto c = select_launcher_release(releases, forge_release_source());
  if (!c) return std::nullopt;
  return c->version_text;
}

TEST(LauncherTag, ReadsOnlyPlainThreeNumberTags) {
  EXPECT_EQ(parse_launcher_tag("launcher-v2.0.1"), (LauncherVersion{2, 0, 1}));
  // 4294967295 is the largest value of 32 bits; the list below refuses the next number rather than
  // letting it wrap to 0.
  EXPECT_EQ(parse_launcher_tag("launcher-v10.0.4294967295"), (LauncherVersion{10, 0, 4294967295u}));
  // The whole tag must match: a missing or fourth number, a leading zero, a sign, a suffix, a
  // capital L or a trailing space each rule it out.
  for (const char* bad :
       {"launcher-v2.0", "launcher-v2.0.1.1", "launcher-v2.01.1", "launcher-v+2.0.1",
        "launcher-v2.0.1-beta", "Launcher-v2.0.1", "launcher-v2.0.4294967296", "launcher-v",
        "launcher-v..", "v2.0.1", "launcher-v2.0.1 "}) {
    EXPECT_FALSE(parse_launcher_tag(bad)) << bad;
  }
}

TEST(LauncherSelection, TakesTheNewestUsableReleaseNewerThanThisOne) {
  EXPECT_EQ(chosen({}), std::nullopt);
  // 2.0.0 is not newer than the running launcher, and the other two tags do not name launcher
  // versions.
  EXPECT_EQ(chosen({usable("2.0.0"), release("v2.4.0", {}), release("engine-catalog", {})}),
            std::nullopt);
  EXPECT_EQ(chosen({usable("2.0.1")}), "2.0.1");
  // Versions compare as numbers, since as text 9.9.9 would sort after 10.0.0. The two orders show
  // that the position in the list does not decide.
  EXPECT_EQ(chosen({usable("10.0.0"), usable("9.9.9")}), "10.0.0");
  EXPECT_EQ(chosen({usable("9.9.9"), usable("10.0.0")}), "10.0.0");

  auto draft = usable("3.0.0");
  draft.draft = true;
  auto pre = usable("3.0.1");
  pre.prerelease = true;
  EXPECT_EQ(chosen({draft, pre, usable("2.1.0")}), "2.1.0");

  const std::string t = "launcher-v3.0.0";
  // Each flawed release is 3.0.0, above the usable 2.0.5 beside it. Getting 2.0.5 therefore shows
  // that the flawed one is passed over and does not end the search. The digest file sizes 91 and
  // 95 lie just outside the accepted 92 to 94: 64 digits, two spaces and the 26 characters of the
  // name make 92, with up to two bytes more for a line ending.
  const std::vector<std::pair<std::string, GhRelease>> flawed = {
      {"no executable", release(t, {})},
      {"empty executable", release(t, {asset(t, kExe, 0, kDigest)})},
      {"too large", release(t, {asset(t, kExe, 209'715'201, kDigest)})},
      {"twice", release(t, {asset(t, kExe, 10, kDigest), asset(t, kExe, 10, kDigest)})},
      {"foreign address", release(t, {GhAsset{kExe, 10, kDigest, "https://elsewhere/x"}})},
      {"other letter case", release(t, {asset(t, "pellmar-morva-launcher.exe", 10, kDigest)})},
      {"other algorithm", release(t, {asset(t, kExe, 10, "sha512:" + std::string(64, 'a'))})},
      {"short digest", release(t, {asset(t, kExe, 10, "sha256:" + std::string(63, 'a'))})},
      {"not hex", release(t, {asset(t, kExe, 10, "sha256:" + std::string(63, 'a') + "g")})},
      {"no digest source", release(t, {asset(t, kExe, 10)})},
      {"digest file 91", release(t, {asset(t, kExe, 10), asset(t, "SHA256.txt", 91)})},
      {"digest file 95", release(t, {asset(t, kExe, 10), asset(t, "SHA256.txt", 95)})},
  };
  for (const auto& [what, bad] : flawed) {
    EXPECT_EQ(chosen({bad, usable("2.0.5")}), "2.0.5") << what;
  }

  // 209'715'200 bytes, which is 200 MiB, is still accepted. Both digest sources are present here,
  // and the asset's own digest is used rather than the file.
  const auto max_size = select_launcher_release(
      {release(t, {asset(t, kExe, 209'715'200, kDigest), asset(t, "SHA256.txt", 92)})},
      forge_release_source());
  ASSERT_TRUE(max_size);
  EXPECT_EQ(std::get<std::string>(max_size->expected_digest), std::string(64, 'a'));

  // Without a digest on the asset, the choice only notes that it must be read from SHA256.txt;
  // selection itself downloads nothing.
  const auto from_file = select_launcher_release(
      {release(t, {asset(t, kExe, 10), asset(t, "SHA256.txt", 94)})}, forge_release_source());
  ASSERT_TRUE(from_file);
  EXPECT_TRUE(std::holds_alternative<DigestFromFile>(from_file->expected_digest));
}

TEST(LauncherFiles, SiblingsMarkersExitTextsAndTheFailedVersion) {
  // An extension is replaced and a name without one gets it appended. The leading dot of a hidden
  // file does not start an extension, so .hidden keeps its name.
  EXPECT_EQ(executable_sibling("/a/X.exe", "old"), fs::path("/a/X.old"));
  EXPECT_EQ(executable_sibling("/a/launcher", "new"), fs::path("/a/launcher.new"));
  EXPECT_EQ(executable_sibling("/a/.hidden", "failed"), fs::path("/a/.hidden.failed"));

  // The last word of the marker must be the process id in its plain decimal form. 04321 has the
  // same value but not the same text, and a byte that is not valid UTF-8 spoils the marker even
  // when the last word fits.
  EXPECT_TRUE(start_marker_confirms("4321", 4321));
  EXPECT_TRUE(start_marker_confirms("4321\r\n", 4321));
  EXPECT_TRUE(start_marker_confirms("2.0.0 4321", 4321));
  EXPECT_FALSE(start_marker_confirms("4321 2.0.0", 4321));
  EXPECT_FALSE(start_marker_confirms("04321", 4321));
  EXPECT_FALSE(start_marker_confirms("+4321", 4321));
  EXPECT_FALSE(start_marker_confirms("", 4321));
  EXPECT_FALSE(start_marker_confirms("\xff 4321", 4321));

  EXPECT_EQ(exit_status_text(0), "exit code: 0");
  EXPECT_EQ(exit_status_text(3), "exit code: 3");
  // As an int this is negative; such codes are shown as the 32-bit pattern in hex, small ones in
  // decimal.
  EXPECT_EQ(exit_status_text(static_cast<int>(0xC0000005u)), "exit code: 0xc0000005");

  test::TempDir dir;
  EXPECT_EQ(read_failed_launcher_version(dir.path()), std::nullopt);
  // A record holding only blanks counts as no record, and the line ending after a version is
  // trimmed off.
  write_bytes(dir.path() / "launcher-update-failed.txt", " \t\r\n");
  EXPECT_EQ(read_failed_launcher_version(dir.path()), std::nullopt);
  write_bytes(dir.path() / "launcher-update-failed.txt", "2.0.1\r\n");
  EXPECT_EQ(read_failed_launcher_version(dir.path()), "2.0.1");
  // A folder of that name cannot be read: no failed version, and no exception.
  fs::remove(dir.path() / "launcher-update-failed.txt");
  fs::create_directory(dir.path() / "launcher-update-failed.txt");
  EXPECT_EQ(read_failed_launcher_version(dir.path()), std::nullopt);
}

// --- Relaunch and roll-back, with real processes ----------------------------------------

class Relaunch : public ::testing::Test {
 protected:
  // Only the program's folder is made here. The launcher folder is left out, so the code under
  // test has to create it unless a case does so first.
  void SetUp() override {
    folder_ = dir_.path() / "app";
    launcher_folder_ = dir_.path() / "data" / "launcher";
    fs::create_directories(folder_);
    exe_ = folder_ / kExe;
    helper_bytes_ = read_bytes(fs::path(PM_TEST_TOOLS_DIR) / "pm_fake_launcher");
    // Without the helper's bytes the later comparisons would prove nothing, so the case ends here.
    ASSERT_FALSE(helper_bytes_.empty());
  }
  // Runs before the members are destroyed, so the temporary folder is still there to take the
  // file.
  void TearDown() override { write_bytes(folder_ / "stop", ""); }

  // The swap as the update leaves it: the new program at E, the running one at E.old.
  void swapped_in(const std::string& mode) {
    // Copying keeps the helper's permissions, so it can be executed; write_bytes would not give
    // that. Overwriting lets a case swap in a new program more than once.
    fs::copy_file(fs::path(PM_TEST_TOOLS_DIR) / "pm_fake_launcher", exe_,
                  fs::copy_options::overwrite_existing);
    write_bytes(executable_sibling(exe_, "old"), kOldBytes);
    orders(mode);
  }
  void orders(const std::string& mode) {
    // The helper's orders: the mode on the first line, the launcher folder on the second.
    write_bytes(folder_ / "fake-launcher.txt", mode + "\n" + launcher_folder_.string() + "\n");
  }
  // Fakes for everything except the process launcher, which is the native one so that the helper
  // really starts. The clock is left to the caller: native for real waiting, fake for passing the
  // deadline quickly.
  Services with(Clock* clock) {
    Services s = fakes_.services();
    s.launcher = native_services().launcher;
    s.clock = clock;
    return s;
  }
  std::string failed_record() {
    return read_bytes(launcher_folder_ / "launcher-update-failed.txt");
  }

  // Differs from the helper's bytes, so reading the executable tells which program is in place.
  const std::string kOldBytes = "the old launcher's own bytes";
  test::FakeServices fakes_;
  test::TempDir dir_;
  fs::path folder_, launcher_folder_, exe_;
  std::string helper_bytes_;
};

TEST_F(Relaunch, ANewLauncherThatWritesItsMarkerStaysInPlace) {
  ScopedServices real(with(native_services().clock));
  swapped_in("marker");
  fs::create_directories(launcher_folder_);
  // This marker ends in process id 1, not that of the helper about to start, so it must not be
  // taken for its sign of life.
  write_bytes(launcher_folder_ / "launcher-started.txt", "2.0.0 1");  // an earlier start
  ASSERT_TRUE(relaunch_check(exe_, launcher_folder_, "2.0.1"));
  EXPECT_EQ(read_bytes(exe_), helper_bytes_);
  // The old program is kept after a good start; relaunch_check does not clean it up.
  EXPECT_EQ(read_bytes(executable_sibling(exe_, "old")), kOldBytes);
  EXPECT_FALSE(fs::exists(launcher_folder_ / "launcher-update-failed.txt"));
}

TEST_F(Relaunch, ANewLauncherThatEndsIsRolledBack) {
  ScopedServices real(with(native_services().clock));
  // Ending without a marker is a failure whatever the exit code, so 0 is rolled back just like 7.
  for (const auto& [mode, reason] : std::vector<std::pair<std::string, std::string>>{
           {"exit 0", "it ended: exit code: 0"}, {"exit 7", "it ended: exit code: 7"}}) {
    swapped_in(mode);
    // A leftover at this name must not block the roll-back, which needs it for moving the new
    // program aside. Afterwards neither the leftover nor the moved program remains.
    write_bytes(executable_sibling(exe_, "failed"), "left from an earlier attempt");
    const auto result = relaunch_check(exe_, launcher_folder_, "2.0.1");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the new launcher 2.0.1 did not start (" + reason +
                                  "); the previous one was put back");
    EXPECT_EQ(read_bytes(exe_), kOldBytes);
    EXPECT_FALSE(fs::exists(executable_sibling(exe_, "old")));
    EXPECT_FALSE(fs::exists(executable_sibling(exe_, "failed")));
    EXPECT_EQ(failed_record(), "2.0.1");
  }
}

// A start marker that cannot be read (here a folder that cannot be deleted either) is no
// sign of life, and the check still ends in the roll-back.
TEST_F(Relaunch, AnUnreadableStartMarkerStillEndsInTheRollBack) {
  ScopedServices real(with(native_services().clock));
  swapped_in("exit 3");
  // The inner folder keeps the marker's folder from being empty, so a plain remove of it fails.
  fs::create_directories(launcher_folder_ / "launcher-started.txt" / "inside");
  const auto result = relaunch_check(exe_, launcher_folder_, "2.0.1");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "the new launcher 2.0.1 did not start (it ended: exit code: 3); the previous one was "
            "put back");
  EXPECT_EQ(read_bytes(exe_), kOldBytes);
  EXPECT_EQ(failed_record(), "2.0.1");
}

TEST_F(Relaunch, ASilentNewLauncherIsEndedAtTheDeadlineAndRolledBack) {
  // The fake clock moves 100 ms with every poll, so the 30 s pass at once.
  ScopedServices fake_time(with(&fakes_.clock));
  swapped_in("silent");
  const auto result = relaunch_check(exe_, launcher_folder_, "2.0.2");
  ASSERT_FALSE(result);
  // The helper is still running and has no exit code, so the reason speaks of the missing sign of
  // life instead.
  EXPECT_EQ(result.error(),
            "the new launcher 2.0.2 did not start (no sign of life in time); the previous one was "
            "put back");
  EXPECT_EQ(read_bytes(exe_), kOldBytes);
  EXPECT_EQ(failed_record(), "2.0.2");
}

TEST_F(Relaunch, WithoutTheOldProgramTheNewOneStays) {
  ScopedServices real(with(native_services().clock));
  swapped_in("exit 1");
  // The roll-back must find the old program before it moves the new one away; otherwise the
  // executable's path would end up empty. The version is still recorded as failed.
  fs::remove(executable_sibling(exe_, "old"));
  const auto result = relaunch_check(exe_, launcher_folder_, "2.0.1");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "the new launcher 2.0.1 did not start (it ended: exit code: 1) and the previous one "
            "could not be put back: the previous program is not there");
  EXPECT_EQ(read_bytes(exe_), helper_bytes_);
  EXPECT_EQ(failed_record(), "2.0.1");
}

TEST_F(Relaunch, AProgramThatCannotStartIsRolledBack) {
  ScopedServices real(with(native_services().clock));
  write_bytes(exe_, "not a program");  // no execute permission either
  write_bytes(executable_sibling(exe_, "old"), kOldBytes);
  const auto result = relaunch_check(exe_, launcher_folder_, "2.0.1");
  ASSERT_FALSE(result);
  // Only the two ends are compared, because the reason between them comes from the system and
  // varies.
  EXPECT_TRUE(result.error().starts_with("the new launcher 2.0.1 did not start ("))
      << result.error();
  EXPECT_TRUE(result.error().ends_with("); the previous one was put back")) << result.error();
  EXPECT_EQ(read_bytes(exe_), kOldBytes);
}

// --- Swap and roll-back when a rename fails ---------------------------------------------

// Renames as the system does them, but the ones numbered in `failing` (counted from 1) fail.
struct FailingRenames {
  std::vector<int> failing;
  int calls = 0;
  // The returned step points back to this object and counts in it, so the object must outlive the
  // step and stay where it is.
  RenameStep step() {
    return [this](const fs::path& from, const fs::path& to) -> Status {
      // Failing calls are counted too but move nothing on disk. With {2, 3} the first rename is
      // real and the next two only report an error.
      ++calls;
      if (std::find(failing.begin(), failing.end(), calls) != failing.end())
        return fail("rename " + std::to_string(calls) + " failed (os error 16)");
      return rename_path(from, to);
    };
  }
};

TEST(LauncherSwap, EveryFailedRenameLeavesTheRightProgramInPlace) {
  struct Case {
    std::vector<int> failing;
    std::string error;   // empty: success
    std::string at_exe;  // what the executable's path holds afterwards; empty: nothing
  };
  // Rename 1 moves the running program to old, rename 2 moves new to the executable's path, and
  // rename 3, made only after 2 failed, brings old back. With {2} the third succeeds and running
  // is in place again. With {2, 3} the path stays empty, both errors are reported, and old holds
  // the only copy of the running program.
  const std::vector<Case> cases = {
      {{}, "", "new"},
      {{1}, "rename 1 failed (os error 16)", "running"},
      {{2}, "rename 2 failed (os error 16)", "running"},
      {{2, 3}, "rename 2 failed (os error 16); rename 3 failed (os error 16)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.failing));
    test::TempDir dir;
    const fs::path exe = dir.path() / kExe;
    write_bytes(exe, "running");
    write_bytes(executable_sibling(exe, "new"), "new");
    FailingRenames renames{c.failing};
    const Status swapped = swap_in_new_launcher(exe, renames.step());
    EXPECT_EQ(swapped ? "" : swapped.error(), c.error);
    if (c.at_exe.empty()) {
      EXPECT_FALSE(fs::exists(exe));
      EXPECT_EQ(read_bytes(executable_sibling(exe, "old")), "running");
    } else {
      EXPECT_EQ(read_bytes(exe), c.at_exe);
    }
    // After a success the file was renamed away; after a failure the swap deletes it, so no unused
    // download stays behind.
    EXPECT_FALSE(fs::exists(executable_sibling(exe, "new")));
    // A successful swap keeps the previous program at old, which is what a later roll-back needs.
    // When the first or second rename failed and the program is back, no second copy remains.
    if (c.error.empty()) {
      EXPECT_EQ(read_bytes(executable_sibling(exe, "old")), "running");
    } else if (c.at_exe == "running") {
      EXPECT_FALSE(fs::exists(executable_sibling(exe, "old")));
    }
  }
}

TEST(LauncherRollBack, EveryFailedRenameLeavesTheRightProgramInPlace) {
  const std::string put_back =
      "the new launcher 2.0.1 did not start (why); the previous one was put back";
  const std::string not_back =
      "the new launcher 2.0.1 did not start (why) and the previous one could not be put back: ";
  // Rename 1 moves the new program to failed and rename 2 moves old to the executable's path. With
  // {2} a third rename, which is not in the failing list, returns the new program, so there is
  // still something to start.
  const std::vector<std::tuple<std::vector<int>, std::string, std::string>> cases = {
      {{}, put_back, "old"},
      {{1}, not_back + "rename 1 failed (os error 16)", "new"},
      {{2}, not_back + "rename 2 failed (os error 16)", "new"},
  };
  for (const auto& [failing, message, at_exe] : cases) {
    SCOPED_TRACE(testing::PrintToString(failing));
    test::TempDir dir;
    const fs::path exe = dir.path() / kExe;
    write_bytes(exe, "new");
    write_bytes(executable_sibling(exe, "old"), "old");
    FailingRenames renames{failing};
    // The launcher folder does not exist yet; the roll-back creates it for its record.
    EXPECT_EQ(roll_back_launcher(dir.path() / "launcher", "2.0.1", exe, "why", renames.step()),
              message);
    EXPECT_EQ(read_bytes(exe), at_exe);
    EXPECT_FALSE(fs::exists(executable_sibling(exe, "failed")));
    // The version is recorded even when the renames failed, because it did not start either way.
    EXPECT_EQ(read_bytes(dir.path() / "launcher" / "launcher-update-failed.txt"), "2.0.1");
  }
}

// The record of the failed version is made anew: a link planted at its name keeps its target.
TEST(LauncherRollBack, ALinkAtTheFailedVersionsNameIsReplacedAndItsTargetKept) {
  test::TempDir dir;
  const fs::path exe = dir.path() / kExe;
  const fs::path folder = dir.path() / "launcher";
  const fs::path outside = dir.path() / "outside.txt";
  write_bytes(exe, "new");
  write_bytes(executable_sibling(exe, "old"), "old");
  write_bytes(outside, "mine");
  fs::create_directories(folder);
  PM_TEST_LINK(outside, folder / "launcher-update-failed.txt");
  (void)roll_back_launcher(folder, "2.0.1", exe, "why");
  EXPECT_EQ(read_bytes(outside), "mine");
  // Reading the version would also succeed through a link, so this is what shows that the link
  // itself was replaced.
  EXPECT_TRUE(is_plain_file(folder / "launcher-update-failed.txt"));
  EXPECT_EQ(read_failed_launcher_version(folder), "2.0.1");
}

// --- The whole update against the test forge --------------------------------------------

class LauncherUpdate : public Relaunch {
 protected:
  // Unlike in the base fixture, the executable starts out as the old program, and the helper
  // arrives only through the download. The default orders lead to a good start; cases that need a
  // failure write their own.
  void SetUp() override {
    Relaunch::SetUp();
    write_bytes(exe_, kOldBytes);
    orders("marker-exit");
  }
  // Publishes launcher-v2.0.1 with the helper as its executable.
  void publish(std::optional<std::string> digest, std::optional<std::string> digest_file = {},
               std::uint64_t digest_file_size = 0) {
    const std::string tag = "launcher-v2.0.1";
    // Without a digest the asset carries none, and the update has to take it from SHA256.txt.
    Json assets = Json::array({TestForge::asset_json(tag, kExe, helper_bytes_.size(), digest)});
    if (digest_file) {
      // A size of 0 means the real length of the text; another value lets the listing declare a
      // size that the body does not have.
      assets.push_back(TestForge::asset_json(
          tag, "SHA256.txt", digest_file_size ? digest_file_size : digest_file->size()));
      forge_.put_asset(tag, "SHA256.txt", *digest_file);
    }
    forge_.put_release(TestForge::release_json(tag, assets));
    forge_.put_asset(tag, kExe, helper_bytes_);
  }
  std::string exe_path() const {
    return TestForge::repo_path() + "/releases/download/launcher-v2.0.1/" + kExe;
  }
  std::string good_digest() const { return "sha256:" + sha256_hex(helper_bytes_); }

  // Runs the update on the fixture's own paths. The automatic flag matters only once a version is
  // recorded as failed: an automatic run then skips it, a manual one does not.
  Result<Json> update(bool automatic = false) {
    LauncherUpdateRequest request{exe_, launcher_folder_, automatic, {}};
    return update_launcher(request, forge_release_source(), &shell_);
  }
  // Nothing changed beside the executable.
  void expect_untouched() {
    EXPECT_EQ(read_bytes(exe_), kOldBytes);
    EXPECT_FALSE(fs::exists(executable_sibling(exe_, "new")));
    EXPECT_FALSE(fs::exists(executable_sibling(exe_, "old")));
  }

  TestForge forge_;
  // Filled by use_forge, which each case calls first because the clock has to be chosen before the
  // services are installed. Declared after forge_, so it is removed before the forge goes away.
  std::optional<test::ForgeServices> net_;
  test::RecordingShell shell_;
  void use_forge(Clock* clock) { net_.emplace(with(clock), forge_.overrides()); }
};

TEST_F(LauncherUpdate, DownloadsSwapsStartsAndEndsTheOldLauncher) {
  use_forge(native_services().clock);
  // The forge may give the digest in upper case; it still has to match the lower-case one computed
  // from the download.
  publish("sha256:" + [&] {
    std::string d = sha256_hex(helper_bytes_);
    for (char& c : d) c = static_cast<char>(std::toupper(c));
    return d;
  }());
  EXPECT_EQ(launcher_update_answer(forge_release_source()), "2.0.1");
  // The web view library beside the program stays as it is: only the program is replaced.
  const fs::path library = exe_.parent_path() / "libwebview.dll";
  write_bytes(library, "the web view library");
  const auto result = update();
  ASSERT_TRUE(result) << result.error();
  // Success is a JSON null, and the one destroyed window shows that the old launcher is on its way
  // out.
  EXPECT_EQ(*result, nullptr);
  EXPECT_EQ(shell_.destroyed(), 1);
  EXPECT_EQ(read_bytes(library), "the web view library");
  EXPECT_EQ(read_bytes(exe_), helper_bytes_);
  EXPECT_EQ(read_bytes(executable_sibling(exe_, "old")), kOldBytes);
  EXPECT_FALSE(fs::exists(executable_sibling(exe_, "new")));
  const auto progress = shell_.payloads("launcher-progress");
  ASSERT_FALSE(progress.empty());
  // The last event reports the full size as done, and its tag is the bare version without the
  // launcher-v prefix.
  EXPECT_EQ(progress.back(), (Json{{"tag", "2.0.1"},
                                   {"stage", "download"},
                                   {"done", helper_bytes_.size()},
                                   {"total", helper_bytes_.size()}}));
}

// A link planted at the "new" sibling is removed as a link; the download never lands in its
// target.
TEST_F(LauncherUpdate, ALinkAtTheNewProgramsNameIsReplacedAndItsTargetKept) {
  use_forge(native_services().clock);
  publish(good_digest());
  const fs::path outside = dir_.path() / "outside.bin";
  write_bytes(outside, "mine");
  PM_TEST_LINK(outside, executable_sibling(exe_, "new"));
  const auto result = update();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read_bytes(outside), "mine");
  EXPECT_EQ(read_bytes(exe_), helper_bytes_);
  // Renaming a link into place would leave a link here, so this shows that the download made a
  // file of its own.
  EXPECT_TRUE(is_plain_file(exe_));
}

TEST_F(LauncherUpdate, ASecondUpdateWhileOneRunsIsRefused) {
  use_forge(native_services().clock);
  publish(good_digest());
  // The first update's download stays under way until the second has had its answer.
  test::Reply held = test::Reply::ok(helper_bytes_);
  held.held = true;
  forge_.serve(exe_path(), held);
  std::optional<Result<Json>> first;
  std::thread runner([&] { first = update(); });
  // Waits until the first update has asked for the program; otherwise the second call could come
  // first and be the one that runs.
  EXPECT_TRUE(test::eventually([&] { return forge_.request_count(exe_path()) > 0; }));
  const auto second = update();
  // Release and join come before the assertions: leaving the case with a joinable thread would
  // terminate the process, and first may only be read once its writer has finished.
  forge_.release_held();
  runner.join();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), kUpdateRunningText);
  ASSERT_TRUE(first && first->has_value()) << (first ? first->error() : "no answer");
  EXPECT_EQ(read_bytes(exe_), helper_bytes_);
}

TEST_F(LauncherUpdate, ANewLauncherThatDoesNotComeUpIsRolledBackAndSkippedByAutomaticUpdates) {
  use_forge(native_services().clock);
  orders("exit 3");
  // The asset has no digest here, so this run also takes the path through SHA256.txt, with a line
  // feed making 93 bytes.
  publish(std::nullopt, sha256_hex(helper_bytes_) + "  " + kExe + "\n");
  auto result = update(true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "the new launcher 2.0.1 did not start (it ended: exit code: 3); the previous one was "
            "put back");
  // The old launcher's window stays open after a roll-back, since there is nothing to hand over
  // to.
  EXPECT_EQ(shell_.destroyed(), 0);
  expect_untouched();
  EXPECT_EQ(failed_record(), "2.0.1");

  // The count must not grow: the automatic run consults the record of the failed version before
  // downloading, not after.
  const int before = forge_.request_count(exe_path());
  result = update(true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "launcher 2.0.1 did not start here before: not tried again by itself");
  EXPECT_EQ(forge_.request_count(exe_path()), before);
  expect_untouched();

  // A manual update tries it again.
  orders("marker-exit");
  ASSERT_TRUE(update(false));
  EXPECT_EQ(read_bytes(exe_), helper_bytes_);
}

TEST_F(LauncherUpdate, ADownloadThatDoesNotMatchChangesNothing) {
  use_forge(native_services().clock);
  publish(good_digest());
  const std::uint64_t size = helper_bytes_.size();
  const std::string mismatch =
      "the download does not match the project web's SHA-256: nothing was changed";
  // A chunked reply declares no length, so the extra byte shows only while reading. The short one
  // ends without an error of its own and is caught by the digest.
  Reply longer = Reply::ok(helper_bytes_ + "x");
  longer.length = Reply::Length::Chunked;
  Reply shorter = Reply::ok(helper_bytes_.substr(0, size - 1));
  shorter.length = Reply::Length::Chunked;
  std::string flipped = helper_bytes_;
  // One flipped bit keeps the length right, so only the digest can tell.
  flipped[size / 2] ^= 1;
  // Here the declared length is already one too many, so the reply is refused before its body is
  // used, and the error shows its status.
  Reply off_by_one = Reply::ok(helper_bytes_ + "x");
  const std::vector<std::pair<Reply, std::string>> cases = {
      {Reply::status_only(404), "download answered 404 Not Found"},
      {off_by_one, "download answered 200 OK"},
      {longer, "unexpected download"},
      {shorter, mismatch},
      {Reply::ok(flipped), mismatch},
  };
  for (const auto& [reply, text] : cases) {
    SCOPED_TRACE(text);
    write_bytes(executable_sibling(exe_, "new"), "leftover of an interrupted run");
    // Only the round with the wrong declared length starts with a leftover; the others begin
    // without one, so finding none afterwards concerns their own download.
    if (text != "download answered 200 OK") fs::remove(executable_sibling(exe_, "new"));
    forge_.serve(exe_path(), reply);
    const auto result = update();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), text);
    EXPECT_EQ(read_bytes(exe_), kOldBytes);
    EXPECT_FALSE(fs::exists(executable_sibling(exe_, "old")));
    if (text != "download answered 200 OK") {
      EXPECT_FALSE(fs::exists(executable_sibling(exe_, "new")));
    }
  }
}

TEST_F(LauncherUpdate, TheDigestFileMustHoldExactlyItsDeclaredLine) {
  use_forge(native_services().clock);
  const std::string line = sha256_hex(helper_bytes_) + "  " + kExe;  // 92 bytes
  ASSERT_EQ(line.size(), 92u);
  const std::string sha_path =
      TestForge::repo_path() + "/releases/download/launcher-v2.0.1/SHA256.txt";
  // The listing says 92 bytes and the reply declares 93, so it is refused without looking at the
  // text.
  Reply declares_93 = Reply::ok(line);
  declares_93.length = Reply::Length::Declared;
  declares_93.declared = 93;
  // With no declared length the limit applies while reading: the 93rd byte makes it oversized, and
  // ending after 91 makes it incomplete.
  Reply long_chunked = Reply::ok(line + "\n");
  long_chunked.length = Reply::Length::Chunked;
  Reply short_chunked = Reply::ok(line.substr(0, 91));
  short_chunked.length = Reply::Length::Chunked;
  // The right digest and still 92 bytes, but the last letter of the name differs, so it passes the
  // size checks and fails on its content.
  std::string other = sha256_hex(helper_bytes_) + "  PEllmar-Morva-Launcher.exf";
  const std::vector<std::pair<Reply, std::string>> cases = {
      {declares_93, "unexpected SHA256.txt response"},
      {Reply::status_only(404), "unexpected SHA256.txt response"},
      {long_chunked, "oversized SHA256.txt"},
      {short_chunked, "incomplete SHA256.txt"},
      {Reply::ok(other), "invalid SHA256.txt"},
  };
  publish(std::nullopt, line);
  for (const auto& [reply, text] : cases) {
    SCOPED_TRACE(text);
    forge_.serve(sha_path, reply);
    const auto result = update();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), text);
    expect_untouched();
  }
  // The digest is settled before the program is requested, so none of these rounds downloaded it.
  EXPECT_EQ(forge_.request_count(exe_path()), 0);
}

TEST_F(LauncherUpdate, NoNewerLauncherAndNoForge) {
  use_forge(native_services().clock);
  auto result = update();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no newer launcher");
  EXPECT_EQ(launcher_update_answer(forge_release_source()), nullptr);

  // For the update notice a failed request looks the same as having nothing newer: the answer is
  // null and not an error.
  forge_.serve(TestForge::api_path() + "/releases", Reply::status_only(500));
  EXPECT_EQ(launcher_update_answer(forge_release_source()), nullptr);
  expect_untouched();
}

TEST(UpdateLauncherCommand, RefusesWhileTheGameRunsBeforeAnythingElse) {
  test::DataFolder data;
  // A matching process name is enough for the refusal. No test forge is installed here, so the
  // check has to come before any request.
  data.fakes.processes.set({{9, "pellmar-amd.exe"}});
  test::RecordingShell shell;
  const auto result = update_running_launcher(false, &shell);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "close the game first");
  EXPECT_EQ(shell.destroyed(), 0);
}

}  // namespace
}  // namespace pm
