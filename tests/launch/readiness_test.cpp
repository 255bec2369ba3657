#include "launch/readiness.hpp"

#include <gtest/gtest.h>

#include "launch/launch_fixture.hpp"
#include "runtime/pwsh.hpp"

namespace pm {
namespace {

TEST(VersionReadiness, FindsTheVersionAndPowerShell) {
  test::LaunchFixture f;
  f.data.install_version("v2.1.0", "script");
  // A version whose runtime is never examined: nothing to repair, so no download client is
  // built either.
  EXPECT_EQ(ensure_version_ready("v2.1.0"), false);
  EXPECT_EQ(ensure_version_ready("2.1.0").error(), "invalid version");
  EXPECT_EQ(ensure_version_ready("v2.9.0").error(), "this version is not installed");
  // Without PowerShell 7 the private copy is installed first; the shipped pins of its parts
  // stand in, so it is refused before any request.
  f.data.fakes.env.vars.erase("PATH");
  EXPECT_EQ(ensure_version_ready("v2.1.0").error(), kPwshStandInText);
}

}  // namespace
}  // namespace pm
