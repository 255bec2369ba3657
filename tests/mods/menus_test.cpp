/*
 * Checks the add-on store's bookkeeping: how menus.json is written and read, what state is derived
 * from it together with the files on disk, and how an older layout is moved over. Tests put files
 * into a temporary mods folder, call one function and compare the answer or the resulting tree.
 * The stored choice and the reported one are kept apart, since menus_state() reports "off" when
 * the chosen add-on is not fully there. The last part covers finding the newest archive among
 * version folders and the number parsing behind that comparison.
 */
#include "mods/menus.hpp"

#include <gtest/gtest.h>

#include "support/data_folder.hpp"
#include "support/menu_store.hpp"
#include "support/test_links.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;

class MenuStoreTest : public ::testing::Test {
 protected:
  fs::path mods() const { return data_.data_dir() / "mods"; }
  std::optional<std::string> menus_text() const {
    return DataFolder::read_file(mods() / "menus.json");
  }
  // A missing id is recorded as a failure, and the first entry is returned so that the reference
  // stays valid; the list must therefore not be empty. The result points into the answer, so with
  // a temporary answer it may be used only within the same expression.
  const MenuEntry& entry(const MenusAnswer& answer, std::string_view id) {
    for (const MenuEntry& e : answer.menus) {
      if (e.id == id) return e;
    }
    ADD_FAILURE() << "no entry " << id;
    return answer.menus.front();
  }

  DataFolder data_;
};

TEST_F(MenuStoreTest, TheFileIsWrittenByteForByteInItsOrder) {
  Menus menus;
  menus.choice = "morva";
  // The ids are added out of order on purpose: the file lists them sorted, morva, other, zadozada,
  // while the fields of a record keep the order tag, asset, sha256.
  menus.installed["zadozada"] = {"v0.9.0", "Zadozada-0.9.0-pellmar-tessel.zip", "00ff"};
  menus.installed["morva"] = {"v1.2.0", "MorvaMenu-1.2.0-pellmar.zip", std::string(64, 'a')};
  menus.installed["other"] = {"x", "é\"\\", "\x01"};
  ASSERT_TRUE(write_menus_file(mods(), menus));
  EXPECT_EQ(menus_text(),
            "{\n"
            "  \"choice\": \"morva\",\n"
            "  \"installed\": {\n"
            "    \"morva\": {\n"
            "      \"tag\": \"v1.2.0\",\n"
            "      \"asset\": \"MorvaMenu-1.2.0-pellmar.zip\",\n"
            "      \"sha256\": \"" +
                std::string(64, 'a') +
                "\"\n"
                "    },\n"
                "    \"other\": {\n"
                "      \"tag\": \"x\",\n"
                "      \"asset\": \"é\\\"\\\\\",\n"
                "      \"sha256\": \"\\u0001\"\n"
                "    },\n"
                "    \"zadozada\": {\n"
                "      \"tag\": \"v0.9.0\",\n"
                "      \"asset\": \"Zadozada-0.9.0-pellmar-tessel.zip\",\n"
                "      \"sha256\": \"00ff\"\n"
                "    }\n"
                "  }\n"
                "}");
  EXPECT_EQ(read_menus_file(mods()), menus);

  // With no records the object is written as {} on one line, and the default choice is "off". No
  // newline follows the last brace.
  ASSERT_TRUE(write_menus_file(mods(), Menus{}));
  EXPECT_EQ(menus_text(), "{\n  \"choice\": \"off\",\n  \"installed\": {}\n}");
  // No temporary file may remain beside menus.json after a write.
  EXPECT_FALSE(fs::exists(mods() / "menus.tmp"));
}

