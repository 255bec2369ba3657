// Redaction cases that every build answers alike, the one without ICU included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/redact.hpp"

namespace pm {
namespace {

struct Case {
  std::vector<std::string> values;
  std::string text;
  std::string want;
};

TEST(RedactForms, SecretsAfterTheSchemeAndEveryWebhook) {
  const Case cases[] = {
      {{}, "Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic <key>"},
      {{},
       "proxy-authorization: basic   QWxhZGRpbjpvcGVu==; next",
       "proxy-authorization: basic   <key>; next"},
      {{}, "{\"Authorization\": \"Basic dXNlcjpwYXNz\"}", "{\"Authorization\": \"Basic <key>\"}"},
      {{}, "Authorization: Basic", "Authorization: <key>"},
      {{}, "Authorization: Bearer abc", "Authorization: Bearer <key>"},
      {{},
       "a discord.com/api/webhooks/1/x b DISCORD.com/api/webhooks/2/y c",
       "a discord.com/api/webhooks/<key> b DISCORD.com/api/webhooks/<key> c"},
      {{},
       "discord.com/api/webhooks/ discord.com/api/webhooks/",
       "discord.com/api/webhooks/<key> discord.com/api/webhooks/<key>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redact_text(c.text, c.values), c.want) << c.text;
  }
}

}  // namespace
}  // namespace pm
