#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

namespace pm {
namespace {

TEST(CommandTable, HoldsEveryCommandOnce) {
  auto table = command_table();
  EXPECT_EQ(table.size(), 77u);
  std::size_t sync = 0;
  for (const auto& def : table) {
    EXPECT_EQ(find_command(def.name), &def) << def.name;
    if (def.mode == CommandMode::Synchronous) ++sync;
  }
  EXPECT_EQ(sync, 35u);
}

}  // namespace
}  // namespace pm