TEST_F(MenuStoreTest, ReadingIsStrictAndFallsBackToTheDefault) {
  const std::string record = R"({"tag":"v1","asset":"a.zip","sha256":"s"})";
  const Menus morva_record{"morva", {{"morva", {"v1", "a.zip", "s"}}}};
  struct Case {
    std::string text;
    Menus expected;
  };
  // A fault anywhere discards the whole file: a good choice beside a bad record still reads as
  // "off" with no records. Unknown keys are ignored and a missing "installed" means none, but
  // "choice" is required. Repeats are treated by place: an id may occur twice, a field such as
  // "choice" or "tag" may not. Text after the object, a byte order mark and invalid UTF-8 are
  // refused too.
  const std::vector<Case> cases = {
      {R"({"choice":"morva"})", {"morva", {}}},
      {R"({"choice":"morva","installed":{"morva":)" + record + "}}", morva_record},
      {R"({"choice":"morva","extra":[1,2],"installed":{"morva":{"tag":"v1","asset":"a.zip","sha256":"s","x":null}}})",
       morva_record},
      // An id given twice: the later record stands.
      {R"({"choice":"morva","installed":{"morva":{"tag":"v0","asset":"","sha256":""},"morva":)" +
           record + "}}",
       morva_record},
      {" \n" + std::string(R"({"choice":"off"})") + "\r\n\t", {"off", {}}},
      // Everything below reads as the default.
      {R"({"installed":{"morva":)" + record + "}}", {}},
      {R"({"choice":"morva","choice":"off"})", {}},
      {R"({"choice":"morva","installed":{"morva":{"tag":"v1","tag":"v2","asset":"a","sha256":"s"}}})",
       {}},
      {R"({"choice":"morva","installed":{"morva":{"tag":"v1","asset":"a"}}})", {}},
      {R"({"choice":"morva","installed":{"morva":{"tag":1,"asset":"a","sha256":"s"}}})", {}},
      {R"({"choice":"morva","installed":null})", {}},
      {R"({"choice":"morva","installed":[]})", {}},
      {R"({"choice":7})", {}},
      {R"({"choice":"morva"} x)", {}},
      {R"({"choice":"morva"}{})", {}},
      {"\xEF\xBB\xBF" + std::string(R"({"choice":"morva"})"), {}},
      {"{\"choice\":\"mor\xFFva\"}", {}},
      {R"(["morva"])", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DataFolder::write_file(mods() / "menus.json", c.text);
    EXPECT_EQ(read_menus_file(mods()), c.expected);
    // Reading never rewrites the file.
    EXPECT_EQ(menus_text(), c.text);
  }
  fs::remove(mods() / "menus.json");
  EXPECT_EQ(read_menus_file(mods()), Menus{});
}

TEST_F(MenuStoreTest, TheStateCountsAnAddOnOnlyWithItsRecordAndBothFiles) {
  // No file, no store: nothing installed and nothing written.
  MenusAnswer answer = menus_state(mods());
  Json expected = Json::parse(R"({"choice":"off","menus":[
      {"id":"zadozada","name":"Zadozada","installed":false,"tag":"","sha256":"","menu_key":"F2","licence":"MIT","bundled":""},
      {"id":"morva","name":"Morva Menu","installed":false,"tag":"","sha256":"","menu_key":"F2","licence":"MIT","bundled":""}],
      "dir":"","local_test":false})");
  // The folder differs on each run, so the expected value is filled in here and not in the
  // literal.
  expected["dir"] = utf8_of(mods());
  EXPECT_EQ(menus_answer_json(answer), expected);
  EXPECT_FALSE(fs::exists(mods()));

  // A record whose store lacks the hook: shown, not installed, and the choice reads "off".
  test::write_menus_json(mods(), "morva", {{"morva", "v1.0.0"}, {"gone", "v9"}});
  DataFolder::write_file(mods() / "menu-morva" / "MorvaMenu.asi", "p");
  answer = menus_state(mods());
  // The file still says "morva". The reported choice is derived on each call from the record and
  // the files, and reading it does not change what is stored.
  EXPECT_EQ(answer.choice, "off");
  EXPECT_FALSE(entry(answer, "morva").installed);
  EXPECT_EQ(entry(answer, "morva").tag, "v1.0.0");
  EXPECT_EQ(entry(answer, "morva").sha256, "abv1.0.0");
  auto chosen = choose_menu("morva", {});
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error(), "Morva Menu is not installed");

  // Adding the missing file is enough: the same menus.json now gives "morva" as choice, because
  // the stored value was never overwritten.
  DataFolder::write_file(mods() / "menu-morva" / "Wrenlock.dll", "h");
  answer = menus_state(mods());
  EXPECT_EQ(answer.choice, "morva");
  EXPECT_TRUE(entry(answer, "morva").installed);
  EXPECT_EQ(answer.menus.size(), 2u);  // the unknown id is never listed
}

