/*
 * Runs the menu commands by name with JSON arguments and checks the JSON answer or the error text.
 * The commands that read or change the choice, install or uninstall all answer with the state, so
 * a test can read the effect of a change straight from the answer and then compare it with the
 * files on disk. The update check answers with null or a pair of tags, and opening the licences
 * with null. The forge has no release to give until a test publishes one, which is how the offline
 * cases are made.
 */
#include "mods/menus_commands.hpp"

#include <gtest/gtest.h>

#include "mods/menus.hpp"
#include "net/forge.hpp"
#include "support/data_folder.hpp"
#include "support/menu_store.hpp"
#include "support/test_forge.hpp"
#include "support/test_links.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::call_command;
using test::DataFolder;
using test::Reply;
using test::tree;

const std::string kReleasePath = "/api/v1/repos/pellmar-morva/morva-menu/releases/latest";

class MenuCommandsTest : public ::testing::Test {
 protected:
  fs::path mods() const { return data_.data_dir() / "mods"; }
  // Looks an add-on up by its id, so the tests do not depend on the order of the list. An id that
  // is not there gives null.
  Json entry(const Json& answer, std::string_view id) const {
    for (const Json& e : answer["menus"]) {
      if (e["id"] == id) return e;
    }
    return nullptr;
  }
  // An unexpected success turns into a text that starts with "answered", so a comparison with the
  // expected error fails and shows the answer.
  std::string error_of(const Result<Json>& answer) const {
    return answer ? "answered " + answer->dump() : answer.error();
  }
  // A version into which the add-on of that id was applied by an earlier start.
  fs::path applied_version(const std::string& tag, std::string_view id) const {
    const fs::path version = data_.install_version(tag, "# play");
    const bool morva = id == "morva";
    DataFolder::write_file(version / "mods" / (morva ? "MorvaMenu.asi" : "Zadozada.asi"), "p");
    DataFolder::write_file(version / "mods" / "Wrenlock.dll", "h");
    DataFolder::write_file(version / "mods" / (morva ? "MorvaMenu" : "Zadozada") / "settings.ini",
                           "played");
    // The marker's text is a single letter here, and uninstall still clears the folder: the file's
    // presence counts, not the names listed in it.
    DataFolder::write_file(
        version / "mods" /
            (morva ? ".pellmar-launcher-morva-menu.txt" : ".pellmar-launcher-zadozada.txt"),
        "m");
    return version;
  }

  DataFolder data_;
  test::TestForge forge_;
  // Built from the two members above it, so it has to stay below them.
  test::ForgeServices net_{data_.fakes.services(), forge_.overrides()};
};

TEST_F(MenuCommandsTest, TheStateShowsTheArchiveOfAnInstalledVersion) {
  auto answer = call_command("mods_state");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["choice"], "off");
  EXPECT_EQ((*answer)["dir"], mods().string());
  EXPECT_EQ((*answer)["local_test"], false);
  // An empty string means that no archive was found in any installed version.
  EXPECT_EQ(entry(*answer, "morva")["bundled"], "");

  const fs::path version = data_.install_version("v2.4.0", "# play");
  // The version comes from the file's name: MorvaMenu-1.0.0-pellmar.zip gives 1.0.0. The state
  // does not need a real archive, as "zip" and "x" are neither a zip nor a digest.
  DataFolder::write_file(version / "mods" / "MorvaMenu-1.0.0-pellmar.zip", "zip");
  DataFolder::write_file(version / "mods" / "MorvaMenu-1.0.0-pellmar.zip.sha256", "x");
  answer = call_command("mods_state");
  ASSERT_TRUE(answer);
  EXPECT_EQ(entry(*answer, "morva")["bundled"], "1.0.0");
  // An archive that came with a version is only on offer; it does not count as installed.
  EXPECT_EQ(entry(*answer, "morva")["installed"], false);
  EXPECT_EQ(entry(*answer, "zadozada")["bundled"], "");

  data_.forget_local_app_data();
  EXPECT_EQ(error_of(call_command("mods_state")), "LOCALAPPDATA is not set");
}

