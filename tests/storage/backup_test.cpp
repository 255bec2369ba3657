#include "storage/backup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <set>
#include <utility>

#include "platform/file_calls.hpp"
#include "platform/files.hpp"
#include "storage/restore.hpp"
#include "storage/saves_leftovers.hpp"
#include "storage/saves_zip.hpp"
#include "support/all_at_once.hpp"
#include "support/os_texts.hpp"
#include "support/storage_data.hpp"
#include "support/test_links.hpp"
#include "support/zip_forge.hpp"
#include "tasks/operation_flags.hpp"
#include "util/path_text.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using test::StorageData;

std::vector<std::string> names_of(const fs::path& archive) {
  std::vector<std::string> names;
  for (const auto& [name, content] : test::read_zip_entries(archive)) names.push_back(name);
  return names;
}

const std::string kManifest =
    R"({"created":1800000000,"folders":["saves","storage"],"launcher":"2.0.0","title":"7952987A"})";

TEST(BackupZipName, LocalTimeOfTheClockReading) {
  test::FakeServices fakes;
  const struct Case {
    std::string label;
    std::int64_t seconds;
    std::int64_t offset;
    std::string name;
  } cases[] = {
      {"", 1'800'000'000, 0, "BY MORVA Saves 2027-01-15 08-00-00.zip"},
      {"", 1'800'000'000, 5400, "BY MORVA Saves 2027-01-15 09-30-00.zip"},
      {"before restore", 951'868'799, 0, "BY MORVA Saves (before restore) 2000-02-29 23-59-59.zip"},
      {"", 1'800'000'000, -8 * 3600 - 1, "BY MORVA Saves 2027-01-14 23-59-59.zip"},
      {"", -5, 0, "BY MORVA Saves 1970-01-01 00-00-00.zip"},
  };
  for (const auto& c : cases) {
    fakes.clock.utc_offset = c.offset;
    EXPECT_EQ(backup_zip_name(c.label, c.seconds), c.name);
  }
}

class Backup : public ::testing::Test {
 protected:
  void SetUp() override {
    DataFolder::write_file(data_.saves() / "b.sav", "bee");
    DataFolder::write_file(data_.saves() / "a.sav", "ay");
    DataFolder::write_file(data_.saves() / "SARC0001~1" / "x", "ex");
    DataFolder::write_file(data_.saves() / "SARC0002~2" / "y", "why");
    DataFolder::write_file(data_.saves() / "SARC0002~2" / "z" / "w", "double");
    DataFolder::write_file(data_.storage() / "s", "storage");
  }
  Result<std::optional<fs::path>> backup(std::string_view label = "") {
    return write_saves_backup_zip(data_.data_dir(), data_.backups(), label);
  }
  StorageData data_;
};

TEST_F(Backup, ManifestFirstThenEachTreeInItsOrder) {
  const auto written = backup();
  ASSERT_TRUE(written) << written.error();
  ASSERT_TRUE(*written);
  EXPECT_EQ(**written, data_.backups() / "BY MORVA Saves 2027-01-15 08-00-00.zip");
  using Entry = std::pair<std::string, std::string>;
  EXPECT_EQ(test::read_zip_entries(**written),
            (std::vector<Entry>{{"bymorva-backup.json", kManifest},
                                {"saves/", ""},
                                {"saves/a.sav", "ay"},
                                {"saves/b.sav", "bee"},
                                {"saves/SARC0002~2/", ""},
                                {"saves/SARC0002~2/y", "why"},
                                {"saves/SARC0002~2/z/", ""},
                                {"saves/SARC0002~2/z/w", "double"},
                                {"saves/SARC0001~1/", ""},
                                {"saves/SARC0001~1/x", "ex"},
                                {"storage/", ""},
                                {"storage/s", "storage"}}));
  for (const auto& r : test::read_central_directory(**written)) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.dos_date, 0x0021);
    EXPECT_EQ(r.dos_time, 0);
    EXPECT_EQ(r.method, r.name.ends_with('/') ? 0 : 8);
    if (r.name.ends_with('/')) {
      EXPECT_EQ(r.external_attributes, 040755u << 16);
    }
  }
  EXPECT_TRUE(test::unzip_accepts(**written));
  EXPECT_EQ(StorageData::names_in(data_.backups()),
            std::vector<std::string>{"BY MORVA Saves 2027-01-15 08-00-00.zip"});
}

TEST_F(Backup, NamesAreUtf8AndFlaggedSoAndBadNamesGetAReplacement) {
  DataFolder::write_file(data_.saves() / path_from_utf8("Jos\xC3\xA9.sav"), "utf8");
  // A name that is no Unicode: any bytes on Linux, an unpaired surrogate on Windows.
#ifdef _WIN32
  const fs::path bad = data_.saves() / std::wstring(L"bad\xD800.sav");
#else
  const fs::path bad = data_.saves() / "bad\xFF.sav";
#endif
  DataFolder::write_file(bad, "bytes");
  const bool made_bad = fs::exists(bad);
  const auto written = backup();
  ASSERT_TRUE(written && *written);
  const auto names = names_of(**written);
  EXPECT_NE(std::find(names.begin(), names.end(), "saves/Jos\xC3\xA9.sav"), names.end());
  for (const auto& r : test::read_central_directory(**written)) {
    if (r.name == "saves/Jos\xC3\xA9.sav") {
      EXPECT_NE(r.flags & 0x0800, 0);
    }
  }
  EXPECT_TRUE(test::unzip_accepts(**written));
#ifdef _WIN32
  if (!made_bad) GTEST_SKIP() << "known Wine gap: no file name with an unpaired surrogate";
#endif
  ASSERT_TRUE(made_bad);
  EXPECT_NE(std::find(names.begin(), names.end(), "saves/bad\xEF\xBF\xBD.sav"), names.end());
}

// A name that is no Unicode, with a bad unit that sorts below `kHigh`'s: any bytes on Linux,
// an unpaired surrogate on Windows.
#ifdef _WIN32
const fs::path::string_type kLow = L"\xD800";
const fs::path::string_type kHigh = L"\xD801";
#else
const fs::path::string_type kLow = "\xFE";
const fs::path::string_type kHigh = "\xFF";
#endif

fs::path native_name(std::string_view before, const fs::path::string_type& bad,
                     std::string_view after) {
  return fs::path(path_from_utf8(before).native() + bad + path_from_utf8(after).native());
}

TEST_F(Backup, NamesThatDifferOnlyWhereTheyAreNoUnicodeGetEntriesOfTheirOwn) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const struct Case {
    std::string what;
    std::vector<std::pair<fs::path, std::string>> files;       // below saves, with their content
    std::vector<std::pair<std::string, std::string>> entries;  // what saves/ then holds
  } cases[] = {
      {"two files",
       {{native_name("bad", kHigh, ".sav"), "high"}, {native_name("bad", kLow, ".sav"), "low"}},
       {{"saves/bad" + r + " (2).sav", "high"}, {"saves/bad" + r + ".sav", "low"}}},
      {"a Unicode name that holds the number already keeps it",
       {{native_name("bad", kHigh, ".sav"), "high"},
        {native_name("bad", kLow, ".sav"), "low"},
        {path_from_utf8("bad" + r + " (2).sav"), "unicode"}},
       {{"saves/bad" + r + " (2).sav", "unicode"},
        {"saves/bad" + r + " (3).sav", "high"},
        {"saves/bad" + r + ".sav", "low"}}},
      {"no extension",
       {{native_name("x", kHigh, ""), "high"}, {native_name("x", kLow, ""), "low"}},
       {{"saves/x" + r, "low"}, {"saves/x" + r + " (2)", "high"}}},
      {"a folder and a file",
       {{native_name("d", kHigh, "") / "in.sav", "in the folder"},
        {native_name("d", kLow, ""), "file"}},
       {{"saves/d" + r, "file"},
        {"saves/d" + r + " (2)/", ""},
        {"saves/d" + r + " (2)/in.sav", "in the folder"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data_.saves());
    fs::remove_all(data_.backups());
    fs::create_directories(data_.saves());
    bool made = true;
    for (const auto& [name, content] : c.files) {
      DataFolder::write_file(data_.saves() / name, content);
      made = made && fs::exists(data_.saves() / name);
    }
#ifdef _WIN32
    if (!made) GTEST_SKIP() << "known Wine gap: no file name with an unpaired surrogate";
#endif
    ASSERT_TRUE(made);
    const auto written = backup();
    ASSERT_TRUE(written) << written.error();
    ASSERT_TRUE(*written);
    std::vector<std::pair<std::string, std::string>> entries;
    for (auto& entry : test::read_zip_entries(**written)) {
      if (entry.first.starts_with("saves/") && entry.first != "saves/") entries.push_back(entry);
    }
    EXPECT_EQ(entries, c.entries);
    EXPECT_TRUE(test::unzip_accepts(**written));
  }
}

TEST_F(Backup, ABackupWithTwinNamesRestoresBothFiles) {
  DataFolder::write_file(data_.saves() / "SARC0001~1" / native_name("bad", kHigh, ".sav"), "high");
  DataFolder::write_file(data_.saves() / "SARC0001~1" / native_name("bad", kLow, ".sav"), "low");
#ifdef _WIN32
  if (!fs::exists(data_.saves() / "SARC0001~1" / native_name("bad", kLow, ".sav"))) {
    GTEST_SKIP() << "known Wine gap: no file name with an unpaired surrogate";
  }
#endif
  const auto written = backup();
  ASSERT_TRUE(written) << written.error();
  ASSERT_TRUE(*written);
  const auto restored = restore_backup_zip(data_.data_dir(), **written, data_.backups());
  ASSERT_TRUE(restored) << restored.error();
  const fs::path slot = data_.saves() / "SARC0001~1";
  EXPECT_EQ(DataFolder::read_file(slot / path_from_utf8("bad\xEF\xBF\xBD.sav")), "low");
  EXPECT_EQ(DataFolder::read_file(slot / path_from_utf8("bad\xEF\xBF\xBD (2).sav")), "high");
}

#ifndef _WIN32
TEST_F(Backup, APipeOrADeviceInTheSavesIsLeftOutAndNeverOpened) {
  // Opening a pipe for reading would wait for a writer that never comes.
  ASSERT_EQ(::mkfifo((data_.saves() / "SARC0001~1" / "pipe").c_str(), 0600), 0);
  const auto written = backup();
  ASSERT_TRUE(written) << written.error();
  ASSERT_TRUE(*written);
  for (const auto& name : names_of(**written)) EXPECT_EQ(name.find("pipe"), std::string::npos);
  EXPECT_TRUE(test::unzip_accepts(**written));
}
#endif

TEST_F(Backup, LinksAndWhatIsBehindThemStayOut) {
  DataFolder::write_file(data_.outside() / "secret.txt", "not a save");
  PM_TEST_FOLDER_LINK(data_.outside(), data_.saves() / "SARC0003~3");
  PM_TEST_LINK(data_.outside() / "secret.txt", data_.saves() / "c.sav");
  const auto written = backup();
  ASSERT_TRUE(written && *written);
  for (const auto& [name, content] : test::read_zip_entries(**written)) {
    EXPECT_EQ(name.find("SARC0003"), std::string::npos);
    EXPECT_NE(name, "saves/c.sav");
    EXPECT_NE(content, "not a save");
  }
}

TEST_F(Backup, WhatIsMissingIsLeftOut) {
  fs::remove_all(data_.storage());
  auto written = backup();
  ASSERT_TRUE(written && *written);
  auto names = names_of(**written);
  EXPECT_EQ(names.front(), "bymorva-backup.json");
  EXPECT_EQ(names.back(), "saves/SARC0001~1/x");
  EXPECT_EQ(test::read_zip_entries(**written).front().second, kManifest)
      << "both folders listed anyway";

  fs::remove_all(data_.saves());
  fs::create_directories(data_.saves());
  written = backup();
  ASSERT_TRUE(written && *written);
  EXPECT_EQ(names_of(**written), (std::vector<std::string>{"bymorva-backup.json", "saves/"}));
}

TEST_F(Backup, NoSavesFolderWritesNothing) {
  fs::remove_all(data_.saves());
  const auto written = backup();
  ASSERT_TRUE(written);
  EXPECT_FALSE(*written);
  EXPECT_FALSE(fs::exists(data_.backups()));
}

TEST_F(Backup, ASavesFolderThatIsALinkWritesNothing) {
  fs::remove_all(data_.saves());
  fs::create_directories(data_.outside() / "real");
  DataFolder::write_file(data_.outside() / "real" / "SARC0001~1" / "x", "x");
  PM_TEST_FOLDER_LINK(data_.outside() / "real", data_.saves());
  const auto written = backup();
  ASSERT_TRUE(written);
  EXPECT_FALSE(*written);
  EXPECT_FALSE(fs::exists(data_.backups()));
}

TEST_F(Backup, BackupsInOneSecondGetACounter) {
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    const auto written = backup(kBeforeRestoreLabel);
    ASSERT_TRUE(written && *written);
    names.push_back((*written)->filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "BY MORVA Saves (before restore) 2027-01-15 08-00-00.zip",
                       "BY MORVA Saves (before restore) 2027-01-15 08-00-00 (2).zip",
                       "BY MORVA Saves (before restore) 2027-01-15 08-00-00 (3).zip"}));
}

