#include "launch/readiness.hpp"

#include <gtest/gtest.h>

#include "launch/launch_fixture.hpp"

namespace pm {
namespace {

TEST(VersionReadiness, FindsTheVersionAndPowerShell) {
  test::LaunchFixture f;
  f.data.install_version("v2.4.0", "script");
  // A complete version: nothing to repair, so no download client is built either.
  EXPECT_EQ(ensure_version_ready("v2.4.0"), false);
  EXPECT_EQ(ensure_version_ready("2.4.0").error(), "invalid version");
  EXPECT_EQ(ensure_version_ready("v2.9.0").error(), "this version is not installed");
  f.data.fakes.env.vars.erase("PATH");
  EXPECT_EQ(ensure_version_ready("v2.4.0").error(), "PowerShell 7 is required");
}

}  // namespace
}  // namespace pm