TEST_F(MenuCommandsTest, OnlyOffAndTheMakersAddOnCanBeChosen) {
  test::put_store_files(mods(), "zadozada");
  test::write_menus_json(mods(), "zadozada", {{"zadozada", "v0.9"}});
  const std::string only = "only Morva Menu can be chosen / solo se puede elegir Morva Menu";
  // The older add-on is refused although it is installed. The id has to match exactly, so
  // capitals, an empty text and the name of the store folder fail in the same way.
  for (const std::string choice : {"zadozada", "Morva", "", "menu-morva"}) {
    EXPECT_EQ(error_of(call_command("mods_choose", {{"choice", choice}})), only) << choice;
  }
  // The migrated choice stays until another is made.
  EXPECT_EQ((*call_command("mods_state"))["choice"], "zadozada");
  EXPECT_EQ(error_of(call_command("mods_choose", {{"choice", "morva"}})),
            "Morva Menu is not installed");
  auto off = call_command("mods_choose", {{"choice", "off"}});
  ASSERT_TRUE(off) << off.error();
  EXPECT_EQ((*off)["choice"], "off");

  test::put_store_files(mods(), "morva");
  test::write_menus_json(mods(), "off", {{"morva", "v1.0.0"}});
  // menus.json goes on listing morva as installed, but without the hook DLL in the store it does
  // not count as such.
  fs::remove(mods() / "menu-morva" / "Wrenlock.dll");
  // Kept to show that a refused choice leaves the file as it was, byte for byte.
  const auto before = DataFolder::read_file(mods() / "menus.json");
  EXPECT_EQ(error_of(call_command("mods_choose", {{"choice", "morva"}})),
            "Morva Menu is not installed");
  EXPECT_EQ(DataFolder::read_file(mods() / "menus.json"), before);
}

