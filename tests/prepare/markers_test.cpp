/*
 * Checks how the shared cache folder is chosen and how marker files record that a build has been
 * prepared, inside a temporary data folder. launcher-prepared.json in the cache maps a
 * "digest:fingerprint" key to a number, and prepared.json in the launcher's folder does the same
 * with the build manifest's digest and a set name. Most tests write through the record functions,
 * then read back through the lookups or compare the file's bytes. The last test joins the parts: a
 * file digest and a settings fingerprint form the key that is looked up.
 */
#include "prepare/markers.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "prepare/launch_facts.hpp"
#include "prepare/prepare_world.hpp"
#include "support/test_links.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;

class Markers : public ::testing::Test {
 protected:
  test::PrepareWorld world{false};
  const fs::path data = world.data.data_dir();

  fs::path version_with_manifest(const std::string& tag, const std::string& manifest) {
    const fs::path folder = world.data.install_version(tag, "MORVA_DATA_DIR");
    DataFolder::write_file(folder / "build-info.json", manifest);
    return folder;
  }
};

TEST_F(Markers, CacheFolderOverride) {
  const fs::path games = world.data.temp.path() / "games";
  fs::create_directories(games);
  const std::string named = (games / "morva-cache").string();
  struct Case {
    const char* name;
    std::string text;
    std::optional<fs::path> expected;
  };
  // The text is trimmed at both ends and otherwise kept as written: fs::path compares without
  // normalising, so the rows ending in a separator or a dot must come back with it. The last name
  // must match in letter case too, the path must be absolute and its parent must exist; breaking
  // one of these gives no override.
  const Case cases[] = {
      {"blanks and a line break around it", "  " + named + "  \r\n", fs::path(named)},
      {"trailing separator", named + "/", fs::path(named + "/")},
      {"a dot component at the end", named + "/.", fs::path(named + "/.")},
      {"another last name", (games / "other").string(), std::nullopt},
      {"the name in other letter case", (games / "Morva-Cache").string(), std::nullopt},
      {"relative", "games/morva-cache", std::nullopt},
      {"missing parent", (games / "none" / "morva-cache").string(), std::nullopt},
      {"a byte-order mark first", "\xef\xbb\xbf" + named, std::nullopt},
      {"not UTF-8", named + "\xff", std::nullopt},
  };
  for (const Case& c : cases) {
    DataFolder::write_file(data / "launcher-cache-dir.txt", c.text);
    EXPECT_EQ(read_cache_dir_override(data), c.expected) << c.name;
  }
  DataFolder::write_file(data / "launcher-cache-dir.txt", named);
  EXPECT_EQ(shared_cache_dir(data), fs::path(named));
  EXPECT_FALSE(fs::exists(named));  // named, not created
}

// With neither folder present the current name is chosen without being created. A folder under the
// old name is taken while it stands alone, and once both exist the current name wins.
TEST_F(Markers, DefaultCacheFolderPrefersTheCurrentName) {
  EXPECT_EQ(shared_cache_dir(data), data / "morva-cache");
  EXPECT_FALSE(fs::exists(data / "morva-cache"));
  fs::create_directories(data / "tolv-cache");
  EXPECT_EQ(shared_cache_dir(data), data / "tolv-cache");
  fs::create_directories(data / "morva-cache");
  EXPECT_EQ(shared_cache_dir(data), data / "morva-cache");
  auto user = user_shared_cache_dir();
  ASSERT_TRUE(user);
  EXPECT_EQ(*user, data / "morva-cache");
  // Must come last: user_shared_cache_dir depends on LOCALAPPDATA and fails from here on.
  world.data.forget_local_app_data();
  EXPECT_EQ(user_shared_cache_dir(), fail("LOCALAPPDATA is not set"));
}

// A link of either name is no cache folder: the choice passes it by, and the marker is never
// written through it into the folder it leads to.
TEST_F(Markers, ACacheFolderLinkIsNotTakenNorWrittenThrough) {
  PM_NEED_FOLDER_LINKS();
  const fs::path outside = world.data.temp.path() / "outside";
  fs::create_directories(outside);
  fs::create_directories(data);
  struct Case {
    const char* name;
    bool current_link, old_folder, old_link;
    const char* chosen;
  };
  const Case cases[] = {
      {"a link at the current name, the old folder real", true, true, false, "tolv-cache"},
      {"a link at the current name alone", true, false, false, "morva-cache"},
      {"a link at the old name alone", false, false, true, "morva-cache"},
  };
  // The names are cleared on each pass because the previous row leaves a link or folder behind.
  for (const Case& c : cases) {
    fs::remove_all(data / "morva-cache");
    fs::remove_all(data / "tolv-cache");
    if (c.current_link) test::make_test_folder_link(outside, data / "morva-cache");
    if (c.old_folder) fs::create_directories(data / "tolv-cache");
    if (c.old_link) test::make_test_folder_link(outside, data / "tolv-cache");
    const fs::path chosen = shared_cache_dir(data);
    EXPECT_EQ(chosen, data / c.chosen) << c.name;
    // In the first row the choice is the real tolv-cache, so recording succeeds. In the second it
    // falls back to morva-cache, which is the link itself, so recording must fail. In the third
    // morva-cache does not exist yet, and recording succeeds.
    const auto recorded = record_launcher_prepared(chosen, std::string(64, 'a'), "f", 1);
    EXPECT_EQ(recorded.has_value(), !test::is_link(chosen)) << c.name;
    EXPECT_FALSE(fs::exists(outside / "launcher-prepared.json")) << c.name;
  }
}