// Links at a backup's final name and at the staging name older launchers wrote to are left,
// and never written through: the backup takes the next free name.
TEST_F(Backup, LinksAtABackupsNamesAreLeftAndNeverWrittenThrough) {
  DataFolder::write_file(data_.outside() / "victim.txt", "precious");
  fs::create_directories(data_.backups());
  const fs::path final_name = data_.backups() / "BY MORVA Saves 2027-01-15 08-00-00.zip";
  const fs::path old_staging = data_.backups() / "BY MORVA Saves 2027-01-15 08-00-00 (2).zip.part";
  PM_TEST_LINK(data_.outside() / "victim.txt", final_name);
  PM_TEST_LINK(data_.outside() / "victim.txt", old_staging);
  const auto written = backup();
  ASSERT_TRUE(written && *written) << (written ? "" : written.error());
  EXPECT_EQ(DataFolder::read_file(data_.outside() / "victim.txt"), "precious");
  EXPECT_EQ(**written, data_.backups() / "BY MORVA Saves 2027-01-15 08-00-00 (2).zip");
  EXPECT_TRUE(test::is_link(final_name));
  EXPECT_TRUE(test::is_link(old_staging));
}

// The staging file a backup claimed (the plain file ending in ".part" in the backup folder),
// as it is at a reading of the clock.
std::optional<fs::path> claimed_staging(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.is_regular_file() && utf8_of(entry.path().filename()).ends_with(".part")) {
      return entry.path();
    }
  }
  return std::nullopt;
}

