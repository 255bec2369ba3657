// Redaction cases that every build answers alike, the one without ICU included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/redact.hpp"
#include "support/data_folder.hpp"

namespace pm {
namespace {

struct Case {
  std::vector<std::string> values;
  std::string text;
  std::string want;
};

// A personal value is found in the other form of its accents (one character, or a letter and
// combining accents) and in another letter case; a name without the accent is another name.
TEST(RedactForms, PersonalValuesUnderCanonicalEquivalence) {
  const std::string composed = "J\u00f3zef";
  const std::string decomposed = "Jo\u0301zef";
  const Case cases[] = {
      {{composed}, "by " + decomposed + " here", "by <hidden> here"},
      {{composed}, "by JO\u0301ZEF", "by <hidden>"},
      {{decomposed}, "by J\u00d3ZEF.", "by <hidden>."},
      {{decomposed}, "C:\\Users\\j\u00f3zef\\x", "C:\\Users\\<hidden>\\x"},
      {{composed}, "by Jozef", "by Jozef"},
      // Two accents on one letter, and letters of other scripts.
      {{"Nguy\u1ec5n"}, "NGUYE\u0302\u0303N", "<hidden>"},
      {{"\u03a3\u03bf\u03c6\u03af\u03b1"}, "\u03a3\u039f\u03a6\u0399\u0301\u0391", "<hidden>"},
      {{"\u0419\u043e\u0441\u0438\u0444"}, "\u0438\u0306\u043e\u0441\u0438\u0444", "<hidden>"},
      // The letters around a match stay whole, in whichever form they stand.
      {{"zef"}, "J\u00f3zef Jo\u0301zef", "J\u00f3<hidden> Jo\u0301<hidden>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redact_text(c.text, c.values), c.want) << c.text;
  }
}

// A value of several words is found whatever white space stands between them in the text, and
// a value whose last letter bears accents also when further marks follow them (which the
// decomposition may have put before them).
TEST(RedactForms, PersonalValuesWithOtherSpacesAndFurtherMarks) {
  const std::string name = "Joaqu\u00edn P\u00e9rez";
  const std::string jose = "Jos\u00e9";
  const Case cases[] = {
      {{name}, "for Joaqu\u00edn  P\u00e9rez.", "for <hidden>."},
      {{name}, "for JOAQU\u00cdN\tP\u00c9REZ.", "for <hidden>."},
      {{name}, "for Joaqu\u00edn\u00a0P\u00e9rez", "for <hidden>"},
      {{name}, "for Joaqu\u00edn\u2003\r\nP\u00e9rez", "for <hidden>"},
      {{"Joaqu\u00edn  P\u00e9rez"}, "for Joaqu\u00edn P\u00e9rez", "for <hidden>"},
      {{name}, "for Joaqu\u00ednP\u00e9rez", "for Joaqu\u00ednP\u00e9rez"},
      {{jose}, "by Jos\u00e9\u0323 here", "by <hidden> here"},
      {{jose}, "by JOSE\u0323\u0301", "by <hidden>"},
      {{jose}, "by Jose\u0301\u0300, Jos\u00e9e", "by <hidden>, <hidden>e"},
      {{jose}, "by Jose\u0323 and Jose", "by Jose\u0323 and Jose"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redact_text(c.text, c.values), c.want) << c.text;
  }
}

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

// The account's name, home folder and host name as the system gives them join the values,
// also where no environment variable holds them.
TEST(RedactForms, PersonalValuesTakeTheAccountOfTheSystem) {
  test::DataFolder data;
  data.fakes.env.vars = {{"USERNAME", "ana"}};
  data.fakes.account.facts = {"j\u00f3zef", "/home/j\u00f3zef", "\xff-pc"};
  EXPECT_EQ(personal_values(), (std::vector<std::string>{"ana", "j\u00f3zef", "/home/j\u00f3zef"}));
  data.fakes.account.facts = {std::nullopt, "", "workstation-7"};
  EXPECT_EQ(personal_values(), (std::vector<std::string>{"ana", "workstation-7"}));
  EXPECT_EQ(redact_text("seen on WORKSTATION-7", personal_values()), "seen on <hidden>");
}

}  // namespace
}  // namespace pm
