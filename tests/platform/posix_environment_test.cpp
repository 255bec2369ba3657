/*
 * Checks how the POSIX environment object turns variables into known folders, reads single
 * variables, and hands out the process-wide services. The folder test is table-driven: each row's
 * variables are put into the real process environment through an EnvGuard, the folder is asked
 * for, and the guard restores the environment before the next row. Because the environment is
 * shared by the whole process, these tests must not run in parallel threads with others that read
 * it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "env_guard.hpp"
#include "platform/posix/posix_platform.hpp"
#include "support/temp_dir.hpp"

namespace pm::posix {
namespace {

// "@" in a case stands for the test's temporary folder.
std::string at(std::string text, const std::filesystem::path& root) {
  // Only the first "@" is replaced, so with the root /tmp/t the text "@/config" becomes
  // "/tmp/t/config"; text without one comes back unchanged.
  if (auto pos = text.find('@'); pos != std::string::npos) text.replace(pos, 1, root.string());
  return text;
}

TEST(PosixEnvironment, KnownFoldersFollowTheEnvironment) {
  using Vars = std::map<std::string, std::optional<std::string>>;
  struct Case {
    const char* what;
    KnownFolder folder;
    Vars vars;
    std::optional<std::string> expected;
  };
  // Every variable here is unset on purpose: the guard touches only the names it is given, so a
  // HOME or XDG value of the machine running the test would otherwise leak into a row. TMPDIR is
  // not among them; only the row that needs it sets it.
  const Vars none = {{"LOCALAPPDATA", std::nullopt},
                     {"XDG_DATA_HOME", std::nullopt},
                     {"XDG_DOCUMENTS_DIR", std::nullopt},
                     {"XDG_CONFIG_HOME", std::nullopt},
                     {"HOME", std::nullopt}};
  // Starts from the unset list and overrides by name, so a row spells out just the variables that
  // matter to it.
  const auto with = [&](Vars changes) {
    Vars vars = none;
    for (auto& [k, v] : changes) vars[k] = v;
    return vars;
  };
  // Rows go from the strongest source to the weakest. The "$HOME" inside a user-dirs.dirs file is
  // the HOME variable, not the place of the file: with XDG_CONFIG_HOME at "@/config" and HOME at
  // "/h", the entry "$HOME/Papiers" gives "/h/Papiers".
  const Case cases[] = {
      {"LOCALAPPDATA first", KnownFolder::LocalAppData,
       with({{"LOCALAPPDATA", "/win/local"}, {"XDG_DATA_HOME", "/xdg"}, {"HOME", "/h"}}),
       "/win/local"},
      {"LOCALAPPDATA as it stands", KnownFolder::LocalAppData,
       with({{"LOCALAPPDATA", ""}, {"HOME", "/h"}}), ""},
      {"XDG_DATA_HOME next", KnownFolder::LocalAppData,
       with({{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/h"}}), "/xdg"},
      {"relative XDG_DATA_HOME ignored", KnownFolder::LocalAppData,
       with({{"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}}), "/h/.local/share"},
      {"empty XDG_DATA_HOME ignored", KnownFolder::LocalAppData,
       with({{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}), "/h/.local/share"},
      {"no data folder", KnownFolder::LocalAppData, none, std::nullopt},
      {"profile is HOME", KnownFolder::UserProfile, with({{"HOME", "/h"}}), "/h"},
      {"no profile", KnownFolder::UserProfile, none, std::nullopt},
      {"XDG_DOCUMENTS_DIR first", KnownFolder::Documents,
       with({{"XDG_DOCUMENTS_DIR", "/docs"}, {"XDG_CONFIG_HOME", "@/config"}, {"HOME", "@"}}),
       "/docs"},
      {"user-dirs.dirs in XDG_CONFIG_HOME", KnownFolder::Documents,
       with({{"XDG_CONFIG_HOME", "@/config"}, {"HOME", "/h"}}), "/h/Papiers"},
      {"user-dirs.dirs in ~/.config", KnownFolder::Documents, with({{"HOME", "@"}}), "@/Belgeler"},
      {"no user-dirs.dirs", KnownFolder::Documents,
       with({{"XDG_CONFIG_HOME", "@/nowhere"}, {"HOME", "/h"}}), "/h/Documents"},
      {"no Documents folder", KnownFolder::Documents, none, std::nullopt},
      {"$HOME entry without a home", KnownFolder::Documents,
       with({{"XDG_CONFIG_HOME", "@/config"}}), std::nullopt},
      {"program files", KnownFolder::ProgramFiles, none, "/usr/local"},
      {"temporary folder from TMPDIR", KnownFolder::Temporary, with({{"TMPDIR", "@"}}), "@"},
  };

  test::TempDir temp;
  std::filesystem::create_directories(temp.path() / "config");
  std::ofstream(temp.path() / "config" / "user-dirs.dirs")
      << "XDG_DOCUMENTS_DIR=\"$HOME/Papiers\"\n";
  std::filesystem::create_directories(temp.path() / ".config");
  std::ofstream(temp.path() / ".config" / "user-dirs.dirs")
      << "XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_DOCUMENTS_DIR=\"$HOME/Belgeler\"\n";

  // Built before any row sets its variables and shared by all of them, so an implementation that
  // kept values from construction would fail here.
  const PosixEnvironment env;
  for (const auto& c : cases) {
    test::EnvGuard guard;
    for (const auto& [name, value] : c.vars) {
      guard.set(name, value ? std::optional(at(*value, temp.path())) : std::nullopt);
    }
    const auto folder = env.known_folder(c.folder);
    // Must be an ASSERT: the comparison below dereferences c.expected, which is valid only when
    // both sides agree on having a value.
    ASSERT_EQ(folder.has_value(), c.expected.has_value()) << c.what;
    if (folder) {
      EXPECT_EQ(folder->string(), at(*c.expected, temp.path())) << c.what;
    }
  }
}

TEST(PosixEnvironment, VarReadsTheProcessEnvironmentEachTime) {
  const PosixEnvironment env;
  test::EnvGuard guard;
  guard.set("PM_ENV_TEST_VALUE", "first value");
  EXPECT_EQ(env.var("PM_ENV_TEST_VALUE"), "first value");
  guard.set("PM_ENV_TEST_VALUE", "");
  EXPECT_EQ(env.var("PM_ENV_TEST_VALUE"), "");  // set but empty is a value
  guard.set("PM_ENV_TEST_VALUE", std::nullopt);
  EXPECT_EQ(env.var("PM_ENV_TEST_VALUE"), std::nullopt);
}

TEST(PosixServices, AnswersEveryFacilityButTheDialogs) {
  const Services s = native_services();
  EXPECT_NE(s.env, nullptr);
  EXPECT_NE(s.registry, nullptr);
  EXPECT_NE(s.processes, nullptr);
  EXPECT_NE(s.launcher, nullptr);
  EXPECT_NE(s.system, nullptr);
  EXPECT_NE(s.gpus, nullptr);
  EXPECT_NE(s.opener, nullptr);
  EXPECT_NE(s.clock, nullptr);
  EXPECT_EQ(s.dialogs, nullptr);  // the shell fills them in
  // Linux has no registry.
  EXPECT_FALSE(s.registry->read(RegistryHive::CurrentUser,
                                "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
                                "Shell Folders",
                                "Personal"));
  EXPECT_EQ(native_services().env, s.env);  // one instance for the whole process
}

}  // namespace
}  // namespace pm::posix
