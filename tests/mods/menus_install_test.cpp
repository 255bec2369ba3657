/*
 * Installs the add-on into temporary data folders and compares what lands there, file by file,
 * with what the archive, the unpacked files or the repository's release should give. The fixture
 * builds version folders and answers repository requests through a test forge, the install
 * functions then fill the store folder under mods and write the record to menus.json, and the
 * tests read both back. Most checks come in threes: the returned answer or exact error text, the
 * store's tree, and the record. A later part runs the same install as a step of an engine install,
 * where a failing add-on must not stop the engine.
 */
#include "mods/menus_install.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "net/forge.hpp"
#include "releases/install.hpp"
#include "support/data_folder.hpp"
#include "support/menu_store.hpp"
#include "support/runtime_fixtures.hpp"
#include "support/test_forge.hpp"
#include "support/test_links.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using test::Reply;
using test::tree;
using test::ZipEntry;

const std::string kHost = "https://" + std::string(kForgeHost);
const std::string kReleasePath = "/api/v1/repos/pellmar-morva/morva-menu/releases/latest";

// Has to build the same path as the installer, since the forge serves and counts requests by exact
// path. For tag v1.3.0 the last two parts are "v1.3.0/MorvaMenu-1.3.0-pellmar.zip".
std::string download_path(const std::string& tag, const std::string& name) {
  return "/pellmar-morva/morva-menu/releases/download/" + tag + "/" + name;
}

std::string upper(std::string text) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF, which a signed char can hold.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The store after an install of menu_archive_entries().
const std::vector<std::string> kInstalledStore = {"MorvaMenu",
                                                  "MorvaMenu.asi",
                                                  "MorvaMenu/fonts",
                                                  "MorvaMenu/fonts/menu.ttf",
                                                  "MorvaMenu/settings.ini",
                                                  "Wrenlock.dll",
                                                  "licenses",
                                                  "licenses/LICENSE-MorvaMenu.txt"};

// Sets the uncompressed size that the local and the central header of the named entry declare.
std::string with_declared_size(std::string zip, const std::string& name, std::uint32_t size) {
  // Writes the four bytes in place, lowest first, as zip headers store numbers: 0x40000000 becomes
  // 00 00 00 40. The archive keeps its length, so the offsets recorded in it stay right.
  const auto put = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
  };
  // Reads two bytes, lowest first. Going through unsigned char keeps a byte of 0x80 or more from
  // being sign-extended into the upper bits.
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(zip[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(zip[at + 1])) << 8;
  };
  // Tries each byte position instead of stepping from header to header, so no entry sizes need
  // decoding. The bound keeps the 46 fixed bytes of a central header, the longer of the two,
  // inside the string.
  for (std::size_t at = 0; at + 46 < zip.size(); ++at) {
    // In a local header the name's length is at offset 26 and the name at 30. Comparing the length
    // as well stops a match on a longer name that merely begins with this one.
    if (zip.compare(at, 4, "PK\x03\x04") == 0 && zip.compare(at + 30, name.size(), name) == 0 &&
        u16(at + 26) == name.size()) {
      put(at + 22);
    }
    // The central header keeps the same facts further on: length at 28, name at 46, uncompressed
    // size at 24. Both copies are changed so that they agree whichever one a reader goes by.
    if (zip.compare(at, 4, "PK\x01\x02") == 0 && zip.compare(at + 46, name.size(), name) == 0 &&
        u16(at + 28) == name.size()) {
      put(at + 24);
    }
  }
  return zip;
}

class MenuInstallTest : public ::testing::Test {
 protected:
  // The pins are computed from the very bytes that version_with_files() writes, so those files
  // match by construction. The archive pin is the hash of a plain sentence, so finding it in a
  // record shows that the record was filled from the pins and not from a hashed archive.
  MenuInstallTest() {
    plugin_pin_ = sha256_hex(test::kPluginBytes);
    hook_pin_ = sha256_hex(test::kHookBytes);
    archive_pin_ = sha256_hex("the pinned release's archive");
    pins_ = {"v1.0.0", archive_pin_, plugin_pin_, hook_pin_};
  }

