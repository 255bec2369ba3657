#include "report/redact.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <random>
#include <string>
#include <vector>

#include "report/case_fold.hpp"
#include "support/data_folder.hpp"
#include "util/ascii.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

struct Case {
  const char* text;
  const char* want;
};

std::vector<std::string> no_values;

TEST(Redact, PersonalValuesInAnyLetterCase) {
  const std::vector<std::string> values = {
      "C:\\Users\\Ana", "C:\\Users\\Ana\\AppData\\Local\\Temp", "Ana", "Jo", " Li ", "ŁUKASZ"};
  const Case cases[] = {
      // The longer value goes first and becomes one placeholder.
      {"temp C:\\Users\\Ana\\AppData\\Local\\Temp\\x", "temp <hidden>\\x"},
      {"c:\\users\\ana\\file", "<hidden>\\file"},
      // Three letters are hidden anywhere, also inside longer words; two are never.
      {"ANAlysis by jo and li", "<hidden>lysis by jo and li"},
      // Letters beyond ASCII in another case.
      {"user łukasz / Łukasz", "user <hidden> / <hidden>"},
      {"nothing here\r\n", "nothing here\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_text(c.text, values), c.want) << c.text;
}

TEST(Redact, PersonalValuesAcrossCharactersOfOtherLengths) {
  // Characters whose folded forms have other lengths (İ, ẞ) elsewhere in the text do not stop
  // the value from being found in any case, and a match never cuts a character.
  const std::vector<std::string> values = {"Straße", "Σοφία"};
  const Case cases[] = {
      {"İstanbul STRASSE 5", "İstanbul <hidden> 5"},
      {"ẞ straße", "ẞ <hidden>"},
      {"ΣΟΦΊΑ, σοφία.", "<hidden>, <hidden>."},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_text(c.text, values), c.want) << c.text;
  // Stage 1 also replaces inside placeholders left by longer values.
  EXPECT_EQ(redact_text("Xhiddenx", {"Xhiddenx", "idd"}), "<h<hidden>en>");
}

// The build without ICU decomposes by a table of its own: it holds what ICU's NFD gives for
// every character of the Basic Multilingual Plane, and its folding agrees with this build's for
// the Latin letters but the three whose folded form is another letter.
TEST(CaseFold, TheTablesAgreeWithIcu) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  ASSERT_TRUE(U_SUCCESS(status));
  int differ = 0;
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    icu::UnicodeString decomposed =
        nfd->normalize(icu::UnicodeString(static_cast<UChar32>(c)), status);
    std::u32string want;
    for (int32_t i = 0; i < decomposed.length(); i += U16_LENGTH(decomposed.char32At(i))) {
      want.push_back(static_cast<char32_t>(decomposed.char32At(i)));
    }
    char32_t parts[4];
    const std::size_t n = canonical_decomposition(c, parts);
    const std::u32string got = n == 0 ? std::u32string(1, c) : std::u32string(parts, n);
    if (got != want && ++differ <= 10) ADD_FAILURE() << "U+" << std::hex << std::uint32_t(c);
  }
  EXPECT_EQ(differ, 0);
  // And its table of the combining marks holds those of ICU.
  differ = 0;
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    if (is_non_starter_by_tables(c) != is_non_starter(c) && ++differ <= 10) {
      ADD_FAILURE() << "mark U+" << std::hex << std::uint32_t(c);
    }
  }
  EXPECT_EQ(differ, 0);
  for (char32_t c = 0xC0; c <= 0x17F; ++c) {
    if (c == 0xDF || c == 0x149 || c == 0x17F) continue;  // sharp s, n after apostrophe, long s
    std::string text;
    append_utf8(text, c);
    EXPECT_EQ(fold_case_run_by_tables(text, nullptr), fold_case_run(text, nullptr).value())
        << "U+" << std::hex << std::uint32_t(c);
  }
}