TEST_F(MenuStoreTest, AHookThatIsALinkDoesNotCount) {
  test::write_menus_json(mods(), "morva", {{"morva", "v1.0.0"}});
  DataFolder::write_file(mods() / "menu-morva" / "MorvaMenu.asi", "p");
  // The link points to an existing regular file, so a check that followed it would find a hook.
  // Only looking at the link itself gives the right answer.
  PM_TEST_LINK(mods() / "menu-morva" / "MorvaMenu.asi", mods() / "menu-morva" / "Wrenlock.dll");
  EXPECT_FALSE(entry(menus_state(mods()), "morva").installed);
}

TEST_F(MenuStoreTest, ChoosingKeepsRecordsOfUnknownIdsAndRefusesWhatIsNotInstalled) {
  test::put_store_files(mods(), "morva");
  test::write_menus_json(mods(), "gone", {{"morva", "v1.0.0"}, {"gone", "v9"}});
  // "gone" has a record but is not a known id, so it can't be the reported choice.
  EXPECT_EQ(menus_state(mods()).choice, "off");

  // Ids are compared with case, so "Morva" is unknown, which is a different error from a known id
  // that is not installed.
  auto unknown = choose_menu("Morva", {});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown menu");
  auto zadozada = choose_menu("zadozada", {});
  ASSERT_FALSE(zadozada);
  EXPECT_EQ(zadozada.error(), "Zadozada is not installed");

  auto chosen = choose_menu("morva", {});
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(chosen->choice, "morva");
  const Menus stored = read_menus_file(mods());
  EXPECT_EQ(stored.choice, "morva");
  // Choosing rewrites the whole file, so records it knows nothing about have to be carried over or
  // they would be lost.
  EXPECT_EQ(stored.installed.at("gone").tag, "v9");

  // "off" is accepted although it is no add-on's id and has no record.
  ASSERT_TRUE(choose_menu("off", {}));
  EXPECT_EQ(read_menus_file(mods()).choice, "off");
}

TEST_F(MenuStoreTest, TheOlderLayoutMovesIntoTheStoreFolderItsIdNamesAndCountsAsInstalled) {
  // The old record's "enabled" becomes the choice, its three text fields become the new record,
  // and the unknown "x" is ignored.
  DataFolder::write_file(mods() / "zadozada.json",
                         R"({"tag":"v0.9.0","asset":"Z.zip","sha256":"abc","enabled":true,"x":1})");
  DataFolder::write_file(mods() / "Zadozada.asi", "plugin");
  DataFolder::write_file(mods() / "Wrenlock.dll", "hook");
  DataFolder::write_file(mods() / "Zadozada" / "settings.ini", "mine");
  ASSERT_TRUE(load_menus(mods()));

  // The exact tree shows both halves of the move: plugin, hook and settings folder are in the
  // store folder, and the old zadozada.json is gone.
  EXPECT_EQ(test::tree(mods()),
            (std::vector<std::string>{"menu-zadozada", "menu-zadozada/Wrenlock.dll",
                                      "menu-zadozada/Zadozada", "menu-zadozada/Zadozada.asi",
                                      "menu-zadozada/Zadozada/settings.ini", "menus.json"}));
  const Menus menus = read_menus_file(mods());
  EXPECT_EQ(menus.choice, "zadozada");
  EXPECT_EQ(menus.installed.at("zadozada"), (Record{"v0.9.0", "Z.zip", "abc"}));
  const MenusAnswer answer = menus_state(mods());
  EXPECT_EQ(answer.choice, "zadozada");
  EXPECT_TRUE(entry(answer, "zadozada").installed);

  // Once menus.json is there, nothing moves again.
  ASSERT_TRUE(load_menus(mods()));
  EXPECT_EQ(read_menus_file(mods()), menus);
}

TEST_F(MenuStoreTest, AnUnreadableOldFileStillMovesTheFilesAndIsDeleted) {
  // Without readable text there is no tag to record, so the files move but the add-on ends up
  // without a record and the choice is "off".
  DataFolder::write_file(mods() / "zadozada.json", "{not json");
  DataFolder::write_file(mods() / "Zadozada.asi", "plugin");
  DataFolder::write_file(mods() / "Wrenlock.dll", "hook");
  ASSERT_TRUE(load_menus(mods()));
  EXPECT_FALSE(fs::exists(mods() / "zadozada.json"));
  EXPECT_TRUE(fs::exists(mods() / "menu-zadozada" / "Zadozada.asi"));
  EXPECT_EQ(menus_text(), "{\n  \"choice\": \"off\",\n  \"installed\": {}\n}");
}

