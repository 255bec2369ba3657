/*
 * Checks how the need for a preparation is decided from the settings and the files in the cache,
 * and what is read back from the logs of earlier runs. The fixture builds a cache by hand out of a
 * manifest, its blobs, a shader and the list of created pipelines; the tests then damage or
 * restore one part and ask again. Answers about a manifest are kept for a while on the fake clock,
 * so a test that changes a blob has to move the clock on before it can expect a new answer. The
 * log parser is tested on plain text, and the scan of the preload area on files with set times.
 */
#include "prepare/cachestate.hpp"

#include <gtest/gtest.h>

#include "prepare/markers.hpp"
#include "prepare/prepare_world.hpp"
#include "support/test_links.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;

std::string key_bytes(unsigned char first, unsigned char fill) {
  std::string key(16, static_cast<char>(fill));
  key[0] = static_cast<char>(first);
  return key;
}

// A manifest of the given keys, each entry a key and 16 uninterpreted bytes.
std::string manifest_of(const std::vector<std::string>& keys, std::string magic = "PELMAN01") {
  // The magic has 8 bytes and the filler 32, so the entries begin at byte 40 and take 32 bytes
  // each. One key gives 40 + 32 = 72 bytes, the size that the 71 and 73 byte cases miss by one.
  std::string bytes = magic + std::string(32, 'h');
  for (const auto& key : keys) bytes += key + std::string(16, 'u');
  return bytes;
}

// Starts at byte 1 because byte 0 already names the folder. A key of 16 bytes therefore gives a
// file name of 30 digits.
std::string hex_name(const std::string& key, bool upper = false) {
  std::string name;
  for (std::size_t i = 1; i < key.size(); ++i) {
    char two[3];
    // Without the cast a byte such as 0xab would be negative where char is signed. It would print
    // as ffffffab, cut to "ff" by the size of the buffer.
    std::snprintf(two, sizeof two, upper ? "%02X" : "%02x", static_cast<unsigned char>(key[i]));
    name += two;
  }
  return name;
}

class CacheState : public ::testing::Test {
 protected:
  test::PrepareWorld world{false};
  // Members are initialised in the order they are declared: the cache path needs the world, and
  // the blobs path needs the cache path.
  fs::path cache = world.cache_dir();
  fs::path blobs = cache / "pipelines" / "blobs";

  // For key_bytes(0xab, 2) the path is blobs/ab/ followed by "02" fifteen times. The upper flag
  // changes the file name alone; the folder stays in lower case.
  fs::path blob_path(const std::string& key, bool upper = false) {
    char folder[3];
    std::snprintf(folder, sizeof folder, "%02x", static_cast<unsigned char>(key[0]));
    return blobs / folder / hex_name(key, upper);
  }
  // The default of 33 bytes is the smallest size that counts here: a blob of 32 bytes makes the
  // cache incomplete.
  void write_blob(const std::string& key, std::size_t size = 33, bool upper = false) {
    DataFolder::write_file(blob_path(key, upper), std::string(size, 'b'));
  }
  void write_manifest(const std::string& bytes) {
    DataFolder::write_file(blobs / "warm-manifest-v1.bin", bytes);
  }
  // The name has to be 62 characters long and the content has to begin with the four bytes "PSH1".
  // The test below shortens each by one to see the shader refused.
  void write_shader() {
    DataFolder::write_file(cache / "shaders" / "sub" / std::string(62, 's'), "PSH1 shader");
  }
  // A port cache the launcher never prepared, complete for the given keys.
  void complete_port_cache(const std::vector<std::string>& keys) {
    world.port_made_pipelines();
    write_shader();
    write_manifest(manifest_of(keys));
    for (const auto& key : keys) write_blob(key);
  }
  // Takes the manifest's present time as the stamp, so a rewritten manifest whose time has changed
  // is looked at afresh, while a changed blob leaves the stamp as it was.
  bool complete() {
    return warm_manifest_complete(cache, fs::last_write_time(blobs / "warm-manifest-v1.bin"));
  }
  // Sixty seconds is just enough for a kept answer to run out.
  void later() { world.data.fakes.clock.advance(std::chrono::seconds(60)); }
};

