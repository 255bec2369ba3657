/*
 * Checks how the chosen menu add-on is copied from the store in the data folder into a version's
 * mods folder, and how it is taken out again. Marker files carry the state between starts: what
 * has a marker may be refreshed or removed, and what has none is treated as the player's. A copy
 * of the hook DLL beside the version's mods folder has a marker of its own. The fixture lays out
 * the store, the choice and the remains of earlier starts; the tests then call apply_chosen_menu
 * and compare files or whole folder trees.
 */
#include "mods/menus_apply.hpp"

#include <gtest/gtest.h>

#include "support/data_folder.hpp"
#include "support/menu_store.hpp"
#include "support/test_links.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using test::tree;

// The marker names the plugin and the hook, with CR LF between them and no line end after the
// last. The test compares it byte for byte.
const std::string kMorvaMarker = "MorvaMenu.asi\r\nWrenlock.dll";
const std::string kZadozadaMarker = "Zadozada.asi\r\nWrenlock.dll";

class ApplyMenuTest : public ::testing::Test {
 protected:
  void SetUp() override { version_ = data_.install_version("v2.4.0", "# play"); }

  fs::path mods() const { return data_.data_dir() / "mods"; }
  // Usable only after SetUp has set version_.
  fs::path vm() const { return version_ / "mods"; }
  std::optional<std::string> read(const fs::path& path) const {
    return DataFolder::read_file(path);
  }
  void write(const fs::path& path, std::string_view text) const {
    DataFolder::write_file(path, text);
  }
  // The morva add-on installed and chosen, with a data folder holding settings and a font.
  void morva_chosen() const {
    test::put_store_files(mods(), "morva",
                          {{"settings.ini", "store settings"}, {"fonts/menu.ttf", "font"}});
    test::write_menus_json(mods(), "morva", {{"morva", "v1.0.0"}});
  }
  // What an earlier start left for the add-on of that id, with its marker.
  void applied_earlier(std::string_view id, const fs::path& version) const {
    // Any id other than morva gets the names of the older add-on.
    const bool morva = id == "morva";
    write(version / "mods" / (morva ? "MorvaMenu.asi" : "Zadozada.asi"), "old plugin");
    write(version / "mods" / "Wrenlock.dll", "old hook");
    // The text differs from what the store holds, so a test can tell which side's settings were
    // kept.
    write(version / "mods" / (morva ? "MorvaMenu" : "Zadozada") / "settings.ini", "played");
    write(version / "mods" /
              (morva ? ".pellmar-launcher-morva-menu.txt" : ".pellmar-launcher-zadozada.txt"),
          morva ? kMorvaMarker : kZadozadaMarker);
  }

  DataFolder data_;
  fs::path version_;
};

