/*
 * Sends open_link through the command dispatcher, as a caller would, and compares its answer with
 * what reached the fake opener. Known keys must open an address, while unknown keys must fail
 * before the opener is asked.
 */
#include "state/links_commands.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "commands/dispatcher.hpp"
#include "state/links.hpp"
#include "support/fakes.hpp"

namespace pm {
namespace {

// Keeps the outcome in two optionals, so a test can tell a success, a failure and no answer apart.
struct Answer : Responder {
  void resolve(std::string json) override { ok = std::move(json); }
  void reject(std::string text) override { err = std::move(text); }
  std::optional<std::string> ok, err;
};

std::shared_ptr<Answer> call(const char* name, Json args) {
  auto answer = std::make_shared<Answer>();
  // The tests read the answer right after this returns, so the command has to respond within the
  // dispatch.
  EXPECT_TRUE(dispatch_command(CommandCall{name, std::move(args), answer, nullptr}));
  return answer;
}

TEST(OpenLink, EveryKeyOpensAnHttpsAddress) {
  test::FakeServices fakes;
  for (const char* key : {"web", "releases", "morva-menu", "discord", "sunshine",
                          "sunshine-gamepad", "sunshine-web", "moonlight", "quillmark-mods"}) {
    auto answer = call("open_link", {{"which", key}});
    ASSERT_EQ(answer->ok, "null") << key;
    ASSERT_FALSE(fakes.opener.opened.empty());
    EXPECT_TRUE(fakes.opener.opened.back().starts_with("url:https://")) << key;
  }
  // Relies on the key order above: web is opened first and releases second.
  EXPECT_EQ(fakes.opener.opened[1], fakes.opener.opened[0] + "/releases");
  EXPECT_EQ(*link_address("sunshine-web"), "https://localhost:47990");
}

TEST(OpenLink, UnknownKeyOpensNothingAndOpenerFailurePassesOn) {
  test::FakeServices fakes;
  for (const char* key : {"Web", "web ", "", "file"}) {
    EXPECT_EQ(call("open_link", {{"which", key}})->err, "unknown link") << key;
  }
  EXPECT_TRUE(fakes.opener.opened.empty());
  fakes.opener.error = "no browser (os error 2)";
  EXPECT_EQ(call("open_link", {{"which", "web"}})->err, "no browser (os error 2)");
}

}  // namespace
}  // namespace pm
