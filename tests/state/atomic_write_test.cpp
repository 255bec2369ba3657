/*
 * Checks that atomic_write_file replaces a file through a neighbour with the extension .tmp, so
 * that the target holds either its old content or the new one. The tests run the real function
 * inside a temporary folder and then look at three places: the target, the temporary name and
 * whatever a link could have led to. A table of things planted at the temporary name feeds one
 * shared check, and the same guarantee is then tested through the save commands. The last test
 * lets threads race for one target.
 */
#include "state/atomic_write.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "support/data_folder.hpp"
#include "support/temp_dir.hpp"
#include "support/test_links.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;

TEST(AtomicWrite, TemporaryName) {
  // The last extension alone is swapped: "a.b.json" gives "a.b.tmp". A name without one gets .tmp
  // appended, and a leading dot does not start an extension, so ".profile" becomes ".profile.tmp"
  // and not ".tmp".
  const std::pair<const char*, const char*> cases[] = {
      {"dir/config.json", "dir/config.tmp"},
      {"history.json", "history.tmp"},
      {"a.b.json", "a.b.tmp"},
      {"notes", "notes.tmp"},
      {"dir/.profile", "dir/.profile.tmp"},
  };
  for (const auto& [target, temp] : cases) EXPECT_EQ(atomic_temp_path(target), fs::path(temp));
}

TEST(AtomicWrite, CreatesTheFolderAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  const fs::path target = dir.path() / "launcher" / "deeper" / "config.json";
  ASSERT_TRUE(atomic_write_file(target, "{\n}"));
  EXPECT_EQ(DataFolder::read_file(target), "{\n}");
  EXPECT_FALSE(fs::exists(dir.path() / "launcher" / "deeper" / "config.tmp"));

  // This second write finds a target with content, so it also shows that an existing file is
  // replaced and not appended to.
  ASSERT_TRUE(atomic_write_file(target, ""));
  EXPECT_EQ(DataFolder::read_file(target), "") << "an empty content writes an empty file";
}

TEST(AtomicWrite, FailedRenameKeepsTheTargetAndTheTemporaryFile) {
  test::TempDir dir;
  const fs::path target = dir.path() / "busy.json";
  fs::create_directories(target / "inside");  // a folder with content cannot be replaced
  auto written = atomic_write_file(target, "new");
  ASSERT_FALSE(written);
  // The refusal has to carry the system's error number in its text; the rest of the wording is
  // left open because it differs between platforms.
  EXPECT_NE(written.error().find(" (os error "), std::string::npos) << written.error();
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  // The content was complete before the rename failed, so it stays readable under the temporary
  // name.
  EXPECT_EQ(DataFolder::read_file(dir.path() / "busy.tmp"), "new");
}

TEST(AtomicWrite, FolderThatCannotBeCreated) {
  test::TempDir dir;
  // A plain file stands where a parent folder is needed, so "file/sub" cannot be created and the
  // write fails before there is a place for a temporary file.
  DataFolder::write_file(dir.path() / "file", "x");
  auto written = atomic_write_file(dir.path() / "file" / "sub" / "a.json", "x");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("(os error "), std::string::npos) << written.error();
}

// Whatever stands at the temporary name is removed, a link as a link: the content never
// lands in the link's target, a dangling link never creates its target, and the target ends
// up a plain file.
struct TemporaryNamePlant {
  std::string what;
  // Puts something at `temp`; `outside` is the folder a planted link may point into, and its files
  // must survive the write.
  std::function<void(const fs::path& temp, const fs::path& outside)> plant;
};

void expect_replaced_never_written_through(const std::vector<TemporaryNamePlant>& plants) {
  test::TempDir dir;
  const fs::path outside = dir.path() / "outside";
  const fs::path target = dir.path() / "launcher" / "config.json";
  const fs::path temp = dir.path() / "launcher" / "config.tmp";
  for (const auto& [what, plant] : plants) {
    SCOPED_TRACE(what);
    // Both folders are rebuilt for each plant, so nothing left by the previous one can decide the
    // outcome.
    fs::remove_all(dir.path() / "launcher");
    fs::remove_all(outside);
    DataFolder::write_file(outside / "precious.txt", "mine");
    DataFolder::write_file(target, "old");
    // The plant comes after the old target is written, because that write brings back the launcher
    // folder in which `temp` has to be created.
    plant(temp, outside);
    ASSERT_TRUE(atomic_write_file(target, "new"));
    EXPECT_EQ(DataFolder::read_file(target), "new");
    EXPECT_TRUE(is_plain_file(target));
    EXPECT_FALSE(path_is_taken(temp));
    EXPECT_EQ(DataFolder::read_file(outside / "precious.txt"), "mine");
    // "new.txt" is where the dangling link points, so it would appear if the content were written
    // through that link.
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_FALSE(fs::exists(outside / "config.json"));
  }
}

