/*
 * Runs whole installs, rollbacks and changes of the install folder against a local test forge, a
 * temporary data folder and faked processes, environment and clock. A typical test publishes an
 * archive cut into parts, calls `install_release`, and compares the version folder, the progress
 * events and the request counts. An install goes from the catalog entry through checked parts to
 * one download file, and from there by way of unpacking to the version folder. Tests that act
 * during an install run it on a second thread and hold it at a known point.
 */
#include "releases/install.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "net/forge.hpp"
#include "platform/self.hpp"
#include "releases/version_busy.hpp"
#include "runtime/pins.hpp"
#include "runtime/pwsh.hpp"
#include "state/config.hpp"
#include "storage/cleanup.hpp"
#include "support/data_folder.hpp"
#include "support/eventually.hpp"
#include "support/fakes.hpp"
#include "support/recording_shell.hpp"
#include "support/runtime_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "support/test_forge.hpp"
#include "support/test_links.hpp"
#include "support/zip_builder.hpp"
#include "tasks/operation_flags.hpp"
#include "util/path_text.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::Reply;
using test::TestForge;
using test::ZipEntry;

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// fails without a separate check. Binary mode keeps line ends as they are on Windows.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
// A folder that does not exist gives an empty list, because the error code overload yields an end
// iterator instead of throwing. The names are sorted since the order of a directory walk is
// unspecified.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

const std::string kTag = "v2.6.0";
const std::string kRefusal =
    "close the game (or wait for the preparation) before installing or removing a version";

