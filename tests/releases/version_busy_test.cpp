/*
 * Checks that a version tag has one holder at a time and that letting go of it frees the tag
 * again.
 */
#include "releases/version_busy.hpp"

#include <gtest/gtest.h>

namespace pm {
namespace {

TEST(VersionBusy, SecondTakeOfTheSameTagIsRefusedUntilTheFirstEnds) {
  auto first = VersionBusy::take("v2.4.0");
  ASSERT_TRUE(first);
  EXPECT_FALSE(VersionBusy::take("v2.4.0"));
  EXPECT_TRUE(VersionBusy::take("v2.5.0"));  // other tags are free
  first.reset();
  EXPECT_TRUE(VersionBusy::take("v2.4.0"));
}

}  // namespace
}  // namespace pm
