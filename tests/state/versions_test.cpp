/*
 * Builds small version folders in a temporary directory and checks how installed versions are
 * found, resolved and examined. Folders are looked for below a configured root and the default
 * root, and a tag that is not installed resolves to the newest one that is. The script text of the
 * version in use is scanned for markers, and the tag, that text and the folder decide the
 * preparation route, which the scan takes as an input. SetUp has to point LocalAppData at the
 * temporary directory before any lookup.
 */
#include "state/versions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/files.hpp"
#include "support/fakes.hpp"
#include "support/temp_dir.hpp"
#include "support/test_links.hpp"
#include "support/wine.hpp"
#include "util/json.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {
namespace fs = std::filesystem;

// The stream is a temporary, so it is closed at the end of the statement and the bytes are in the
// file before the code under test reads it. Binary mode keeps newlines from being changed on
// Windows.
void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class InstalledVersions : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes.env.folders[KnownFolder::LocalAppData] = temp.path() / "local";
    launcher = temp.path() / "local" / "PEllmarMorva" / "launcher";
    default_root = launcher / "versions";
  }

  // A version folder holding the executable and, when given, its PLAY script.
  fs::path add_version(const fs::path& root, const std::string& tag,
                       std::optional<std::string> play = "# play\n") {
    const fs::path folder = root / tag;
    write_file(folder / "pellmar-amd.exe", "MZ");
    if (play) write_file(folder / "scripts" / "PLAY_AMD.ps1", *play);
    return folder;
  }

  // The value goes in as raw JSON, so a test can pass a number or null. A path has to come from
  // Json(...).dump(), which adds the quotes and escapes backslashes.
  void set_install_dir(const std::string& json_value) {
    write_file(launcher / "config.json", "{\"install_dir\": " + json_value + "}");
  }

  test::FakeServices fakes;
  test::TempDir temp;
  fs::path launcher;
  fs::path default_root;
};

TEST_F(InstalledVersions, ListedOldestFirstAndResolved) {
  add_version(default_root, "v2.10.0");
  add_version(default_root, "v2.4.0");
  add_version(default_root, "v2.9.1");
  // Not installed: no executable, the executable is a folder, or the name is no tag (each
  // name apart from the others in any letter case, as Windows compares names).
  fs::create_directories(default_root / "v2.5.0");
  fs::create_directories(default_root / "v2.6.0" / "pellmar-amd.exe");
  for (const char* name : {"2.5.0", "V2.8.0", "v2.5"}) add_version(default_root, name);
  write_file(default_root / "v2.7.0", "a file, not a folder");

  // The parts are compared as numbers, so v2.10.0 comes last; as the newest it also stands in for
  // an unknown or empty tag in find_version_dir.
  EXPECT_EQ(list_installed_versions(), (std::vector<std::string>{"v2.4.0", "v2.9.1", "v2.10.0"}));
  EXPECT_EQ(find_version_dir("v2.9.1"), "v2.9.1");
  EXPECT_EQ(find_version_dir("v3.0.0"), "v2.10.0");
  EXPECT_EQ(find_version_dir(""), "v2.10.0");
  EXPECT_EQ(version_dir("v2.9.1"), default_root / "v2.9.1");
  // Not installed: where it would go.
  EXPECT_EQ(version_dir("v3.0.0"), default_root / "v3.0.0");
  EXPECT_EQ(versions_root(), default_root);
}