// A small engine: the port executable, its manifest, a script and a library.
std::vector<ZipEntry> engine_entries(const std::string& exe = "port executable v2.6.0") {
  // The manifest's digest is computed from `exe`, so a test can change the executable and still
  // have a matching pair. Tests replace entries by position: 0 is the executable and 1 the
  // manifest. The backslash in the library's name must still unpack to a file inside a `lib`
  // folder.
  return {ZipEntry::file("pellmar-amd.exe", exe),
          ZipEntry::file("build-info.json", R"({"sha256": ")" + sha256_hex(exe) + R"("})"),
          ZipEntry::file("scripts/PLAY_AMD.ps1", "Write-Host play"),
          ZipEntry::file("lib\\runtime.dll", std::string(20'000, 'r'))};
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The catalog and the flag are shared by the whole process, so they are set back here;
    // otherwise a test could start with what an earlier one left.
    reset_remote_catalog_for_tests();
    operation_flags().prepare_running = false;
    // An installed PowerShell 7, so that an install has no private copy to fetch.
    test::put_pwsh_on_path(fakes_.env, data_.temp.path() / "bin");
  }
  void TearDown() override { reset_remote_catalog_for_tests(); }

  fs::path root() const { return data_.launcher_dir() / "versions"; }
  fs::path version() const { return root() / kTag; }
  std::string part_path(int i) const {
    char number[16];
    // The index counts from 0 and the file names from 1: index 0 is the part that ends in `.001`.
    std::snprintf(number, sizeof number, ".%03d", i + 1);
    return TestForge::repo_path() + "/releases/download/" + kTag + "/engine-" + kTag + ".zip" +
           number;
  }

  // Publishes the archive as the catalog entry of the tag, cut into `parts` parts.
  void publish(const std::string& archive, int parts = 3, std::string min_launcher = "",
               Json runtime_files = nullptr) {
    archive_ = archive;
    const std::string zip = "engine-" + kTag + ".zip";
    Json part_list = Json::array();
    // Division rounded up, so the last part takes what is left: 10 bytes in 4 parts give a step of
    // 3 and pieces of 3, 3, 3 and 1. The archive must be far longer than the number of parts,
    // since `substr` throws when its start lies past the end.
    const std::size_t step = (archive.size() + parts - 1) / parts;
    parts_.clear();
    for (int i = 0; i < parts; ++i) {
      const std::string piece = archive.substr(i * step, step);
      parts_.push_back(piece);
      char number[16];
      std::snprintf(number, sizeof number, ".%03d", i + 1);
      part_list.push_back(
          {{"name", zip + number}, {"size", piece.size()}, {"sha256", sha256_hex(piece)}});
      forge_.put_asset(kTag, zip + number, piece);
    }
    // Sizes and digests come from the true bytes, for the parts and for the whole. A test that
    // later serves other bytes at a part's path therefore disagrees with the catalog.
    Json entry = {{"tag", kTag},
                  {"name", "Test engine"},
                  {"zip_name", zip},
                  {"zip_sha256", sha256_hex(archive)},
                  {"zip_size", archive.size()},
                  {"parts", part_list}};
    // The two optional fields are left out when not given, so the plain entry also covers a
    // catalog without them.
    if (!min_launcher.empty()) entry["min_launcher"] = min_launcher;
    if (!runtime_files.is_null()) entry["runtime_files"] = runtime_files;
    test::publish_engine_catalog(forge_, Json::array({entry}));
  }

  // An installed older build of the tag that a failed install must leave alone.
  void old_version_in_place() {
    write_bytes(version() / "pellmar-amd.exe", "old build");
    // No archive here holds this file. It shows whether a folder was replaced as a whole or had
    // new files written over the old ones.
    write_bytes(version() / "only-in-old.txt", "old");
  }
  void expect_old_version_intact() {
    EXPECT_EQ(read_bytes(version() / "pellmar-amd.exe"), "old build");
    EXPECT_EQ(read_bytes(version() / "only-in-old.txt"), "old");
  }
  // Neither temporary name, nor anything but versions and kept archives, in the root.
  void expect_no_temporary_names() {
    for (const auto& name : listing(root())) {
      EXPECT_FALSE(name.ends_with(".part") || name.ends_with(".staging") ||
                   name.find(".replaced") != std::string::npos)
          << name;
    }
  }
  // Holds the events of the whole test, not of one install, so a test that installs several times
  // looks at the last event.
  std::vector<Json> progress() const { return shell_.payloads("install-progress"); }

  test::DataFolder data_;
  test::FakeServices& fakes_ = data_.fakes;
  TestForge forge_;
  // Declared after `data_` and `forge_` because it is built from both, and destroyed before them
  // for the same reason.
  test::ForgeServices net_{fakes_.services(), forge_.overrides()};
  test::RecordingShell shell_;
  std::string archive_;
  std::vector<std::string> parts_;
};

TEST_F(InstallTest, InstallsAVersionPartByPartWithLiveProgress) {
  publish(test::zip_bytes(engine_entries()), 4);
  const auto result = install_release(kTag);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->is_object());
  EXPECT_NE(std::find((*result)["installed"].begin(), (*result)["installed"].end(), kTag),
            (*result)["installed"].end());

  EXPECT_EQ(read_bytes(version() / "pellmar-amd.exe"), "port executable v2.6.0");
  EXPECT_EQ(read_bytes(version() / "lib" / "runtime.dll"), std::string(20'000, 'r'));
  // The archive stays under its digest's name. It sorts first because hexadecimal digits come
  // before the `v` of the tag.
  EXPECT_EQ(listing(root()), (std::vector<std::string>{sha256_hex(archive_) + ".zip", kTag}));
  EXPECT_EQ(read_bytes(root() / (sha256_hex(archive_) + ".zip")), archive_);

  const auto events = progress();
  ASSERT_GE(events.size(), 6u);
  std::uint64_t last = 0;
  // The last two events belong to the extraction and the end, so they are left out. `done` counts
  // over the whole archive and not per part: it may not fall back when the next part begins.
  for (std::size_t i = 0; i + 2 < events.size(); ++i) {
    EXPECT_EQ(events[i]["stage"], "download");
    EXPECT_EQ(events[i]["total"], archive_.size());
    EXPECT_GE(events[i]["done"].get<std::uint64_t>(), last);
    last = events[i]["done"];
  }
  EXPECT_EQ(last, archive_.size());
  const Json extract = {{"tag", kTag}, {"stage", "extract"}, {"done", 0}, {"total", 1}};
  // The tests' PC has the version's runtime files, so no repair is announced after the
  // extraction.
  EXPECT_EQ(events[events.size() - 2], extract);
  EXPECT_EQ(events.back(), (Json{{"tag", kTag}, {"stage", "done"}, {"done", 1}, {"total", 1}}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(forge_.request_count(part_path(i)), 1);
}

TEST_F(InstallTest, AReinstallReplacesTheWholeFolderAndALeftOverDownloadIsStartedAfresh) {
  old_version_in_place();
  // Longer than the new archive, so bytes of it would remain if the file were continued or written
  // over without being cut to zero length. The digest of the whole could then not match.
  write_bytes(root() / (kTag + ".zip.part"), "left by a crash " + std::string(100'000, 'c'));
  // If the staging folder were reused, this file would move into the version with the rest and
  // show up in the listing below.
  write_bytes(root() / (kTag + ".staging") / "foreign.dll", "left by a crash");
  publish(test::zip_bytes(engine_entries()));
  ASSERT_TRUE(install_release(kTag));
  EXPECT_EQ(listing(version()),
            (std::vector<std::string>{"build-info.json", "lib", "pellmar-amd.exe", "scripts"}));
  expect_no_temporary_names();
}

TEST_F(InstallTest, RetriesAPartOnlyWhileNoBodyHasStarted) {
  publish(test::zip_bytes(engine_entries()), 3);
  // 503, 503, then the part: three requests with waits of 500 ms and 1000 ms between them.
  forge_.serve_sequence(part_path(1),
                        {Reply::status_only(503), Reply::status_only(503), Reply::ok(parts_[1])});
  // The clock is the fake one, so the difference is exactly the waiting that was asked for, 500 +
  // 1000 = 1500, and does not depend on the speed of the machine.
  const auto before = fakes_.clock.steady_ms.load();
  ASSERT_TRUE(install_release(kTag));
  EXPECT_EQ(forge_.request_count(part_path(1)), 3);
  EXPECT_EQ(fakes_.clock.steady_ms.load() - before, 1500);

  // Every server error is worth another request, the ends of the range included.
  for (const int status : {500, 502, 504, 599}) {
    SCOPED_TRACE(status);
    // Counts add up over the test, so only the difference belongs to this install. The archive
    // kept by the install before it does not spare this one the download.
    const int requests = forge_.request_count(part_path(1));
    forge_.serve_sequence(part_path(1), {Reply::status_only(status), Reply::ok(parts_[1])});
    const auto result = install_release(kTag);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(forge_.request_count(part_path(1)) - requests, 2);
  }
}

// A link planted at the download's name is removed as a link: the download never lands in
// its target.
TEST_F(InstallTest, ALinkAtTheDownloadNameIsReplacedAndItsTargetKept) {
  const fs::path outside = data_.temp.path() / "outside.bin";
  write_bytes(outside, "mine");
  fs::create_directories(root());
  PM_TEST_LINK(outside, root() / (kTag + ".zip.part"));
  publish(test::zip_bytes(engine_entries()));
  const auto result = install_release(kTag);
  ASSERT_TRUE(result) << result.error();
  // Had the download been opened through the link, these bytes would have been replaced by the
  // archive's.
  EXPECT_EQ(read_bytes(outside), "mine");
  EXPECT_EQ(read_bytes(version() / "pellmar-amd.exe"), "port executable v2.6.0");
  EXPECT_FALSE(path_is_taken(root() / (kTag + ".zip.part")));
}

// While a version downloads, removing that same version is refused and changes nothing.
TEST_F(InstallTest, RemovingAVersionWhileItIsBeingInstalledIsRefused) {
  old_version_in_place();
  publish(test::zip_bytes(engine_entries()), 2);
  // The first part stays under way until the removal has had its answer.
  Reply held = Reply::ok(parts_[0]);
  held.held = true;
  forge_.serve(part_path(0), held);
  // Empty until the install returns, which tells an install that never ended from one that failed.
  // The other thread writes it, so it is read only after the join.
  std::optional<Result<Json>> installed;
  std::thread installer([&] { installed = install_release(kTag); });
  // The request proves that the install is under way before the removal is tried. It is an EXPECT
  // because an ASSERT would return with the thread still joinable, and its destructor would then
  // end the process.
  EXPECT_TRUE(test::eventually([&] { return forge_.request_count(part_path(0)) > 0; }));
  const auto removed = test::call_command("uninstall_release", {{"tag", kTag}});
  // The held part has to be let go before the join, or the join would wait for an install that
  // waits for this part. The assertions follow the join so that an early return leaves no running
  // thread.
  forge_.release_held();
  installer.join();
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), kVersionBusyText);
  ASSERT_TRUE(installed && installed->has_value()) << (installed ? installed->error() : "");
  EXPECT_EQ(read_bytes(version() / "pellmar-amd.exe"), "port executable v2.6.0");
}

// Holds an install at its step from the download to the unpacking: the archive is whole in the
// download file, nothing is unpacked yet.
class HeldBeforeUnpacking : public EventSink {
 public:
  // Called on the installing thread, so waiting in here stops the install itself. Events of other
  // stages pass straight through.
  void emit(const std::string&, const Json& payload) override {
    if (payload.value("stage", "") != "extract") return;
    reached_ = true;
    EXPECT_TRUE(test::eventually([&] { return released_.load(); }));
  }
  bool reached() const { return reached_.load(); }
  void release() { released_ = true; }

 private:
  // Atomic because one thread sets each flag while another one polls it.
  std::atomic<bool> reached_{false};
  std::atomic<bool> released_{false};
};

// The clean-up's Delete pressed during an install, with every id that could name the install's
// files: while the download runs and again before the unpacking. The scan offers none of them,
// the deletion leaves them and says why, and the install ends whole.
TEST_F(InstallTest, ACleanUpDuringAnInstallLeavesItsFilesAlone) {
  old_version_in_place();
  write_bytes(root() / "v2.5.0.zip.part", "a download of another version, cut short");
  publish(test::zip_bytes(engine_entries()), 2);
  Reply held = Reply::ok(parts_[1]);
  held.held = true;
  forge_.serve(part_path(1), held);
  const std::vector<std::string> ids = {"version:" + kTag, "partial:" + kTag + ".zip.part",
                                        "partial:" + kTag + ".staging"};
  // Runs once at each held point. An ASSERT in here leaves only the lambda, so the test still goes
  // on to release and join the installer.
  const auto clean_up = [&] {
    for (const auto& item : scan_cleanup_items("")) {
      EXPECT_EQ(item.label.find(kTag), std::string::npos) << item.id;
    }
    // When every id belongs to the running install, nothing can be deleted and the call is an
    // error. One deletable id among them is enough to turn the answer into a size.
    const auto freed = cleanup_delete(ids);
    ASSERT_FALSE(freed) << *freed;
    EXPECT_EQ(freed.error(), kVersionBusyText);
    // What belongs to no install still goes, and counts alone.
    std::vector<std::string> with_other = ids;
    with_other.push_back("partial:v2.5.0.zip.part");
    // The other version's file holds a text of 40 bytes, so 40 is its size alone and the refused
    // ids add nothing.
    EXPECT_EQ(cleanup_delete(with_other), 40u);
  };

  HeldBeforeUnpacking sink;
  std::optional<Result<Json>> installed;
  // The sink must outlive the thread that calls it, which the join below ensures.
  std::thread installer([&] { installed = install_release(kTag, sink); });
  EXPECT_TRUE(test::eventually([&] { return forge_.request_count(part_path(1)) > 0; }));
  clean_up();
  // The first clean-up deleted this file, and the second one expects the same 40 bytes again.
  write_bytes(root() / "v2.5.0.zip.part", "a download of another version, cut short");
  forge_.release_held();
  EXPECT_TRUE(test::eventually([&] { return sink.reached(); }));
  // The whole archive lies under its temporary name here, so a deletion would take a finished
  // download away just before it is unpacked.
  EXPECT_EQ(read_bytes(root() / (kTag + ".zip.part")), archive_);
  clean_up();
  sink.release();
  installer.join();

  ASSERT_TRUE(installed && installed->has_value()) << (installed ? installed->error() : "");
  EXPECT_EQ(listing(version()),
            (std::vector<std::string>{"build-info.json", "lib", "pellmar-amd.exe", "scripts"}));
  EXPECT_EQ(read_bytes(version() / "pellmar-amd.exe"), "port executable v2.6.0");
  EXPECT_EQ(read_bytes(version() / "lib" / "runtime.dll"), std::string(20'000, 'r'));
  expect_no_temporary_names();
}

TEST_F(InstallTest, APartThatFailsEndsTheInstallWithNothingLeftBehind) {
  const std::string zip = "engine-" + kTag + ".zip";
  struct Case {
    std::string what;
    std::vector<Reply> replies;
    std::string error;
    int requests;
  };
  publish(test::zip_bytes(engine_entries()), 3);
  std::string flipped = parts_[1];
  // Flips one bit and keeps the length, so the size check passes and only the digest can tell the
  // difference.
  flipped[flipped.size() / 2] ^= 0x20;
  Reply cut = Reply::ok(parts_[1]);
  // The connection ends halfway through the promised body. The `short` case instead is a complete
  // answer of one byte too few, and gets a different error.
  cut.cut_after = parts_[1].size() / 2;
  Reply longer = Reply::ok(parts_[1] + "x");
  const std::string url = "https://" + std::string(kForgeHost) + part_path(1);
  // The request counts show the retry rule: a 503 is asked for three times in all, while a 404 and
  // a failure after the body has begun get one request. The errors about the content name the part
  // alone; the HTTP errors add the address.
  const std::vector<Case> cases = {
      {"corrupted", {Reply::ok(flipped)}, "SHA-256 mismatch in " + zip + ".002", 1},
      {"short", {Reply::ok(parts_[1].substr(1))}, "Incomplete " + zip + ".002", 1},
      {"one byte more", {longer}, "Oversized " + zip + ".002", 1},
      {"cut", {cut}, "error decoding response body", 1},
      {"404",
       {Reply::status_only(404)},
       zip + ".002: HTTP status client error (404 Not Found) for url (" + url + ")",
       1},
      {"503 three times",
       {Reply::status_only(503)},
       zip + ".002: HTTP status server error (503 Service Unavailable) for url (" + url + ")",
       3},
  };
  old_version_in_place();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = forge_.request_count(part_path(1));
    // The last reply of a sequence is repeated, so the single 503 answers all three requests.
    forge_.serve_sequence(part_path(1), c.replies);
    const auto result = install_release(kTag);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(forge_.request_count(part_path(1)) - before, c.requests);
    // Parts are fetched in order and the first failure ends the install: the third part is not
    // requested in any of the cases.
    EXPECT_EQ(forge_.request_count(part_path(2)), 0);
    expect_old_version_intact();
    expect_no_temporary_names();
    EXPECT_EQ(progress().back()["stage"], "download");
    // Holds for the part with one byte more as well: the surplus may not push the progress past
    // the announced total.
    EXPECT_LE(progress().back()["done"].get<std::uint64_t>(), archive_.size());
  }
}

TEST_F(InstallTest, HostileArchivesChangeNothingOutsideAndLeaveTheOldVersion) {
  old_version_in_place();
  std::vector<ZipEntry> many = engine_entries();
  // The names use the current count, so they are unique: the engine has 4 entries, and `f4` to
  // `f4096` bring the total to 4097.
  while (many.size() < 4097)
    many.push_back(ZipEntry::file("f" + std::to_string(many.size()), "", true));
  std::vector<ZipEntry> no_manifest = engine_entries();
  no_manifest.erase(no_manifest.begin() + 1);
  std::vector<ZipEntry> wrong_manifest = engine_entries();
  wrong_manifest[1] =
      ZipEntry::file("build-info.json", R"({"sha256": ")" + sha256_hex("other") + R"("})");
  std::vector<ZipEntry> no_digest = engine_entries();
  // A digest of the wrong JSON type counts as a mismatch, not as a missing manifest. A folder at
  // the manifest's name, below, counts as missing.
  no_digest[1] = ZipEntry::file("build-info.json", R"({"sha256": 5})");
  std::vector<ZipEntry> manifest_folder = engine_entries();
  manifest_folder[1] = ZipEntry::folder("build-info.json/");
  std::vector<ZipEntry> not_json = engine_entries();
  not_json[1] = ZipEntry::file("build-info.json", "{");
  const std::string mismatch =
      "the executable does not match its build manifest: nothing was installed";

  struct Case {
    std::string what;
    std::string archive;
    std::string error;
    bool kept;  // the verified archive stays under its digest name for later repairs
  };
  // An archive that cannot be unpacked is not kept, while one that unpacks and fails only at its
  // manifest is. An empty error text means that the message is not compared.
  std::vector<Case> cases = {
      {"traversal",
       test::zip_bytes(
           {ZipEntry::file("pellmar-amd.exe", "x"), ZipEntry::file("../../evil.txt", "e")}),
       "unsafe path in the archive", false},
      {"link",
       test::zip_bytes(
           {ZipEntry::link("lib", data_.data_dir().string()), ZipEntry::file("lib/evil.txt", "e")}),
       "unsafe path in the archive", false},
      {"4097 entries", test::zip_bytes(many), "unexpected archive", false},
      {"no manifest", test::zip_bytes(no_manifest), "the release has no build manifest", true},
      {"wrong manifest", test::zip_bytes(wrong_manifest), mismatch, true},
      {"manifest without a digest text", test::zip_bytes(no_digest), mismatch, true},
      {"manifest is a folder", test::zip_bytes(manifest_folder),
       "the release has no build manifest", true},
      {"manifest not JSON", test::zip_bytes(not_json), "", true},
  };
  // A flipped byte of a stored entry: the parts match the catalog, the entry fails its CRC.
  {
    const std::string content = "port executable " + std::string(3000, 'p');
    std::vector<ZipEntry> entries = engine_entries(content);
    // Stored without compression, so the content appears unchanged in the archive and `find` can
    // locate it. Offset 1500 lies well inside its 3016 bytes and clear of the headers.
    entries[0].stored = true;
    std::string bytes = test::zip_bytes(entries);
    const auto at = bytes.find(content);
    bytes[at + 1500] ^= 1;
    cases.push_back({"flipped CRC byte", bytes, "CRC error", false});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the digest name first, so that the check of `kept` below speaks of this install
    // alone. Removing a file that is not there is no error.
    fs::remove(root() / (sha256_hex(c.archive) + ".zip"));
    publish(c.archive, 2);
    const auto result = install_release(kTag);
    ASSERT_FALSE(result);
    if (!c.error.empty()) {
      EXPECT_EQ(result.error(), c.error);
    }
    expect_old_version_intact();
    expect_no_temporary_names();
    EXPECT_EQ(fs::exists(root() / (sha256_hex(c.archive) + ".zip")), c.kept);
    // Two places where the hostile entries would land: the link points at the data folder, and two
    // steps up from a folder inside `versions` is the launcher's folder.
    EXPECT_FALSE(fs::exists(data_.data_dir() / "evil.txt"));
    EXPECT_FALSE(fs::exists(data_.launcher_dir() / "evil.txt"));
    EXPECT_EQ(listing(data_.local_app_data()), std::vector<std::string>{"PEllmarMorva"});
    EXPECT_EQ(listing(data_.data_dir()), std::vector<std::string>{"launcher"});
    // The parts had passed their own checks by then, so the refusal came from the archive's
    // content and not from the download.
    EXPECT_EQ(progress().back()["stage"], "extract");
  }
}

TEST_F(InstallTest, RefusesBeforeTouchingAnything) {
  publish(test::zip_bytes(engine_entries()), 1, "2.0.1");
  // A tag without its leading `v` fails on its form, before the catalog matters. A well-formed tag
  // can still be absent from the catalog, or ask for a newer launcher.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"2.6.0", "invalid version"},
      {"v9.9.9", "v9.9.9 is not in the engine catalog"},
      {kTag, kTag + " needs launcher 2.0.1 or newer: update the launcher first"},
  };
  for (const auto& [tag, text] : refusals) {
    const auto result = install_release(tag);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), text);
  }
  publish(test::zip_bytes(engine_entries()), 1, "2.0.0");
  fakes_.processes.set({{77, "pellmar-amd.exe"}});
  auto result = install_release(kTag);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kRefusal);

  fakes_.processes.set({});
  operation_flags().prepare_running = true;
  // With the flag set, the refusal comes without asking for the process list, so the number of
  // calls stays the same.
  const int lists = fakes_.processes.calls.load();
  result = install_release(kTag);
  // Cleared before the assertions, because a failed ASSERT would leave the test with the shared
  // flag still set.
  operation_flags().prepare_running = false;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kRefusal);
  EXPECT_EQ(fakes_.processes.calls.load(), lists);

  {
    // The version stays taken until the end of this block, as it would during another install or
    // removal of the same tag.
    auto busy = VersionBusy::take(kTag);
    result = install_release(kTag);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kVersionBusyText);
  }
  // Checked once at the end for all the refusals above: none of them created the versions folder
  // or asked for a part.
  EXPECT_FALSE(fs::exists(root()));
  EXPECT_EQ(forge_.request_count(part_path(0)), 0);
}