  fs::path mods() const { return data_.data_dir() / "mods"; }
  fs::path store() const { return mods() / "menu-morva"; }
  std::optional<std::string> read(const fs::path& path) const {
    return DataFolder::read_file(path);
  }

  // A version carrying the add-on's archive with its digest file beside it.
  fs::path version_with_archive(const std::string& tag, const std::string& version,
                                const std::string& zip, std::string sidecar = "") {
    const fs::path folder = data_.install_version(tag, "# play");
    const std::string name = "MorvaMenu-" + version + "-pellmar.zip";
    DataFolder::write_file(folder / "mods" / name, zip);
    // An empty argument stands for the usual line of digest, two spaces and name, so a digest file
    // of zero bytes can't be made through this helper. The nearest case the tests use is a file of
    // two newlines.
    if (sidecar.empty()) sidecar = sha256_hex(zip) + "  " + name + "\n";
    DataFolder::write_file(folder / "mods" / (name + ".sha256"), sidecar);
    return folder;
  }
  // A version whose mods folder holds the add-on unpacked, matching the pins.
  fs::path version_with_files(const std::string& tag, const std::string& settings) {
    // The settings file is not covered by the pins, so its text can differ between versions and
    // tell a test which one was copied.
    const fs::path folder = data_.install_version(tag, "# play");
    DataFolder::write_file(folder / "mods" / "MorvaMenu.asi", test::kPluginBytes);
    DataFolder::write_file(folder / "mods" / "Wrenlock.dll", test::kHookBytes);
    DataFolder::write_file(folder / "mods" / "MorvaMenu" / "settings.ini", settings);
    return folder;
  }
  // The repository's latest release, its archive published with its digest.
  void publish(const std::string& tag, const std::string& zip) {
    // Drops the tag's first character, so "v1.3.0" gives "1.3.0" in the file name. A tag without
    // the leading letter would lose a digit.
    const std::string name = "MorvaMenu-" + tag.substr(1) + "-pellmar.zip";
    // Size and digest describe the bytes served below. A test that wants a failed download serves
    // other bytes at the same path afterwards and leaves this description standing.
    const Json release = {
        {"tag_name", tag},
        {"assets",
         {{{"name", name}, {"size", zip.size()}, {"digest", "sha256:" + sha256_hex(zip)}}}}};
    forge_.serve(kReleasePath, Reply::ok(release.dump()));
    forge_.serve(download_path(tag, name), Reply::ok(zip));
  }
  // Reads menus.json anew on each call, so it shows what is on disk and not what an install
  // returned. Without a record for "morva" at() throws, which fails the test.
  Record record() const { return read_menus_file(mods()).installed.at("morva"); }
  // Relies on the fixed order of the answer's list, where "morva" is second. The reference points
  // into the answer, which has to outlive it.
  const MenuEntry& morva(const MenusAnswer& answer) const { return answer.menus.at(1); }

  DataFolder data_;
  test::TestForge forge_;
  // Built from data_ and forge_, so it must stay declared after both: members are initialised in
  // order of declaration and destroyed in reverse.
  test::ForgeServices net_{data_.fakes.services(), forge_.overrides()};
  std::string plugin_pin_, hook_pin_, archive_pin_;
  MenuPins pins_;
};