// Once the staging name is claimed (the clock is read for the manifest after that), an empty
// folder in the claimed file's place fails the archive's writing: its last step, the rename
// onto that name, cannot replace a folder. With `no_room`, the disk has no room left while
// that folder is there.
class FolderAtStaging {
 public:
  explicit FolderAtStaging(fs::path folder, bool no_room = false)
      : folder_(std::move(folder)), clock_([this, no_room] {
          const auto staging = claimed_staging(folder_);
          if (!staging) return;
          fs::remove(*staging);
          fs::create_directory(*staging);
          if (no_room && !room_) room_.emplace(*staging);
        }) {}

 private:
  fs::path folder_;
  std::optional<test::RoomWhileThere> room_;
  test::ClockReadings clock_;
};

TEST_F(Backup, FailuresSayWhereTheyHappened) {
  {
    const FolderAtStaging in_the_way(data_.backups());
    auto written = backup();
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with(kBackupNotWrittenText)) << written.error();
    EXPECT_EQ(StorageData::names_in(data_.backups()), std::vector<std::string>{});

    // On a disk with no room left, whatever the system's words for the failure.
    data_.fakes.system.free_bytes = 0;
    written = backup();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "the backup could not be written: " + std::string(kDiskFullText));
    data_.fakes.system.free_bytes = 100ull << 30;
  }

  DataFolder::write_file(data_.temp.path() / "a-file", "x");
  const auto written =
      write_saves_backup_zip(data_.data_dir(), data_.temp.path() / "a-file" / "sub", "");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "cannot make the backup folder: Not a directory (os error 20)");
}