TEST_F(MenuCommandsTest, UninstallTakesTheAddOnOutOfEveryMarkedVersionAndTheStore) {
  test::put_store_files(mods(), "morva", {{"settings.ini", "store"}});
  test::put_store_files(mods(), "zadozada");
  test::write_menus_json(mods(), "morva", {{"morva", "v1.0.0"}, {"zadozada", "v0.9"}});
  const fs::path a = applied_version("v2.4.0", "morva");
  const fs::path b = applied_version("v2.5.0", "zadozada");
  DataFolder::write_file(a / "Wrenlock.dll", "hook copy");

  // Only where the older add-on's marker is.
  auto answer = call_command("mods_uninstall", {{"id", "zadozada"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(tree(b / "mods"), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(a / "mods" / "MorvaMenu.asi"));
  EXPECT_FALSE(fs::exists(mods() / "menu-zadozada"));
  // Removing an add-on that is not the chosen one leaves the choice alone; removing the chosen one
  // below sets it to off.
  EXPECT_EQ((*answer)["choice"], "morva");

  answer = call_command("mods_uninstall", {{"id", "morva"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(tree(a / "mods"), std::vector<std::string>{});  // the player's settings went too
  EXPECT_FALSE(fs::exists(mods() / "menu-morva"));
  EXPECT_EQ((*answer)["choice"], "off");
  // The whole text is compared, so the two-space indent, the missing final line end and the empty
  // object are part of what is expected.
  EXPECT_EQ(DataFolder::read_file(mods() / "menus.json"),
            "{\n  \"choice\": \"off\",\n  \"installed\": {}\n}");
  // The hook copy beside the port goes with the next start, not here.
  EXPECT_TRUE(fs::exists(a / "Wrenlock.dll"));

  // Nothing installed: still an answer.
  EXPECT_TRUE(call_command("mods_uninstall", {{"id", "morva"}}));
  EXPECT_EQ(error_of(call_command("mods_uninstall", {{"id", "other"}})), "unknown menu");

  data_.fakes.processes.set({{7, "pellmar-amd.exe"}});
  // The same unknown id now gets the answer about the running game, so that test comes before the
  // one for the id.
  EXPECT_EQ(error_of(call_command("mods_uninstall", {{"id", "other"}})), "close the game first");
}

TEST_F(MenuCommandsTest, UninstallNeverRemovesThroughALink) {
  const fs::path outside = data_.temp.path() / "outside";
  DataFolder::write_file(outside / "keep.txt", "mine");
  test::write_menus_json(mods(), "off", {{"morva", "v1.0.0"}});
  PM_TEST_FOLDER_LINK(outside, mods() / "menu-morva");
  const fs::path version = applied_version("v2.4.0", "morva");
  // The real data folder makes way for a link, so both places that uninstall clears, the store and
  // the version, now lead outside.
  fs::remove_all(version / "mods" / "MorvaMenu");
  PM_TEST_FOLDER_LINK(outside, version / "mods" / "MorvaMenu");

  // The links do not make the command fail, and the entry in menus.json goes as well.
  ASSERT_TRUE(call_command("mods_uninstall", {{"id", "morva"}}));
  EXPECT_EQ(tree(outside), std::vector<std::string>{"keep.txt"});
  EXPECT_FALSE(read_menus_file(mods()).installed.contains("morva"));
}

TEST_F(MenuCommandsTest, LicencesOpenTheStoresFolder) {
  EXPECT_EQ(error_of(call_command("mods_licences", {{"id", "morva"}})),
            "Morva Menu is not installed");
  EXPECT_EQ(error_of(call_command("mods_licences", {{"id", "x"}})), "unknown menu");
  // Nothing but the licences folder is created, with no plugin and no menus.json; for this command
  // that is enough.
  DataFolder::write_file(mods() / "menu-morva" / "licenses" / "LICENSE.txt", "MIT");
  auto opened = call_command("mods_licences", {{"id", "morva"}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, Json(nullptr));
  EXPECT_EQ(data_.fakes.opener.opened,
            std::vector<std::string>{"path:" + (mods() / "menu-morva" / "licenses").string()});
  // The opener's error reaches the caller unchanged.
  data_.fakes.opener.error = "no file manager";
  EXPECT_EQ(error_of(call_command("mods_licences", {{"id", "morva"}})), "no file manager");
}

TEST_F(MenuCommandsTest, InstallFromAnInstalledVersionAndTheUpdateCheck) {
  EXPECT_EQ(error_of(call_command("mods_install", {{"id", "zadozada"}})),
            "only Morva Menu can be installed / solo se puede instalar Morva Menu");
  // Nothing installed and offline: null, never an error.
  EXPECT_EQ(call_command("menu_update"), Json(nullptr));

  // A real archive with its real digest this time, since installing has to read what is inside.
  const std::string zip = test::zip_bytes(test::menu_archive_entries());
  const fs::path version = data_.install_version("v2.4.0", "# play");
  DataFolder::write_file(version / "mods" / "MorvaMenu-1.1.0-pellmar.zip", zip);
  DataFolder::write_file(version / "mods" / "MorvaMenu-1.1.0-pellmar.zip.sha256", sha256_hex(zip));
  testing::internal::CaptureStderr();
  auto answer = call_command("mods_install", {{"id", "morva"}});
  // Ends the capture before the ASSERT below can leave the test; googletest allows only one
  // capture of stderr at a time. The text itself is not checked.
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answer) << answer.error();
  // Installing also makes the add-on the chosen one.
  EXPECT_EQ((*answer)["choice"], "morva");
  EXPECT_EQ(entry(*answer, "morva")["tag"], "v1.1.0");
  EXPECT_EQ(entry(*answer, "morva")["sha256"], sha256_hex(zip));
  EXPECT_EQ(entry(*answer, "morva")["bundled"], "1.1.0");

  // The update check: offline, the same tag, an older one, a newer one.
  EXPECT_EQ(call_command("menu_update"), Json(nullptr));
  // substr(1) drops the v, so the tag v1.10.0 gives MorvaMenu-1.10.0-pellmar.zip. The size and the
  // digest belong to no real file, which is enough because the check reads only the release's
  // description. The prerelease and draft flags are left out, and the release still counts as
  // stable.
  const auto publish = [&](const std::string& tag) {
    const std::string name = "MorvaMenu-" + tag.substr(1) + "-pellmar.zip";
    forge_.serve(
        kReleasePath,
        Reply::ok(
            Json({{"tag_name", tag},
                  {"assets",
                   {{{"name", name}, {"size", 10}, {"digest", "sha256:" + sha256_hex("x")}}}}})
                .dump()));
  };
  publish("v1.1.0");
  EXPECT_EQ(call_command("menu_update"), Json(nullptr));
  publish("v1.0.9");
  EXPECT_EQ(call_command("menu_update"), Json(nullptr));
  publish("v1.10.0");
  // The new tag comes first and the installed one second. As numbers, 1.10.0 is above 1.1.0.
  EXPECT_EQ(call_command("menu_update"), Json::array({"v1.10.0", "v1.1.0"}));
  // It downloads nothing.
  EXPECT_EQ(forge_.request_count(
                "/pellmar-morva/morva-menu/releases/download/v1.10.0/MorvaMenu-1.10.0-pellmar.zip"),
            0);
  // The newer release is still published, but with the hook gone the add-on no longer counts as
  // installed, so there is nothing to update.
  fs::remove(mods() / "menu-morva" / "Wrenlock.dll");
  EXPECT_EQ(call_command("menu_update"), Json(nullptr));
}

}  // namespace
}  // namespace pm