TEST_F(MenuInstallTest, TheVersionsArchiveIsInstalledAndTheRepositoryStillAsked) {
  const std::string zip = test::zip_bytes(test::menu_archive_entries());
  // The digest is in upper case and the line ends in CR LF; neither may keep the archive from
  // being accepted. The record checked below still holds the digest in lower case.
  const fs::path version = version_with_archive(
      "v2.4.0", "1.2.0", zip, upper(sha256_hex(zip)) + "  MorvaMenu-1.2.0-pellmar.zip\r\n");
  testing::internal::CaptureStderr();
  // No release has been published to the forge, so the query that follows the local install gets a
  // 404. That must show up only as one line on standard error, with the answer still a success.
  auto answer = install_menu("morva", {version}, pins_);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->choice, "morva");
  EXPECT_TRUE(morva(*answer).installed);
  EXPECT_EQ(morva(*answer).tag, "v1.2.0");
  EXPECT_EQ(morva(*answer).bundled, "1.2.0");
  EXPECT_EQ(record(), (Record{"v1.2.0", "MorvaMenu-1.2.0-pellmar.zip", sha256_hex(zip)}));
  EXPECT_EQ(tree(store()), kInstalledStore);
  EXPECT_EQ(forge_.request_count(kReleasePath), 1);
  EXPECT_EQ(said, "morva menu: HTTP status client error (404 Not Found) for url (" + kHost +
                      kReleasePath + ")\n");

  // The same version again: nothing is unpacked, and the repository is asked all the same.
  DataFolder::write_file(store() / "MorvaMenu" / "fonts" / "menu.ttf", "changed");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(install_menu("morva", {version}, pins_));
  testing::internal::GetCapturedStderr();
  // The altered font is a marker: unpacking again would have put the archive's bytes back. The
  // count of 2 shows that skipping the unpack doesn't skip the query.
  EXPECT_EQ(read(store() / "MorvaMenu" / "fonts" / "menu.ttf"), "changed");
  EXPECT_EQ(forge_.request_count(kReleasePath), 2);

  auto other = install_menu("zadozada", {version}, pins_);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "Only Morva Menu is supported");
}

TEST_F(MenuInstallTest, TheDigestFileBesideTheArchiveIsReadByItsFirstWord) {
  const std::string zip = test::zip_bytes(test::menu_archive_entries());
  const std::string digest = sha256_hex(zip);
  const std::string bundled = "bundled Morva Menu: ";
  struct Case {
    std::string sidecar;
    std::string error;  // empty: installed
  };
  // The first word ends at any whitespace, including the ideographic space U+3000 and the no-break
  // space U+00A0, and must be exactly 64 hex digits: 63 or 65 are refused. A byte that is not
  // valid UTF-8 makes the file count as absent. In the mismatch message the computed digest comes
  // first and the one from the file second.
  const std::vector<Case> cases = {
      {digest, ""},
      {upper(digest), ""},
      {"\t \u3000" + digest + "\u00a0*MorvaMenu-1.2.0-pellmar.zip\n", ""},
      {digest.substr(1), bundled + "the local zip's .sha256 file holds no SHA-256"},
      {digest + "0", bundled + "the local zip's .sha256 file holds no SHA-256"},
      {"\n\n", bundled + "the local zip's .sha256 file holds no SHA-256"},
      {"\xFF" + digest, bundled + "the local zip has no .sha256 file beside it"},
      {sha256_hex("another"),
       bundled + "SHA-256 mismatch: " + digest + " instead of " + sha256_hex("another")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sidecar);
    // Each case needs an empty store and no record. Otherwise an earlier success with the same
    // version would leave the store in place, and the check that a refused install creates none
    // would fail.
    fs::remove_all(mods());
    fs::remove_all(data_.launcher_dir() / "versions");
    const fs::path version = version_with_archive("v2.4.0", "1.2.0", zip, c.sidecar);
    // The counter runs on over all cases, and the accepted ones add to it, so a refused case is
    // compared with the count just before its own call.
    const int asked = forge_.request_count(kReleasePath);
    testing::internal::CaptureStderr();
    auto answer = install_menu("morva", {version}, pins_);
    testing::internal::GetCapturedStderr();
    if (c.error.empty()) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(record().sha256, digest);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.error);
      // A failed local step stops before the network and leaves the store alone.
      EXPECT_EQ(forge_.request_count(kReleasePath), asked);
      EXPECT_FALSE(fs::exists(store()));
    }
  }
}