// The room is asked for while the partial archive is still there: once it has gone, a full
// disk has room again.
TEST_F(Backup, AFullDiskIsToldBeforeThePartialArchiveGoes) {
  const FolderAtStaging in_the_way(data_.backups(), true);
  const auto written = backup();
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "the backup could not be written: " + std::string(kDiskFullText));
  EXPECT_EQ(StorageData::names_in(data_.backups()), std::vector<std::string>{});
}

// Where a backup stopped: thrown at the n-th reading of the clock, as a kill would stop it
// there. Whatever it leaves, nothing in the backup folder carries a backup's name without
// being one, and the start-up's tidying takes what is left.
TEST_F(Backup, AKilledBackupLeavesOnlyItsStagingFile) {
  struct Killed {};
  for (int kill = 1;; ++kill) {
    SCOPED_TRACE(kill);
    fs::remove_all(data_.backups());
    int readings = 0;
    bool killed = false;
    {
      const test::ClockReadings clock([&] {
        if (++readings == kill) throw Killed{};
      });
      try {
        (void)backup();
      } catch (const Killed&) {
        killed = true;
      }
    }
    if (!killed) break;
    for (const auto& name : StorageData::names_in(data_.backups())) {
      EXPECT_TRUE(name.ends_with(".part")) << name;
    }
    remove_saves_leftovers(find_saves_leftovers(data_.data_dir(), data_.backups()));
    EXPECT_EQ(StorageData::names_in(data_.backups()), std::vector<std::string>{});
  }
}