TEST_F(ApplyMenuTest, TheChosenAddOnGoesInWithItsMarkersAndTheMarkedHookCopy) {
  morva_chosen();
  ASSERT_TRUE(apply_chosen_menu("v2.4.0"));
  // Comparing the whole tree makes an unexpected extra file fail too, not only a missing one.
  EXPECT_EQ(tree(vm()),
            (std::vector<std::string>{
                ".pellmar-launcher-morva-menu.txt", "MorvaMenu", "MorvaMenu.asi", "MorvaMenu/fonts",
                "MorvaMenu/fonts/menu.ttf", "MorvaMenu/settings.ini", "Wrenlock.dll"}));
  EXPECT_EQ(read(vm() / ".pellmar-launcher-morva-menu.txt"), kMorvaMarker);
  EXPECT_EQ(read(vm() / "MorvaMenu.asi"), test::kPluginBytes);
  EXPECT_EQ(read(version_ / "Wrenlock.dll"), test::kHookBytes);
  // This marker is what later allows the launcher to refresh or remove the copy beside the mods
  // folder.
  EXPECT_EQ(read(version_ / "Wrenlock.dll.pellmar-copied"),
            "copied by the launcher with the F2 menu");

  // The player's settings made in the game survive the next start; other files are refreshed.
  write(vm() / "MorvaMenu" / "settings.ini", "played");
  write(mods() / "menu-morva" / "MorvaMenu" / "fonts" / "menu.ttf", "new font");
  write(mods() / "menu-morva" / "Wrenlock.dll", "new hook");
  ASSERT_TRUE(apply_chosen_menu("v2.4.0"));
  EXPECT_EQ(read(vm() / "MorvaMenu" / "settings.ini"), "played");
  EXPECT_EQ(read(vm() / "MorvaMenu" / "fonts" / "menu.ttf"), "new font");
  // The copy beside the mods folder follows the store as well, because its marker is still there.
  EXPECT_EQ(read(version_ / "Wrenlock.dll"), "new hook");

  // The name test ignores ASCII case.
  fs::remove(mods() / "menu-morva" / "MorvaMenu" / "settings.ini");
  // The lower-case file is removed from the store first. On a file system that ignores case the
  // write would otherwise land in that file and keep its old name.
  write(mods() / "menu-morva" / "MorvaMenu" / "Settings.INI", "store");
  write(vm() / "MorvaMenu" / "Settings.INI", "mine");
  ASSERT_TRUE(apply_chosen_menu("v2.4.0"));
  EXPECT_EQ(read(vm() / "MorvaMenu" / "Settings.INI"), "mine");
}

TEST_F(ApplyMenuTest, OffTakesOutOnlyWhatCarriesAMarkerAndCopiesTheSettingsBack) {
  test::put_store_files(mods(), "morva", {{"settings.ini", "store"}});
  test::put_store_files(mods(), "zadozada", {{"settings.ini", "store"}});
  test::write_menus_json(mods(), "off", {{"morva", "v1.0.0"}, {"zadozada", "v0.9"}});
  // Both add-ons are marked in one version and share the single Wrenlock.dll, so taking out the
  // second has to cope with a hook that is already gone.
  applied_earlier("morva", version_);
  applied_earlier("zadozada", version_);
  write(vm() / "readme-of-the-player.txt", "mine");
  write(version_ / "Wrenlock.dll", "copy");
  write(version_ / "Wrenlock.dll.pellmar-copied", "copied by the launcher with the F2 menu");

  ASSERT_TRUE(apply_chosen_menu("v2.4.0"));
  EXPECT_EQ(tree(vm()), (std::vector<std::string>{"readme-of-the-player.txt"}));
  // The settings have to be copied back before the folder is deleted; the other way round, the
  // player's changes would be lost.
  EXPECT_EQ(read(mods() / "menu-morva" / "MorvaMenu" / "settings.ini"), "played");
  EXPECT_EQ(read(mods() / "menu-zadozada" / "Zadozada" / "settings.ini"), "played");
  EXPECT_FALSE(fs::exists(version_ / "Wrenlock.dll"));
  EXPECT_FALSE(fs::exists(version_ / "Wrenlock.dll.pellmar-copied"));

  // Files put there by hand, without a marker, stay whatever the choice.
  write(vm() / "MorvaMenu.asi", "by hand");
  write(vm() / "Wrenlock.dll", "by hand");
  write(version_ / "Wrenlock.dll", "the player's own");
  ASSERT_TRUE(apply_chosen_menu("v2.4.0"));
  EXPECT_EQ(read(vm() / "MorvaMenu.asi"), "by hand");
  EXPECT_EQ(read(vm() / "Wrenlock.dll"), "by hand");
  EXPECT_EQ(read(version_ / "Wrenlock.dll"), "the player's own");
  // Choosing an add-on does not make the player's own hook DLL the launcher's. It is neither
  // overwritten nor given a marker, because a marker would let a later start with "off" delete it.
  ASSERT_TRUE(choose_menu("morva", {}));
  ASSERT_TRUE(apply_chosen_menu("v2.4.0"));
  EXPECT_EQ(read(version_ / "Wrenlock.dll"), "the player's own");
  EXPECT_FALSE(fs::exists(version_ / "Wrenlock.dll.pellmar-copied"));
}