// A digest that stands in (the built-in catalog's, until the published files' are set) can
// never be matched: the version is refused with the reason before any part is asked for, by
// the install and by the download that a runtime repair makes.
TEST_F(InstallTest, AVersionWithStandInDigestsIsRefusedBeforeAnyDownload) {
  const std::string stand_in = std::string(56, '0') + "0000002a";
  // The parts have true digests here and only the runtime file's cannot be matched, which is
  // enough to refuse this version.
  publish(test::zip_bytes(engine_entries()), 2, "",
          Json::array({{{"path", "lib/runtime.dll"}, {"sha256", stand_in}}}));
  for (const std::string& tag : {std::string("v2.4.0"), std::string("v2.5.0"), kTag}) {
    SCOPED_TRACE(tag);
    const auto result = install_release(tag);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), tag + std::string(kStandInDigestsText));
  }
  EXPECT_FALSE(fs::exists(root()));

  publish(test::zip_bytes(engine_entries()), 2);
  auto entry = catalog_engine_for_tag(kTag);
  ASSERT_TRUE(entry);
  // Only the second part is changed. The refusal must come before the first part is requested, so
  // the file is not even created.
  entry->parts[1].sha256 = stand_in;
  const fs::path file = data_.temp.path() / "engine.zip.part";
  const auto downloaded = download_engine_parts(*entry, file, {});
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), kTag + std::string(kStandInDigestsText));
  EXPECT_FALSE(fs::exists(file));

  // Looks at every request of the test. Fetching the catalog is allowed; a download from a
  // version's release is not.
  for (const auto& path : forge_.requests()) {
    EXPECT_EQ(path.find("/releases/download/v"), std::string::npos) << path;
  }
}