TEST_F(Markers, MarkerFilesAreWrittenByteExact) {
  EXPECT_EQ(serialize_prepared_map({}), "{}");
  // Members are sorted by key, whatever order they are given in. The large value is the top of the
  // unsigned 64-bit range and must survive without rounding or a sign.
  EXPECT_EQ(serialize_prepared_map({{"b:x", 2}, {"a:y", 18446744073709551615ull}}),
            "{\n  \"a:y\": 18446744073709551615,\n  \"b:x\": 2\n}");

  const fs::path cache = data / "morva-cache";
  ASSERT_TRUE(record_launcher_prepared(cache, "d1", "normal+abc", 5));
  ASSERT_TRUE(record_launcher_prepared(cache, "d0", "normal+abc", 7));
  ASSERT_TRUE(record_launcher_prepared(cache, "d1", "normal+abc", 9));  // the newer time stays
  EXPECT_EQ(DataFolder::read_file(cache / "launcher-prepared.json"),
            "{\n  \"d0:normal+abc\": 7,\n  \"d1:normal+abc\": 9\n}");
}

TEST_F(Markers, DamagedMarkersReadAsEmpty) {
  // One bad member voids the whole map. Values must be whole numbers from 0 to
  // 18446744073709551615, and the last row is one above that. A byte-order mark, a trailing comma
  // or text after the closing brace voids the map as well, while a repeated key is accepted and
  // its later value wins.
  const char* damaged[] = {"",
                           "[]",
                           "{\"a\": -1}",
                           "{\"a\": 1.5}",
                           "{\"a\": \"1\"}",
                           "{\"a\": 1} x",
                           "\xef\xbb\xbf{}",
                           "{\"a\": 1,}",
                           "{\"a\": 18446744073709551616}"};
  for (const char* text : damaged) EXPECT_TRUE(parse_prepared_map(text).empty()) << text;
  EXPECT_EQ(parse_prepared_map("{\"a\": 1, \"a\": 2}"), (PreparedMap{{"a", 2}}));

  // A file cut off midway must not block later records: it counts as empty, so "old" is lost and
  // the new member stands alone.
  const fs::path cache = data / "morva-cache";
  DataFolder::write_file(cache / "launcher-prepared.json", "{\"old\": ");
  ASSERT_TRUE(record_launcher_prepared(cache, "d", "f", 1));
  EXPECT_EQ(read_launcher_prepared(cache), (PreparedMap{{"d:f", 1}}));
}

TEST_F(Markers, ConcurrentWritersKeepEveryMember) {
  const fs::path cache = data / "morva-cache";
  std::vector<std::thread> writers;
  for (int i = 0; i < 16; ++i) {
    // The loop changes i while the threads run, so it is captured by value. A failed ASSERT_TRUE
    // leaves only this lambda, and the final count then comes out short.
    writers.emplace_back([&, i] {
      for (int n = 0; n < 5; ++n) {
        ASSERT_TRUE(record_launcher_prepared(cache, "d" + std::to_string(i), std::to_string(n), 1));
      }
    });
  }
  for (auto& writer : writers) writer.join();
  // 16 writers times 5 distinct keys, "d0:0" to "d15:4", make 80. Recording adds a member to a
  // file they all share, so two writers starting from the same old contents would lose one of the
  // additions.
  EXPECT_EQ(read_launcher_prepared(cache).size(), 80u);
}