TEST(AtomicWrite, WhatStandsAtTheTemporaryNameIsReplaced) {
  expect_replaced_never_written_through({
      {"leftover of a killed write",
       [](const fs::path& temp, const fs::path&) { DataFolder::write_file(temp, "{\"half"); }},
      {"empty folder", [](const fs::path& temp, const fs::path&) { fs::create_directory(temp); }},
  });
}

TEST(AtomicWrite, ALinkAtTheTemporaryNameIsReplacedNeverWrittenThrough) {
  PM_NEED_LINKS();
  expect_replaced_never_written_through({
      {"link to a file",
       [](const fs::path& temp, const fs::path& outside) {
         test::make_test_link(outside / "precious.txt", temp);
       }},
      {"dangling link",
       [](const fs::path& temp, const fs::path& outside) {
         test::make_test_link(outside / "new.txt", temp);
       }},
      {"link to a folder",
       [](const fs::path& temp, const fs::path& outside) {
         test::make_test_folder_link(outside, temp);
       }},
  });
}

// The commands that write the launcher's own files go through the same write.
TEST(AtomicWrite, SavingCommandsNeverWriteThroughALinkAtTheTemporaryName) {
  DataFolder data;
  const fs::path outside = data.temp.path() / "outside.txt";
  DataFolder::write_file(outside, "mine");
  data.write_config("{}");
  data.write_settings("PELLMAR_PANEL=0\n");
  // One link for each command below: config.tmp lies beside the configuration and amd-settings.tmp
  // beside the settings. Both lead to the same outside file, so one comparison at the end covers
  // the two writes.
  PM_TEST_LINK(outside, data.launcher_dir() / "config.tmp");
  PM_TEST_LINK(outside, data.data_dir() / "amd-settings.tmp");

  auto state = test::call_command("get_state");
  ASSERT_TRUE(state.has_value()) << state.error();
  Json config = state->at("config");
  config["skip_intro"] = true;
  auto saved = test::call_command("save_config", {{"config", config}});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  saved = test::call_command("save_settings", {{"settings", {{"PELLMAR_PANEL", "1"}}}});
  ASSERT_TRUE(saved.has_value()) << saved.error();

  EXPECT_EQ(DataFolder::read_file(outside), "mine");
  EXPECT_TRUE(is_plain_file(data.config_path()));
  EXPECT_TRUE(is_plain_file(data.settings_path()));
  EXPECT_NE(data.config_text()->find("\"skip_intro\": true"), std::string::npos);
  EXPECT_NE(data.settings_text()->find("PELLMAR_PANEL=1\n"), std::string::npos);
}

// Writers of one target share the temporary name; each reader must still see one whole
// content, never a mix of two.
TEST(AtomicWrite, ConcurrentWritersNeverMixContents) {
  test::TempDir dir;
  const fs::path target = dir.path() / "shared.json";
  std::vector<std::thread> writers;
  for (char c : std::string("abcdefgh")) {
    writers.emplace_back([&, c] {
      // Each writer repeats its own letter, which makes a mix visible. Only 'a' writes 200000
      // characters, so a shorter content laid over a longer one would show as a foreign tail or a
      // wrong size.
      const std::string content(c == 'a' ? 200000 : 100000, c);
      // A failed ASSERT returns from this lambda alone: that writer stops and the others go on.
      for (int i = 0; i < 5; ++i) ASSERT_TRUE(atomic_write_file(target, content));
    });
  }
  for (auto& t : writers) t.join();
  // Which writer comes last is not fixed, so the first character tells whose content this is, and
  // the expected size follows from it.
  const auto content = DataFolder::read_file(target);
  ASSERT_TRUE(content && !content->empty());
  EXPECT_EQ(content->find_first_not_of(content->front()), std::string::npos);
  EXPECT_EQ(content->size(), content->front() == 'a' ? 200000u : 100000u);
}

}  // namespace
}  // namespace pm