TEST_F(InstallTest, AVersionWhoseRuntimeIsCompleteNeedsNoRepair) {
  const std::string library = "runtime library";
  // The listed digest is that of the library inside the archive, so the unpacked file already
  // satisfies the catalog.
  publish(test::zip_bytes(engine_entries()), 2, "",
          Json::array(
              {{{"path", "lib/runtime.dll"}, {"sha256", sha256_hex(std::string(20'000, 'r'))}}}));
  const fs::path system = data_.temp.path() / "Windows" / "System32";
  for (const char* name : {"msvcp140.dll", "vcruntime140.dll", "vcruntime140_1.dll"}) {
    write_bytes(system / name, library);
  }
  // Points the search for system libraries at the folder filled above, so the result does not
  // depend on the machine that runs the test.
  fakes_.env.vars["SystemRoot"] = (data_.temp.path() / "Windows").string();
  ASSERT_TRUE(install_release(kTag));
  const auto events = progress();
  // A repair would announce itself between the extraction and the end. With `download`, `extract`
  // and `done` as the last three events there was none.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[events.size() - 2]["stage"], "extract");
  EXPECT_EQ(events[events.size() - 3]["stage"], "download");
  EXPECT_EQ(events.back()["stage"], "done");
}

TEST_F(InstallTest, WithoutPowerShellTheInstallPutsThePrivateCopyInPlace) {
  // Undoes the set-up's PowerShell on the path, so the install has to fetch its own.
  fakes_.env.vars.erase("PATH");
  const auto pwsh = test::PwshFixture::make();
  // The pins describe the fixture's small files instead of the real ones, and apply while this
  // object lives.
  ScopedRuntimePins pins(pwsh.pins);
  pwsh.publish(forge_);
  publish(test::zip_bytes(engine_entries()));
  ASSERT_TRUE(install_release(kTag));
  const fs::path copy = data_.launcher_dir() / std::string(kPrivatePwshName) / "pwsh.exe";
  EXPECT_EQ(read_bytes(copy), pwsh.exe);
  EXPECT_EQ(find_pwsh(), copy);
  // This fixture numbers its parts from 1, unlike `part_path` of the install fixture, which counts
  // from 0.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(forge_.request_count(test::PwshFixture::part_path(i)), 1);
  EXPECT_EQ(progress().back()["stage"], "done");
}

TEST_F(InstallTest, APowerShellThatCannotBeFetchedFailsTheInstallWithTheVersionInPlace) {
  fakes_.env.vars.erase("PATH");
  const auto pwsh = test::PwshFixture::make();
  ScopedRuntimePins pins(pwsh.pins);
  // The engine is published but PowerShell's parts are not, so the first request for one of them
  // is answered with 404.
  publish(test::zip_bytes(engine_entries()));
  const auto result = install_release(kTag);
  ASSERT_FALSE(result);
  const std::string url = "https://" + std::string(kForgeHost) + test::PwshFixture::part_path(1);
  EXPECT_EQ(result.error(),
            "PowerShell 7 (project web): HTTP status client error (404 Not "
            "Found) for url (" +
                url + ")");
  // PowerShell is fetched after the version has moved in, so this failure does not take the new
  // version away. The missing `done` event and the error are what tell the user.
  EXPECT_EQ(read_bytes(version() / "pellmar-amd.exe"), "port executable v2.6.0");
  expect_no_temporary_names();
  EXPECT_EQ(forge_.request_count(test::PwshFixture::part_path(2)), 0);
  EXPECT_NE(progress().back()["stage"], "done");
}

TEST(ReplaceVersionFolder, PutsTheOldFolderBackWhenTheNewOneCannotMoveIn) {
  test::TempDir dir;
  const fs::path version = dir.path() / "v2.4.0";
  write_bytes(version / "pellmar-amd.exe", "old");
  // The staging folder does not exist, so the move into place fails. The old folder must then be
  // back under its own name, with no other name left beside it.
  const auto result = replace_version_folder(dir.path() / "v2.4.0.staging", version);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("os error"), std::string::npos);
  EXPECT_EQ(read_bytes(version / "pellmar-amd.exe"), "old");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"v2.4.0"});

  write_bytes(dir.path() / "v2.4.0.staging" / "pellmar-amd.exe", "new");
  ASSERT_TRUE(replace_version_folder(dir.path() / "v2.4.0.staging", version));
  EXPECT_EQ(read_bytes(version / "pellmar-amd.exe"), "new");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"v2.4.0"});

  // The name the old folder is moved aside to is never the folder of another version: a
  // tag with a suffix plus ".replaced" is a release tag of its own.
  const fs::path beta = dir.path() / "v2.4.0-rc";
  const fs::path other = dir.path() / "v2.4.0-rc.replaced";
  write_bytes(beta / "pellmar-amd.exe", "rc");
  write_bytes(other / "pellmar-amd.exe", "another version");
  write_bytes(dir.path() / "v2.4.0-rc.staging" / "pellmar-amd.exe", "rc new");
  // The obvious name for moving the old folder aside is taken by another version. That folder must
  // survive both the move and the clearing away of the old build.
  ASSERT_TRUE(replace_version_folder(dir.path() / "v2.4.0-rc.staging", beta));
  EXPECT_EQ(read_bytes(beta / "pellmar-amd.exe"), "rc new");
  EXPECT_EQ(read_bytes(other / "pellmar-amd.exe"), "another version");
  EXPECT_EQ(listing(dir.path()),
            (std::vector<std::string>{"v2.4.0", "v2.4.0-rc", "v2.4.0-rc.replaced"}));
}

// --- Rollback and install folder ---------------------------------------------------------

class SelectionTest : public InstallTest {
 protected:
  // The executable alone makes a version count as installed for these tests; neither a manifest
  // nor a true program is needed.
  void installed(const std::string& tag) { write_bytes(root() / tag / "pellmar-amd.exe", "exe"); }
  void configure(const std::string& selected, const std::string& previous) {
    // Starts from the stored config, so settings other than these two stay as they were.
    Config config = load_config();
    config.selected = selected;
    config.previous_engine = previous;
    ASSERT_TRUE(write_config(config));
  }
  std::pair<std::string, std::string> selection() {
    const Config config = load_config();
    return {config.selected, config.previous_engine};
  }
};

TEST_F(SelectionTest, RollbackGoesThereAndBack) {
  installed("v2.4.0");
  installed("v2.5.0");
  installed("v2.5.0-beta.1");
  configure("v2.5.0", "");
  // Without a tag the stored previous version is the target, and here it is empty.
  auto result = rollback_engine(std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "there is no previous version to go back to");

  // The white space around the tag is trimmed first. The versions then change places: the one left
  // becomes the previous one, which is why repeated rollbacks go back and forth.
  ASSERT_TRUE(rollback_engine("\u3000 v2.4.0\u00a0"));
  EXPECT_EQ(selection(), (std::pair<std::string, std::string>{"v2.4.0", "v2.5.0"}));
  ASSERT_TRUE(rollback_engine(std::nullopt));
  EXPECT_EQ(selection(), (std::pair<std::string, std::string>{"v2.5.0", "v2.4.0"}));
  ASSERT_TRUE(rollback_engine(std::nullopt));
  EXPECT_EQ(selection(), (std::pair<std::string, std::string>{"v2.4.0", "v2.5.0"}));

  // Tags that do not qualify fall back to the stored previous version.
  for (const std::string tag : {"v2.4.0", "v9.0.0", "v2.5.0-BETA.1", "2.5.0", ""}) {
    configure("v2.4.0", "v2.5.0");
    ASSERT_TRUE(rollback_engine(tag)) << tag;
    EXPECT_EQ(selection(), (std::pair<std::string, std::string>{"v2.5.0", "v2.4.0"})) << tag;
  }
  // The stored previous version equals the selected one, so it is no way back either.
  configure("v2.4.0", "v2.4.0");
  result = rollback_engine("v2.4.0");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "there is no previous version to go back to");

  // A selection that is not installed stands for the newest installed version.
  configure("v3.0.0", "");
  // The newest installed version is v2.5.0, since its beta ranks below it. It takes the place of
  // the missing v3.0.0 and so becomes the previous version.
  ASSERT_TRUE(rollback_engine("v2.4.0"));
  EXPECT_EQ(selection(), (std::pair<std::string, std::string>{"v2.4.0", "v2.5.0"}));

  fakes_.processes.set({{5, "pellmar-amd.exe"}});
  result = rollback_engine("v2.5.0");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kRefusal);
  EXPECT_EQ(selection(), (std::pair<std::string, std::string>{"v2.4.0", "v2.5.0"}));
}