// A name another writer takes while the archive is written stays its own: the finished
// archive takes the next free name and replaces nothing.
TEST_F(Backup, TheFinalNameReplacesNothing) {
  const fs::path first = data_.backups() / "BY MORVA Saves 2027-01-15 08-00-00.zip";
  int readings = 0;
  const test::ClockReadings clock([&] {
    // The second reading is the manifest's, after the staging name was claimed.
    if (++readings == 2) DataFolder::write_file(first, "another writer's");
  });
  const auto written = backup();
  ASSERT_TRUE(written && *written) << (written ? "" : written.error());
  EXPECT_EQ(**written, data_.backups() / "BY MORVA Saves 2027-01-15 08-00-00 (2).zip");
  EXPECT_EQ(DataFolder::read_file(first), "another writer's");
  EXPECT_TRUE(test::unzip_accepts(**written));
  EXPECT_EQ(StorageData::names_in(data_.backups()),
            (std::vector<std::string>{"BY MORVA Saves 2027-01-15 08-00-00 (2).zip",
                                      "BY MORVA Saves 2027-01-15 08-00-00.zip"}));
}

#ifndef _WIN32
// A file system with neither a rename that replaces nothing nor hard links, as exFAT through
// FUSE is: renameat2 answers EINVAL for RENAME_NOREPLACE, and link EPERM.
class NoNoReplaceRename : public FileCalls {
 public:
  int rename_no_replace(const fs::path&, const fs::path&) override { return EINVAL; }
  int link(const fs::path&, const fs::path&) override { return EPERM; }
};

// There every backup and restore still gets its archive under its final name, and never in
// place of another writer's file.
TEST_F(Backup, AFileSystemWithoutANoReplaceRenameStillGetsEveryBackup) {
  NoNoReplaceRename calls;
  const ScopedFileCalls scope(calls);
  const auto first = backup();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(*first);
  EXPECT_EQ(**first, data_.backups() / "BY MORVA Saves 2027-01-15 08-00-00.zip");
  EXPECT_TRUE(test::unzip_accepts(**first));

  const fs::path second = data_.backups() / "BY MORVA Saves 2027-01-15 08-00-00 (2).zip";
  int readings = 0;
  Result<std::optional<fs::path>> third = fail(std::string("not run"));
  {
    const test::ClockReadings clock([&] {
      // The third reading is the manifest's, after the first name was found taken and the
      // staging name of the second claimed.
      if (++readings == 3) DataFolder::write_file(second, "another writer's");
    });
    third = backup();
  }
  ASSERT_TRUE(third && *third) << (third ? "" : third.error());
  EXPECT_EQ(**third, data_.backups() / "BY MORVA Saves 2027-01-15 08-00-00 (3).zip");
  EXPECT_EQ(DataFolder::read_file(second), "another writer's");

  const auto restored = restore_backup_zip(data_.data_dir(), **first, data_.backups());
  ASSERT_TRUE(restored && *restored) << (restored ? "" : restored.error());
  EXPECT_EQ(**restored,
            data_.backups() / "BY MORVA Saves (before restore) 2027-01-15 08-00-00.zip");
  EXPECT_TRUE(test::unzip_accepts(**restored));
  EXPECT_EQ(StorageData::names_in(data_.backups()),
            (std::vector<std::string>{"BY MORVA Saves (before restore) 2027-01-15 08-00-00.zip",
                                      "BY MORVA Saves 2027-01-15 08-00-00 (2).zip",
                                      "BY MORVA Saves 2027-01-15 08-00-00 (3).zip",
                                      "BY MORVA Saves 2027-01-15 08-00-00.zip"}));
}

