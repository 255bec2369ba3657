/*
 * Covers the way of a runtime library from an official archive into a version folder: a cache of
 * downloads named by digest, extraction that checks the archive and then the entry, and placement
 * through a temporary file. Each stage is tested alone, with bytes made in memory and digests
 * computed from them. Cache and placement both put the process id into their temporary names, by
 * which leftovers of ended launchers can be told from files still being written by running ones.
 */
#include "runtime/providers_cache.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include "platform/self.hpp"
#include "support/data_folder.hpp"
#include "support/runtime_fixtures.hpp"
#include "support/test_links.hpp"
#include "support/zip_builder.hpp"
#include "util/path_text.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using test::ZipEntry;

std::string pid() { return std::to_string(current_process_id()); }

// An archive whose one entry is encrypted with a password.
std::string encrypted_zip(const std::string& name, const std::string& content) {
  test::TempDir dir;
  const fs::path path = dir.path() / "e.zip";
  int code = 0;
  zip_t* archive = zip_open(utf8_of(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  // The last argument 0 leaves the buffer with the caller. libzip reads it when the archive is
  // closed, so content has to stay alive until then.
  zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
  zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret");
  // Closing is what writes the archive to disk, so the file can be read only after this.
  zip_close(archive);
  return *DataFolder::read_file(path);
}

class DownloadsCache : public ::testing::Test {
 protected:
  fs::path downloads() const { return data_.launcher_dir() / "downloads"; }
  DataFolder data_;
};

TEST_F(DownloadsCache, AnEntryCountsOnlyWhileItsContentHashesToItsName) {
  const std::string bytes = "official archive";
  const std::string digest = sha256_hex(bytes);
  EXPECT_EQ(cached_download(digest).error(),
            "Reinstall V2.4.0 from the project web to restore missing files");
  store_cached_download(downloads(), digest, bytes);
  EXPECT_EQ(test::tree_listing(downloads()), std::vector<std::string>{digest});
  EXPECT_EQ(cached_download(digest), bytes);
  EXPECT_EQ(read_cached_download(downloads(), digest), bytes);

  // One letter differs and the length is the same, so nothing but hashing the content can tell.
  DataFolder::write_file(downloads() / digest, "official archivE");
  EXPECT_EQ(cached_download(digest).error(),
            "Reinstall V2.4.0 from the project web to restore missing files");
  // Reading a bad entry does not remove or change it; it is merely not used.
  EXPECT_EQ(DataFolder::read_file(downloads() / digest), "official archivE");
  // The next store of the digest puts it right.
  store_cached_download(downloads(), digest, bytes);
  EXPECT_EQ(cached_download(digest), bytes);

  // cached_download finds the folder by itself and so depends on this setting, unlike
  // read_cached_download, which is given the folder.
  data_.forget_local_app_data();
  EXPECT_EQ(cached_download(digest).error(), "LOCALAPPDATA is not set");
}

TEST_F(DownloadsCache, AStoreThatCannotBeMadeLeavesNothingAndSaysNothing) {
  // A file stands where a parent folder is needed, so the downloads folder cannot be created below
  // it.
  DataFolder::write_file(data_.launcher_dir() / "blocked", "a file where the folder would be");
  const std::string digest = sha256_hex("x");
  store_cached_download(data_.launcher_dir() / "blocked" / "downloads", digest, "x");
  EXPECT_EQ(test::tree_listing(data_.launcher_dir()), std::vector<std::string>{"blocked"});
  // A name that is no digest is never written.
  store_cached_download(downloads(), "../escape", "x");
  // The right length for a SHA-256 digest, but in capitals: a digest here is written in lower
  // case.
  store_cached_download(downloads(), std::string(64, 'A'), "x");
  EXPECT_FALSE(fs::exists(data_.launcher_dir() / "escape"));
  EXPECT_TRUE(test::tree_listing(downloads()).empty());
}

TEST_F(DownloadsCache, LeftoversOfEndedLaunchersAreClearedAndThoseOfRunningOnesKept) {
  const std::string digest = sha256_hex("bytes");
  // The names are made of digest, process id, counter and ".part". 999999 is not in the process
  // list, so that file goes; 4242 is running, so its file stays; "old" is no process id, so the
  // third is not taken for a leftover.
  DataFolder::write_file(downloads() / (digest + ".999999.0.part"), "ended");
  DataFolder::write_file(downloads() / (digest + ".4242.3.part"), "running");
  DataFolder::write_file(downloads() / (digest + ".old.part"), "another name");
  data_.fakes.processes.set({{4242, "pellmar-morva-launcher"}});
  store_cached_download(downloads(), digest, "bytes");
  EXPECT_EQ(test::tree_listing(downloads()),
            (std::vector<std::string>{digest, digest + ".4242.3.part", digest + ".old.part"}));
}

TEST(VerifiedExtraction, TheArchiveThenTheEntryMustMatch) {
  const std::string library = "xess library";
  const std::string archive = test::zip_bytes(
      {ZipEntry::file("bin/libxess.dll", library), ZipEntry::file("LICENSE.txt", "licence")});
  const std::string digest = sha256_hex(archive);
  std::string altered = archive;
  // Flips one bit in the middle, which keeps the size, while the digest expected below is still
  // that of the unaltered archive.
  altered[altered.size() / 2] ^= 1;
  const std::string garbage = "this is no archive at all";
  const std::string encrypted = encrypted_zip("bin/libxess.dll", library);
  struct Case {
    std::string what;
    std::string archive;
    std::string archive_digest;
    std::string entry;
    std::string entry_digest;
    std::string error;  // empty: the library comes out
  };
  // The garbage and the encrypted archive are given with their own digests, so they pass the first
  // check and fail later, when the archive is opened or the entry is read. Entry names have to
  // match exactly, in letter case and in slashes.
  const std::vector<Case> cases = {
      {"both match", archive, digest, "bin/libxess.dll", sha256_hex(library), ""},
      {"one byte of the archive differs", altered, digest, "bin/libxess.dll", sha256_hex(library),
       "the official archive is not the expected one: nothing was installed"},
      {"the entry in other letter case", archive, digest, "bin/LIBXESS.dll", sha256_hex(library),
       "specified file not found in archive"},
      {"the entry with a backslash", archive, digest, "bin\\libxess.dll", sha256_hex(library),
       "specified file not found in archive"},
      {"the entry's digest differs", archive, digest, "bin/libxess.dll", sha256_hex("other"),
       "bin/libxess.dll is not the expected file: nothing was installed"},
      {"no archive", garbage, sha256_hex(garbage), "bin/libxess.dll", sha256_hex(library),
       "invalid Zip archive: Not a zip archive"},
      {"an encrypted entry", encrypted, sha256_hex(encrypted), "bin/libxess.dll",
       sha256_hex(library), "provided password is incorrect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = extract_verified_file(c.archive, c.archive_digest, c.entry, c.entry_digest);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, library);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

class Placement : public ::testing::Test {
 protected:
  fs::path version() const { return data_.temp.path() / "versions" / "v2.6.0"; }
  DataFolder data_;
};

TEST_F(Placement, AnExistingFileIsKeptOrReplacedAsAskedAndNoTemporaryNameStays) {
  struct Case {
    std::string what;
    // No value and an empty string are different cases: the first leaves no file, the second makes
    // one of zero bytes, which is replaced even without being asked.
    std::optional<std::string> before;  // nothing: no file there
    bool replace;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"a missing file is written", std::nullopt, false, "new"},
      {"a non-empty file is kept", "old", false, "old"},
      {"an empty file is replaced", "", false, "new"},
      {"with replace a non-empty file is replaced", "old", true, "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // In the case without a file not even the version folder is left, so the placement has to
    // create every folder on the way.
    fs::remove_all(version());
    if (c.before) DataFolder::write_file(version() / "D3D12" / "D3D12Core.dll", *c.before);
    ASSERT_TRUE(place_runtime_file(version(), "D3D12/D3D12Core.dll", "new", c.replace));
    EXPECT_EQ(DataFolder::read_file(version() / "D3D12" / "D3D12Core.dll"), c.after);
    // The whole tree is compared, so a temporary file left in any of its folders would fail the
    // test.
    EXPECT_EQ(test::tree_listing(version()),
              (std::vector<std::string>{"D3D12", "D3D12/D3D12Core.dll"}));
  }
}

TEST_F(Placement, AFailureAfterTheTemporaryFileLeavesTheTargetAndNoTemporaryName) {
  // A folder that is not empty cannot be replaced by a file, so the step that gives the temporary
  // file its final name fails, even with replace set.
  fs::create_directories(version() / "SDL3.dll" / "inside");
  const auto result = place_runtime_file(version(), "SDL3.dll", "new", true);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("(os error"), std::string::npos) << result.error();
  EXPECT_EQ(test::tree_listing(version()),
            (std::vector<std::string>{"SDL3.dll", "SDL3.dll/inside"}));
}

TEST_F(Placement, NoLinkOnTheWay) {
  const fs::path elsewhere = data_.temp.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(version());
  // Two kinds of link are tried: here a folder on the way to the file, and further down the file's
  // own name.
  PM_TEST_FOLDER_LINK(elsewhere, version() / "xess");
  DataFolder::write_file(elsewhere / "target.dll", "not ours");
  fs::create_directories(version() / "fsr");
  PM_TEST_LINK(elsewhere / "target.dll", version() / "fsr" / "amd.dll");
  for (const std::string relative : {"xess/libxess.dll", "fsr/amd.dll"}) {
    const auto result = place_runtime_file(version(), relative, "new", true);
    ASSERT_FALSE(result) << relative;
    EXPECT_EQ(result.error(), "Unexpected link: " + relative);
  }
  // The listing shows that no libxess.dll was written through the linked folder, and the next
  // check that the linked file kept its content.
  EXPECT_EQ(test::tree_listing(elsewhere), std::vector<std::string>{"target.dll"});
  EXPECT_EQ(DataFolder::read_file(elsewhere / "target.dll"), "not ours");
}

TEST_F(Placement, NoPathOutsideTheVersion) {
  const fs::path elsewhere = data_.temp.path() / "elsewhere";
  DataFolder::write_file(elsewhere / "target.dll", "not ours");
  fs::create_directories(version());
  struct Case {
    std::string relative;
    std::string error;
  };
  // The path has to be relative, with forward slashes and no step upwards. A drive letter, an
  // empty path and a name Windows reserves for a device, such as CON even with an extension, are
  // refused with the same text.
  const std::vector<Case> cases = {
      {"../elsewhere/x.dll", "Invalid library path"},
      {"/abs.dll", "Invalid library path"},
      {"a\\b.dll", "Invalid library path"},
      {"C:/x.dll", "Invalid library path"},
      {"CON.dll", "Invalid library path"},
      {"", "Invalid library path"},
  };
  for (const auto& c : cases) {
    const auto result = place_runtime_file(version(), c.relative, "new", true);
    ASSERT_FALSE(result) << c.relative;
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_EQ(test::tree_listing(elsewhere), std::vector<std::string>{"target.dll"});
  EXPECT_EQ(DataFolder::read_file(elsewhere / "target.dll"), "not ours");
}

TEST_F(Placement, TemporaryNamesCarryTheProcessAndACounter) {
  // Whatever the last extension was, ".dll" takes its place: LICENSE.txt becomes LICENSE.dll and
  // README gains one. The leading dot of ".hidden" does not start an extension, and "a.b.dll"
  // loses only its last part before ".dll" is put back.
  EXPECT_EQ(placement_temp_name("D3D12Core.dll", 0), "D3D12Core.dll." + pid() + ".0.part");
  EXPECT_EQ(placement_temp_name("LICENSE.txt", 7), "LICENSE.dll." + pid() + ".7.part");
  EXPECT_EQ(placement_temp_name("README", 1), "README.dll." + pid() + ".1.part");
  EXPECT_EQ(placement_temp_name(".hidden", 2), ".hidden.dll." + pid() + ".2.part");
  EXPECT_EQ(placement_temp_name("a.b.dll", 3), "a.b.dll." + pid() + ".3.part");

  // A placement left by an ended launcher is cleared beside the file it was for.
  DataFolder::write_file(version() / "D3D12" / "D3D12Core.dll.999999.5.part", "left");
  ASSERT_TRUE(place_runtime_file(version(), "D3D12/D3D12Core.dll", "new", true));
  EXPECT_EQ(test::tree_listing(version()),
            (std::vector<std::string>{"D3D12", "D3D12/D3D12Core.dll"}));
}

}  // namespace
}  // namespace pm