// The write test's file is made anew: a link planted at its name keeps its target.
TEST_F(SelectionTest, ALinkAtTheWriteTestNameIsReplacedAndItsTargetKept) {
  const fs::path folder = data_.temp.path() / "Games" / "PEllmarMorva";
  const fs::path outside = data_.temp.path() / "outside.txt";
  write_bytes(outside, "mine");
  fs::create_directories(folder);
  // The name contains the process id, and the code under test runs in this same process, so the
  // link sits exactly where the write test will put its file.
  PM_TEST_LINK(outside, folder / (".write-test-" + std::to_string(current_process_id())));
  const auto result = set_install_dir(folder.string());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read_bytes(outside), "mine");
  // Neither the link nor the test file remains, so trying a folder leaves no trace in it.
  EXPECT_EQ(listing(folder), std::vector<std::string>{});
  EXPECT_EQ(load_config().install_dir, folder.string());
}

TEST_F(SelectionTest, InstallFolderIsTestedNamedAndStored) {
  const fs::path games = data_.temp.path() / "Games";
  auto result = set_install_dir("  " + games.string() + "  ");
  ASSERT_TRUE(result) << result.error();
  // The given folder is not used directly: a folder of the launcher's own is added below it,
  // created with any missing parents, and stored.
  EXPECT_EQ(load_config().install_dir, (games / "PEllmarMorva").string());
  EXPECT_TRUE(fs::is_directory(games / "PEllmarMorva"));
  EXPECT_EQ(listing(games / "PEllmarMorva"), std::vector<std::string>{});
  EXPECT_EQ((*result)["versions_path"].is_string(), true);

  // The last component is compared without regard to case, and the spelling the user gave is what
  // gets stored.
  ASSERT_TRUE(set_install_dir((games / "pellmarMORVA").string()));
  EXPECT_EQ(load_config().install_dir, (games / "pellmarMORVA").string());
  // A folder given with a separator at its end still has the folder word as its last
  // component, and gets no second one.
  ASSERT_TRUE(set_install_dir((games / "PEllmarMorva").string() + "/"));
  EXPECT_EQ(load_config().install_dir, (games / "PEllmarMorva").string() + "/");
  EXPECT_FALSE(fs::exists(games / "PEllmarMorva" / "PEllmarMorva"));
  // White space is trimmed as Unicode defines it (a no-break space, an ideographic space).
  ASSERT_TRUE(set_install_dir("\u00a0" + games.string() + "\u3000"));
  EXPECT_EQ(load_config().install_dir, (games / "PEllmarMorva").string());
  ASSERT_TRUE(set_install_dir(games.string() + "/"));
  // The separator at the end is used as it is, so the stored path has neither a doubled nor a
  // changed one.
  EXPECT_EQ(load_config().install_dir, games.string() + "/PEllmarMorva");

  // A relative path, network shares in both spellings, a path with a `..` component, and a drive
  // letter without a root.
  for (const std::string& bad :
       std::vector<std::string>{"relative/folder", "//server/share", "\\\\server\\share",
                                (games / ".." / "x").string(), "C:"}) {
    result = set_install_dir(bad);
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error(), "choose a folder on a local drive");
  }
  EXPECT_EQ(load_config().install_dir, games.string() + "/PEllmarMorva");

  write_bytes(data_.temp.path() / "a-file", "x");
  // A folder cannot be created below a file, so this path passes the check of its form and fails
  // when it is tried.
  result = set_install_dir((data_.temp.path() / "a-file" / "below").string());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("cannot use that folder: ")) << result.error();

  fakes_.processes.set({{5, "pellmar-amd.exe"}});
  result = set_install_dir((data_.temp.path() / "Other").string());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kRefusal);
  // The running game is noticed before the folder is tried; otherwise the refusal would leave a
  // new folder behind.
  EXPECT_FALSE(fs::exists(data_.temp.path() / "Other"));
  fakes_.processes.set({});

  // Only white space is not an error: it trims to nothing and clears the stored choice.
  ASSERT_TRUE(set_install_dir("   "));
  EXPECT_EQ(load_config().install_dir, "");
}

}  // namespace
}  // namespace pm
