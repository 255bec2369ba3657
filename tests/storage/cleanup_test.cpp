/*
 * Checks the clean-up of leftovers: a scan offers items under ids, and a deletion takes ids back
 * from the page but acts only on those a scan offers. The fixture fills a data folder with things
 * to offer and near misses that must stay, and the tests compare ids, freed bytes and what remains
 * on disk. Some go through the commands the page calls, others hand delete_cleanup_items an older
 * scan to show what happens when things change in between. Work that is running, such as an
 * install, a removal or an import, keeps its own files out of the clean-up's reach.
 */
#include "storage/cleanup.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/self.hpp"
#include "releases/install.hpp"
#include "releases/version_busy.hpp"
#include "state/config.hpp"
#include "state/versions.hpp"
#include "storage/backup.hpp"
#include "storage/saves_import.hpp"
#include "support/eventually.hpp"
#include "support/storage_data.hpp"
#include "support/test_links.hpp"
#include "tasks/operation_flags.hpp"
#include "util/ascii.hpp"
#include "util/path_text.hpp"

namespace pm {

// Test failures show an item as its JSON. It stands in pm, outside the unnamed namespace, because
// GoogleTest finds it by the item's own namespace. The path is not part of the JSON, so two items
// that differ only there print alike.
void PrintTo(const CleanupItem& item, std::ostream* out) { *out << cleanup_item_json(item).dump(); }

namespace {

namespace fs = std::filesystem;
using test::call_command;
using test::DataFolder;
using test::StorageData;

// Log ages are reckoned back from this moment, and it has to agree with the clock the scan reads:
// run.log sits exactly on the 30-day limit and would turn old under a later clock.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kDay = 86'400;
const std::string kDigest(64, 'a');

void set_unix_time(const fs::path& path, std::int64_t seconds) {
  fs::last_write_time(path, fs::file_time_type::clock::from_sys(
                                std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

// The versions, partial downloads, logs and marks made here are shared by the tests below, and
// their sizes are chosen so that sums can be traced. A change here shifts the totals that several
// tests expect.
class Cleanup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(update_config([](Config& c) {
      c.selected = "v2.3.0";
      return Status{};
    }));
    DataFolder::write_file(root() / "v2.3.0" / "pellmar-amd.exe", std::string(1, 's'));
    DataFolder::write_file(root() / "v2.4.0" / "pellmar-amd.exe", std::string(40, 'x'));
    // Together with the 40 bytes of the program this makes the 117 bytes expected for v2.4.0. The
    // digest is in capitals while the marks hold kDigest in small letters, so the two match only
    // after lower-casing.
    DataFolder::write_file(root() / "v2.4.0" / "build-info.json",
                           R"({"sha256":")" + std::string(64, 'A') + R"("})");  // 77 bytes
    DataFolder::write_file(root() / "v2.4.0-beta.2" / "a", std::string(7, 'b'));
    DataFolder::write_file(root() / "v2.5.0.zip.part", std::string(100, 'p'));
    DataFolder::write_file(root() / "v2.6.0.staging" / "x", std::string(50, 's'));
    // Near misses that must never be offered: "notes" is no version tag, the ending in capitals is
    // not the one looked for, ".staging" has no tag before it, and "readme" is a plain file.
    for (const auto* not_partial : {"notes.zip.part", "v2.4.0.ZIP.PART", ".staging", "readme"}) {
      DataFolder::write_file(root() / not_partial, "n");
    }
    const auto logs = data_.data_dir() / "amd-preload-v1" / "logs";
    // Only old.LOG and a.json count as old logs, 2 files of 10 bytes. The others stay: run.log is
    // 30 days old and not more, crash.dmp has another extension, future.txt is dated ahead, and
    // deep.log lies in a subfolder.
    const struct Log {
      const char* name;
      std::int64_t age;
    } log_files[] = {{"old.LOG", 31 * kDay},     {"run.log", 30 * kDay},
                     {"a.json", 40 * kDay},      {"crash.dmp", 90 * kDay},
                     {"future.txt", -10 * kDay}, {"sub/deep.log", 90 * kDay}};
    for (const auto& log : log_files) {
      DataFolder::write_file(logs / log.name, "0123456789");
      set_unix_time(logs / log.name, kNow - log.age);
    }
    // The first mark belongs to v2.4.0 through its digest. The other two are orphans: no version
    // has the digest of d's, and "nocolon" has no digest part at all.
    DataFolder::write_file(marks_path(), "{\"" + kDigest + ":normal\":1,\"" + std::string(64, 'd') +
                                             ":normal\":2,\"nocolon\":3}");
  }
  fs::path root() const { return data_.launcher_dir() / "versions"; }
  fs::path marks_path() const { return data_.launcher_dir() / "prepared.json"; }
  bool exists(const fs::path& path) const { return path_is_taken(path); }
  StorageData data_;
};

TEST_F(Cleanup, TheScanOffersLeftoversInThePagesOrder) {
  // For logs and marks the label is a count, for the rest a name. Marks weigh 0 bytes because they
  // are entries in a file that stays. The beta comes before v2.4.0 as the earlier version, and
  // v2.3.0 is left out because it is selected.
  const std::vector<CleanupItem> expected = {
      {"logs:old", "logs", "2", 20},
      {"marks:orphan", "marks", "2", 0},
      {"partial:v2.5.0.zip.part", "partial", "v2.5.0.zip.part", 100},
      {"partial:v2.6.0.staging", "partial", "v2.6.0.staging", 50},
      {"version:v2.4.0-beta.2", "version", "v2.4.0-beta.2", 7},
      {"version:v2.4.0", "version", "v2.4.0", 117},
  };
  EXPECT_EQ(scan_cleanup_items("v2.3.0"), expected);

  Json as_json = Json::array();
  for (const auto& item : expected) as_json.push_back(cleanup_item_json(item));
  const auto answer = call_command("cleanup_scan");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, as_json);
  EXPECT_EQ(as_json[0].dump(), R"({"id":"logs:old","kind":"logs","label":"2","bytes":20})");

  // No selection: every version is offered.
  EXPECT_EQ(scan_cleanup_items("").size(), expected.size() + 1);
}

TEST_F(Cleanup, DeletesOnlyWhatTheFreshScanOffers) {
  const std::vector<std::string> ids = {
      "marks:orphan", "version:v2.4.0", "version:v2.4.0-beta.2", "partial:v2.5.0.zip.part",
      "partial:v2.6.0.staging", "logs:old",
      // Invented by the page: the selected version, one that is not there, a path.
      "version:v2.3.0", "version:v9.9.9", "partial:../../launcher", "partial:notes.zip.part",
      "anything"};
  Json args = {{"ids", ids}};
  const auto freed = call_command("cleanup_delete", args);
  ASSERT_TRUE(freed) << freed.error();
  EXPECT_EQ(*freed, Json(20 + 0 + 100 + 50 + 7 + 117));

  EXPECT_EQ(StorageData::names_in(root()),
            (std::vector<std::string>{".staging", "notes.zip.part", "readme", "v2.3.0",
                                      "v2.4.0.ZIP.PART"}));
  EXPECT_EQ(StorageData::names_in(data_.data_dir() / "amd-preload-v1" / "logs"),
            (std::vector<std::string>{"crash.dmp", "future.txt", "run.log", "sub"}));
  // The mark of v2.4.0 is still here although that version went in the same call; only the two
  // marks that were orphans at the start were dropped.
  EXPECT_EQ(DataFolder::read_file(marks_path()), "{\n  \"" + kDigest + ":normal\": 1\n}");

  // Everything is gone now: the same ids free nothing.
  EXPECT_EQ(call_command("cleanup_delete", args), Json(0));
}

// What interrupted saves work left and the start could not remove is offered as unfinished,
// under an id that names its place, and deleted where the scan found it.
TEST_F(Cleanup, LeftoversOfSavesWorkAreOfferedAndDeleted) {
  const fs::path copy_part = data_.launcher_dir() / "saves" / "copy-1800000000-0.part";
  const fs::path work = data_.game() / ".restore-1800000000";
  const fs::path temporary = data_.backups() / "BY MORVA Saves 2027-01-15 10-00-00.zip.part.Ab3dE9";
  DataFolder::write_file(copy_part / "saves" / "a", std::string(10, 'c'));
  DataFolder::write_file(work / "saves" / "b", std::string(20, 'r'));
  DataFolder::write_file(temporary, std::string(30, 'z'));
  // A backup cut short after its archive was written, before it took its name.
  const fs::path staging = data_.backups() / "BY MORVA Saves 2027-01-15 10-00-00.zip.part";
  DataFolder::write_file(staging, std::string(40, 's'));
  // Slots and an old saves folder on their way out, and a copy a game start was making.
  const fs::path old_saves = data_.game() / "saves.before.deleted";
  const fs::path slots = data_.game() / "saves.deleted";
  const fs::path start_copy = data_.launcher_dir() / "save-backups" / "01800000000-v2.3.0.part";
  DataFolder::write_file(old_saves / "u" / "c", std::string(1, 'o'));
  DataFolder::write_file(slots / "0" / "a", std::string(2, 'd'));
  DataFolder::write_file(start_copy / "saves" / "a", std::string(4, 'p'));
  // The part of the id before the slash tells the places apart: backups, copies, game and
  // save-backups. The label stays the bare name, and the last field is the full path that the
  // deletion uses.
  const std::vector<CleanupItem> leftovers = {
      {"partial:backups/" + utf8_of(staging.filename()), "partial", utf8_of(staging.filename()), 40,
       staging},
      {"partial:backups/" + utf8_of(temporary.filename()), "partial", utf8_of(temporary.filename()),
       30, temporary},
      {"partial:copies/copy-1800000000-0.part", "partial", "copy-1800000000-0.part", 10, copy_part},
      {"partial:game/.restore-1800000000", "partial", ".restore-1800000000", 20, work},
      {"partial:game/saves.before.deleted", "partial", "saves.before.deleted", 1, old_saves},
      {"partial:game/saves.deleted", "partial", "saves.deleted", 2, slots},
      {"partial:save-backups/01800000000-v2.3.0.part", "partial", "01800000000-v2.3.0.part", 4,
       start_copy},
  };
  std::vector<CleanupItem> offered;
  for (const auto& item : scan_cleanup_items("v2.3.0")) {
    // Only leftovers of saves work carry a path of their own. The fixture's versions, partial
    // downloads, logs and marks leave it empty and drop out here.
    if (!item.path.empty()) offered.push_back(item);
  }
  std::sort(offered.begin(), offered.end(),
            [](const CleanupItem& a, const CleanupItem& b) { return a.id < b.id; });
  EXPECT_EQ(offered, leftovers);
  // The page sees the four fields only.
  EXPECT_EQ(cleanup_item_json(leftovers[2]).dump(),
            R"({"id":"partial:copies/copy-1800000000-0.part","kind":"partial",)"
            R"("label":"copy-1800000000-0.part","bytes":10})");

  Json ids = Json::array();
  for (const auto& item : leftovers) ids.push_back(item.id);
  const auto freed = call_command("cleanup_delete", {{"ids", ids}});
  ASSERT_TRUE(freed) << freed.error();
  // 40 + 30 + 10 + 20 + 1 + 2 + 4 = 107.
  EXPECT_EQ(*freed, Json(107));
  for (const auto& item : leftovers) EXPECT_FALSE(exists(item.path)) << item.id;
  EXPECT_TRUE(exists(root() / "v2.5.0.zip.part"));
}

TEST_F(Cleanup, AVersionThatIsALinkGoesAsALink) {
  DataFolder::write_file(data_.outside() / "engine.dll", "precious");
  PM_TEST_FOLDER_LINK(data_.outside(), root() / "v2.7.0");
  // The 8 bytes are those of "precious": a linked version is measured through its link, while the
  // removal takes the link alone.
  EXPECT_EQ(call_command("cleanup_delete", {{"ids", {"version:v2.7.0"}}}), Json(8));
  EXPECT_FALSE(exists(root() / "v2.7.0"));
  EXPECT_EQ(DataFolder::read_file(data_.outside() / "engine.dll"), "precious");
}

TEST_F(Cleanup, AVersionsRootOutsideTheDataFolderIsNotTouched) {
  const fs::path elsewhere = data_.temp.path() / "Games" / "versions";
  DataFolder::write_file(elsewhere / "v2.8.0" / "pellmar-amd.exe", "x");
  DataFolder::write_file(elsewhere / "v2.9.0.zip.part", "x");
  // This moves the versions root out of the data folder. Nothing there is deleted, and asking for
  // it gives 0 and no error.
  ASSERT_TRUE(update_config([&](Config& c) {
    c.install_dir = elsewhere.string();
    return Status{};
  }));
  EXPECT_EQ(
      call_command("cleanup_delete", {{"ids", {"version:v2.8.0", "partial:v2.9.0.zip.part"}}}),
      Json(0));
  EXPECT_TRUE(exists(elsewhere / "v2.8.0" / "pellmar-amd.exe"));
  EXPECT_TRUE(exists(elsewhere / "v2.9.0.zip.part"));
}

TEST_F(Cleanup, LooksAtTheFirst200IdsOnly) {
  // The unknown ids fill all 200 places, so the real one comes 201st and is not looked at.
  std::vector<std::string> ids(200, "nothing");
  ids.push_back("partial:v2.5.0.zip.part");
  EXPECT_EQ(call_command("cleanup_delete", {{"ids", ids}}), Json(0));
  EXPECT_TRUE(exists(root() / "v2.5.0.zip.part"));
  EXPECT_EQ(call_command("cleanup_delete", {{"ids", Json::array()}}), Json(0));
}

TEST_F(Cleanup, MarksWithoutOrphansAreNotRewritten) {
  const std::string marks = "{\"" + kDigest + ":normal\":1}";
  DataFolder::write_file(marks_path(), marks);
  // This hand-made scan claims one orphan although the file has none, as if the marks had changed
  // since. The text must stay byte for byte: a rewrite would show, because it breaks the lines and
  // indents them.
  const std::vector<CleanupItem> fresh = {{"marks:orphan", "marks", "1", 0}};
  EXPECT_EQ(delete_cleanup_items({"marks:orphan"}, fresh, data_.data_dir()), 0u);
  EXPECT_EQ(DataFolder::read_file(marks_path()), marks);
}

TEST_F(Cleanup, RefusedWhileThePreparationOrTheGameRuns) {
  // Unlike the storage check, the clean-up has no text of its own for a running preparation and
  // gives the one about the game.
  operation_flags().prepare_running = true;
  EXPECT_EQ(call_command("cleanup_delete", {{"ids", {"logs:old"}}}).error(),
            "close the game first");
  operation_flags().prepare_running = false;
  data_.fakes.processes.set({{4, "pellmar-amd.exe"}});
  EXPECT_EQ(call_command("cleanup_delete", {{"ids", {"logs:old"}}}).error(),
            "close the game first");
  data_.fakes.processes.set({});
  EXPECT_EQ(StorageData::names_in(data_.data_dir() / "amd-preload-v1" / "logs").size(), 6u);

  data_.forget_local_app_data();
  EXPECT_EQ(call_command("cleanup_delete", {{"ids", {"logs:old"}}}).error(),
            "LOCALAPPDATA is not set");
  // Without a data folder the scan answers with an empty list, where the deletion above reports an
  // error.
  EXPECT_EQ(call_command("cleanup_scan"), Json::array());
}

// A present version's marks are its own whatever form its manifest's digest has (taken
// lower-cased): only marks of versions that are gone are orphans.
TEST_F(Cleanup, MarksOfAPresentVersionAreKeptWhateverItsDigestLooksLike) {
  for (const std::string& digest :
       {std::string(64, 'A'), std::string("ABC-123"), std::string(40, 'f'), std::string(65, 'b'),
        std::string(64, 'g')}) {
    DataFolder::write_file(root() / "v2.4.0" / "build-info.json",
                           R"({"sha256":")" + digest + R"("})");
    const std::string kept = to_ascii_lower(digest) + ":normal";
    // The second key is 64 a's and a 0, one character longer than the first row's digest in small
    // letters. It must go even then, which shows that digests are compared whole and not by their
    // beginning.
    DataFolder::write_file(marks_path(), "{\"" + kept + "\":1,\"" + kDigest + "0:normal\":2}");
    const auto freed = call_command("cleanup_delete", {{"ids", {"marks:orphan"}}});
    ASSERT_TRUE(freed) << freed.error();
    EXPECT_EQ(DataFolder::read_file(marks_path()), "{\n  \"" + kept + "\": 1\n}") << digest;
  }
}

// An id sent twice is one item: its bytes are counted once.
TEST_F(Cleanup, ARepeatedIdIsDeletedAndCountedOnce) {
  const auto freed = call_command(
      "cleanup_delete", {{"ids", {"partial:v2.5.0.zip.part", "logs:old", "partial:v2.5.0.zip.part",
                                  "logs:old", "version:v2.4.0-beta.2", "version:v2.4.0-beta.2"}}});
  ASSERT_TRUE(freed) << freed.error();
  EXPECT_EQ(*freed, Json(100 + 20 + 7));
  EXPECT_FALSE(exists(root() / "v2.5.0.zip.part"));
  EXPECT_FALSE(exists(root() / "v2.4.0-beta.2"));
}

// What an install or a removal running now owns is neither offered nor deleted, under any id;
// the deletion counts only what it freed, and says why when nothing else was asked.
TEST_F(Cleanup, WhatAnInstallOrARemovalOwnsIsLeftAlone) {
  // A pre-release's staging name is a release tag of its own: it belongs to both.
  DataFolder::write_file(root() / "v2.7.0-rc.staging" / "x", std::string(3, 's'));
  const auto offered = [] {
    std::vector<std::string> ids;
    for (const auto& item : scan_cleanup_items("v2.3.0")) ids.push_back(item.id);
    return ids;
  };
  // Taken while nothing is busy. It serves below as a scan that has gone out of date.
  const std::vector<CleanupItem> before = scan_cleanup_items("v2.3.0");
  const struct Case {
    std::string tag;
    std::string id;
  } cases[] = {{"v2.4.0", "version:v2.4.0"},
               {"v2.5.0", "partial:v2.5.0.zip.part"},
               {"v2.6.0", "partial:v2.6.0.staging"},
               {"v2.7.0-rc", "version:v2.7.0-rc.staging"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const auto busy = VersionBusy::take(c.tag);
    ASSERT_TRUE(busy);
    const auto ids = offered();
    EXPECT_EQ(std::find(ids.begin(), ids.end(), c.id), ids.end());
    // Exactly one item disappears while the tag is held, so the hold hides nothing that belongs to
    // other versions.
    EXPECT_EQ(ids.size(), before.size() - 1);
    const auto refused = call_command("cleanup_delete", {{"ids", {c.id}}});
    ASSERT_FALSE(refused) << refused->dump();
    EXPECT_EQ(refused.error(), kVersionBusyText);
    // Taken between the scan and the deletion: left all the same.
    const auto late = delete_cleanup_items({c.id}, before, data_.data_dir());
    ASSERT_FALSE(late) << *late;
    EXPECT_EQ(late.error(), kVersionBusyText);
    // What follows the colon is the name in the versions folder: "partial:v2.5.0.zip.part" gives
    // "v2.5.0.zip.part".
    EXPECT_TRUE(exists(root() / c.id.substr(c.id.find(':') + 1)));
  }
  // Beside other items a busy one is passed over in silence and only the rest is counted: 7 bytes
  // for the beta here, 100 for the partial download below. The refusal is kept for requests in
  // which nothing else was asked.
  const auto busy = VersionBusy::take("v2.4.0");
  EXPECT_EQ(call_command("cleanup_delete", {{"ids", {"version:v2.4.0", "version:v2.4.0-beta.2"}}}),
            Json(7));
  EXPECT_EQ(
      delete_cleanup_items({"version:v2.4.0", "partial:v2.5.0.zip.part"}, before, data_.data_dir()),
      100u);
  // An id that names nothing busy is no refusal, even alone.
  EXPECT_EQ(call_command("cleanup_delete", {{"ids", {"version:v9.9.9"}}}), Json(0));
  EXPECT_TRUE(exists(root() / "v2.4.0" / "pellmar-amd.exe"));
}

// A version the clean-up removes first leaves its tag, so that a deletion cut short leaves
// no version listed; what it left, like an old folder a replacement could not delete, is
// offered as unfinished.
TEST_F(Cleanup, AVersionsRemovalCutShortLeavesNoVersionAndIsOfferedAsUnfinished) {
  // The starting text shows whether the pause was reached: it would still be there if the removal
  // had never called it.
  std::vector<std::string> listed_meanwhile{"not asked"};
  // The pause comes after the folder has given up its tag and before its files are gone. Failing
  // here stands for a removal that is cut short, and the whole folder is left as
  // v2.4.0.replaced-old.
  set_version_removal_pause_for_tests([&]() -> Status {
    listed_meanwhile = list_installed_versions();
    return fail(std::string("ended"));
  });
  const auto stopped = call_command("cleanup_delete", {{"ids", {"version:v2.4.0"}}});
  // Taken out before the assertions, because a failing ASSERT returns at once and would leave a
  // hook behind that refers to this test's local variables.
  set_version_removal_pause_for_tests({});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "ended");
  // The beta's folder is there too but holds no program file, so it is not listed as installed.
  EXPECT_EQ(listed_meanwhile, std::vector<std::string>{"v2.3.0"});
  EXPECT_EQ(list_installed_versions(), std::vector<std::string>{"v2.3.0"});
  EXPECT_FALSE(exists(root() / "v2.4.0"));

  DataFolder::write_file(root() / "v2.4.0-beta.2.replaced-old" / "a", std::string(5, 'o'));
  // "notes" is no version tag, so this folder is not offered and is still there at the end.
  DataFolder::write_file(root() / "notes.replaced-old", "n");
  std::vector<CleanupItem> unfinished;
  for (const auto& item : scan_cleanup_items("v2.3.0")) {
    if (item.label.ends_with(".replaced-old")) unfinished.push_back(item);
  }
  std::sort(unfinished.begin(), unfinished.end(),
            [](const CleanupItem& a, const CleanupItem& b) { return a.id < b.id; });
  EXPECT_EQ(unfinished,
            (std::vector<CleanupItem>{
                {"partial:v2.4.0-beta.2.replaced-old", "partial", "v2.4.0-beta.2.replaced-old", 5},
                {"partial:v2.4.0.replaced-old", "partial", "v2.4.0.replaced-old", 117},
            }));
  EXPECT_EQ(call_command(
                "cleanup_delete",
                {{"ids", {"partial:v2.4.0.replaced-old", "partial:v2.4.0-beta.2.replaced-old"}}}),
            Json(122));
  EXPECT_EQ(StorageData::names_in(root()),
            (std::vector<std::string>{".staging", "notes.replaced-old", "notes.zip.part", "readme",
                                      "v2.3.0", "v2.4.0-beta.2", "v2.4.0.ZIP.PART",
                                      "v2.5.0.zip.part", "v2.6.0.staging"}));
}

TEST(CleanupHelpers, OrphanMarks) {
  const PreparedMarks marks = {{"aa:normal", 1}, {"bb:rt-lite", 2}, {"cc", 3}, {"aa", 4}};
  // Only "aa:normal" has a known digest before a colon. The bare "aa" is an orphan although it
  // equals the digest, and the result comes in key order, not in the order given above.
  EXPECT_EQ(orphan_marks(marks, {"aa"}), (std::vector<std::string>{"aa", "bb:rt-lite", "cc"}));
  EXPECT_EQ(orphan_marks(marks, {}).size(), 4u);
}

// A clean-up while an import has unpacked its ZIP and copies from it: the unpacked folder is the
// import's own until it ends, and the clean-up waits for it instead of deleting it.
TEST_F(Cleanup, ACleanUpBesideARunningImportWaitsForIt) {
  DataFolder::write_file(data_.saves() / "u" / "c" / "SARC0001~1" / "x", "mine");
  const auto zip = storage_backup(std::nullopt);
  ASSERT_TRUE(zip) << zip.error();
  // The import names its unpacked folder after the clock's seconds and the process id, so the test
  // can tell beforehand where it will be.
  const fs::path unpacked = data_.launcher_dir() / "saves" /
                            ("import-1800000000-" + std::to_string(current_process_id()) + ".tmp");
  std::atomic<bool> held{false};
  std::atomic<bool> cleaned{false};
  // Both results start as failures, so a call that never ran cannot pass for a success.
  Result<std::uint64_t> freed = fail(std::string("not run"));
  std::thread cleanup;
  Result<std::pair<SavesState, std::string>> imported = fail(std::string("not run"));
  {
    const test::ClockReadings clock([&] {
      // The folder is looked at first, so "held" stays false until the import has unpacked. From
      // then on exchange lets only one caller through, which also keeps the clean-up thread from
      // starting another if it gets here.
      if (!fs::exists(unpacked / "saves") || held.exchange(true)) return;
      cleanup = std::thread([&] {
        freed = cleanup_delete({"partial:copies/" + utf8_of(unpacked.filename())});
        cleaned = true;
      });
      // Time for a clean-up that does not wait to do its harm; one that waits goes on waiting.
      (void)test::eventually([&] { return cleaned.load(); }, std::chrono::milliseconds(300));
    });
    imported = import_saves_blocking(*zip);
    // Joined only once the import has ended and the clean-up can proceed. "freed" is read after
    // this, so the two threads do not touch it at the same time.
    if (cleanup.joinable()) cleanup.join();
  }
  EXPECT_TRUE(held);
  ASSERT_TRUE(imported) << imported.error();
  ASSERT_TRUE(freed) << freed.error();
  // By the time the clean-up gets its turn the import's unpacked folder is no longer there to
  // delete, so the id frees nothing.
  EXPECT_EQ(*freed, 0u);
  EXPECT_EQ(DataFolder::read_file(data_.launcher_dir() / "saves" / imported->second / "saves" /
                                  "u" / "c" / "SARC0001~1" / "x"),
            "mine");
}

}  // namespace
}  // namespace pm