// Marks are put in canonical order up to Unicode's stream-safe break: a run of more than 30
// folds as two runs, each in order by itself, so that a crafted run of marks costs no more than
// plain text.
TEST(CaseFold, MarksAreOrderedUpToTheStreamSafeBreak) {
  const auto marks = [](std::size_t n, std::string_view mark) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += mark;
    return out;
  };
  const std::string acute = "\u0301", dot = "\u0323";  // classes 230 and 220
  const std::pair<std::string, std::string> folds[] = {
      {"a" + marks(29, acute) + dot, "a" + dot + marks(29, acute)},
      {"a" + marks(30, acute) + dot, "a" + marks(30, acute) + dot},
      {"a" + marks(31, acute) + dot, "a" + marks(30, acute) + dot + acute},
      // The accent of a composed letter counts; a starter begins the count again.
      {"\u00c9" + marks(29, acute) + dot, "e" + marks(30, acute) + dot},
      {"\u00c9" + marks(28, acute) + dot, "e" + dot + marks(29, acute)},
      {"\u00e9" + marks(29, acute) + "\u00e9" + dot, "e" + marks(30, acute) + "e" + dot + acute},
      {marks(31, acute) + dot + "\u00e9", marks(30, acute) + dot + acute + "e" + acute},
  };
  for (const auto& [text, want] : folds) {
    EXPECT_EQ(fold_text(text, nullptr).value(), want) << text.size();
  }
  // A long run folds by pieces: every change is found back where the text holds it.
  std::string text = "x";
  for (int i = 0; i < 5000; ++i) text += acute + dot;
  text += "\u00c9";
  std::vector<FoldChange> changes;
  const std::string folded = fold_text(text, &changes).value();
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back().text_at, text.size() - 2);
  EXPECT_EQ(folded.substr(changes.back().folded_at), "e" + acute);
  EXPECT_EQ(redact_text(text + "MILE", {"\u00e9mile"}),
            text.substr(0, text.size() - 2) + "<hidden>");
}

