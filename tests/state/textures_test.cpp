/*
 * Builds tables files byte by byte in a temporary data folder and checks how they are judged,
 * looked up, searched for and copied. Each test lays out files first and then calls the code under
 * test. detect_tables joins the steps: it looks at the configured path and the default copy, and
 * searches the game folder and the user's folders when these do not settle the answer. It reads
 * the config from disk, so a changed Config counts only once it is written.
 */
#include "state/textures.hpp"

#include <gtest/gtest.h>

#include "state/config.hpp"
#include "support/data_folder.hpp"
#include "support/test_links.hpp"

namespace pm {
namespace {
namespace fs = std::filesystem;
using test::DataFolder;

// Stores a 16-bit word low byte first, so 0x8000 becomes 00 80. The string must already reach past
// at + 1, and the word must stay below 0x10000, because higher bits are cut off without notice.
void put_word(std::string& bytes, std::size_t at, std::uint32_t word) {
  bytes[at] = static_cast<char>(word & 0xFF);
  bytes[at + 1] = static_cast<char>(word >> 8);
}

// A tables file whose 128 rows each sum to 65,536 by their weights (1, 1, 2, 4, ...).
std::string valid_tables(char filler = '\x5A') {
  // Rows take only the first 128 x 18 = 2,304 bytes; the filler stays in the rest and in the
  // unused tail of short rows.
  std::string bytes(77'982, filler);
  for (std::size_t row = 0; row < 128; ++row) {
    // Rows 0 to 15 use 2 words and each further group of 16 uses one more, up to 9 words in rows
    // 112 to 127, which just fill the 18 bytes.
    const std::size_t words = row / 16 + 2;
    std::uint32_t remaining = 0x10000;
    // Each step gives the heaviest open word half of what remains, and the last two words share
    // the rest. Row 16 has 3 words: word 2 has weight 2 and gets 65,536 / 2 / 2 = 16,384, which
    // leaves 32,768, so words 0 and 1 get 16,384 each.
    for (std::size_t i = words - 1; i >= 2; --i) {
      const std::uint32_t weight = 1u << (i - 1);
      const std::uint32_t w = remaining / 2 / weight;
      put_word(bytes, row * 18 + 2 * i, w);
      remaining -= w * weight;
    }
    put_word(bytes, row * 18, remaining / 2);
    put_word(bytes, row * 18 + 2, remaining - remaining / 2);
  }
  return bytes;
}

class Tables : public ::testing::Test {
 protected:
  fs::path put(const fs::path& path, const std::string& bytes) {
    DataFolder::write_file(path, bytes);
    return path;
  }
  fs::path default_copy() const {
    return data.data_dir() / "providers" / "format-tables" / "bcpack-tables.bin";
  }
  fs::path home() const { return data.user_profile(); }
  // A failed ASSERT_TRUE leaves only this helper, so the calling test records the failure and
  // still runs on.
  void configure(const Config& config) { ASSERT_TRUE(write_config(config).has_value()); }

  DataFolder data;
};

TEST_F(Tables, FileCheck) {
  const fs::path dir = data.temp.path() / "t";
  EXPECT_TRUE(bcpack_tables_file_ok(put(dir / "valid.bin", valid_tables())));
  // Bytes from 2,304 on are not looked at.
  EXPECT_TRUE(bcpack_tables_file_ok(put(dir / "filler.bin", valid_tables('\0'))));

  std::string row0_zero = valid_tables();
  put_word(row0_zero, 0, 0);
  put_word(row0_zero, 2, 0x10000 - 1);  // would still be 65,535 + 0, and a zero word
  EXPECT_FALSE(bcpack_tables_file_ok(put(dir / "zero.bin", row0_zero)));

  std::string last_row_off = valid_tables();
  // Row 127 holds nine words of 256, so a first word of 1 brings its sum down to 65,281. The
  // refusal shows that the check reaches the last row.
  put_word(last_row_off, 127 * 18, 1);
  EXPECT_FALSE(bcpack_tables_file_ok(put(dir / "last.bin", last_row_off)));

  // Row 16: 32,768 + 16,384 + 2 x 8,192.
  std::string row16 = valid_tables();
  put_word(row16, 16 * 18, 0x8000);
  put_word(row16, 16 * 18 + 2, 0x4000);
  put_word(row16, 16 * 18 + 4, 0x2000);
  EXPECT_TRUE(bcpack_tables_file_ok(put(dir / "row16.bin", row16)));

  EXPECT_FALSE(bcpack_tables_file_ok(put(dir / "short.bin", valid_tables().substr(1))));
  EXPECT_FALSE(bcpack_tables_file_ok(put(dir / "long.bin", valid_tables() + "x")));
  EXPECT_FALSE(bcpack_tables_file_ok(dir / "missing.bin"));
  fs::create_directories(dir / "folder.bin");
  EXPECT_FALSE(bcpack_tables_file_ok(dir / "folder.bin"));
}

TEST_F(Tables, ALinkToAValidFileIsAValidFile) {
  const fs::path dir = data.temp.path() / "t";
  put(dir / "valid.bin", valid_tables());
  PM_TEST_LINK(dir / "valid.bin", dir / "link.bin");
  EXPECT_TRUE(bcpack_tables_file_ok(dir / "link.bin"));
}

TEST_F(Tables, CurrentFile) {
  EXPECT_EQ(default_bcpack_tables_path(), default_copy());
  EXPECT_EQ(bcpack_tables_path(""), std::nullopt);
  // One byte is no valid tables file, yet its path is returned: this lookup does not judge
  // contents, which is left to bcpack_tables_file_ok.
  const fs::path mine = put(data.temp.path() / "mine.bin", "x");
  EXPECT_EQ(bcpack_tables_path(mine.string()), mine);
  EXPECT_EQ(bcpack_tables_path((data.temp.path() / "gone.bin").string()), std::nullopt);
  put(default_copy(), "y");
  EXPECT_EQ(bcpack_tables_path((data.temp.path() / "gone.bin").string()), default_copy());
  EXPECT_EQ(bcpack_tables_path(data.temp.path().string()), default_copy());  // a folder
  data.forget_local_app_data();
  EXPECT_EQ(default_bcpack_tables_path().error(), "LOCALAPPDATA is not set");
}

TEST_F(Tables, SearchOrderDepthAndBudget) {
  const fs::path root = data.temp.path() / "root";
  put(root / "a" / "b" / "deep.BIN", valid_tables());
  // The search takes the budget by reference and spends from it, so it is set again before each
  // call.
  std::size_t budget = 100;
  // Depth 2 allows two folders below root, a and then b; depth 1 stops in a. The upper-case
  // extension counts as .bin.
  EXPECT_EQ(find_file_in_tree(root, 2, budget), root / "a" / "b" / "deep.BIN");
  budget = 100;
  EXPECT_EQ(find_file_in_tree(root, 1, budget), std::nullopt);

  // A folder's own files come before its subfolders.
  put(root / "a" / "near.bin", valid_tables());
  budget = 100;
  EXPECT_EQ(find_file_in_tree(root, 2, budget), root / "a" / "near.bin");

  // Every entry costs one: root's "a" and a's two entries.
  budget = 3;
  EXPECT_EQ(find_file_in_tree(root, 2, budget), root / "a" / "near.bin");
  // This pays for root's "a" and one of the two entries in it, so the search ends with nothing
  // although near.bin lies within the depth.
  budget = 2;
  EXPECT_EQ(find_file_in_tree(root, 2, budget), std::nullopt);
  EXPECT_EQ(budget, 0u);

  // Names that do not qualify, and a file of the right size that fails the check.
  const fs::path names = data.temp.path() / "names";
  put(names / ".bin", valid_tables());
  put(names / "bin", valid_tables());
  put(names / "tables.bin2", valid_tables());
  put(names / "bad.bin", std::string(77'982, '\0'));
  budget = 100;
  EXPECT_EQ(find_file_in_tree(names, 2, budget), std::nullopt);
  EXPECT_EQ(budget, 96u);
}

TEST_F(Tables, FoundTwoLevelsBelowDownloadsIsCopied) {
  const fs::path found = put(home() / "Downloads" / "x" / "y" / "Tables.BIN", valid_tables());
  put(home() / "Downloads" / "x" / "y" / "z" / "deeper.bin", valid_tables());

  auto answer = detect_tables();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["status"], "copied");
  // The answer names the file that was found, while the config gets the path of the copy. The
  // second call therefore reports the copy.
  EXPECT_EQ((*answer)["path"], found.string());
  EXPECT_TRUE(bcpack_tables_file_ok(default_copy()));
  EXPECT_EQ(load_config().tables_path, default_copy().string());
  const Json& state = (*answer)["state"];
  EXPECT_EQ(state["tables_ok"], true);
  EXPECT_EQ(state["config"]["tables_path"], default_copy().string());

  // Now the copy is current.
  answer = detect_tables();
  EXPECT_EQ((*answer)["status"], "ok");
  EXPECT_EQ((*answer)["path"], default_copy().string());
}

// The copy replaces whatever stands at the default path; a link there is not written
// through, so the file it points to stays as it was.
TEST_F(Tables, CopyReplacesALinkInsteadOfWritingThroughIt) {
  const fs::path elsewhere = put(data.temp.path() / "player" / "notes.bin", "my notes");
  fs::create_directories(default_copy().parent_path());
  PM_TEST_LINK(elsewhere, default_copy());
  put(home() / "Downloads" / "t.bin", valid_tables());

  auto answer = detect_tables();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["status"], "copied");
  EXPECT_TRUE(DataFolder::read_file(elsewhere) == "my notes") << "the linked file is untouched";
  EXPECT_FALSE(test::is_link(default_copy()));
  EXPECT_TRUE(bcpack_tables_file_ok(default_copy()));
}

TEST_F(Tables, ThreeLevelsDownIsTooDeep) {
  put(home() / "Downloads" / "x" / "y" / "z" / "tables.bin", valid_tables());
  auto answer = detect_tables();
  EXPECT_EQ((*answer)["status"], "missing");
  EXPECT_EQ((*answer)["path"], "");
  EXPECT_FALSE(fs::exists(default_copy()));
}

TEST_F(Tables, LinksInsideRootsAreNotEntered) {
  const fs::path outside = data.temp.path() / "outside";
  put(outside / "tables.bin", valid_tables());
  fs::create_directories(home() / "Desktop");
  PM_TEST_FOLDER_LINK(outside, home() / "Desktop" / "linked");
  PM_TEST_LINK(outside / "tables.bin", home() / "Desktop" / "file-link.bin");
  // Both links lead to a valid file, so "missing" shows that neither was followed.
  EXPECT_EQ((*detect_tables())["status"], "missing");

  // A root that is itself a link to a folder is searched.
  fs::remove_all(home() / "Documents");
  // The link needs a free name, so the real Documents folder had to go first. The answer gives the
  // path through the link, not its target.
  PM_TEST_FOLDER_LINK(outside, home() / "Documents");
  auto answer = detect_tables();
  EXPECT_EQ((*answer)["status"], "copied");
  EXPECT_EQ((*answer)["path"], (home() / "Documents" / "tables.bin").string());
}

TEST_F(Tables, GameFolderIsSearchedFirst) {
  Config config = load_config();
  config.game_dir = (data.temp.path() / "game").string();
  configure(config);
  const fs::path in_game = put(data.temp.path() / "game" / "t.bin", valid_tables());
  put(home() / "Downloads" / "t.bin", valid_tables());
  EXPECT_EQ((*detect_tables())["path"], in_game.string());
}

TEST_F(Tables, ConfiguredPathCases) {
  Config config = load_config();
  config.tables_path = (data.temp.path() / "gone.bin").string();
  configure(config);
  // This valid file stays in reach for the whole test, so an answer of "ok" or "invalid" means
  // that no search result was used. The cases build on each other through the config and the
  // default copy left on disk.
  put(home() / "Downloads" / "t.bin", valid_tables());

  // Missing configured file, valid default copy: ok with the copy.
  put(default_copy(), valid_tables());
  auto answer = detect_tables();
  EXPECT_EQ((*answer)["status"], "ok");
  EXPECT_EQ((*answer)["path"], default_copy().string());

  // Missing configured file, failing default copy: invalid, and no search.
  put(default_copy(), "broken");
  answer = detect_tables();
  EXPECT_EQ((*answer)["status"], "invalid");
  EXPECT_EQ((*answer)["path"], default_copy().string());
  EXPECT_EQ(DataFolder::read_file(default_copy()), "broken");

  // A configured file that fails: invalid with that file.
  const fs::path bad = put(data.temp.path() / "bad.bin", "bad");
  config.tables_path = bad.string();
  configure(config);
  answer = detect_tables();
  EXPECT_EQ((*answer)["status"], "invalid");
  EXPECT_EQ((*answer)["path"], bad.string());

  // Empty configured path and a failing copy: the search runs and overwrites the copy.
  config.tables_path.clear();
  configure(config);
  answer = detect_tables();
  EXPECT_EQ((*answer)["status"], "copied");
  EXPECT_TRUE(bcpack_tables_file_ok(default_copy()));

  // Missing configured file and no default copy: the search runs too.
  fs::remove(default_copy());
  // The last search wrote the default path into the config file, so the missing path is set again.
  config.tables_path = (data.temp.path() / "gone.bin").string();
  configure(config);
  answer = detect_tables();
  EXPECT_EQ((*answer)["status"], "copied");
  EXPECT_EQ(load_config().tables_path, default_copy().string());
}

TEST_F(Tables, NoRootsAndCommand) {
  data.fakes.env.vars.erase("USERPROFILE");
  data.fakes.env.folders.erase(KnownFolder::UserProfile);
  // A valid file waits in the profile folder, but with both the variable and the known folder gone
  // nothing leads the search there.
  put(home() / "Downloads" / "t.bin", valid_tables());
  auto answer = test::call_command("detect_tables");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["status"], "missing");
  EXPECT_TRUE((*answer)["state"].is_object());
  // Sorted by name, "path" would come before "state" and "status", so this holds the answer to its
  // own key order.
  EXPECT_EQ((*answer).begin().key(), "status");
}

TEST_F(Tables, CopyFailsWithoutDataFolder) {
  put(home() / "Downloads" / "t.bin", valid_tables());
  data.forget_local_app_data();
  EXPECT_EQ(detect_tables().error(), "LOCALAPPDATA is not set");
}

}  // namespace
}  // namespace pm