TEST_F(MenuInstallTest, AVersionArchiveOfExactly64MiBIsTakenAndOneByteMoreIsNot) {
  auto entries = test::menu_archive_entries();
  entries.push_back(ZipEntry::file("pad.bin", "", true));
  // The size of the archive with an empty last entry is everything except that entry's content.
  // Filling the content with limit minus frame bytes then gives an archive of exactly the limit,
  // provided the entry is stored without compression and the header fields keep their width.
  const std::size_t frame = test::zip_bytes(entries).size();
  entries.back().content.assign(kMenuZipLimit - frame, 'p');
  const std::string exact = test::zip_bytes(entries);
  // Guards the arithmetic above: were the padding compressed, the archive would be far smaller and
  // the test would no longer touch the limit.
  ASSERT_EQ(exact.size(), kMenuZipLimit);

  const fs::path version = version_with_archive("v2.4.0", "1.2.0", exact);
  testing::internal::CaptureStderr();
  auto answer = install_local_menu_zip(mods(), version / "mods" / "MorvaMenu-1.2.0-pellmar.zip");
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(record().tag, "v1.2.0");

  // One more byte gives kMenuZipLimit + 1. The digest file is made from this larger archive and
  // matches it, so size is the only ground for refusal.
  entries.back().content.push_back('p');
  const fs::path bigger = version_with_archive("v2.5.0", "1.3.0", test::zip_bytes(entries));
  auto refused = install_local_menu_zip(mods(), bigger / "mods" / "MorvaMenu-1.3.0-pellmar.zip");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "bundled Morva Menu: the local Morva Menu zip is too big");
}

TEST_F(MenuInstallTest, UnpackedFilesOfTheNewestPinnedVersionAndNeverBesideAnArchive) {
  const fs::path older = version_with_files("v2.4.0", "older");
  const fs::path newer = version_with_files("v2.5.0", "newer");
  testing::internal::CaptureStderr();
  // Both folders match the pins, so only the settings text shows which one was used.
  auto answer = install_menu("morva", {older, newer}, pins_);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(read(store() / "MorvaMenu" / "settings.ini"), "newer");
  // Unpacked files have no archive to name or hash, so the whole record comes from the pins: tag
  // v1.0.0 gives the asset name MorvaMenu-1.0.0-pellmar.zip, and the digest is the pinned one.
  EXPECT_EQ(record(), (Record{"v1.0.0", "MorvaMenu-1.0.0-pellmar.zip", archive_pin_}));
  EXPECT_EQ(answer->choice, "morva");

  // An archive in any listed version wins over unpacked files.
  fs::remove_all(mods());
  const std::string zip = test::zip_bytes(test::menu_archive_entries());
  // The archive is the weakest candidate by number, both in its engine version and in its own
  // 0.9.0 against the pinned 1.0.0, and is still the one chosen.
  const fs::path archived = version_with_archive("v2.3.0", "0.9.0", zip);
  testing::internal::CaptureStderr();
  answer = install_menu("morva", {archived, older, newer}, pins_);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(record().tag, "v0.9.0");
  EXPECT_EQ(read(store() / "MorvaMenu" / "settings.ini"), "[menu]\nlang=es\n");

  // Files that do not match the pins are not the add-on this launcher knows.
  DataFolder::write_file(newer / "mods" / "Wrenlock.dll", "another hook");
  auto refused = install_version_menu(mods(), newer, pins_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the menu in this version is not the one this launcher knows");
  EXPECT_FALSE(menu_files_match_pins(newer, pins_));
  EXPECT_TRUE(menu_files_match_pins(older, pins_));
}

TEST_F(MenuInstallTest, TheRepositoryReleaseIsInstalledWhenNewerAndItsFailuresInOrder) {
  // The plugin's content differs from the bytes used elsewhere, so reading it back proves that the
  // installed file came from the download.
  const std::string zip = test::zip_bytes(test::menu_archive_entries("repo plugin"));
  publish("v1.3.0", zip);
  testing::internal::CaptureStderr();
  auto answer = install_menu("morva", {}, pins_);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(record(), (Record{"v1.3.0", "MorvaMenu-1.3.0-pellmar.zip", sha256_hex(zip)}));
  EXPECT_EQ(read(store() / "MorvaMenu.asi"), "repo plugin");

  // Nothing newer: nothing is downloaded.
  const std::string archive_path = download_path("v1.3.0", "MorvaMenu-1.3.0-pellmar.zip");
  EXPECT_EQ(forge_.request_count(archive_path), 1);
  ASSERT_TRUE(install_menu("morva", {}, pins_));
  // Still 1: the installed v1.3.0 equals the published tag, so the archive is not fetched a second
  // time.
  EXPECT_EQ(forge_.request_count(archive_path), 1);

  // A local install is replaced in the same call by a newer release.
  fs::remove_all(mods());
  const fs::path version =
      version_with_archive("v2.4.0", "1.2.0", test::zip_bytes(test::menu_archive_entries()));
  // Two installs happen in this one call: 1.2.0 from the version folder, then 1.3.0 from the
  // forge. The answer's bundled text goes on naming the archive in the version folder and not what
  // is installed.
  answer = install_menu("morva", {version}, pins_);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(record().tag, "v1.3.0");
  EXPECT_EQ(morva(*answer).bundled, "1.2.0");

  // Repository failures: with nothing installed the call fails with the cause in both halves.
  fs::remove_all(mods());
  fs::remove_all(data_.launcher_dir() / "versions");
  // The published release still states the size of the real archive, while these 15 bytes are now
  // served in its place. The size disagrees, so the error speaks of an incomplete or too big
  // download.
  forge_.serve(archive_path, Reply::ok("not the archive"));
  const std::string mismatch = "the Morva Menu download is incomplete or too big";
  auto failed = install_menu("morva", {}, pins_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No se pudo descargar Morva Menu desde su repositorio (" + mismatch +
                                ") / Could not download Morva Menu from its repository (" +
                                mismatch + ")");
  EXPECT_FALSE(fs::exists(store() / "MorvaMenu.asi"));

  // With the add-on already there, a failure is only told on standard error.
  test::put_store_files(mods(), "morva");
  test::write_menus_json(mods(), "off", {{"morva", "v1.0.0"}});
  testing::internal::CaptureStderr();
  answer = install_menu("morva", {}, pins_);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "morva menu: " + mismatch + "\n");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->choice, "off");
  EXPECT_EQ(record().tag, "v1.0.0");
}