TEST_F(CacheState, WarmManifestAgainstTheBlobs) {
  const std::string a = key_bytes(0x00, 1), b = key_bytes(0xab, 2), c = key_bytes(0xff, 3);
  complete_port_cache({a, b, c, b});  // a key twice counts once
  EXPECT_TRUE(complete());
  later();

  struct Case {
    const char* name;
    std::function<void()> change;
    bool expected;
  };
  // The cases share one cache and run in order, each starting from what the last one left. The
  // short blob is removed by the next case, a folder takes its place, and the shader case first
  // puts a good blob back so that the shader is the one thing amiss.
  const Case cases[] = {
      {"blob names in upper-case hexadecimal",
       [&] {
         fs::remove(blob_path(b));
         write_blob(b, 40, true);
       },
       true},
      {"a blob of 32 bytes", [&] { write_blob(c, 32); }, false},
      {"a missing blob", [&] { fs::remove(blob_path(c)); }, false},
      {"a blob that is a folder",
       [&] {
         fs::remove(blob_path(c));
         fs::create_directories(blob_path(c));
       },
       false},
      {"no shader of the right name",
       [&] {
         fs::remove_all(blob_path(c));
         write_blob(c);
         fs::remove_all(cache / "shaders");
         DataFolder::write_file(cache / "shaders" / "sub" / std::string(61, 's'), "PSH1");
       },
       false},
      {"a shader without its magic",
       [&] {
         fs::remove_all(cache / "shaders");
         DataFolder::write_file(cache / "shaders" / "sub" / std::string(62, 's'), "PSH");
       },
       false},
      {"complete again",
       [&] {
         fs::remove_all(cache / "shaders");
         write_shader();
       },
       true},
      {"71 bytes", [&] { write_manifest(manifest_of({a}).substr(0, 71)); }, false},
      {"73 bytes", [&] { write_manifest(manifest_of({a}) + "x"); }, false},
      {"72 bytes, another magic", [&] { write_manifest(manifest_of({a}, "PELMAN02")); }, false},
      {"72 bytes", [&] { write_manifest(manifest_of({a})); }, true},
  };
  for (const Case& c : cases) {
    c.change();
    // The file changes its time only to the clock's resolution; a fresh answer either way.
    later();
    EXPECT_EQ(complete(), c.expected) << c.name;
  }
}

TEST_F(CacheState, ABlobThatIsALinkDoesNotCount) {
  const std::string a = key_bytes(0x00, 1), c = key_bytes(0xff, 3);
  complete_port_cache({a, c});
  EXPECT_TRUE(complete());
  later();
  // The target has 64 bytes, more than a blob needs, so it is the link and not the size that makes
  // the blob fail.
  DataFolder::write_file(world.file("elsewhere"), std::string(64, 'x'));
  fs::remove(blob_path(c));
  PM_TEST_LINK(world.file("elsewhere"), blob_path(c));
  later();
  EXPECT_FALSE(complete());
}

