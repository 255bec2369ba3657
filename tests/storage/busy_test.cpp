/*
 * Checks the two gates a storage change passes: whether something running forbids it, and the
 * exclusive hold on the flag that says caches are being deleted. Both work through process-wide
 * flags, so the two tests declare a FlagsReset, whose destructor clears them even when an ASSERT
 * leaves the test early.
 */
#include "storage/busy.hpp"

#include <gtest/gtest.h>

#include "support/fakes.hpp"
#include "tasks/operation_flags.hpp"

namespace pm {
namespace {

struct FlagsReset {
  ~FlagsReset() {
    operation_flags().caches_deleting = false;
    operation_flags().prepare_running = false;
  }
};

TEST(StorageBusy, TheFirstReasonInOrderDecides) {
  test::FakeServices fakes;
  FlagsReset reset;
  const struct Case {
    bool deleting;
    bool preparing;
    std::vector<ProcessInfo> processes;
    std::optional<std::string> answer;
    int process_lists;
  } cases[] = {
      {true,
       true,
       {{1, "pellmar-amd.exe"}},
       "the caches are being deleted: wait for it to finish",
       0},
      {false,
       true,
       {{1, "pellmar-amd.exe"}},
       "a shader preparation is running: wait for it or cancel it first",
       0},
      {false, false, {{1, "PELLMAR-AMD.EXE"}}, "close the game first", 1},
      {false, false, {{2, "game_scarlett_master.exe"}}, "close the game first", 2},
      {false, false, {{2, "Game_Scarlett_Master.EXE"}}, "close the game first", 2},
      {false, false, {{3, "explorer.exe"}}, std::nullopt, 2},
      {false, false, {}, std::nullopt, 2},
  };
  for (const auto& c : cases) {
    operation_flags().caches_deleting = c.deleting;
    operation_flags().prepare_running = c.preparing;
    fakes.processes.set(c.processes);
    // The count starts again for this row, because process_lists is the cost of one check: 0 when
    // a flag already answers, 1 when the first listing finds the game, 2 when a second listing is
    // needed.
    fakes.processes.calls = 0;
    EXPECT_EQ(check_storage_busy(), c.answer);
    EXPECT_EQ(fakes.processes.calls.load(), c.process_lists);
  }
  // No process list to ask: nothing runs.
  fakes.processes.error = "no process list";
  EXPECT_EQ(check_storage_busy(), std::nullopt);
}

TEST(CachesDeletingHold, OneHolderAtATimeAndClearedByItsHolderOnly) {
  FlagsReset reset;
  {
    auto first = CachesDeletingHold::take();
    ASSERT_TRUE(first);
    EXPECT_TRUE(operation_flags().caches_deleting.load());
    EXPECT_FALSE(CachesDeletingHold::take()) << "a second taker must not go on";
    EXPECT_TRUE(operation_flags().caches_deleting.load()) << "nor clear the first one's flag";
    // The move hands over the duty to clear the flag. Resetting the emptied holder must therefore
    // leave it set; it falls when "moved" goes out of the block.
    auto moved = std::move(*first);
    first.reset();
    EXPECT_TRUE(operation_flags().caches_deleting.load());
  }
  EXPECT_FALSE(operation_flags().caches_deleting.load());
}

}  // namespace
}  // namespace pm
