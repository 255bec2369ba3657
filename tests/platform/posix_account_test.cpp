#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "env_guard.hpp"
#include "platform/account.hpp"

namespace pm {
namespace {

// The facts come from the system, not from the Windows variables (which Linux does not set):
// the effective user's entry, HOME (the entry's folder without it) and the host name.
TEST(PosixAccount, AnswersTheSystemsOwnFacts) {
  test::EnvGuard guard;
  guard.set("USERNAME", std::nullopt);
  guard.set("USERPROFILE", std::nullopt);
  guard.set("COMPUTERNAME", std::nullopt);
  const passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  std::string host;
  std::getline(std::ifstream("/proc/sys/kernel/hostname"), host);

  guard.set("HOME", "/somewhere/else");
  AccountFacts facts = native_account().account();
  EXPECT_EQ(facts.user_name, std::string(entry->pw_name));
  EXPECT_EQ(facts.home_folder, "/somewhere/else");
  EXPECT_EQ(facts.host_name, host);

  guard.set("HOME", std::nullopt);
  facts = native_account().account();
  EXPECT_EQ(facts.home_folder, std::string(entry->pw_dir));
}

}  // namespace
}  // namespace pm
