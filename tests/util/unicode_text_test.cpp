#include "util/unicode_text.hpp"

#include <gtest/gtest.h>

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

TEST(UnicodeText, BrokenBytesNeverReadPastTheEnd) {
  for (std::string_view text : {"\xE3", "a \xF0\x9F", "\x80 ", " \xC3", "\xFF\xFE x \xE2\x80"}) {
    EXPECT_FALSE(is_valid_utf8(text)) << text;
    const std::string_view trimmed = trim_unicode(text);
    EXPECT_LE(trimmed.size(), text.size());
    (void)has_control_char(text);
  }
  EXPECT_EQ(trim_unicode(" \xE3"), "\xE3");
}

}  // namespace
}  // namespace pm