TEST_F(MenuInstallTest, AHostileArchiveWritesNothingOutsideTheStore) {
  auto entries = test::menu_archive_entries();
  // Each name breaks one rule: climbing out with "..", with either slash; a drive or a leading
  // slash; a part ending in a dot or a space; an empty or "." part; a Windows device name, with or
  // without an extension; a colon; or a name that ends as a folder but carries content.
  for (const std::string name :
       {"mods/../menus.json", "mods/..\\menus.json", "mods\\..\\..\\outside.txt", "../outside.txt",
        "C:\\outside.txt", "C:outside.txt", "/outside.txt", "\\outside.txt",
        "licenses/../../menus.json", "mods/MorvaMenu./settings.ini", "mods/MorvaMenu /x.txt",
        "mods/x.txt.", "mods//x.txt", "mods/./x.txt", "mods/CON", "mods/nul.txt",
        "mods/MorvaMenu/aux", "mods/a:b", "licenses/"}) {
    entries.push_back(ZipEntry::file(name, "HOSTILE"));
  }
  entries.push_back(ZipEntry::link("mods/link", "/etc/passwd"));
  entries.push_back(ZipEntry::windows_link("mods/junction", "C:\\Windows", 10));
  // The one good name among the additions. It lands at MorvaMenu/win.txt, so backslashes are read
  // as separators and are not a reason to refuse an entry by themselves.
  entries.push_back(ZipEntry::file("mods\\MorvaMenu\\win.txt", "backslashes separate"));
  DataFolder::write_file(mods() / "menus.json", "{\"choice\":\"off\"}");

  // Success is expected: entries with unusable names or links are passed over one by one, and the
  // rest of the archive is still installed.
  auto answer = unpack_menu_zip(mods(), test::zip_bytes(entries), {"v9.9.9", "a.zip", "s"});
  ASSERT_TRUE(answer) << answer.error();
  auto expected = kInstalledStore;
  expected.push_back("MorvaMenu/win.txt");
  // The comparison is exact, order included, so the added name has to be sorted into its place.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tree(store()), expected);
  // Counts everything under mods: the 9 expected store entries plus 2 make 11. A stray file of
  // whatever name would raise the number, which checks on single paths could miss.
  EXPECT_EQ(tree(mods()).size(), expected.size() + 2);  // the store folder and menus.json
  EXPECT_FALSE(fs::exists(data_.data_dir() / "outside.txt"));
  EXPECT_FALSE(fs::exists(data_.temp.path() / "outside.txt"));
  EXPECT_EQ(record(), (Record{"v9.9.9", "a.zip", "s"}));
}