TEST_F(ApplyMenuTest, SwitchingAddOnsSendsTheOldOnesSettingsToTheFolderItsIdNames) {
  morva_chosen();
  test::put_store_files(mods(), "zadozada");
  test::write_menus_json(mods(), "morva", {{"morva", "v1.0.0"}, {"zadozada", "v0.9"}});
  applied_earlier("zadozada", version_);

  ASSERT_TRUE(apply_chosen_menu("v2.4.0"));
  EXPECT_FALSE(fs::exists(vm() / "Zadozada.asi"));
  EXPECT_FALSE(fs::exists(vm() / "Zadozada"));
  EXPECT_FALSE(fs::exists(vm() / ".pellmar-launcher-zadozada.txt"));
  EXPECT_EQ(read(mods() / "menu-zadozada" / "Zadozada" / "settings.ini"), "played");
  EXPECT_EQ(read(vm() / "MorvaMenu.asi"), test::kPluginBytes);
  // Both add-ons use the name Wrenlock.dll. The old one has to go out before the new one goes in,
  // or its removal would take the new hook along.
  EXPECT_EQ(read(vm() / "Wrenlock.dll"), test::kHookBytes);
  EXPECT_TRUE(fs::exists(vm() / ".pellmar-launcher-morva-menu.txt"));
}

TEST_F(ApplyMenuTest, AChosenAddOnWhoseStoreLostItsPluginCountsAsOff) {
  morva_chosen();
  applied_earlier("morva", version_);
  // menus.json still names morva as chosen and installed; the missing plugin alone turns the
  // choice into off.
  fs::remove(mods() / "menu-morva" / "MorvaMenu.asi");
  ASSERT_TRUE(apply_chosen_menu("v2.4.0"));
  EXPECT_EQ(tree(vm()), std::vector<std::string>{});
  // The settings are saved even so, although the store is incomplete.
  EXPECT_EQ(read(mods() / "menu-morva" / "MorvaMenu" / "settings.ini"), "played");
}