TEST_F(MenuStoreTest, NoMigrationBesideAStoreFile) {
  DataFolder::write_file(mods() / "zadozada.json", R"({"enabled":true})");
  // This file holds no records at all; its mere presence stops the migration, and the old file
  // stays where it was.
  test::write_menus_json(mods(), "off", {});
  ASSERT_TRUE(load_menus(mods()));
  EXPECT_TRUE(fs::exists(mods() / "zadozada.json"));
  EXPECT_FALSE(fs::exists(mods() / "menu-zadozada"));
}

// Without a store file the loose items move; a link among them moves as the link itself.
TEST_F(MenuStoreTest, ALinkAmongTheLooseItemsIsMovedAsALink) {
  DataFolder::write_file(mods() / "zadozada.json", R"({"enabled":true})");
  const fs::path outside = data_.temp.path() / "outside";
  DataFolder::write_file(outside / "keep.txt", "mine");
  PM_TEST_FOLDER_LINK(outside, mods() / "Zadozada");
  ASSERT_TRUE(load_menus(mods()));
  // The link is renamed into the store folder and its target is neither copied nor emptied, as
  // keep.txt shows.
  EXPECT_TRUE(test::is_link(mods() / "menu-zadozada" / "Zadozada"));
  EXPECT_EQ(DataFolder::read_file(outside / "keep.txt"), "mine");
  EXPECT_EQ(read_menus_file(mods()), Menus{});  // no plugin: no record
}

TEST_F(MenuStoreTest, TheNewestVersionArchiveWithItsDigestFileIsFound) {
  // Each file gets its own name as content, so no digest here matches its archive. The search goes
  // by names and the presence of the digest file; it does not verify.
  const auto version = [&](std::string tag, std::vector<std::string> names) {
    const fs::path folder = data_.install_version(tag, "# play");
    for (const auto& name : names) DataFolder::write_file(folder / "mods" / name, name);
    return folder;
  };
  const fs::path a =
      version("v2.4.0", {"MorvaMenu-1.2.0-pellmar.zip", "MorvaMenu-1.2.0-pellmar.zip.sha256",
                         "MorvaMenu-9.0.0-pellmar.zip"});  // no digest file
  const fs::path b =
      version("v2.5.0", {"MorvaMenu-1.10.0-pellmar.zip", "MorvaMenu-1.10.0-pellmar.zip.sha256"});
  const fs::path c =
      version("v2.6.0", {"MorvaMenu-1.10.0-pellmar.zip", "MorvaMenu-1.10.0-pellmar.zip.sha256"});
  const fs::path d = version("v2.7.0", {"MorvaMenu-pellmar.zip", "MorvaMenu-pellmar.zip.sha256"});

  EXPECT_EQ(find_version_menu_zip({}), std::nullopt);
  EXPECT_EQ(find_version_menu_zip({a}), a / "mods" / "MorvaMenu-1.2.0-pellmar.zip");
  // Numbers, not text: 1.10.0 is newer than 1.2.0; of two equal ones the later folder wins.
  EXPECT_EQ(find_version_menu_zip({b, a}), b / "mods" / "MorvaMenu-1.10.0-pellmar.zip");
  EXPECT_EQ(find_version_menu_zip({a, b, c}), c / "mods" / "MorvaMenu-1.10.0-pellmar.zip");
  EXPECT_EQ(find_version_menu_zip({c, b}), b / "mods" / "MorvaMenu-1.10.0-pellmar.zip");
  // The 21-byte name is a candidate of version 0.0.0.0, with an empty version text.
  EXPECT_EQ(find_version_menu_zip({d}), d / "mods" / "MorvaMenu-pellmar.zip");
  // The name without a number ranks as zero, so it is chosen when alone but loses to 1.2.0 even
  // when listed first.
  EXPECT_EQ(find_version_menu_zip({d, a}), a / "mods" / "MorvaMenu-1.2.0-pellmar.zip");
  // A folder that doesn't exist is passed over and does not end the search.
  EXPECT_EQ(find_version_menu_zip({data_.temp.path() / "missing", a}),
            a / "mods" / "MorvaMenu-1.2.0-pellmar.zip");

  // An empty version text leaves the entry's bundled field empty, just as if no archive had been
  // found, although the search did return a path.
  auto answer = version_archive_text(menus_state(mods()), find_version_menu_zip({d}));
  EXPECT_EQ(entry(answer, "morva").bundled, "");
  answer = version_archive_text(menus_state(mods()), find_version_menu_zip({a}));
  EXPECT_EQ(entry(answer, "morva").bundled, "1.2.0");
  EXPECT_EQ(entry(answer, "zadozada").bundled, "");
}