// A name that no text spells (an unpaired surrogate on Windows, other bytes on Linux) is no
// version, and the others stay listed.
TEST_F(InstalledVersions, ANameTextCannotSpellIsPassedOver) {
  add_version(default_root, "v2.4.0");
#ifdef _WIN32
  const fs::path odd = default_root / fs::path(L"v2.5.0\xD800");
#else
  const fs::path odd = default_root / fs::path("v2.5.0\xFF");
#endif
  // Made under a plain name and renamed: the C++ library's own folder creation refuses names
  // it cannot convert.
  write_file(default_root / "plain" / "pellmar-amd.exe", "MZ");
  const auto renamed = rename_path(default_root / "plain", odd);
  // Only Wine is excused from the rename; elsewhere a failed rename fails the test at the
  // assertion below.
  if (!renamed && test::running_under_wine()) {
    GTEST_SKIP() << "known Wine gap: no file names with an unpaired surrogate";
  }
  ASSERT_TRUE(renamed) << renamed.error();
  // Without the executable under the odd name, the list would leave the folder out for the wrong
  // reason.
  ASSERT_TRUE(path_is_taken(odd / "pellmar-amd.exe"));
  EXPECT_EQ(list_installed_versions(), std::vector<std::string>{"v2.4.0"});
  EXPECT_EQ(find_version_dir(""), "v2.4.0");
}

TEST_F(InstalledVersions, NothingInstalled) {
  EXPECT_TRUE(list_installed_versions().empty());
  EXPECT_EQ(find_version_dir("v2.4.0"), std::nullopt);
  EXPECT_EQ(installed_version_features("v2.4.0"), std::nullopt);
  EXPECT_EQ(installed_version("v2.4.0").error(), "this version is not installed");
}

TEST_F(InstalledVersions, NoLocalAppData) {
  fakes.env.folders.clear();
  // Without LOCALAPPDATA the lists come back empty, while calls that must name a folder give an
  // error.
  EXPECT_TRUE(version_roots().empty());
  EXPECT_TRUE(list_installed_versions().empty());
  EXPECT_EQ(versions_root().error(), "LOCALAPPDATA is not set");
  EXPECT_EQ(version_dir("v2.4.0").error(), "LOCALAPPDATA is not set");
  EXPECT_EQ(installed_version("v2.4.0").error(), "LOCALAPPDATA is not set");
}

TEST_F(InstalledVersions, ConfiguredRootComesFirst) {
  const fs::path games = temp.path() / "Games" / "Port";
  // The blank and the tab around the path have to be trimmed before use. dump writes the tab as an
  // escape, which keeps the JSON valid.
  set_install_dir(Json(" " + games.string() + "\t").dump());
  add_version(games, "v2.4.0");
  // v2.4.0 stands in both roots: it is listed once and resolves to the configured root, which
  // comes first.
  add_version(default_root, "v2.4.0");
  add_version(default_root, "v2.3.0");

  EXPECT_EQ(version_roots(), (std::vector<fs::path>{games, default_root}));
  EXPECT_EQ(versions_root(), games);
  EXPECT_EQ(list_installed_versions(), (std::vector<std::string>{"v2.3.0", "v2.4.0"}));
  EXPECT_EQ(version_dir("v2.4.0"), games / "v2.4.0");
  EXPECT_EQ(version_dir("v2.3.0"), default_root / "v2.3.0");
  EXPECT_EQ(version_dir("v9.0.0"), games / "v9.0.0");
  // The folders follow the version order, not the root order, so v2.3.0 from the default root
  // comes before v2.4.0.
  EXPECT_EQ(installed_version_dirs(),
            (std::vector<fs::path>{default_root / "v2.3.0", games / "v2.4.0"}));
}

TEST_F(InstalledVersions, UnusableInstallDirGivesTheDefaultRoot) {
  // A relative path, an empty or blank text, a number and null all leave only the default root.
  for (const char* value : {"\"Games/Port\"", "\"\"", "\"   \"", "5", "null"}) {
    set_install_dir(value);
    EXPECT_EQ(version_roots(), (std::vector<fs::path>{default_root})) << value;
    EXPECT_EQ(versions_root(), default_root) << value;
  }
  write_file(launcher / "config.json", "{not json");
  EXPECT_EQ(configured_install_dir(), std::nullopt);
  // A byte order mark ahead of the JSON also leaves the setting absent.
  write_file(launcher / "config.json", "\xEF\xBB\xBF{\"install_dir\": \"/x\"}");
  EXPECT_EQ(configured_install_dir(), std::nullopt);
}