TEST(Redact, UserFolders) {
  const Case cases[] = {
      {"C:\\Users\\bob\\x", "C:\\Users\\<user>\\x"},
      {"/home/bob/.cache", "/home/<user>/.cache"},
      {"{\"p\":\"C:\\\\USERS\\\\bob\\\\a\"}", "{\"p\":\"C:\\\\USERS\\\\<user>\\\\a\"}"},
      {"users/bob", "users/bob"},    // at the very start
      {"xusers/bob", "xusers/bob"},  // after a letter
      {"/users:bob", "/users:bob"},  // no separator after
      {"/home/", "/home/"},          // an empty name
      {"/home/a b|c", "/home/<user>|c"},
      {"/users/home/bob", "/users/<user>/bob"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_text(c.text, no_values), c.want) << c.text;
}

TEST(Redact, WebhooksAndKeyWords) {
  const Case cases[] = {
      {"see https://discord.com/api/webhooks/123/abc next",
       "see https://discord.com/api/webhooks/<key> next"},
      {"at end DISCORD.COM/api/webhooks/", "at end DISCORD.COM/api/webhooks/<key>"},
      {"a discord.com/api/webhooks/1 b discord.com/api/webhooks/2",
       "a discord.com/api/webhooks/<key> b discord.com/api/webhooks/<key>"},
      {"token=abc123&x=1", "token=<key>&x=1"},
      {"\"access_token\": \"abc\"", "\"access_token\": \"<key>\""},
      {"MySecret: hunter2", "MySecret: <key>"},
      {"Authorization: Bearer abc.def", "Authorization: Bearer <key>"},
      {"password:   ", "password:   "},
      {"password=<hidden>", "password=<hidden>"},
      {"token is here", "token is here"},
      {"cookie='a=b'; next", "cookie='<key>'; next"},
      {"token=a token=b", "token=<key> token=<key>"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_text(c.text, no_values), c.want) << c.text;
  // Each line is handled on its own: the value stops at the line feed.
  EXPECT_EQ(redact_text("token=a\ntoken=b\n", no_values), "token=<key>\ntoken=<key>\n");
}

TEST(Redact, WordShapes) {
  const Case cases[] = {
      {"mail ana.b@example.org.", "mail <email>."},
      {"a@b.c a@b.c1 @b.org", "a@b.c a@b.c1 @b.org"},
      {"sid S-1-5-21-1004336348-1177238915-682003330-512", "sid <account>"},
      {"ghp_0123456789abcdef", "<key>"},
      {"ghp_0123", "ghp_0123"},
      {"github_pat_11ABCDEFG0123456789", "<key>"},
      {"sk-abcdefghijkl", "<key>"},
      {"xoxb-123456789012", "<key>"},
      {"AKIAIOSFODNN7EXAMPLE", "<key>"},
      {"glpat-abcdefghijkl", "<key>"},
      {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx.sig", "<key>"},
      // 40 letters and digits with capitals and small letters: two digits stay, three do not.
      {"QwertyUiopAsdfghJklzXcvbnmQwertyUiopAs12", "QwertyUiopAsdfghJklzXcvbnmQwertyUiopAs12"},
      {"QwertyUiopAsdfghJklzXcvbnmQwertyUiopA123", "<key>"},
      {"--ghp_0123456789abcdef.", "--<key>."},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_text(c.text, no_values), c.want) << c.text;
}

TEST(Redact, HexIdentifiers) {
  const std::string md5 = "d41d8cd98f00b204e9800998ecf8427e";
  const std::string sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  const std::string cases[][2] = {
      {md5, md5},
      {sha1, "<id>"},
      {"x" + sha1 + "y", "x<id>y"},
      {"1234567890123456789012345678901234567890", "1234567890123456789012345678901234567890"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(redact_text(text, no_values), want) << text;
}

TEST(Redact, PersonalValuesFromTheEnvironmentAndConfiguration) {
  test::DataFolder data;
  data.fakes.env.vars = {{"USERNAME", "ana"}, {"TEMP", "\xff\xfe"}, {"ONEDRIVE", "D:\\One"}};
  data.write_config(R"({"game_dir": "D:\\Game", "tables_path": ""})");
  EXPECT_EQ(personal_values(), (std::vector<std::string>{
                                   "ana", "D:\\One", data.local_app_data().string(), "D:\\Game"}));
}

// Random UTF-8 texts with values planted in random letter case: none survives in any case,
// and the result stays valid UTF-8.
TEST(Redact, PlantedValuesNeverSurvive) {
  // Letters that no placeholder holds, so that a placeholder never spells a value again.
  const std::vector<std::string> letters = {"q", "w", "x", "z", "v", "j", "g", "p", "b", "Ł",
                                            "ł", "É", "é", "Σ", "σ", "ς", "Å", "å", "Ж", "ж",
                                            "ß", "ẞ", "Ω", "5", "7", "İ", "ǅ", "ﬀ"};
  const std::vector<std::string> filler = {"a", " ", "\n", "\\", "/", "é",    "€", "𝄞", "İ",
                                           "ß", "Σ", ".",  "=",  "<", "\r\n", "ı", "K"};
  std::mt19937 rng(20261226);
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  auto random_case = [&](const std::string& s) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    std::string out;
    (rng() % 2 ? u.toUpper(icu::Locale::getRoot()) : u.toLower(icu::Locale::getRoot()))
        .toUTF8String(out);
    return out;
  };
  auto folded = [](const std::string& s) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    std::string out;
    u.foldCase().toUTF8String(out);
    return out;
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> values;
    for (int v = 0, n = 1 + rng() % 3; v < n; ++v) {
      std::string value;
      while (value.size() < 3 || rng() % 3) value += pick(letters);
      values.push_back(value);
    }
    std::string text;
    for (int piece = 0, n = rng() % 12; piece < n; ++piece) {
      for (int f = 0, m = rng() % 4; f < m; ++f) text += pick(filler);
      std::string planted;
      const std::string& value = values[rng() % values.size()];
      // Letter by letter in a random case.
      for (std::size_t at = 0; at < value.size();) {
        const std::size_t len = decode_utf8_at(value, at).length;
        planted += random_case(value.substr(at, len));
        at += len;
      }
      text += planted;
    }
    const std::string out = redact_text(text, values);
    ASSERT_TRUE(is_valid_utf8(out)) << text;
    const std::string out_folded = folded(out);
    for (const std::string& value : values) {
      EXPECT_EQ(out_folded.find(folded(value)), std::string::npos)
          << "value " << value << " in " << out << " from " << text;
    }
  }
}

}  // namespace
}  // namespace pm
