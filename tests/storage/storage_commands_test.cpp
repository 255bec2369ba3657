/*
 * Calls the storage commands by name with JSON arguments and checks both the answers and the files
 * they leave, with backup and restore tested as one round trip.
 */
#include "storage/storage_commands.hpp"

#include <gtest/gtest.h>

#include "support/storage_data.hpp"
#include "support/zip_forge.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::call_command;
using test::DataFolder;
using test::StorageData;

TEST(StorageCommands, BackUpChangeAndRestoreTheSavedGames) {
  StorageData data;
  DataFolder::write_file(data.saves() / "SARC0001~1" / "slot.sav", "level 12");
  DataFolder::write_file(data.storage() / "profile.bin", "settings");

  const auto backup = call_command("storage_backup", {{"folder", nullptr}});
  ASSERT_TRUE(backup) << backup.error();
  ASSERT_TRUE(backup->is_string());
  EXPECT_TRUE(test::unzip_accepts(backup->get<std::string>()));

  DataFolder::write_file(data.saves() / "SARC0001~1" / "slot.sav", "level 1 after a mistake");
  // Moves the clock from the backup's second to the next, 1800000001, which is 2027-01-15 08:00:01
  // UTC. Both the name of the safety copy and the restore-previous folder below carry that time.
  data.fakes.clock.unix_seconds += 1;
  // A blank folder means the default one, so the safety copy lands in data.backups().
  const auto restored = call_command("storage_restore", {{"path", *backup}, {"folder", "  "}});
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(
      *restored,
      Json((data.backups() / "BY MORVA Saves (before restore) 2027-01-15 08-00-01.zip").string()));
  EXPECT_EQ(DataFolder::read_file(data.saves() / "SARC0001~1" / "slot.sav"), "level 12");
  EXPECT_EQ(DataFolder::read_file(data.storage() / "profile.bin"), "settings");
  EXPECT_EQ(DataFolder::read_file(data.launcher_dir() / "restore-previous" / "1800000001" /
                                  "saves" / "SARC0001~1" / "slot.sav"),
            "level 1 after a mistake");
}

TEST(StorageCommands, PurgeAnswersTheBytesFreed) {
  StorageData data;
  DataFolder::write_file(data.data_dir() / "morva-cache" / "shaders" / "a", std::string(10, 'a'));
  EXPECT_EQ(call_command("storage_purge", {{"driver", true}}), Json(10));
  // Without "driver" the command fails rather than assuming a value.
  EXPECT_FALSE(call_command("storage_purge", Json::object()));
}

}  // namespace
}  // namespace pm