#endif

// A backup into a folder clears what backups cut short left there (the folder may be one the
// start-up never looks into), and nothing else: no file of another name or kind, and nothing
// of a backup still being written into it.
TEST_F(Backup, ABackupClearsWhatBackupsCutShortLeftInItsFolder) {
  const fs::path chosen = data_.temp.path() / "chosen";
  const std::string earlier = "BY MORVA Saves 2026-12-01 10-00-00.zip";
  for (const auto& name : {earlier + ".part", earlier + ".part.Ab3dE9"}) {
    DataFolder::write_file(chosen / name, "half");
  }
  DataFolder::write_file(chosen / "BY MORVA Saves 2026-12-01 10-00-01.zip", "");
  DataFolder::write_file(chosen / earlier, "PK");
  DataFolder::write_file(chosen / "holiday.zip.part", "mine");
  fs::create_directories(chosen / ("BY MORVA Saves 2026-12-01 10-00-02.zip.part"));
  const auto written = write_saves_backup_zip(data_.data_dir(), chosen, "");
  ASSERT_TRUE(written && *written) << (written ? "" : written.error());
  EXPECT_EQ(
      StorageData::names_in(chosen),
      (std::vector<std::string>{earlier, "BY MORVA Saves 2026-12-01 10-00-02.zip.part",
                                "BY MORVA Saves 2027-01-15 08-00-00.zip", "holiday.zip.part"}));

  // Another backup into the same folder while one is written (its staging name claimed: the
  // clock is read for the manifest after that) leaves that one's staging file alone.
  const fs::path other = data_.temp.path() / "other";
  int readings = 0;
  Result<std::optional<fs::path>> inner = fail(std::string("not run"));
  bool staging_stayed = false;
  Result<std::optional<fs::path>> outer = fail(std::string("not run"));
  {
    const test::ClockReadings clock([&] {
      if (++readings != 2) return;
      const auto staging = claimed_staging(other);
      ASSERT_TRUE(staging);
      inner = write_saves_backup_zip(data_.data_dir(), other / ".", "");
      staging_stayed = fs::is_regular_file(*staging);
    });
    outer = write_saves_backup_zip(data_.data_dir(), other, "");
  }
  EXPECT_TRUE(staging_stayed);
  for (const auto* answer : {&outer, &inner}) {
    ASSERT_TRUE(*answer && **answer) << (*answer ? "" : answer->error());
    EXPECT_TRUE(test::unzip_accepts(***answer)) << ***answer;
  }
  EXPECT_EQ(StorageData::names_in(other),
            (std::vector<std::string>{"BY MORVA Saves 2027-01-15 08-00-00 (2).zip",
                                      "BY MORVA Saves 2027-01-15 08-00-00.zip"}));
}

TEST(BackupFolder, ThePagesFolderOrTheDefault) {
  StorageData data;
  const fs::path mine = data.temp.path() / "my backups ";
  fs::create_directories(mine);
  DataFolder::write_file(data.temp.path() / "file", "x");
  const std::string refused(kBackupFolderRefusedText);
  const struct Case {
    std::optional<std::string> given;
    Result<fs::path> chosen;
  } cases[] = {
      {std::nullopt, data.backups()},
      {"", data.backups()},
      {" \t ", data.backups()},
      {mine.string(), mine},
      {"relative/folder", fail(refused)},
      {(data.temp.path() / "missing").string(), fail(refused)},
      {(data.temp.path() / "file").string(), fail(refused)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_backup_folder(c.given, data.data_dir()), c.chosen)
        << c.given.value_or("(null)");
  }
  data.fakes.env.folders.erase(KnownFolder::UserProfile);
  data.fakes.env.folders.erase(KnownFolder::Documents);
  EXPECT_EQ(choose_backup_folder(std::nullopt, data.data_dir()).error(), "no Documents folder");
}

TEST(BackupFolder, ALinkToAFolderIsRefused) {
  StorageData data;
  const fs::path mine = data.temp.path() / "my backups ";
  fs::create_directories(mine);
  PM_TEST_FOLDER_LINK(mine, data.temp.path() / "link");
  EXPECT_EQ(choose_backup_folder((data.temp.path() / "link").string(), data.data_dir()),
            fail(std::string(kBackupFolderRefusedText)));
}