TEST_F(InstalledVersions, SameRootWrittenDifferentlyIsOneRoot) {
  std::string spelled = default_root.string() + "//";
  set_install_dir(Json(spelled).dump());
  EXPECT_EQ(version_roots().size(), 1u);
  // The setting is returned as written; the two spellings are matched only when the roots are
  // gathered.
  EXPECT_EQ(configured_install_dir(), fs::path(spelled));
}

TEST_F(InstalledVersions, InstalledVersionAndScriptText) {
  add_version(default_root, "v2.4.0", std::nullopt);
  // The executable alone is not enough here: without a readable PLAY script the version counts as
  // not installed.
  EXPECT_EQ(installed_version("v2.4.0").error(), "this version is not installed");
  EXPECT_EQ(installed_version("2.4.0").error(), "invalid version");
  EXPECT_EQ(installed_version("../v2.4.0").error(), "invalid version");

  const fs::path folder = add_version(default_root, "v2.5.0", "a ENV_AMD.ps1 b");
  write_file(folder / "scripts" / "ENV_AMD.ps1", "env text");
  auto version = installed_version("v2.5.0");
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->folder, folder);
  // The two files are joined by one newline, with the PLAY text first.
  EXPECT_EQ(version->script_text, "a ENV_AMD.ps1 b\nenv text");

  // The second file is read only when the first names it; a failure to read it is ignored.
  const fs::path other = add_version(default_root, "v2.6.0", "plain");
  write_file(other / "scripts" / "ENV_AMD.ps1", "env text");
  EXPECT_EQ(read_version_script_text(other), "plain");
  const fs::path lonely = add_version(default_root, "v2.7.0", "names ENV_AMD.ps1");
  EXPECT_EQ(read_version_script_text(lonely), "names ENV_AMD.ps1");
  // A PLAY script that is not UTF-8 counts as missing.
  const fs::path broken = add_version(default_root, "v2.8.0", "bad \xFF byte");
  EXPECT_EQ(installed_version("v2.8.0").error(), "this version is not installed");
  (void)broken;
}

TEST(ScriptSwitches, SwitchList) {
  // Items in single and in double quotes both count; the bare word is left out.
  EXPECT_EQ(script_switch_list("if ($k -in @('GPU_VENDOR', \"MFG_UNLOCKER\",frame_generator)) {"),
            (std::vector<std::string>{"GPU_VENDOR", "MFG_UNLOCKER"}));
  // Left out are the empty item, the one with quotes inside quotes and the one with a blank.
  EXPECT_EQ(script_switch_list("$k -in @( 'A_1' ,, \"'B'\" , 'c d')"),
            (std::vector<std::string>{"A_1"}));
  // Without the closing bracket there is no list, so even the complete first item does not count.
  EXPECT_TRUE(script_switch_list("$k -in @('GPU_VENDOR'").empty());
  EXPECT_TRUE(script_switch_list("no list").empty());
  // Only the first list counts.
  EXPECT_EQ(script_switch_list("$k -in @('A') $k -in @('B')"), (std::vector<std::string>{"A"}));
}

