/*
 * Checks how log_tail_lines turns a log into a short list of clean lines: a missing file gives an
 * empty list, and the bytes read, the number of lines and their length are all bounded.
 */
#include "prepare/start_facts.hpp"

#include <gtest/gtest.h>

#include "support/data_folder.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using Names = std::vector<std::string>;

TEST(StartFacts, LogTail) {
  DataFolder data;
  const fs::path log = data.temp.path() / "x.log";
  EXPECT_TRUE(log_tail_lines(log).empty());
  DataFolder::write_file(log, "one\r\n  \t\n\x1b[31mtwo\x1b[0m  \n\tthree\x07\xFF\n");
  EXPECT_EQ(log_tail_lines(log), (Names{"one", "two", "\tthree\xEF\xBF\xBD"}));

  std::string many;
  for (int i = 0; i < 40; ++i) many += "line " + std::to_string(i) + "\n";
  many += std::string(500, 'w') + "\n";
  DataFolder::write_file(log, many);
  const auto lines = log_tail_lines(log);
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines.front(), "line 11");
  EXPECT_EQ(lines.back(), std::string(400, 'w'));

  // Only the last 64 KiB, its first, cut line dropped.
  DataFolder::write_file(log, std::string(70'000, 'a') + "\nlast\n");
  EXPECT_EQ(log_tail_lines(log), Names{"last"});
}

}  // namespace
}  // namespace pm
