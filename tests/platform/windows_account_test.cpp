#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/account.hpp"
#include "platform/services.hpp"

namespace pm {
namespace {

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The system names the same account and machine as the variables Windows sets for it.
TEST(WindowsAccount, AnswersTheAccountOfThisProcess) {
  const AccountFacts facts = native_account().account();
  const auto var = [](const char* name) { return native_services().env->var(name).value_or(""); };
  ASSERT_TRUE(facts.user_name);
  EXPECT_EQ(lower(*facts.user_name), lower(var("USERNAME")));
  ASSERT_TRUE(facts.home_folder);
  EXPECT_EQ(lower(*facts.home_folder), lower(var("USERPROFILE")));
  ASSERT_TRUE(facts.host_name);
  EXPECT_FALSE(facts.host_name->empty());
  // The DNS host name is the computer's NetBIOS name (COMPUTERNAME) where that one is short.
  const std::string netbios = lower(var("COMPUTERNAME"));
  if (netbios.size() < 15) {
    EXPECT_EQ(lower(*facts.host_name), netbios);
  }
}

}  // namespace
}  // namespace pm