// An archive or digest file that is a link is no candidate.
TEST_F(MenuStoreTest, AnArchiveThatIsALinkIsNoCandidate) {
  const fs::path a = data_.install_version("v2.4.0", "# play");
  DataFolder::write_file(a / "mods" / "MorvaMenu-1.2.0-pellmar.zip", "zip");
  const fs::path e = data_.install_version("v2.8.0", "# play");
  fs::create_directories(e / "mods");
  PM_TEST_LINK(a / "mods" / "MorvaMenu-1.2.0-pellmar.zip",
               e / "mods" / "MorvaMenu-3.0.0-pellmar.zip");
  // With the digest file in place, the link is the only reason left to reject this name.
  DataFolder::write_file(e / "mods" / "MorvaMenu-3.0.0-pellmar.zip.sha256", "x");
  EXPECT_EQ(find_version_menu_zip({e}), std::nullopt);
}

TEST(MenuVersionText, NamesAndNumbers) {
  EXPECT_EQ(menu_version_from_zip_name("MorvaMenu-1.0.0-pellmar.zip"), "1.0.0");
  EXPECT_EQ(menu_version_from_zip_name("MorvaMenu--pellmar.zip"), "");
  // The prefix "MorvaMenu-" has 10 characters and the suffix "-pellmar.zip" has 12, yet this name
  // has only 21: they share one hyphen. A length taken as size minus 22 would wrap around here.
  EXPECT_EQ(menu_version_from_zip_name("MorvaMenu-pellmar.zip"), "");
  EXPECT_EQ(menu_version_from_zip_name("Zadozada-1.0.0-pellmar-tessel.zip"), "");

  struct Case {
    std::string text;
    std::vector<std::uint64_t> numbers;
  };
  // Leading v or V letters are dropped, the text is cut at the first "-" or "+", and the rest is
  // split at dots. A part that is empty, not all digits or above 18446744073709551615 counts as 0,
  // and the list is filled up to four numbers. So "1.0.2-beta.3" is cut to "1.0.2" and gives 1, 0,
  // 2, 0, while "1.2.3.4." has an empty fifth part and gives five numbers.
  const std::vector<Case> cases = {
      {"v1.0.0", {1, 0, 0, 0}},
      {"1.0.2-beta.3", {1, 0, 2, 0}},
      {"1.2.3.4.5", {1, 2, 3, 4, 5}},
      {"", {0, 0, 0, 0}},
      {"V2", {2, 0, 0, 0}},
      {"vv1.2", {1, 2, 0, 0}},
      {"1.2+build.7", {1, 2, 0, 0}},
      {"1..3.", {1, 0, 3, 0}},
      {"1.2.3.4.", {1, 2, 3, 4, 0}},
      {"99999999999999999999.1", {0, 1, 0, 0}},
      {"18446744073709551615.18446744073709551616", {18446744073709551615ull, 0, 0, 0}},
      {"1.x.3", {1, 0, 3, 0}},
      {"v 1", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_version_numbers(c.text), c.numbers) << c.text;

  // The first differing number decides, so 10 beats 2 where a comparison as text would put "10"
  // first. A fifth number counts when the first four are equal, an extra zero doesn't make the
  // shorter list greater, and equal lists are not greater either.
  EXPECT_TRUE(version_numbers_greater({1, 10, 0, 0}, {1, 2, 0, 0}));
  EXPECT_TRUE(version_numbers_greater({1, 0, 0, 0, 1}, {1, 0, 0, 0}));
  EXPECT_FALSE(version_numbers_greater({1, 0, 0, 0}, {1, 0, 0, 0, 0}));
  EXPECT_FALSE(version_numbers_greater({1, 0, 0, 0}, {1, 0, 0, 0}));
}

}  // namespace
}  // namespace pm