// The archive the repository publishes, verified by its digest, is no more trusted for that.
TEST_F(MenuInstallTest, AHostileReleaseFromTheRepositoryStaysInsideTheStore) {
  auto entries = test::menu_archive_entries();
  // The three targets are the file holding the choice, the launcher's folder beside mods, and the
  // store folder of another add-on, the last one reached with backslashes.
  entries.push_back(ZipEntry::file("mods/../menus.json", R"({"choice":"hostile"})"));
  entries.push_back(ZipEntry::file("mods/../../launcher/config.json", "HOSTILE"));
  entries.push_back(ZipEntry::file("licenses\\..\\..\\menu-zadozada\\Zadozada.asi", "HOSTILE"));
  publish("v2.0.0", test::zip_bytes(entries));
  auto answer = install_menu("morva", {}, pins_);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(tree(store()), kInstalledStore);
  EXPECT_EQ(read_menus_file(mods()).choice, "morva");
  EXPECT_EQ(record().tag, "v2.0.0");
  EXPECT_FALSE(fs::exists(data_.data_dir() / "launcher" / "config.json"));
  EXPECT_FALSE(fs::exists(mods() / "menu-zadozada"));
}

TEST_F(MenuInstallTest, TheArchiveIsCappedInEntriesAndDeclaredBytes) {
  const std::string too_big = "the Morva Menu zip is too big: nothing was installed";
  auto entries = test::menu_archive_entries();
  // Stops at kMenuZipEntryCap + 1 entries, one over the cap. The current count goes into each
  // name, which keeps the names distinct.
  while (entries.size() <= kMenuZipEntryCap) {
    entries.push_back(ZipEntry::file("mods/many/" + std::to_string(entries.size()), ""));
  }
  auto refused = unpack_menu_zip(mods(), test::zip_bytes(entries), {"v1", "a", "s"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), too_big);
  // The entry count is judged before anything is written, so not even the store folder exists.
  EXPECT_FALSE(fs::exists(store()));

  entries = test::menu_archive_entries();
  entries.push_back(ZipEntry::file("mods/big.bin", "0123456789abcdef", true));
  const std::string zip = test::zip_bytes(entries);
  // The entry really holds 16 bytes but declares 0x40000000, which is 1 GiB. The refusal therefore
  // rests on the declared size alone, without unpacking that much.
  refused = unpack_menu_zip(mods(), with_declared_size(zip, "mods/big.bin", 0x40000000u),
                            {"v1", "a", "s"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), too_big);

  // An entry that yields more than it declares is refused once it does.
  refused = unpack_menu_zip(mods(), with_declared_size(zip, "mods/big.bin", 8), {"v1", "a", "s"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the Morva Menu zip is damaged");
  EXPECT_FALSE(fs::exists(mods() / "menus.json"));
}

TEST_F(MenuInstallTest, ThePlayersSettingsStayAndAMissingHookFailsWithoutARecord) {
  DataFolder::write_file(store() / "MorvaMenu" / "settings.ini", "mine");
  auto entries = test::menu_archive_entries();
  entries.push_back(ZipEntry::file("mods/MorvaMenu/Settings.ini", "other case"));
  ASSERT_TRUE(unpack_menu_zip(mods(), test::zip_bytes(entries), {"v1", "a", "s"}));
  EXPECT_EQ(read(store() / "MorvaMenu" / "settings.ini"), "mine");
#ifdef _WIN32
  // Names ignore case there: the other spelling is the player's file, which stays.
  EXPECT_EQ(read(store() / "MorvaMenu" / "Settings.ini"), "mine");
#else
  EXPECT_EQ(read(store() / "MorvaMenu" / "Settings.ini"), "other case");
#endif

  const std::string before = *read(mods() / "menus.json");
  // The hook from the first unpack has to go, or the store would still hold both files and the
  // archive's missing one would not be noticed.
  fs::remove_all(store());
  entries = test::menu_archive_entries();
  // Depends on the order in which menu_archive_entries() lists its files; a change there would
  // remove a different entry.
  entries.erase(entries.begin() + 2);  // mods/Wrenlock.dll
  auto refused = unpack_menu_zip(mods(), test::zip_bytes(entries), {"v2", "b", "t"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the Morva Menu zip lacks MorvaMenu.asi or Wrenlock.dll");
  // The missing hook is found only after other files have been written, so the store is left half
  // filled. The record is written last and keeps its old text.
  EXPECT_TRUE(fs::exists(store() / "MorvaMenu.asi"));
  EXPECT_EQ(read(mods() / "menus.json"), before);

  auto garbage = unpack_menu_zip(mods(), "not a zip at all", {"v2", "b", "t"});
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error(), "Not a zip archive");
}

TEST_F(MenuInstallTest, NothingIsUnpackedThroughALink) {
  const fs::path outside = data_.temp.path() / "outside";
  DataFolder::write_file(outside / "keep.txt", "mine");
  const std::string zip = test::zip_bytes(test::menu_archive_entries());

  fs::create_directories(mods());
  // The first case has the store folder itself as a link, the second a folder inside it. Both must
  // stop the unpack, and the error names the exact path that is the link.
  PM_TEST_FOLDER_LINK(outside, store());
  auto refused = unpack_menu_zip(mods(), zip, {"v1", "a", "s"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), store().string() + " is a link: nothing was copied through it");
  EXPECT_EQ(tree(outside), std::vector<std::string>{"keep.txt"});
  // fs::remove deletes the link and not the folder it points to, so "outside" can serve for the
  // next case.
  fs::remove(store());

  fs::create_directories(store());
  PM_TEST_FOLDER_LINK(outside, store() / "MorvaMenu");
  refused = unpack_menu_zip(mods(), zip, {"v1", "a", "s"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            (store() / "MorvaMenu").string() + " is a link: nothing was copied through it");
  EXPECT_EQ(tree(outside), std::vector<std::string>{"keep.txt"});

  // A link at a file's name goes as a link.
  fs::remove(store() / "MorvaMenu");
  // The refused unpack may already have written the plugin, and a link can't be created at a name
  // in use. Removing a file that isn't there is no error.
  fs::remove(store() / "MorvaMenu.asi");
  PM_TEST_LINK(outside / "keep.txt", store() / "MorvaMenu.asi");
  ASSERT_TRUE(unpack_menu_zip(mods(), zip, {"v1", "a", "s"}));
  // The archive's plugin replaced the link itself. Had it been written through the link, keep.txt
  // would now hold the plugin's bytes.
  EXPECT_EQ(read(outside / "keep.txt"), "mine");
  EXPECT_EQ(read(store() / "MorvaMenu.asi"), test::kPluginBytes);
}

// Takes over the whole fixture, so the folders, forge and helpers are the same as above; only the
// entry point changes, from install_menu() to install_menu_with_engine().
class EngineMenuStepTest : public MenuInstallTest {
 protected:
  // Runs the engine install's menu step for the tag with its version carrying menu 1.0.0.
  Status step(const std::string& tag) {
    const fs::path version =
        version_with_archive(tag, "1.0.0", test::zip_bytes(test::menu_archive_entries()));
    testing::internal::CaptureStderr();
    // The status is handed back unchecked, so each test states for itself whether the step should
    // succeed.
    Status done = install_menu_with_engine(tag, version);
    said_ = testing::internal::GetCapturedStderr();
    return done;
  }
  std::string said_;
};

TEST_F(EngineMenuStepTest, InstallsWhenNoneOrAnOlderOneIsInstalledAndKeepsTheChoice) {
  ASSERT_TRUE(step("v2.4.0"));
  EXPECT_EQ(record().tag, "v1.0.0");
  EXPECT_EQ(read_menus_file(mods()).choice, "morva");

  struct Case {
    std::string tag;
    std::string installed;
    bool installs;
  };
  // The carried menu is 1.0.0 in each row, yet v2.3.0 replaces v0.3.0 and keeps v0.3.1, so the
  // engine's tag also decides how old is too old. With v2.4.0, 0.9.9 is replaced, while the equal
  // v1.0.0 and the newer 1.1 stay. "local-test" holds no number and is kept, not taken for the
  // oldest.
  const std::vector<Case> cases = {
      {"v2.4.0", "v0.9.9", true},  {"v2.4.0", "v1.0.0", false},    {"v2.4.0", "1.1", false},
      {"v2.3.0", "v0.3.0", true},  {"v2.3.0", "v0.3.1", false},    {"v2.4.0", "local-test", false},
      {"v2.1.0", "v0.1.0", false}, {"v2.2.0-rc1", "v0.3.0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag + " over " + c.installed);
    fs::remove_all(mods());
    fs::remove_all(data_.launcher_dir() / "versions");
    test::put_store_files(mods(), "morva");
    test::write_menus_json(mods(), "off", {{"morva", c.installed}});
    ASSERT_TRUE(step(c.tag));
    EXPECT_EQ(record().tag, c.installs ? "v1.0.0" : c.installed);
    EXPECT_EQ(read_menus_file(mods()).choice, "off");  // the player's choice is put back
  }

  // Another add-on alone is left as it is.
  fs::remove_all(mods());
  test::put_store_files(mods(), "zadozada");
  test::write_menus_json(mods(), "zadozada", {{"zadozada", "v0.1"}});
  ASSERT_TRUE(step("v2.4.0"));
  EXPECT_FALSE(read_menus_file(mods()).installed.contains("morva"));
}

TEST_F(EngineMenuStepTest, AFailedAddOnInstallIsToldOnStandardErrorAndTheInstallGoesOn) {
  // The archive bytes are no zip either, but the digest file is judged first and gives the error.
  // The step still returns success.
  const fs::path version = version_with_archive("v2.4.0", "1.0.0", "zip", "not a digest");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(install_menu_with_engine("v2.4.0", version));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nmod menu: bundled Morva Menu: the local zip's .sha256 file holds no SHA-256\n");
}

TEST_F(EngineMenuStepTest, TheEngineInstallRunsTheStepOnceTheVersionIsInPlace) {
  const std::string menu = test::zip_bytes(test::menu_archive_entries());
  const std::string exe = "port executable";
  const fs::path root = data_.launcher_dir() / "versions";
  const fs::path archive = root / "v2.6.0.zip.part";
  // An installed PowerShell 7, so that the install has no private copy to fetch.
  test::put_pwsh_on_path(data_.fakes.env, data_.temp.path() / "bin");
  // Run before each of the two installs, so the second doesn't depend on what the first left of
  // the archive. The build info carries the executable's real digest, and the menu's digest file
  // is a bare digest with no name after it.
  const auto download = [&] {
    fs::create_directories(root);
    test::write_zip(
        archive, {ZipEntry::file("pellmar-amd.exe", exe),
                  ZipEntry::file("build-info.json", R"({"sha256": ")" + sha256_hex(exe) + R"("})"),
                  ZipEntry::file("mods/MorvaMenu-1.0.0-pellmar.zip", menu),
                  ZipEntry::file("mods/MorvaMenu-1.0.0-pellmar.zip.sha256", sha256_hex(menu))});
  };
  download();
  fs::path seen;
  testing::internal::CaptureStderr();
  auto state =
      complete_engine_install("v2.6.0", root, archive, root / "v2.6.0.staging", app_events(),
                              [&](const std::string& tag, const fs::path& folder) {
                                seen = folder;
                                // Checked inside the callback because the order matters: the step
                                // reads the menu archive from the folder it is given, so the
                                // version must already have moved from staging to its final place.
                                EXPECT_TRUE(fs::exists(folder / "pellmar-amd.exe"));
                                return install_menu_with_engine(tag, folder);
                              });
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(seen, root / "v2.6.0");
  EXPECT_EQ(record().tag, "v1.0.0");

  // Its error ends the install with that text; the version stays in place.
  download();
  // install_menu_with_engine() reports its own failures as success, so a plain failing callback is
  // needed to show that an error from the step does end the install, with its text unchanged.
  auto failed = complete_engine_install(
      "v2.6.0", root, archive, root / "v2.6.0.staging", app_events(),
      [](const std::string&, const fs::path&) -> Status { return fail("builder error"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "builder error");
  EXPECT_TRUE(fs::exists(root / "v2.6.0" / "pellmar-amd.exe"));
}

}  // namespace
}  // namespace pm
