#include "state/paths.hpp"

#include <gtest/gtest.h>

#include "platform/env_guard.hpp"
#include "report/report_names.hpp"
#include "support/data_folder.hpp"
#include "support/temp_dir.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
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
  data.fakes.env.folders.erase(KnownFolder::Documents);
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

TEST(DataFolders, BackupFolderFromTheRegistryOrThePlatformsDocumentsFolder) {
  test::DataFolder data;
  // The platform's Documents folder, which need not be the profile's "Documents".
  data.fakes.env.folders[KnownFolder::Documents] = data.user_profile() / "Belgeler";
  const fs::path fallback = data.user_profile() / "Belgeler" / "BY MORVA Backups";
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

  data.fakes.env.folders.erase(KnownFolder::Documents);
  EXPECT_FALSE(default_backup_dir()) << "neither source";
}

// The shell may store the folder with references to variables (an expandable string, or a
// plain one written so by a tool): they are expanded before the folder is tested.
TEST(DataFolders, BackupFolderFromAPersonalValueWithVariables) {
  test::DataFolder data;
  const fs::path fallback = data.temp.path() / "profile-docs";
  data.fakes.env.folders[KnownFolder::Documents] = fallback;
  const fs::path docs = data.temp.path() / "Moved Docs";
  fs::create_directories(docs);
  test::DataFolder::write_file(data.temp.path() / "a file", "x");
  data.fakes.env.vars["PM_DOCS_ROOT"] = utf8_of(data.temp.path());
  data.fakes.env.vars["PM_DOCS_NAME"] = "Moved Docs";
  // The relative names below name folders of the working folder, which are still no answer.
  fs::create_directories(data.temp.path() / "%PM_NOT_SET%" / "Moved Docs");
  const test::WorkingFolder working(data.temp.path());
  struct Case {
    std::uint32_t type;
    std::string value;
    fs::path expected;
  };
  const Case cases[] = {
      {2, "%PM_DOCS_ROOT%/Moved Docs", docs},
      {1, "%PM_DOCS_ROOT%/Moved Docs", docs},
      {2, "%PM_DOCS_ROOT%/%PM_DOCS_NAME%", docs},
      {2, "%PM_DOCS_ROOT%/gone", fallback},      // expanded, then found missing
      {2, "%PM_DOCS_ROOT%/a file", fallback},    // expanded, then found a file
      {2, "%PM_NOT_SET%/Moved Docs", fallback},  // left as written: a relative name
      {2, "Moved Docs", fallback},               // a relative name
      {4, utf8_of(docs), fallback},              // not a string at all
  };
  for (const Case& c : cases) {
    data.fakes.registry.set_string(RegistryHive::CurrentUser, std::string(kShellFolders),
                                   "Personal", c.value);
    data.fakes.registry.values[{RegistryHive::CurrentUser, std::string(kShellFolders), "Personal"}]
        .type = c.type;
    EXPECT_EQ(default_backup_dir(), c.expected / "BY MORVA Backups") << c.type << " " << c.value;
  }
}

#ifndef _WIN32
// On Linux the Documents folder follows the XDG rule: here the desktop's user-dirs.dirs. The
// Windows build asks the system for its known folder instead, which the platform layer's own
// tests cover.
TEST(DataFolders, BackupAndReportFoldersFollowTheXdgDocumentsFolder) {
  test::DataFolder data;
  Services real_environment = data.fakes.services();
  real_environment.env = native_services().env;
  ScopedServices scope(real_environment);
  test::EnvGuard guard;
  const fs::path home = data.temp.path() / "xdg-home";
  DataFolder::write_file(home / ".config" / "user-dirs.dirs",
                         "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  guard.set("HOME", home.string());
  guard.set("XDG_CONFIG_HOME", std::nullopt);
  guard.set("XDG_DOCUMENTS_DIR", std::nullopt);
  EXPECT_EQ(default_backup_dir(), home / "Dokumente" / "BY MORVA Backups");
  EXPECT_EQ(reports_dir(), home / "Dokumente" / "BY MORVA Reports");

  guard.set("XDG_DOCUMENTS_DIR", (data.temp.path() / "Docs").string());
  EXPECT_EQ(default_backup_dir(), data.temp.path() / "Docs" / "BY MORVA Backups");
}
#endif

}  // namespace
}  // namespace pm
