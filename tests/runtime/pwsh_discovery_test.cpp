/*
 * Checks how a PowerShell 7 program is searched for, in two halves. The first fills a fake
 * environment and registry, builds the candidate paths as Windows text, and lets a probe that
 * reads a small map decide which candidate is accepted, so Windows rules can be tested on another
 * system. The second runs the real search over temporary folders while a fixture's pins are in
 * force, covering PATH, links and the private copy. The closing tests call the file checks
 * directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string_view>

#include "runtime/pins.hpp"
#include "runtime/pwsh.hpp"
#include "support/data_folder.hpp"
#include "support/runtime_fixtures.hpp"
#include "support/test_links.hpp"
#include "util/path_text.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
constexpr auto HKLM = RegistryHive::LocalMachine;
constexpr auto HKCU = RegistryHive::CurrentUser;
const std::string kVersions = "Software\\Microsoft\\PowerShellCore\\InstalledVersions";
const std::string kAppPath = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\pwsh.exe";
const std::string kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// A Windows folder tree as the search sees it, by the candidate's exact text.
enum class Entry { File, Folder, Alias, Link };
using Tree = std::map<std::string, Entry>;

// Both tests hold the tree by reference, so the tree must outlive the probe. `search` meets this
// by using the probe up within a single expression.
PwshProbe probe_of(const Tree& tree) {
  PwshProbe probe;
  probe.file_test = [&tree](const std::string& text) {
    auto it = tree.find(text);
    // A file, or an execution alias whose target the system will not open: it counts by its
    // own attributes. A dangling link and a folder do not.
    return it != tree.end() && (it->second == Entry::File || it->second == Entry::Alias);
  };
  // A Link passes here but fails the file test above, so a tree with a Link shows whether the
  // search consulted this second test for that candidate.
  probe.alias_entry = [&tree](const std::string& text) {
    auto it = tree.find(text);
    return it != tree.end() && (it->second == Entry::Alias || it->second == Entry::Link);
  };
  return probe;
}

// Runs the Windows search on fakes. A test fills the environment and registry, then either reads
// the candidate list itself or asks `search` which candidate a given tree lets through.
class PwshSearch : public ::testing::Test {
 protected:
  // The search starts from no variables at all, so whatever it finds comes from what the test
  // itself set.
  void SetUp() override { fakes_.env.vars.clear(); }
  // The candidates are built from the fakes first and then tried in order against the tree;
  // nullopt means that no candidate was accepted.
  std::optional<std::string> search(const Tree& tree) {
    return first_accepted_pwsh(pwsh_candidates(PathStyle::Windows), PathStyle::Windows,
                               probe_of(tree));
  }
  test::FakeServices fakes_;
  // These references point into `fakes_`, which has to stay declared above them so that it is
  // constructed first.
  test::FakeEnvironment& env_ = fakes_.env;
  test::FakeRegistry& registry_ = fakes_.registry;
};

TEST_F(PwshSearch, CandidatesComeInTheirOrderAndAreAllBuiltFirst) {
  // Both program folder variables hold the same path, and the list below keeps both results:
  // duplicates are not merged. In PATH, the relative entry yields no candidate and the quoted one
  // keeps its semicolon.
  env_.vars = {{"ProgramW6432", "C:\\Program Files"},
               {"ProgramFiles", "C:\\Program Files"},
               {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
               {"LOCALAPPDATA", "C:\\Users\\p\\AppData\\Local"},
               {"USERPROFILE", "C:\\Users\\p"},
               {"PATH", "C:\\bin;relative;\"D:\\My;Tools\""}};
  // The location ends in a backslash, yet the candidate is C:\PS7\pwsh.exe with one separator:
  // joining reuses the one already there.
  registry_.set_string(HKLM, kVersions + "\\{a}", "SemanticVersion", "7.4.6");
  registry_.set_string(HKLM, kVersions + "\\{a}", "InstallLocation", "C:\\PS7\\");
  // The empty name addresses the key's default value. It holds the program itself, so it is used
  // whole once its quotes are gone, while an InstallLocation is a folder and gets pwsh.exe
  // appended.
  registry_.set_string(HKLM, kAppPath, "", "\"C:\\App\\pwsh.exe\"");
  registry_.set_string(HKCU, kVersions + "\\{b}", "InstallLocation", "\"D:\\PS\"");
  registry_.set_string(HKCU, kAppPath, "", "C:\\UserApp\\pwsh.exe");
  // This gives a second local data folder next to LOCALAPPDATA, and the profile gives a third. The
  // three roots yield four candidates apiece, and the profile's four repeat those of LOCALAPPDATA
  // because both name the same folder.
  registry_.set_string(HKCU, kShellFolders, "Local AppData", "E:\\Local");
  // The order is the contract: 3 from program folders, 2 from the machine's registry, 2 from the
  // user's, 12 from local data folders, 1 from scoop and 2 from PATH, 22 in all.
  const std::vector<std::string> expected = {
      "C:\\Program Files\\PowerShell\\7\\pwsh.exe",
      "C:\\Program Files\\PowerShell\\7\\pwsh.exe",
      "C:\\Program Files (x86)\\PowerShell\\7\\pwsh.exe",
      "C:\\PS7\\pwsh.exe",
      "C:\\App\\pwsh.exe",
      "D:\\PS\\pwsh.exe",
      "C:\\UserApp\\pwsh.exe",
      "C:\\Users\\p\\AppData\\Local\\Programs\\PowerShell\\7\\pwsh.exe",
      "C:\\Users\\p\\AppData\\Local\\Microsoft\\PowerShell\\7\\pwsh.exe",
      "C:\\Users\\p\\AppData\\Local\\Microsoft\\WindowsApps\\Microsoft.PowerShell_8wekyb3d8bbwe"
      "\\pwsh.exe",
      "C:\\Users\\p\\AppData\\Local\\Microsoft\\WindowsApps\\pwsh.exe",
      "E:\\Local\\Programs\\PowerShell\\7\\pwsh.exe",
      "E:\\Local\\Microsoft\\PowerShell\\7\\pwsh.exe",
      "E:\\Local\\Microsoft\\WindowsApps\\Microsoft.PowerShell_8wekyb3d8bbwe\\pwsh.exe",
      "E:\\Local\\Microsoft\\WindowsApps\\pwsh.exe",
      "C:\\Users\\p\\AppData\\Local\\Programs\\PowerShell\\7\\pwsh.exe",
      "C:\\Users\\p\\AppData\\Local\\Microsoft\\PowerShell\\7\\pwsh.exe",
      "C:\\Users\\p\\AppData\\Local\\Microsoft\\WindowsApps\\Microsoft.PowerShell_8wekyb3d8bbwe"
      "\\pwsh.exe",
      "C:\\Users\\p\\AppData\\Local\\Microsoft\\WindowsApps\\pwsh.exe",
      "C:\\Users\\p\\scoop\\apps\\pwsh\\current\\pwsh.exe",
      "C:\\bin\\pwsh.exe",
      "D:\\My;Tools\\pwsh.exe",
  };
  // No tree takes part here, so the list is compared before any candidate is tested for existence.
  EXPECT_EQ(pwsh_candidates(PathStyle::Windows), expected);
}

TEST_F(PwshSearch, FindsTheFirstInstalledLocationInSearchOrder) {
  using Setup = std::function<void(test::FakeEnvironment&, test::FakeRegistry&)>;
  // One row: `setup` fills the emptied fakes, `tree` says what exists at which exact path text,
  // and `found` is the path the search must answer.
  struct Case {
    std::string what;
    Setup setup;
    Tree tree;
    // An empty optional stands for a search that accepts nothing.
    std::optional<std::string> found;
  };
  const std::string local = "C:\\Users\\p\\AppData\\Local";
  const std::string apps = local + "\\Microsoft\\WindowsApps\\pwsh.exe";
  const std::vector<Case> cases = {
      {"only the 32-bit program folder",
       [](auto& env, auto&) { env.vars["ProgramFiles(x86)"] = "C:\\PF86"; },
       {{"C:\\PF86\\PowerShell\\7\\pwsh.exe", Entry::File}},
       "C:\\PF86\\PowerShell\\7\\pwsh.exe"},
      {"a set but empty ProgramW6432 adds nothing",
       [](auto& env, auto&) {
         // Joined to an empty base, the candidate would be the relative PowerShell\7\pwsh.exe. The
         // tree holds a file under that very text, so a search that let it through would answer it
         // and fail the row.
         env.vars["ProgramW6432"] = "";
         env.vars["ProgramFiles"] = "C:\\PF";
       },
       {{"PowerShell\\7\\pwsh.exe", Entry::File}, {"C:\\PF\\PowerShell\\7\\pwsh.exe", Entry::File}},
       "C:\\PF\\PowerShell\\7\\pwsh.exe"},
      {"an installation of version 6 is passed over for version 7",
       [](auto&, auto& reg) {
         // Both folders hold a program in the tree, so the version text alone can rule out C:\PS6.
         reg.set_string(HKLM, kVersions + "\\{6}", "SemanticVersion", "6.2.7");
         reg.set_string(HKLM, kVersions + "\\{6}", "InstallLocation", "C:\\PS6");
         reg.set_string(HKLM, kVersions + "\\{7}", "SemanticVersion", "7.4.6");
         reg.set_string(HKLM, kVersions + "\\{7}", "InstallLocation", "C:\\PS7");
       },
       {{"C:\\PS6\\pwsh.exe", Entry::File}, {"C:\\PS7\\pwsh.exe", Entry::File}},
       "C:\\PS7\\pwsh.exe"},
      {"an installation without a version counts",
       [](auto&, auto& reg) {
         reg.set_string(HKCU, kVersions + "\\{x}", "InstallLocation", "\"C:\\PS7\\\"");
       },
       {{"C:\\PS7\\pwsh.exe", Entry::File}},
       "C:\\PS7\\pwsh.exe"},
      {"a quoted application path is accepted",
       [](auto&, auto& reg) { reg.set_string(HKLM, kAppPath, "", "\"C:\\App\\pwsh.exe\""); },
       {{"C:\\App\\pwsh.exe", Entry::File}},
       "C:\\App\\pwsh.exe"},
      {"an application path with arguments is not",
       [](auto&, auto& reg) { reg.set_string(HKLM, kAppPath, "", "C:\\App\\pwsh.exe -NoLogo"); },
       {{"C:\\App\\pwsh.exe -NoLogo", Entry::File}, {"C:\\App\\pwsh.exe", Entry::File}},
       std::nullopt},
      {"the machine's registry before the user's",
       [](auto&, auto& reg) {
         // The user's value is written first, so the expected answer cannot come from the order of
         // writing.
         reg.set_string(HKCU, kAppPath, "", "C:\\User\\pwsh.exe");
         reg.set_string(HKLM, kAppPath, "", "C:\\Machine\\pwsh.exe");
       },
       {{"C:\\User\\pwsh.exe", Entry::File}, {"C:\\Machine\\pwsh.exe", Entry::File}},
       "C:\\Machine\\pwsh.exe"},
      {"a folder named pwsh.exe is passed over, PWSH.EXE in capitals is taken",
       [](auto& env, auto&) { env.vars["PATH"] = "C:\\A;C:\\B"; },
       {{"C:\\A\\pwsh.exe", Entry::Folder}, {"C:\\B\\pwsh.exe", Entry::File}},
       "C:\\B\\pwsh.exe"},
      {"an execution alias that cannot be opened counts",
       [local](auto& env, auto&) { env.vars["LOCALAPPDATA"] = local; },
       {{apps, Entry::Alias}},
       apps},
      {"a link entry in the WindowsApps folder is taken by its own attributes",
       [local](auto& env, auto&) { env.vars["LOCALAPPDATA"] = local; },
       {{apps, Entry::Link}},
       apps},
      {"a PATH entry spelling WindowsApps otherwise gets no second chance",
       [](auto& env, auto&) {
         // The probe would call this entry an alias, since it is a Link. The search still refuses
         // it because the folder names must match Microsoft\WindowsApps in exact case before that
         // second test counts.
         env.vars["PATH"] = "C:\\Users\\p\\AppData\\Local\\microsoft\\windowsapps";
       },
       {{"C:\\Users\\p\\AppData\\Local\\microsoft\\windowsapps\\pwsh.exe", Entry::Link}},
       std::nullopt},
      {"a quoted PATH entry holding a semicolon is one folder, a relative one none",
       [](auto& env, auto&) { env.vars["PATH"] = "bin;\"C:\\Tools;Extra\""; },
       {{"bin\\pwsh.exe", Entry::File}, {"C:\\Tools;Extra\\pwsh.exe", Entry::File}},
       "C:\\Tools;Extra\\pwsh.exe"},
      {"without LOCALAPPDATA the per-user folders of the registry and the profile remain",
       [](auto& env, auto& reg) {
         // The registry's folder is tried before the one derived from the profile. The variable
         // LOCALAPPDATA stays unset here.
         reg.set_string(HKCU, kShellFolders, "Local AppData", "E:\\Local");
         env.vars["USERPROFILE"] = "C:\\Users\\p";
       },
       {{"E:\\Local\\Programs\\PowerShell\\7\\pwsh.exe", Entry::File}},
       "E:\\Local\\Programs\\PowerShell\\7\\pwsh.exe"},
      {"the package manager's copy below the profile",
       [](auto& env, auto&) { env.vars["USERPROFILE"] = "C:\\Users\\p"; },
       {{"C:\\Users\\p\\scoop\\apps\\pwsh\\current\\pwsh.exe", Entry::File}},
       "C:\\Users\\p\\scoop\\apps\\pwsh\\current\\pwsh.exe"},
      {"a program folder comes before the registry and PATH",
       [](auto& env, auto& reg) {
         // All three programs exist in the tree, and the winning variable is set last, so the
         // candidate order alone decides.
         env.vars["PATH"] = "C:\\bin";
         reg.set_string(HKLM, kAppPath, "", "C:\\App\\pwsh.exe");
         env.vars["ProgramFiles"] = "C:\\PF";
       },
       {{"C:\\bin\\pwsh.exe", Entry::File},
        {"C:\\App\\pwsh.exe", Entry::File},
        {"C:\\PF\\PowerShell\\7\\pwsh.exe", Entry::File}},
       "C:\\PF\\PowerShell\\7\\pwsh.exe"},
      {"nothing installed", [](auto&, auto&) {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one fixture, so both fakes are emptied before each setup; otherwise a program
    // folder from an early row would win in later ones.
    env_.vars.clear();
    registry_.values.clear();
    c.setup(env_, registry_);
    // An expectation rather than an assertion, so that one failing row does not hide the rest.
    EXPECT_EQ(search(c.tree), c.found);
  }
}

// --- This machine's own search ----------------------------------------------------------

// The search list of PATH and the program's name as this system writes them.
#ifdef _WIN32
constexpr std::string_view kPathSeparator = ";";
constexpr std::string_view kPwshName = "pwsh.exe";
#else
constexpr std::string_view kPathSeparator = ":";
// This is the name looked for on PATH. The private copy's program is called pwsh.exe on every
// system, so its tests spell that name out.
constexpr std::string_view kPwshName = "pwsh";
#endif

// Runs the real search against real files below a temporary folder. The fixture's pins replace the
// program's own for the life of the test, which lets a small made-up pwsh.exe pass the digest
// check.
class PwshOnThisMachine : public ::testing::Test {
 protected:
  fs::path private_folder() const { return data_.launcher_dir() / std::string(kPrivatePwshName); }
  // A complete private copy whose pwsh.exe has the fixture's digest.
  void put_private_copy() const {
    // Writing over an existing copy restores missing and altered files, which the tests use to
    // undo one kind of damage before trying the next.
    for (const auto& entry : test::portable_pwsh_entries(pwsh_.exe)) {
      test::DataFolder::write_file(private_folder() / entry.name, entry.content);
    }
  }
  test::DataFolder data_;
  test::PwshFixture pwsh_ = test::PwshFixture::make();
  // Initialised from `pwsh_`, so it must stay declared after it.
  ScopedRuntimePins pins_{pwsh_.pins};
};

TEST_F(PwshOnThisMachine, APwshOnPathIsFoundInPathOrder) {
  const fs::path bin = data_.temp.path() / "bin";
  fs::create_directories(data_.temp.path() / "first" / kPwshName);  // a folder: passed over
  const fs::path program = test::put_pwsh_on_path(data_.fakes.env, bin);
  const std::string sep(kPathSeparator);
  // Set after the helper has run, so this value is the one in force. The search must get past a
  // relative entry, a folder bearing the program's name and an empty entry before it reaches
  // `bin`.
  data_.fakes.env.vars["PATH"] =
      "relative" + sep + utf8_of(data_.temp.path() / "first") + sep + sep + utf8_of(bin);
  EXPECT_EQ(find_pwsh(), program);
}

// A link to the program counts as the program; one that leads nowhere does not.
TEST_F(PwshOnThisMachine, ALinkOnPathCountsWhileItLeadsToTheProgram) {
  const fs::path program = test::put_pwsh_on_path(data_.fakes.env, data_.temp.path() / "bin");
  const fs::path linked = data_.temp.path() / "linked";
  fs::create_directories(linked);
  PM_TEST_LINK(program, linked / kPwshName);
  // PATH now names just the folder with the link, so the program in `bin` cannot be found
  // directly.
  data_.fakes.env.vars["PATH"] = utf8_of(linked);
  // The answer is the link's own path, not the path it leads to.
  EXPECT_EQ(find_pwsh(), linked / kPwshName);
  // The link itself stays in place and now leads nowhere.
  fs::remove(program);
  EXPECT_EQ(find_pwsh(), std::nullopt);
}

TEST_F(PwshOnThisMachine, ThePrivateCopyCountsOnlyWhenCompleteAndUnaltered) {
  // Nothing is found beforehand, so the later find is owed to the private copy.
  EXPECT_EQ(find_pwsh(), std::nullopt);
  put_private_copy();
  EXPECT_EQ(find_pwsh(), private_folder() / "pwsh.exe");
  EXPECT_EQ(private_pwsh_ready(private_folder()), private_folder() / "pwsh.exe");

  // pwsh.exe still has the right digest here; one missing companion file is enough to disqualify
  // the copy.
  fs::remove(private_folder() / "ThirdPartyNotices.txt");
  EXPECT_EQ(find_pwsh(), std::nullopt);
  // Completes the copy again, so that the altered program is the sole reason for the next refusal.
  put_private_copy();
  std::string altered = pwsh_.exe;
  // Flips the lowest bit of the last byte. The size stays the same, so a check of the size could
  // not notice it.
  altered.back() ^= 1;
  test::DataFolder::write_file(private_folder() / "pwsh.exe", altered);
  EXPECT_EQ(find_pwsh(), std::nullopt);

  put_private_copy();
  // The name still exists afterwards, so a check for mere existence would pass; a regular file is
  // required.
  fs::remove(private_folder() / "pwsh.dll");
  fs::create_directories(private_folder() / "pwsh.dll");  // a folder in a file's place
  EXPECT_EQ(find_pwsh(), std::nullopt);

  // A relative folder is refused outright.
  EXPECT_EQ(private_pwsh_ready("relative/folder"), std::nullopt);
}

TEST_F(PwshOnThisMachine, AnInstalledPowerShellComesBeforeThePrivateCopy) {
  put_private_copy();
  const fs::path program = test::put_pwsh_on_path(data_.fakes.env, data_.temp.path() / "bin");
  // Both programs are usable at this point, so the answer shows which comes first.
  EXPECT_EQ(find_pwsh(), program);
}

TEST_F(PwshOnThisMachine, WithoutLocalAppDataThereIsNoPrivateCopy) {
  put_private_copy();
  // The copy was written complete, so the empty answer comes from its folder no longer being
  // known.
  data_.forget_local_app_data();
  EXPECT_EQ(find_pwsh(), std::nullopt);
}

TEST(PwshFileTest, FoldersAndLinksThatLeadNowhereDoNotCount) {
  test::TempDir dir;
  test::DataFolder::write_file(dir.path() / "pwsh.exe", "program");
  fs::create_directories(dir.path() / "folder" / "pwsh.exe");
  EXPECT_TRUE(passes_file_test(dir.path() / "pwsh.exe"));
  EXPECT_FALSE(passes_file_test(dir.path() / "folder" / "pwsh.exe"));
  EXPECT_FALSE(passes_file_test(dir.path() / "missing"));
  const PwshProbe probe = system_pwsh_probe();
  // A plain file passes the file test but is no alias entry, and neither is a plain folder. The
  // two tests answer different questions.
  EXPECT_FALSE(probe.alias_entry((dir.path() / "pwsh.exe").string()));
  EXPECT_FALSE(probe.alias_entry((dir.path() / "folder").string()));
}

// A link passes the file test as what it leads to; one that leads nowhere fails it, yet is an
// alias entry: the entry itself is a link.
TEST(PwshFileTest, LinksPassAsWhatTheyLeadTo) {
  test::TempDir dir;
  test::DataFolder::write_file(dir.path() / "pwsh.exe", "program");
  // The target comes first and the new link second. Nothing is ever created at "missing".
  PM_TEST_LINK(dir.path() / "missing", dir.path() / "dangling");
  PM_TEST_LINK(dir.path() / "pwsh.exe", dir.path() / "link");
  EXPECT_TRUE(passes_file_test(dir.path() / "link"));
  EXPECT_FALSE(passes_file_test(dir.path() / "dangling"));
  EXPECT_TRUE(system_pwsh_probe().alias_entry((dir.path() / "dangling").string()));
}

}  // namespace
}  // namespace pm
