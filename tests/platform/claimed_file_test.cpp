#include "platform/claimed_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

// A name that cannot be created for a reason other than being taken is the system's error,
// at once: trying the next candidates instead (or answering that all are taken) would send a
// writer that numbers its names on for ever. Both failures hold for every account, root too.
TEST(ClaimNewFile, ACreationThatFailsOtherwiseThanByATakenNameIsTheError) {
  test::TempDir dir;
  const fs::path file = dir.path() / "a-file";
  std::ofstream(file) << "x";
  const fs::path taken = dir.path() / "taken";
  std::ofstream(taken) << "x";
  const fs::path free = dir.path() / "free";
  const struct Case {
    const char* what;
    std::vector<fs::path> candidates;
  } cases[] = {
      {"below a file", {file / "claimed"}},
      {"a name too long", {dir.path() / std::string(300, 'n')}},
      {"the first taken, the second below a file", {taken, file / "claimed", free}},
  };
  for (const auto& c : cases) {
    const auto claimed =
        claim_new_file(c.candidates.size(), [&](std::size_t n) { return c.candidates[n]; });
    ASSERT_FALSE(claimed) << c.what;
    EXPECT_NE(claimed.error().find("(os error "), std::string::npos) << c.what;
    EXPECT_FALSE(path_is_taken(free)) << c.what;
  }
  // The same folder with a free name: that one is claimed, empty.
  const auto claimed = claim_new_file(2, [&](std::size_t n) { return n == 0 ? taken : free; });
  ASSERT_TRUE(claimed && *claimed);
  EXPECT_EQ(**claimed, free);
  EXPECT_EQ(fs::file_size(free), 0u);
}

}  // namespace
}  // namespace pm