TEST_F(ApplyMenuTest, TheHookCopyGoesOnlyIntoVersionsFrom220) {
  morva_chosen();
  struct Case {
    std::string folder;
    bool copied;
  };
  // The folder's name has to be three numbers, with an optional v and an optional suffix:
  // v2.2.0-beta.1 counts as 2.2.0. The parts compare as numbers, so v10.0.0 is above v2.2.0. Two
  // parts, four parts or a word give no copy.
  const std::vector<Case> cases = {{"v2.1.9", false},   {"v2.2.0", true}, {"v2.2.0-beta.1", true},
                                   {"v10.0.0", true},   {"2.3.0", true},  {"v2.2", false},
                                   {"v2.2.0.1", false}, {"latest", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const fs::path version = data_.temp.path() / "versions" / c.folder;
    fs::create_directories(version / "mods");
    write(version / "mods" / "Wrenlock.dll", "hook");
    // A version that gets no copy is still a success, not an error.
    ASSERT_TRUE(copy_hook_dll(version, version / "mods" / "Wrenlock.dll"));
    EXPECT_EQ(fs::exists(version / "Wrenlock.dll"), c.copied);
    EXPECT_EQ(fs::exists(version / "Wrenlock.dll.pellmar-copied"), c.copied);
  }
  ASSERT_TRUE(apply_chosen_menu("v2.4.0"));
  const fs::path old = data_.install_version("v2.1.9", "# play");
  ASSERT_TRUE(apply_chosen_menu("v2.1.9"));
  // The older version gets the add-on in its mods folder all the same; only the copy beside it is
  // left out.
  EXPECT_TRUE(fs::exists(old / "mods" / "MorvaMenu.asi"));
  EXPECT_FALSE(fs::exists(old / "Wrenlock.dll"));
}

TEST_F(ApplyMenuTest, NothingIsCopiedThroughALink) {
  morva_chosen();
  const fs::path outside = data_.temp.path() / "outside";
  write(outside / "keep.txt", "mine");

  // The version's mods folder as a link: refused, and nothing lands outside.
  PM_TEST_FOLDER_LINK(outside, vm());
  auto applied = apply_chosen_menu("v2.4.0");
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(),
            "mod menu: " + vm().string() + " is a link: nothing was copied through it");
  EXPECT_EQ(tree(outside), std::vector<std::string>{"keep.txt"});
  // fs::remove deletes the link itself and leaves the folder it points to alone.
  fs::remove(vm());

  // The add-on's data folder in the version as a link: the same.
  fs::create_directories(vm());
  PM_TEST_FOLDER_LINK(outside, vm() / "MorvaMenu");
  applied = apply_chosen_menu("v2.4.0");
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), "mod menu: " + (vm() / "MorvaMenu").string() +
                                 " is a link: nothing was copied through it");
  EXPECT_EQ(tree(outside), std::vector<std::string>{"keep.txt"});
  fs::remove(vm() / "MorvaMenu");

  // A link at a file's name is replaced, its target kept; a link in the store is not copied.
  fs::remove(vm() / "MorvaMenu.asi");
  // The name was cleared just before, since a link cannot be made where something already exists.
  PM_TEST_LINK(outside / "keep.txt", vm() / "MorvaMenu.asi");
  PM_TEST_LINK(outside / "keep.txt", mods() / "menu-morva" / "MorvaMenu" / "secret.txt");
  ASSERT_TRUE(apply_chosen_menu("v2.4.0"));
  EXPECT_EQ(read(outside / "keep.txt"), "mine");
  EXPECT_EQ(read(vm() / "MorvaMenu.asi"), test::kPluginBytes);
  EXPECT_FALSE(test::is_link(vm() / "MorvaMenu.asi"));
  EXPECT_FALSE(path_is_taken(vm() / "MorvaMenu" / "secret.txt"));

  // Taking an add-on out never goes through a link in its data folder's place.
  fs::remove_all(vm() / "MorvaMenu");
  PM_TEST_FOLDER_LINK(outside, vm() / "MorvaMenu");
  ASSERT_TRUE(choose_menu("off", {}));
  ASSERT_TRUE(apply_chosen_menu("v2.4.0"));
  EXPECT_EQ(tree(outside), std::vector<std::string>{"keep.txt"});
  // A folder link is neither followed nor removed, unlike the link at a file's name above, which
  // was replaced.
  EXPECT_TRUE(test::is_link(vm() / "MorvaMenu"));
}

TEST_F(ApplyMenuTest, FailuresCarryThePrefixAndStartNothing) {
  // This error has no "mod menu: " prefix, unlike the failures below that come from the menu's own
  // steps.
  auto bad = apply_chosen_menu("../v2.4.0");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid version");

  // The migration's failure: a file in the place of the older add-on's store folder.
  write(mods() / "zadozada.json", "{}");
  // The store folder cannot be created where a file already has its name, which makes the
  // migration fail with an error of the system.
  write(mods() / "menu-zadozada", "a file");
  auto failed = apply_chosen_menu("v2.4.0");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("mod menu: ")) << failed.error();
  // Only the start of the system's error is looked for, because its number and wording differ
  // between platforms.
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
  // With the old file gone, the next case fails for its own reason and not in the migration again.
  fs::remove(mods() / "zadozada.json");

  // A file in the place of the version's mods folder.
  morva_chosen();
  write(vm(), "a file");
  failed = apply_chosen_menu("v2.4.0");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("mod menu: ")) << failed.error();

  // Comes last, because every later call in this test would fail for want of the data folder.
  data_.forget_local_app_data();
  failed = apply_chosen_menu("v2.4.0");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "LOCALAPPDATA is not set");
}

}  // namespace
}  // namespace pm
