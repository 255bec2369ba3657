#include "util/unicode_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pm {
namespace {

TEST(UnicodeText, TrimAndCount) {
  EXPECT_EQ(trim_unicode("\xE3\x80\x80 a b\t\xC2\xA0"), "a b");
  EXPECT_EQ(trim_unicode("\xEF\xBB\xBFkey"), "\xEF\xBB\xBFkey") << "a byte-order mark is no space";
  EXPECT_EQ(trim_unicode("   "), "");
  EXPECT_EQ(count_code_points("\xC3\xA9t\xC3\xA9"), 3u);
  EXPECT_TRUE(has_control_char("a\xC2\x9F"));
  EXPECT_FALSE(has_control_char("a\xC2\xA0"));
}

// Remembering valid texts must never make an invalid one pass: a text that differs from a
// remembered one in a single byte, or only in length, is checked afresh.
TEST(UnicodeText, RememberedChecksAnswerAsTheFullCheck) {
  const std::string valid = std::string(600, 'a') + "\xC3\xA9" + std::string(600, 'b');
  std::string broken = valid;
  broken[600] = '\xC3';
  broken[601] = 'x';
  const std::string shorter = valid.substr(0, 601);  // cut inside the two-byte character
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(is_valid_utf8_remembered(valid));
    EXPECT_FALSE(is_valid_utf8_remembered(broken));
    EXPECT_FALSE(is_valid_utf8_remembered(shorter));
    EXPECT_FALSE(is_valid_utf8_remembered("\xE3 short"));
  }
  // More texts than are remembered: each still answers right.
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(is_valid_utf8_remembered(valid + std::to_string(i)));
    EXPECT_FALSE(is_valid_utf8_remembered(broken + std::to_string(i)));
  }
}

TEST(UnicodeText, BrokenBytesNeverReadPastTheEnd) {
  for (std::string_view text : {"\xE3", "a \xF0\x9F", "\x80 ", " \xC3", "\xFF\xFE x \xE2\x80"}) {
    EXPECT_FALSE(is_valid_utf8(text)) << text;
    const std::string_view trimmed = trim_unicode(text);
    EXPECT_LE(trimmed.size(), text.size());
    (void)has_control_char(text);
  }
  EXPECT_EQ(trim_unicode(" \xE3"), "\xE3");
}

// Each ill-formed part is one replacement character: the longest start of a sequence, or one
// byte; the well-formed length agrees with is_valid_utf8 on every sequence.
TEST(UnicodeText, IllFormedPartsAreReplaced) {
  struct Case {
    std::string_view bytes, replaced;
  };
  const Case cases[] = {
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82"
       "c",
       "\xEF\xBF\xBD"
       "c"},                                                     // one start of a sequence
      {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: byte by byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replace_invalid_utf8(c.bytes), c.replaced);
    EXPECT_TRUE(is_valid_utf8(replace_invalid_utf8(c.bytes)));
  }
  EXPECT_EQ(replace_invalid_utf8("\xC3\xA9\xFF"
                                 "abc",
                                 3),
            "\xC3\xA9\xEF\xBF\xBD"
            "a");
  for (std::string_view sequence : {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC0\x80",
                                    "\xED\xBF\xBF", "\xF5\x80\x80\x80", "\x80"}) {
    EXPECT_EQ(well_formed_length_at(sequence, 0) == sequence.size(), is_valid_utf8(sequence))
        << testing::PrintToString(sequence);
  }
}

}  // namespace
}  // namespace pm

namespace pm {
namespace {

TEST(UnicodeText, IllFormedSequencesBecomeReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain \xC3\xB1", "plain \xC3\xB1"},
      {"a\xFF\x62", "a" + r + "b"},
      {"\xE2\x82\x41", r + "A"},            // a cut sequence is one replacement
      {"\xC0\xAF", r + r},                  // overlong forms: each byte
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF0\x9F\x98", r},                  // cut at the end
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace pm