// A folder in the launcher's data folder, above all one the backup reads (the game's saves
// and storage), would make every backup take in the earlier ones, and a restore put them among
// the saves. The folder that holds the data folder, or one beside it, is the player's choice.
TEST(BackupFolder, NoneInsideTheLaunchersDataFolder) {
  StorageData data;
  const fs::path beside = data.local_app_data() / "PEllmarMorva Backups";
  for (const auto& folder : {data.saves() / "SARC0001~1", data.storage() / "deep" / "er",
                             data.launcher_dir(), beside}) {
    fs::create_directories(folder);
  }
  const std::string inside(kBackupFolderInsideText);
  const struct Case {
    fs::path given;
    bool refused;
  } cases[] = {
      {data.data_dir(), true},
      {data.saves(), true},
      {data.saves() / "SARC0001~1", true},
      {data.storage() / "deep" / "er", true},
      {data.game(), true},
      {data.launcher_dir(), true},
      {beside / ".." / "PEllmarMorva" / "data", true},
      // Spelled through the data folder, lying beside it.
      {data.saves() / "SARC0001~1" / ".." / ".." / ".." / ".." / ".." / "PEllmarMorva Backups",
       false},
      {beside, false},
      {data.local_app_data(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_backup_folder(utf8_of(c.given), data.data_dir()),
              c.refused ? fail(inside) : Result<fs::path>(c.given))
        << c.given;
  }
#ifdef _WIN32
  // The same folder in other letters is the same folder on Windows.
  std::wstring upper = data.saves().native();
  for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  if (fs::exists(upper)) {
    EXPECT_EQ(choose_backup_folder(utf8_of(fs::path(upper)), data.data_dir()), fail(inside));
  }
#endif
}

// A link on the way to the folder leads to the same place as the path it stands for.
TEST(BackupFolder, NoneInsideTheDataFolderThroughALinkOnTheWay) {
  StorageData data;
  fs::create_directories(data.saves());
  fs::create_directories(data.outside());
  PM_TEST_FOLDER_LINK(data.game(), data.outside() / "game");
  EXPECT_EQ(choose_backup_folder(utf8_of(data.outside() / "game" / "saves"), data.data_dir()),
            fail(std::string(kBackupFolderInsideText)));
}

TEST(StorageBackup, GuardFolderDataFolderThenTheBackup) {
  StorageData data;
  EXPECT_EQ(storage_backup(std::nullopt).error(), "there are no saved games yet");
  EXPECT_FALSE(fs::exists(data.backups()));

  DataFolder::write_file(data.saves() / "SARC0001~1" / "x", "x");
  operation_flags().caches_deleting = true;
  EXPECT_EQ(storage_backup(std::nullopt).error(),
            "the caches are being deleted: wait for it to finish");
  operation_flags().caches_deleting = false;
  data.fakes.processes.set({{9, "GAME_scarlett_master.EXE"}});
  EXPECT_EQ(storage_backup(std::nullopt).error(), "close the game first");
  data.fakes.processes.set({});
  EXPECT_FALSE(fs::exists(data.backups()));

  const auto path = storage_backup(std::nullopt);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, (data.backups() / "BY MORVA Saves 2027-01-15 08-00-00.zip").string());

  data.forget_local_app_data();
  EXPECT_EQ(storage_backup(std::nullopt).error(), "LOCALAPPDATA is not set");
}

// The commands that take the folder refuse it before anything is written: no backup lands
// among the saves, and a restore changes nothing.
TEST(StorageBackup, AFolderInsideTheSavesIsRefusedByTheBackupAndTheRestore) {
  StorageData data;
  DataFolder::write_file(data.saves() / "SARC0001~1" / "x", "x");
  const auto zip = write_saves_backup_zip(data.data_dir(), data.backups(), "");
  ASSERT_TRUE(zip && *zip);
  const auto game = StorageData::tree(data.game());
  const std::string inside = utf8_of(data.saves() / "SARC0001~1");
  EXPECT_EQ(storage_backup(inside), fail(std::string(kBackupFolderInsideText)));
  EXPECT_EQ(storage_restore(utf8_of(**zip), inside).error(), kBackupFolderInsideText);
  EXPECT_EQ(StorageData::tree(data.game()), game);
  EXPECT_EQ(StorageData::names_in(data.backups()).size(), 1u);
}