// Each marker text, with the route flag, against the flags it must give. The flags not
// listed must stay false.
TEST(ScriptSwitches, MarkerTable) {
  using F = ScriptSwitches;
  const std::string sw = "PELLMAR_LAUNCHER_SWITCHES\n";
  struct Case {
    const char* name;
    bool route;
    std::string text;
    F expected;
  };
  // Starts from default flags and sets only the expected ones. The comparison at the end is on
  // whole structs, so one flag too many fails just like one too few.
  auto with = [](auto set) {
    F f;
    set(f);
    return f;
  };
  // The name has to appear twice to count; the case with a single $TextureProfile shows the
  // difference.
  const std::string two_profiles = "$TextureProfile $TextureProfile ";
  // The route alone gives self_contained and marks both texture settings as unused;
  // settings_in_game joins them when $menuAllowed is absent. A texture setting named twice loses
  // its unused flag, but for the reserve a $noEffect entry brings it back. The flags for the other
  // switch tests need the PELLMAR_LAUNCHER_SWITCHES marker, while frame_generator_key and
  // picture_modes do not.
  const Case cases[] = {
      {"no route, nothing", false, "$menuAllowed", F{}},
      {"route alone", true, "$menuAllowed", with([](F& f) {
         f.self_contained = f.texture_room_unused = f.texture_reserve_unused = true;
       })},
      {"route without menu table", true, "", with([](F& f) {
         f.self_contained = f.settings_in_game = true;
         f.texture_room_unused = f.texture_reserve_unused = true;
       })},
      {"texture room used", true, "$menuAllowed $TextureRoomPercent $TextureRoomPercent",
       with([](F& f) { f.self_contained = f.texture_reserve_unused = true; })},
      {"texture reserve used", true, "$menuAllowed $TextureTargetReserveMB $TextureTargetReserveMB",
       with([](F& f) { f.self_contained = f.texture_room_unused = true; })},
      {"texture reserve marked without effect", true,
       "$menuAllowed $TextureTargetReserveMB $TextureTargetReserveMB "
       "$noEffect.Add(\"-TextureTargetReserveMB\")",
       with([](F& f) {
         f.self_contained = f.texture_room_unused = f.texture_reserve_unused = true;
       })},
      {"switches alone", false, sw, with([](F& f) { f.launcher_switches = true; })},
      {"switch tests need switches", false,
       "$k -eq 'GPU_VENDOR' $k -eq 'MFG_UNLOCKER' $k -eq 'VEHICLE_AUTO_CENTER' "
       "$k -eq 'ULTRAWIDE' PELLMAR_F10_START $k -eq 'REVERB_BYPASS'" +
           two_profiles,
       F{}},
      {"switch tests by -eq", false,
       sw + "$k -eq 'GPU_VENDOR' $k -eq 'MFG_UNLOCKER' $k -eq 'VEHICLE_AUTO_CENTER' "
            "$k -eq 'ULTRAWIDE' PELLMAR_F10_START",
       with([](F& f) {
         f.launcher_switches = f.gpu_vendor_switch = f.mfg_unlocker_supported = true;
         f.vehicle_auto_center_supported = f.ultrawide_supported = f.f10_start = true;
       })},
      {"switch tests by list", false,
       sw + "$k -in @('GPU_VENDOR','MFG_UNLOCKER','VEHICLE_AUTO_CENTER','FRAME_GENERATOR')",
       with([](F& f) {
         f.launcher_switches = f.gpu_vendor_switch = f.mfg_unlocker_supported = true;
         f.vehicle_auto_center_supported = f.frame_generator_key = true;
       })},
      {"frame generator without switches", false, "$k -in @('FRAME_GENERATOR')",
       with([](F& f) { f.frame_generator_key = true; })},
      {"picture modes without switches", false, "MORVA-PICTURE-MODES",
       with([](F& f) { f.picture_modes = true; })},
      {"sharpness profile", false, sw + "$k -eq 'REVERB_BYPASS'" + two_profiles,
       with([](F& f) { f.launcher_switches = f.amd_nitidez_supported = true; })},
      {"sharpness profile used once", false, sw + "$k -eq 'REVERB_BYPASS' $TextureProfile",
       with([](F& f) { f.launcher_switches = true; })},
      {"sharpness profile without effect", false,
       sw + "$k -eq 'REVERB_BYPASS'" + two_profiles + "$noEffect.Add(\"-TextureProfile",
       with([](F& f) { f.launcher_switches = true; })},
      {"lower-case marker does not count", false, "pellmar_launcher_switches", F{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scan_script_switches(c.route, c.text), c.expected) << c.name;
  }
}

TEST_F(InstalledVersions, PreparationRoute) {
  const fs::path old_folder = add_version(default_root, "v0.2.0-beta.22");
  // The folder stays the same while the tag changes, so the tag argument decides: the route is
  // taken from beta.23 on, and v0.2.0 counts as later than its betas. An older tag needs another
  // sign, either one of the two marker texts or a shader-replace folder.
  EXPECT_FALSE(uses_prepare_script("v0.2.0-beta.22", old_folder, ""));
  EXPECT_TRUE(uses_prepare_script("v0.2.0-beta.23", old_folder, ""));
  EXPECT_TRUE(uses_prepare_script("v0.2.0", old_folder, ""));
  EXPECT_TRUE(uses_prepare_script("v0.2.0-beta.22", old_folder, "x MORVA_DATA_DIR"));
  EXPECT_TRUE(uses_prepare_script("v0.2.0-beta.22", old_folder, "x TOLV_DATA_DIR"));
  // A file named shader-replace is no folder.
  write_file(old_folder / "shader-replace", "");
  EXPECT_FALSE(uses_prepare_script("v0.2.0-beta.22", old_folder, ""));
  fs::remove(old_folder / "shader-replace");
  fs::create_directories(old_folder / "shader-replace");
  EXPECT_TRUE(uses_prepare_script("v0.2.0-beta.22", old_folder, ""));
}

// A link that leads nowhere is no folder; a link that leads to a folder is one.
TEST_F(InstalledVersions, PreparationRouteThroughALink) {
  const fs::path old_folder = add_version(default_root, "v0.2.0-beta.22");
  // The target does not exist yet, so the link leads nowhere; making the folder below changes the
  // answer without touching the link.
  PM_TEST_FOLDER_LINK(temp.path() / "elsewhere", old_folder / "shader-replace");
  EXPECT_FALSE(uses_prepare_script("v0.2.0-beta.22", old_folder, ""));
  fs::create_directories(temp.path() / "elsewhere");
  EXPECT_TRUE(uses_prepare_script("v0.2.0-beta.22", old_folder, ""));
}

TEST_F(InstalledVersions, FeaturesOfTheVersionInUse) {
  // This tag is too old for the preparation route and its script has neither marker text, so
  // self_contained stays false. v2.4.0 gets the flag from its tag alone.
  add_version(default_root, "v0.1.0", "PELLMAR_LAUNCHER_SWITCHES $menuAllowed");
  const fs::path newest = add_version(default_root, "v2.4.0", "ENV_AMD.ps1 $menuAllowed");
  write_file(newest / "scripts" / "ENV_AMD.ps1", "MORVA-PICTURE-MODES");

  auto selected = installed_version_features("v0.1.0");
  ASSERT_TRUE(selected.has_value());
  EXPECT_TRUE(selected->launcher_switches);
  EXPECT_FALSE(selected->self_contained);

  // Not installed: the newest installed version speaks, scripts of both files included.
  auto fallback = installed_version_features("v9.9.9");
  ASSERT_TRUE(fallback.has_value());
  EXPECT_TRUE(fallback->self_contained);
  EXPECT_TRUE(fallback->picture_modes);
  EXPECT_FALSE(fallback->launcher_switches);
  EXPECT_FALSE(fallback->settings_in_game);

  // The newest version without its PLAY script: absent.
  fs::remove(newest / "scripts" / "PLAY_AMD.ps1");
  // The lookup does not move on to v0.1.0: v2.4.0 still counts as the newest by its executable,
  // and a version without its PLAY text has no features to report.
  EXPECT_EQ(installed_version_features(""), std::nullopt);
}

TEST_F(InstalledVersions, CpuTarget) {
  const fs::path folder = add_version(default_root, "v2.4.0");
  // A missing build-info.json, a number in place of a text and a leading byte order mark all give
  // an absent target, not an error. A readable text comes back unchanged.
  EXPECT_EQ(version_cpu_target(folder), std::nullopt);
  write_file(folder / "build-info.json", "{\"cpuTarget\": \"x86-64-v3\"}");
  EXPECT_EQ(version_cpu_target(folder), "x86-64-v3");
  write_file(folder / "build-info.json", "{\"cpuTarget\": 3}");
  EXPECT_EQ(version_cpu_target(folder), std::nullopt);
  write_file(folder / "build-info.json", "\xEF\xBB\xBF{\"cpuTarget\": \"x\"}");
  EXPECT_EQ(version_cpu_target(folder), std::nullopt);
}

}  // namespace
}  // namespace pm