TEST_F(CacheState, TheAnswerIsKeptFor59Seconds) {
  const std::string a = key_bytes(0x10, 1);
  complete_port_cache({a});
  const auto stamp = fs::last_write_time(blobs / "warm-manifest-v1.bin");
  EXPECT_TRUE(warm_manifest_complete(cache, stamp));
  fs::remove(blob_path(a));  // the manifest itself is unchanged
  // The blob has gone, yet at 59.999 s the old answer still stands. One millisecond later, at
  // exactly 60 s, it is worked out again.
  world.data.fakes.clock.advance(std::chrono::milliseconds(59'999));
  EXPECT_TRUE(warm_manifest_complete(cache, stamp));
  world.data.fakes.clock.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(warm_manifest_complete(cache, stamp));
  // Another stamp is another manifest.
  write_blob(a);
  // A negative answer is kept as well: the blob is back, but the same stamp still gets the answer
  // given a moment ago.
  EXPECT_FALSE(warm_manifest_complete(cache, stamp));
  EXPECT_TRUE(warm_manifest_complete(cache, stamp + std::chrono::seconds(1)));
}

TEST_F(CacheState, PreparationNeeded) {
  Config config;
  // The lambda holds config by reference, so each change to skip_preparation below applies from
  // the next call on.
  const auto needed = [&](const fs::path& folder) {
    return preparation_needed(config, folder, "normal");
  };
  const fs::path old = world.script_version("v2.1.3", "@exit 0");
  // Older versions: only when the port has made pipelines and no run is recorded.
  EXPECT_FALSE(needed(old));
  // An empty list of created pipelines counts as none made, just like a missing file.
  DataFolder::write_file(cache / "pipelines" / "created-pipelines.bin", "");
  EXPECT_FALSE(needed(old));
  world.port_made_pipelines();
  EXPECT_TRUE(needed(old));
  config.skip_preparation = true;
  EXPECT_FALSE(needed(old));
  config.skip_preparation = false;
  const auto digest = cached_file_sha256(old / "pellmar-amd.exe");
  // The record is tied to the digest of the program and to the fingerprint of the launch settings.
  // That is why "normal" is done after this while "rt-lite" still needs a run.
  ASSERT_TRUE(record_launcher_prepared(
      cache, *digest, prepare_launch_fingerprint(config, old, "normal").fingerprint, 1));
  EXPECT_FALSE(needed(old));
  EXPECT_TRUE(preparation_needed(config, old, "rt-lite"));
  fs::remove(old / "scripts" / "PREPARE_AMD.ps1");
  EXPECT_FALSE(preparation_needed(config, old, "rt-lite"));  // no script, nothing to run

  // New versions without a script, or not yet prepared on a line other than v2.2.
  const fs::path v3 = world.data.install_version("v3.0.0", "");
  DataFolder::write_file(v3 / "pellmar-amd.exe", "MZ v3");
  // For an older version a missing script means that nothing is needed; for this one the answer is
  // yes even without a script.
  EXPECT_TRUE(needed(v3));
  const fs::path v23 = world.script_version("v2.3.0", "@exit 0");
  EXPECT_TRUE(needed(v23));
  config.skip_preparation = true;  // only for older versions
  EXPECT_TRUE(needed(v23));
  config.skip_preparation = false;

  world.data.forget_local_app_data();
  // With no LOCALAPPDATA the answer for a newer version stays yes, so a missing cache location is
  // not taken for a finished preparation.
  EXPECT_TRUE(needed(v23));
  EXPECT_FALSE(needed(old));
}

TEST_F(CacheState, VersionsOfTheV22LineCountThePortsOwnCaches) {
  Config config;
  const std::string a = key_bytes(0x20, 1);
  // v2.20.0 starts with the same characters as v2.2 and gets the same answers. Each round removes
  // the cache first, since the round before left its manifest and blobs there.
  for (const char* tag : {"v2.2.1", "v2.2.0-beta.2", "v2.20.0"}) {
    const fs::path folder = world.script_version(tag, "@exit 0");
    fs::remove_all(cache);
    EXPECT_TRUE(preparation_needed(config, folder, "normal")) << tag;  // nothing made yet
    complete_port_cache({a});
    later();
    // Nothing was recorded by the launcher here; the port's complete manifest, blobs and shader
    // are enough.
    EXPECT_FALSE(preparation_needed(config, folder, "normal")) << tag;
    // An old record of other settings: the launcher's own record decides.
    DataFolder::write_file(cache / "launcher-prepared.json", "{\"x:y\": 1}");
    // The caches are still complete, but once the launcher's own record exists it is asked
    // instead, and it has no entry for these settings.
    EXPECT_TRUE(preparation_needed(config, folder, "normal")) << tag;
    fs::remove(cache / "launcher-prepared.json");
    fs::remove(blob_path(a));
    later();
    EXPECT_TRUE(preparation_needed(config, folder, "normal")) << tag;
    write_blob(a);
    fs::remove(folder / "pellmar-amd.exe");
    EXPECT_TRUE(preparation_needed(config, folder, "normal")) << tag;
  }
  // v2.3 never looks at the port's caches.
  const fs::path v23 = world.script_version("v2.3.0", "@exit 0");
  EXPECT_TRUE(preparation_needed(config, v23, "normal"));
}

TEST_F(CacheState, CreatedPipelinesState) {
  EXPECT_EQ(created_pipelines_state(cache).size, 0u);
  EXPECT_FALSE(created_pipelines_state(cache).has_shaders);
  world.port_made_pipelines();
  const auto file = cache / "pipelines" / "created-pipelines.bin";
  const auto time = fs::file_time_type::clock::from_sys(
      std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000)));
  fs::last_write_time(file, time);
  // An empty folder inside "shaders" is enough for has_shaders; no shader file is looked for.
  fs::create_directories(cache / "shaders" / "any");
  const auto state = created_pipelines_state(cache);
  EXPECT_EQ(state.size, 9u);
  EXPECT_EQ(state.modified, 1'700'000'000u);
  EXPECT_TRUE(state.has_shaders);
  EXPECT_TRUE(has_created_pipelines(cache));
#ifndef _WIN32
  // The C runtime below the Windows build's C++ library sets no time before 1970 (the file
  // takes the time of the call instead), so such a time is only made here.
  fs::last_write_time(file, fs::file_time_type::clock::from_sys(
                                std::chrono::sys_seconds(std::chrono::seconds(-5))));
  // A time before 1970 is given as 0; turned into an unsigned number as it stands, -5 would become
  // a huge one.
  EXPECT_EQ(created_pipelines_state(cache).modified, 0u);
#endif
}

TEST(PreparationLog, Summary) {
  // Ready pipelines are the sum of two lines, 4000 made before and 500 made in this run, which
  // gives 4500. The kind comes from the last line, where "rt-lite" is cut at the hyphen to "rt".
  const std::string full =
      "1200 shaders in the cache, 30 do not translate\n4500 pipelines known, 4000 made before\n"
      "500 made in 12 s\ninto the pipeline library: 4500\nprepared for rt-lite\n";
  struct Case {
    const char* name;
    std::string text;
    std::optional<LastPreparation> expected;
  };
  // The order of lines matters. A "pipelines known" line sets the ready count anew, so 300 made
  // before it are lost, and a second shaders line clears the untranslated count. In the kind,
  // blanks and brackets are dropped and a hyphen ends it, so "---x" leaves an empty kind that
  // still counts as a preparation.
  const Case cases[] = {
      {"a full log", full, LastPreparation{1200, 30, 4500, 4500, 4500, "rt"}},
      {"CRLF", "prepared for x\r\n12 shaders in the cache\r\n",
       LastPreparation{12, 0, 0, 0, 0, "x"}},
      {"kind of letters and digits", "prepared for normal (shaders)",
       LastPreparation{0, 0, 0, 0, 0, "normalshaders"}},
      {"an empty kind still counts", "prepared for ---x", LastPreparation{}},
      {"a long kind keeps 16", "prepared for abcdefghijklmnopqrstuvwxyz",
       LastPreparation{0, 0, 0, 0, 0, "abcdefghijklmnop"}},
      {"the last kind", "prepared for a\nprepared for b", LastPreparation{0, 0, 0, 0, 0, "b"}},
      {"prepared for alone", "prepared for", std::nullopt},
      {"no prepared line", "1200 shaders in the cache", std::nullopt},
      {"made in reset by pipelines known", "prepared for x\n300 made in 5 s\n7 pipelines known",
       LastPreparation{0, 0, 7, 0, 0, "x"}},
      {"untranslated reset by a second shaders line",
       "prepared for x\n5 shaders in the cache, 2 do not translate\n6 shaders in the cache",
       LastPreparation{6, 0, 0, 0, 0, "x"}},
      {"leading zeros", "prepared for x\n0012 made in 3 s", LastPreparation{0, 0, 0, 12, 0, "x"}},
      {"a number beyond 64 bits is ignored",
       "prepared for x\n5 made in 1 s\n18446744073709551616 made in 1 s",
       LastPreparation{0, 0, 0, 5, 0, "x"}},
      {"library after blanks", "prepared for x\ninto the pipeline library:   77 entries",
       LastPreparation{0, 0, 0, 0, 77, "x"}},
      {"library not a number", "prepared for x\ninto the pipeline library: many",
       LastPreparation{0, 0, 0, 0, 0, "x"}},
      {"ready held at the top",
       "prepared for x\n1 pipelines known, 18446744073709551615 made before\n9 made in 1 s",
       LastPreparation{0, 0, 1, UINT64_MAX, 0, "x"}},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_preparation_log(c.text), c.expected) << c.name;
  // The marker begins with a blank and takes one of the two after 12; the other is skipped.
  // Without the marker, or with no digits before it, there is no number.
  EXPECT_EQ(number_before_marker("a 12  do not", " do not"), 12u);
  EXPECT_EQ(number_before_marker("a x do not", " do not"), std::nullopt);
  EXPECT_EQ(number_before_marker("12", " do not"), std::nullopt);
}

TEST_F(CacheState, PreloadAreaScan) {
  const fs::path area = world.data.data_dir() / "amd-preload-v1";
  EXPECT_EQ(scan_preload_area(area).last, std::nullopt);
  EXPECT_FALSE(scan_preload_area(area).shaders_kept);

  // Sets the file time by hand, because the logs are read from the newest to the oldest and files
  // written in quick succession could share a time.
  const auto log = [&](const std::string& name, const std::string& text, std::int64_t when) {
    const fs::path file = area / "logs" / name;
    DataFolder::write_file(file, text);
    fs::last_write_time(file, fs::file_time_type::clock::from_sys(
                                  std::chrono::sys_seconds(std::chrono::seconds(when))));
  };
  log("a-prepare.log", "prepared for old", 100);
  for (int i = 0; i < 6; ++i) log("n" + std::to_string(i) + "-prepare.log", "nothing", 200 + i);
  // Six newer logs without a "prepared for" line: the seventh is not read.
  EXPECT_EQ(scan_preload_area(area).last, std::nullopt);
  EXPECT_EQ(scan_preload_area(area).last_when, 0u);
  // With one of the newer logs gone, the old one moves up to sixth place and is read again.
  fs::remove(area / "logs" / "n0-prepare.log");
  auto scan = scan_preload_area(area);
  ASSERT_TRUE(scan.last);
  EXPECT_EQ(scan.last->kind, "old");
  EXPECT_EQ(scan.last_when, 100u);

  // Not candidates: another letter case, a folder, a file above 16 MiB.
  log("x-Prepare.log", "prepared for case", 900);
  fs::create_directories(area / "logs" / "y-prepare.log");
  // The line of text comes on top of the 16 MiB of filler, so the file is 17 bytes above the
  // limit.
  log("z-prepare.log", "prepared for big\n" + std::string(16 << 20, 'x'), 901);
  // Five newer logs and the old one fill the six places. If one of the three names just added took
  // a place, "old" would drop out.
  scan = scan_preload_area(area);
  EXPECT_EQ(scan.last->kind, "old");
  // Nothing has to stand before "-prepare.log"; this file counts, and as the newest it comes
  // first.
  log("-prepare.log", "prepared for bare", 902);
  EXPECT_EQ(scan_preload_area(area).last->kind, "bare");

  DataFolder::write_file(area / "cache" / "pipelines" / "host-pipelines.bin", "12345");
  fs::create_directories(area / "cache" / "shaders" / "s");
  scan = scan_preload_area(area);
  EXPECT_EQ(scan.library_bytes, 5u);
  EXPECT_GT(scan.library_when, 0u);
  EXPECT_TRUE(scan.shaders_kept);
}

}  // namespace
}  // namespace pm