TEST(StorageBackup, ParallelCallersEachGetAFileOfTheirOwn) {
  // Every caller reads the same clock second, so each must end up under a name of its own.
  StorageData data;
  DataFolder::write_file(data.saves() / "SARC0001~1" / "x", std::string(20'000, 'x'));
  constexpr int kCallers = 12;
  std::vector<Result<std::string>> answers(kCallers, fail(std::string("not run")));
  test::run_all_at_once(kCallers, [&](int i) { answers[i] = storage_backup(std::nullopt); });
  std::set<std::string> paths;
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer) << answer.error();
    paths.insert(*answer);
    EXPECT_TRUE(test::unzip_accepts(path_from_utf8(*answer))) << *answer;
  }
  EXPECT_EQ(paths.size(), static_cast<std::size_t>(kCallers));
  EXPECT_EQ(StorageData::names_in(data.backups()).size(), static_cast<std::size_t>(kCallers));
}

// A restore of a copy cut short left the game's saves aside, and no start-up put them back
// (another launcher held the data folder): the backup puts them back first and backs them up.
TEST(StorageBackup, SavesLeftAsideByASwapCutShortAreBackedUp) {
  StorageData data;
  DataFolder::write_file(data.game() / "saves.before" / "SARC0001~1" / "x", "kept");
  const auto path = storage_backup(std::nullopt);
  ASSERT_TRUE(path) << path.error();
  const auto names = names_of(path_from_utf8(*path));
  EXPECT_NE(std::find(names.begin(), names.end(), "saves/SARC0001~1/x"), names.end());
  EXPECT_EQ(DataFolder::read_file(data.saves() / "SARC0001~1" / "x"), "kept");
  EXPECT_FALSE(fs::exists(data.game() / "saves.before"));
}

// Saves left aside that cannot be put back stop the backup with the reason: it never answers
// that there are no saved games while they lie aside.
TEST(StorageBackup, SavesAsideThatCannotBePutBackStopTheBackup) {
  StorageData data;
  DataFolder::write_file(data.game() / "saves.before" / "SARC0001~1" / "x", "kept");
  SavesFileOps refused;
  refused.move = [](const fs::path& from, const fs::path& to) -> Status {
    if (from.filename() == "saves" || to.filename() == "saves")
      return fail("Injected (os error 5)");
    return rename_path(from, to);
  };
  EXPECT_EQ(storage_backup(std::nullopt, refused), fail("Injected (os error 5)"));
  EXPECT_EQ(DataFolder::read_file(data.game() / "saves.before" / "SARC0001~1" / "x"), "kept");
  EXPECT_FALSE(fs::exists(data.backups()));
}

// Writers that share no lock (two launchers) each claim a staging name of their own, and
// each archive takes a final name of its own.
void expect_writers_each_get_a_file_of_their_own() {
  StorageData data;
  DataFolder::write_file(data.saves() / "SARC0001~1" / "x", std::string(20'000, 'x'));
  constexpr int kWriters = 8;
  std::vector<Result<std::optional<fs::path>>> answers(kWriters, fail(std::string("not run")));
  test::run_all_at_once(kWriters, [&](int i) {
    answers[i] = write_saves_backup_zip(data.data_dir(), data.backups(), "");
  });
  std::set<fs::path> paths;
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer && *answer) << (answer ? "" : answer.error());
    paths.insert(**answer);
    EXPECT_TRUE(test::unzip_accepts(**answer)) << **answer;
  }
  EXPECT_EQ(paths.size(), static_cast<std::size_t>(kWriters));
  EXPECT_EQ(StorageData::names_in(data.backups()).size(), static_cast<std::size_t>(kWriters));
}

TEST(StorageBackup, WritersWithoutALockEachGetAFileOfTheirOwn) {
  expect_writers_each_get_a_file_of_their_own();
}

#ifndef _WIN32
// The same where the final names are placed under their placement locks.
TEST(StorageBackup, WithoutANoReplaceRenameWritersEachGetAFileOfTheirOwn) {
  NoNoReplaceRename calls;
  const ScopedFileCalls scope(calls);
  expect_writers_each_get_a_file_of_their_own();
}
#endif

}  // namespace
}  // namespace pm
