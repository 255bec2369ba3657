#include "state/paths.hpp"

#include <gtest/gtest.h>

#include "support/data_folder.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

TEST(DataFolders, BuiltBelowLocalAppData) {
  test::DataFolder data;
  const fs::path d = data.local_app_data() / "PEllmarMorva";
  EXPECT_EQ(*launcher_data_dir(), d);
  EXPECT_EQ(*launcher_dir(), d / "launcher");
  EXPECT_EQ(*preload_logs_dir(), d / "amd-preload-v1" / "logs");
  EXPECT_EQ(*mods_dir(), d / "mods");
  auto saves = saves_dirs();
  ASSERT_TRUE(saves);
  EXPECT_EQ(saves->first, d / "data" / "7952987A" / "saves");
  EXPECT_EQ(saves->second, d / "launcher" / "saves");
  EXPECT_FALSE(fs::exists(d)) << "computing a path creates nothing";
}

TEST(DataFolders, WithoutLocalAppData) {
  test::DataFolder data;
  data.forget_local_app_data();
  EXPECT_EQ(launcher_dir().error(), "LOCALAPPDATA is not set");
  EXPECT_EQ(launcher_data_dir().error(), "LOCALAPPDATA is not set");
  EXPECT_EQ(saves_dirs().error(), "LOCALAPPDATA is not set");
  EXPECT_EQ(download_search_dirs(), std::vector<fs::path>{data.user_profile() / "Downloads"});
  data.fakes.env.folders.erase(KnownFolder::UserProfile);
  EXPECT_TRUE(download_search_dirs().empty());
  EXPECT_FALSE(default_backup_dir());
}

TEST(DataFolders, SeeEnvironmentChangesAtOnce) {
  test::DataFolder data;
  const auto first = *launcher_dir();
  data.fakes.env.folders[KnownFolder::LocalAppData] = data.temp.path() / "other";
  EXPECT_NE(*launcher_dir(), first);
  EXPECT_EQ(*launcher_dir(), data.temp.path() / "other" / "PEllmarMorva" / "launcher");
}

TEST(DataFolders, DownloadSearchOrder) {
  test::DataFolder data;
  EXPECT_EQ(download_search_dirs(), (std::vector<fs::path>{data.launcher_dir() / "downloads",
                                                           data.user_profile() / "Downloads"}));
}

TEST(DataFolders, BackupFolderFromTheRegistryOrTheProfile) {
  test::DataFolder data;
  const fs::path fallback = data.user_profile() / "Documents" / "BY MORVA Backups";
  EXPECT_EQ(default_backup_dir(), fallback) << "no registry value";

  const fs::path docs = data.temp.path() / "MyDocs";
  fs::create_directories(docs);
  data.fakes.registry.set_string(RegistryHive::CurrentUser, std::string(kShellFolders), "Personal",
                                 docs.string());
  EXPECT_EQ(default_backup_dir(), docs / "BY MORVA Backups");

  fs::remove_all(docs);
  EXPECT_EQ(default_backup_dir(), fallback) << "a deleted folder";

  test::DataFolder::write_file(docs, "a file");
  EXPECT_EQ(default_backup_dir(), fallback) << "a file";

  data.fakes.env.folders.erase(KnownFolder::UserProfile);
  EXPECT_FALSE(default_backup_dir()) << "neither source";
}

}  // namespace
}  // namespace pm