TEST_F(Markers, BuildManifestDigest) {
  const std::string upper(64, 'A');
  struct Case {
    std::string manifest;
    std::optional<std::string> expected;
  };
  // A digest is 64 hexadecimal digits and is returned in lower case. The second row is one digit
  // short; the third has the right length but ends in g, which is no hexadecimal digit.
  const Case cases[] = {
      {"{\"sha256\": \"" + upper + "\"}", std::string(64, 'a')},
      {"{\"sha256\": \"" + std::string(63, 'a') + "\"}", std::nullopt},
      {"{\"sha256\": \"" + std::string(63, 'a') + "g\"}", std::nullopt},
      {"{\"sha256\": 5}", std::nullopt},
      {"[\"sha256\"]", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    const fs::path folder = version_with_manifest("v0.1.0", c.manifest);
    EXPECT_EQ(build_manifest_sha256(folder), c.expected) << c.manifest;
  }
  const fs::path bare = world.data.install_version("v0.1.1", "");
  EXPECT_EQ(build_manifest_sha256(bare), std::nullopt);
  // Without a digest there is no key to record under, and the failure must leave no marker file
  // behind.
  EXPECT_EQ(record_prepared_set(bare, "normal"), fail("the version has no build manifest"));
  EXPECT_FALSE(fs::exists(world.data.launcher_dir() / "prepared.json"));
}

TEST_F(Markers, PreparedSetsAreSharedByBuild) {
  const std::string manifest = "{\"sha256\": \"" + std::string(64, 'c') + "\"}";
  const fs::path one = version_with_manifest("v0.1.0", manifest);
  const fs::path two = version_with_manifest("v0.1.5", manifest);
  world.data.fakes.clock.unix_seconds = 1234;
  // The key holds the manifest's digest and the set but not the tag, so a record made for v0.1.0
  // also answers for v0.1.5. The time 1234 comes from the fake clock.
  ASSERT_TRUE(record_prepared_set(one, "rt-lite"));
  EXPECT_EQ(prepared_for_set(two, "rt-lite"), 1234u);
  EXPECT_EQ(prepared_for_set(two, "normal"), std::nullopt);
  EXPECT_EQ(DataFolder::read_file(world.data.launcher_dir() / "prepared.json"),
            "{\n  \"" + std::string(64, 'c') + ":rt-lite\": 1234\n}");
}

TEST_F(Markers, PreparedSetLinesAreAdded) {
  const fs::path folder = world.data.install_version("v0.1.0", "");
  ASSERT_TRUE(append_prepared_set_line(folder, "rt-lite"));
  ASSERT_TRUE(append_prepared_set_line(folder, "rt-lite"));
  EXPECT_EQ(DataFolder::read_file(folder / "prepared-sets.txt"), "rt-lite\nrt-lite\n");
}

TEST_F(Markers, ALinkAtThePreparedSetsFileIsNotFollowed) {
  const fs::path folder = world.data.install_version("v0.1.0", "");
  const fs::path outside = world.data.temp.path() / "outside.txt";
  DataFolder::write_file(outside, "kept\n");
  fs::remove(folder / "prepared-sets.txt");
  PM_TEST_LINK(outside, folder / "prepared-sets.txt");
  // The link gives way to an ordinary file that starts empty: the target's "kept" line is neither
  // extended nor copied over.
  ASSERT_TRUE(append_prepared_set_line(folder, "mono"));
  EXPECT_EQ(DataFolder::read_file(outside), "kept\n");
  EXPECT_EQ(DataFolder::read_file(folder / "prepared-sets.txt"), "mono\n");
  EXPECT_FALSE(test::is_link(folder / "prepared-sets.txt"));
}

TEST_F(Markers, FileDigestsAreRememberedByPathSizeAndTime) {
  const fs::path file = world.data.temp.path() / "pellmar-amd.exe";
  DataFolder::write_file(file, "one");
  const auto first = cached_file_sha256(file);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "7692c3ad3540bb803c020b3aee66cd8887123234ea0c6e7143c0add73ff431ed");
  // Rewritten in place with the same size and time: the remembered digest answers.
  const auto time = fs::last_write_time(file);
  // "one" and "two" are both three bytes long, so putting the old time back leaves path, size and
  // time unchanged. Writing moves the time, so it has to be restored afterwards.
  DataFolder::write_file(file, "two");
  fs::last_write_time(file, time);
  EXPECT_EQ(cached_file_sha256(file), first);
  // Another time: read again.
  fs::last_write_time(file, time + std::chrono::seconds(1));
  EXPECT_EQ(cached_file_sha256(file),
            "3fc4ccfe745870e2c0d99f71f30ff0656c8dedd41cc1d7d3d376b0dbe685e2f3");
  remove_cached_digests(file);

  EXPECT_EQ(cached_file_sha256(world.data.temp.path()), std::nullopt);
  EXPECT_EQ(cached_file_sha256(world.data.temp.path() / "missing"), std::nullopt);
}

TEST_F(Markers, PreparedWithCurrentSettingsComparesDigestAndFingerprint) {
  const fs::path folder = world.data.install_version("v2.1.0", "");
  const fs::path cache = data / "morva-cache";
  // Stands in a fingerprint that is easy to read off: "normal" with quality "high" gives
  // "normal+high", the text recorded below.
  set_launch_facts({nullptr, [](const Config& config, const fs::path&, std::string_view e) {
                      return PrepareFingerprint{{}, std::string(e) + "+" + config.quality};
                    }});
  Config config;
  config.quality = "high";
  EXPECT_FALSE(prepared_with_current_settings(folder, cache, config, "normal"));
  const auto digest = cached_file_sha256(folder / "pellmar-amd.exe");
  ASSERT_TRUE(digest);
  // The stored time is 0 and still counts as prepared, so the key's presence decides, not its
  // value.
  ASSERT_TRUE(record_launcher_prepared(cache, *digest, "normal+high", 0));
  EXPECT_TRUE(prepared_with_current_settings(folder, cache, config, "normal"));
  EXPECT_FALSE(prepared_with_current_settings(folder, cache, config, "rt-lite"));
  config.quality = "low";
  EXPECT_FALSE(prepared_with_current_settings(folder, cache, config, "normal"));
}

}  // namespace
}  // namespace pm
